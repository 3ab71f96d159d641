// The main window's two long lists in the browser the tests use, each
// beside the whole redraw the window did before, run in turn in the same
// page: the order board's poll with 200 orders and nothing changed (ours,
// today's full redraw, and the cost of reading the poll's answer alone),
// the same poll after one order moved; the wallet's list of all 10,000
// transactions opened (ours the screen's whole refresh, which reads the
// balance, the lock and the assets besides), its refresh with the owner at
// its end (nothing new, beside the full redraw and reading the answer
// alone; one new transaction; a new block, which changes every row's
// confirmations), and the owner scrolling from its top to its end, each
// step that drew rows timed beside the steps of the list as the window
// drew it before (its rows in one table). Each is timed from its call to
// the page laid out after it (style and layout included, painting not),
// after a garbage collection, so that what one left behind is not counted
// in the next; a poll with nothing changed and reading an answer alone are
// short enough to be timed 20 in a row. A scroll step is timed from the
// frame's call of the list to the page laid out after it. The core is a
// stand-in in the page that answers each command with a text made once, so
// a poll reads and parses its answer as it does from the shell. The first
// runs warm the script engine and are not counted.
// Aims: a poll with nothing changed at most 0.1x the full redraw and at
// most 1.5x reading its answer; the 10,000-transaction list opened at most
// 0.1x; its refresh at the end with nothing new at most 1.5x reading its
// answer; its slowest scroll step (median of the runs) under 50 ms.
//
//   node screen_lists.mjs <ui folder> <npm folder with playwright-core>
// QS_SCREEN_LISTS_RUNS sets the number of runs (30; a third of them for
// the list, a sixth for its scrolls).
import { createRequire } from 'node:module';
import { readFileSync, existsSync } from 'node:fs';
import { join, normalize, extname } from 'node:path';
import { loadavg } from 'node:os';
import { CHROMIUM, CHROMIUM_ARGS } from '../tests/support/browser_server.mjs';

const [ui, tools] = process.argv.slice(2);
const RUNS = Math.max(1, Number(process.env.QS_SCREEN_LISTS_RUNS) || 30);
const WARM = 5;
const LIST_RUNS = Math.ceil(RUNS / 3);
const SCROLL_RUNS = Math.ceil(RUNS / 6);
const ORIGIN = 'http://bench.invalid';
const TYPES = { '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.html': 'text/html' };

// The page: the stand-in core, the two screens, and the window's former
// redraws beside them.
const PAGE = `<!doctype html><html lang="ko"><head><meta charset="utf-8">
<link rel="stylesheet" href="/assets/app.css"></head><body><main id="ours"></main><main id="former"></main>
<script type="module" src="/bench/page.js"></script></body></html>`;

