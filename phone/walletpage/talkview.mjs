// Rooms, the owner's listings and conversations about a listing, signed
// with the wallet's talk key. The shop computer reads the relays by
// author, by mentioned key and by room: the page asks for its own key, the
// shop's, the keys it talks with and a room's posts by the room's id, and
// keeps what the desktop's readers would keep.
import { talkSecret } from './keys.mjs';
import { walletCoins } from './chainread.mjs';
import {
  LISTING_TEXT_CHARS,
  NO_NAME,
  deletionRequest,
  eventHolds,
  photoProblem,
  isKey,
  nowSeconds,
  listingEvent,
  listings,
  parentOf,
  postPhoto,
  postTags,
  postText,
  profileNames,
  publicKeyOf,
  roomList,
  roomPosts,
  signEvent,
  withdrawnListing,
} from './talk.mjs';
import { rvnToSats, satsText } from './pay.mjs';
import { OFFLINE_TEXT, button, call, errorOf, field, h, pageLocale, say, tr } from './view.mjs';
import { isLocalWalletMode } from '../seal/seal.mjs';

const QUERY_MS = 12000;
const STILL_READING_TEXT = '가게 컴퓨터가 아직 글을 읽는 중입니다. 잠시 뒤 다시 읽습니다.';
// How long the page waits to ask again when the shop computer is still
// reading and says not when, and the longest it waits when it says.
const AGAIN_MS = 3000;
const AGAIN_MOST_MS = 60000;
const LOCKED_TEXT = '지갑이 잠겨 서명하지 않았습니다.';
const KEY_TEXT = '대화 상대의 열쇠가 올바르지 않습니다. 64자리 16진수여야 합니다.';
const ROOM_TEXT = '방 번호가 올바르지 않습니다.';

// When to ask again after a 503, in milliseconds: its Retry-After (seconds,
// or a date), within a minute.
export function againAfter(retryAfter) {
  const text = String(retryAfter ?? '').trim();
  const ms = /^\d{1,9}$/.test(text) ? Number(text) * 1000 : text ? Date.parse(text) - Date.now() : NaN;
  return Number.isFinite(ms) ? Math.min(Math.max(ms, 0), AGAIN_MOST_MS) : AGAIN_MS;
}

// One filter's events: {events}, with `later` (milliseconds) when the shop
// computer is still reading them (503) and says when to ask again.
async function queryOnce(filter) {
  const a = await call('/api/nostr/query', { body: { filter }, ms: QUERY_MS });
  if (a && a.status === 503) return { events: [], later: againAfter(a.retryAfter) };
  return { events: a && a.status === 200 && a.body && Array.isArray(a.body.events) ? a.body.events : [] };
}

// The events of `kinds` written by `authors`, those that mention one of
// `mentioned` and those tagged with one of the event ids `rooms` (a relay
// takes the members of one filter together, so they are reads of their
// own): {events, later}, `later` the milliseconds after which to read again
// when one of them is still being read (else null); a failed or slow
// answer counts as none.
export async function query({ kinds, authors = [], mentioned = [], rooms = [] }) {
  const reads = [];
  if (authors.length) reads.push(queryOnce({ kinds, authors }));
  if (mentioned.length) reads.push(queryOnce({ kinds, '#p': mentioned }));
  if (rooms.length) reads.push(queryOnce({ kinds, '#e': rooms }));
  const got = await Promise.all(reads);
  const later = got.filter((g) => g.later !== undefined).map((g) => g.later);
  return { events: got.flatMap((g) => g.events), later: later.length ? Math.max(...later) : null };
}

// One read of the views below again, `later` ms on, while `view` is shown.
let readAgain = null;
function again(ctx, view, later, load) {
  clearTimeout(readAgain);
  if (later !== null) readAgain = setTimeout(() => ctx.view() === view && load(), later);
}

// The wallet's talk public key, without keeping the secret.
export function talkKey(words) {
  const secret = talkSecret(words);
  try {
    return publicKeyOf(secret);
  } finally {
    secret.fill(0);
  }
}

