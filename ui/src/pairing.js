// What the pairing screen shows of the core's answers, and the owner's
// approval read from the form. No DOM here.

const KINDS = {
  'req.send': '보내기 요청',
  'req.cert': '인증서 요청',
  'req.guestqr': '손님 QR 요청',
};
const STATUSES = {
  waiting: '기다리는 중',
  waiting_unlock: '지갑 잠금 풀기를 기다리는 중',
  opened: '열어 봄',
  sending: '보내는 중',
  done: '끝남',
  declined: '거절함',
  expired: '시간이 지남',
  failed: '실패',
  unknown: '보냈는지 모름 — 지갑 기록을 확인해 주세요',
};

export function kindText(t) {
  return KINDS[t] || String(t ?? '');
}

export function statusText(status) {
  return STATUSES[status] || String(status ?? '');
}

// "1분 5초 남음", "시간이 다 됐어요" at 0.
export function leftText(secs) {
  const s = Math.max(0, Math.floor(Number(secs) || 0));
  if (s === 0) return '시간이 다 됐어요';
  const m = Math.floor(s / 60);
  return m ? `${m}분 ${s % 60}초 남음` : `${s}초 남음`;
}

export function permsText(perms) {
  if (!perms || typeof perms !== 'object') return '';
  const parts = [];
  if (perms.view) parts.push('보기');
  if (perms.request) parts.push('요청');
  parts.push(perms.money === 'phone' ? `휴대폰에서 바로 보냄 (하루 ${perms.daily_limit_rvn} RVN)` : '보내기는 이 컴퓨터에서');
  return parts.join(' · ');
}

// The QR as an image source: the core's SVG is never put into the page as
// markup. Its squares are drawn as a two-colour bitmap of a pixel a module,
// which the page scales without smoothing: an SVG picture costs the engine
// a document of its own, some MiB for as long as the window shows it. A
// text not of the core's form goes in as the SVG picture it is. A data
// address, not a blob one: a blob is held for the page by the engine's
// network process, which then keeps a few MiB more while the window is open.
export function qrImageSrc(svg) {
  const text = String(svg ?? '');
  const modules = qrModules(text);
  return modules ? `data:image/bmp;base64,${bitmapBase64(modules)}` : `data:image/svg+xml;charset=utf-8,${encodeURIComponent(text)}`;
}

// The dark modules of the core's QR picture (a white square, then one path
// of squares a module wide, the quiet zone inside the picture), as rows of
// booleans; null for any other text.
export function qrModules(text) {
  const box = /viewBox="0 0 (\d+) (\d+)"/.exec(text);
  const path = /<path fill="#111111" d="([^"]*)"\/><\/svg>$/.exec(text);
  if (!box || !path || box[1] !== box[2]) return null;
  const size = Number(box[1]);
  let unit = 0;
  let read = 0;
  const dark = [];
  for (const m of path[1].matchAll(/M(\d+) (\d+)h(\d+)v\3H\1V\2/g)) {
    if (m.index !== read) return null;
    read += m[0].length;
    const [x, y, u] = [Number(m[1]), Number(m[2]), Number(m[3])];
    unit ||= u;
    if (u !== unit || x % u || y % u || x + u > size || y + u > size) return null;
    dark.push([x / u, y / u]);
  }
  if (!unit || read !== path[1].length || size % unit) return null;
  const n = size / unit;
  const rows = Array.from({ length: n }, () => new Array(n).fill(false));
  for (const [col, row] of dark) rows[row][col] = true;
  return rows;
}

// A 1-bit BMP of the rows (true dark #111111, false white), base64.
function bitmapBase64(rows) {
  const n = rows.length;
  const rowBytes = Math.ceil(n / 32) * 4;
  const offset = 14 + 40 + 8;
  const bytes = new Uint8Array(offset + rowBytes * n);
  const view = new DataView(bytes.buffer);
  bytes[0] = 0x42; bytes[1] = 0x4d;
  view.setUint32(2, bytes.length, true);
  view.setUint32(10, offset, true);
  view.setUint32(14, 40, true);
  view.setInt32(18, n, true);
  view.setInt32(22, n, true);  // bottom row first
  view.setUint16(26, 1, true);
  view.setUint16(28, 1, true);
  view.setUint32(34, rowBytes * n, true);
  view.setUint32(46, 2, true);
  view.setUint32(54, 0x00ffffff, true);
  view.setUint32(58, 0x00111111, true);
  rows.forEach((row, r) => {
    const at = offset + (n - 1 - r) * rowBytes;
    row.forEach((on, c) => { if (on) bytes[at + (c >> 3)] |= 0x80 >> (c & 7); });
  });
  let binary = '';
  for (const b of bytes) binary += String.fromCharCode(b);
  return btoa(binary);
}

