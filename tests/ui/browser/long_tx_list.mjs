// The wallet's list of all transactions when there are 10,000: the newest
// rows show at once and the rest come as the owner scrolls down, until the
// oldest; the screen opened again draws as far as the owner had gone. The
// node wallet's answer is the flow's own. Prints {first, firstDrawn,
// partway, again, all, inOrder} as one JSON line: the first row's
// transaction, the rows drawn at first, after scrolling partway, after
// the screen was opened again, and at the end, and whether the rows at the
// end are every transaction newest first.
// With "end", the owner instead holds the window at the page's end, as a
// scroll thumb held at the bottom keeps it, until the oldest row is drawn;
// it prints {left, frames, drawn}: the rows not yet drawn when the owner
// began to hold, the frames until every row was drawn, and the rows drawn
// then.
//   node long_tx_list.mjs <page url> [end]
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, mode] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };
const N = 10000;

// Oldest first, as the node lists them; the list shows the newest first.
const now = Math.floor(Date.now() / 1000);
const txid = (i) => i.toString(16).padStart(64, '0');
const transactions = [];
for (let i = N - 1; i >= 0; i--) {
  transactions.push({ txid: txid(i), time: now - 60 - i * 600, category: i % 2 ? 'receive' : 'send', amount: i % 2 ? 1 : -1, confirmations: 1 + i, abandoned: false });
}
const answer = JSON.stringify({ k: 'v', v: { transactions, lastblock: '00'.repeat(32) } });

async function holdAtTheEnd(page) {
  Object.assign(seen, await page.evaluate((n) => new Promise((resolve) => {
    const drawn = () => document.querySelectorAll('table[data-list="all"] tbody tr').length;
    const left = n - drawn();
    let frames = 0;
    const down = () => window.scrollTo(0, document.documentElement.scrollHeight);
    const frame = () => {
      if (drawn() >= n || frames > 2000) return resolve({ left, frames, drawn: drawn() });
      frames++;
      down();
      requestAnimationFrame(frame);
    };
    down();
    requestAnimationFrame(frame);
  }), N));
}

await main(async (page) => {
  await page.route('**/__invoke/wallet_since', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: answer }));
  await pastStartUp(page, url);
  const wallet = await openScreen(page, 'wallet');
  const rows = wallet.locator('table[data-list="all"] tbody tr');
  const drawn = () => rows.count();
  await wallet.locator('button[data-command="wallet_since"]').click();
  await rows.first().waitFor(LONG);
  if (mode === 'end') return holdAtTheEnd(page);
  seen.first = await rows.first().getAttribute('data-txid');
  seen.firstDrawn = await drawn();

  // The owner scrolls down with the wheel until `enough` rows are in.
  const scrollUntil = async (enough) => {
    await page.mouse.move(560, 400);
    for (let n = await drawn(), wheels = 0; n < enough; wheels++) {
      if (wheels > 3000) throw new Error(`scrolling drew no more than ${n} rows`);
      await page.mouse.wheel(0, 4000);
      await page.waitForFunction(([m, sel]) => document.querySelectorAll(sel).length > m || window.scrollY + innerHeight < document.documentElement.scrollHeight - 1,
        [n, '[data-list="all"] tbody tr'], LONG);
      n = await drawn();
    }
  };
  await scrollUntil(500);
  seen.partway = await drawn();

  await openScreen(page, 'orders');
  await openScreen(page, 'wallet');
  await rows.first().waitFor(LONG);
  seen.again = await drawn();

  await scrollUntil(N);
  seen.all = await drawn();
  const expected = Array.from({ length: N }, (_, i) => txid(i)).join(',');
  seen.inOrder = (await rows.evaluateAll((trs) => trs.map((tr) => tr.dataset.txid).join(','))) === expected;
});

console.log(JSON.stringify(seen));
