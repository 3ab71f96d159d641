// The phone's half of sealed requests: the fixed vectors that the shop's
// own opener also checks (seal_vectors_test.cpp), the answer checks and the
// connection rules, as tables.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { readFileSync } from 'node:fs';
import './seal_modules.mjs';

const { x25519 } = await import('@noble/curves/ed25519.js');
const { xchacha20poly1305 } = await import('@noble/ciphers/chacha.js');
const {
  findConnection,
  fromHex,
  isLocalWalletMode,
  openReply,
  pickLanguage,
  connectionText,
  sealPathRefusal,
  sealRequest,
  toHex,
  wantsSeal,
  SealError,
} = await import('../../phone/seal/seal.mjs');

const V = JSON.parse(readFileSync(new URL('./seal_vectors.json', import.meta.url), 'utf8'));
const enc = (s) => new TextEncoder().encode(s);

// Hands out the vector's random bytes in the order the client draws them.
function scripted(...hexes) {
  const queue = hexes.map(fromHex);
  return (n) => {
    const next = queue.shift();
    assert.ok(next, 'drew more random bytes than expected');
    assert.equal(next.length, n);
    return Uint8Array.from(next);
  };
}

function vectorRequest() {
  const r = V.request;
  return sealRequest({
    token: V.token,
    desk: V.desk_public,
    method: r.method,
    path: r.path,
    body: r.body,
    ts: r.ts,
    random: scripted(r.nonce, V.eph_secret, r.n),
  });
}

test('the client seals the vector request to the exact envelope', () => {
  const s = vectorRequest();
  assert.deepEqual(Object.keys(s.envelope), ['v', 'eph', 'n', 'ct']);
  assert.deepEqual(s.envelope, { v: 1, eph: V.eph_public, n: V.request.n, ct: V.request.ct });
  assert.equal(toHex(s.key), V.key);
  // The inner request as the shop reads it, member for member.
  const ad = new Uint8Array([...enc('qs-shop-seal-v1/req'), ...fromHex(V.eph_public), ...fromHex(V.desk_public)]);
  const inner = JSON.parse(
    new TextDecoder().decode(xchacha20poly1305(fromHex(V.key), fromHex(V.request.n), ad).decrypt(fromHex(V.request.ct))),
  );
  assert.deepEqual(Object.keys(inner), ['v', 'm', 'path', 'ts', 'nonce', 'body']);
  assert.deepEqual(inner, {
    v: 1,
    m: 'POST',
    path: V.request.path,
    ts: V.request.ts,
    nonce: V.request.nonce,
    body: V.request.body,
  });
});

test('a GET carries a null body whatever was given', () => {
  const s = sealRequest({
    token: V.token,
    desk: V.desk_public,
    method: 'GET',
    path: '/api/admin/orders',
    body: { stray: 1 },
    ts: 5,
    random: scripted(V.request.nonce, V.eph_secret, V.request.n),
  });
  const ad = new Uint8Array([...enc('qs-shop-seal-v1/req'), ...fromHex(V.eph_public), ...fromHex(V.desk_public)]);
  const plain = xchacha20poly1305(s.key, s.n, ad).decrypt(fromHex(s.envelope.ct));
  assert.equal(JSON.parse(new TextDecoder().decode(plain)).body, null);
});

test('the vector reply opens to its status and body', () => {
  const s = vectorRequest();
  const opened = openReply({ v: 1, n: V.reply.n, ct: V.reply.ct }, s);
  assert.deepEqual(opened, { status: 404, body: JSON.parse(V.reply.inner).body });
});

