// Talk events of the wallet's talk key: signing and checking (BIP-340 over
// the NIP-01 id), the room list and a room's posts as the desktop reads
// them, post and reply tags, listings (kind 30402, replaceable per `d`)
// and deletion requests.
import { schnorr } from '@noble/curves/secp256k1.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes, utf8ToBytes } from '@noble/hashes/utils.js';
import { tr } from './view.mjs';

export const TOPIC = Object.freeze(['t', 'ravencoin']);
export const ROOMS_READ = 50;
export const POSTS_READ = 60;
export const POST_CHARS = 8000;
export const LISTING_TEXT_CHARS = 280;
export const NO_NAME = '이름 없는 방';
const AHEAD_SECONDS = 600;
const HEX64 = /^[0-9a-f]{64}$/;
// Line breaks and the characters that hide or reorder text.
// eslint-disable-next-line no-control-regex
const HIDDEN = /[\u0000-\u001f\u007f-\u009f\u061c\u200b\u200e\u200f\u2028-\u202e\u2066-\u2069\ufeff]/gu;

export const isKey = (text) => typeof text === 'string' && HEX64.test(text);
export const nowSeconds = () => Math.max(0, Math.floor(Date.now() / 1000));
export const chars = (text) => Array.from(text).length;
const cut = (text, n) => Array.from(text).slice(0, n).join('');

const idOf = (e) => bytesToHex(sha256(utf8ToBytes(JSON.stringify([0, e.pubkey, e.created_at, e.kind, e.tags, e.content]))));

export const publicKeyOf = (secret) => bytesToHex(schnorr.getPublicKey(secret));

// The signed event; the caller wipes the secret.
export function signEvent(secret, { kind, tags, content, created_at = nowSeconds() }) {
  const e = { pubkey: publicKeyOf(secret), created_at, kind, tags, content };
  const id = idOf(e);
  return { id, ...e, sig: bytesToHex(schnorr.sign(hexToBytes(id), secret)) };
}

export function eventHolds(e) {
  try {
    return (
      e && typeof e === 'object' && isKey(e.id) && isKey(e.pubkey) && Number.isSafeInteger(e.created_at) && Number.isInteger(e.kind) &&
      Array.isArray(e.tags) && e.tags.every((t) => Array.isArray(t) && t.every((x) => typeof x === 'string')) && typeof e.content === 'string' &&
      typeof e.sig === 'string' && idOf(e) === e.id && schnorr.verify(hexToBytes(e.sig), hexToBytes(e.id), hexToBytes(e.pubkey))
    );
  } catch {
    return false;
  }
}

const createdAt = (e) => (Number.isSafeInteger(e.created_at) ? e.created_at : 0);

// Each id once (the first read), events without a text id dropped, newest
// first with ties in the order read, at most `max`.
export function newestOnce(events, max) {
  const seen = new Set();
  const kept = [];
  for (const e of events) {
    if (!e || typeof e.id !== 'string' || seen.has(e.id)) continue;
    seen.add(e.id);
    kept.push(e);
  }
  return kept
    .map((e, i) => [e, i])
    .sort((a, b) => createdAt(b[0]) - createdAt(a[0]) || a[1] - b[1])
    .map(([e]) => e)
    .slice(0, max);
}

const hasTopic = (e) => Array.isArray(e.tags) && e.tags.some((t) => Array.isArray(t) && t[0] === 't' && t[1] === 'ravencoin');

function contentObject(e) {
  try {
    const v = JSON.parse(e.content);
    return v && typeof v === 'object' && !Array.isArray(v) ? v : null;
  } catch {
    return null;
  }
}

// The room's asset: the first "asset" tag with a text, else the content's
// `asset`, else none (the empty text).
export function roomAsset(e) {
  const tag = Array.isArray(e.tags) && e.tags.find((t) => Array.isArray(t) && t[0] === 'asset' && typeof t[1] === 'string');
  if (tag) return tag[1];
  const c = contentObject(e);
  return c && typeof c.asset === 'string' ? c.asset : '';
}

const clean = (text, n) => cut(text.replace(HIDDEN, '').trim(), n);

