// What the phone wallet's room and listing tests share: the shop's own
// relay as the server's relay, events signed here with a wallet's talk key
// (m/44'/175'/7'/0/0) and checked here on their own, the relay asked
// straight over its socket, and what the page published.
import assert from 'node:assert/strict';
import { toolsRequire } from './fixture.mjs';
import { shop } from './wallet_phone.mjs';

const WebSocket = toolsRequire('ws');
const { schnorr } = await import('@noble/curves/secp256k1.js');
const { sha256 } = await import('@noble/hashes/sha2.js');
const { HDKey } = await import('@scure/bip32');
const { mnemonicToSeedSync } = await import('@scure/bip39');

// The server's reads and publishes reach its own relay through the list of
// public relays: the relay of this computer is where the test server is not.
export const ownRelay = () => shop.setRelays([shop.base.replace(/^http/, 'ws') + '/api/relay']);

export const hexOf = (b) => Buffer.from(b).toString('hex');
export const talkSecret = (words) => HDKey.fromMasterSeed(mnemonicToSeedSync(words)).derive("m/44'/175'/7'/0/0").privateKey;
export const keyOf = (words) => hexOf(schnorr.getPublicKey(talkSecret(words)));
const idOf = (e) => hexOf(sha256(Buffer.from(JSON.stringify([0, e.pubkey, e.created_at, e.kind, e.tags, e.content]))));

export function sign(secret, kind, tags, content, created_at = Math.floor(Date.now() / 1000)) {
  const e = { pubkey: hexOf(schnorr.getPublicKey(secret)), created_at, kind, tags, content };
  const id = idOf(e);
  return { id, ...e, sig: hexOf(schnorr.sign(Buffer.from(id, 'hex'), secret)) };
}

// The event's id and BIP-340 signature, checked here.
export function assertSigned(e, pubkey) {
  assert.equal(e.pubkey, pubkey);
  assert.equal(idOf(e), e.id);
  assert.equal(schnorr.verify(Buffer.from(e.sig, 'hex'), Buffer.from(e.id, 'hex'), Buffer.from(e.pubkey, 'hex')), true, 'the signature verifies');
}

// One frame exchange with the shop's relay.
export function relay(frame, until) {
  return new Promise((resolve, reject) => {
    const ws = new WebSocket(shop.base.replace(/^http/, 'ws') + '/api/relay');
    const got = [];
    ws.on('open', () => ws.send(JSON.stringify(frame)));
    ws.on('message', (m) => {
      const msg = JSON.parse(String(m));
      got.push(msg);
      if (until(msg)) {
        ws.close();
        resolve(got);
      }
    });
    ws.on('error', reject);
  });
}

export async function put(event) {
  const [ok] = await relay(['EVENT', event], (m) => m[0] === 'OK');
  assert.equal(ok[2], true, ok[3]);
}

export const held = async (filter) => (await relay(['REQ', 's', filter], (m) => m[0] === 'EOSE')).filter((m) => m[0] === 'EVENT').map((m) => m[2]);

// What the page published, as the server's publish route took it.
export function published(phone) {
  const out = [];
  phone.page.on('request', (r) => {
    if (new URL(r.url()).pathname === '/api/nostr/publish') out.push(JSON.parse(r.postData()));
  });
  return out;
}