// Signs and publishes; {event} or {problem}.
async function publish(ctx, draft) {
  const words = ctx.words();
  if (ctx.failed() || !words) return { problem: LOCKED_TEXT };
  const secret = talkSecret(words);
  let event;
  try {
    event = signEvent(secret, draft);
  } finally {
    secret.fill(0);
  }
  let a;
  try {
    const res = await fetch('/api/nostr/publish', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(event), cache: 'no-store' });
    a = { status: res.status, body: await res.json().catch(() => null) };
  } catch (e) {
    // a network failure, or the page's own refusal of an event over 32 KB
    // in its own words
    return { problem: e instanceof TypeError || !(e instanceof Error) ? errorOf(null) : e.message };
  }
  if (a.status !== 200) return { problem: errorOf(a) };
  return { event };
}

const short = (key) => `${key.slice(0, 8)}…${key.slice(-4)}`;
const when = (s) => (Number.isSafeInteger(s) ? new Date(s * 1000).toLocaleString(pageLocale()) : '');

// Who wrote a post and when: "나" for the wallet, the key shortened
// otherwise (left untranslated; a room puts the name its author published
// in its place once read), and whether it is a reply.
function byLine(e, me, reply) {
  return h(
    'p',
    { class: 'muted' },
    e.pubkey === me ? h('span', { text: '나' }) : h('span', { class: 'post-author', text: short(e.pubkey), translate: 'no' }),
    h('span', { text: ` · ${when(e.created_at)}`, translate: 'no' }),
    reply ? h('span', { text: ' · ' }) : null,
    reply ? h('span', { text: '답글' }) : null,
  );
}

function goRoom(id) {
  const url = new URL(location.href);
  url.hash = '';
  if (id) url.searchParams.set('room', id);
  else url.searchParams.delete('room');
  history.pushState(null, '', url.pathname + url.search + (id ? '' : '#rooms'));
  window.dispatchEvent(new HashChangeEvent('hashchange'));
}

// The shop's own name in the rooms (its talk key), or null while it has
// none or the shop computer does not say.
async function shopKey() {
  const a = await call('/api/talk-key');
  const key = a && a.status === 200 && a.body ? a.body.pubkey : null;
  return isKey(key) ? key : null;
}

const distinct = (keys) => [...new Set(keys.filter(isKey))];

// The rooms the wallet and the shop made, with their creators' names.
async function readRooms(me) {
  const shop = await shopKey();
  const { events, later } = await query({ kinds: [40, 41], authors: distinct([me, shop]) });
  return { rooms: roomList(events), later };
}

export async function roomsView(ctx) {
  const me = talkKey(ctx.words());
  const list = h('ul', { class: 'rooms', id: 'rooms' });
  const note = h('p', { id: 'rooms-note', class: 'muted', text: '방을 읽는 중입니다…' });
  ctx.show('rooms', h('section', {}, h('h2', { text: '이야기 방' }), note, list, button('돌아가기', () => ctx.home(), { class: 'quiet' })));
  const load = async () => {
    const { rooms, later } = await readRooms(me);
    if (ctx.view() !== 'rooms') return;
    again(ctx, 'rooms', later, load);
    say(note, later !== null ? STILL_READING_TEXT : rooms.length ? '' : '읽은 방이 없습니다.', 'muted');
    list.replaceChildren(...rooms.map(roomItem));
  };
  await load();
}

// One room of the list: its name, what it is about and the asset it asks.
function roomItem(r) {
  return h(
    'li',
    { 'data-room': r.id },
    button(r.name, () => goRoom(r.id), { class: 'quiet room-open', translate: r.name === NO_NAME ? null : 'no' }),
    r.about ? h('p', { class: 'muted', text: r.about, translate: 'no' }) : null,
    r.asset ? h('p', { class: 'muted', text: tr('{0} 자산을 가진 분들의 방', r.asset) }) : null,
  );
}