// The room list of the kind-40 events (the newest 50 with the topic tag)
// with the creator's newest kind-41 names and descriptions applied.
export function roomList(events, now = nowSeconds()) {
  const rooms = newestOnce(events.filter((e) => e && e.kind === 40 && hasTopic(e)), ROOMS_READ);
  const metas = events.filter((e) => e && e.kind === 41);
  return rooms.map((r) => {
    const c = contentObject(r);
    const creator = eventHolds(r) ? r.pubkey : '';
    let name = c && typeof c.name === 'string' ? c.name : NO_NAME;
    let about = c && typeof c.about === 'string' ? c.about : '';
    let win = null;
    if (creator) {
      for (const m of metas) {
        const ok = Number.isSafeInteger(m.created_at) && m.created_at <= now + AHEAD_SECONDS && m.pubkey === creator &&
          m.tags.some((t) => Array.isArray(t) && t[0] === 'e' && t[1] === r.id) && contentObject(m) && eventHolds(m);
        if (ok && (!win || m.created_at > win.created_at || (m.created_at === win.created_at && m.id >= win.id))) win = m;
      }
    }
    if (win) {
      const mc = contentObject(win);
      if (typeof mc.name === 'string' && clean(mc.name, 40)) name = clean(mc.name, 40);
      if (typeof mc.about === 'string') about = clean(mc.about, 80);
    }
    return { id: r.id, name, about, asset: roomAsset(r), created_at: r.created_at ?? null, pubkey: creator, meta_at: win ? win.created_at : null };
  });
}

// The room a post is in: its "e" tag marked "root", else its first "e"
// tag (a reply to the room itself carries that one alone).
export function roomOf(e) {
  const es = (Array.isArray(e.tags) ? e.tags : []).filter((t) => Array.isArray(t) && t[0] === 'e' && typeof t[1] === 'string');
  const root = es.find((t) => t[3] === 'root');
  return root ? root[1] : es.length ? es[0][1] : null;
}

// The room's posts (kind 42 whose room tag names the room), newest 60.
export const roomPosts = (events, room) => newestOnce(events.filter((e) => e && e.kind === 42 && roomOf(e) === room), POSTS_READ);

// A CID a post names, as the shop's IPFS may be asked for it: 1 to 80
// ASCII letters or digits.
const CID = /^[A-Za-z0-9]{1,80}$/;

// A photo post's picture and caption: the CID of its "ipfs" tag, and the
// content without the picture's public address it ends with (or that
// address alone). Null for a post that carries no usable CID.
export function postPhoto(e) {
  const tag = (Array.isArray(e.tags) ? e.tags : []).find((t) => Array.isArray(t) && t[0] === 'ipfs' && typeof t[1] === 'string');
  if (!tag || !CID.test(tag[1])) return null;
  const lines = String(e.content ?? '').split('\n');
  const last = lines[lines.length - 1].trim();
  if (/^https?:\/\/\S+$/.test(last) && last.endsWith(`/ipfs/${tag[1]}`)) lines.pop();
  return { cid: tag[1], caption: lines.join('\n').trim() };
}

// The authors' names from their profiles (kind 0), as the shop computer
// reads them: the newest verified profile of each key, its name cleaned
// and cut to 40 characters; a key whose profile has no name has none here.
export function profileNames(events) {
  const names = new Map();
  for (const e of newestOnce(events.filter((x) => x && x.kind === 0), Infinity)) {
    if (names.has(e.pubkey) || !eventHolds(e)) continue;
    const c = contentObject(e);
    const name = c && typeof c.name === 'string' ? clean(c.name, 40) : '';
    names.set(e.pubkey, name);
  }
  for (const [key, name] of names) if (!name) names.delete(key);
  return names;
}

// The tags of a post: in a room (root), or a reply (reply, root when the
// room differs, topic, author).
export function postTags({ room = null, replyTo = null, replyPub = null }) {
  const tags = [];
  if (replyTo !== null) tags.push(['e', replyTo, '', 'reply']);
  if (room !== null && (replyTo === null || replyTo !== room)) tags.push(['e', room, '', 'root']);
  tags.push([...TOPIC]);
  if (replyTo !== null && replyPub !== null) tags.push(['p', replyPub]);
  return tags;
}

// The post's text checked: {text} or {problem}.
export function postText(raw, max = POST_CHARS) {
  const text = String(raw || '').trim();
  if (!text) return { problem: '쓸 내용이 없습니다.' };
  if (chars(text) > max) return { problem: tr('글이 너무 깁니다. {0}자 아래로 줄여 주세요.', max.toLocaleString('en-US')) };
  return { text };
}

// The answered post of a reply: the first "e" tag marked "reply", else the
// first "e" tag.
export function parentOf(e) {
  const es = (e.tags || []).filter((t) => Array.isArray(t) && t[0] === 'e' && typeof t[1] === 'string');
  const marked = es.find((t) => t[3] === 'reply');
  return marked ? marked[1] : es.length ? es[0][1] : null;
}

