// A phone wallet's side of the wallet link, written on nostr-tools (nip44,
// nip59) and noble's schnorr: an implementation independent of the
// desktop's, for the wallet-link tests only. Usage:
//   node link_phone.mjs <npm folder> <mode> <input.json>
// modes (input -> standard output, JSON):
//   send    {phoneKey, desktopPub, messages: [{type, body, idOf?, signed?, tags?, rumorKey?}]}
//           -> the gift wraps the phone sends, one per message (`signed`
//           replaces the phone's signature, `tags` the rumor's, `rumorKey`
//           its author; `idOf` {desktopKey, nonce} puts the link id in)
//   open    {phoneKey, wraps: [...]}
//           -> [{type, body, signer, verified, rumor, seal}] per wrap, or {error}
//   digest  {cases: [{type, body}]} -> [{text, digest}]
//   nip44   {cases: [{sk, pub, nonce, plaintext}]} -> [{key, payload}]
import { readFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';

const [tools, mode, input] = process.argv.slice(2);
const require = createRequire(join(tools, 'package.json'));
const nip44 = require('nostr-tools/nip44');
const nip59 = require('nostr-tools/nip59');
const { getPublicKey } = require('nostr-tools/pure');
const { schnorr } = require('@noble/curves/secp256k1.js');
const { sha256 } = require('@noble/hashes/sha2.js');

const hex = (b) => Buffer.from(b).toString('hex');
const bytes = (h) => Uint8Array.from(Buffer.from(h, 'hex'));
const utf8 = (s) => new TextEncoder().encode(s);

// RFC 8785 for the bodies in use: keys by UTF-16 code units (JS's own sort).
function canonical(v) {
  if (v === null || typeof v === 'boolean' || typeof v === 'string') return JSON.stringify(v);
  if (typeof v === 'number') {
    if (!Number.isSafeInteger(v)) throw new Error('unsafe number');
    return String(v);
  }
  if (Array.isArray(v)) return '[' + v.map(canonical).join(',') + ']';
  return '{' + Object.keys(v).sort().map((k) => JSON.stringify(k) + ':' + canonical(v[k])).join(',') + '}';
}
const digestOf = (type, body) => sha256(utf8('quillstone-wallet-link-v1|' + type + '|' + canonical(body)));
const sign = (type, body, sk) => ({ body, sig: hex(schnorr.sign(digestOf(type, body), sk, new Uint8Array(32))) });

const arg = JSON.parse(readFileSync(input, 'utf8'));
let out;
if (mode === 'send') {
  const sk = bytes(arg.phoneKey);
  out = arg.messages.map((m) => {
    // An answer to an offer names the link id the phone works out itself.
    if (m.idOf) {
      const ids = { desktopKey: m.idOf.desktopKey, phoneKey: getPublicKey(sk), nonce: m.idOf.nonce };
      m.body = { ...m.body, linkId: hex(digestOf('id', ids)) };
    }
    const envelope = JSON.stringify({ qswl1: m.type, s: m.signed ?? sign(m.type, m.body, sk) });
    const tags = m.tags ?? [['p', arg.desktopPub]];
    const rumor = nip59.createRumor({ kind: 14, tags, content: envelope }, m.rumorKey ? bytes(m.rumorKey) : sk);
    return nip59.createWrap(nip59.createSeal(rumor, sk, arg.desktopPub), arg.desktopPub);
  });
} else if (mode === 'open') {
  const sk = bytes(arg.phoneKey);
  out = arg.wraps.map((w) => {
    try {
      const conversation = nip44.getConversationKey(sk, w.pubkey);
      const seal = JSON.parse(nip44.decrypt(w.content, conversation));
      const rumor = nip59.unwrapEvent(w, sk);
      const env = JSON.parse(rumor.content);
      const verified = schnorr.verify(bytes(env.s.sig), digestOf(env.qswl1, env.s.body), bytes(rumor.pubkey));
      return { type: env.qswl1, body: env.s.body, signer: rumor.pubkey, verified, rumor, seal };
    } catch (e) {
      return { error: String(e) };
    }
  });
} else if (mode === 'digest') {
  out = arg.cases.map((c) => ({ text: canonical(c.body), digest: hex(digestOf(c.type, c.body)) }));
} else if (mode === 'nip44') {
  out = arg.cases.map((c) => {
    const key = nip44.getConversationKey(bytes(c.sk), c.pub);
    return { key: hex(key), payload: nip44.encrypt(c.plaintext, key, bytes(c.nonce)) };
  });
} else if (mode === 'pub') {
  out = { pub: getPublicKey(bytes(arg.phoneKey)) };
}
process.stdout.write(JSON.stringify(out));