// A room's posts, whoever wrote them: the events tagged with the room's
// id, each kept when its room tag names the room; {posts, later} as query
// says.
async function readPosts(room) {
  const { events, later } = await query({ kinds: [42], rooms: [room] });
  return { posts: roomPosts(events.filter(eventHolds), room), later };
}

// The names the posts' authors published; none for a read that failed.
async function authorNames(posts, me) {
  const authors = distinct(posts.map((p) => p.pubkey).filter((k) => k !== me));
  return authors.length ? profileNames((await query({ kinds: [0], authors })).events) : new Map();
}

// A post's words, and its picture from the shop's own IPFS when it is a
// photo post (the caption without the picture's public address).
function postBody(p) {
  const photo = postPhoto(p);
  if (!photo) return [h('p', { class: 'post-text', text: p.content, translate: 'no' })];
  return [
    h('img', { class: 'post-photo', src: `/ipfs/${photo.cid}`, alt: '', loading: 'lazy' }),
    photo.caption ? h('p', { class: 'post-text', text: photo.caption, translate: 'no' }) : null,
  ];
}

// Whether the wallet holds `asset`: true, false, or null when the lookup
// failed (the gate then lets the post pass, as the desktop's does).
async function holds(ctx, asset) {
  const found = await walletCoins(ctx.account());
  if (found.problem) return null;
  return (found.assets.get(asset) || 0n) > 0n;
}

export async function roomView(ctx, room) {
  if (!/^[0-9a-f]{64}$/.test(room)) {
    ctx.show('room', h('section', {}, h('h2', { text: '이야기 방' }), h('p', { class: 'problem', id: 'room-note', text: ROOM_TEXT }), button('방 목록', () => goRoom(null), { class: 'quiet' })));
    return;
  }
  const me = talkKey(ctx.words());
  const title = h('h2', { id: 'room-name', text: '이야기 방' });
  const gate = h('p', { id: 'room-gate', class: 'muted' });
  const posts = h('ul', { class: 'posts', id: 'posts' });
  const reading = h('p', { id: 'room-reading', class: 'muted' });
  const note = h('p', { id: 'room-note' });
  const replying = h('p', { id: 'room-replying', class: 'muted' });
  const [textLabel, text] = field('room-text', '글', { multiline: true });
  let reply = null;
  let blocked = false;
  const setReply = (post) => {
    reply = post;
    replying.textContent = post ? tr('답글: {0}', post.content.slice(0, 40)) : '';
  };
  const load = async () => {
    say(reading, '글을 읽는 중입니다…', 'muted');
    const [{ rooms, later: roomsLater }, { posts: found, later }] = await Promise.all([readRooms(me), readPosts(room)]);
    const entry = rooms.find((r) => r.id === room);
    if (ctx.view() !== 'room') return;
    const readLater = later ?? roomsLater;
    again(ctx, 'room', readLater, load);
    if (entry) {
      title.textContent = entry.name;
      if (entry.name !== NO_NAME) title.setAttribute('translate', 'no');
    }
    if (entry && entry.asset) {
      say(gate, tr('이 방은 {0} 을(를) 가진 분들의 방입니다. 갖고 계신지 보는 중입니다…', entry.asset), 'muted');
      const held = await holds(ctx, entry.asset);
      if (ctx.view() !== 'room') return;
      blocked = held === false;
      say(gate, tr(held === false ? '이 방은 {0} 을(를) 가진 분들의 방입니다. 아직 갖고 계시지 않습니다.' : '이 방은 {0} 을(를) 가진 분들의 방입니다. 이 지갑은 갖고 있습니다.', entry.asset), held === false ? 'problem' : 'muted');
    }
    say(reading, readLater !== null ? STILL_READING_TEXT : found.length ? '' : '아직 글이 없습니다.', 'muted');
    posts.replaceChildren(
      ...found.map((p) => {
        const parent = parentOf(p);
        return h(
          'li',
          { 'data-post': p.id },
          ...postBody(p),
          byLine(p, me, parent && parent !== room),
          button('답글', () => setReply(p), { class: 'quiet post-reply' }),
        );
      }),
    );
    // The names come after the posts: profiles are read from the public
    // relays alone, which an internet that stalls keeps waiting.
    const shown = posts.firstChild;
    const names = await authorNames(found, me);
    if (ctx.view() !== 'room' || posts.firstChild !== shown) return;
    for (const li of posts.children) {
      const p = found.find((x) => x.id === li.dataset.post);
      const author = li.querySelector('.post-author');
      if (p && author && names.has(p.pubkey)) author.textContent = names.get(p.pubkey);
    }
  };
  const send = async () => {
    const checked = postText(text.value);
    if (checked.problem) return say(note, checked.problem);
    if (blocked) return say(note, gate.textContent);
    const tags = reply ? postTags({ room, replyTo: reply.id, replyPub: reply.pubkey }) : postTags({ room });
    const out = await publish(ctx, { kind: 42, tags, content: checked.text });
    if (out.problem) return say(note, out.problem);
    text.value = '';
    setReply(null);
    say(note, '올렸습니다.', 'done');
    await load();
  };
  ctx.show(
    'room',
    h(
      'section',
      {},
      title,
      gate,
      reading,
      posts,
      replying,
      textLabel,
      text,
      note,
      button('올리기', send, { id: 'room-post' }),
      button('방 목록', () => goRoom(null), { class: 'quiet' }),
    ),
  );
  await load();
}