export const deletionRequest = (id) => ({ kind: 5, tags: [['e', id]], content: '' });

// A listing: what the wallet offers, in the form the shop's relay admits
// (JSON content, a `d` tag naming the asset), with NIP-99's title and price.
export function listingEvent({ asset, item, quantity, rvn, text, image = '' }) {
  return {
    kind: 30402,
    tags: [['d', `shop:${asset}/${item}`], ['title', `${asset} ${quantity}`], ['price', rvn, 'RVN'], ...(image ? [['image', image]] : []), [...TOPIC]],
    content: JSON.stringify({ asset, quantity, price_rvn: rvn, text }),
  };
}

export const PHOTO_ADDRESS_TEXT = '인증정보 없는 공개 HTTPS 사진 주소(443 포트)를 사용해 주세요.';

// A listing's photo address as the shop computer keeps one: an absolute
// https address on port 443 with no user, password or fragment, of at most
// 2,048 bytes. Null when it is one (or none is given), else what is wrong.
export function photoProblem(text) {
  if (text === '') return null;
  let url;
  try {
    url = new URL(text);
  } catch {
    return '사진 HTTPS 주소를 확인해 주세요.';
  }
  const fits = new TextEncoder().encode(text).length <= 2048 && !text.includes('#');
  return fits && url.protocol === 'https:' && !url.username && !url.password && (url.port === '' || url.port === '443') ? null : PHOTO_ADDRESS_TEXT;
}

// Withdrawn on the relays that take no deletion request: the same `d` with
// nothing on offer.
export const withdrawnListing = (d) => ({ kind: 30402, tags: [['d', d], [...TOPIC]], content: JSON.stringify({ withdrawn: true }) });

// The listing's photo address, when it is one the page would put up.
const photoOf = (e) => {
  const t = (e.tags || []).find((x) => Array.isArray(x) && x[0] === 'image' && typeof x[1] === 'string');
  return t && t[1] && photoProblem(t[1]) === null ? t[1] : '';
};

const dOf = (e) => {
  const t = (e.tags || []).find((x) => Array.isArray(x) && x[0] === 'd' && typeof x[1] === 'string');
  return t ? t[1] : null;
};

// Where a listing's `d` was written as "shop:" + asset + "/" + item: the
// item holds no "/", so the asset is all before the last one, and its name
// (up to the first "/", "#" or "~") is shaped as the shop's relay admits
// it: a unique asset ("ART#WORK1"), a sub-asset ("CAFE/COFFEE") and the
// rest of Raven's names among them. Null for any other `d`.
export function listingPlace(d) {
  if (typeof d !== 'string' || !d.startsWith('shop:')) return null;
  const cut = d.lastIndexOf('/');
  const asset = d.slice(5, cut);
  const item = d.slice(cut + 1);
  if (cut < 5 || !/^[A-Za-z0-9_-]{1,40}$/.test(item) || !/^[A-Za-z0-9._/#~!@$%&*()[\]{}?:-]+$/.test(asset)) return null;
  return /^[A-Z][A-Z0-9_.]{2,30}$/.test(asset.split(/[/#~]/)[0]) ? { asset, item } : null;
}

// The listings on offer: verified kind-30402 events whose `d` names an
// asset, the newest per author and `d`, none withdrawn or asked deleted.
export function listings(events) {
  const deleted = new Set(events.filter((e) => e && e.kind === 5 && eventHolds(e)).flatMap((e) => e.tags.filter((t) => t[0] === 'e').map((t) => `${e.pubkey}:${t[1]}`)));
  const newest = new Map();
  for (const e of newestOnce(events.filter((x) => x && x.kind === 30402), Infinity)) {
    const d = dOf(e);
    if (!listingPlace(d) || newest.has(`${e.pubkey}:${d}`) || !eventHolds(e)) continue;
    newest.set(`${e.pubkey}:${d}`, e);
  }
  const out = [];
  for (const e of newest.values()) {
    const c = contentObject(e);
    if (!c || c.withdrawn || deleted.has(`${e.pubkey}:${e.id}`)) continue;
    const { asset, item } = listingPlace(dOf(e));
    out.push({
      id: e.id,
      pubkey: e.pubkey,
      d: dOf(e),
      asset,
      item,
      quantity: typeof c.quantity === 'string' ? c.quantity : '',
      rvn: typeof c.price_rvn === 'string' ? c.price_rvn : '',
      text: typeof c.text === 'string' ? c.text : '',
      image: photoOf(e),
      created_at: e.created_at,
    });
  }
  return out;
}
