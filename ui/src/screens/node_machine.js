// The node screen's cards about this computer: what it is and what the
// node takes of its disk, the node program's version, a check of the free
// space, and the one-step preparation of the computer for the node.
import { invoke } from '../invoke.js';
import { h, show, facts, fill, rich, more } from '../dom.js';
import { showFailure, failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { machineFacts, diskFacts, diskCheckLine, prepSteps, versionView } from '../system.js';

// Where a newer node program comes from; the core opens only addresses it knows.
const NODE_DOWNLOAD = 'https://ravencoin.org/wallet/';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const line = (l) => (l && l.text ? h('p', { class: l.kind }, rich(l.text)) : null);

// A button that opens an address outside in the computer's own browser;
// the core's refusal shows in `errorEl`.
export function outsideLink(url, label, errorEl) {
  return commandButton('open_external', label, async () => {
    show(errorEl, '');
    try {
      await invoke('open_external', { url });
    } catch (e) {
      showFailure(errorEl, e);
    }
  }, { class: 'node-link', title: url });
}

export function nodeMachineCards() {
  // --- the computer, its disk, the node program
  const machine = h('div');
  const disk = h('div');
  const version = h('div');
  const checked = h('div', { class: 'node-disk-check' });
  const error = errorLine();
  const busy = h('div');
  const help = h('span', { hidden: true }, outsideLink(NODE_DOWNLOAD, '새 노드 프로그램 받는 곳 열기', error));

  const settled = (r, draw, where) => {
    if (r.status === 'fulfilled') draw(r.value);
    else fill(where, r.reason.notFound ? '' : failureLine(r.reason));
  };
  async function load() {
    const [m, d, v] = await Promise.allSettled([invoke('inspect_machine'), invoke('disk_now'), invoke('node_version')]);
    settled(m, (s) => fill(machine, facts(machineFacts(s))), machine);
    settled(d, (x) => fill(disk, h('h4', { text: '디스크' }), facts(diskFacts(x))), disk);
    settled(v, (x) => {
      const view = versionView(x);
      fill(version, h('h4', { text: '노드 프로그램' }), view.pairs.length ? facts(view.pairs) : null, line(view.line),
        view.raw.length ? more('node-version', facts(view.raw)) : null);
      help.hidden = !view.help;
    }, version);
    machineCard.hidden = [m, d, v].every((r) => r.status === 'rejected' && r.reason.notFound);
  }
  async function checkDisk() {
    fill(checked);
    const r = await withSpinner(busy, '빈 공간을 재는 중…', () => invoke('start_disk_check'), error);
    if (r) fill(checked, line(diskCheckLine(r)));
  }
  const machineCard = h('div', { class: 'card', 'data-card': 'machine' }, h('h3', { text: '이 컴퓨터' }),
    machine, disk, version, checked,
    h('div', { class: 'actions' }, commandButton('start_disk_check', '빈 공간 확인', checkDisk), help),
    busy, error);

  // --- preparing the computer: virus scan, firewall, memory, automatic start
  const boost = h('input', { type: 'checkbox', name: 'prep-boost' });
  const steps = h('div', { class: 'node-prep-steps' });
  const prepError = errorLine();
  const prepBusy = h('div');
  async function prepare() {
    fill(steps);
    if (!(await window.confirm('이 컴퓨터를 노드에 맞게 손봅니다: 백신 검사에서 노드 폴더를 빼고, 방화벽을 열고, 컴퓨터를 켜면 퀼스톤도 켜지게 합니다. 관리자 암호를 물을 수 있습니다. 시작할까요?'))) return;
    const r = await withSpinner(prepBusy, '컴퓨터를 준비하는 중…', () => invoke('pc_prepare', { boost: boost.checked }), prepError);
    if (!r) return;
    const v = prepSteps(r);
    fill(steps,
      h('p', { class: v.failed ? 'notice' : 'ok', role: 'status', text: v.headline }),
      h('ul', { class: 'node-prep' }, v.steps.map((s) => h('li', { class: s.ok ? 'done' : 'failed' },
        h('strong', { text: `${s.ok ? '✓' : '✗'} ${s.what}` }), ' ', s.say,
        s.howto ? h('p', { class: 'muted', text: s.howto }) : null))),
      typeof r.manual === 'string' && r.manual ? h('p', { class: 'muted', text: r.manual }) : null,
      typeof r.folder === 'string' && r.folder ? h('p', { class: 'node-path', text: r.folder }) : null);
  }
  const prepCard = h('div', { class: 'card', 'data-card': 'prepare' }, h('h3', { text: '컴퓨터 준비' }),
    h('p', { class: 'muted', text: '노드가 빠르고 끊김 없이 돌도록 이 컴퓨터를 한 번에 손봅니다. 여러 번 해도 괜찮습니다.' }),
    h('label', { class: 'inline wraps' }, boost, '노드에 메모리를 넉넉히 주기 (처음 따라잡을 때 좋습니다)'),
    h('div', { class: 'actions' }, commandButton('pc_prepare', '컴퓨터 준비하기', prepare)),
    steps, prepBusy, prepError);

  return { cards: { machine: machineCard, prepare: prepCard }, refresh: load };
}
