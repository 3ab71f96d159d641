// The page's side of the desktop shell's bridge: named commands, named
// events and message channels. It speaks to the shell's own bridge script
// (which alone can reach the core) with DOM events on the top document:
// "qs:invoke" out, "qs:answer", "qs:event" and "qs:channel" back. A raw
// answer is fetched once from the address its answer names.
const pending = new Map();
const handlers = new Map();
const channels = new Map();
let next = 1;
const base = location.protocol + '//' + location.host;

function settle(p, envelope) {
  let env;
  try {
    env = JSON.parse(envelope);
  } catch (e) {
    p.reject(String(e));
    return;
  }
  if (env.k === 'v') {
    p.resolve(env.v);
  } else if (env.k === 'b') {
    fetch(base + '/__qs__/down/' + env.t)
      .then((r) => {
        if (!r.ok) throw new Error('the answer is gone');
        return r.arrayBuffer();
      })
      .then(p.resolve, (e) => p.reject(String(e)));
  } else {
    // A failure: a text with the name of its kind (and of the refusal,
    // where it has one), or a JSON value.
    p.reject(new Refusal(env.v, env.k === 'e' ? env.kind || 'Failed' : null, env.k === 'e' ? env.code || null : null));
  }
}

// A failure as the core answered it: `value` is its text or JSON value,
// `kind` the name of the core's kind of a text failure (null for a value),
// `code` the refusal's name where the core gave one.
export class Refusal {
  constructor(value, kind, code = null) {
    this.value = value;
    this.kind = kind;
    this.code = code;
  }
}

document.addEventListener('qs:answer', (e) => {
  const d = e.detail;
  if (!Array.isArray(d)) return;
  const p = pending.get(d[0]);
  if (!p) return;
  pending.delete(d[0]);
  settle(p, d[1]);
});

document.addEventListener('qs:event', (e) => {
  let d;
  try {
    d = JSON.parse(e.detail);
  } catch (_) {
    return;
  }
  const [ids, event, payload] = d;
  for (const id of ids) {
    const h = handlers.get(id);
    if (h && h.event === event) h.fn({ event, id, payload });
  }
});

document.addEventListener('qs:channel', (e) => {
  let d;
  try {
    d = JSON.parse(e.detail);
  } catch (_) {
    return;
  }
  const ch = channels.get(d[0]);
  if (ch) ch.onmessage(d[1]);
});

// A byte buffer, a typed array or an array of numbers goes as raw bytes;
// anything else as the JSON object of the named arguments.
function body(args) {
  if (args instanceof ArrayBuffer) return args.slice(0);
  if (ArrayBuffer.isView(args)) return args.buffer.slice(args.byteOffset, args.byteOffset + args.byteLength);
  if (Array.isArray(args)) return Uint8Array.from(args).buffer;
  return JSON.stringify(args === undefined ? {} : args);
}

// A failure rejects with its value itself: a text, or the JSON value.
export function invoke(command, args = {}) {
  return invokeWithKind(command, args).catch((reason) => {
    throw reason instanceof Refusal ? reason.value : reason;
  });
}

// As `invoke`, but a failure of the core rejects with its Refusal.
export function invokeWithKind(command, args = {}) {
  return new Promise((resolve, reject) => {
    const id = next++;
    pending.set(id, { resolve, reject });
    document.dispatchEvent(new CustomEvent('qs:invoke', { detail: [id, String(command), body(args)] }));
  });
}

// Calls `fn` with {event, id, payload} for each event of that name sent to
// this window; answers the function that stops listening.
export async function listen(event, fn) {
  const id = next++;
  handlers.set(id, { event, fn });
  try {
    await invoke('plugin:event|listen', { event, target: { kind: 'Any' }, handler: id });
  } catch (e) {
    handlers.delete(id);
    throw e;
  }
  return () => {
    handlers.delete(id);
    return invoke('plugin:event|unlisten', { event, eventId: id }).catch(() => {});
  };
}

export function emit(event, payload = null) {
  return invoke('plugin:event|emit', { event, payload });
}

// A channel the page makes and passes as an argument; the core's messages
// on it reach `onmessage` in order.
export class Channel {
  constructor(onmessage = () => {}) {
    this.id = next++;
    this.onmessage = onmessage;
    channels.set(this.id, this);
  }

  toJSON() {
    return '__CHANNEL__:' + this.id;
  }
}
