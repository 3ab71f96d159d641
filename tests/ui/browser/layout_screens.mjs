// Every screen the window offers, opened in turn from its tab and looked
// at the window's smallest size and at full HD: what runs past its card or
// breaks its words in a squeezed table cell. Prints {screens, faults} as
// one JSON line: the screens opened, and per screen its faults (none when
// it fits).
//   node layout_screens.mjs <page url>
import { main, pastStartUp, openScreen, layoutFaults } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = { screens: [], faults: {} };

await main(async (page) => {
  await pastStartUp(page, url);
  // The navigation is drawn whole once the screens' probes are in.
  const tabs = page.locator('#nav button[data-screen]');
  await tabs.first().waitFor({ timeout: 30000 });
  const ids = await tabs.evaluateAll((bs) => bs.map((b) => b.dataset.screen));
  for (const id of ids) {
    await openScreen(page, id);
    seen.screens.push(id);
    const faults = await layoutFaults(page);
    if (faults.length) seen.faults[id] = faults;
  }
});

console.log(JSON.stringify(seen));
