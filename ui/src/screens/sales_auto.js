// The sales screen's automatic delivery: what is at stake, turning it on
// with the wallet passphrase (remembered by the core for the passes, never
// by the page) and off, the sales account's public key and the confirmed
// balance of its addresses; the owner tokens that keep it off, how many
// confirmations a price waits for, and one pass over the deliveries typed
// in the form (a row each) with today's figures and the delivered list
// rebuilt from the wallet's sends.
import { invoke } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { showFailure, failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import {
  exposureLines, addressesOf, balanceLine, ownerTokensLine, autoOffers, offerAssets, fulfilQuestion, fulfilLines, usageLines,
  rebuiltLine, OFFER_FIELDS,
} from '../sales_auto.js';

function take(input) {
  const v = input.value;
  input.value = '';
  return v;
}

// A list as a form: a row of labelled fields each ([key, label, numeric]),
// rows added and taken away; `read` answers the texts as typed, a row
// each. `name` prefixes the fields' names and marks the rows
// (data-<name>, the add button data-<name>-add).
export function fieldRows(fields, { name, part, addLabel }) {
  const list = h('div', { class: 'offer-rows', 'data-part': part });
  function row() {
    const inputs = fields.map(([k, label, isNumber]) => [k, h('input', {
      type: 'text', name: `${name}-${k}`, autocomplete: 'off', spellcheck: 'false', ...(isNumber ? { inputmode: 'decimal' } : {}),
      'aria-label': label,
    }), label]);
    const el = h('fieldset', { class: 'offer-row', [`data-${name}`]: '' },
      inputs.map(([k, input, label]) => h('label', { class: `offer-${k}` }, label, input)),
      h('div', { class: 'actions' }, h('button', { type: 'button', class: 'small', onclick: () => {
        el.remove();
        if (!list.children.length) list.append(row());
      } }, '이 줄 지우기')));
    el.read = () => Object.fromEntries(inputs.map(([k, input]) => [k, input.value]));
    return el;
  }
  list.append(row());
  const add = h('button', { type: 'button', [`data-${name}-add`]: '', onclick: () => list.append(row()) }, addLabel);
  return {
    el: h('div', {}, list, h('div', { class: 'actions' }, add)),
    read: () => [...list.children].map((r) => r.read()),
  };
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
  const tokens = h('p', { 'data-part': 'owner-tokens' });
  const price = h('input', { type: 'text', name: 'auto-krw', inputmode: 'decimal', size: 10, placeholder: '가격 (원)' });
  const policy = h('p', { 'data-part': 'confirmation-policy', role: 'status' });
  const offers = fieldRows(OFFER_FIELDS, { name: 'offer', part: 'auto-offers', addLabel: '배송 한 줄 더' });
  const figures = h('ul', { 'data-part': 'auto-figures' });

  async function refresh() {
    try {
      const e = await invoke('exposure');
      fill(state, exposureLines(e).map((line) => h('p', { text: line })));
    } catch (e) {
      fill(state, e.notFound ? '' : failureLine(e));
    }
    try {
      show(tokens, ownerTokensLine(await invoke('owner_tokens')));
    } catch (e) {
      showFailure(tokens, e, e.notFound ? '' : { sayUnreachable: true });
    }
  }
  async function readPolicy() {
    const krw = Number(price.value.trim().replace(/,/g, ''));
    if (price.value.trim() === '' || !Number.isFinite(krw) || krw < 0) return show(error, '가격을 원 단위 숫자로 적어 주세요.');
    const r = await withSpinner(busy, '확인 횟수를 찾는 중…', () => invoke('confirmation_policy', { krw }), error);
    if (r) policy.textContent = `${r.auto ? '' : '자동 아님 · '}${r.why}`;
  }
  function pasted() {
    show(done, '');
    fill(figures);
    const r = autoOffers(offers.read());
    if (r.error) show(error, r.error);
    return r.offers;
  }
  const lines = (list) => fill(figures, list.map((l) => (typeof l === 'string' ? h('li', { text: l })
    : h('li', { class: l.ok ? 'ok' : 'error', text: l.text }))));
  async function readUsage() {
    const o = pasted();
    if (!o) return;
    const assets = offerAssets(o);
    const r = await withSpinner(busy, '오늘 보낸 양을 읽는 중…', () => invoke('auto_usage', { assets }), error);
    if (r) lines(usageLines(r, assets));
  }
  async function runPass() {
    const o = pasted();
    if (!o) return;
    if (!(await window.confirm(fulfilQuestion(o)))) return;
    const pass = take(passphrase);
    const r = await withSpinner(busy, '받은 결제를 찾아 보내는 중…', () => invoke('auto_fulfil', { offers: o, minConf: 1, passphrase: pass || null }), error);
    if (r) lines(fulfilLines(r));
  }
  async function rebuild() {
    const o = pasted();
    if (!o) return;
    const r = await withSpinner(busy, '지갑이 보낸 기록을 찾는 중…', () => invoke('rebuild_delivered', { orders: o }), error);
    if (r) show(done, rebuiltLine(r));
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
    tokens,
    h('label', {}, '지갑 암호', passphrase),
    h('div', { class: 'actions' }, commandButton('auto_enable', '자동 배송 켜기', turnOn), commandButton('auto_disable', '끄기', turnOff)),
    h('details', { 'data-part': 'auto-pass' }, h('summary', { text: '자동 배송 목록과 오늘 보낸 양' }),
      h('div', { class: 'actions' }, h('label', { class: 'inline' }, '가격', price),
        commandButton('confirmation_policy', '확인 횟수 보기', readPolicy)),
      policy,
      h('h4', { text: '자동 배송 목록' }), offers.el,
      h('div', { class: 'actions' }, commandButton('auto_usage', '오늘 보낸 양', readUsage),
        commandButton('auto_fulfil', '지금 한 번 보내기', runPass), commandButton('rebuild_delivered', '보낸 기록 다시 맞추기', rebuild)),
      figures),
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
