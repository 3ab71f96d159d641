// The wallet's keys: recovery words (BIP39, English list), the account the
// node itself uses (receiving m/44'/175'/0'/0/i, change m/44'/175'/0'/1/i),
// the talk key the desktop makes from the same words (m/44'/175'/7'/0/0)
// and Ravencoin pay-to-key addresses.
import { generateMnemonic, mnemonicToSeedSync, validateMnemonic } from '@scure/bip39';
import { wordlist } from '@scure/bip39/wordlists/english.js';
import { HDKey } from '@scure/bip32';
import { base58check } from '@scure/base';
import { sha256 } from '@noble/hashes/sha2.js';
import { ripemd160 } from '@noble/hashes/legacy.js';

export const ADDRESS_VERSION = 60;
export const ACCOUNT_PATH = "m/44'/175'/0'";
export const RECEIVE_PATH = ACCOUNT_PATH + '/0';
export const TALK_PATH = "m/44'/175'/7'/0/0";
const b58c = base58check(sha256);

// The words as the list spells them: lower case, one space between.
export function normalWords(text) {
  return String(text || '')
    .normalize('NFKD')
    .toLowerCase()
    .trim()
    .split(/\s+/)
    .filter(Boolean)
    .join(' ');
}

export function wordsValid(text) {
  const words = normalWords(text);
  const n = words ? words.split(' ').length : 0;
  return [12, 15, 18, 21, 24].includes(n) && validateMnemonic(words, wordlist);
}

// 12 new words from the browser's random source.
export function newWords() {
  return generateMnemonic(wordlist, 128);
}

export function addressOfPublicKey(publicKey) {
  const payload = new Uint8Array(21);
  payload[0] = ADDRESS_VERSION;
  payload.set(ripemd160(sha256(publicKey)), 1);
  return b58c.encode(payload);
}

// A valid Ravencoin pay-to-key or script address.
export function addressValid(text) {
  try {
    const d = b58c.decode(String(text));
    return d.length === 21 && (d[0] === ADDRESS_VERSION || d[0] === 122);
  } catch {
    return false;
  }
}

const HARDENED = 0x80000000;

// The key at `path` below `from`; every key between the two is wiped once
// its child is made, so that only the one returned holds a secret.
function deriveWiped(from, path) {
  let key = from;
  for (const part of path.replace(/^m\//, '').split('/')) {
    const m = /^(\d+)(')?$/.exec(part);
    const child = key.deriveChild(Number(m[1]) + (m[2] ? HARDENED : 0));
    if (key !== from) key.wipePrivateData();
    key = child;
  }
  return key;
}

// The key at `path`; the seed, the master key and every key between them
// are wiped before returning.
export function keyAt(words, path, seedOf = mnemonicToSeedSync) {
  const seed = seedOf(normalWords(words));
  let root = null;
  try {
    root = HDKey.fromMasterSeed(seed);
    return deriveWiped(root, path);
  } finally {
    seed.fill(0);
    if (root) root.wipePrivateData();
  }
}

// The signing keys of one payment: the seed is made from the words once
// and the account key (m/44'/175'/0') once; `secretAt` answers a copy of one
// address's secret key (the caller wipes it) and `wipe` wipes every key
// this signer holds.
export function accountSigner(words, seedOf = mnemonicToSeedSync) {
  const account = keyAt(words, ACCOUNT_PATH, seedOf);
  const chains = new Map();
  return {
    secretAt(chain, index) {
      if (!chains.has(chain)) chains.set(chain, account.deriveChild(chain));
      const leaf = chains.get(chain).deriveChild(index);
      const secret = leaf.privateKey;
      leaf.wipePrivateData();
      return secret;
    },
    wipe() {
      for (const key of chains.values()) key.wipePrivateData();
      account.wipePrivateData();
    },
  };
}

export function receivingKey(words, index = 0) {
  return keyAt(words, `${RECEIVE_PATH}/${index}`);
}

// The account's public key alone, from which every receiving and change
// address is found without holding a secret.
export function accountPublic(words) {
  const account = keyAt(words, ACCOUNT_PATH);
  const pub = HDKey.fromExtendedKey(account.publicExtendedKey);
  account.wipePrivateData();
  return pub;
}

// Addresses derived so far, per account key: every scan of the wallet reads
// the same ones again.
const derived = new WeakMap();

// The address of chain `chain` (0 receiving, 1 change) at `index`.
export function accountAddress(account, chain, index) {
  if (!derived.has(account)) derived.set(account, [new Map(), new Map()]);
  const known = derived.get(account)[chain];
  if (!known.has(index)) known.set(index, addressOfPublicKey(account.deriveChild(chain).deriveChild(index).publicKey));
  return known.get(index);
}

// The talk identity's secret key (32 bytes); the caller wipes it.
export function talkSecret(words) {
  const key = keyAt(words, TALK_PATH);
  const secret = Uint8Array.from(key.privateKey);
  key.wipePrivateData();
  return secret;
}

export function receivingAddress(words, index = 0) {
  const key = receivingKey(words, index);
  const address = addressOfPublicKey(key.publicKey);
  key.wipePrivateData();
  return address;
}
