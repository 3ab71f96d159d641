// The words-restore card on a computer without the node program: the one
// sentence that says why it cannot go on, nothing above it about a stopped
// node, and the program's own installer offered, run and followed to its
// end, in Korean only. Prints {blocked, said, installSaid, installText}.
//   node words_restore_blocked.mjs <page url>
import { main, pastStartUp, openScreen } from './browser.mjs';

const url = process.argv[2];
const seen = {};

await main(async (page) => {
  await pastStartUp(page, url);
  const wallet = await openScreen(page, 'wallet');
  const card = wallet.locator('[data-card="words-restore"]');
  const blocked = card.locator('p').filter({ hasText: '되살릴 수 없습니다' });
  await blocked.waitFor({ timeout: 30000 });
  seen.blocked = await blocked.textContent();
  seen.said = await card.locator('p:visible').allTextContents();

  const install = card.locator('[data-part="node-install"]');
  await install.locator('button[data-command="node_programs_install"]').click();
  const said = install.locator('[data-install="said"]');
  await said.waitFor({ state: 'visible', timeout: 60000 });
  seen.installSaid = await said.textContent();
  seen.installText = await install.innerText();
});

console.log(JSON.stringify(seen));