// A replacement is later than what it replaces, also within one second:
// relays keep one of two with the same time by their own rule.
const after = (l) => Math.max(nowSeconds(), l.created_at + 1);

const ITEM = () => Array.from(crypto.getRandomValues(new Uint8Array(6)), (b) => b.toString(16).padStart(2, '0')).join('');

const READING_ASSETS_TEXT = '자산을 읽는 중입니다…';
const PHOTO_KEPT_TEXT = '가게 컴퓨터에도 이 사진의 사본을 보관했습니다. 원래 사진 주소도 그대로 쓰입니다.';
// The shop computer's own browser, holding no owner's phone connection:
// its window keeps the photo instead, named as the window shows it.
const PHOTO_NOT_HERE_TEXT =
  '이 화면에서는 사진을 가게 컴퓨터에 보관하지 않았습니다. 이 컴퓨터의 퀼스톤 창에서 「자산」 화면의 「파일 올리기」에 사진 주소를 넣고 「사진 보존」을 눌러 보관해 주세요. 물건은 올렸고 원래 사진 주소는 그대로 쓰입니다.';

// Whether this page is the wallet of the shop computer's own browser.
const onShopComputer = () =>
  isLocalWalletMode({ path: location.pathname, protocol: location.protocol, hostname: location.hostname, port: location.port, secure: window.isSecureContext === true, search: location.search });

// Asks the shop computer to keep a copy of a listing's photo: the owner's
// call, sent sealed by the page's seal client. {kept, text}: the job's own
// answer, or, when the page's owner connection does not serve, where to
// keep it on the shop computer, and the connection's own text elsewhere.
async function keepPhoto(url) {
  let res, body;
  try {
    res = await fetch('/api/keepphoto', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify({ url }), cache: 'no-store' });
    body = await res.json().catch(() => null);
  } catch (e) {
    if (e instanceof Error && e.name === 'SealError') return { kept: false, text: onShopComputer() ? PHOTO_NOT_HERE_TEXT : e.message };
    return { kept: false, text: e instanceof TypeError || !(e instanceof Error) ? OFFLINE_TEXT : e.message };
  }
  if (body && body.kept === true) return { kept: true, text: PHOTO_KEPT_TEXT };
  if (body && typeof body.why === 'string') return { kept: false, text: body.why };
  return { kept: false, text: errorOf({ status: res.status, body }) };
}