test('answers that are not this request\'s sealed answer open to nothing', () => {
  const s = vectorRequest();
  const good = { v: 1, n: V.reply.n, ct: V.reply.ct };
  const flip = (hex, at) => hex.slice(0, at) + (hex[at] === '0' ? '1' : '0') + hex.slice(at + 1);
  // Seals `inner` under the request key with the vector's reply nonce.
  const sealedInner = (bytes) => {
    const ad = new Uint8Array([...enc('qs-shop-seal-v1/res'), ...s.eph, ...s.n]);
    return { v: 1, n: V.reply.n, ct: toHex(xchacha20poly1305(s.key, fromHex(V.reply.n), ad).encrypt(bytes)) };
  };
  const cases = [
    ['v missing', { n: good.n, ct: good.ct }],
    ['v as text', { ...good, v: '1' }],
    ['n upper case', { ...good, n: good.n.toUpperCase() }],
    ['n short', { ...good, n: good.n.slice(2) }],
    ['ct one digit changed', { ...good, ct: flip(good.ct, 7) }],
    ['n one digit changed', { ...good, n: flip(good.n, 3) }],
    ['ct too long', { ...good, ct: good.ct + '0'.repeat(2000100) }],
    ['ct odd length', { ...good, ct: good.ct + '0' }],
    ['an unsealed refusal', { error: '권한 없음', code: 'BAD_TOKEN' }],
    ['null', null],
    ['status 600', sealedInner(enc('{"v":1,"status":600,"body":{}}'))],
    ['status 99', sealedInner(enc('{"v":1,"status":99}'))],
    ['status as text', sealedInner(enc('{"v":1,"status":"200"}'))],
    ['status 200.5', sealedInner(enc('{"v":1,"status":200.5}'))],
    ['inner v 2', sealedInner(enc('{"v":2,"status":200}'))],
    ['not JSON', sealedInner(enc('{"v":1,"status":200'))],
    ['invalid UTF-8', sealedInner(new Uint8Array([...enc('{"v":1,"status":200,"body":"'), 0xff, ...enc('"}')]))],
  ];
  for (const [what, reply] of cases) assert.equal(openReply(reply, s), null, what);
  // The same helper does make answers that open, so the refusals above are
  // about their content.
  assert.deepEqual(openReply(sealedInner(enc('{"v":1,"status":204}')), s), { status: 204, body: undefined });
  // Another request's keys never open this answer.
  const other = sealRequest({
    token: V.token,
    desk: V.desk_public,
    method: 'GET',
    path: '/api/admin/orders',
    ts: 1,
    random: (n) => crypto.getRandomValues(new Uint8Array(n)),
  });
  assert.equal(openReply(good, other), null);
});

test('requests the client refuses to seal', () => {
  const base = { token: V.token, desk: V.desk_public, method: 'POST', path: '/api/scan/check', ts: 1 };
  const random = (n) => crypto.getRandomValues(new Uint8Array(n));
  // 65,536 bytes of inner text is the largest allowed.
  const frame = JSON.stringify({ v: 1, m: 'POST', path: base.path, ts: 1, nonce: '0'.repeat(32), body: { q: '' } });
  const fits = { q: 'x'.repeat(65536 - enc(frame).length) };
  assert.ok(sealRequest({ ...base, body: fits, random }).envelope.ct);
  assert.throws(() => sealRequest({ ...base, body: { q: fits.q + 'x' }, random }), { message: 'Request too large' });
  // A low-order desk key would give an all-zero shared secret.
  assert.throws(() => sealRequest({ ...base, desk: '0'.repeat(64), body: {}, random }), SealError);
  assert.throws(() => sealRequest({ ...base, desk: V.desk_public.toUpperCase(), body: {}, random }), SealError);
  assert.throws(() => sealRequest({ ...base, token: V.token.slice(1), body: {}, random }), SealError);
  // A random one-time key each time.
  const a = sealRequest({ ...base, body: {}, random });
  const b = sealRequest({ ...base, body: {}, random });
  assert.notEqual(a.envelope.eph, b.envelope.eph);
  assert.equal(toHex(x25519.getPublicKey(fromHex(V.eph_secret))), V.eph_public);
});

