// The assets screen's check of a name against the chain: any asset, the
// shop's own or another's, as the node knows it, with its file's keeping
// on this computer; and a file dropped on the window compared with the
// file the asset names.
import { invoke, commands } from '../invoke.js';
import { on } from '../events.js';
import { h, show, fill, facts } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { verifyLine, verifyFacts, fileMatchLine } from '../asset_check.js';

export function assetCheckCard() {
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const busy = h('div');
  const said = h('p', { 'data-check': 'said' });
  const found = h('div', { 'data-check': 'facts' });
  const name = h('input', { type: 'text', name: 'check-name', autocomplete: 'off', spellcheck: 'false' });
  async function check(ev) {
    ev.preventDefault();
    fill(found);
    said.textContent = '';
    const v = await withSpinner(busy, '체인에서 찾는 중…', () => invoke('asset_verify', { name: name.value }), error);
    if (!v) return;
    said.textContent = verifyLine(v);
    fill(found, facts(verifyFacts(v)));
  }
  // Files dropped on the window come as their paths; the core compares only
  // paths that were really dropped.
  const dropped = h('div', { 'data-check': 'dropped' });
  const matched = h('p', { 'data-check': 'file', role: 'status' });
  async function compare(path) {
    matched.textContent = '';
    if (!name.value.trim()) return show(error, '대조할 자산 이름을 먼저 적어 주세요.');
    const r = await withSpinner(busy, '파일을 대조하는 중…', () => invoke('asset_verify_file', { name: name.value, path }), error);
    if (r) matched.textContent = fileMatchLine(r);
  }
  function showDropped(paths) {
    const list = (Array.isArray(paths) ? paths : []).filter((p) => typeof p === 'string' && p);
    if (!list.length || !commands.usable('asset_verify_file')) return;
    matched.textContent = '';
    fill(dropped, h('p', { class: 'muted', text: '끌어다 놓은 파일' }),
      list.map((p) => h('div', { class: 'actions', 'data-path': p }, h('code', { text: p }),
        commandButton('asset_verify_file', '이 자산과 대조', () => compare(p), { type: 'button', class: 'small' }))));
  }
  on('drop-files', (payload) => showDropped(payload && payload.paths)).catch(() => {});
  const el = h('form', { class: 'card', 'data-form': 'asset-check', onsubmit: check },
    h('h3', { text: '자산 확인' }),
    h('label', {}, '자산 이름', name),
    h('div', { class: 'actions' }, commandButton('asset_verify', '확인', () => {}, { type: 'submit' })),
    busy, said, found,
    h('p', { class: 'muted', text: '파일을 이 창에 끌어다 놓으면 이 자산에 새겨진 파일과 같은지 봅니다.' }),
    dropped, matched, error);
  return { el, refresh: async () => show(error, '') };
}
