// The page's ready line: written on its console once the first screen's
// content is drawn, not while only the header is. Prints {atReady}: what
// the page held the moment the line was written, and the scripts it had
// fetched by then (each named without its build hash).
//   node ready_line.mjs <page url>
import { main } from './browser.mjs';

const [url] = process.argv.slice(2);
const seen = {};

await main(async (page) => {
  const scripts = [];
  page.on('request', (r) => {
    const m = /\/assets\/([a-z_]+)(?:-[A-Z0-9]+)?\.js$/.exec(new URL(r.url()).pathname);
    if (m) scripts.push(m[1]);
  });
  await page.addInitScript(() => {
    const info = console.info.bind(console);
    console.info = (...args) => {
      if (args[0] === 'quillstone: content ready') {
        const screen = document.querySelector('#screens section[data-screen]');
        window.qsAtReady = {
          tabs: document.querySelectorAll('#nav button').length,
          screen: screen ? screen.dataset.screen : null,
          screenReady: !!(screen && screen.dataset.ready === 'true'),
          screenText: screen ? screen.innerText.length : 0,
        };
      }
      return info(...args);
    };
  });
  await page.goto(url);
  await page.waitForFunction(() => window.qsAtReady, null, { timeout: 60000 });
  seen.atReady = await page.evaluate(() => window.qsAtReady);
  seen.scripts = scripts;
});

console.log(JSON.stringify(seen));