const PAGE_SCRIPT = String.raw`
import { invoke } from '/src/invoke.js';
import { h, fill } from '/src/dom.js';
import { commandButton } from '/src/controls.js';
import { when, rvn, count } from '/src/format.js';
import { orderRows, orderLines, nextStates, stateLabel, MOVE_LABELS, refundable, refundedNote } from '/src/orders.js';
import { sinceRows, categoryLabel } from '/src/wallet_tools.js';
import { ordersScreen } from '/src/screens/orders.js';
import { walletScreen } from '/src/screens/wallet.js';

// The core: each answer a text made once, as the shell hands it over.
const answers = new Map();
const answer = (name, value) => answers.set(name, JSON.stringify({ k: 'v', v: value }));
document.addEventListener('qs:invoke', (e) => {
  const [id, command] = e.detail;
  const text = answers.get(command) ?? JSON.stringify({ k: 'v', v: null });
  queueMicrotask(() => document.dispatchEvent(new CustomEvent('qs:answer', { detail: [id, text] })));
});

const now = Math.floor(Date.now() / 1000);
const STATES = ['paid', 'making', 'ready', 'waiting', 'paid', 'done'];
const NAMES = ['아메리카노', '카페라테', '치즈케이크', 'Cold Brew', '딸기 스무디'];
const till = [];
const pending = [];
const sales = [];
for (let i = 0; i < 200; i++) {
  const address = 'R' + String(i).padStart(33, 'x');
  const state = STATES[i % STATES.length];
  till.push({ address, state, at: now - i * 40, ticket: i + 1 });
  const o = { address, items: [{ name: NAMES[i % 5], qty: 1 + (i % 3) }, { name: NAMES[(i + 2) % 5] }], table: String(1 + (i % 12)), quoted_at: now - i * 40 - 30 };
  if (state === 'waiting') pending.push(o);
  else sales.push({ kind: 'sale', at: now - i * 40, rvn: 19 + i / 100, ...o });
}
const setTill = () => answer('order_states', { orders: till, node_offline: false });
setTill();
answer('ledger_pending', { orders: pending });
answer('ledger_range', { rows: sales });
answer('pending_claims', { claims: [] });
answer('staff_refund_limits', { currency: 'KRW', once_krw: 50000, day_krw: 200000, used_krw: 0, left_krw: 200000 });
answer('order_refund_figures', { paid: 19, refunded: 0, made: 0, unsettled: false });
const txs = [];
for (let i = 0; i < 10000; i++) {
  txs.push({ txid: i.toString(16).padStart(64, '0'), time: now - i * 600, category: i % 3 ? 'receive' : 'send', amount: i % 3 ? 1.5 + i / 1000 : -(2 + i / 1000), confirmations: 1 + i * 10, abandoned: false });
}
const setTxs = () => answer('wallet_since', { transactions: txs });
setTxs();
answer('recent_transactions', txs.slice(0, 20).reverse());
answer('wallet_balance', { confirmed: 1234.5, unconfirmed: 0 });
answer('wallet_lock_state', { encrypted: true, unlocked: false });
answer('list_assets', []);

// An order moves: the board's next poll has one row to draw again.
let moved = 0;
window.moveOne = () => {
  const o = till[moved++ % 20];
  o.state = o.state === 'making' ? 'ready' : 'making';
  o.at += 1;
  till.sort((a, b) => b.at - a.at);
  setTill();
};

// The board's full redraw as the window drew it before: every row anew at
// every poll.
function formerBoard(list, rows, backs) {
  if (!rows.length) return fill(list, h('p', { class: 'muted', text: '아직 주문이 없습니다.' }));
  fill(list, h('table', { class: 'txs orders' },
    h('thead', {}, h('tr', {}, ['번호', '상태', '메뉴', '자리', '시각', ''].map((t) => h('th', { text: t })))),
    h('tbody', {}, rows.map((r) =>
      h('tr', { 'data-order': r.address, 'data-state': r.state, class: 'order ' + r.state },
        h('td', { class: 'num', text: r.ticket ? String(r.ticket) : '—' }),
        h('td', { class: 'state' }, stateLabel(r.state),
          refundedNote(r.state, backs.get(r.address)) ? h('div', { class: 'muted', 'data-refunded': r.address, text: refundedNote(r.state, backs.get(r.address)) }) : null),
        h('td', { class: 'items', text: r.items || r.note || '—' }),
        h('td', { text: r.table || '—' }),
        h('td', { text: when(r.shownAt) }),
        h('td', {}, h('div', { class: 'moves' }, nextStates(r.state).map((s) =>
          commandButton('set_order_state', MOVE_LABELS[s], () => {}, { class: 'small', 'data-move': s })),
        refundable(r.state) && r.state !== 'done' ? commandButton('refund', '환불', () => {}, { class: 'small', 'data-refund': r.address }) : null)))))));
}

// The wallet's list as the window drew it before: every transaction at once.
const formerRow = (x) =>
  h('tr', { 'data-txid': x.txid || '' },
    h('td', { text: when(x.time) }),
    h('td', { text: categoryLabel(x.category) + (x.abandoned ? ' (포기)' : '') }),
    h('td', { class: 'num', text: rvn(x.amount) }),
    h('td', { class: 'num', text: count(x.confirmations) }),
    h('td', {}, x.txid ? h('button', { type: 'button', class: 'small', 'data-command': 'tx_detail' }, '자세히') : null));
const formerHead = () => h('thead', {}, h('tr', {}, h('th', { text: '때' }), h('th', { text: '종류' }), h('th', { text: '금액' }), h('th', { text: '확인' }), h('th', {})));
function formerTxTable(list, all) {
  if (list.length === 0) return h('p', { class: 'muted', text: '아직 거래가 없습니다.' });
  return h('table', { class: 'txs', 'data-list': all ? 'all' : 'recent' }, formerHead(), h('tbody', {}, list.map(formerRow)));
}

// The list as the window drew it as the owner scrolled, before: its rows
// in one table, 200 more at each frame while the last was less than a
// screen below the window.
function formerAsSeen(parent, items) {
  let drawn = 0;
  const more = (n) => {
    const rows = [];
    for (const end = Math.min(items.length, drawn + n); drawn < end; drawn++) rows.push(formerRow(items[drawn]));
    parent.append(...rows);
  };
  const near = () => {
    if (drawn >= items.length || parent.lastElementChild.getBoundingClientRect().top > 2 * window.innerHeight) return;
    more(200);
    if (drawn < items.length) requestAnimationFrame(near);
  };
  more(100);
  document.addEventListener('scroll', () => requestAnimationFrame(near), { capture: true, passive: true });
}

// Each frame's call of the lists, timed with the layout after it when it
// drew rows: a scroll step.
const drawnRows = () => document.getElementsByTagName('tr').length;
let steps = null;
const frame = window.requestAnimationFrame.bind(window);
window.requestAnimationFrame = (fn) => frame((t) => {
  if (!steps) return fn(t);
  const n = drawnRows();
  const t0 = performance.now();
  fn(t);
  laidOut();
  const ms = performance.now() - t0;
  if (drawnRows() > n) steps.push(ms);
});
const nextFrame = () => new Promise((resolve) => frame(() => setTimeout(resolve, 0)));

const ours = document.getElementById('ours');
const former = document.getElementById('former');
const laidOut = () => document.documentElement.getBoundingClientRect().height;
// Milliseconds per call of \`fn\`, called \`times\` in a row.
const timed = async (fn, times = 1) => {
  const t0 = performance.now();
  for (let i = 0; i < times; i++) {
    await fn();
    laidOut();
  }
  return (performance.now() - t0) / times;
};
const BATCH = 20;

let board = null;
let formerLines = null;
let wallet = null;
const formerList = h('div');
window.bench = {
  async boardStart() {
    board = ordersScreen();
    fill(ours, board.el);
    await board.refresh(true);
    const [p, r] = await Promise.all([invoke('ledger_pending'), invoke('ledger_range', {})]);
    formerLines = orderLines(p, r);
    fill(former, formerList);
    formerBoard(formerList, orderRows(await invoke('order_states'), formerLines), new Map());
    laidOut();
    return ours.querySelectorAll('tr[data-order]').length === 200 && former.querySelectorAll('tr[data-order]').length === 200;
  },
  ours: () => timed(() => board.refresh(), BATCH),
  movedOurs: () => timed(() => board.refresh()),
  former: () => timed(async () => formerBoard(formerList, orderRows(await invoke('order_states'), formerLines), new Map())),
  reading: () => timed(async () => orderRows(await invoke('order_states'), formerLines), BATCH),
  // A new wallet screen showing all its transactions.
  async walletOpen() {
    fill(former);
    wallet = walletScreen();
    fill(ours, wallet.el);
    wallet.el.querySelector('button[data-command="wallet_since"]').click();
    await wallet.refresh();
  },
  async walletStart() {
    await window.bench.walletOpen();
    laidOut();
    return ours.querySelector('table[data-list="all"] tr[data-txid]') !== null;
  },
  walletOpened: () => timed(() => window.bench.walletOpen()),
  walletFormer: () => timed(async () => {
    fill(former, formerTxTable(sinceRows(await invoke('wallet_since', {})), true));
  }),
  walletFormerClear: () => fill(former),
  walletReading: () => timed(async () => sinceRows(await invoke('wallet_since', {})), 5),
  walletUnchanged: () => window.bench.walletRefresh(5),
  // From the list's top to its end as the owner scrolls: the steps' times.
  async scrolled(which) {
    fill(ours);
    fill(former);
    window.scrollTo(0, 0);
    if (which === 'ours') {
      await window.bench.walletOpen();
    } else {
      const body = h('tbody');
      fill(former, h('table', { class: 'txs', 'data-list': 'all' }, formerHead(), body));
      formerAsSeen(body, sinceRows(await invoke('wallet_since', {})));
    }
    laidOut();
    steps = [];
    for (let still = 0; drawnRows() < txs.length + 1 && still < 100;) {
      const n = drawnRows();
      window.scrollTo(0, document.documentElement.scrollHeight);
      await nextFrame();
      await nextFrame();
      still = drawnRows() > n ? 0 : still + 1;
    }
    const out = steps;
    steps = null;
    if (drawnRows() < txs.length + 1) throw new Error(which + ' stopped at ' + drawnRows() + ' rows');
    return out;
  },
  walletRefresh: (times = 1) => timed(() => wallet.refresh(), times),
  newTransaction() {
    const x = txs[0];
    txs.unshift({ ...x, txid: (Number.parseInt(x.txid.slice(0, 8), 16) + 1).toString(16).padStart(8, '0') + 'f'.repeat(56), time: x.time + 60, confirmations: 0 });
    setTxs();
  },
  newBlock() {
    for (const x of txs) x.confirmations++;
    setTxs();
  },
};
window.benchReady = true;
`;

