// The talk screen: the owner's name in the talk rooms and profile, the
// rooms on the relays (making one, reading and writing in one, renaming
// one's own), and the node's message channels (notices to an asset's
// holders and the messages the node holds). Each card shows only when its
// commands are there.
import { invoke } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { commandCard as card } from './market.js';
import { roomRows, postRows, authorsOf, inboxRows, shortKey } from '../talk.js';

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
      show(error, e.message);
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
  const roomAsset = h('input', { type: 'text', name: 'room-asset', placeholder: '자산 이름 (없으면 비움)' });
  const text = h('textarea', { name: 'talk-text', rows: 3 });
  const heading = h('h4', { text: '전체 글' });
  let room = null;
  let replyTo = null;

  async function readPosts() {
    const events = await invoke('talk_read', room ? { room: room.id } : {});
    const ids = events.map((e) => e.id).filter(Boolean);
    const replies = ids.length ? await invoke('talk_replies', { ids }) : {};
    const profiles = await invoke('talk_profiles', { pubkeys: authorsOf(events, replies) });
    fill(posts, postRows(events, replies, profiles).map((p) => h('article', { 'data-post': p.id },
      h('p', { class: 'muted', text: `${p.author} · ${p.time}` }), h('p', { text: p.text }),
      h('ul', {}, p.replies.map((r) => h('li', { text: `${r.author}: ${r.text}` }))),
      h('div', { class: 'actions' },
        h('button', { type: 'button', onclick: () => { replyTo = p; show(error, ''); text.focus(); } }, '답하기'),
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
    const r = await act(() => invoke('talk_post', args));
    if (r) {
      text.value = '';
      replyTo = null;
    }
  }

  async function makeRoom(ev) {
    ev.preventDefault();
    const args = { name: roomName.value, about: roomAbout.value };
    if (roomAsset.value.trim()) args.asset = roomAsset.value;
    const r = await act(() => invoke('talk_make_room', args));
    if (r) roomName.value = roomAbout.value = roomAsset.value = '';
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
      h('div', { class: 'actions' }, commandButton('talk_make_room', '방 만들기', () => {}, { type: 'submit' }))),
    heading, posts,
    h('form', { 'data-form': 'talk-post', onsubmit: post },
      h('label', {}, '쓸 글', text),
      h('div', { class: 'actions' }, commandButton('talk_post', '올리기', () => {}, { type: 'submit' }))),
    busy, error);

  async function refresh() {
    try {
      const rows = roomRows(await invoke('talk_rooms'), state.me);
      fill(list, h('li', {}, h('button', { type: 'button', onclick: () => { room = null; refresh(); } }, '전체 글')),
        rows.map((r) => h('li', { 'data-room': r.id },
          h('button', { type: 'button', onclick: () => { room = r; refresh(); } }, r.asset ? `${r.name} (${r.asset})` : r.name),
          r.about ? h('span', { class: 'muted', text: ` ${r.about}` }) : null,
          r.mine ? commandButton('talk_room_meta_set', '이름 바꾸기', () => rename(r)) : null)));
      heading.textContent = room ? room.name : '전체 글';
      await readPosts();
    } catch (e) {
      show(error, e.message);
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
    busy, error, h('h4', { text: '받은 알림' }), rows);
  async function refresh() {
    try {
      const c = await invoke('my_channels');
      mine.textContent = c.channels.length ? `보낼 수 있는 채널: ${c.channels.map((n) => `${n}!`).join(', ')}` : '보낼 수 있는 채널이 없습니다.';
      if (!channel.value && c.channels.length) channel.value = `${c.channels[0]}!`;
      fill(rows, inboxRows(await invoke('inbox')).map((m) => h('li', { text: `${m.time} · ${m.channel} · ${m.title} ${m.body}` })));
    } catch (e) {
      show(error, e.message);
    }
  }
  return { el, refresh };
}

export function talkScreen() {
  const state = { me: '' };
  const me = identityCard(state);
  const parts = [me, roomsCard(state), channelsCard()];
  const el = h('section', { class: 'screen', 'data-screen': 'talk' }, h('h2', { text: '이야기' }), parts.map((p) => p.el));
  return { el, refresh: async () => { await me.refresh(); await Promise.all(parts.slice(1).map((p) => p.refresh())); } };
}
