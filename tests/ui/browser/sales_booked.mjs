// A phone order booked while the sales screen is shown: the screen shows
// its sales count, the test pays and mines the order, and the count goes up
// with no click. Prints {before, after, afterBlockMs}: the 판매 figure
// before and once it changed, and the time from the block (the marker
// file's content, milliseconds since the epoch) to the change.
//   node sales_booked.mjs <page url> <shown marker> <mined marker>
import { existsSync, readFileSync, writeFileSync } from 'node:fs';
import assert from 'node:assert/strict';
import { main, pastStartUp, openScreen } from './browser.mjs';

const [url, shownMarker, minedMarker] = process.argv.slice(2);
const seen = {};

// The sales figure of the period shown; given the figure it was, whether
// it changed.
const salesFigure = (was) => {
  const dt = [...document.querySelectorAll('[data-screen="sales"] dl.facts dt')].find((d) => d.textContent === '판매');
  const now = dt && dt.nextElementSibling ? dt.nextElementSibling.textContent : null;
  return was === undefined ? now : now !== null && now !== was;
};

await main(async (page, pageErrors) => {
  await pastStartUp(page, url);
  await openScreen(page, 'sales');
  await page.waitForFunction(salesFigure, null, { timeout: 30000 });
  seen.before = await page.evaluate(salesFigure);
  writeFileSync(shownMarker, 'shown');
  const until = Date.now() + 120000;
  while (!existsSync(minedMarker) && Date.now() < until) await new Promise((r) => setTimeout(r, 20));
  const mined = Number(readFileSync(minedMarker, 'utf8'));
  // Longer than a pass and a look, shorter than the screen's own reload.
  await page.waitForFunction(salesFigure, seen.before, { timeout: 20000 }).catch(() => {});
  seen.after = await page.evaluate(salesFigure);
  if (seen.after !== seen.before) seen.afterBlockMs = Date.now() - mined;
  assert.deepEqual(pageErrors, []);
});

console.log(JSON.stringify(seen));
