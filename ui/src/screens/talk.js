// The talk screen: the owner's name in the talk rooms and profile, the
// rooms on the relays (making one for the wallet's assets, reading,
// translating and writing in one with a photo, renaming one's own), the
// node's message channels (notices to an asset's holders, joining an
// asset's channel and the messages the node holds), and a short message
// sent at once over the IPFS file store. Each card shows only when its
// commands are there.
import { invoke } from '../invoke.js';
import { h, show, fill, facts, stepNote, stepsOver, savedNoteGoesOnEdit } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton, fileField } from '../controls.js';
import { commandCard as card } from './market.js';
import {
  roomRows, postRows, authorsOf, inboxRows, shortKey, channelRoot, photoBytes, postedLine, outsideLine, withOwn, repliesWithOwn,
  roomOfEvent, roomMadeLine,
} from '../talk.js';

// How often, and how long at most, a post's line follows the public relays
// still being sent it (each gives up within seconds).
const OUTSIDE_POLL_MS = 1000;
const OUTSIDE_POLLS = 60;

function errorLine() {
  return h('p', { class: 'error', role: 'alert', hidden: true });
}

function identityCard(state) {
  const who = h('div', { 'data-talk': 'me' });
  const error = errorLine();
  const name = h('input', { type: 'text', name: 'talk-name', maxlength: 40 });
  const about = h('input', { type: 'text', name: 'talk-about' });
  const busy = h('div');
  async function save(ev) {
    ev.preventDefault();
    const r = await withSpinner(busy, '이름을 올리는 중…',
      () => invoke('talk_profile_set', { name: name.value, about: about.value, picture: '' }), error);
    if (r) show(error, '');
  }
  const el = card('talk_me', 'talk-me', h('h3', { text: '대화 이름' }), who,
    h('form', { 'data-form': 'talk-profile', onsubmit: save },
      h('label', {}, '보여 줄 이름', name), h('label', {}, '한 줄 소개', about),
      h('div', { class: 'actions' }, commandButton('talk_profile_set', '이름 올리기', () => {}, { type: 'submit' })), busy),
    error);
  async function refresh() {
    try {
      const me = await invoke('talk_me');
      state.me = me.pubkey;
      fill(who, facts([['이름 열쇠', shortKey(me.pubkey)], ['12단어로 되살림', me.recoverable ? '예' : '아니요']]),
        h('p', { class: 'muted', text: me.why }));
    } catch (e) {
      showFailure(error, e);
    }
  }
  return { el, refresh };
}

