// The same-Wi-Fi store copy's screen, its pure parts: the texts of its
// answers, the signed list pasted by the owner, and the devices this window
// approved (their certificates are what the disconnection needs besides the
// computer's own history).

export const ROLES = [
  ['staff-pc', '직원 컴퓨터 (읽기·쓰기)'],
  ['replica', '사본 컴퓨터 (읽기만)'],
  ['scanner', '입장 확인기'],
  ['remote', '바깥 기기'],
];

// A device's role as the screen names it; a code the screen does not know
// as it came.
export function roleLabel(role) {
  const known = ROLES.find(([v]) => v === role);
  return known ? known[1] : String(role ?? '');
}

// What the waiting list shows: which devices wait, and which are allowed.
export function pendingKey(list) {
  return JSON.stringify((Array.isArray(list) ? list : []).map((p) => [p.devicePubKey, p.name, p.code, p.approved === true]));
}

// A pasted revocation list: one JSON object.
export function listFromText(text) {
  try {
    const list = JSON.parse(String(text ?? ''));
    if (list && typeof list === 'object' && !Array.isArray(list)) return { list };
  } catch (_) {
    // said below
  }
  return { error: '서명된 목록(JSON)을 그대로 붙여 넣어 주세요.' };
}

// What `lan_revocation_update` answered, in one line.
export function updateText(r) {
  if (!r || typeof r !== 'object') return '';
  if (!r.ok) return `목록을 넣지 못했어요 (${r.error}). ${r.revocation?.say ?? ''}`.trim();
  return r.changed ? `새 목록을 넣었어요 (번호 ${r.revocation?.seq}).` : '이미 쓰고 있는 목록이에요.';
}

// Whether the device list must be made or renewed before devices get in.
export function listWanted(s) {
  const r = s?.revocation;
  return Boolean(s && s.state !== 'off' && r && (!r.present || r.rejectsAll));
}

// The status answer as label and value pairs.
export function statusFacts(s) {
  const r = s?.revocation ?? {};
  const k = s?.keys ?? {};
  const rows = [
    ['자동 복사', s?.say ?? ''],
    ['기기 확인 목록', r.say ?? ''],
  ];
  if (r.present) rows.push(['목록 번호', String(r.seq)], ['다시 확인할 때', new Date(r.refreshBy).toLocaleString('ko-KR')]);
  if (k.present) rows.push(['데이터 열쇠', `${k.keyVersion}번 · 기기 ${k.sessions}대`], ['열쇠', k.say ?? '']);
  if (k.lastError) rows.push(['마지막으로 쓰지 않은 열쇠 기록', k.lastError]);
  return rows;
}

const DEVICES = 'quillstone.lan.devices';
const LIST = 'quillstone.lan.list';

function readJson(storage, key, fallback) {
  try {
    const v = JSON.parse(storage.getItem(key) ?? 'null');
    return v ?? fallback;
  } catch (_) {
    return fallback;
  }
}

// The devices approved from this window, newest last, one per device.
export function approvedDevices(storage) {
  const list = readJson(storage, DEVICES, []);
  return Array.isArray(list) ? list.filter((d) => d && typeof d.deviceId === 'string' && d.cert) : [];
}

export function rememberApproval(storage, name, cert) {
  const others = approvedDevices(storage).filter((d) => d.deviceId !== cert.deviceId);
  const mine = approvedDevices(storage).filter((d) => d.deviceId === cert.deviceId);
  const certs = [...mine.flatMap((d) => d.certs ?? [d.cert]), cert];
  storage.setItem(DEVICES, JSON.stringify([...others, { deviceId: cert.deviceId, name, cert, certs }]));
}

export function forgetDevice(storage, deviceId) {
  storage.setItem(DEVICES, JSON.stringify(approvedDevices(storage).filter((d) => d.deviceId !== deviceId)));
}

// Every certificate this window knows, for the disconnection.
export function knownCerts(storage) {
  return approvedDevices(storage).flatMap((d) => d.certs ?? [d.cert]);
}

export function knownList(storage) {
  return readJson(storage, LIST, null);
}

export function rememberList(storage, list) {
  if (list && typeof list === 'object') storage.setItem(LIST, JSON.stringify(list));
}
