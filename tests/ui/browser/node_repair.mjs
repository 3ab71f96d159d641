// The node screen's repair cards: the consent to read the chain again at
// the next start, a reindex run started and followed to its end, and the
// chain's health. Prints {window} as one JSON line: the closed-hours line.
//   node node_repair.mjs <page url>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen } from './browser.mjs';

const url = process.argv[2];

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => d.accept());
  await pastStartUp(page, url);
  const node = await openScreen(page, 'node');
  const card = node.locator('[data-card="reindex"]');
  const factIs = (label, value) =>
    page.waitForFunction(([l, v]) => [...document.querySelectorAll('[data-card="reindex"] dt')].some((dt) => dt.textContent === l && dt.nextElementSibling.textContent === v), [label, value], { timeout: 60000 });
  await card.locator('dt', { hasText: '주소 색인' }).waitFor({ timeout: 20000 });
  const closed = card.locator('.reindex-window p');
  await closed.first().waitFor({ timeout: 20000 });

  await card.locator('input[name="reindex-armed"]').check();
  await factIs('다시 읽기', '다음에 노드를 켤 때 합니다');

  await card.locator('button[data-command="reindex_start"]').click();
  await card.locator('p.ok[role="status"]').waitFor({ timeout: 60000 });
  await card.locator('.reindex-progress', { hasText: '다시 읽기를 마쳤습니다. 색인이 답합니다.' }).waitFor({ timeout: 60000 });
  await factIs('주소 색인', '켜져 있고 다 만들어짐');
  assert.equal(await card.locator('p.error').isHidden(), true);
  await node.locator('[data-card="chain-health"] p.ok', { hasText: '장부에 이상한 곳이 보이지 않습니다.' }).waitFor({ timeout: 20000 });
  await card.scrollIntoViewIfNeeded();
  await shots(page, 'node-repair');

  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify({ window: await closed.first().textContent() }));
});
