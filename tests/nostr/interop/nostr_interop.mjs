// A second NIP-01 implementation (nostr-tools) beside the program's, for
// the Nostr tests only. Usage:
//   node nostr_interop.mjs <npm folder> verify <events.json>
//     prints [{"verified", "hash"}] per event: verifyEvent and getEventHash
//   node nostr_interop.mjs <npm folder> make
//     prints events made by finalizeEvent (created now)
//   node nostr_interop.mjs <npm folder> relay <ws url>
//     publishes to the relay, subscribes, sees a post of a second
//     connection arrive live, closes; prints what happened
import { readFileSync } from 'node:fs';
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
  relayRun(arg).then(
    (out) => {
      process.stdout.write(JSON.stringify(out));
      process.exit(0);
    },
    (e) => {
      process.stdout.write(JSON.stringify({ error: String(e) }));
      process.exit(0);
    },
  );
} else {
  process.stderr.write('unknown mode\n');
  process.exit(2);
}