test('the connection pair: fragment first, then the stored pair', () => {
  const T = 'a'.repeat(64);
  const K = 'b'.repeat(64);
  const stored = { 'qs-seal:/admin': JSON.stringify({ token: 'c'.repeat(64), desk: 'd'.repeat(64) }) };
  const read = (key) => stored[key] ?? null;
  const at = (path, search, hash, secure = true) => findConnection({ path, search, hash, secure, read });
  const cases = [
    ['fragment', at('/scan', '', `#t=${T}&k=${K}`), { ok: true, token: T, desk: K, store: true }],
    ['stored', at('/admin', '', ''), { ok: true, token: 'c'.repeat(64), desk: 'd'.repeat(64), store: false }],
    ['wallet takes the owner pair', at('/wallet', '', ''), { ok: true, token: 'c'.repeat(64), desk: 'd'.repeat(64), store: false }],
    ['staff does not', at('/staff', '', ''), { ok: false }],
    ['query t, even with a good fragment', at('/scan', `?t=${T}`, `#t=${T}&k=${K}`), { ok: false }],
    ['query t empty', at('/admin', '?x=1&t=', ''), { ok: false }],
    ['insecure page', at('/scan', '', `#t=${T}&k=${K}`, false), { ok: false }],
    ['upper-case token', at('/scan', '', `#t=${T.toUpperCase()}&k=${K}`), { ok: false }],
    ['short desk key', at('/scan', '', `#t=${T}&k=${K.slice(1)}`), { ok: false }],
    ['half a fragment does not fall back', at('/admin', '', `#t=${T}`), { ok: false }],
  ];
  for (const [what, got, want] of cases) assert.deepEqual(got, want, what);
  // A damaged stored pair is no pair.
  const broken = findConnection({ path: '/admin', search: '', hash: '', secure: true, read: () => '{"token":' });
  assert.deepEqual(broken, { ok: false });
});

test('which calls go sealed, and which paths may be sealed', () => {
  const sealed = [
    ['/api/admin/orders', true, true],
    ['/api/admin/orders', false, false],
    ['/api/nostr/publish', false, true],
    ['/api/keepphoto', false, true],
    ['/api/shop', false, false],
  ];
  for (const [path, token, want] of sealed) assert.equal(wantsSeal(path, token), want, `${path} ${token}`);
  const paths = [
    ['/api/admin/orders', null],
    ['/api/scan/member-search?q=kim', null],
    ['/admin', 'path'],
    ['/api/admin/orders#x', 'path'],
    ['/api/scan/member-info?code=1&t=abc', 'path'],
    ['api/admin/orders', 'path'],
  ];
  for (const [path, want] of paths) assert.equal(sealPathRefusal(path), want, path);
});

test('local wallet mode only on the shop computer itself', () => {
  const ok = { path: '/wallet', protocol: 'http:', hostname: '127.0.0.1', port: '8790', secure: true, search: '' };
  const cases = [
    [ok, true],
    [{ ...ok, path: '/legacy-wallet', hostname: 'localhost' }, true],
    [{ ...ok, hostname: '[::1]' }, true],
    [{ ...ok, path: '/admin' }, false],
    [{ ...ok, hostname: '192.168.0.7' }, false],
    [{ ...ok, port: '8791' }, false],
    [{ ...ok, protocol: 'https:' }, false],
    [{ ...ok, secure: false }, false],
    [{ ...ok, search: '?t=1' }, false],
  ];
  for (const [where, want] of cases) assert.equal(isLocalWalletMode(where), want, JSON.stringify(where));
});

test('the connection text follows the page language', () => {
  const cases = [
    [['ko', 'en-US'], 'ko'],
    [['', 'ja-JP'], 'ja'],
    [[undefined, 'zh-TW'], 'zh'],
    [['fr', 'ko-KR'], 'en'],
    [['', ''], 'en'],
  ];
  for (const [tags, want] of cases) assert.equal(pickLanguage(...tags), want, tags.join(','));
  assert.match(connectionText('ko'), /^안전한 연결이 필요합니다\./);
  assert.match(connectionText('en'), /^Use the Quillstone phone app/);
  assert.equal(connectionText('fr'), connectionText('en'));
});
