// The wallet's pure parts: the password rule, the node's own key path and
// address form, and the vault's write guards.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import './seal_modules.mjs';

const { passwordProblem } = await import('../../phone/walletpage/password.mjs');
const { addressValid, normalWords, receivingAddress, wordsValid } = await import('../../phone/walletpage/keys.mjs');
const { VAULT_KEY, VaultError, openVault, readVault, sealVault, writeVault } = await import('../../phone/walletpage/vault.mjs');

test('a new password needs 12 to 256 characters, a letter and a character that is neither letter nor space', () => {
  const cases = [
    ['', 'short'],
    ['abc!1', 'short'],
    ['가나다라마바사아자차!', 'short'], // 11 characters
    ['가나다라마바사아자차카!', null], // 12 Hangul characters count as 12, not by bytes
    ['abcdefghijkl', 'other'],
    ['abcdef ghijkl', 'other'], // a space is not the other character
    ['123456789012', 'letter'],
    ['!!!! ---- 1234', 'letter'],
    ['correct horse 9', null],
    ['🙂🙂🙂🙂🙂🙂🙂🙂🙂🙂🙂a', null], // astral characters count once each
    ['a1' + 'x'.repeat(254), null],
    ['a1' + 'x'.repeat(255), 'long'],
  ];
  for (const [pw, want] of cases) assert.equal(passwordProblem(pw), want, JSON.stringify(pw));
  assert.equal(passwordProblem('', { passkey: true }), null, 'a passkey-bound vault needs no password rule');
});

// Expected addresses from the simulated node's own key code
// (tests/support/simnode/crypto.py: words_to_seed, derive, hash160,
// b58check_encode with version 60), not from the libraries the page uses.
test('recovery words give the addresses the node derives at m/44\'/175\'/0\'/0/i', () => {
  const abandon = 'abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon abandon about';
  const cases = [
    [abandon, 0, 'RDjNvZL1TJQ7R8L23jDutdEioQG4eTC38V'],
    [abandon, 1, 'RAyS1GhY9KgKJHX9N6KfTG8pRdU9vy8F7d'],
    ['legal winner thank year wave sausage worth useful legal winner thank yellow', 0, 'RXjfKKWn31FQPaLmjnS6nhEGmfmKNZNVTP'],
    ['  Abandon abandon ABANDON abandon abandon abandon\nabandon abandon abandon abandon abandon about ', 0, 'RDjNvZL1TJQ7R8L23jDutdEioQG4eTC38V'],
  ];
  for (const [words, i, want] of cases) {
    assert.equal(receivingAddress(words, i), want, `${words} #${i}`);
    assert.ok(addressValid(want));
  }
});

// Every key the derivations make is recorded; after each, only the key it
// answers may still hold a private key.
test('deriving a key leaves no key between the words and it holding a secret', async () => {
  const { HDKey } = await import('@scure/bip32');
  const { accountPublic, accountSigner, keyAt, talkSecret } = await import('../../phone/walletpage/keys.mjs');
  const words = 'legal winner thank year wave sausage worth useful legal winner thank yellow';
  const made = [];
  const derive = HDKey.prototype.deriveChild;
  const fromSeed = HDKey.fromMasterSeed;
  HDKey.prototype.deriveChild = function (index) {
    const child = derive.call(this, index);
    made.push(child);
    return child;
  };
  HDKey.fromMasterSeed = (...args) => {
    const root = fromSeed.apply(HDKey, args);
    made.push(root);
    return root;
  };
  try {
    const cases = [
      ['a receiving key', () => keyAt(words, "m/44'/175'/0'/0/3")],
      ['the talk secret', () => (talkSecret(words), null)],
      ['the account\'s public key', () => (accountPublic(words), null)],
      [
        'the keys of a payment',
        () => {
          const signer = accountSigner(words);
          signer.secretAt(0, 1).fill(0);
          signer.secretAt(1, 4).fill(0);
          signer.wipe();
          return null;
        },
      ],
    ];
    for (const [what, run] of cases) {
      made.length = 0;
      const kept = run();
      assert.ok(made.length >= 4, what);
      assert.deepEqual(made.filter((k) => k !== kept && k.privateKey !== null).map((k) => k.depth), [], what);
      if (kept) assert.notEqual(kept.privateKey, null, `${what}: the key asked for keeps its secret`);
    }
  } finally {
    HDKey.prototype.deriveChild = derive;
    HDKey.fromMasterSeed = fromSeed;
  }
});

