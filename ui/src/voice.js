// The assistant's voice in words: the speech-to-text services the owner
// allows, and the voice pack's state, progress and reasons.

export const VOICE_PROVIDERS = [
  { id: 'openai', label: 'OpenAI' },
  { id: 'groq', label: 'Groq' },
  { id: 'google', label: 'Google' },
];

const mb = (bytes) => Math.floor((typeof bytes === 'number' && bytes > 0 ? bytes : 0) / 1048576);

const REASONS = {
  manifest: '목소리 목록을 읽지 못했습니다.',
  busy: '이미 내려받는 중입니다.',
  nospace: '디스크 자리가 모자랍니다.',
  io: '파일을 쓰거나 지우지 못했습니다.',
  cancelled: '내려받기를 멈췄습니다.',
  network: '인터넷 연결이 끊겨 다 받지 못했습니다. 다시 하면 받은 곳부터 이어 받습니다.',
  mismatch: '받은 파일이 맞지 않아 버렸습니다. 다시 해 주세요.',
  insecure: '안전하지 않은 주소로 가라고 해서 멈췄습니다.',
};

// An answer {ok, reason, needMb, haveMb} (or the final object) in one line.
export function reasonLine(r) {
  if (!r || typeof r !== 'object') return '';
  if (r.ok) return r.already ? '목소리가 이미 있습니다.' : r.started ? '내려받기를 시작했습니다.' : r.idle ? '' : '목소리를 다 받았습니다.';
  const why = REASONS[r.reason] || '목소리를 받지 못했습니다.';
  return r.reason === 'nospace' ? `${why} ${r.needMb}MB가 필요한데 ${r.haveMb}MB가 남았습니다.` : why;
}

// A `tavik_voice_pack_status` answer in one line.
export function packLine(s) {
  if (!s || typeof s !== 'object') return '';
  if (s.downloading) return progressLine(s);
  if (s.installed) return `목소리가 준비되어 있습니다 (${mb(s.total)}MB).`;
  if (s.last && !s.last.ok) return reasonLine(s.last);
  return s.removable ? '목소리를 받다 말았습니다. 이어 받을 수 있습니다.' : `목소리가 아직 없습니다 (${mb(s.total)}MB).`;
}

// A progress count {done, total} in one line.
export function progressLine(p) {
  if (!p || !p.total) return '';
  const pct = Math.min(100, Math.floor((p.done / p.total) * 1000) / 10);
  return `내려받는 중… ${pct.toFixed(1)}% (${mb(p.done)}/${mb(p.total)}MB)`;
}
