// How the fan club's rooms and announcements read on the member screen.

// One line per asset: its name, whether this wallet issued it, its rooms.
export function fanGroupLine(g) {
  const mine = g?.i_issued === true ? ' · 내가 낸 자산' : '';
  const rooms = g?.need_room === true ? '팬 방 없음 — 「이야기 → 방 만들기」에서 이 자산을 걸어 주세요' : `팬 방 ${g?.room_count}곳`;
  return `${g?.asset}${mine} · ${rooms}`;
}

// The assets an announcement can go to: those with at least one room.
export function announceChoices(answer) {
  const groups = Array.isArray(answer?.groups) ? answer.groups : [];
  return groups.filter((g) => g && g.room_count > 0).map((g) => g.asset);
}

// Where the announcement went and where not, one line each, failures
// naming the room when there is one, else the asset.
export function announceLines(answer) {
  const sent = (Array.isArray(answer?.sent) ? answer.sent : []).map((s) => ({ ok: true, text: `${s.room_name} (${s.asset}) 보냄` }));
  const failed = (Array.isArray(answer?.failed) ? answer.failed : []).map((f) => {
    const where = typeof f.room_name === 'string' ? `${f.room_name} (${f.asset})` : f.asset;
    return { ok: false, text: `${where}: ${f.why}` };
  });
  return [...sent, ...failed];
}

// The link as the command takes it: none when left blank.
export function announceArgs(assets, text, link) {
  const l = typeof link === 'string' ? link.trim() : '';
  return { assets: [...assets], text, link: l === '' ? null : l };
}
