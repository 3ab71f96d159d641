// The main window: the first-run mode choice, the start-up summary, and the
// navigation between the screens whose commands the core has.
import { invoke, probe, commands, nodeReach } from '../invoke.js';
import { NODE_UNREACHABLE, failureWords, failureLine } from '../failure.js';
import { on, tell } from '../events.js';
import { h, fill, rich, notesFollowSteps } from '../dom.js';
import { elapsed } from '../format.js';
import { MODES } from '../modes.js';
import { initial, step, nextCall, reportLines } from '../firstrun.js';
import { SCREENS, visibleScreens, pickScreen } from '../screens.js';

const $ = (id) => document.getElementById(id);
const REPORT_POLL_MS = 1500;
const SYNC_POLL_MS = 3000;

// ---------------------------------------------------------------------------
// First run and the start-up summary

let run = initial;
let bootTold = false;
const startedAt = Date.now();

// The first time the owner has something to act on (the mode choice or the
// screens), the page says so on its console once it is on the screen:
// start-up timing waits for it.
let contentTold = false;
function contentReady() {
  if (contentTold) return;
  contentTold = true;
  drawn().then(() => console.info('quillstone: content ready'));
}

// Resolves once what the page holds now has been drawn: a frame begun after
// the next one means that one reached the screen. A window not shown draws
// no frame; it says so at once, or as soon as it is put away.
function drawn() {
  return new Promise((resolve) => {
    const done = () => {
      document.removeEventListener('visibilitychange', hidden);
      resolve();
    };
    const hidden = () => document.visibilityState === 'hidden' && done();
    if (document.visibilityState === 'hidden') return done();
    document.addEventListener('visibilitychange', hidden);
    requestAnimationFrame(() => requestAnimationFrame(done));
  });
}

function renderStart() {
  const box = $('start');
  const nav = $('nav');
  const asking = run.phase === 'ask' || run.phase === 'saving' || run.phase === 'checking';
  nav.hidden = asking;
  $('screens').hidden = asking;
  if (run.phase === 'checking') {
    fill(box, h('p', { class: 'busy' }, h('span', { class: 'spinner' }), '불러오는 중…'),
      run.error ? h('p', { class: 'error', role: 'alert' }, failureWords(run.error)) : '');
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
        h('p', { class: 'error', role: 'alert', hidden: !run.error }, run.error ? failureWords(run.error) : '')));
    contentReady();
  } else if (run.phase === 'waiting') {
    fill(box, h('div', { class: 'card summary' },
      h('p', { class: 'busy', role: 'status' }, h('span', { class: 'spinner' }), '시작 준비 중… ', h('span', { class: 'elapsed', text: elapsed(Date.now() - startedAt) })),
      run.error ? failureLine(run.error) : null));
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
    return advance({ type: 'failed', failure: e });
  }
}

// ---------------------------------------------------------------------------
// Screens

// Screens lead to each other only where the other one is shown.
// Opening one resolves once its element is in the window (its script
// fetched), so what is told to it then reaches it.
const goTo = { has: (id) => visibleScreens(commands).some((s) => s.id === id), open: (id) => place(id).then(() => {}) };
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
// Each screen's script is fetched the first time the screen opens, so the
// window's first frame waits only for the start-up summary's.
const FACTORIES = {
  node: async () => {
    const [a, b] = await Promise.all([import('../screens/node.js'), import('../screens/node_repair.js')]);
    return withParts(a.nodeScreen(), b.nodeRepair());
  },
  wallet: async () => {
    const [a, b, c, d, e] = await Promise.all([import('../screens/wallet.js'), import('../screens/wallet_security.js'),
      import('../screens/wallet_tools.js'), import('../screens/wallet_link.js'), import('../screens/address_book.js')]);
    return withParts(a.walletScreen(), b.walletSecurity(), c.walletTools(), d.walletLinkCards(), e.addressBookCards());
  },
  settings: async () => {
    const [a, b, c] = await Promise.all([import('../screens/settings.js'), import('../screens/backups.js'), import('../screens/recovery_check.js')]);
    return withParts(a.settingsScreen(), b.backupCards(), c.recoveryCheckCard());
  },
  assets: async () => {
    const [a, b, c, d] = await Promise.all([import('../screens/assets.js'), import('../screens/artist.js'),
      import('../screens/asset_check.js'), import('../screens/asset_keep.js')]);
    return withParts(a.assetsScreen(), b.artistCard(), c.assetCheckCard(), d.assetKeepCard());
  },
  create: async () => (await import('../screens/create.js')).createScreen(),
  shop: async () => (await import('../screens/shop.js')).shopScreen({ goTo }),
  orders: async () => (await import('../screens/orders.js')).ordersScreen(),
  market: async () => (await import('../screens/market.js')).marketScreen(),
  bookings: async () => (await import('../screens/bookings.js')).bookingsScreen(),
  members: async () => {
    const [a, b] = await Promise.all([import('../screens/members.js'), import('../screens/doors.js')]);
    return withParts(a.membersScreen(), b.doorCards());
  },
  ai: async () => {
    const [a, b] = await Promise.all([import('../screens/ai.js'), import('../screens/voice.js')]);
    return withParts(a.aiScreen(), b.voiceCards());
  },
  tavik: async () => (await import('../screens/tavik.js')).tavikScreen({ goTo }),
  sales: async () => (await import('../screens/sales.js')).salesScreen(),
  talk: async () => (await import('../screens/talk.js')).talkScreen(),
  pairing: async () => (await import('../screens/pairing.js')).pairingScreen(),
  map: async () => (await import('../screens/map.js')).mapScreen(),
  mining: async () => (await import('../screens/mining.js')).miningScreen(),
  care: async () => (await import('../screens/care.js')).careScreen(),
  lan_sync: async () => (await import('../screens/lan_sync.js')).lanSyncScreen(),
  rewards: async () => (await import('../screens/rewards.js')).rewardsScreen(),
};
const built = new Map();
// The screens whose scripts are on their way.
const loading = new Map();
let current = null;
// The screen whose element is in the window.
let shownScreen = null;
let timer = null;
let screensStarted = false;