// The owner's listings, and the form that puts one up or changes it.
export async function sellView(ctx) {
  const me = talkKey(ctx.words());
  const list = h('ul', { class: 'listings', id: 'listings' });
  const talks = h('ul', { class: 'talks', id: 'sell-talks' });
  const note = h('p', { id: 'sell-note' });
  const photoNote = h('p', { id: 'sell-photo-note', class: 'muted' });
  const assetSelect = h('select', { id: 'sell-asset', disabled: '' }, h('option', { value: '', text: READING_ASSETS_TEXT }));
  const [qLabel, qty] = field('sell-qty', '수량', { type: 'text', inputmode: 'decimal' });
  const [pLabel, price] = field('sell-rvn', '가격 (RVN)', { type: 'text', inputmode: 'decimal' });
  const [tLabel, text] = field('sell-text', tr('설명 ({0}자까지)', LISTING_TEXT_CHARS), { multiline: true });
  const [phLabel, photo] = field('sell-photo', '사진 주소 (공개 HTTPS, 없으면 비워 두세요)', { type: 'url', inputmode: 'url' });
  let editing = null;
  // What this view withdrew (d → the withdrawal's time): a relay that
  // answers before it took the withdrawal still lists what it replaces.
  // What is being withdrawn (its d) is off the list from the press on.
  const withdrawn = new Map();
  const leaving = new Set();
  // What this view published, read beside the relays' answer: a read that
  // does not hold it yet (a relay that stalls or answers first) still
  // lists what 「올렸습니다.」 says was put up.
  const own = [];
  let shown = [];
  const draw = (mine, later = null) => {
    shown = mine.filter((l) => !leaving.has(l.d));
    list.replaceChildren(
      ...(later !== null && !shown.length
        ? [h('li', { class: 'muted', id: 'sell-reading', text: STILL_READING_TEXT })]
        : shown.length
        ? shown.map((l) =>
            h(
              'li',
              { 'data-listing': l.id, 'data-d': l.d },
              h('p', { class: 'listing-what', text: `${l.asset} ${l.quantity} · ${l.rvn} RVN`, translate: 'no' }),
              l.text ? h('p', { class: 'muted', text: l.text, translate: 'no' }) : null,
              l.image ? h('p', { class: 'muted listing-photo', text: l.image, translate: 'no' }) : null,
              button('고치기', () => edit(l), { class: 'quiet listing-edit' }),
              button('내리기', () => withdraw(l), { class: 'quiet listing-withdraw' }),
            ),
          )
        : [h('li', { class: 'muted', id: 'sell-empty', text: '올린 물건이 없습니다.' })]),
    );
  };
  const load = async () => {
    const read = await query({ kinds: [30402, 5, 1], authors: [me], mentioned: [me] });
    const { later } = read;
    const events = [...read.events, ...own];
    if (ctx.view() !== 'sell') return;
    again(ctx, 'sell', later, load);
    const mine = listings(events).filter((l) => l.pubkey === me && !(withdrawn.has(l.d) && l.created_at < withdrawn.get(l.d)));
    draw(mine, later);
    // Messages to this wallet about its listings, by their authors.
    const ids = new Set(mine.map((l) => l.id));
    const writers = new Map();
    for (const e of events) if (e.kind === 1 && e.pubkey !== me && ids.has(parentOf(e)) && eventHolds(e)) writers.set(e.pubkey, e);
    talks.replaceChildren(...Array.from(writers.keys(), (k) => h('li', {}, button(tr('{0} 님과의 대화', short(k)), () => (location.hash = '#talk?to=' + k), { class: 'quiet sell-talk', 'data-to': k }))));
  };
  // The wallet's assets, read once; the form names the one being changed.
  let assetCount = null;
  const assetsRead = walletCoins(ctx.account()).then((held) => {
    if (ctx.view() !== 'sell') return held;
    if (held.problem) {
      assetSelect.replaceChildren();
      say(note, held.problem);
      return held;
    }
    const names = Array.from(held.assets.keys()).sort();
    assetCount = names.length;
    assetSelect.replaceChildren(...names.map((a) => h('option', { value: a, text: a })));
    assetSelect.removeAttribute('disabled');
    if (editing) assetSelect.value = editing.asset;
    return held;
  });
  // A new listing being written: what was said of the last step is over.
  for (const f of [assetSelect, qty, price, text, photo]) f.addEventListener('input', () => note.className === 'done' && say(note, '', 'muted'));
  const edit = (l) => {
    editing = l;
    assetSelect.value = l.asset;
    qty.value = l.quantity;
    price.value = l.rvn;
    text.value = l.text;
    photo.value = l.image;
    say(note, '고칠 내용을 적고 올리기를 누르세요.', 'muted');
  };
  const withdraw = async (l) => {
    leaving.add(l.d);
    draw(shown);
    // What was said of the last listing put up is no longer so.
    say(note, '', 'muted');
    say(photoNote, '', 'muted');
    // The deletion request for the relays that honour one, and the same
    // `d` replaced for the shop's own relay, which takes no deletion.
    const at = after(l);
    const replaced = await publish(ctx, { ...withdrawnListing(l.d), created_at: at });
    const asked = await publish(ctx, deletionRequest(l.id));
    leaving.delete(l.d);
    for (const out of [replaced, asked]) if (out.event) own.push(out.event);
    if (replaced.problem && asked.problem) {
      say(note, replaced.problem);
      return load();
    }
    withdrawn.set(l.d, at);
    say(note, '지워 달라고 요청했습니다. 따르는 릴레이에서는 사라지지만, 이미 본 사람의 화면과 따르지 않는 릴레이에는 남을 수 있습니다.', 'done');
    await load();
  };
  let saving = false;
  const save = async () => {
    if (saving) return;
    saving = true;
    try {
      await put();
    } finally {
      saving = false;
    }
  };
  const put = async () => {
    if (assetCount === null) {
      say(note, READING_ASSETS_TEXT, 'muted');
      const held = await assetsRead;
      if (ctx.view() !== 'sell') return;
      if (held.problem) return say(note, held.problem);
      // Pressed before the list was there: which of several is the owner's to say.
      if (!editing && assetCount > 1) return say(note, '올릴 자산을 골라 주세요.');
    }
    const asset = assetSelect.value;
    const quantity = qty.value.trim();
    const rvn = price.value.trim();
    const words = text.value.trim();
    const image = photo.value.trim();
    if (!asset) return say(note, '올릴 자산이 없습니다. 이 지갑에 있는 자산만 올릴 수 있습니다.');
    if (!(Number(quantity) > 0) || !/^\d+(\.\d{1,8})?$/.test(quantity)) return say(note, '수량은 0보다 큰 수로 적어 주세요.');
    const sats = rvnToSats(rvn);
    if (sats === null || sats <= 0n) return say(note, '가격은 0보다 큰 RVN으로, 소수점 아래 8자리까지 적어 주세요.');
    const checked = postText(words || `${asset} ${quantity}`, LISTING_TEXT_CHARS);
    if (checked.problem) return say(note, checked.problem);
    const badPhoto = photoProblem(image);
    if (badPhoto) return say(note, badPhoto);
    const same = editing && editing.asset === asset;
    const item = same ? editing.item : ITEM();
    const draft = listingEvent({ asset, item, quantity, rvn: satsText(sats), text: words, image });
    const out = await publish(ctx, same ? { ...draft, created_at: after(editing) } : draft);
    if (out.problem) return say(note, out.problem);
    own.push(out.event);
    const keep = image && !(same && editing.image === image);
    editing = null;
    qty.value = price.value = text.value = photo.value = '';
    say(note, '올렸습니다.', 'done');
    say(photoNote, keep ? '사진을 가게 컴퓨터에 보관하는 중입니다…' : '', 'muted');
    await Promise.all([
      load(),
      keep &&
        keepPhoto(image).then((kept) => {
          if (ctx.view() === 'sell') say(photoNote, kept.text, kept.kept ? 'done' : 'problem');
        }),
    ]);
  };
  ctx.show(
    'sell',
    h('section', {}, h('h2', { text: '내가 올린 물건' }), list, h('h2', { text: '물건에 대한 대화' }), talks),
    h(
      'section',
      {},
      h('h2', { text: '물건 올리기' }),
      h('label', { for: 'sell-asset', text: '자산' }),
      assetSelect,
      qLabel,
      qty,
      pLabel,
      price,
      tLabel,
      text,
      phLabel,
      photo,
      note,
      photoNote,
      button('올리기', save, { id: 'sell-save' }),
      button('돌아가기', () => ctx.home(), { class: 'quiet' }),
    ),
  );
  await Promise.all([assetsRead, load()]);
}

