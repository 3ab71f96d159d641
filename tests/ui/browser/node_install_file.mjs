// The node screen without the node program: its card points at the
// button below, the installer refuses the download, and the owner is
// offered 「다시 받기」 and 「받은 파일 고르기」; a file that is no archive
// puts nothing in place, the archive downloaded by hand does. Prints
// {missing, said, again, choose, shown, folded, dialogTitles, refused, faults,
// installed}
// as one JSON line (`shown` the part's text as the owner sees it, `folded` what
// 「자세히」 holds, `faults` the screen's layout with the file form open).
//   node node_install_file.mjs <page url> <not an archive> <archive>
import { main, pastStartUp, openScreen, layoutFaults } from './browser.mjs';

const [url, junk, archive] = process.argv.slice(2);
const seen = {};
const LONG = { timeout: 60000 };

await main(async (page) => {
  await pastStartUp(page, url);
  const node = await openScreen(page, 'node');
  const missing = node.locator('[data-note="programs-missing"]');
  await missing.waitFor(LONG);
  seen.missing = await missing.textContent();
  const install = node.locator('[data-part="node-install"]').first();
  await install.locator('button[data-command="node_programs_install"]').click();
  const said = install.locator('[data-install="said"]');
  await said.waitFor({ state: 'visible', ...LONG });
  seen.said = await said.textContent();
  seen.again = await install.locator('button[data-command="node_programs_install"]').textContent();
  const choose = install.locator('button[data-install="choose"]');
  seen.choose = await choose.isVisible();
  seen.shown = await install.innerText();
  seen.folded = await install.locator('details[data-more="node-install"]').textContent();

  // What the page asks of the desktop's file window: the card's title.
  await page.evaluate(() => {
    window.__qsDialogs = [];
    document.addEventListener('qs:invoke', (e) => {
      const [, command, body] = e.detail;
      if (command === 'plugin:dialog|open') window.__qsDialogs.push(JSON.parse(body).options || {});
    });
  });
  await choose.click();
  await page.waitForFunction(() => window.__qsDialogs.length > 0, null, LONG);
  seen.dialogTitles = await page.evaluate(() => window.__qsDialogs.map((o) => o.title));
  const form = install.locator('form[data-form="install-file"]');
  const put = async (path) => {
    await form.locator('input[name="install-file"]').fill(path);
    await form.locator('button[type="submit"]').click();
    await page.waitForFunction(() => {
      const part = document.querySelector('[data-screen="node"] [data-part="node-install"]');
      return !part.querySelector('.busy') && !part.querySelector('[data-install="said"]').hidden;
    }, null, LONG);
    return said.textContent();
  };
  seen.refused = await put(junk);
  seen.faults = await layoutFaults(page);
  seen.installed = await put(archive);
});

console.log(JSON.stringify(seen));
