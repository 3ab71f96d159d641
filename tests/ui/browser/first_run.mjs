// First run: the mode is asked with three labels, the choice reaches the
// core, and the start-up summary appears. Prints which screens the
// navigation shows, by their opening command, as one JSON line:
// {screens: [{probe, shown}]}.
//   node first_run.mjs <page url>
import assert from 'node:assert/strict';
import { main, shots } from './browser.mjs';
import { SCREENS } from '../../../ui/src/screens.js';

const url = process.argv[2];

await main(async (page, pageErrors) => {
  await page.goto(url);
  const ask = page.locator('#mode-ask');
  await ask.waitFor({ timeout: 20000 });
  assert.deepEqual(await ask.locator('button.mode strong').allTextContents(), ['돕기', '지갑', '장사']);
  assert.equal(await page.locator('#nav').isHidden(), true, 'no screens before a mode is chosen');
  await shots(page, 'first-run');

  await ask.locator('button[data-mode="wallet"]').click();
  const report = page.locator('#boot-report');
  await report.waitFor({ timeout: 60000 });
  const lines = await report.locator('li').allTextContents();
  assert.ok(lines.some((l) => l.startsWith('노드')), `the node is among what started: ${JSON.stringify(lines)}`);
  // Once the node answers, its line tells the node's own figures.
  const nodeLine = report.locator('li.started', { hasText: '(블록 ' });
  await nodeLine.waitFor({ timeout: 30000 });
  const told = await nodeLine.textContent();
  await page.locator('#nav button[data-screen="node"]').waitFor({ timeout: 20000 });
  await shots(page, 'boot-report');

  const shown = await page.locator('#nav button').evaluateAll((bs) => bs.map((b) => b.dataset.screen));
  await report.locator('button').click();
  await report.waitFor({ state: 'detached' });
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify({ screens: SCREENS.map((s) => ({ probe: s.probe, shown: shown.includes(s.id) })), nodeLine: told }));
});
