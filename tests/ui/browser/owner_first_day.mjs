// A new owner's first day in the main window, in four runs:
//   send: "0,5" refused, "0.5" with the passphrase typed asked first (the
//     question naming address, amount and fee), declined once, then sent;
//   conf: the node settings card drawn before the boot step wrote the
//     node's settings, read again when the start-up summary comes in, and
//     saved as shown without changing a setting;
//   shop: the hours saved as shown, an item priced in RVN, and the server
//     card showing the running server without being pressed;
//   away: the node out of reach told once for the screen, and a name the
//     chain refuses stopped before any question.
// Prints what the core must confirm as one JSON line.
//   node owner_first_day.mjs <page url> <run> <JSON of the run's facts>
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const [url, run, factsJson] = process.argv.slice(2);
const f = JSON.parse(factsJson || '{}');
const seen = { dialogs: [] };
const LONG = { timeout: 30000 };

async function send(page, answers) {
  await pastStartUp(page, url);
  const wallet = await openScreen(page, 'wallet');
  const form = wallet.locator('form.send');
  await form.locator('input[name="to"]').fill(f.payTo);
  await form.locator('input[name="amount"]').fill('0,5');
  await form.locator('input[name="passphrase"]').fill(f.passphrase);
  await form.locator('button[type="submit"]').click();
  const error = form.locator('p.error');
  await error.waitFor(LONG);
  seen.commaRefused = await error.textContent();
  assert.equal(seen.dialogs.length, 0, 'nothing was asked for a refused amount');

  // Typed passphrase or not, the owner is asked first; a "no" sends nothing.
  await form.locator('input[name="amount"]').fill('0.5');
  await form.locator('input[name="passphrase"]').fill(f.passphrase);
  answers.push(false);
  await form.locator('button[type="submit"]').click();
  for (let i = 0; i < 300 && seen.dialogs.length < 1; i++) await page.waitForTimeout(100);
  assert.equal(seen.dialogs.length, 1);
  await page.waitForFunction(() => !document.querySelector('form.send .busy'), null, LONG);
  assert.equal(await form.locator('p.ok').isHidden(), true);

  await form.locator('input[name="passphrase"]').fill(f.passphrase);
  answers.push(true);
  await form.locator('button[type="submit"]').click();
  await form.locator('p.ok').waitFor(LONG);
  seen.sent = (await form.locator('p.ok').textContent()).split(' ').pop();
  await shots(page, 'owner-send');
}

