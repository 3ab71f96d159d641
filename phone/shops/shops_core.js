// The shop directory's rules apart from the page: pictures and links that
// may be shown, the search, shop ages, and which Nostr listings count.
import { schnorr } from '@noble/curves/secp256k1.js';
import { sha256 } from '@noble/hashes/sha2.js';
import { bytesToHex, hexToBytes } from '@noble/hashes/utils.js';

const CID = /^Qm[1-9A-HJ-NP-Za-km-z]{44}(\/[A-Za-z0-9_.-]{1,40})?$/;

// A picture address the page may load: http(s), data:image/, or an IPFS
// CID through the shop server; anything else gives no picture.
export function pictureUrl(value) {
  const v = typeof value === 'string' ? value.trim() : '';
  if (/^https?:\/\//i.test(v) || /^data:image\//i.test(v)) return v;
  if (CID.test(v)) return '/ipfs/' + v;
  return '';
}

// An order link: http(s) only.
export function linkUrl(value) {
  const v = typeof value === 'string' ? value.trim() : '';
  return /^https?:\/\//i.test(v) ? v : '';
}

// The card's name in the page's language, else its own name, else its title.
export function cardName(card, lang) {
  const own = card[`name_${lang}`];
  return (typeof own === 'string' && own.trim()) || card.name || card.title || card.asset || '';
}

export function cardMatches(card, query) {
  const q = String(query || '').trim().toLowerCase();
  if (!q) return true;
  const fields = [card.asset, card.name, card.title, card.description, card.location];
  for (const lang of ['ko', 'en', 'ja', 'zh']) fields.push(card[`name_${lang}`], card[`description_${lang}`]);
  return fields.some((f) => typeof f === 'string' && f.toLowerCase().includes(q));
}

// "since" (Unix seconds) as days on the chain at `now` (milliseconds).
export function daysOnChain(since, now) {
  if (!Number.isFinite(since) || since <= 0) return null;
  return Math.max(0, Math.floor((now / 1000 - since) / 86400));
}

// A Nostr event counts only when its id is the hash of its content and its
// signature is its author's.
export function eventVerifies(e) {
  try {
    if (!e || typeof e !== 'object') return false;
    if (!/^[0-9a-f]{64}$/.test(e.id) || !/^[0-9a-f]{64}$/.test(e.pubkey) || !/^[0-9a-f]{128}$/.test(e.sig)) return false;
    if (!Number.isInteger(e.kind) || !Number.isInteger(e.created_at) || !Array.isArray(e.tags) || typeof e.content !== 'string') return false;
    const text = JSON.stringify([0, e.pubkey, e.created_at, e.kind, e.tags, e.content]);
    const id = bytesToHex(sha256(new TextEncoder().encode(text)));
    return id === e.id && schnorr.verify(hexToBytes(e.sig), hexToBytes(e.id), hexToBytes(e.pubkey));
  } catch {
    return false;
  }
}

const tag = (e, name) => {
  const t = e.tags.find((x) => Array.isArray(x) && x[0] === name && typeof x[1] === 'string');
  return t ? t[1] : '';
};

// The listings to show from verified events: the newest of each author's
// "d", less those their own author deleted (kind 5 naming the id or the
// listing's "30402:<author>:<d>" address), newest first.
export function listingsFrom(events) {
  const newest = new Map();
  const deleted = new Set();
  for (const e of events) {
    if (e.kind === 5) {
      for (const t of e.tags) {
        if (t[0] === 'e' && typeof t[1] === 'string') deleted.add(`${e.pubkey}|id|${t[1]}`);
        if (t[0] === 'a' && typeof t[1] === 'string') deleted.add(`${e.pubkey}|a|${t[1]}`);
      }
    } else if (e.kind === 30402) {
      const key = `${e.pubkey}:${tag(e, 'd')}`;
      const had = newest.get(key);
      if (!had || e.created_at > had.created_at) newest.set(key, e);
    }
  }
  return Array.from(newest.values())
    .filter((e) => !deleted.has(`${e.pubkey}|id|${e.id}`) && !deleted.has(`${e.pubkey}|a|30402:${e.pubkey}:${tag(e, 'd')}`))
    .sort((a, b) => b.created_at - a.created_at)
    .map((e) => ({
      id: e.id,
      pubkey: e.pubkey,
      title: tag(e, 'title') || e.content.slice(0, 60),
      summary: tag(e, 'summary') || e.content,
      price: tag(e, 'price'),
      image: pictureUrl(tag(e, 'image')),
      at: e.created_at,
    }));
}

// Map applications offered when the shop server gives none.
export const FALLBACK_MAPS = [
  { id: 'naver', name: '네이버 지도', app: '', web: 'https://map.naver.com/p/search/{label}', note: '' },
  { id: 'kakao', name: '카카오맵', app: '', web: 'https://map.kakao.com/link/map/{label},{lat},{lon}', note: '' },
  { id: 'google', name: 'Google Maps', app: '', web: 'https://www.google.com/maps/search/?api=1&query={lat},{lon}', note: '' },
];

export function fillMapLink(template, { lat, lon, label }) {
  return String(template)
    .replace('{lat}', encodeURIComponent(lat))
    .replace('{lon}', encodeURIComponent(lon))
    .replace('{label}', encodeURIComponent(label));
}