function roomsCard(state) {
  const list = h('ul', { 'data-talk': 'rooms' });
  const posts = h('div', { 'data-talk': 'posts' });
  const error = errorLine();
  const busy = h('div');
  const roomName = h('input', { type: 'text', name: 'room-name' });
  const roomAbout = h('input', { type: 'text', name: 'room-about' });
  const held = h('datalist', { id: 'talk-my-assets' });
  const heldWhy = h('p', { class: 'muted', 'data-talk': 'my-assets', hidden: true });
  const roomAsset = h('input', { type: 'text', name: 'room-asset', list: 'talk-my-assets', placeholder: '자산 이름 (없으면 비움)' });
  const text = h('textarea', { name: 'talk-text', rows: 3 });
  const photo = h('input', { type: 'file', name: 'talk-photo', accept: 'image/*' });
  const photoField = fileField(photo, { button: '사진 고르기', none: '고른 사진이 없습니다.' });
  const said = h('p', { class: 'notice', 'data-talk': 'photo-say', hidden: true });
  const posted = h('p', { class: 'ok', role: 'status', 'data-talk': 'posted', hidden: true });
  const made = h('p', { class: 'ok', role: 'status', 'data-talk': 'made', hidden: true });
  const heading = h('h4', { text: '전체 글' });
  let room = null;
  let replyTo = null;
  // 「우리말로」 only once the translation service's address is set.
  let canTranslate = false;
  // What the owner made and posted here, newest first (replies oldest
  // first, by the post they answer), shown beside what the relays read
  // until a read holds it: a relay that stalls keeps the read behind.
  const ownRooms = [];
  const ownPosts = [];
  const ownReplies = {};
  let readRooms = [];
  let read = { room: null, events: [], replies: {}, profiles: {} };
  const here = () => (room ? room.id : null);

  // `near`: what the shop's own relay holds, at once; the whole list's read
  // (the public relays may stall for seconds) follows it.
  async function readPosts(near, current) {
    const at = here();
    const reach = near ? { near: true } : {};
    const events = await invoke('talk_read', { ...(room ? { room: room.id } : {}), ...reach });
    const ids = events.map((e) => e.id).filter(Boolean);
    const replies = ids.length ? await invoke('talk_replies', { ids, ...reach }) : {};
    const profiles = await invoke('talk_profiles', { pubkeys: authorsOf(events, replies), ...reach });
    if (at !== here() || !current()) return;
    read = { room: at, events, replies, profiles };
    drawPosts();
  }

  function drawPosts() {
    const events = withOwn(read.room === here() ? read.events : [], ownPosts.filter((p) => p.room === here()).map((p) => p.event));
    const replies = repliesWithOwn(read.room === here() ? read.replies : {}, ownReplies);
    fill(posts, postRows(events, replies, read.profiles).map((p) => h('article', { 'data-post': p.id },
      h('p', { class: 'muted', text: `${p.author} · ${p.time}` }), h('p', { text: p.text }),
      h('p', { class: 'muted', 'data-talk': 'translation', hidden: true }),
      h('ul', {}, p.replies.map((r) => h('li', { text: `${r.author}: ${r.text}` }))),
      h('div', { class: 'actions' },
        h('button', { type: 'button', onclick: () => { replyTo = p; show(error, ''); text.focus(); } }, '답하기'),
        p.text && canTranslate ? commandButton('talk_translate', '우리말로', (ev) => translate(p, ev.target.closest('article'))) : null,
        p.pubkey === state.me
          ? commandButton('talk_delete_request', '지워 달라고 하기', () => act(() => invoke('talk_delete_request', { id: p.id })))
          : null))));
  }

  async function act(work) {
    const r = await withSpinner(busy, '릴레이와 주고받는 중…', work, error);
    if (r !== undefined) await refresh();
    return r;
  }

  async function post(ev) {
    ev.preventDefault();
    const args = { text: text.value };
    if (room) args.room = room.id;
    if (replyTo) Object.assign(args, { replyTo: replyTo.id, replyPub: replyTo.pubkey });
    stepsOver([posted, said, made]);
    const at = here();
    const answering = replyTo;
    const r = await withSpinner(busy, '릴레이와 주고받는 중…', () => invoke('talk_post', args), error);
    if (!r) return;
    text.value = '';
    replyTo = null;
    // Said and shown as soon as the relays answered; the list catches up after.
    if (r.event && typeof r.event.id === 'string') {
      if (answering) (ownReplies[answering.id] ||= []).push(r.event);
      else ownPosts.unshift({ room: at, event: r.event });
      drawPosts();
    }
    posted.className = r.sent && r.sent.failed && r.sent.failed.length ? 'notice' : 'ok';
    stepNote(posted, postedLine(r.sent, r.outside), 'saved');
    if (Number.isInteger(r.outside) && r.outside > 0) followOutside(r.event.id);
    await refresh();
  }

  // The public relays' answers, told on the post's line as they come; a
  // newer post's line takes over, and once the line is gone (the owner
  // moved on) nothing brings it back.
  let following = 0;
  async function followOutside(id) {
    const mine = ++following;
    for (let i = 0; i < OUTSIDE_POLLS && mine === following; i++) {
      await new Promise((done) => setTimeout(done, OUTSIDE_POLL_MS));
      const o = await invoke('talk_post_sent', { id }).catch(() => null);
      if (!o || mine !== following || posted.dataset.step !== 'saved') return;
      posted.className = o.done === true && o.refused > 0 ? 'notice' : 'ok';
      stepNote(posted, outsideLine(o), 'saved');
      if (o.done === true) return;
    }
  }

  // The service's own words when it refuses; the translation under the post.
  async function translate(p, article) {
    const r = await withSpinner(busy, '옮기는 중…', () => invoke('talk_translate', { text: p.text, to: 'ko' }), error);
    if (r && typeof r.translation === 'string') show(article.querySelector('[data-talk="translation"]'), r.translation);
  }

  // A photo chosen in the page goes as its bytes, with the text as caption.
  async function postPhoto() {
    stepsOver([posted, said, made]);
    const chosen = photo.files && photo.files[0];
    if (!chosen) return show(error, '올릴 사진을 골라 주세요.');
    const args = { name: chosen.name, bytes: await photoBytes(chosen) };
    if (text.value.trim()) args.text = text.value;
    if (room) args.room = room.id;
    if (replyTo) Object.assign(args, { replyTo: replyTo.id, replyPub: replyTo.pubkey });
    const r = await act(() => invoke('talk_photo_post', args));
    if (!r) return;
    text.value = '';
    photo.value = '';
    photoField.update();
    replyTo = null;
    if (typeof r.say === 'string') stepNote(said, r.say, 'saved');
  }

  async function loadHeld() {
    try {
      const r = await invoke('talk_my_assets');
      const names = Array.isArray(r.assets) ? r.assets : [];
      fill(held, names.map((n) => h('option', { value: n })));
      show(heldWhy, r.ok === false ? '지갑의 자산을 읽지 못해 고를 목록이 없습니다. 자산 이름을 직접 적어 주세요.' : '');
    } catch (e) {
      fill(held);
      if (!e.notFound) showFailure(heldWhy, e, { sayUnreachable: true });
    }
  }

  // Said and listed as soon as a relay took it; the list catches up after.
  async function makeRoom(ev) {
    ev.preventDefault();
    stepsOver([posted, said, made]);
    const args = { name: roomName.value, about: roomAbout.value };
    if (roomAsset.value.trim()) args.asset = roomAsset.value;
    const r = await withSpinner(busy, '릴레이와 주고받는 중…', () => invoke('talk_make_room', args), error);
    if (!r) return;
    roomName.value = roomAbout.value = roomAsset.value = '';
    const entry = roomOfEvent(r);
    if (entry) {
      ownRooms.unshift(entry);
      drawRooms();
    }
    stepNote(made, roomMadeLine(entry || { name: args.name.trim() }), 'saved');
    await refresh();
  }

  async function rename(r) {
    const name = window.prompt('새 방 이름', r.name);
    if (name === null) return;
    const about = window.prompt('새 한 줄 설명', r.about);
    if (about === null) return;
    await act(() => invoke('talk_room_meta_set', { room: r.id, name, about }));
  }

  const el = card('talk_rooms', 'talk-rooms', h('h3', { text: '이야기 방' }), list,
    h('form', { 'data-form': 'talk-room', onsubmit: makeRoom },
      h('label', {}, '방 이름', roomName), h('label', {}, '한 줄 설명', roomAbout), h('label', {}, '이 자산을 가진 분들만', roomAsset),
      held, heldWhy,
      h('div', { class: 'actions' }, commandButton('talk_make_room', '방 만들기', () => {}, { type: 'submit' })), made),
    heading, posts,
    savedNoteGoesOnEdit(h('form', { 'data-form': 'talk-post', onsubmit: post },
      h('label', {}, '쓸 글', text),
      h('label', {}, '사진 (사진과 함께 올릴 때)', photoField.el),
      h('div', { class: 'actions' }, commandButton('talk_post', '올리기', () => {}, { type: 'submit' }),
        commandButton('talk_photo_post', '사진과 함께 올리기', postPhoto))), said, posted, made),
    said, posted, busy, error);

  // Another room read: what was said of the last room's steps is over.
  function openRoom(r) {
    room = r;
    stepsOver([posted, said, made]);
    refresh();
  }

  function drawRooms() {
    const rows = roomRows(withOwn(readRooms, ownRooms), state.me);
    fill(list, h('li', {}, h('button', { type: 'button', onclick: () => openRoom(null) }, '전체 글')),
      rows.map((r) => h('li', { 'data-room': r.id },
        h('button', { type: 'button', onclick: () => openRoom(r) }, r.asset ? `${r.name} (${r.asset})` : r.name),
        r.about ? h('span', { class: 'muted', text: ` ${r.about}` }) : null,
        r.mine ? commandButton('talk_room_meta_set', '이름 바꾸기', () => rename(r)) : null)));
  }

  // The shop's own relay first, then every relay: a stalled internet keeps
  // only the second read waiting. Only the newest refresh draws.
  let reading = 0;
  async function refresh() {
    loadHeld();
    const mine = ++reading;
    const current = () => mine === reading;
    canTranslate = (await invoke('talk_translate_ready').catch(() => null))?.ready === true;
    heading.textContent = room ? room.name : '전체 글';
    for (const near of [true, false]) {
      try {
        const rooms = await invoke('talk_rooms', near ? { near: true } : {});
        if (!current()) return;
        // The shop's relay may not hold every room the whole read found.
        readRooms = near && readRooms.length ? withOwn(readRooms, rooms) : rooms;
        drawRooms();
        await readPosts(near, current);
      } catch (e) {
        // The shop's relay alone failing (its server off) leaves the whole read to say.
        if (!near && current()) showFailure(error, e);
      }
    }
  }
  return { el, refresh };
}

