// The wallet's list of all transactions across its 30-second refreshes
// with the owner far down it: the rows of transactions that did not change
// stay the same elements, new transactions come in at the top, a changed
// transaction's row changes in place, a transaction gone leaves, and the
// row at the window's top stays where it was on screen. The refresh is the
// screen's own timer, run when the flow says. Prints, for the refresh that
// brought new and changed transactions and for the one that also lost one,
// {top, kept, fresh, confirmations, kind, gone, moved, drawn} as one JSON
// line: the first rows' transactions, whether every row still listed is the
// element it was, whether the new rows are new, the changed rows' texts
// (each read once the owner has scrolled to it: one is near the window's
// top, the other hundreds of rows above it), whether the lost one's row is
// gone, how far the row at the window's top moved on screen (px), and the
// rows drawn before and after; and, for two rows far above the window
// changed at two more refreshes (one of them back as it was), their texts
// before and once scrolled to.
//   node tx_list_refresh.mjs <page url>
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 30000 };
const N = 2000;

const now = Math.floor(Date.now() / 1000);
const txid = (i) => i.toString(16).padStart(64, '0');
// Newest first here; the node lists them oldest first.
let transactions = [];
for (let i = 0; i < N; i++) {
  transactions.push({ txid: txid(i), vout: 0, time: now - 600 - i * 600, category: i % 2 ? 'receive' : 'send', amount: i % 2 ? 1 : -1, confirmations: 1 + i, abandoned: false });
}
const answer = () => JSON.stringify({ k: 'v', v: { transactions: transactions.slice().reverse(), lastblock: '00'.repeat(32) } });
const newTx = (name, ago) => ({ txid: name.padEnd(64, 'f'), vout: 0, time: now - ago, category: 'receive', amount: 2, confirmations: 0 });

