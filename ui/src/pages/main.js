// The main window: the first-run mode choice, the start-up summary, and the
// navigation between the screens whose commands the core has.
import { invoke, probe, commands, nodeReach } from '../invoke.js';
import { NODE_UNREACHABLE } from '../failure.js';
import { on, tell } from '../events.js';
import { h, fill, rich } from '../dom.js';
import { elapsed } from '../format.js';
import { MODES } from '../modes.js';
import { initial, step, nextCall, reportLines } from '../firstrun.js';
import { SCREENS, visibleScreens, pickScreen } from '../screens.js';
import { nodeScreen } from '../screens/node.js';
import { walletScreen } from '../screens/wallet.js';
import { settingsScreen, askToQuit } from '../screens/settings.js';
import { plainScreen } from '../screens/plain.js';
import { shopScreen } from '../screens/shop.js';
import { ordersScreen } from '../screens/orders.js';
import { marketScreen } from '../screens/market.js';
import { bookingsScreen } from '../screens/bookings.js';
import { membersScreen } from '../screens/members.js';
import { doorCards } from '../screens/doors.js';
import { aiScreen } from '../screens/ai.js';
import { tavikScreen } from '../screens/tavik.js';
import { salesScreen } from '../screens/sales.js';
import { talkScreen } from '../screens/talk.js';
import { pairingScreen } from '../screens/pairing.js';
import { lanSyncScreen } from '../screens/lan_sync.js';
import { rewardsScreen } from '../screens/rewards.js';
import { addressBookCards } from '../screens/address_book.js';
import { assetCheckCard } from '../screens/asset_check.js';
import { assetKeepCard } from '../screens/asset_keep.js';
import { recoveryCheckCard } from '../screens/recovery_check.js';
import { startAutoSweep } from '../screens/system_sweep.js';
import { walletSecurity } from '../screens/wallet_security.js';
import { walletLinkCards } from '../screens/wallet_link.js';
import { artistCard } from '../screens/artist.js';
import { walletTools } from '../screens/wallet_tools.js';
import { backupCards } from '../screens/backups.js';
import { assetsScreen } from '../screens/assets.js';
import { createScreen } from '../screens/create.js';
import { nodeRepair } from '../screens/node_repair.js';
import { mapScreen } from '../screens/map.js';
import { miningScreen } from '../screens/mining.js';
import { careScreen } from '../screens/care.js';
import { voiceCards } from '../screens/voice.js';

const $ = (id) => document.getElementById(id);
const REPORT_POLL_MS = 1500;
const SYNC_POLL_MS = 3000;

// ---------------------------------------------------------------------------
// First run and the start-up summary

let run = initial;
let bootTold = false;
const startedAt = Date.now();

// The first time the owner has something to act on (the mode choice or the
// screens), the page says so on its console: start-up timing waits for it.
let contentTold = false;
function contentReady() {
  if (contentTold) return;
  contentTold = true;
  console.info('quillstone: content ready');
}

