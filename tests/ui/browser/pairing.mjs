// The pairing screen against the real core: the QR shown (the picture on
// the screen handed to the test, which plays the phone), the phone's hello seen by the
// screen's own polling, the owner's approval with automatic sends, the
// paired phone listed, then unpaired. Prints {danger, ways, noWayIn,
// pending, device, left} as one JSON line.
//   node pairing.mjs <page url> <file the QR's PNG is written to>
import assert from 'node:assert/strict';
import { renameSync } from 'node:fs';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, handoff] = process.argv.slice(2);
const LONG = { timeout: 30000 };
const seen = {};

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'pairing');
  await screen.locator('button[data-command="pairing_show_qr"]').click();
  const img = screen.locator('[data-pairing="qr"] img');
  await img.waitFor(LONG);
  await img.evaluate((i) => i.decode());
  // As a camera sees it on the screen; whole or not at all: the test reads
  // it as soon as it is there.
  await img.screenshot({ path: `${handoff}.tmp`, type: 'png' });
  renameSync(`${handoff}.tmp`, handoff);
  seen.danger = await screen.locator('[data-pairing="danger"]').textContent();
  // The ways in the QR names, and the next step when it names none.
  seen.ways = await screen.locator('[data-pairing="qr"] dl.facts dd').allTextContents();
  seen.noWayIn = await screen.locator('[data-pairing="no-way-in"]').allTextContents();

  const form = screen.locator('form[data-form="pairing-approve"]');
  await form.waitFor(LONG);
  seen.pending = await form.locator('dl.facts').first().locator('dd').allTextContents();
  await shots(page, 'pairing-pending');
  await form.locator('input[name="perm-request"]').check();
  await form.locator('select[name="perm-money"]').selectOption('phone');
  await form.locator('input[name="perm-limit"]').fill('10');
  await form.locator('button[data-command="pairing_approve"]').click();

  const device = screen.locator('[data-pairing="devices"] li[data-device]');
  await device.waitFor(LONG);
  await form.waitFor({ state: 'detached', timeout: 30000 });
  seen.device = await device.textContent();
  await shots(page, 'pairing');
  await device.locator('button[data-command="pairing_unpair"]').click();
  await device.waitFor({ state: 'detached', timeout: 30000 });
  seen.left = await screen.locator('[data-pairing="devices"] li[data-device]').count();
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
