// Which IPFS files this computer keeps: the switch that keeps the wallet's
// own asset files by itself, the owner's decision per file (keep, do not
// keep, or back to undecided), and a fresh start when the settings file
// no longer reads.
import { invoke } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';

const DECISION = { keep: '보관', skip: '보관 안 함' };
const CID = /^Qm[A-Za-z0-9]{44}$/;
export const CID_SHAPE = '파일 주소는 Qm 으로 시작하는 46자입니다.';

export function assetKeepCard() {
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const busy = h('div');
  const damaged = h('div', { 'data-keep': 'damaged' });
  const list = h('ul', { 'data-keep': 'decisions' });
  const auto = h('input', { type: 'checkbox', name: 'keep-auto' });

  function draw(state) {
    auto.checked = state.auto_mine;
    fill(damaged, state.damaged ? [
      h('p', { class: 'error', text: '보관 설정 파일을 읽지 못했습니다. 새로 시작하면 지금까지의 설정은 옆으로 치워 둡니다.' }),
      commandButton('asset_keep_reset', '자동 보관 다시 켜기', reset)] : null);
    const entries = Object.entries(state.decisions ?? {});
    fill(list, entries.length ? entries.map(([cid, d]) => h('li', { 'data-cid': cid },
      h('code', { text: cid }), ` ${DECISION[d] ?? d} `,
      commandButton('asset_keep_set', '안 정함으로', () => decide([cid], 'clear'), { class: 'small' })))
      : h('li', { class: 'muted', text: '따로 정한 파일이 없습니다.' }));
  }
  const act = async (label, work) => {
    const state = await withSpinner(busy, label, work, error);
    if (state) draw(state);
  };
  const decide = (cids, decision) => act('보관 설정을 바꾸는 중…', () => invoke('asset_keep_set', { cids, decision }));
  async function reset() {
    if (!(await window.confirm('보관 설정을 새로 시작할까요? 읽지 못한 파일은 옆으로 치워 둡니다.'))) return;
    await act('보관 설정을 새로 만드는 중…', () => invoke('asset_keep_reset'));
  }
  auto.addEventListener('change', () => act('보관 설정을 바꾸는 중…', () => invoke('asset_keep_auto_mine', { on: auto.checked })));

  const cid = h('input', { type: 'text', name: 'keep-cid', autocomplete: 'off', spellcheck: 'false', maxlength: 46 });
  const choice = h('select', { name: 'keep-decision' },
    ...Object.entries(DECISION).map(([v, label]) => h('option', { value: v, text: label })));
  async function add(ev) {
    ev.preventDefault();
    // The core passes over an address of another form without a word.
    const text = cid.value.trim();
    if (!CID.test(text)) return show(error, CID_SHAPE);
    await decide([text], choice.value);
    if (error.hidden) cid.value = '';
  }

  const el = h('div', { class: 'card', 'data-card': 'asset-keep' },
    h('h3', { text: 'IPFS 파일 보관' }),
    damaged,
    h('label', { class: 'inline' }, auto, ' 내 자산의 파일은 알아서 보관'),
    list,
    h('form', { 'data-form': 'keep-add', onsubmit: add },
      h('label', {}, '파일 주소 (Qm…)', cid),
      h('label', {}, '정하기', choice),
      h('div', { class: 'actions' }, commandButton('asset_keep_set', '정하기', () => {}, { type: 'submit' }))),
    busy, error);
  return { el, refresh: () => act('보관 설정을 읽는 중…', () => invoke('asset_keep_state')) };
}
