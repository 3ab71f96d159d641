// Sealed requests for the role pages (owner, staff, door scanner, wallet).
//
// A page opened with "#t=<token>&k=<desk key>" never sends its token in the
// clear: each request that carries it travels encrypted inside one POST to
// /api/scan/sealed. The phone makes a one-time X25519 key, derives the
// request key with HKDF-SHA-256 (salt: SHA-256 of the token text) and seals
// with XChaCha20-Poly1305; the answer comes back under the same key, bound
// to this request's one-time key and nonce.
import { x25519 } from '@noble/curves/ed25519.js';
import { hkdf } from '@noble/hashes/hkdf.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { xchacha20poly1305 } from '@noble/ciphers/chacha.js';

export const SEAL_ROUTE = '/api/scan/sealed';
export const STORAGE_PREFIX = 'qs-seal:';
export const MAX_INNER_BYTES = 65536;
export const MAX_REPLY_CT = 2000100;
export const MAX_LOCAL_PUBLISH_BYTES = 32768;

const KEY_INFO = 'qs-shop-seal-v1';
const REQUEST_LABEL = 'qs-shop-seal-v1/req';
const REPLY_LABEL = 'qs-shop-seal-v1/res';

const CONNECTION_TEXTS = {
  ko: '안전한 연결이 필요합니다. 폰의 Quillstone 앱에서 새 연결 QR을 찍거나 HTTPS로 열어 주세요. 복구 단어와 지갑 암호를 HTTP 화면에 넣지 마세요.',
  en: 'Use the Quillstone phone app to scan a new connection QR, or open this screen over HTTPS. Never enter recovery words or wallet passwords on an HTTP page.',
  ja: 'スマホの Quillstone アプリで新しい接続QRを読み取るか、HTTPS で開いてください。復元ワードやウォレットのパスワードを HTTP の画面に入力しないでください。',
  zh: '请用手机上的 Quillstone 应用扫描新的连接二维码，或通过 HTTPS 打开此页面。切勿在 HTTP 页面输入恢复词或钱包密码。',
};

const PUBLISH_TEXTS = {
  ko: '서명된 이벤트는 32 KB까지 올릴 수 있습니다. 내용을 줄여 다시 올려 주세요.',
  en: 'Signed events may be at most 32 KB. Shorten the content and publish again.',
  ja: '署名済みイベントは 32 KB までです。内容を短くしてもう一度公開してください。',
  zh: '签名事件最多 32 KB。请缩短内容后重新发布。',
};

// "ko", "ja", "zh" or "en" from a language tag; English for any other.
export function pickLanguage(...tags) {
  for (const tag of tags) {
    const two = String(tag || '').slice(0, 2).toLowerCase();
    if (!two) continue;
    return ['ko', 'ja', 'zh'].includes(two) ? two : 'en';
  }
  return 'en';
}

export function connectionText(lang) {
  return CONNECTION_TEXTS[lang] || CONNECTION_TEXTS.en;
}

export function publishLimitText(lang) {
  return PUBLISH_TEXTS[lang] || PUBLISH_TEXTS.en;
}

// A refusal of the seal itself, as opposed to the network failing.
export class SealError extends Error {
  constructor(message) {
    super(message);
    this.name = 'SealError';
  }
}

const HEX64 = /^[0-9a-f]{64}$/;
const HEX48 = /^[0-9a-f]{48}$/;

export const isHex64 = (s) => typeof s === 'string' && HEX64.test(s);

export function toHex(bytes) {
  let s = '';
  for (const b of bytes) s += b.toString(16).padStart(2, '0');
  return s;
}

// Lower-case hex only; anything else is null.
export function fromHex(text) {
  if (typeof text !== 'string' || text.length % 2 || !/^[0-9a-f]*$/.test(text)) return null;
  const out = new Uint8Array(text.length / 2);
  for (let i = 0; i < out.length; i++) out[i] = parseInt(text.substr(i * 2, 2), 16);
  return out;
}

const utf8 = (s) => new TextEncoder().encode(s);

export function concat(...parts) {
  const out = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of parts) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

function hasQueryT(search) {
  return new URLSearchParams(search || '').has('t');
}