async function conf(page) {
  // The page opens while the boot step has not run yet.
  await page.goto(url);
  const node = await openScreen(page, 'node');
  const card = node.locator('[data-card="conf"]');
  await card.locator('.conf-row[data-key="server"] input').waitFor(LONG);
  seen.serverBefore = await card.locator('.conf-row[data-key="server"] input').isChecked();
  writeFileSync(f.drawn, 'drawn');
  // The start-up summary comes in; the card reads the file again.
  await page.locator('#boot-report').waitFor({ timeout: 90000 });
  await page.waitForFunction(() => document.querySelector('[data-card="conf"] .conf-row[data-key="server"] input').checked, null, LONG);
  await page.locator('#boot-report button').click();
  // The wallet mode runs no shop: the network card promises none of it.
  await node.locator('[data-network] p').first().waitFor(LONG);
  seen.phoneOrdersNotes = await node.locator('[data-note="phone-orders"]').count();
  seen.stillWorks = await node.locator('[data-network] li').allTextContents();
  seen.rawMarks = await card.evaluate((el) => /\*\*|🔴|`/.test(el.innerText));
  seen.redDots = await card.locator('.red-dot').count();
  await card.locator('button[type="submit"]').click();
  await card.locator('p.ok').waitFor(LONG);
  await shots(page, 'owner-conf');
}

async function shop(page, answers) {
  await pastStartUp(page, url);
  const screen = await openScreen(page, 'shop');
  // The server the start-up run started shows at once, unpressed.
  const server = screen.locator('[data-card="server"]');
  await server.locator('p.address').waitFor(LONG);
  seen.customerUrl = await server.locator('p.address').getAttribute('data-url');
  seen.loopbackNotes = await server.locator('[data-note="loopback-qr"]').count();
  // The staff's link, with its key, shows only once asked for.
  const staff = server.locator('[data-secret="직원용"]');
  seen.staffBefore = await staff.locator('[data-url]').count();
  await staff.getByRole('button', { name: '주소 보기' }).click();
  seen.staffShown = await staff.locator('[data-url]').getAttribute('data-url');
  await staff.getByRole('button', { name: '가리기' }).click();
  seen.staffAfter = await staff.locator('[data-url]').count();
  assert.equal(await server.locator('img.qr').count(), 1);
  assert.equal(await server.locator('button[data-command="start_phone_server"]').textContent(), '주소 다시 받기');
  // With the server taking orders, the checklist's open step is done, with
  // no chain name yet.
  const openStep = screen.locator('#shop-setup li[data-step="shop"]');
  await openStep.waitFor(LONG);
  await page.waitForFunction(() => document.querySelector('#shop-setup li[data-step="shop"]').classList.contains('done'), null, LONG)
    .catch(() => {});
  seen.openStep = [await openStep.getAttribute('class'), await openStep.innerText()];

  // The hours as the form first shows them, saved unchanged.
  const hours = screen.locator('form[data-form="hours"]');
  assert.equal(await hours.locator('tr[data-day="3"] input[name="to"]').inputValue(), '24:00');
  await hours.locator('button[type="submit"]').click();
  await hours.locator('.ok').waitFor(LONG);
  seen.openNow = await screen.locator('[data-card="hours"] .open-now').textContent();

  // A menu item priced in RVN.
  const menu = screen.locator('form[data-form="menu"]');
  await menu.locator('input[name="item-name"]').first().fill('원두 한 봉');
  await menu.locator('input[name="item-price"]').first().fill('2.5');
  await menu.locator('select[name="item-currency"]').first().selectOption('RVN');
  // And a pass of one month and a week.
  await menu.getByRole('button', { name: '메뉴 더하기' }).click();
  const pass = menu.locator('tr.menu-row').nth(1);
  await pass.locator('input[name="item-name"]').fill('한 달 이용권');
  await pass.locator('input[name="item-price"]').fill('30');
  await pass.locator('select[name="item-currency"]').selectOption('RVN');
  await pass.locator('input[name="item-pass-months"]').fill('1');
  await pass.locator('input[name="item-pass-days"]').fill('7');
  await menu.locator('button[type="submit"]').click();
  await menu.locator('.ok').waitFor(LONG);
  assert.equal(await menu.locator('[data-rvn]').first().textContent(), '2.5 RVN');
  await shots(page, 'owner-shop');

  // Another screen opens at its top; the board shows what was ordered.
  await page.evaluate(() => window.scrollTo(0, document.body.scrollHeight));
  const orders = await openScreen(page, 'orders');
  seen.scrollAfterSwitch = await page.evaluate(() => window.scrollY);
  const row = orders.locator(`tr[data-order="${f.order}"]`);
  await row.locator('td.items', { hasText: '원두' }).waitFor(LONG);
  seen.orderLine = [await row.locator('td.items').textContent(), await row.locator('td').nth(3).textContent()];

  // What the phones' orders need beyond the Wi-Fi is said beside the promise.
  const node = await openScreen(page, 'node');
  const need = node.locator('[data-note="phone-orders"]');
  await need.waitFor(LONG);
  seen.phoneOrders = await need.textContent();

  // Stopping the node asks first, saying what stops; said no, it runs on.
  const nodeIs = () => page.evaluate(() => document.querySelector('[data-screen="node"] dl.facts dd')?.textContent);
  await page.waitForFunction(() => document.querySelector('[data-screen="node"] dl.facts dd')?.textContent === '켜짐', null, LONG);
  const asked = seen.dialogs.length;
  answers.push(false);
  await node.locator('button[data-command="services_stop"]').click();
  for (let i = 0; i < 300 && seen.dialogs.length === asked; i++) await page.waitForTimeout(100);
  seen.stopAsked = seen.dialogs.slice(asked);
  await node.locator('button[data-command="services_stop"]:not([disabled])').waitFor(LONG);
  seen.nodeAfterNo = await nodeIs();
}

async function away(page) {
  await pastStartUp(page, url);
  const wallet = await openScreen(page, 'wallet');
  const notice = page.locator('#node-notice');
  await notice.waitFor(LONG);
  seen.notice = await notice.locator('strong').textContent();
  // One notice for the screen; no card repeats the node's English.
  await page.waitForTimeout(1000);
  seen.englishOnScreen = await page.locator('section[data-screen="wallet"]').evaluate((el) => (el.innerText.match(/Could not read/g) || []).length);
  // Nor does the window: the node's words are in the log.
  seen.nodeWordsInWindow = await page.evaluate(() => /Could not read|rpcuser|\.cookie|노드의 말/.test(document.body.innerText));
  seen.noticesShown = await page.locator('#node-notice:not([hidden])').count();
  // Scrolled down a long screen, the notice stays in sight and every tab
  // still takes its own clicks.
  await page.evaluate(() => { document.body.style.paddingBottom = '3000px'; window.scrollTo(0, 2000); });
  seen.tabsCovered = await page.evaluate(() => [...document.querySelectorAll('#nav button')].filter((b) => {
    const r = b.getBoundingClientRect();
    const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
    return !b.contains(hit);
  }).map((b) => b.dataset.screen));
  seen.noticeInSight = await notice.evaluate((el) => el.getBoundingClientRect().top >= 0 && el.getBoundingClientRect().bottom <= window.innerHeight);
  await page.evaluate(() => { document.body.style.paddingBottom = ''; });

  // A name the chain refuses is stopped before the burn is asked about.
  const assets = await openScreen(page, 'assets');
  const form = assets.locator('form[data-form="issue"]');
  await form.locator('input[name="name"]').fill('MY..SHOP');
  await form.locator('input[name="qty"]').fill('1');
  await form.locator('button[type="submit"]').click();
  const error = form.locator('p.error[role="alert"]');
  await error.waitFor(LONG);
  seen.nameRefused = await error.textContent();
  assert.equal(seen.dialogs.length, 0, 'no question before a refused name');
  await shots(page, 'owner-away');
}

await main(async (page, pageErrors) => {
  // Each question is answered as the run says next; unasked, yes.
  const answers = [];
  page.on('dialog', (d) => {
    seen.dialogs.push(d.message());
    return answers.length && answers.shift() === false ? d.dismiss() : d.accept();
  });
  if (run === 'send') await send(page, answers);
  else if (run === 'conf') await conf(page);
  else if (run === 'shop') await shop(page, answers);
  else await away(page);
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
