import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  approveArgs, clockText, deviceRows, doneArgs, leftText, pendingKey, reachNote, recentRows, requestRows, requestsKey,
  qrImageSrc, qrModules, wantText, NO_WAY_IN_TEXT, NO_LAN_ADDRESS_TEXT,
} from '../../ui/src/pairing.js';

test('the approval form gives the command its arguments or says what is wrong', () => {
  const cases = [
    [{ view: true, request: true, money: 'phone', limit: '10' }, { args: { view: true, request: true, money: 'phone', dailyLimitRvn: 10 } }],
    [{ view: 1, request: 0, money: 'phone', limit: ' 1000 ' }, { args: { view: true, request: false, money: 'phone', dailyLimitRvn: 1000 } }],
    [{ view: false, request: false, money: 'desktop', limit: '' }, { args: { view: false, request: false, money: 'desktop', dailyLimitRvn: 0 } }],
    [{ money: 'phone', limit: '1001' }, { error: '하루 한도는 0에서 1000 사이의 정수(RVN)로 적어 주세요.' }],
    [{ money: 'phone', limit: '6.5' }, { error: '하루 한도는 0에서 1000 사이의 정수(RVN)로 적어 주세요.' }],
    [{ money: 'phone', limit: '-1' }, { error: '하루 한도는 0에서 1000 사이의 정수(RVN)로 적어 주세요.' }],
    [{ money: 'phone', limit: '' }, { error: '하루 한도는 0에서 1000 사이의 정수(RVN)로 적어 주세요.' }],
    [{ money: 'later', limit: '1' }, { error: '돈이 나가는 일의 방식을 골라 주세요.' }],
  ];
  for (const [form, want] of cases) assert.deepEqual(approveArgs(form), want, JSON.stringify(form));
});

test('a request settled by hand takes no transaction id or a whole one', () => {
  assert.deepEqual(doneArgs('r1', '  '), { args: { id: 'r1' } });
  assert.deepEqual(doneArgs('r1', 'AB'.repeat(32)), { args: { id: 'r1', txid: 'ab'.repeat(32) } });
  assert.deepEqual(doneArgs('r1', 'ab'.repeat(31)), { error: '거래 번호는 16진수 64자리예요.' });
  assert.deepEqual(doneArgs('r1', 'g'.repeat(64)), { error: '거래 번호는 16진수 64자리예요.' });
});

test('phones and requests read from the pairing state', () => {
  const devices = deviceRows([
    { sign: 's1', name: '민지 폰', fingerprint: 'F1', perms: { view: true, request: true, money: 'phone', daily_limit_rvn: 10 }, limit_left_rvn: 4 },
    { sign: 's2', name: '계산대', fingerprint: 'F2', perms: { view: true, request: false, money: 'desktop', daily_limit_rvn: 0 } },
    { name: 'no sign' },
  ]);
  assert.deepEqual(devices, [
    { sign: 's1', name: '민지 폰', fingerprint: 'F1', perms: '보기 · 요청 · 휴대폰에서 바로 보냄 (하루 10 RVN)', left: '오늘 남은 한도 4 RVN' },
    { sign: 's2', name: '계산대', fingerprint: 'F2', perms: '보기 · 보내기는 이 컴퓨터에서', left: '' },
  ]);
  const requests = requestRows([
    { id: 'a', t: 'req.send', peer_name: '민지 폰', body: { to: 'RAddr', amount_rvn: 2.5 }, status: 'waiting', left_secs: 65 },
    { id: 'b', t: 'req.guestqr', peer_name: '계산대', body: {}, status: 'waiting_unlock', left_secs: 0 },
    { t: 'req.send' },
  ]);
  assert.deepEqual(requests, [
    { id: 'a', kind: '보내기 요청', phone: '민지 폰', what: '2.5 RVN → RAddr', status: '기다리는 중', left: '1분 5초 남음' },
    { id: 'b', kind: '손님 QR 요청', phone: '계산대', what: '', status: '지갑 잠금 풀기를 기다리는 중', left: '시간이 다 됐어요' },
  ]);
  assert.deepEqual(deviceRows(null), []);
  assert.equal(leftText(59), '59초 남음');
});

// The core's QR picture of a 3-module code with 1-module quiet zone, 2 px a
// module: dark at (0,0), (2,0), (1,1) and (2,2) of the code.
const CORE_QR = '<?xml version="1.0" standalone="yes"?><svg xmlns="http://www.w3.org/2000/svg" version="1.1" width="10" height="10" viewBox="0 0 10 10" shape-rendering="crispEdges">'
  + '<rect x="0" y="0" width="10" height="10" fill="#ffffff"/><path fill="#111111" d="M2 2h2v2H2V2M6 2h2v2H6V2M4 4h2v2H4V4M6 6h2v2H6V6"/></svg>';

// The rows of a 1-bit BMP data address, true for a pixel of its second colour.
function bitmapRows(src) {
  const bytes = Buffer.from(src.slice(src.indexOf(',') + 1), 'base64');
  assert.equal(bytes.toString('latin1', 0, 2), 'BM');
  const [offset, width, height, bits] = [bytes.readUInt32LE(10), bytes.readInt32LE(18), bytes.readInt32LE(22), bytes.readUInt16LE(28)];
  assert.equal(bits, 1);
  assert.equal(bytes.readUInt32LE(2), bytes.length);
  assert.deepEqual([bytes.readUInt32LE(54), bytes.readUInt32LE(58)], [0xffffff, 0x111111]);
  const rowBytes = Math.ceil(width / 32) * 4;
  return Array.from({ length: height }, (_, r) => {
    const at = offset + (height - 1 - r) * rowBytes;
    return Array.from({ length: width }, (_, c) => ((bytes[at + (c >> 3)] >> (7 - (c & 7))) & 1) === 1);
  });
}

