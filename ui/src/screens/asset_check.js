// The assets screen's check of a name against the chain: any asset, the
// shop's own or another's, as the node knows it, with its file's keeping
// on this computer.
import { invoke } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { verifyLine, verifyFacts } from '../asset_check.js';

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
  const el = h('form', { class: 'card', 'data-form': 'asset-check', onsubmit: check },
    h('h3', { text: '자산 확인' }),
    h('label', {}, '자산 이름', name),
    h('div', { class: 'actions' }, commandButton('asset_verify', '확인', () => {}, { type: 'submit' })),
    busy, said, found, error);
  return { el, refresh: async () => show(error, '') };
}
