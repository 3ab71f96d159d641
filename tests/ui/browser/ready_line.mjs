// The page's ready line: written on its console once the first screen's
// content and the tabs are drawn, not while only the header is, nor while
// they wait for their frame. Prints {atReady}: what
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
    // A busy computer: each frame the page asks for comes a quarter second
    // late. The frames that begin after the tabs and the first screen are
    // in place are counted by their start times: a second one means the
    // first reached the screen.
    const frame = window.requestAnimationFrame.bind(window);
    const starts = new Set();
    let placedAt = null;
    window.requestAnimationFrame = (cb) => frame(() => setTimeout(() => frame((t) => {
      if (placedAt !== null && t > placedAt) starts.add(t);
      cb(t);
    }), 250));
    new MutationObserver(() => {
      const screen = document.querySelector('#screens section[data-screen][data-ready="true"]');
      if (placedAt === null && screen && document.querySelectorAll('#nav button').length) placedAt = performance.now();
    }).observe(document, { subtree: true, childList: true, attributes: true });
    const info = console.info.bind(console);
    console.info = (...args) => {
      if (args[0] === 'quillstone: content ready') {
        const screen = document.querySelector('#screens section[data-screen]');
        window.qsAtReady = {
          tabs: document.querySelectorAll('#nav button').length,
          screen: screen ? screen.dataset.screen : null,
          screenReady: !!(screen && screen.dataset.ready === 'true'),
          screenText: screen ? screen.innerText.length : 0,
          framesSincePlaced: starts.size,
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
