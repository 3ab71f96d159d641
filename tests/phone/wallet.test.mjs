// The phone wallet in Chromium against the real shop server (wallet_phone.mjs
// says how the page reaches it): the refusal page, a new wallet and its
// words, the vault's rules and the balance. Vaults that are not written
// over, the passkey, the integrity lock and signed events are in
// wallet_more.test.mjs.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { ipfsAdd, shots } from './fixture.mjs';
import {
  createWallet,
  fillPasswords,
  indexAnswer,
  note,
  openWallet,
  p2pkhScript,
  PASSWORD,
  receivingAddress,
  shop,
  storedVault,
  unlock,
  walletShop,
} from './wallet_phone.mjs';

walletShop();

test('a browser that is not this computer\'s own, or a forwarded request, gets the refusal page', async () => {
  const cases = [
    ['a shop network address as host', { host: '192.168.0.5:8790' }],
    ['a forwarded request', { 'x-forwarded-for': '203.0.113.9' }],
  ];
  for (const [what, headers] of cases) {
    const phone = await openWallet({ headers });
    const { page } = phone;
    assert.equal(phone.response.status(), 403, what);
    assert.equal(await page.getByRole('heading').textContent(), '안전한 지갑 연결이 필요합니다', what);
    assert.equal(await page.evaluate(() => document.scripts.length), 0, what);
    assert.equal(await page.locator('#wallet').count(), 0, what);
    await phone.close();
  }
});

test('a new wallet shows the node\'s receiving address and its QR, and the same words restore it elsewhere', async () => {
  const phone = await openWallet();
  const { page } = phone;
  assert.equal(phone.response.status(), 200);
  await page.locator('#create').waitFor();
  // The page's scripts came through the integrity guard, in the manifest's order.
  const scripts = await page.evaluate(() => Array.from(document.querySelectorAll('script[src]'), (s) => [s.getAttribute('src'), !!s.integrity]));
  assert.deepEqual(scripts, [
    ['/report.js', true],
    ['/i18n.js', true],
    ['/shop-seal.bundle.js', true],
    ['/wallet.bundle.js', true],
    ['/help.js', true],
    ['/wallet-boot.js', true],
    ['/wallet-integrity.js', false],
  ]);
  await shots(page, 'w', 'wallet-welcome');

  const words = await createWallet(page);
  assert.equal(words.split(' ').length, 12);
  const address = await page.locator('#address').textContent();
  assert.equal(address, receivingAddress(words, 0));
  const qr = page.locator('#qr');
  assert.equal(await qr.getAttribute('src'), '/api/qr?text=' + address);
  await page.waitForFunction(() => document.getElementById('qr').complete && document.getElementById('qr').naturalWidth > 0);
  const vault = JSON.parse(await storedVault(page));
  assert.deepEqual([vault.v, vault.iter, Object.keys(vault)], [2, 600000, ['v', 'iter', 'salt', 'iv', 'ct']]);
  assert.equal((await storedVault(page)).includes(words.split(' ')[0] + ' '), false, 'the words are not stored in the clear');
  await shots(page, 'w', 'wallet-home');

  // A reload asks for the password; the words never went to the server.
  await page.reload();
  await unlock(page);
  assert.equal(await page.locator('#address').textContent(), address);
  const leaked = phone.seen.filter((r) => JSON.stringify(r).includes(words.split(' ').slice(0, 3).join(' ')));
  assert.deepEqual(leaked, []);
  await phone.close();

  const other = await openWallet();
  await other.page.locator('#restore').click();
  await other.page.locator('#words').fill(words.toUpperCase().replace(/ /g, '  '));
  await fillPasswords(other.page, 'another pass 7');
  await other.page.locator('#save').click();
  await other.page.locator('#address').waitFor();
  assert.equal(await other.page.locator('#address').textContent(), address);
  await other.close();
});

test('the vault takes only passwords within the rules and words with a right checksum', async () => {
  const phone = await openWallet();
  const { page } = phone;
  await page.locator('#create').click();
  const cases = [
    ['short 1', 'short 1', '암호는 12자 이상이어야 합니다.'],
    ['1234 5678 9012', '1234 5678 9012', '암호에 글자를 하나 이상 넣어 주세요.'],
    ['onlyletterspass', 'onlyletterspass', '암호에 숫자나 기호를 하나 이상 넣어 주세요.'],
    [PASSWORD, PASSWORD + 'x', '두 암호가 같지 않습니다.'],
  ];
  for (const [pw, again, text] of cases) {
    await fillPasswords(page, pw, again);
    await page.locator('#save').click();
    assert.equal(await note(page).textContent(), text, pw);
    assert.equal(await storedVault(page), null, pw);
  }
  await page.getByRole('button', { name: '돌아가기' }).click();
  await page.locator('#restore').click();
  await page.locator('#words').fill('abandon '.repeat(11) + 'abandon');
  await fillPasswords(page, PASSWORD);
  await page.locator('#save').click();
  assert.match(await note(page).textContent(), /복구 단어를 확인해 주세요/);
  assert.equal(await storedVault(page), null);
  await phone.close();
});

