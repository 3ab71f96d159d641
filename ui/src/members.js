// What the members screen reads from the member and ticket commands: rows
// of the member list, the pass line of a member, a day number as a date,
// the ticket rows, and the member form's fields as the save command takes
// them.

// 20260131 -> "2026-01-31"; anything else "—".
export function ymdText(ymd) {
  if (!Number.isInteger(ymd) || ymd <= 0) return '—';
  const s = String(ymd).padStart(8, '0');
  return `${s.slice(0, -4)}-${s.slice(-4, -2)}-${s.slice(-2)}`;
}

const STATUS = { active: '이용 중', ending: '곧 끝남', over: '끝남' };

// What the pass allows, in one line.
export function passLine(m) {
  if (!m || typeof m !== 'object') return '—';
  if (m.kind === 'punch') return `횟수권 · 남은 횟수 ${Number.isInteger(m.left) ? m.left : 0}`;
  return `기간권 · ${ymdText(m.expires)}까지`;
}

// What a recorded visit says: who came in and what the pass has left.
export function checkInLine(card, name) {
  const who = card && typeof card.name === 'string' && card.name && card.redacted !== true ? card.name : name || '회원';
  return `${who} 님 입장을 기록했습니다. ${passLine(card)}`;
}

export function memberRows(answer) {
  const list = answer && Array.isArray(answer.members) ? answer.members : [];
  return list
    .filter((m) => m && typeof m === 'object' && typeof m.asset === 'string' && m.asset)
    .map((m) => ({
      asset: m.asset,
      name: m.redacted === true ? '(정보 지움)' : (typeof m.name === 'string' && m.name) || '—',
      pass: passLine(m),
      status: STATUS[m.status] || '—',
      frozen: Number.isInteger(m.frozen_at) && m.frozen_at > 0,
      punch: m.kind === 'punch',
      valid: m.valid === true,
      why: typeof m.why === 'string' ? m.why : '',
      // Each memo keeps its place in the stored list: deleting names it.
      memos: Array.isArray(m.memos)
        ? m.memos.map((x, index) => ({ ...x, index })).filter((x) => typeof x.text === 'string' && Number.isInteger(x.at))
        : [],
      groups: Array.isArray(m.groups) ? m.groups.filter((g) => typeof g === 'string') : [],
    }));
}

export function ticketRows(answer) {
  const list = answer && Array.isArray(answer.tickets) ? answer.tickets : [];
  return list
    .filter((t) => t && typeof t === 'object' && typeof t.code === 'string')
    .map((t) => ({
      code: t.code,
      item: typeof t.item === 'string' ? t.item : '',
      until: ymdText(t.until),
      state: t.promoted === true ? '회원이 됨' : t.valid === true ? `쓸 수 있음 (${t.left_days}일)` : t.why || '—',
      promoted: t.promoted === true,
      // A pass its refund voided makes no member; the core refuses it too.
      promotable: t.promoted !== true && (t.voided === undefined || t.voided === null),
    }));
}

// The member form as member_save takes it; a text for the owner when a
// field cannot be read.
export function memberSaveArgs(form, nowUnix) {
  const asset = String(form.asset || '').trim();
  if (!asset) return { error: '회원 카드 이름을 적어 주세요.' };
  const kind = form.kind === 'punch' ? 'punch' : 'period';
  const expires = kind === 'period' ? Number(String(form.expires || '').replaceAll('-', '')) : 0;
  if (kind === 'period' && (!Number.isInteger(expires) || expires < 19000101)) return { error: '끝나는 날을 확인해 주세요.' };
  const visitsTotal = kind === 'punch' ? Number(form.visits) : 0;
  if (kind === 'punch' && (!Number.isInteger(visitsTotal) || visitsTotal < 1)) return { error: '횟수를 확인해 주세요.' };
  return {
    args: {
      asset, name: String(form.name || ''), phone: String(form.phone || ''), kind, expires, visitsTotal,
      note: String(form.note || ''), nowUnix, extra: null, consent: form.consent === true,
      consentVersion: form.consent === true ? form.consentVersion || null : null,
    },
  };
}

// The group list with `from` renamed to `to`, as member_groups_set takes it
// (the members in the group move with it); a text for the owner when the
// new name is blank or already taken.
export function groupRename(groups, from, to) {
  const name = String(to || '').trim();
  if (!name) return { error: '새 분류 이름을 적어 주세요.' };
  if (name !== from && groups.includes(name)) return { error: `이미 있는 분류입니다: ${name}` };
  return { args: { groups: groups.map((g) => (g === from ? name : g)), renames: [[from, name]] } };
}