// The conversation with `to` about its listings (and about this wallet's,
// when `to` wrote about them).
export async function talkView(ctx, to) {
  if (!isKey(to)) {
    ctx.show('talk', h('section', {}, h('h2', { text: '대화' }), h('p', { class: 'problem', id: 'talk-note', text: KEY_TEXT }), button('돌아가기', () => ctx.home(), { class: 'quiet' })));
    return;
  }
  const me = talkKey(ctx.words());
  const offers = h('ul', { class: 'listings', id: 'talk-listings' });
  const lines = h('ul', { class: 'posts', id: 'talk-lines' });
  const about = h('p', { id: 'talk-about', class: 'muted' });
  const note = h('p', { id: 'talk-note' });
  const [textLabel, text] = field('talk-text', '보낼 말', { multiline: true });
  let topic = null;
  const pick = (l) => {
    topic = l;
    about.textContent = tr('{0} 에 대해', `${l.asset} ${l.quantity} · ${l.rvn} RVN`);
  };
  const load = async () => {
    const { events, later } = await query({ kinds: [30402, 5, 1], authors: [to, me] });
    if (ctx.view() !== 'talk') return;
    again(ctx, 'talk', later, load);
    const all = listings(events);
    const byId = new Map(all.map((l) => [l.id, l]));
    const theirs = all.filter((l) => l.pubkey === to);
    if (!topic && (theirs[0] || all[0])) pick(theirs[0] || all[0]);
    offers.replaceChildren(
      ...(later !== null && !theirs.length
        ? [h('li', { class: 'muted', id: 'talk-reading', text: STILL_READING_TEXT })]
        : theirs.length
        ? theirs.map((l) => h('li', { 'data-listing': l.id }, h('p', { text: `${l.asset} ${l.quantity} · ${l.rvn} RVN`, translate: 'no' }), l.text ? h('p', { class: 'muted', text: l.text, translate: 'no' }) : null, button('이 물건에 대해 쓰기', () => pick(l), { class: 'quiet talk-pick' })))
        : [h('li', { class: 'muted', text: '이 열쇠가 올린 물건이 없습니다.' })]),
    );
    const said = events
      .filter((e) => e.kind === 1 && byId.has(parentOf(e)) && ((e.pubkey === me && e.tags.some((t) => t[0] === 'p' && t[1] === to)) || (e.pubkey === to && e.tags.some((t) => t[0] === 'p' && t[1] === me))) && eventHolds(e))
      .sort((a, b) => a.created_at - b.created_at);
    lines.replaceChildren(...said.map((e) => h('li', { 'data-post': e.id, class: e.pubkey === me ? 'mine' : '' }, h('p', { class: 'post-text', text: e.content, translate: 'no' }), byLine(e, me, false))));
  };
  const send = async () => {
    if (!topic) return say(note, '어느 물건에 대한 말인지 골라 주세요.');
    const checked = postText(text.value);
    if (checked.problem) return say(note, checked.problem);
    const out = await publish(ctx, { kind: 1, tags: postTags({ replyTo: topic.id, replyPub: to }), content: checked.text });
    if (out.problem) return say(note, out.problem);
    text.value = '';
    say(note, '보냈습니다.', 'done');
    await load();
  };
  ctx.show(
    'talk',
    h('section', {}, h('h2', { text: tr('{0} 님과의 대화', short(to)) }), offers),
    h('section', {}, lines, about, textLabel, text, note, button('보내기', send, { id: 'talk-send' }), button('돌아가기', () => ctx.home(), { class: 'quiet' })),
  );
  await load();
}