function channelsCard() {
  const mine = h('p', { 'data-talk': 'channels' });
  const rows = h('ul', { 'data-talk': 'inbox' });
  const error = errorLine();
  const busy = h('div');
  const channel = h('input', { type: 'text', name: 'notice-channel', placeholder: '자산 이름!' });
  const title = h('input', { type: 'text', name: 'notice-title' });
  const body = h('textarea', { name: 'notice-body', rows: 3 });
  const join = h('input', { type: 'text', name: 'join-channel', autocomplete: 'off', placeholder: '자산 이름' });
  const joined = h('p', { class: 'ok', role: 'status', hidden: true });
  // The node joins the asset's owner channel (the name and "!").
  async function subscribe(ev) {
    ev.preventDefault();
    stepNote(joined, '', '');
    const root = channelRoot(join.value);
    if (!root) return show(error, '알림을 받을 자산 이름을 적어 주세요.');
    const r = await withSpinner(busy, '채널에 드는 중…', () => invoke('subscribe', { channel: root }).then(() => true), error);
    if (!r) return;
    join.value = '';
    stepNote(joined, `${root}! 채널의 알림을 받습니다.`, 'saved');
    await refresh();
  }
  async function send(ev) {
    ev.preventDefault();
    const r = await withSpinner(busy, '알림을 보내는 중…',
      () => invoke('broadcast', { channel: channel.value.trim(), title: title.value, body: body.value }), error);
    if (r) show(error, '');
  }
  const el = card('inbox', 'talk-channels', h('h3', { text: '자산 알림' }), mine,
    h('form', { 'data-form': 'notice', onsubmit: send },
      h('label', {}, '보낼 채널', channel), h('label', {}, '제목', title), h('label', {}, '내용', body),
      h('div', { class: 'actions' }, commandButton('broadcast', '알림 보내기', () => {}, { type: 'submit' }))),
    savedNoteGoesOnEdit(h('form', { 'data-form': 'join-channel', onsubmit: subscribe },
      h('label', {}, '알림을 받을 자산', join),
      h('div', { class: 'actions' }, commandButton('subscribe', '알림 받기', () => {}, { type: 'submit' }))), joined),
    busy, error, joined, h('h4', { text: '받은 알림' }), rows);
  async function refresh() {
    try {
      const c = await invoke('my_channels');
      mine.textContent = c.channels.length ? `보낼 수 있는 채널: ${c.channels.map((n) => `${n}!`).join(', ')}` : '보낼 수 있는 채널이 없습니다.';
      if (!channel.value && c.channels.length) channel.value = `${c.channels[0]}!`;
      fill(rows, inboxRows(await invoke('inbox')).map((m) => h('li', { text: `${m.time} · ${m.channel} · ${m.title} ${m.body}` })));
    } catch (e) {
      showFailure(error, e);
    }
  }
  return { el, refresh };
}