test('the core\'s QR goes in as a bitmap of a pixel a module, its quiet zone kept', () => {
  const src = qrImageSrc(CORE_QR);
  assert.ok(src.startsWith('data:image/bmp;base64,'));
  const X = true, _ = false;
  const expected = [
    [_, _, _, _, _],
    [_, X, _, X, _],
    [_, _, X, _, _],
    [_, _, _, X, _],
    [_, _, _, _, _],
  ];
  assert.deepEqual(qrModules(CORE_QR), expected);
  assert.deepEqual(bitmapRows(src), expected);
  // Rows wider than 32 modules fill their padded words in order.
  const wide = Array.from({ length: 37 }, (_, r) => Array.from({ length: 37 }, (_, c) => (r * 7 + c * 3) % 5 === 0 && r > 3 && c > 3 && r < 33 && c < 33));
  let d = '';
  wide.forEach((row, r) => row.forEach((on, c) => { if (on) d += `M${c * 3} ${r * 3}h3v3H${c * 3}V${r * 3}`; }));
  const wideSvg = `<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 111 111"><rect x="0" y="0" width="111" height="111" fill="#ffffff"/><path fill="#111111" d="${d}"/></svg>`;
  assert.deepEqual(bitmapRows(qrImageSrc(wideSvg)), wide);
});

test('any other picture goes in as an SVG image, never as markup', () => {
  const others = [
    '<svg xmlns="http://www.w3.org/2000/svg"><script>x</script></svg>',
    CORE_QR.replace('M4 4h2v2H4V4', 'M4 4h2v2H4V4<script>x</script>'),
    CORE_QR.replace('M4 4h2v2H4V4', 'M4 4h3v3H4V4'),  // squares of two sizes
    CORE_QR.replace('M4 4h2v2H4V4', 'M5 4h2v2H5V4'),  // off the module grid
    CORE_QR.replace('M6 6h2v2H6V6', 'M10 6h2v2H10V6'),  // outside the picture
    CORE_QR.replace('viewBox="0 0 10 10"', 'viewBox="0 0 10 12"'),
    CORE_QR.replace('</svg>', '</svg><svg></svg>'),
    '',
  ];
  for (const svg of others) {
    const src = qrImageSrc(svg);
    assert.ok(src.startsWith('data:image/svg+xml;charset=utf-8,'), svg);
    assert.ok(!src.includes('<'), svg);
  }
  assert.equal(qrModules(others[1]), null);
});

test('what the phone asked for, the finished requests and the QR\'s closing time', () => {
  assert.equal(wantText(['money', 'view']), '돈 보내기 · 보기');
  assert.equal(wantText([]), '없음');
  assert.deepEqual(recentRows([
    { id: 'a', t: 'req.send', peer_name: '민지 폰', status: 'done', txid: 'ab'.repeat(32) },
    { id: 'b', t: 'req.cert', peer_name: '민지 폰', status: 'declined', txid: null },
    { t: 'req.cert' },
  ]), [
    { id: 'a', kind: '보내기 요청', phone: '민지 폰', status: '끝남', txid: 'ab'.repeat(32) },
    { id: 'b', kind: '인증서 요청', phone: '민지 폰', status: '거절함', txid: '' },
  ]);
  // 2023-11-14 22:15:20 UTC
  assert.equal(clockText(1700000120, 0), '22:15:20');
  assert.equal(clockText(1700000120, 540), '07:15:20');
  assert.equal(clockText(1700000120, -720), '10:15:20');
});

test('a redraw keeps the hello being decided and the open requests unless they changed', () => {
  const p = { name: '민지 폰', sas: '000042', fingerprint: 'F', left_secs: 100 };
  assert.equal(pendingKey(p), pendingKey({ ...p, left_secs: 97 }));
  assert.notEqual(pendingKey(p), pendingKey({ ...p, sas: '000043' }));
  assert.equal(pendingKey(null), '');
  const open = [{ id: 'a', status: 'waiting', left_secs: 5 }];
  assert.equal(requestsKey(open), requestsKey([{ ...open[0], left_secs: 2 }]));
  assert.notEqual(requestsKey(open), requestsKey([{ ...open[0], status: 'opened' }]));
});

test('a QR with no way for the phone to reach this computer says what to do next', () => {
  assert.equal(reachNote({ lan: false, outside: false }), NO_WAY_IN_TEXT);
  assert.equal(reachNote({}), NO_WAY_IN_TEXT);
  // The server is on: what is missing is this computer's Wi-Fi address.
  assert.equal(reachNote({ lan: false, outside: false }, true), NO_LAN_ADDRESS_TEXT);
  assert.match(NO_LAN_ADDRESS_TEXT, /와이파이/);
  assert.doesNotMatch(NO_LAN_ADDRESS_TEXT, /서버 켜기/);
  assert.equal(reachNote({ lan: true, outside: false }, true), null);
  assert.equal(reachNote({ lan: true, outside: false }), null);
  assert.equal(reachNote({ lan: false, outside: true }), null);
});