// One notice for the whole window while the node cannot be reached: the
// cards stay quiet about it.
nodeReach.watch((failure) => {
  const box = $('node-notice');
  if (!failure) return fill(box), (box.hidden = true);
  box.hidden = false;
  fill(box,
    h('strong', {}, failureWords(failure, { sayUnreachable: true, orElse: NODE_UNREACHABLE })),
    ' ',
    goTo.has('node') && current !== 'node' ? h('button', { type: 'button', class: 'small', onclick: () => open('node') }, '노드 화면 열기') : null);
});

// Resolves once the screen's first load is in.
function open(id) {
  return place(id).then((shown) => shown && shown.loaded);
}

// Resolves once the screen is in the window, with its first load (or with
// nothing when another screen was opened while its script came).
function place(id) {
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
  if (!pick) {
    fill($('screens'), h('p', { class: 'muted', text: '보여 드릴 화면이 없습니다.' }));
    return Promise.resolve(null);
  }
  const s = built.get(pick);
  if (s) return Promise.resolve(show(pick, s));
  // Until the screen's script is in, the window keeps what it shows.
  if (!loading.has(pick)) {
    const def = SCREENS.find((x) => x.id === pick);
    const make = FACTORIES[pick] || (async () => (await import('../screens/plain.js')).plainScreen(def));
    loading.set(pick, make().then((made) => {
      made.notes = notesFollowSteps(made.el);
      built.set(pick, made);
      return made;
    }).finally(() => loading.delete(pick)));
  }
  return loading.get(pick).then((made) => (current === pick ? show(pick, made) : null));
}

function show(pick, s) {
  fill($('screens'), s.el);
  // Another screen opens at its top, not at the last one's scroll; shown
  // again, what it said of its last showing's steps is over.
  if (pick !== shownScreen) {
    window.scrollTo(0, 0);
    if (s.loads) s.notes.shownAgain();
  }
  shownScreen = pick;
  // A screen says when the load of this showing is in (shown again, it
  // loads again): typing before then would be overwritten by the load.
  const load = (s.loads = (s.loads || 0) + 1);
  s.el.dataset.ready = 'false';
  const loaded = Promise.resolve(s.refresh()).finally(() => {
    if (s.loads === load) s.el.dataset.ready = 'true';
  });
  if (timer) clearInterval(timer);
  // A screen may follow changes more often than it loads (`poll`).
  timer = s.everyMs ? setInterval(() => current === pick && (s.poll || s.refresh)(), s.everyMs) : null;
  return { loaded };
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
  import('../screens/system_sweep.js').then((m) => m.startAutoSweep());
  // Said once the first screen's content is drawn, not when only the header is.
  await first.catch(() => {});
  contentReady();
}

// A call of the companion while this window is in front comes here: the
// 타빅 screen, ready for the question.
on('companion-chat', async () => {
  if (!goTo.has('tavik')) return;
  await open('tavik');
  const box = document.querySelector('[data-screen="tavik"] textarea[name="tavik-question"]');
  if (box && !box.closest('[hidden]')) {
    box.scrollIntoView({ block: 'center' });
    box.focus();
  }
}).catch(() => {});

// ---------------------------------------------------------------------------
// Closing the window only asks; the program ends when the owner agrees.

on('tavik-close-requested', async () => {
  await invoke('tavik_take_close_request');
  const { askToQuit } = await import('../screens/settings.js');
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
