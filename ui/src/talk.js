// Pure helpers of the talk screen: room rows, the posts of a room with
// their replies and authors' names, and the inbox rows of the node's
// message channels.

// A key shown short: its first 8 and last 4 hex digits.
export function shortKey(key) {
  return typeof key === 'string' && key.length > 12 ? `${key.slice(0, 8)}…${key.slice(-4)}` : String(key || '');
}

// "2026-01-02 03:04" in the computer's own time, from Unix seconds.
export function postTime(seconds) {
  if (!Number.isInteger(seconds) || seconds <= 0) return '—';
  const d = new Date(seconds * 1000);
  const p = (n) => String(n).padStart(2, '0');
  return `${d.getFullYear()}-${p(d.getMonth() + 1)}-${p(d.getDate())} ${p(d.getHours())}:${p(d.getMinutes())}`;
}

// Room list entries as the screen lists them; `me` marks the owner's rooms.
export function roomRows(rooms, me) {
  if (!Array.isArray(rooms)) return [];
  return rooms.filter((r) => r && typeof r.id === 'string').map((r) => ({
    id: r.id,
    name: typeof r.name === 'string' && r.name ? r.name : '이름 없는 방',
    about: typeof r.about === 'string' ? r.about : '',
    asset: typeof r.asset === 'string' ? r.asset : '',
    mine: Boolean(me) && r.pubkey === me,
  }));
}

// Posts newest first, each with its author's name (or short key) and its
// replies oldest first.
export function postRows(events, replies, profiles) {
  const who = (key) => (profiles && profiles[key] && profiles[key].name) || shortKey(key);
  if (!Array.isArray(events)) return [];
  return events.filter((e) => e && typeof e.id === 'string').map((e) => ({
    id: e.id,
    author: who(e.pubkey),
    pubkey: e.pubkey,
    text: typeof e.content === 'string' ? e.content : '',
    time: postTime(e.created_at),
    replies: ((replies && replies[e.id]) || []).map((r) => ({ author: who(r.pubkey), text: String(r.content || ''), time: postTime(r.created_at) })),
  }));
}

// What the relays read back, with the owner's own events of this session
// that the read does not hold yet first (newest first, as `own` is kept):
// a room made or a post that the shop's own relay took shows at once,
// however long a stalled relay keeps the read waiting or behind.
export function withOwn(listed, own) {
  const read = Array.isArray(listed) ? listed : [];
  const ids = new Set(read.map((e) => e && e.id));
  return [...(own || []).filter((e) => e && typeof e.id === 'string' && !ids.has(e.id)), ...read];
}

// The replies read, each post's own replies of this session that the read
// lacks added after them (oldest first, as `own` is kept).
export function repliesWithOwn(replies, own) {
  const out = { ...(replies && typeof replies === 'object' ? replies : {}) };
  for (const [post, mine] of Object.entries(own || {})) {
    const read = Array.isArray(out[post]) ? out[post] : [];
    const ids = new Set(read.map((r) => r && r.id));
    out[post] = [...read, ...mine.filter((r) => r && !ids.has(r.id))];
  }
  return out;
}

// The room list entry of a room creation event as `talk_make_room`
// answers it: its name, description and asset from the content.
export function roomOfEvent(ev) {
  if (!ev || typeof ev.id !== 'string') return null;
  let content = {};
  try {
    const parsed = JSON.parse(String(ev.content ?? ''));
    if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) content = parsed;
  } catch (_) {
    // A content that is no object names nothing.
  }
  const text = (v) => (typeof v === 'string' ? v : '');
  return { id: ev.id, name: text(content.name), about: text(content.about), asset: text(content.asset), created_at: ev.created_at ?? null, pubkey: text(ev.pubkey), meta_at: null };
}

// The room the owner made, in words.
export function roomMadeLine(room) {
  return `「${room && typeof room.name === 'string' && room.name ? room.name : '이름 없는 방'}」 방을 만들었습니다.`;
}

// The authors whose names a list of posts and replies needs, each once.
export function authorsOf(events, replies) {
  const keys = new Set();
  for (const e of events || []) if (e && typeof e.pubkey === 'string') keys.add(e.pubkey);
  for (const list of Object.values(replies || {})) for (const r of list || []) if (r && typeof r.pubkey === 'string') keys.add(r.pubkey);
  return [...keys];
}

// Inbox rows: the channel, the notice's title and body when the document
// is a notice, else what is known.
export function inboxRows(inbox) {
  const messages = inbox && Array.isArray(inbox.messages) ? inbox.messages : [];
  return messages.map((m) => {
    const doc = m && m.notice && typeof m.notice === 'object' ? (m.notice.quorn_notice || m.notice) : null;
    const text = (v) => (typeof v === 'string' ? v : '');
    return {
      channel: text(m && m.channel) || '—',
      title: doc ? text(doc.title) : '',
      body: doc ? text(doc.body) : (m && m.cid ? '(내용을 읽지 못했습니다)' : ''),
      time: text(m && m.time) || '—',
    };
  });
}

// The asset whose owner channel the node joins: the node is asked for the
// name with "!", so one typed with its "!" loses it here.
export function channelRoot(typed) {
  return String(typed ?? '').trim().replace(/!+$/, '');
}

// A chosen file's bytes as the list of numbers the command takes.
export async function photoBytes(file) {
  return Array.from(new Uint8Array(await file.arrayBuffer()));
}

// The relays' reasons in words, each once (never their addresses).
function reasons(list) {
  const words = [...new Set(list.map((w) => (typeof w === 'string' && w.trim() ? w.trim() : '알 수 없음')))];
  return words.length ? ` (${words.join(', ')})` : '';
}

// What the relays did with a post, as `talk_post` answers it. Taken by the
// shop's own relay with the public ones still being sent it (`outside`):
// said so, their answers told by outsideLine. Else how many took it and
// why the others did not.
export function postedLine(sent, outside) {
  const ok = sent && Array.isArray(sent.ok) ? sent.ok.length : 0;
  const failed = sent && Array.isArray(sent.failed) ? sent.failed : [];
  if (Number.isInteger(outside) && outside > 0) return `글을 올렸습니다. 가게 릴레이가 받았습니다. 바깥 릴레이 ${outside}곳에 보내는 중입니다.`;
  const head = `글을 올렸습니다. 릴레이 ${ok}곳이 받았습니다.`;
  if (!failed.length) return head;
  return `${head} ${failed.length}곳은 받지 않았습니다${reasons(failed.map((f) => f && f.why))}.`;
}

// The public relays' answers of a post the shop's relay took, as
// `talk_post_sent` tells them.
export function outsideLine(o) {
  const relays = o && Number.isInteger(o.relays) ? o.relays : 0;
  const took = o && Number.isInteger(o.took) ? o.took : 0;
  const refused = o && Number.isInteger(o.refused) ? o.refused : 0;
  const head = '글을 올렸습니다. 가게 릴레이가 받았습니다.';
  if (!o || o.done !== true) return `${head} 바깥 릴레이 ${relays}곳에 보내는 중입니다.`;
  if (!refused) return `${head} 바깥 릴레이 ${relays}곳도 모두 받았습니다.`;
  const why = reasons(Array.isArray(o.why) ? o.why : []);
  if (!took) return `${head} 바깥 릴레이 ${relays}곳은 모두 받지 않았습니다${why}.`;
  return `${head} 바깥 릴레이 ${relays}곳 중 ${took}곳이 받았고 ${refused}곳은 받지 않았습니다${why}.`;
}
