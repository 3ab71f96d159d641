// The customer page's one script, served as a file: the page, then its
// texts translated, then the question box hidden while the assistant sleeps.
import { startCustomerPage } from './page.mjs';

// Each step runs even when one before it throws, as separate scripts would.
try {
  startCustomerPage();
} finally {
  if (typeof window.translateDom === 'function') window.translateDom(document.body);
  tavikCheck();
}

function tavikCheck() {
  var T = window.Tavik;
  if (!T || typeof T.status !== 'function') return;
  Promise.resolve(T.status()).then(function (v) {
    var awake = v !== null && typeof v === 'object' ? v.awake === true : v === true;
    if (awake) return;
    if (window.QSPage) window.QSPage.state.tavikAsleep = true;
    document.querySelectorAll('[data-tavik]').forEach(function (el) { el.hidden = true; });
  }, function () {});
}