test('the balance and unspent outputs are the node\'s for the payments made to the wallet\'s address', async () => {
  const phone = await openWallet();
  const { page } = phone;
  const address = receivingAddress(await createWallet(page), 0);
  await page.locator('#balance', { hasText: '0 RVN' }).waitFor();
  assert.equal(await page.locator('#utxos li.utxo').count(), 0);
  // With no payment kept, the view begins with its sections: no stray text.
  assert.deepEqual(await page.evaluate(() => Array.from(document.getElementById('wallet').childNodes, (n) => n.nodeName)), ['SECTION', 'SECTION', 'SECTION', 'SECTION']);

  const paid = [];
  for (const amount of ['2.5', '1.25']) {
    const r = await shop.nodeRpc('sim_receive', [{ address, amount, confirmations: 1 }]);
    assert.equal(r.error, null);
    const height = (await shop.nodeRpc('getblockcount')).result;
    paid.push({ address, assetName: 'RVN', txid: r.result, outputIndex: 0, script: p2pkhScript(address), satoshis: Number(amount) * 1e8, height });
  }
  await indexAnswer(paid);
  const heights = (await shop.nodeRpc('getaddressutxos', [{ addresses: [address] }])).result.map((u) => [u.txid, u.height]);
  assert.deepEqual(heights.map(([t]) => t).sort(), paid.map((p) => p.txid).sort(), 'the index lists the two payments');
  await page.locator('#reload').click();
  await page.locator('#balance', { hasText: '3.75 RVN' }).waitFor();
  const lines = (await page.locator('#utxos li.utxo').allTextContents()).sort();
  const want = heights.map(([txid, h]) => `${txid === paid[0].txid ? '2.5' : '1.25'} RVN · 블록 ${h} · ${txid.slice(0, 16)}…:0`).sort();
  assert.equal(want.length, 2);
  assert.deepEqual(lines, want);
  await shots(page, 'w', 'wallet-balance');
  await phone.close();
});

test('the assets the address holds are listed with their pictures, and say where they are sent from', async () => {
  const phone = await openWallet();
  const { page } = phone;
  const address = receivingAddress(await createWallet(page), 0);
  const png = await ipfsAdd(Buffer.from('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==', 'base64'), 'cup.png');
  const pdf = await ipfsAdd(Buffer.from('%PDF-1.4\n1 0 obj << /Type /Catalog >> endobj\ntrailer << /Root 1 0 R >>\n%%EOF\n'), 'menu.pdf');
  const held = [
    ['WALLETCUP', 3, png.cid],
    ['WALLETMENU', 1, pdf.cid],
    ['WALLETBARE', 2, ''],
  ];
  for (const [asset, amount, ipfs] of held) {
    const r = await shop.nodeRpc('sim_receive', [{ address, asset, asset_amount: amount, ipfs_hash: ipfs, confirmations: 1 }]);
    assert.equal(r.error, null);
  }
  // The shop computer busy with the page's other reads refuses the first
  // read of the picture's asset: the page asks again.
  let refused = 0;
  await page.route(/\/api\/chain\/asset\?name=WALLETCUP/, (route) =>
    refused++ === 0 ? route.fulfill({ status: 429, contentType: 'application/json', body: JSON.stringify({ error: 'busy' }) }) : route.continue());
  await page.locator('#reload').click();
  await page.locator('#assets-note').waitFor();
  assert.equal(await page.locator('#assets-note').textContent(), '자산은 데스크톱 지갑에서 보냅니다. 이 화면에서는 RVN만 보냅니다.');
  for (const [asset, amount] of held) assert.equal(await page.locator(`li.asset[data-asset="${asset}"] span`).textContent(), `${amount} ${asset}`);
  const pic = page.locator('li.asset[data-asset="WALLETCUP"] img.asset-pic');
  await pic.waitFor();
  assert.equal(await pic.getAttribute('src'), '/ipfs/' + png.cid);
  assert.ok(refused >= 2, 'the refused read was asked again');
  await page.waitForFunction(() => {
    const img = document.querySelector('li.asset[data-asset="WALLETCUP"] img');
    return img.complete && img.naturalWidth === 1;
  });
  // A file that is no picture, and an asset without one, show no picture.
  await page.waitForFunction(() => performance.getEntriesByType('resource').filter((e) => e.name.includes('/api/ipfs-kind')).length >= 2);
  assert.equal(await page.locator('li.asset img').count(), 1);
  await shots(page, 'w', 'wallet-assets');
  await phone.close();
});