await main(async (page) => {
  // The screens' timers: the flow runs a 30-second one when it says.
  await page.addInitScript(() => {
    const set = window.setInterval;
    const clear = window.clearInterval;
    const live = new Map();
    window.setInterval = (fn, ms, ...rest) => {
      const id = set(fn, ms, ...rest);
      if (ms === 30000) live.set(id, fn);
      return id;
    };
    window.clearInterval = (id) => {
      live.delete(id);
      return clear(id);
    };
    window.__qsRunTimers = () => [...live.values()].forEach((fn) => fn());
  });
  await page.route('**/__invoke/wallet_since', (route) => route.fulfill({ status: 200, contentType: 'application/json', body: answer() }));
  await pastStartUp(page, url);
  const wallet = await openScreen(page, 'wallet');
  const rows = wallet.locator('table[data-list="all"] tbody tr');
  await wallet.locator('button[data-command="wallet_since"]').click();
  await rows.first().waitFor(LONG);

  // The owner scrolls down with the wheel until 600 rows are in, then puts
  // the 400th at the window's top.
  await page.mouse.move(560, 400);
  while ((await rows.count()) < 600) {
    const n = await rows.count();
    await page.mouse.wheel(0, 4000);
    await page.waitForFunction(([m, sel]) => document.querySelectorAll(sel).length > m || window.scrollY + innerHeight < document.documentElement.scrollHeight - 1,
      [n, '[data-list="all"] tbody tr'], LONG);
  }
  const watched = txid(400);
  const row = (id) => wallet.locator(`tr[data-txid="${id}"]`);
  const frames = () => page.evaluate(() => new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => setTimeout(resolve, 0)))));
  const toWatched = async () => {
    await row(watched).evaluate((tr) => window.scrollBy(0, tr.getBoundingClientRect().top - 120));
    await frames();
  };
  await toWatched();

  const refreshed = async (change, name) => {
    const drawn = await rows.count();
    await rows.evaluateAll((trs) => trs.forEach((tr) => (tr.keptMark = true)));
    const before = await row(watched).evaluate((tr) => tr.getBoundingClientRect().top);
    const { fresh, changed, lost } = change();
    const asked = await page.evaluate(() => window.__qsAnswered.filter((c) => c === 'wallet_since').length);
    await page.evaluate(() => window.__qsRunTimers());
    await page.waitForFunction((m) => window.__qsAnswered.filter((c) => c === 'wallet_since').length > m, asked, LONG);
    await row(fresh[0]).waitFor({ state: 'attached', ...LONG });
    const out = await rows.evaluateAll((trs, [freshIds, lostId, listed]) => {
      const by = new Map(trs.map((tr) => [tr.dataset.txid, tr]));
      const still = new Set(listed);
      return {
        top: trs.slice(0, freshIds.length + 2).map((tr) => tr.dataset.txid),
        kept: trs.filter((tr) => still.has(tr.dataset.txid)).every((tr) => tr.keptMark === true),
        fresh: freshIds.every((id) => by.has(id) && by.get(id).keptMark === undefined),
        gone: lostId === null || !by.has(lostId),
      };
    }, [fresh, lost, transactions.map((x) => x.txid).filter((id) => !fresh.includes(id))]);
    out.moved = (await row(watched).evaluate((tr) => tr.getBoundingClientRect().top)) - before;
    out.drawn = [drawn, await rows.count()];
    // Each changed row as the owner sees it, scrolled to.
    out.confirmations = [];
    out.kind = [];
    for (const id of changed) {
      await row(id).evaluate((tr) => tr.scrollIntoView({ block: 'center' }));
      await frames();
      out.confirmations.push(await row(id).evaluate((tr) => tr.cells[3].textContent));
      out.kind.push(await row(id).evaluate((tr) => tr.cells[1].textContent));
    }
    await toWatched();
    seen[name] = out;
  };

  // Three new, two changed: one above the window, one below its top row.
  await refreshed(() => {
    const fresh = [newTx('a1', 30), newTx('a2', 40), newTx('a3', 50)];
    transactions = [...fresh, ...transactions];
    const changed = [txid(4), txid(450)];
    for (const id of changed) {
      const x = transactions.find((t) => t.txid === id);
      x.confirmations = 99999;
      x.abandoned = true;
    }
    return { fresh: fresh.map((x) => x.txid), changed, lost: null };
  }, 'newAndChanged');

  // One more new, one gone above the window.
  await refreshed(() => {
    const fresh = [newTx('b1', 20)];
    const lost = txid(100);
    transactions = [...fresh, ...transactions.filter((x) => x.txid !== lost)];
    return { fresh: fresh.map((x) => x.txid), changed: [], lost };
  }, 'newAndGone');

  // Far above the window, one row changed at a refresh and back at the
  // next, another changed at both: what each shows, before (not written
  // yet, far from the window) and once scrolled to.
  const refresh = async () => {
    const asked = await page.evaluate(() => window.__qsAnswered.filter((c) => c === 'wallet_since').length);
    await page.evaluate(() => window.__qsRunTimers());
    await page.waitForFunction((m) => window.__qsAnswered.filter((c) => c === 'wallet_since').length > m, asked, LONG);
    await frames();
  };
  const back = transactions.find((x) => x.txid === txid(300));
  const twice = transactions.find((x) => x.txid === txid(320));
  const was = [back.confirmations, twice.confirmations];
  back.confirmations = 77777;
  twice.confirmations = 55555;
  await refresh();
  back.confirmations = was[0];
  twice.confirmations = 66666;
  await refresh();
  seen.changedBack = { far: [], seen: [] };
  for (const id of [back.txid, twice.txid]) seen.changedBack.far.push(await row(id).evaluate((tr) => tr.cells[3].textContent));
  for (const id of [back.txid, twice.txid]) {
    await row(id).evaluate((tr) => tr.scrollIntoView({ block: 'center' }));
    await frames();
    seen.changedBack.seen.push(await row(id).evaluate((tr) => tr.cells[3].textContent));
  }
});

console.log(JSON.stringify(seen));
