// The wallet vault in the browser's local storage: the secret (the recovery
// words as JSON) under AES-256-GCM with a key from PBKDF2-SHA-256. A write
// happens only after the new vault decrypts again to the same secret, and
// never over a vault another tab wrote since this page read it.
import { base64 } from '@scure/base';

export const VAULT_KEY = 'quorn.dorod.wallet.v1';
export const NEW_ROUNDS = 600000;
export const MIN_ROUNDS = 210000;
export const MAX_ROUNDS = 2000000;
export const PRF_LABEL = 'quorn.dorod.wallet.prf.v1';

export class VaultError extends Error {
  constructor(code) {
    super(code);
    this.code = code;
  }
}

const enc = new TextEncoder();
const subtle = () => globalThis.crypto.subtle;

function bytesOf(secret) {
  return typeof secret === 'string' ? enc.encode(secret) : new Uint8Array(secret);
}

async function aesKey(secret, salt, iter) {
  const material = bytesOf(secret);
  try {
    const base = await subtle().importKey('raw', material, 'PBKDF2', false, ['deriveKey']);
    return await subtle().deriveKey(
      { name: 'PBKDF2', hash: 'SHA-256', salt, iterations: iter },
      base,
      { name: 'AES-GCM', length: 256 },
      false,
      ['encrypt', 'decrypt'],
    );
  } finally {
    if (typeof secret === 'string') material.fill(0);
  }
}

// The vault's members checked; a vault this page cannot read is refused
// as "format" (rounds outside 210,000..2,000,000 among them).
export function readVault(raw) {
  let v;
  try {
    v = typeof raw === 'string' ? JSON.parse(raw) : raw;
  } catch {
    throw new VaultError('format');
  }
  if (!v || typeof v !== 'object' || (v.v !== 1 && v.v !== 2)) throw new VaultError('format');
  const iter = v.iter === undefined ? MIN_ROUNDS : v.iter;
  if (!Number.isInteger(iter) || iter < MIN_ROUNDS || iter > MAX_ROUNDS) throw new VaultError('format');
  let salt, iv, ct;
  try {
    salt = base64.decode(v.salt);
    iv = base64.decode(v.iv);
    ct = base64.decode(v.ct);
  } catch {
    throw new VaultError('format');
  }
  if (salt.length !== 16 || iv.length !== 12 || ct.length < 17) throw new VaultError('format');
  return { iter, salt, iv, ct, bio: v.bio && typeof v.bio === 'object' ? v.bio : null };
}

// `secret` is the password text, or the passkey's derived bytes.
export async function sealVault(plain, secret, { iter = NEW_ROUNDS, bio = null, random } = {}) {
  const rand = random || ((n) => globalThis.crypto.getRandomValues(new Uint8Array(n)));
  const salt = rand(16);
  const iv = rand(12);
  const key = await aesKey(secret, salt, iter);
  const data = enc.encode(plain);
  try {
    const ct = new Uint8Array(await subtle().encrypt({ name: 'AES-GCM', iv }, key, data));
    const vault = { v: 2, iter, salt: base64.encode(salt), iv: base64.encode(iv), ct: base64.encode(ct) };
    if (bio) vault.bio = bio;
    return vault;
  } finally {
    data.fill(0);
  }
}

// The secret text; "password" when the key does not open it.
export async function openVault(raw, secret) {
  const v = readVault(raw);
  const key = await aesKey(secret, v.salt, v.iter);
  let plain;
  try {
    plain = new Uint8Array(await subtle().decrypt({ name: 'AES-GCM', iv: v.iv }, key, v.ct));
  } catch {
    throw new VaultError('password');
  }
  try {
    return new TextDecoder('utf-8', { fatal: true }).decode(plain);
  } catch {
    throw new VaultError('format');
  } finally {
    plain.fill(0);
  }
}

// Writes a new vault holding `plain` under `secret`. `known` is the stored
// text this page last read (null when there was none). Refusals: "locked"
// (the page failed its integrity check), "changed" (another tab wrote the
// vault), "check" (the new vault did not decrypt to the same secret).
// Answers the stored text, which becomes the new `known`.
export async function writeVault(store, { known, plain, secret, bio = null, failed = () => false, seal = sealVault }) {
  if (failed()) throw new VaultError('locked');
  if (store.get(VAULT_KEY) !== known) throw new VaultError('changed');
  const vault = await seal(plain, secret, { bio });
  const raw = JSON.stringify(vault);
  let again;
  try {
    again = await openVault(raw, secret);
  } catch {
    throw new VaultError('check');
  }
  if (again !== plain) throw new VaultError('check');
  if (failed()) throw new VaultError('locked');
  if (store.get(VAULT_KEY) !== known) throw new VaultError('changed');
  store.set(VAULT_KEY, raw);
  return raw;
}

// The PRF input of the passkey unlock: the label's bytes.
export const prfInput = () => enc.encode(PRF_LABEL);
