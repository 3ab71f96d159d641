// The care screen: a signed update of the program found and installed (the
// program starts again into it), and a problem report sent to the maker,
// with an excerpt of the node's log the owner can read first.
import { invoke } from '../invoke.js';
import { h, show } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { withSpinner } from '../busy.js';
import { commandCard as card } from './market.js';
import { updateLine, reportSentLine, flushLine, parkedLine, previewText } from '../care.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });

function updateCard() {
  const line = h('p', { 'data-update-line': '' });
  const busy = h('div');
  const error = errorLine();
  let offered = null;
  const install = commandButton('install_update', '설치하고 다시 켜기', async () => {
    if (!offered || !(await window.confirm(`새 버전 ${offered}을 설치하고 프로그램을 다시 켤까요?`))) return;
    await withSpinner(busy, '설치하는 중…', () => invoke('install_update', { expectedVersion: offered }), error);
  }, { hidden: true });
  const check = commandButton('check_update', '새 버전 확인', async () => {
    install.hidden = true;
    const o = await withSpinner(busy, '확인하는 중…', () => invoke('check_update'), error);
    if (!o) return;
    const l = updateLine(o);
    line.className = l.kind;
    line.textContent = l.text;
    offered = l.install ? o.version : null;
    install.hidden = !l.install;
  });
  const el = card('check_update', 'update', h('h3', { text: '업데이트' }),
    h('p', { class: 'muted', text: '만든 곳이 서명한 새 버전만 설치합니다. 한 번 설치한 버전보다 오래된 것은 다시 설치하지 않습니다.' }),
    line, h('div', { class: 'actions' }, check, install), busy, error);
  return { el, refresh: async () => {} };
}

function reportCard() {
  const description = h('textarea', { name: 'report-description', rows: 3, placeholder: '무엇이 잘못됐는지 한 줄이면 됩니다.' });
  const category = h('select', { name: 'report-category' },
    [['bug', '잘못 움직임'], ['money', '돈·결제'], ['idea', '바라는 점'], ['other', '그 밖에']].map(([value, text]) => h('option', { value, text })));
  const attach = h('input', { type: 'checkbox', name: 'report-attach-log' });
  const preview = h('pre', { class: 'log-preview', hidden: true });
  const parked = h('p', { class: 'muted', 'data-report-parked': '' });
  const error = errorLine();
  const done = okLine();

  async function refresh() {
    try {
      parked.textContent = parkedLine(await invoke('report_parked'));
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }
  attach.addEventListener('change', async () => {
    preview.hidden = !attach.checked;
    if (!attach.checked) return;
    try {
      preview.textContent = previewText(await invoke('report_log_preview'));
    } catch (e) {
      showFailure(error, e);
    }
  });
  const send = commandButton('report_send', '보내기', async () => {
    show(error, '');
    show(done, '');
    try {
      const text = description.value;
      const r = await invoke('report_send', { title: text.split('\n')[0], description: text, category: category.value,
        screen: 'care', attachLog: attach.checked });
      show(done, reportSentLine(r));
      description.value = '';
    } catch (e) {
      showFailure(error, e);
    }
    await refresh();
  });
  const flush = commandButton('report_flush', '모아 둔 신고 보내기', async () => {
    show(error, '');
    try {
      show(done, flushLine(await invoke('report_flush')));
    } catch (e) {
      showFailure(error, e);
    }
    await refresh();
  }, { class: 'small' });
  const el = card('report_parked', 'report', h('h3', { text: '문제 알리기' }),
    h('label', {}, '무엇이 ', description), h('label', {}, '종류 ', category),
    h('label', { class: 'inline' }, attach, '노드 기록 일부를 함께 보내기 (비밀번호, 사용자 이름, 주소는 가려집니다)'),
    preview, h('div', { class: 'actions' }, send), parked, flush, error, done);
  return { el, refresh };
}

export function careScreen() {
  const parts = [updateCard(), reportCard()];
  const el = h('section', { class: 'screen', 'data-screen': 'care' }, h('h2', { text: '업데이트·신고' }), parts.map((p) => p.el));
  return { el, refresh: () => Promise.all(parts.map((p) => p.refresh())), everyMs: 0 };
}
