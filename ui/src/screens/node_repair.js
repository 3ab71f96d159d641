// The node screen's repair cards: reading the chain again to build its
// indexes (at a time the shop is closed), a broken chain state mended,
// and a sync that stopped moving.
import { invoke, commands } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { showFailure, failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { tzOffsetMin } from '../calendar.js';
import { windowLines, indexFacts, progressText } from '../repair.js';

const PROGRESS_POLL_MS = 5000;
const linesOf = (lines) => lines.map((l) => h('p', { class: l.kind, text: l.text }));

export function nodeRepair() {
  const state = h('div');
  const window_ = h('div', { class: 'reindex-window' });
  const progress = h('p', { class: 'reindex-progress', hidden: true });
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });
  const busy = h('div');
  const armed = h('input', { type: 'checkbox', name: 'reindex-armed' });
  const armLabel = h('label', { class: 'inline wraps' }, armed, '다음에 노드를 켤 때 장부를 처음부터 다시 읽어도 됩니다');
  let poll = null;

  armed.addEventListener('change', async () => {
    show(error, '');
    try {
      armed.checked = (await invoke('reindex_arm', { on: armed.checked })) === true;
    } catch (e) {
      showFailure(error, e);
    }
    await loadState();
  });

  async function followRun() {
    if (poll) clearTimeout(poll);
    poll = null;
    try {
      const p = await invoke('reindex_progress');
      show(progress, progressText(p));
      if (p.running) poll = setTimeout(followRun, PROGRESS_POLL_MS);
      else await loadState();
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }

  async function loadState() {
    try {
      const s = await invoke('reindex_state');
      fill(state, facts(indexFacts(s)));
      armed.checked = s.armed === true;
      if (s.running && !poll) followRun();
    } catch (e) {
      fill(state, e.notFound ? '' : failureLine(e));
    }
    armLabel.hidden = !commands.usable('reindex_arm') || commands.known('reindex_state') === false;
  }

  async function loadWindow() {
    const now = new Date();
    try {
      fill(window_, linesOf(windowLines(await invoke('reindex_window', { nowUnix: Math.floor(now.getTime() / 1000), tzOffsetMin: tzOffsetMin(now) }))));
    } catch (e) {
      fill(window_, e.notFound ? '' : failureLine(e));
    }
  }

  async function start() {
    show(done, '');
    if (!(await window.confirm('노드를 멈추고 장부를 처음부터 다시 읽습니다. 몇 시간 걸리고, 그동안 결제를 확인하지 못합니다. 시작할까요?'))) return;
    const r = await withSpinner(busy, '다시 읽기를 시작하는 중…', () => invoke('reindex_start'), error);
    if (!r) return;
    show(done, '다시 읽기를 시작했습니다. 이 화면에서 진행을 볼 수 있습니다.');
    await loadState();
    followRun();
  }

  const reindexCard = h('div', { class: 'card', 'data-card': 'reindex' }, h('h3', { text: '장부 다시 읽기' }),
    h('p', { class: 'muted', text: '주소 색인과 자산 색인은 장부를 처음부터 다시 읽어야 만들어집니다. 가게가 닫혀 있을 때 하세요.' }),
    state, window_, progress, armLabel,
    h('div', { class: 'actions' }, commandButton('reindex_start', '지금 다시 읽기', start)),
    busy, error, done);

  // --- a broken chain state, a stalled sync
  const health = h('div');
  const healError = h('p', { class: 'error', role: 'alert', hidden: true });
  const healDone = h('p', { class: 'ok', role: 'status', hidden: true });
  const healBusy = h('div');
  const healBox = h('span', { hidden: true }, commandButton('chain_heal', '장부 고치기', async () => {
    show(healDone, '');
    if (!(await window.confirm('서비스를 멈추고 장부의 계산을 다시 합니다. 시작할까요?'))) return;
    const r = await withSpinner(healBusy, '장부를 고치는 중…', () => invoke('chain_heal'), healError);
    if (r) show(healDone, r.note || '고치기를 시작했습니다.');
    await loadHealth();
  }));
  async function loadHealth() {
    const [b, s] = await Promise.allSettled([invoke('chain_broken'), invoke('sync_stalled')]);
    const broken = b.status === 'fulfilled' ? b.value : null;
    const stalled = s.status === 'fulfilled' ? s.value : null;
    fill(health,
      broken && broken.broken ? [h('p', { class: 'notice', 'data-broken': 'true', text: broken.why }), h('p', { class: 'muted', text: broken.how })] : null,
      stalled && stalled.stalled ? h('p', { class: 'notice', 'data-stalled': 'true', text: `${stalled.why} (${stalled.quiet_min}분째)` }) : null,
      (broken && broken.known && !broken.broken) || (stalled && stalled.known && !stalled.stalled) ? h('p', { class: 'ok', text: '장부에 이상한 곳이 보이지 않습니다.' }) : null);
    healBox.hidden = !(broken && broken.broken);
    healthCard.hidden = [b, s].every((x) => x.status === 'rejected' && x.reason.notFound);
  }
  const healthCard = h('div', { class: 'card', 'data-card': 'chain-health' }, h('h3', { text: '장부 상태' }), health,
    h('div', { class: 'actions' }, healBox), healBusy, healError, healDone);

  async function refresh() {
    await Promise.all([loadState(), loadWindow(), loadHealth()]);
    reindexCard.hidden = commands.known('reindex_state') === false;
  }
  function leave() {
    if (poll) clearTimeout(poll);
    poll = null;
  }
  const el = h('div', { class: 'repair' }, h('h3', { class: 'section', text: '장부 손보기' }), h('div', { class: 'grid' }, reindexCard, healthCard));
  return { el, refresh, leave };
}
