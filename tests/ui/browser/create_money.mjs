// The creation wizard against a wallet that cannot pay: the brand's step
// says the need and the balance and asks nothing; then, once the test has
// paid the wallet enough and made the node refuse the issue, the question
// comes and the node's refusal shows in Korean alone. Prints {short,
// dialogsWhenShort, issuesWhenShort, dialogs, refused}.
//   node create_money.mjs <page url> <brand> <short marker> <funded marker>
import { existsSync, writeFileSync } from 'node:fs';
import { main, pastStartUp } from './browser.mjs';
import { beginRecord } from './create_begin.mjs';

const [url, brand, shortMarker, fundedMarker] = process.argv.slice(2);
const LONG = { timeout: 30000 };
const seen = { dialogs: [] };

await main(async (page) => {
  page.on('dialog', (d) => {
    seen.dialogs.push(d.message());
    d.accept();
  });
  await pastStartUp(page, url);
  const { card, issue } = await beginRecord(page, { title: '달빛 연작', brand });
  const error = card.locator(':scope > p.error[role="alert"]');
  const calls = () => page.evaluate(() => window.__qsCalls.filter((c) => c === 'create_issue').length);

  await issue.click();
  await error.filter({ hasText: 'RVN' }).waitFor(LONG);
  seen.short = await error.textContent();
  seen.dialogsWhenShort = seen.dialogs.length;
  seen.issuesWhenShort = await calls();

  writeFileSync(shortMarker, 'short seen');
  const until = Date.now() + 60000;
  while (!existsSync(fundedMarker) && Date.now() < until) await new Promise((r) => setTimeout(r, 50));
  await issue.click();
  await error.filter({ hasText: '잔액' }).waitFor(LONG);
  seen.refused = await error.textContent();
});

console.log(JSON.stringify(seen));
