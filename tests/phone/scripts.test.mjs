// The pages run only scripts the shop computer serves as files: each page's
// policy allows no inline script, the page holds none, and opening it meets
// no refusal of that policy and no script error, its own script having run
// to its end.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { openPhone } from './fixture.mjs';
import { openRolePage, roleSuite } from './seal_support.mjs';
import { LOCAL } from './wallet_phone.mjs';

const suite = roleSuite();

// Refusals of the page's policy, kept from before its first script.
const watchPolicy = (page) =>
  page.addInitScript(() => {
    window.__refused = [];
    document.addEventListener('securitypolicyviolation', (e) => window.__refused.push(e.violatedDirective + ' ' + e.blockedURI));
  });

// [path, who opens it (a role, a guest's phone, or the shop computer's own
// browser, which alone is served the wallet), the sign that the page's
// script ran to its end]
const GUEST = null;
const COMPUTER = 'computer';
const PAGES = [
  ['/admin', 'owner', () => !!window.QUORN_HELP],
  ['/staff', 'staff', () => !!window.QUORN_HELP],
  ['/scan', 'scanner', () => !!window.QUORN_HELP && document.activeElement.id === 'q'],
  ['/buy?id=none', GUEST, () => document.getElementById('name').textContent !== '불러오는 중…'],
  ['/', GUEST, () => !!window.QSPage],
  ['/shops', GUEST, () => !!window.QUORN_HELP && window.QUORN_SCREEN === '가게·물건'],
  ['/wallet', COMPUTER, () => !!window.QUORN_HELP && !!window.QSWallet],
];

test('every page runs its served scripts under a policy that allows no inline script', async () => {
  for (const [path, role, ran] of PAGES) {
    let s;
    if (role === COMPUTER) {
      s = await openPhone(suite.browser, { serve: { [LOCAL]: suite.shop.base } });
      await watchPolicy(s.page);
      await s.page.goto(LOCAL + path);
    } else if (role) {
      s = await openRolePage(suite, path.split('?')[0], role, {}, watchPolicy);
    } else {
      s = await openPhone(suite.browser);
      await watchPolicy(s.page);
      await s.page.goto(suite.shop.base + path);
    }
    await s.page.waitForFunction(ran);
    const policy = await s.page.getAttribute('meta[http-equiv="Content-Security-Policy"]', 'content');
    assert.equal(/script-src ([^;]*)/.exec(policy)[1], "'self'", path);
    const inline = await s.page.evaluate(
      () => [...document.scripts].filter((e) => !e.src && e.type !== 'application/json').length,
    );
    assert.equal(inline, 0, path);
    assert.deepEqual(await s.page.evaluate(() => window.__refused), [], path);
    assert.deepEqual(s.errors, [], path);
    // The directory asks the shop's Nostr relays, which no test reaches:
    // the fixture refuses them, and nothing else may be asked.
    if (path === '/shops') {
      const others = s.foreign.filter((url) => !url.startsWith('wss://'));
      assert.ok(others.length < s.foreign.length, 'the directory asked no relay');
      s.foreign.splice(0, s.foreign.length, ...others);
    }
    await s.close();
  }
});
