// The buy page's one script, served as a file: the page, then its texts
// translated and the assistant asked whether it is awake.
import { startBuyPage } from './page.mjs';

// Each step runs even when one before it throws, as separate scripts would.
try {
  startBuyPage();
} finally {
  if (typeof window.translateDom === 'function') window.translateDom(document.body);
  if (window.Tavik && typeof window.Tavik.status === 'function') {
    try {
      Promise.resolve(window.Tavik.status()).catch(function () {});
    } catch (e) {
      // no assistant
    }
  }
}
