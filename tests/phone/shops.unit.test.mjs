// The shop directory's rules on their own: which pictures and links may be
// shown, the search, shop ages, and which Nostr listings count.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import './seal_modules.mjs';

const { schnorr } = await import('@noble/curves/secp256k1.js');
const { cardMatches, cardName, daysOnChain, eventVerifies, linkUrl, listingsFrom, pictureUrl } = await import(
  '../../phone/shops/shops_core.js'
);

const hex = (b) => Buffer.from(b).toString('hex');
function signed(seed, kind, tags, content, createdAt) {
  const key = new Uint8Array(32).fill(seed);
  const pubkey = hex(schnorr.getPublicKey(key));
  const id = createHash('sha256').update(JSON.stringify([0, pubkey, createdAt, kind, tags, content])).digest('hex');
  return { id, pubkey, created_at: createdAt, kind, tags, content, sig: hex(schnorr.sign(Buffer.from(id, 'hex'), key)) };
}

test('pictures and links follow their address rules', () => {
  const cid = 'Qm' + 'a'.repeat(44);
  const pictures = [
    ['https://shop.example/a.png', 'https://shop.example/a.png'],
    ['  http://shop.example/a.png ', 'http://shop.example/a.png'],
    ['data:image/png;base64,AAAA', 'data:image/png;base64,AAAA'],
    [cid, '/ipfs/' + cid],
    [cid + '/logo.png', '/ipfs/' + cid + '/logo.png'],
    [cid + '/../x', ''],
    ['Qm' + 'a'.repeat(43), ''],
    ['Qm' + '0'.repeat(44), ''],
    ['javascript:alert(1)', ''],
    ['data:text/html,<script>', ''],
    ['//evil.example/a.png', ''],
    [null, ''],
  ];
  for (const [value, want] of pictures) assert.equal(pictureUrl(value), want, String(value));
  const links = [
    ['https://shop.example/order', 'https://shop.example/order'],
    ['javascript:alert(1)', ''],
    ['data:image/png;base64,AAAA', ''],
    [42, ''],
  ];
  for (const [value, want] of links) assert.equal(linkUrl(value), want, String(value));
});

test('the search looks at names, places and descriptions in every language', () => {
  const card = { asset: 'QS.S.CAFE', name: '별빛 카페', location: '서울 마포구', description_en: 'Quiet corner cafe' };
  const cases = [
    ['', true],
    ['  ', true],
    ['마포', true],
    ['cafe', true],
    ['QUIET', true],
    ['qs.s.', true],
    ['부산', false],
  ];
  for (const [query, want] of cases) assert.equal(cardMatches(card, query), want, query);
  assert.equal(cardName({ name: '별빛 카페', name_en: 'Starlight' }, 'en'), 'Starlight');
  assert.equal(cardName({ name: '별빛 카페', name_en: '  ' }, 'en'), '별빛 카페');
  assert.equal(cardName({ title: 'CAFE' }, 'ja'), 'CAFE');
});

test('a shop age is whole days on the chain', () => {
  const now = 1_700_000_000_000;
  const cases = [
    [1_700_000_000 - 86_400 * 3 - 5, 3],
    [1_700_000_000 - 86_399, 0],
    [1_700_000_000 + 500, 0],
    [0, null],
    [null, null],
  ];
  for (const [since, want] of cases) assert.equal(daysOnChain(since, now), want, String(since));
});

test('an event counts only with its own id and its author\'s signature', () => {
  const e = signed(3, 30402, [['d', 'x'], ['title', '귤']], '글', 1_760_000_000);
  assert.equal(eventVerifies(e), true);
  const other = signed(4, 30402, [['d', 'x']], '', 1_760_000_000);
  const cases = [
    ['content changed', { ...e, content: '다른 글' }],
    ['tags changed', { ...e, tags: [['d', 'y']] }],
    ['time changed', { ...e, created_at: e.created_at + 1 }],
    ['kind changed', { ...e, kind: 1 }],
    ['another author', { ...e, pubkey: other.pubkey }],
    ['another signature', { ...e, sig: other.sig }],
    ['id in capitals', { ...e, id: e.id.toUpperCase() }],
    ['no signature', { ...e, sig: '' }],
    ['not an object', null],
  ];
  for (const [what, bad] of cases) assert.equal(eventVerifies(bad), false, what);
});

test('listings: the newest of each author\'s item, less what its author deleted', () => {
  const old = signed(3, 30402, [['d', 'box'], ['title', '예전 글']], '', 100);
  const fresh = signed(3, 30402, [['d', 'box'], ['title', '새 글']], '', 200);
  const sameDOther = signed(4, 30402, [['d', 'box'], ['title', '남의 같은 이름']], '', 150);
  const byAddress = signed(3, 30402, [['d', 'gone'], ['title', '주소로 지운 글']], '', 300);
  const byId = signed(4, 30402, [['d', 'gone2'], ['title', 'id로 지운 글']], '', 310);
  const deletions = [
    signed(3, 5, [['a', `30402:${byAddress.pubkey}:gone`]], '', 400),
    signed(4, 5, [['e', byId.id]], '', 410),
    signed(4, 5, [['e', fresh.id]], '', 420),
  ];
  const shown = listingsFrom([old, fresh, sameDOther, byAddress, byId, ...deletions]);
  assert.deepEqual(
    shown.map((l) => l.title),
    ['새 글', '남의 같은 이름'],
  );
  const picture = listingsFrom([signed(3, 30402, [['d', 'p'], ['image', 'javascript:x'], ['price', '1', 'RVN']], '본문', 1)])[0];
  assert.deepEqual([picture.image, picture.price, picture.title, picture.summary], ['', '1', '본문', '본문']);
});