test('only whole recovery word lists with a right checksum are taken', () => {
  const cases = [
    ['abandon '.repeat(11) + 'about', true],
    ['abandon '.repeat(11) + 'abandon', false], // checksum
    ['abandon '.repeat(10) + 'about', false], // 11 words
    ['abandon '.repeat(11) + 'aboot', false], // not a list word
    ['legal winner thank year wave sausage worth useful legal winner thank yellow', true],
  ];
  for (const [words, ok] of cases) assert.equal(wordsValid(words), ok, words);
  assert.equal(normalWords(' A  b\tc '), 'a b c');
  assert.equal(addressValid('RDjNvZL1TJQ7R8L23jDutdEioQG4eTC38W'), false, 'one changed character fails the checksum');
});

// A Map-backed stand-in for localStorage.
function memoryStore(initial = {}) {
  const m = new Map(Object.entries(initial));
  return { get: (k) => (m.has(k) ? m.get(k) : null), set: (k, v) => m.set(k, v), map: m };
}

const fast = { iter: 210000 };

async function rejectsWith(promise, code) {
  await assert.rejects(promise, (e) => e instanceof VaultError && e.code === code);
}

test('a vault opens with its password only, and vaults this page cannot read are refused', async () => {
  const vault = await sealVault('{"words":"w"}', 'correct horse 9', fast);
  assert.equal(vault.v, 2);
  assert.equal(await openVault(JSON.stringify(vault), 'correct horse 9'), '{"words":"w"}');
  await rejectsWith(openVault(vault, 'correct horse 8'), 'password');
  const passkey = new Uint8Array(32).fill(7);
  assert.equal(await openVault(await sealVault('s', passkey, fast), passkey), 's');

  const fresh = await sealVault('x', 'correct horse 9');
  assert.equal(fresh.iter, 600000, 'new vaults take 600,000 rounds');
  const { iter, salt, iv } = readVault(fresh);
  assert.deepEqual([iter, salt.length, iv.length], [600000, 16, 12]);

  const old = { ...vault, v: 1 };
  delete old.iter;
  assert.equal(readVault(old).iter, 210000, 'a vault without rounds was made with 210,000');
  const bad = [
    { ...vault, v: 3 },
    { ...vault, iter: 209999 },
    { ...vault, iter: 2000001 },
    { ...vault, iter: 300000.5 },
    { ...vault, salt: 'AAAA' },
    { ...vault, iv: vault.salt },
    { ...vault, ct: 'not base64!' },
    'not json',
  ];
  for (const v of bad) assert.throws(() => readVault(v), (e) => e.code === 'format', JSON.stringify(v));
});

test('a write stores the vault only after it decrypts again to the same secret', async () => {
  const store = memoryStore();
  const raw = await writeVault(store, { known: null, plain: 'secret words', secret: 'correct horse 9', seal: (p, s, o) => sealVault(p, s, { ...o, ...fast }) });
  assert.equal(store.get(VAULT_KEY), raw);
  assert.equal(await openVault(raw, 'correct horse 9'), 'secret words');

  // Seals that produce a vault which does not give the secret back.
  const flipped = async (p, s, o) => {
    const v = await sealVault(p, s, { ...o, ...fast });
    const ct = Buffer.from(v.ct, 'base64');
    ct[0] ^= 1;
    return { ...v, ct: ct.toString('base64') };
  };
  const other = (p, s, o) => sealVault(p + ' ', s, { ...o, ...fast });
  for (const seal of [flipped, other]) {
    await rejectsWith(writeVault(store, { known: raw, plain: 'new words', secret: 'correct horse 9', seal }), 'check');
    assert.equal(store.get(VAULT_KEY), raw, 'the stored vault is left as it was');
  }
});

test('a write is refused when another tab changed the vault, or once the page failed its check', async () => {
  const seal = (p, s, o) => sealVault(p, s, { ...o, ...fast });
  const store = memoryStore();
  const mine = await writeVault(store, { known: null, plain: 'a', secret: 'correct horse 9', seal });
  // Another tab writes between this page's read and its write.
  const theirs = await writeVault(store, { known: mine, plain: 'b', secret: 'other horse 99', seal });
  await rejectsWith(writeVault(store, { known: mine, plain: 'c', secret: 'correct horse 9', seal }), 'changed');
  assert.equal(store.get(VAULT_KEY), theirs);
  // ...or while this page's new vault is being made.
  const racing = async (p, s, o) => {
    const v = await seal(p, s, o);
    store.set(VAULT_KEY, 'written elsewhere');
    return v;
  };
  await rejectsWith(writeVault(store, { known: theirs, plain: 'd', secret: 'other horse 99', seal: racing }), 'changed');
  assert.equal(store.get(VAULT_KEY), 'written elsewhere');
  // A vault removed elsewhere is a change too.
  store.map.delete(VAULT_KEY);
  await rejectsWith(writeVault(store, { known: theirs, plain: 'e', secret: 'x', seal }), 'changed');
  await rejectsWith(writeVault(store, { known: null, plain: 'e', secret: 'x', seal, failed: () => true }), 'locked');
  assert.equal(store.get(VAULT_KEY), null);
});