// A short message sent at once on an IPFS topic; the file store says
// first whether it can, and what to do when not.
function pubsubCard() {
  const ready = h('p', { 'data-talk': 'pubsub-ready', role: 'status' });
  const topic = h('input', { type: 'text', name: 'pubsub-topic', autocomplete: 'off' });
  const from = h('input', { type: 'text', name: 'pubsub-from', autocomplete: 'off' });
  const text = h('textarea', { name: 'pubsub-text', rows: 2 });
  const busy = h('div');
  const error = errorLine();
  const done = h('p', { class: 'ok', role: 'status', hidden: true });
  const button = commandButton('pubsub_send', '바로 보내기', () => {}, { type: 'submit' });
  async function send(ev) {
    ev.preventDefault();
    stepNote(done, '', '');
    const r = await withSpinner(busy, '보내는 중…',
      () => invoke('pubsub_send', { topic: topic.value.trim(), from: from.value.trim(), text: text.value }).then(() => true), error);
    if (!r) return;
    text.value = '';
    stepNote(done, '보냈습니다.', 'saved');
  }
  const el = card('pubsub_ready', 'talk-pubsub', h('h3', { text: 'IPFS로 바로 보내기' }),
    h('p', { class: 'muted', text: '지금 같은 주제를 듣고 있는 분께만 닿고, 어디에도 남지 않습니다.' }), ready,
    savedNoteGoesOnEdit(h('form', { 'data-form': 'pubsub', onsubmit: send },
      h('label', {}, '주제', topic), h('label', {}, '보내는 이름', from), h('label', {}, '내용', text),
      h('div', { class: 'actions' }, button)), done),
    busy, error, done);
  async function refresh() {
    try {
      const r = await invoke('pubsub_ready');
      ready.textContent = r.ready ? 'IPFS 파일창고로 바로 보낼 수 있습니다.' : r.how;
      button.disabled = !r.ready;
    } catch (e) {
      if (!e.notFound) showFailure(error, e, { sayUnreachable: true });
    }
  }
  return { el, refresh };
}

export function talkScreen() {
  const state = { me: '' };
  const me = identityCard(state);
  const parts = [me, roomsCard(state), channelsCard(), pubsubCard()];
  const el = h('section', { class: 'screen', 'data-screen': 'talk' }, h('h2', { text: '이야기' }), parts.map((p) => p.el));
  return { el, refresh: async () => { await me.refresh(); await Promise.all(parts.slice(1).map((p) => p.refresh())); } };
}