function renderStart() {
  const box = $('start');
  const nav = $('nav');
  const asking = run.phase === 'ask' || run.phase === 'saving' || run.phase === 'checking';
  nav.hidden = asking;
  $('screens').hidden = asking;
  if (run.phase === 'checking') {
    fill(box, h('p', { class: 'busy' }, h('span', { class: 'spinner' }), '불러오는 중…'),
      run.error ? h('p', { class: 'error', role: 'alert', text: run.error }) : '');
  } else if (run.phase === 'ask' || run.phase === 'saving') {
    fill(box, 
      h('div', { class: 'card first-run', id: 'mode-ask' },
        h('h2', { text: '이 컴퓨터를 어디에 쓰실 건가요?' }),
        h('p', { class: 'muted', text: '나중에 설정에서 바꿀 수 있습니다.' }),
        h('div', { class: 'modes' },
          MODES.map((m) => h('button', {
            type: 'button', class: 'mode', 'data-mode': m.id, disabled: run.phase === 'saving',
            onclick: () => advance({ type: 'choose', mode: m.id }),
          }, h('strong', { text: m.label }), h('span', { text: m.says })))),
        h('p', { class: 'error', role: 'alert', hidden: !run.error, text: run.error })));
    contentReady();
  } else if (run.phase === 'waiting') {
    fill(box, h('div', { class: 'card summary' },
      h('p', { class: 'busy', role: 'status' }, h('span', { class: 'spinner' }), '시작 준비 중… ', h('span', { class: 'elapsed', text: elapsed(Date.now() - startedAt) })),
      run.error ? h('p', { class: 'error', text: run.error }) : null));
  } else if (run.phase === 'report') {
    const lines = reportLines(run.report, reportSync);
    fill(box, h('div', { class: 'card summary', id: 'boot-report' },
      h('h2', { text: '시작 요약' }),
      lines.length ? h('ul', {}, lines.map((l) => h('li', { class: l.kind }, rich(l.text)))) : h('p', { text: '알려 드릴 것이 없습니다.' }),
      h('div', { class: 'actions' }, h('button', { type: 'button', onclick: () => advance({ type: 'dismiss' }) }, '닫기'))));
  } else {
    fill(box);
  }
}

// While the summary shows a node it started, the node's figures are read
// as the node screen reads them, so that both say the same.
let reportSync = null;
async function followSync() {
  while (run.phase === 'report' && (run.report.started || []).some((s) => s.reindexing === false)) {
    try {
      const sync = await invoke('node_status');
      if (JSON.stringify(sync) !== JSON.stringify(reportSync) && run.phase === 'report') {
        reportSync = sync;
        renderStart();
      }
    } catch (e) {
      // Not answering yet: the start's own note stays.
      if (e.notFound) return;
    }
    await new Promise((r) => setTimeout(r, SYNC_POLL_MS));
  }
}

async function advance(event) {
  const before = run;
  run = step(run, event);
  // An event the state ignores (a second click, say) calls nothing again.
  if (run === before && event.type !== 'start') return;
  renderStart();
  // The services the boot step started show at once on the open screen,
  // and the cards that read what the boot step wrote read it again.
  if (run.phase === 'report' && !bootTold) {
    bootTold = true;
    if (built.has(current)) built.get(current).refresh();
    tell('boot-done', run.report);
    followSync();
  }
  const call = nextCall(run);
  if (!call) return;
  if (run.phase === 'waiting') startScreens();
  // A pending report and a failed read are asked again after a pause.
  if (event.type === 'failed' || (event.type === 'report' && call.command === 'boot_report')) {
    await new Promise((r) => setTimeout(r, REPORT_POLL_MS));
  }
  try {
    const value = await invoke(call.command, call.args);
    if (call.command === 'boot_report') return advance({ type: 'report', report: value });
    return advance({ type: 'mode', mode: value });
  } catch (e) {
    // Without a start-up report command there is no summary to wait for.
    if (e.notFound && call.command === 'boot_report') return advance({ type: 'report', report: { notes: [], started: [], skipped: [] } });
    return advance({ type: 'failed', text: e.message });
  }
}

// ---------------------------------------------------------------------------
// Screens

// Screens lead to each other only where the other one is shown.
const goTo = { has: (id) => visibleScreens(commands).some((s) => s.id === id), open: (id) => open(id) };
// A screen with more cards below its own: refreshed together, and each
// told when the owner leaves the screen.
function withParts(screen, ...parts) {
  screen.el.append(...parts.map((p) => p.el));
  return {
    el: screen.el,
    everyMs: screen.everyMs,
    refresh: () => Promise.all([screen.refresh(), ...parts.map((p) => p.refresh())]),
    leave: () => [screen, ...parts].forEach((p) => p.leave && p.leave()),
  };
}
const FACTORIES = {
  node: () => withParts(nodeScreen(), nodeRepair()),
  wallet: () => withParts(walletScreen(), walletSecurity(), walletTools(), walletLinkCards(), addressBookCards()),
  settings: () => withParts(settingsScreen(), backupCards(), recoveryCheckCard()),
  assets: () => withParts(assetsScreen(), artistCard(), assetCheckCard(), assetKeepCard()),
  create: createScreen,
  shop: () => shopScreen({ goTo }),
  orders: ordersScreen,
  market: marketScreen,
  bookings: bookingsScreen,
  members: () => withParts(membersScreen(), doorCards()),
  ai: () => withParts(aiScreen(), voiceCards()),
  tavik: () => tavikScreen({ goTo }),
  sales: salesScreen,
  talk: talkScreen,
  pairing: pairingScreen,
  map: mapScreen,
  mining: miningScreen,
  care: careScreen,
  lan_sync: () => lanSyncScreen(),
  rewards: rewardsScreen,
};
const built = new Map();
let current = null;
// The screen whose element is in the window.
let shownScreen = null;
let timer = null;
let screensStarted = false;