// The connection pair of a page: from the fragment (then `store` is set:
// keep it and take it out of the address bar), else from session storage.
// `read(key)` gives the stored text or null.
export function findConnection({ path, search, hash, secure, read }) {
  if (!secure || hasQueryT(search)) return { ok: false };
  const frag = new URLSearchParams(String(hash || '').replace(/^#/, ''));
  let token = frag.get('t');
  let desk = frag.get('k');
  let fromFragment = token !== null || desk !== null;
  if (!fromFragment) {
    const keys = [STORAGE_PREFIX + path];
    if (path === '/wallet') keys.push(STORAGE_PREFIX + '/admin');
    for (const key of keys) {
      let pair = null;
      try {
        pair = JSON.parse(read(key) || 'null');
      } catch {
        pair = null;
      }
      if (pair && isHex64(pair.token) && isHex64(pair.desk)) {
        token = pair.token;
        desk = pair.desk;
        break;
      }
    }
  }
  if (!isHex64(token) || !isHex64(desk)) return { ok: false };
  return { ok: true, token, desk, store: fromFragment };
}

// Builds the envelope of one request. `random(n)` gives n random bytes.
// The returned `key`, `eph` and `n` open the answer; wipe `key` after.
export function sealRequest({ token, desk, method, path, body, ts, random }) {
  const deskKey = fromHex(desk);
  if (!isHex64(token) || !deskKey || deskKey.length !== 32) throw new SealError('bad connection');
  const nonce = toHex(random(16));
  const inner = utf8(JSON.stringify({ v: 1, m: method, path, ts, nonce, body: method === 'GET' ? null : body }));
  if (inner.length > MAX_INNER_BYTES) {
    inner.fill(0);
    throw new SealError('Request too large');
  }
  const secret = random(32);
  const eph = x25519.getPublicKey(secret);
  let shared;
  try {
    shared = x25519.getSharedSecret(secret, deskKey);
  } catch {
    shared = new Uint8Array(32);
  } finally {
    secret.fill(0);
  }
  if (shared.every((b) => b === 0)) {
    inner.fill(0);
    throw new SealError('bad desk key');
  }
  const key = hkdf(sha256, shared, sha256(utf8(token)), utf8(KEY_INFO), 32);
  shared.fill(0);
  const n = random(24);
  const ct = xchacha20poly1305(key, n, concat(utf8(REQUEST_LABEL), eph, deskKey)).encrypt(inner);
  inner.fill(0);
  return { envelope: { v: 1, eph: toHex(eph), n: toHex(n), ct: toHex(ct) }, key, eph, n, nonce };
}

// Opens a sealed answer {v, n, ct}: {status, body (undefined when absent)},
// or null when it is not this request's answer.
export function openReply(reply, { key, eph, n }) {
  if (!reply || typeof reply !== 'object' || reply.v !== 1) return null;
  if (typeof reply.n !== 'string' || !HEX48.test(reply.n)) return null;
  if (typeof reply.ct !== 'string' || reply.ct.length > MAX_REPLY_CT) return null;
  const ct = fromHex(reply.ct);
  if (!ct) return null;
  let plain = null;
  try {
    plain = xchacha20poly1305(key, fromHex(reply.n), concat(utf8(REPLY_LABEL), eph, n)).decrypt(ct);
    const inner = JSON.parse(new TextDecoder('utf-8', { fatal: true }).decode(plain));
    if (!inner || typeof inner !== 'object' || inner.v !== 1) return null;
    const { status } = inner;
    if (!Number.isInteger(status) || status < 100 || status > 599) return null;
    return { status, body: inner.body };
  } catch {
    return null;
  } finally {
    if (plain) plain.fill(0);
  }
}

// Local wallet mode: the wallet opened on the shop computer itself.
export function isLocalWalletMode({ path, protocol, hostname, port, secure, search }) {
  return (
    (path === '/wallet' || path === '/legacy-wallet') &&
    protocol === 'http:' &&
    ['localhost', '127.0.0.1', '[::1]'].includes(hostname) &&
    port === '8790' &&
    !!secure &&
    !hasQueryT(search)
  );
}

// Whether a request goes sealed: it carries the token header, or it goes
// to a route that is only ever answered sealed.
export function wantsSeal(pathname, hasTokenHeader) {
  return hasTokenHeader || pathname === '/api/nostr/publish' || pathname === '/api/keepphoto';
}

// Checks the path of a sealed call; a text when it may not be sent.
export function sealPathRefusal(path) {
  if (typeof path !== 'string' || !path.startsWith('/api/') || path.includes('#')) return 'path';
  const q = path.indexOf('?');
  if (q >= 0 && hasQueryT(path.slice(q + 1))) return 'path';
  return null;
}

export function utf8Length(text) {
  return utf8(String(text)).length;
}