export function deviceRows(devices) {
  if (!Array.isArray(devices)) return [];
  return devices.filter((d) => d && typeof d.sign === 'string').map((d) => ({
    sign: d.sign,
    name: String(d.name ?? ''),
    fingerprint: String(d.fingerprint ?? ''),
    perms: permsText(d.perms),
    left: d.perms?.money === 'phone' ? `오늘 남은 한도 ${Number(d.limit_left_rvn) || 0} RVN` : '',
  }));
}

export function requestRows(requests) {
  if (!Array.isArray(requests)) return [];
  return requests.filter((r) => r && typeof r.id === 'string').map((r) => {
    const b = r.body && typeof r.body === 'object' ? r.body : {};
    const what = r.t === 'req.send' && b.to ? `${b.amount_rvn} RVN → ${b.to}` : '';
    return {
      id: r.id,
      kind: kindText(r.t),
      phone: String(r.peer_name ?? ''),
      what,
      status: statusText(r.status),
      left: leftText(r.left_secs),
    };
  });
}

const WANTS = { view: '보기', request: '요청', money: '돈 보내기' };

// What the phone asked for in its hello, in its order.
export function wantText(want) {
  if (!Array.isArray(want) || want.length === 0) return '없음';
  return want.map((w) => WANTS[w] || String(w)).join(' · ');
}

// The finished requests under the open ones, newest first as the core gives them.
export function recentRows(recent) {
  if (!Array.isArray(recent)) return [];
  return recent.filter((r) => r && typeof r.id === 'string').map((r) => ({
    id: r.id,
    kind: kindText(r.t),
    phone: String(r.peer_name ?? ''),
    status: statusText(r.status),
    txid: typeof r.txid === 'string' ? r.txid : '',
  }));
}

// "14:02:00" of a time in Unix seconds, in the computer's own time zone.
export function clockText(unixSecs, offsetMin = -new Date().getTimezoneOffset()) {
  const day = 86400;
  const local = ((Math.floor(Number(unixSecs) || 0) + offsetMin * 60) % day + day) % day;
  const two = (n) => String(n).padStart(2, '0');
  return `${two(Math.floor(local / 3600))}:${two(Math.floor(local / 60) % 60)}:${two(local % 60)}`;
}

// What a redraw must not lose unless it changed: the hello being decided
// (the owner may be filling in its form) and the open requests (a typed
// transaction id).
export function pendingKey(pending) {
  return pending ? `${pending.fingerprint}|${pending.sas}|${pending.name}` : '';
}
export function requestsKey(requests) {
  return Array.isArray(requests) ? requests.map((r) => `${r?.id}:${r?.status}`).join(',') : '';
}

// The approval form's values as the command's arguments, or the reason
// they cannot be sent.
export function approveArgs({ view, request, money, limit }) {
  const text = String(limit ?? '').trim();
  const n = Number(text);
  if (money !== 'phone' && money !== 'desktop') return { error: '돈이 나가는 일의 방식을 골라 주세요.' };
  if (money === 'desktop' && text === '') return { args: { view: !!view, request: !!request, money, dailyLimitRvn: 0 } };
  if (!/^\d+$/.test(text) || n > 1000) return { error: '하루 한도는 0에서 1000 사이의 정수(RVN)로 적어 주세요.' };
  return { args: { view: !!view, request: !!request, money, dailyLimitRvn: n } };
}

// A transaction id the owner typed for a request settled by hand: empty
// for none, else 64 lower-case hexadecimal digits.
export function doneArgs(id, txid) {
  const t = String(txid ?? '').trim().toLowerCase();
  if (t === '') return { args: { id } };
  if (!/^[0-9a-f]{64}$/.test(t)) return { error: '거래 번호는 16진수 64자리예요.' };
  return { args: { id, txid: t } };
}

// What the owner does next when the QR names no way for the phone to reach
// this computer; null while one way is there.
export const NO_WAY_IN_TEXT = '휴대폰이 이 컴퓨터에 닿을 길이 아직 없어요. 가게 화면의 「휴대폰 주문 서버」에서 「서버 켜기」를 누르고 휴대폰을 같은 와이파이에 연결하거나, 가게 밖에서 쓰시려면 같은 화면의 「바깥 연결 켜기」를 누른 뒤 QR을 다시 보여 주세요.';
// The server running and still no way on the shop's Wi-Fi: this computer
// has no address there.
export const NO_LAN_ADDRESS_TEXT = '가게 서버는 켜져 있지만 이 컴퓨터에 와이파이(가게 네트워크) 주소가 없어 휴대폰이 닿을 수 없어요. 이 컴퓨터를 가게 와이파이에 연결한 뒤 QR을 다시 보여 주세요. 가게 밖에서 쓰시려면 가게 화면의 「바깥 연결 켜기」를 누른 뒤 QR을 다시 보여 주세요.';
export function reachNote(qr, serverRunning = false) {
  if (qr && (qr.lan || qr.outside)) return null;
  return serverRunning ? NO_LAN_ADDRESS_TEXT : NO_WAY_IN_TEXT;
}
