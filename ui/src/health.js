// The money health answer as the owner reads it: one line per part, in the
// core's own sentences.
export function moneyFacts(m) {
  if (!m || typeof m !== 'object') return [];
  const out = [];
  if (m.node) out.push(['노드', String(m.node.why || '')]);
  if (m.wallet) {
    const rvn = typeof m.wallet.rvn === 'number' ? `${m.wallet.rvn} RVN · ` : '';
    out.push(['지갑', rvn + String(m.wallet.why || '')]);
  }
  if (m.our_share && m.our_share.why) out.push(['개발 몫', String(m.our_share.why)]);
  if (Array.isArray(m.songs) && m.songs.length)
    out.push(['남은 노래', m.songs.map((s) => `${String(s.name).slice('QUORN/SONG/'.length)} ${s.left}`).join(', ')]);
  return out;
}

// The shop's health answer: its one state's sentence and what to do.
export function serviceFacts(s) {
  if (!s || typeof s !== 'object') return [];
  const out = [['지금', String(s.why || '')]];
  if (s.fix) out.push(['할 일', String(s.fix)]);
  return out;
}
