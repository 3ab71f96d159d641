// A second NIP-01 implementation (nostr-tools) beside the program's, for
// the Nostr tests only. Usage:
//   node nostr_interop.mjs <npm folder> verify <events.json>
//     prints [{"verified", "hash"}] per event: verifyEvent and getEventHash
//   node nostr_interop.mjs <npm folder> make
//     prints events made by finalizeEvent (created now)
//   node nostr_interop.mjs <npm folder> relay <ws url>
//     publishes to the relay, subscribes, sees a post of a second
//     connection arrive live, closes; prints what happened
//   node nostr_interop.mjs <npm folder> steps <ws url> <steps.json>
//     runs the steps against the relay with nostr-tools' client (or plain
//     ws for frames no client would send) and prints one outcome per step:
//       {"publish": event, "from"?: address, "headers"?: {}}  -> {"ok", "reason"}
//       {"publish_surrogate": created_at}  -> {"id", "ok", "reason"} for a
//         post made here whose content holds a lone surrogate
//       {"req": [filters], "live"?: [events], "marker"?: event}
//         -> {"stored": [ids before EOSE], "live": [ids after], "closed"}
//         the live events are published from a second connection after
//         the EOSE, then the marker, which the filters must match: once it
//         arrives every earlier live event has had its chance
//       {"raw": [texts], "expect": n, "from"?: address, "headers"?: {}}
//         -> {"frames": [the first n frames as JSON]}
//       {"open": n, "from"?: address, "headers"?: {}, "idle"?: true,
//        "active"?: true, "filter"?: {}}
//         -> {"admitted": k, "crowded": n-k}; admitted sockets stay open,
//         each holding a subscription (idle: a REQ the relay refuses, so
//         none is open; active: one sent the newest stored event; filter:
//         the subscription's one filter, {"limit":0} when not given) and
//         keeping the ids of the events sent to it after its EOSE
//       {"send": event, "group": g} -> {"ok", "reason"}: the event as an
//         EVENT frame on the first socket of "open" step g, and its OK
//       {"received": [ids], "groups": [g...]} -> {"groups": [[ids]...]}:
//         of each socket of the groups, the ids it was sent after its EOSE,
//         once each holds its group's id or after 10 s
//       {"held_open": n, "groups"?: true} -> {"open": k, "groups"?: [...]}:
//         how many sockets "open" admitted are still open, once that is n
//         or after 5 s (the relay may cut some); groups: of each "open"
//         step in order
//       {"wait_file": path} -> {"found"}: goes on once the file exists (or
//         after 30 s), so that the test acts while what "open" holds stays
//       {"close_all": true} -> {} closes what "open" left open
import { existsSync, readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [tools, mode, arg] = process.argv.slice(2);
const require = createRequire(join(tools, 'package.json'));
const pure = require('nostr-tools/pure');
const { Relay, useWebSocketImplementation } = require('nostr-tools/relay');
useWebSocketImplementation(require('ws'));

const { finalizeEvent, generateSecretKey, getEventHash, getPublicKey, verifyEvent } = pure;
const now = () => Math.floor(Date.now() / 1000);

function made() {
  const key = new Uint8Array(32).fill(7);
  const controls = Array.from({ length: 32 }, (_, i) => String.fromCharCode(i)).join('');
  const cases = [
    { kind: 1, tags: [['t', 'ravencoin']], content: 'RVN ' + controls + '\u007f\u2028"\\/ 레이븐 🦅' },
    { kind: 0, tags: [], content: JSON.stringify({ name: '가게', about: 'a "quoted"\nline' }) },
    { kind: 42, tags: [['e', 'a'.repeat(64)], ['t', 'ravencoin']], content: '방에 한마디' },
    { kind: 30402, tags: [['d', 'shop:CAFE/menu'], ['t', 'rvn']], content: '' },
  ];
  return cases.map((c) => finalizeEvent({ ...c, created_at: now() }, key));
}

async function relayRun(url) {
  const out = { published: null, stored: [], eose: false, live: null, error: null };
  const key = generateSecretKey();
  const post = (content) =>
    finalizeEvent({ kind: 1, created_at: now(), tags: [['t', 'ravencoin']], content }, key);
  const first = post('RVN 시세 이야기 ' + Math.random());
  const relay = await Relay.connect(url);
  out.published = await relay.publish(first);
  const other = await Relay.connect(url);
  const live = new Promise((resolve) => {
    const sub = relay.subscribe([{ kinds: [1], authors: [getPublicKey(key)] }], {
      onevent(e) {
        if (!out.eose) out.stored.push(e.id);
        else resolve(e.id);
      },
      oneose() {
        out.eose = true;
        other.publish(post('RVN again ' + Math.random())).catch((e) => (out.error = String(e)));
      },
    });
    setTimeout(() => {
      sub.close();
      resolve(null);
    }, 10000);
  });
  out.live = await live;
  out.first = first.id;
  relay.close();
  other.close();
  return out;
}

const WebSocket = require('ws');

function socketTo(url, from, headers) {
  const options = {};
  if (from) options.localAddress = from;
  if (headers) options.headers = headers;
  return new WebSocket(url, options);
}

// The first `n` frames the relay sends after the texts (10 s at most).
function rawRun(url, texts, n, from, headers) {
  return new Promise((resolve) => {
    const frames = [];
    const ws = socketTo(url, from, headers);
    const done = () => {
      clearTimeout(timer);
      ws.terminate();
      resolve({ frames });
    };
    const timer = setTimeout(done, 10000);
    ws.on('open', () => texts.forEach((t) => ws.send(t)));
    ws.on('message', (data) => {
      frames.push(JSON.parse(String(data)));
      if (frames.length >= n) done();
    });
    ws.on('error', done);
    ws.on('close', done);
  });
}

// Whether a new socket gets its place: a REQ answered by EOSE (or, when
// idle, by CLOSED), or the crowded NOTICE. An active one asks for the newest
// stored event and is sent it before the EOSE. Once admitted it keeps the
// ids of the events sent to it and hands an OK to whoever waits for one.
function openOne(url, from, headers, held, idle, active, filter) {
  return new Promise((resolve) => {
    const ws = socketTo(url, from, headers);
    const timer = setTimeout(() => resolve(false), 10000);
    const req = idle
      ? '["REQ","p",5]'
      : JSON.stringify(['REQ', 'p', filter || (active ? { limit: 1 } : { limit: 0 })]);
    ws.live = [];
    let answered = false;
    ws.on('open', () => ws.send(req));
    ws.on('message', (data) => {
      const frame = JSON.parse(String(data));
      if (answered) {
        if (frame[0] === 'EVENT') ws.live.push(frame[2].id);
        else if (frame[0] === 'OK' && ws.answer) ws.answer(frame);
        return;
      }
      // Stored events come before the EOSE.
      if (frame[0] === 'EVENT') return;
      answered = true;
      clearTimeout(timer);
      if (frame[0] === (idle ? 'CLOSED' : 'EOSE')) {
        held.push(ws);
        resolve(true);
      } else {
        ws.terminate();
        resolve(false);
      }
    });
    ws.on('error', () => resolve(false));
  });
}

async function publishFrom(url, event, from, headers) {
  const relay = from || headers ? await connectFrom(url, from, headers) : await Relay.connect(url);
  try {
    const reason = await relay.publish(event);
    return { ok: true, reason };
  } catch (e) {
    return { ok: false, reason: String(e && e.message ? e.message : e) };
  } finally {
    relay.close();
  }
}

// nostr-tools' Relay on a socket from a given source address, with the
// given headers on its upgrade.
async function connectFrom(url, from, headers) {
  class FromSocket extends WebSocket {
    constructor(u) {
      const options = {};
      if (from) options.localAddress = from;
      if (headers) options.headers = headers;
      super(u, options);
    }
  }
  useWebSocketImplementation(FromSocket);
  try {
    return await Relay.connect(url);
  } finally {
    useWebSocketImplementation(WebSocket);
  }
}

async function reqRun(url, step) {
  const out = { stored: [], live: [], closed: null };
  const relay = await Relay.connect(url);
  const other = step.live || step.marker ? await Relay.connect(url) : null;
  const marker = step.marker ? step.marker.id : null;
  await new Promise((resolve) => {
    let eose = false;
    const timer = setTimeout(resolve, 15000);
    const finish = () => {
      clearTimeout(timer);
      resolve();
    };
    relay.subscribe(step.req, {
      onevent(e) {
        if (!eose) out.stored.push(e.id);
        else if (e.id === marker) finish();
        else out.live.push(e.id);
      },
      async oneose() {
        eose = true;
        if (!other) return finish();
        for (const e of step.live || []) await other.publish(e).catch(() => {});
        if (step.marker) await other.publish(step.marker).catch(() => {});
        else finish();
      },
      onclose(reason) {
        out.closed = reason;
        finish();
      },
    });
  });
  relay.close();
  if (other) other.close();
  return out;
}

async function stepsRun(url, steps) {
  const out = [];
  const held = [];
  const groups = [];
  for (const step of steps) {
    if (step.publish_surrogate) {
      // Content holding a lone surrogate: written as \ud800 on the wire.
      const key = generateSecretKey();
      const e = finalizeEvent({ kind: 1, created_at: step.publish_surrogate, tags: [], content: 'RVN \ud800' }, key);
      out.push({ id: e.id, ...(await publishFrom(url, e, step.from)) });
    } else if (step.publish) {
      out.push(await publishFrom(url, step.publish, step.from, step.headers));
    } else if (step.req) {
      out.push(await reqRun(url, step));
    } else if (step.raw) {
      out.push(await rawRun(url, step.raw, step.expect || 1, step.from, step.headers));
    } else if (step.open) {
      const group = [];
      groups.push(group);
      let admitted = 0;
      for (let i = 0; i < step.open; ++i)
        if (await openOne(url, step.from, step.headers, group, step.idle, step.active, step.filter)) ++admitted;
      held.push(...group);
      out.push({ admitted, crowded: step.open - admitted });
    } else if (step.send) {
      const ws = (groups[step.group] || [])[0];
      if (!ws || ws.readyState !== ws.OPEN) {
        out.push({ ok: false, reason: 'no socket' });
        continue;
      }
      const frame = await new Promise((resolve) => {
        const timer = setTimeout(() => resolve(null), 10000);
        ws.answer = (f) => {
          clearTimeout(timer);
          ws.answer = null;
          resolve(f);
        };
        ws.send(JSON.stringify(['EVENT', step.send]));
      });
      out.push(frame ? { ok: frame[2], reason: frame[3] } : { ok: false, reason: 'no answer' });
    } else if (step.received) {
      const of = step.groups.map((g) => groups[g] || []);
      const holds = () => of.every((list, i) => list.every((ws) => ws.live.includes(step.received[i])));
      for (let waited = 0; !holds() && waited < 10000; waited += 20)
        await new Promise((resolve) => setTimeout(resolve, 20));
      out.push({ groups: of.map((list) => list.map((ws) => ws.live)) });
    } else if ('held_open' in step) {
      const stillOpen = (list) => list.filter((ws) => ws.readyState === ws.OPEN).length;
      for (let waited = 0; stillOpen(held) !== step.held_open && waited < 5000; waited += 20)
        await new Promise((resolve) => setTimeout(resolve, 20));
      out.push(step.groups ? { open: stillOpen(held), groups: groups.map(stillOpen) } : { open: stillOpen(held) });
    } else if (step.wait_file) {
      let found = existsSync(step.wait_file);
      for (let waited = 0; !found && waited < 30000; waited += 20) {
        await new Promise((resolve) => setTimeout(resolve, 20));
        found = existsSync(step.wait_file);
      }
      out.push({ found });
    } else if (step.close_all) {
      groups.length = 0;
      await Promise.all(
        held.splice(0).map(
          (ws) =>
            new Promise((resolve) => {
              if (ws.readyState === ws.CLOSED) return resolve();
              ws.on('close', resolve);
              ws.close();
            }),
        ),
      );
      out.push({});
    } else {
      out.push({ error: 'unknown step' });
    }
  }
  return out;
}

// Prints the outcome (or the error) as JSON and ends, open sockets or not.
function printWhenDone(run) {
  run.then(
    (out) => {
      process.stdout.write(JSON.stringify(out));
      process.exit(0);
    },
    (e) => {
      process.stdout.write(JSON.stringify({ error: String(e) }));
      process.exit(0);
    },
  );
}

if (mode === 'verify') {
  const events = JSON.parse(readFileSync(arg, 'utf8'));
  const out = events.map((e) => {
    const hash = getEventHash(e) === e.id;
    return { verified: verifyEvent({ ...e }), hash };
  });
  process.stdout.write(JSON.stringify(out));
} else if (mode === 'make') {
  process.stdout.write(JSON.stringify(made()));
} else if (mode === 'relay') {
  printWhenDone(relayRun(arg));
} else if (mode === 'steps') {
  printWhenDone(stepsRun(arg, JSON.parse(readFileSync(process.argv[5], 'utf8'))));
} else {
  process.stderr.write('unknown mode\n');
  process.exit(2);
}