// One notice for the whole window while the node cannot be reached: the
// cards stay quiet about it.
nodeReach.watch((detail) => {
  const box = $('node-notice');
  if (!detail) return fill(box), (box.hidden = true);
  box.hidden = false;
  fill(box,
    h('strong', { text: detail || NODE_UNREACHABLE }),
    ' ',
    goTo.has('node') && current !== 'node' ? h('button', { type: 'button', class: 'small', onclick: () => open('node') }, '노드 화면 열기') : null);
});

function open(id) {
  const visible = visibleScreens(commands);
  const pick = pickScreen(id, visible);
  if (timer) clearInterval(timer);
  timer = null;
  // Each screen finds out again whether the node answers it.
  if (pick !== current) nodeReach.forget();
  // What a screen shows only while it is open (recovery words) goes now.
  if (current && current !== pick && built.get(current)?.leave) built.get(current).leave();
  current = pick;
  for (const b of $('nav').querySelectorAll('button')) b.setAttribute('aria-current', b.dataset.screen === pick ? 'page' : 'false');
  const holder = $('screens');
  if (!pick) {
    fill(holder, h('p', { class: 'muted', text: '보여 드릴 화면이 없습니다.' }));
    return Promise.resolve();
  }
  let s = built.get(pick);
  if (!s) {
    const def = SCREENS.find((x) => x.id === pick);
    s = (FACTORIES[pick] || (() => plainScreen(def)))();
    built.set(pick, s);
  }
  fill(holder, s.el);
  // Another screen opens at its top, not at the last one's scroll.
  if (pick !== shownScreen) window.scrollTo(0, 0);
  shownScreen = pick;
  // A screen says when its first load is in: typing before then would be
  // overwritten by the load.
  const loaded = Promise.resolve(s.refresh()).finally(() => (s.el.dataset.ready = 'true'));
  if (s.everyMs) timer = setInterval(() => current === pick && s.refresh(), s.everyMs);
  return loaded;
}

function renderNav() {
  const visible = visibleScreens(commands);
  fill($('nav'), visible.map((s) =>
    h('button', { type: 'button', 'data-screen': s.id, onclick: () => open(s.id) }, s.label)));
  return open(current);
}

async function startScreens() {
  if (screensStarted) return;
  screensStarted = true;
  await Promise.all(SCREENS.map((s) => probe(s.probe)));
  const first = renderNav();
  startAutoSweep();
  // Said once the first screen's content is drawn, not when only the header is.
  await first.catch(() => {});
  // A window not shown paints no frame: the timer says it then.
  await new Promise((r) => { requestAnimationFrame(() => r()); setTimeout(r, 100); });
  contentReady();
}

// ---------------------------------------------------------------------------
// Closing the window only asks; the program ends when the owner agrees.

on('tavik-close-requested', async () => {
  await invoke('tavik_take_close_request');
  await askToQuit($('quit-error'));
}).catch(() => {});

// Until a mode is chosen the screens wait: the boot step waits too.
advance({ type: 'start' });
setInterval(() => {
  if (run.phase === 'waiting') {
    const e = document.querySelector('#start .elapsed');
    if (e) e.textContent = elapsed(Date.now() - startedAt);
  }
}, 1000);
