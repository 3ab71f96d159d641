// The shop keys card against the real core: the shop key the words give,
// a card announced at an order address the core refuses, the key move's
// plan for a wallet without a shop asset, another computer added and taken
// out again, the wallet's own files kept and a file probed.
// Prints what the core must confirm as one JSON line:
// {storeKey, cardRefused, planSaid, peersAdded, peersLeft, kept, alive}.
//   node shop_keys.mjs <page url> <address of another computer>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, other] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const card = (await openScreen(page, 'shop')).locator('[data-card="shop-keys"]');
  const status = (where) => card.locator(`${where} p[role="status"]`);

  await card.getByRole('button', { name: '가게 열쇠 보기' }).click();
  const store = card.locator('[data-keys="store-key"] dl');
  await store.waitFor(LONG);
  seen.storeKey = await store.locator('dd').allTextContents();

  const announce = card.locator('form[data-form="card-announce"]');
  await announce.locator('input[name="card-asset"]').fill(' CAFE ');
  await announce.locator('input[name="card-url"]').fill('http://cafe.example');
  await announce.locator('button[type="submit"]').click();
  const keyError = card.locator('p.error[role="alert"]').first();
  await keyError.waitFor(LONG);
  seen.cardRefused = await keyError.textContent();

  await card.getByRole('button', { name: '12단어 열쇠로 옮길 수 있는지 보기' }).click();
  await card.locator('p.error[role="alert"]:has-text("가게 자산")').waitFor(LONG);
  seen.planSaid = await keyError.textContent();
  assert.equal(await card.locator('form[data-form="key-move"]').isHidden(), true, 'no move offered without a plan');

  const add = card.locator('form[data-form="peer-add"]');
  await add.locator('input[name="name"]').fill('강남지점');
  await add.locator('input[name="address"]').fill(` ${other} `);
  await add.locator('input[name="note"]').fill('계산대 2');
  await add.locator('button[type="submit"]').click();
  const peers = card.locator('[data-keys="peers"] li');
  await peers.first().waitFor(LONG);
  seen.peersAdded = await peers.allTextContents();
  assert.equal(await add.locator('input[name="address"]').inputValue(), '', 'the form is emptied once saved');
  await peers.first().getByRole('button', { name: '빼기' }).click();
  await peers.first().waitFor({ state: 'detached', ...LONG });
  seen.peersLeft = await peers.count();

  await card.getByRole('button', { name: '내 자산 파일 보관하기' }).click();
  await status('[data-keys="pins"]').first().waitFor(LONG);
  seen.kept = await status('[data-keys="pins"]').first().textContent();

  const probe = card.locator('form[data-form="cid-alive"]');
  await probe.locator('input[name="cid"]').fill('Qm+notacid');
  await probe.locator('button[type="submit"]').click();
  await card.locator('[data-keys="pins"] p:has-text("IPFS 노드")').waitFor(LONG);
  seen.alive = await card.locator('[data-keys="pins"] p').first().textContent();

  await shots(page, 'shop-keys');
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
