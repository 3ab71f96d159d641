// The settings screen's data folder card: where the node keeps its chain
// and wallet, the folders where one was found, choosing another (with the
// warning it needs) and starting the node again so that it takes effect.
import { invoke, commands } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { showFailure, failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton, copyText } from '../controls.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });

export function dataFolderCard() {
  const folders = h('div');
  const candidates = h('div', { class: 'actions sys-folders' });
  const path = h('input', { type: 'text', name: 'datadir', size: 40, placeholder: '예: /home/이름/.dorod', autocomplete: 'off', spellcheck: false });
  const error = errorLine();
  const done = okLine();
  const busy = h('div');
  // A folder button fills the field below: this window opens no folder, so
  // it says so and offers the path to copy.
  const picked = h('div', { 'data-part': 'datadir-picked', role: 'status' });
  function pick(c) {
    path.value = c;
    const copied = h('span', { class: 'muted' });
    const copy = h('button', { type: 'button', class: 'small', 'data-action': 'copy-datadir', onclick: async () => {
      if (await copyText(c)) return (copied.textContent = ' 주소를 복사했습니다.');
      path.focus();
      path.select();
      copied.textContent = ' 복사하지 못했습니다. 「폴더 주소」 칸의 주소를 골라 두었으니 Ctrl+C를 눌러 주세요.';
    } }, '주소 복사');
    fill(picked, h('p', { class: 'muted', text: `「폴더 주소」에 넣었습니다: ${c}. 이 창에서는 폴더를 열지 못합니다. 파일 관리자에서 보려면 주소를 복사해 붙여 넣으세요.` }),
      h('div', { class: 'actions' }, copy, copied));
  }
  const restartBox = h('div', { hidden: true });
  const healthLine = h('p', { class: 'notice', hidden: true });
  let now = '';

  function draw(s, paths) {
    now = typeof s.path === 'string' ? s.path : '';
    fill(folders,
      facts([
        ['노드 폴더', now || '—'],
        ['지갑', s.note || '—'],
        ['장부', s.has_chain ? `${s.chain_gb} GB` : '없음'],
        ...(paths ? [['노드 프로그램', paths.ravend || '찾지 못함']] : []),
      ]),
      s.app_folder_notice && s.app_folder_notice.message ? h('p', { class: 'notice', text: s.app_folder_notice.message }) : null);
    const others = (Array.isArray(s.candidates) ? s.candidates : []).filter((c) => typeof c === 'string' && c !== now);
    fill(candidates, ...(others.length ? [h('span', { class: 'muted', text: '찾아본 곳:' }),
      ...others.map((c) => h('button', { type: 'button', class: 'small', 'data-candidate': c, onclick: () => pick(c) }, c))] : []));
  }

  async function refresh() {
    const [s, p] = await Promise.allSettled([invoke('datadir_status'), invoke('default_paths')]);
    if (s.status === 'fulfilled') draw(s.value || {}, p.status === 'fulfilled' ? p.value : null);
    else if (!s.reason.notFound) fill(folders, failureLine(s.reason));
    chooser.hidden = !commands.usable('datadir_set');
  }

  async function choose(ev) {
    ev.preventDefault();
    show(error, '');
    show(done, '');
    restartBox.hidden = true;
    show(healthLine, '');
    const wanted = path.value.trim();
    if (!wanted) return show(error, '폴더 주소를 적거나 위에서 골라 주세요.');
    if (!(await window.confirm(`노드 폴더를 바꿉니다:\n${wanted}\n\n노드는 그 폴더의 지갑과 장부를 쓰게 되고, 지금 폴더의 지갑은 보이지 않게 됩니다(지워지지는 않습니다). 노드를 다시 켜야 바뀝니다. 바꿀까요?`))) return;
    try {
      draw(await invoke('datadir_set', { path: wanted }));
    } catch (e) {
      return showFailure(error, e);
    }
    path.value = '';
    fill(picked);
    show(done, '폴더를 바꿨습니다. 노드를 다시 켜야 새 폴더를 씁니다.');
    restartBox.hidden = !commands.usable('services_stop') || !commands.usable('open_shop');
  }

  async function restart() {
    show(error, '');
    const r = await withSpinner(busy, '노드를 다시 켜는 중…', async () => {
      await invoke('services_stop');
      return invoke('open_shop');
    }, error);
    if (!r) return;
    restartBox.hidden = true;
    show(done, '노드를 다시 켰습니다. 이제 고른 폴더를 씁니다.');
    // The node's own trouble is worth saying here; the shop's other parts have screens of their own.
    const health = r.health || {};
    show(healthLine, health.node === false || health.state === 'catching_up' ? [health.why, health.fix].filter(Boolean).join(' ') : '');
    await refresh();
  }
  restartBox.append(h('div', { class: 'actions' }, h('button', { type: 'button', 'data-action': 'restart-node', onclick: restart }, '노드 다시 켜기')));

  const chooser = h('form', { 'data-form': 'datadir', onsubmit: choose },
    h('h4', { text: '다른 폴더 쓰기' }),
    h('p', { class: 'muted', text: '레이븐 코어를 이미 쓰고 계셨다면 그 데이터 폴더(wallet.dat 이 있는 곳)를 고르세요.' }),
    candidates, picked,
    h('label', {}, '폴더 주소', path),
    h('div', { class: 'actions' }, commandButton('datadir_set', '이 폴더 쓰기', () => {}, { type: 'submit' })));

  const el = h('div', { class: 'card', 'data-card': 'datadir' }, h('h3', { text: '자료 폴더' }), folders, chooser, busy, error, done, healthLine, restartBox);
  return { el, refresh };
}
