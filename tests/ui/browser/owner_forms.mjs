// The forms that take lists and signed events: the web orders as rows (a
// faulty row named on the spot, nothing asked of the core), then sent with
// the automatic delivery on; the shop relay's event chosen as a file (its
// fields shown) and pasted wrong (what is wrong shown). Prints {rowError,
// asked, lines, eventFields, eventProblem} as one JSON line.
//   node owner_forms.mjs <page url> <passphrase> <address> <event file> <event JSON>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, passphrase, address, eventFile] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };

await main(async (page) => {
  await pastStartUp(page, url);
  const sales = await openScreen(page, 'sales');
  const auto = sales.locator('[data-card="sales-auto"]');
  await auto.locator('input[name="auto-passphrase"]').fill(passphrase);
  await auto.locator('button[data-command="auto_enable"]').click();
  await auto.locator('p.ok', { hasText: '자동 배송을 켰습니다.' }).waitFor(LONG);

  const remote = sales.locator('[data-card="sales-remote"]');
  const rows = remote.locator('fieldset[data-web-order]');
  const fillRow = async (i, values) => {
    for (const [k, v] of Object.entries(values)) await rows.nth(i).locator(`input[name="web-order-${k}"]`).fill(v);
  };
  const proof = { order_addr: address, paid_rvn: '1', payment_txid: 'ab'.repeat(32), payment_vout: '0' };
  await fillRow(0, { id: 'w-1', asset: 'CANDLE', qty: '1', to: 'not-an-address', ...proof });
  await remote.locator('button[data-web-order-add]').click();
  await fillRow(1, { id: 'w-2', asset: 'CANDLE', qty: '0', to: address, ...proof });
  const calls = () => page.evaluate(() => window.__qsCalls.filter((c) => c === 'auto_deliver_web').length);
  const before = await calls();
  await remote.locator('button[data-command="auto_deliver_web"]').click();
  const error = remote.locator(':scope > p.error[role="alert"]');
  await error.waitFor(LONG);
  seen.rowError = await error.textContent();
  seen.asked = (await calls()) - before;
  await fillRow(1, { qty: '2' });
  await remote.locator('button[data-command="auto_deliver_web"]').click();
  await remote.locator('[data-part="remote-result"] li').nth(1).waitFor(LONG);
  seen.lines = await remote.locator('[data-part="remote-result"] li').allTextContents();

  const shop = await openScreen(page, 'shop');
  const relay = shop.locator('[data-card="relay"]');
  await relay.locator('input[name="event-file"]').setInputFiles(eventFile);
  const checked = relay.locator('[data-relay="check"]');
  await checked.locator('dl').waitFor(LONG);
  seen.eventFields = await checked.locator('dt').evaluateAll((dts) => dts.map((dt) => [dt.textContent, dt.nextElementSibling.textContent]));
  seen.eventText = await relay.locator('textarea[name="event"]').inputValue();
  await relay.locator('textarea[name="event"]').fill('{"kind": 1, "content": "hi"}');
  await checked.locator('p.notice').waitFor(LONG);
  seen.eventProblem = await checked.locator('p.notice').textContent();
});

console.log(JSON.stringify(seen));