function median(v) {
  const s = [...v].sort((a, b) => a - b);
  return s.length % 2 ? s[(s.length - 1) / 2] : (s[s.length / 2 - 1] + s[s.length / 2]) / 2;
}

function line(what, ours, other, otherName, aim) {
  const ratio = ours / other;
  const verdict = aim ? `  (aim ${aim.toFixed(2)}x: ${ratio <= aim ? 'met' : 'NOT met'})` : '';
  console.log(`${what.padEnd(44)} ${ours.toFixed(2).padStart(8)} ms  ${otherName} ${other.toFixed(2).padStart(8)} ms  ${ratio.toFixed(3)}x${verdict}`);
}

const load = () => loadavg().map((l) => l.toFixed(2)).join(' ');

async function main() {
  if (!existsSync(CHROMIUM)) {
    console.error('chromium is not installed (scripts/install-deps.sh)');
    process.exit(1);
  }
  const { chromium } = createRequire(join(tools, 'package.json'))('playwright-core');
  const browser = await chromium.launch({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  try {
    const context = await browser.newContext({ viewport: { width: 1120, height: 780 }, locale: 'ko-KR' });
    await context.route(`${ORIGIN}/**`, (route) => {
      const path = new URL(route.request().url()).pathname;
      if (path === '/') return route.fulfill({ contentType: 'text/html', body: PAGE });
      if (path === '/bench/page.js') return route.fulfill({ contentType: 'text/javascript', body: PAGE_SCRIPT });
      const file = normalize(join(ui, path));
      if (!file.startsWith(normalize(ui) + '/') || !existsSync(file)) return route.fulfill({ status: 404, body: '' });
      return route.fulfill({ contentType: TYPES[extname(file)] || 'application/octet-stream', body: readFileSync(file) });
    });
    const page = await context.newPage();
    const errors = [];
    page.on('pageerror', (e) => errors.push(String(e)));
    await page.goto(`${ORIGIN}/`);
    await page.waitForFunction(() => window.benchReady === true, null, { timeout: 60000 });
    const cdp = await context.newCDPSession(page);
    const call = async (name) => {
      await cdp.send('HeapProfiler.collectGarbage');
      return page.evaluate((n) => window.bench[n](), name);
    };

    console.log(`load average at the start: ${load()}`);
    console.log(`median of ${RUNS} runs (the list ${LIST_RUNS}, its scrolls ${SCROLL_RUNS}), each pair in turn`);
    if (!(await call('boardStart'))) throw new Error(`the boards did not draw their 200 orders ${errors.join('; ')}`);
    const t = { ours: [], former: [], reading: [], movedOurs: [], movedFormer: [], walletOpened: [], walletFormer: [] };
    // The moved order's row is drawn in one poll: timed one at a time.
    const movedOurs = () => call('movedOurs');
    for (let i = 0; i < WARM + RUNS; i++) {
      const order = i % 2 ? ['former', 'ours', 'reading'] : ['ours', 'reading', 'former'];
      for (const name of order) {
        const ms = await call(name);
        if (i >= WARM) t[name].push(ms);
      }
    }
    for (let i = 0; i < WARM + RUNS; i++) {
      // Both boards see the same move at their next poll.
      await page.evaluate(() => window.moveOne());
      const order = i % 2 ? ['former', 'ours'] : ['ours', 'former'];
      for (const name of order) {
        const ms = name === 'ours' ? await movedOurs() : await call(name);
        if (i >= WARM) t[name === 'ours' ? 'movedOurs' : 'movedFormer'].push(ms);
      }
    }
    if (!(await call('walletStart'))) throw new Error(`the wallet drew no transactions ${errors.join('; ')}`);
    // A whole list of 10,000 takes seconds: a third of the runs.
    for (let i = 0; i < 2 + LIST_RUNS; i++) {
      const order = i % 2 ? ['walletFormer', 'walletOpened'] : ['walletOpened', 'walletFormer'];
      for (const name of order) {
        const ms = await call(name);
        if (i >= 2) t[name].push(ms);
        // The former list leaves the page before ours is timed again.
        await call('walletFormerClear');
      }
    }
    // From the top to the end, in turn; the last of ours stays for its
    // refreshes.
    const slowest = { ours: [], former: [] };
    const stepsOf = { ours: [], former: [] };
    for (let i = 0; i < 1 + SCROLL_RUNS; i++) {
      for (const name of (SCROLL_RUNS - i) % 2 ? ['ours', 'former'] : ['former', 'ours']) {
        await cdp.send('HeapProfiler.collectGarbage');
        const ms = await page.evaluate((n) => window.bench.scrolled(n), name);
        if (i < 1) continue;
        slowest[name].push(Math.max(...ms));
        stepsOf[name].push(...ms);
      }
    }
    // At the end of ours: nothing new, one new transaction, a new block.
    const end = { nothing: [], reading: [], one: [], block: [] };
    for (let i = 0; i < 2 + LIST_RUNS; i++) {
      const runs = [['nothing', 'walletUnchanged'], ['reading', 'walletReading'], ['one', 'walletRefresh', 'newTransaction'], ['block', 'walletRefresh', 'newBlock']];
      for (const [what, name, before] of i % 2 ? runs.reverse() : runs) {
        if (before) await page.evaluate((n) => window.bench[n](), before);
        const ms = await call(name);
        if (i >= 2) end[what].push(ms);
      }
    }
    if (await page.evaluate(() => document.querySelectorAll('#ours tr[data-txid]').length) < 10000) throw new Error('the list at its end lost rows');
    if (errors.length) throw new Error(errors.join('; '));
    const m = Object.fromEntries(Object.entries(t).map(([k, v]) => [k, median(v)]));
    console.log('                                                 ours             contender');
    line('board poll, 200 orders, nothing changed', m.ours, m.former, 'full redraw', 0.1);
    line('  beside reading its answer alone', m.ours, m.reading, 'reading    ', 1.5);
    line('board poll, 200 orders, one moved', m.movedOurs, m.movedFormer, 'full redraw', null);
    line('all transactions opened, 10,000', m.walletOpened, m.walletFormer, 'full redraw', 0.1);
    const e = Object.fromEntries(Object.entries(end).map(([k, v]) => [k, median(v)]));
    line('refresh at the end of 10,000, nothing new', e.nothing, m.walletFormer, 'full redraw', null);
    line('  beside reading its answer alone', e.nothing, e.reading, 'reading    ', 1.5);
    line('  one new transaction', e.one, m.walletFormer, 'full redraw', null);
    line('  a new block (every row confirmed again)', e.block, m.walletFormer, 'full redraw', null);
    line('scroll to the end: a step (median)', median(stepsOf.ours), median(stepsOf.former), 'former step', null);
    const slow = median(slowest.ours);
    console.log(`${'  its slowest step (median of runs)'.padEnd(44)} ${slow.toFixed(2).padStart(8)} ms  former step ${median(slowest.former).toFixed(2).padStart(8)} ms  (aim under 50 ms: ${slow < 50 ? 'met' : 'NOT met'})`);
    console.log(`${'  steps per run'.padEnd(44)} ${String(stepsOf.ours.length / SCROLL_RUNS).padStart(8)}     former      ${String(stepsOf.former.length / SCROLL_RUNS).padStart(8)}`);
    console.log(`load average at the end: ${load()}`);
  } finally {
    await browser.close();
  }
}

main().catch((e) => {
  console.error(String(e && e.stack ? e.stack : e));
  process.exit(1);
});
