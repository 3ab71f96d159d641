// The sales screen's automatic delivery: what is at stake, turning it on
// with the wallet passphrase (remembered by the core for the passes, never
// by the page) and off, the sales account's public key and the confirmed
// balance of its addresses.
import { invoke } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { exposureLines, addressesOf, balanceLine } from '../sales_auto.js';

function take(input) {
  const v = input.value;
  input.value = '';
  return v;
}

export function salesAutoCard() {
  const state = h('div', { 'data-part': 'exposure' });
  const passphrase = h('input', { type: 'password', name: 'auto-passphrase', autocomplete: 'off' });
  const keyPassphrase = h('input', { type: 'password', name: 'key-passphrase', autocomplete: 'off' });
  const key = h('p', { class: 'mono', 'data-part': 'sales-key', hidden: true });
  const addresses = h('textarea', { name: 'sales-addresses', rows: 2, placeholder: '판매 계정 주소 (한 줄에 하나, 100개까지)' });
  const balance = h('p', { 'data-part': 'sales-balance', role: 'status' });
  const busy = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });

  async function refresh() {
    try {
      const e = await invoke('exposure');
      fill(state, exposureLines(e).map((line) => h('p', { text: line })));
    } catch (e) {
      fill(state, e.notFound ? '' : h('p', { class: 'error', text: e.message }));
    }
  }
  async function turnOn() {
    show(done, '');
    const r = await withSpinner(busy, '지갑 암호를 확인하는 중…', () => invoke('auto_enable', { passphrase: take(passphrase) }), error);
    if (!r) return;
    show(done, '자동 배송을 켰습니다.');
    await refresh();
  }
  async function turnOff() {
    show(done, '');
    const r = await withSpinner(busy, '끄는 중…', () => invoke('auto_disable').then(() => true), error);
    if (!r) return;
    show(done, '자동 배송을 껐습니다. 기억하던 암호도 지웠습니다.');
    await refresh();
  }
  async function reveal() {
    show(done, '');
    const r = await withSpinner(busy, '판매 계정 열쇠를 만드는 중…', () => invoke('sales_account_reveal', { passphrase: take(keyPassphrase) }), error);
    if (!r) return;
    key.textContent = r;
    key.hidden = false;
  }

  async function readBalance() {
    show(done, '');
    balance.textContent = '';
    const r = await withSpinner(busy, '노드에서 잔액을 읽는 중…', () => invoke('sales_account_balance', { addresses: addressesOf(addresses.value) }), error);
    if (r) balance.textContent = balanceLine(r);
  }

  const el = h('div', { class: 'card', 'data-card': 'sales-auto' },
    h('h3', { text: '자동 판매' }),
    state,
    h('label', {}, '지갑 암호', passphrase),
    h('div', { class: 'actions' }, commandButton('auto_enable', '자동 배송 켜기', turnOn), commandButton('auto_disable', '끄기', turnOff)),
    h('details', {}, h('summary', { text: '판매 계정 공개 열쇠' }),
      h('label', {}, '지갑 암호', keyPassphrase),
      h('div', { class: 'actions' }, commandButton('sales_account_reveal', '열쇠 보기', reveal)),
      key,
      h('label', {}, '주소', addresses),
      h('div', { class: 'actions' }, commandButton('sales_account_balance', '확인된 잔액 보기', readBalance)),
      balance),
    busy, error, done);
  return { el, refresh, leave: () => { key.textContent = ''; key.hidden = true; } };
}
