// The phone wallet against a shop that answers the chain reads itself, in
// Chromium through the phone's proxy: a shop that says every address was
// used is read to the scan's most and said so, and coins of another script
// are no coins.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { DEST } from './wallet_chain.mjs';
import { createWallet, openWallet, p2pkhScript, unlock, walletShop } from './wallet_phone.mjs';

walletShop();

const { BOUND_TEXT, SCAN_MOST } = await import('../../phone/walletpage/chainread.mjs');
const { accountAddress, accountPublic } = await import('../../phone/walletpage/keys.mjs');

test('a shop that says every address was used is read to a fixed most and said so, never shown as a smaller balance; coins of another script are no coins', async () => {
  const stranger = p2pkhScript(DEST);
  const cases = [
    ['every address used', Infinity, (a) => p2pkhScript(a), BOUND_TEXT, [SCAN_MOST, SCAN_MOST]],
    ['coins of the address\'s own script', 3, (a) => p2pkhScript(a), '6 RVN', [2 * (3 + 20), 2 * 3]],
    ['coins of another script', 3, () => stranger, '0 RVN', [2 * (3 + 20), 2 * 3]],
  ];
  for (const [what, usedBelow, scriptOf, balance, reads] of cases) {
    const asked = { '/api/chain/address': new Set(), '/api/chain/history': new Set() };
    const answer = (url) => {
      if (!Object.hasOwn(asked, url.pathname)) return null;
      const address = url.searchParams.get('address');
      const index = addressIndex.get(address);
      asked[url.pathname].add(address);
      const used = index !== undefined && index < usedBelow;
      const utxo = { address, assetName: 'RVN', txid: 'cd'.repeat(32), outputIndex: index || 0, script: scriptOf(address), satoshis: 100000000, height: 10 };
      const body = url.pathname === '/api/chain/history' ? { address, used, synced: true } : { address, rvn: 1, assets: {}, utxos: used ? [utxo] : [], source: 'test' };
      return { body: JSON.stringify(body) };
    };
    const addressIndex = new Map();
    const phone = await openWallet({ answer });
    const { page } = phone;
    // The home view of the new wallet reads it from this shop alone.
    const account = accountPublic(await createWallet(page));
    // The new wallet's first reading ends before the shop says what it holds.
    await page.locator('#balance', { hasText: /^0 RVN$/ }).waitFor();
    for (const chain of [0, 1]) for (let i = 0; i < (chain ? 50 : SCAN_MOST); i++) addressIndex.set(accountAddress(account, chain, i), i);
    for (const seen of Object.values(asked)) seen.clear();
    await page.reload();
    await unlock(page);
    // Every address read to the most is a thousand reads: on a busy machine
    // they take longer than a locator's usual wait.
    await page.locator('#balance', { hasText: new RegExp(`^${balance}$`) }).waitFor({ timeout: 60000 });
    assert.deepEqual([asked['/api/chain/history'].size, asked['/api/chain/address'].size], reads, what);
    await phone.close();
  }
});
