// The wallet screen's tools: looking into any address, signing and
// checking a message, the fee rate and the prepared addresses, handing on
// an owner token, the message channels, and a transaction signed
// elsewhere or on the owner's phone. Every passphrase leaves its field as
// soon as a call has it.
import { invoke } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { showFailure, failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton, rowButton } from '../controls.js';
import { confirmSend } from './send_confirm.js';
import { phoneTransactionCard } from './phone_transaction.js';
import { stuckPaymentButton } from '../stuck_payment.js';
import { rvn, count, when } from '../format.js';
import { readFeeRate, splitAssets, typedMatches, chainFacts, addressAssetFacts, channelNames, qty } from '../wallet_tools.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
const field = (name, props = {}) => h('input', { type: 'text', name, autocomplete: 'off', spellcheck: false, ...props });
const secret = (name) => h('input', { type: 'password', name, autocomplete: 'off', spellcheck: false });
const yesNo = (b) => (b === true ? '예' : b === false ? '아니오' : '—');

// Takes a field's value and empties it at once.
function take(input) {
  const v = input.value;
  input.value = '';
  return v;
}

// Runs one call; answers its value, or undefined after writing the core's
// words into `into` (a command the core lacks says nothing).
async function quietly(into, name, args) {
  try {
    return await invoke(name, args);
  } catch (e) {
    if (!e.notFound) fill(into, failureLine(e));
    return undefined;
  }
}

function addressCard() {
  const address = field('address', { placeholder: '살펴볼 주소' });
  const asset = field('asset', { placeholder: '자산 이름 (선택)' });
  const busy = h('div');
  const error = errorLine();
  const basics = h('div', { 'data-part': 'basics' });
  const history = h('div', { 'data-part': 'history' });
  const received = h('div', { 'data-part': 'received' });
  const chain = h('div', { 'data-part': 'chain' });
  const more = h('div', { 'data-part': 'more' });
  const typed = () => address.value.trim();

  async function look(ev) {
    ev.preventDefault();
    const a = typed();
    fill(basics); fill(history); fill(received); fill(chain); fill(more);
    if (!a) return show(error, '살펴볼 주소를 적어 주세요.');
    const c = await withSpinner(busy, '주소를 살피는 중…', () => invoke('check_address', { address: a }), error);
    if (!c) return;
    fill(basics, facts([['올바른 주소', yesNo(c.valid)], ['이 지갑의 주소', yesNo(c.is_mine)]]));
    if (c.valid !== true) return;
    await withSpinner(busy, '기록을 읽는 중…', () => Promise.all([
      quietly(history, 'address_history', { address: a }).then((hst) => {
        if (!hst) return;
        fill(history, h('p', {
          text: hst.known === true
            ? `이 지갑에서 ${count(hst.count)}번 보냈습니다. 마지막: ${when(hst.last_time)}${typeof hst.last_amount === 'number' ? ` · ${rvn(Math.abs(hst.last_amount))}` : ''}${hst.label ? ` · ${hst.label}` : ''}`
            : '이 지갑에서 이 주소로 보낸 적이 없습니다.',
        }));
      }),
      c.is_mine === true
        ? quietly(received, 'received_by_address', { address: a, minConf: 1 }).then((r) => {
          if (r !== undefined) fill(received, facts([['이 주소로 받은 돈 (확인 1번 이상)', rvn(r)]]));
        })
        : null,
      quietly(chain, 'chain_address', { address: a }).then((r) => {
        if (r) fill(chain, h('h4', { text: '공개 장부에 있는 것' }), facts(chainFacts(r)));
      }),
    ]));
  }

  // The lookups through the local Electrum-style server, and one asset.
  async function extra(name, args, draw) {
    const a = typed();
    if (!a) return show(error, '살펴볼 주소를 적어 주세요.');
    show(error, '');
    const r = await withSpinner(busy, '조회하는 중…', () => invoke(name, { address: a, ...args }), error);
    if (r) fill(more, draw(r));
  }
  const needAsset = (fn) => () => {
    const name = asset.value.trim();
    if (!name) return show(error, '자산 이름을 적어 주세요.');
    return fn(name);
  };

  return h('div', { class: 'card', 'data-card': 'address-look' },
    h('h3', { text: '주소 살펴보기' }),
    h('form', { 'data-form': 'address-look', onsubmit: look },
      h('label', {}, '주소', address),
      h('div', { class: 'actions' }, commandButton('check_address', '살펴보기', () => {}, { type: 'submit' }))),
    basics, history, received, chain,
    h('details', { class: 'wallet-more' }, h('summary', { text: '자산과 받을 수 있는지' }),
      h('label', {}, '자산 이름', asset),
      h('div', { class: 'actions' },
        commandButton('address_assets', '가진 자산 모두', () => extra('address_assets', {}, (r) => {
          const rows = addressAssetFacts(r);
          return rows.length ? facts(rows) : h('p', { class: 'muted', text: '이 주소에는 자산이 없습니다.' });
        })),
        commandButton('holds_asset', '이 자산을 가졌나', needAsset((name) => extra('holds_asset', { asset: name }, (r) =>
          h('p', { text: r.holds ? `${r.asset}을(를) ${qty(r.amount)}개 가졌습니다.` : `${r.asset}이(가) 없습니다.` })))),
        commandButton('can_receive', '이 자산을 받을 수 있나', needAsset((name) => extra('can_receive', { asset: name }, (r) =>
          h('p', { text: r.why })))),
        commandButton('wallet_view', '잔돈 조각 보기', () => extra('wallet_view', {}, (r) =>
          facts([['RVN', rvn(r.rvn)], ['조각', count(Array.isArray(r.utxos) ? r.utxos.length : NaN)], ['알려 준 곳', String(r.source ?? '—')]]))))),
    more, busy, error);
}

function messageCard() {
  const signAddress = field('sign-address', { placeholder: '이 지갑의 주소' });
  const signText = h('textarea', { name: 'sign-message', rows: 3 });
  const signPass = secret('passphrase');
  const signature = h('textarea', { name: 'signature-out', rows: 3, readonly: true, hidden: true });
  const signError = errorLine();
  const signBusy = h('div');
  async function sign(ev) {
    ev.preventDefault();
    signature.hidden = true;
    const passphrase = take(signPass);
    const args = { address: signAddress.value.trim(), message: signText.value };
    if (passphrase) args.passphrase = passphrase;
    const r = await withSpinner(signBusy, '서명하는 중…', () => invoke('sign_message', args), signError);
    if (!r) return;
    signature.value = r.signature;
    signature.hidden = false;
  }

  const vAddress = field('verify-address', { placeholder: '서명한 주소' });
  const vText = h('textarea', { name: 'verify-message', rows: 3 });
  const vSig = h('textarea', { name: 'signature', rows: 2 });
  const vError = errorLine();
  const vBusy = h('div');
  const vSays = h('p', { 'data-part': 'verdict', hidden: true });
  async function verify(ev) {
    ev.preventDefault();
    show(vSays, '');
    const r = await withSpinner(vBusy, '확인하는 중…', () =>
      invoke('verify_message', { address: vAddress.value.trim(), signature: vSig.value.trim(), message: vText.value }), vError);
    if (!r) return;
    vSays.className = r.valid === true ? 'ok' : 'error';
    show(vSays, r.valid === true ? '서명이 맞습니다. 이 주소의 주인이 이 문장에 서명했습니다.' : '서명이 맞지 않습니다.');
  }

  return h('div', { class: 'card', 'data-card': 'message' },
    h('h3', { text: '문장 서명과 확인' }),
    h('p', { class: 'muted', text: '주소의 주인임을 돈을 보내지 않고 보여 줄 때 씁니다.' }),
    h('form', { 'data-form': 'sign', onsubmit: sign },
      h('label', {}, '내 주소', signAddress),
      h('label', {}, '문장', signText),
      h('label', {}, '지갑 암호', signPass),
      h('div', { class: 'actions' }, commandButton('sign_message', '서명하기', () => {}, { type: 'submit' })),
      signature, signBusy, signError),
    h('form', { 'data-form': 'verify', onsubmit: verify },
      h('h4', { text: '받은 서명 확인' }),
      h('label', {}, '주소', vAddress),
      h('label', {}, '문장', vText),
      h('label', {}, '서명', vSig),
      h('div', { class: 'actions' }, commandButton('verify_message', '확인하기', () => {}, { type: 'submit' })),
      vSays, vBusy, vError));
}

function feeCard() {
  const rate = h('div', { 'data-part': 'rate' });
  const perKb = field('per-kb', { inputmode: 'decimal', placeholder: '예: 0.01' });
  const busy = h('div');
  const error = errorLine();
  const done = okLine();
  const drawRate = (r) => fill(rate, facts([['내 수수료율 (1kB마다)', rvn(r.paytxfee)], ['네트워크 최소 (1kB마다)', rvn(r.relayfee)]]));

  async function setRate(ev) {
    ev.preventDefault();
    show(done, '');
    const v = readFeeRate(perKb.value);
    if (!v.ok) return show(error, v.error);
    const r = await withSpinner(busy, '수수료율을 바꾸는 중…', () => invoke('fee_rate_set', { perKb: v.perKb }), error);
    if (!r) return;
    drawRate(r);
    perKb.value = '';
    show(done, v.perKb === 0 ? '수수료율을 지웠습니다. 노드가 알맞게 정합니다.' : '수수료율을 바꿨습니다.');
  }

  const size = field('keypool-size', { inputmode: 'numeric', placeholder: '1000' });
  const pass = secret('passphrase');
  async function fillPool(ev) {
    ev.preventDefault();
    show(done, '');
    const passphrase = take(pass);
    const t = size.value.trim();
    if (t !== '' && !/^\d{1,9}$/.test(t)) return show(error, '개수는 숫자로 적어 주세요.');
    const args = {};
    if (t !== '') args.size = Number(t);
    if (passphrase) args.passphrase = passphrase;
    const r = await withSpinner(busy, '주소를 미리 만드는 중…', () => invoke('keypool_fill', args), error);
    if (r) show(done, `미리 만들어 둔 주소가 ${count(r.keypoolsize)}개입니다.`);
  }

  return {
    el: h('div', { class: 'card', 'data-card': 'fees' },
      h('h3', { text: '수수료율' }),
      rate,
      h('form', { 'data-form': 'fee-rate', onsubmit: setRate },
        h('label', {}, '새 수수료율 (RVN, 1kB마다, 0이면 노드가 정함)', perKb),
        h('div', { class: 'actions' }, commandButton('fee_rate_set', '수수료율 바꾸기', () => {}, { type: 'submit' }))),
      h('h3', { text: '주소 미리 만들기' }),
      h('p', { class: 'muted', text: '백업하기 전에 받을 주소를 넉넉히 만들어 두면, 그 뒤에 쓰는 주소도 백업에 들어 있습니다.' }),
      h('form', { 'data-form': 'keypool', onsubmit: fillPool },
        h('label', {}, '개수', size),
        h('label', {}, '지갑 암호', pass),
        h('div', { class: 'actions' }, commandButton('keypool_fill', '미리 만들기', () => {}, { type: 'submit' }))),
      busy, error, done),
    async refresh() {
      const r = await quietly(rate, 'fee_rate_get');
      if (r) drawRate(r);
    },
  };
}

function ownerCard() {
  const held = h('datalist', { id: 'wallet-owner-tokens' });
  const token = field('token', { list: 'wallet-owner-tokens', placeholder: '예: CAFE!' });
  const heldLine = h('p', { class: 'muted', 'data-part': 'held-tokens' });
  const way = h('select', { name: 'way' },
    h('option', { value: 'transfer_ownership', text: '다른 지갑으로 넘기기' }),
    h('option', { value: 'move_owner_token', text: '이 컴퓨터 지갑의 다른 주소로 옮기기' }));
  const to = field('to', { placeholder: '받을 주소' });
  const typed = field('typed', { placeholder: '토큰 이름을 그대로' });
  const pass = secret('passphrase');
  const busy = h('div');
  const error = errorLine();
  const done = okLine();
  // A move whose answer was lost holds the next one back until settled.
  const stuck = stuckPaymentButton(invoke, 'owner-token', error, () => 'owner-token');
  const form = h('form', { 'data-form': 'owner-token', onsubmit: move },
    h('p', { class: 'notice', text: '주인 토큰(이름이 !로 끝나는 것)을 가진 사람이 그 자산을 더 찍고 고칠 수 있습니다. 다른 지갑으로 넘기면 그 권리가 영영 넘어가고 되돌릴 수 없습니다.' }),
    heldLine,
    h('label', {}, '토큰', token, held),
    h('label', {}, '어디로', way),
    h('label', {}, '받을 주소', to),
    h('label', {}, '확인: 토큰 이름을 그대로 적어 주세요', typed),
    h('label', {}, '지갑 암호', pass),
    h('div', { class: 'actions' },
      h('span', { 'data-way': 'transfer_ownership' }, commandButton('transfer_ownership', '넘기기', () => {}, { type: 'submit' })),
      h('span', { 'data-way': 'move_owner_token', hidden: true }, commandButton('move_owner_token', '옮기기', () => {}, { type: 'submit' }))),
    busy, error, stuck.el, done);
  way.addEventListener('change', () => {
    for (const s of form.querySelectorAll('[data-way]')) s.hidden = s.dataset.way !== way.value;
  });

  async function move(ev) {
    ev.preventDefault();
    show(done, '');
    const passphrase = take(pass);
    const name = token.value.trim();
    if (!name) return show(error, '넘길 주인 토큰의 이름을 적어 주세요.');
    if (!typedMatches(name, typed.value)) return show(error, `확인을 위해 ${name} 를 그대로 입력하세요.`);
    const away = way.value === 'transfer_ownership';
    const ask = away
      ? `${name}을(를) 그 주소의 지갑으로 넘깁니다. 그 자산을 더 찍고 고칠 권리가 영영 넘어가고 되돌릴 수 없습니다. 넘길까요?`
      : `${name}을(를) 그 주소로 옮깁니다. 이 컴퓨터 지갑의 주소가 아니면 권리가 넘어갑니다. 옮길까요?`;
    if (!(await confirmSend({ address: to.value.trim(), amount: 1, asset: name }, ask, { busy, error }))) return;
    const args = away
      ? { asset: name, toAddress: to.value.trim(), typed: typed.value }
      : { asset: name, confirmName: typed.value, toAddress: to.value.trim() };
    if (passphrase) args.passphrase = passphrase;
    const txid = await withSpinner(busy, '보내는 중…', () => invoke(way.value, args), error);
    stuck.check();
    if (txid === undefined) return;
    typed.value = '';
    show(done, txid ? `${away ? '넘겼습니다' : '옮겼습니다'}. 거래 번호 ${txid}` : '보냈습니다.');
    await refresh();
  }

  let key = null;
  async function refresh() {
    let list;
    try {
      list = await invoke('list_assets');
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    const { tokens } = splitAssets(list);
    const k = tokens.join('\n');
    if (k === key) return;
    key = k;
    held.replaceChildren(...tokens.map((t) => h('option', { value: t })));
    heldLine.textContent = tokens.length ? `이 지갑의 주인 토큰: ${tokens.join(', ')}` : '이 지갑의 자산 목록에 주인 토큰이 보이지 않습니다.';
  }

  return {
    el: h('div', { class: 'card', 'data-card': 'owner-token' }, h('h3', { text: '주인 토큰 넘기기' }), form),
    refresh,
  };
}

function channelsCard() {
  const list = h('div', { 'data-part': 'channels' });
  const busy = h('div');
  const error = errorLine();
  async function refresh() {
    const r = await quietly(list, 'channels_mine');
    if (r === undefined) return;
    const names = channelNames(r);
    fill(list, names.length === 0
      ? h('p', { class: 'muted', text: '구독한 채널이 없습니다.' })
      : h('ul', {}, names.map((n) => h('li', { 'data-channel': n }, `${n} `,
        rowButton('channel_leave', '그만 받기', () => leave(n))))));
  }
  async function leave(name) {
    if (!(await window.confirm(`${name} 채널의 메시지를 더는 받지 않습니다. 그만 받을까요?`))) return;
    const r = await withSpinner(busy, '채널에서 나가는 중…', async () => (await invoke('channel_leave', { channel: name }), true), error);
    if (r) await refresh();
  }
  return {
    el: h('div', { class: 'card', 'data-card': 'channels' }, h('h3', { text: '메시지 채널' }),
      h('p', { class: 'muted', text: '자산 주인이 보내는 알림을 받는 곳입니다.' }), list, busy, error),
    refresh,
  };
}

function signedCard() {
  const hex = h('textarea', { name: 'hex', rows: 3, spellcheck: false });
  const busy = h('div');
  const error = errorLine();
  const done = okLine();
  async function send(ev) {
    ev.preventDefault();
    show(done, '');
    const t = hex.value.trim();
    if (!t) return show(error, '서명된 거래를 붙여 넣어 주세요.');
    if (!(await window.confirm('이 거래를 네트워크에 알립니다. 알린 뒤에는 되돌릴 수 없습니다. 알릴까요?'))) return;
    const r = await withSpinner(busy, '알리는 중…', () => invoke('wallet_send_signed', { hex: t }), error);
    if (!r) return;
    hex.value = '';
    show(done, `${r.note} 거래 번호 ${r.txid}`);
  }
  return h('div', { class: 'card', 'data-card': 'signed' },
    h('details', { class: 'wallet-more' }, h('summary', { text: '다른 곳에서 서명한 거래 알리기' }),
      h('form', { 'data-form': 'signed', onsubmit: send },
        h('p', { class: 'muted', text: '코어 지갑이나 개인 지갑에서 서명까지 마친 거래(16진수)를 이 컴퓨터의 노드로 알립니다.' }),
        h('label', {}, '서명된 거래', hex),
        h('div', { class: 'actions' }, commandButton('wallet_send_signed', '네트워크에 알리기', () => {}, { type: 'submit' })),
        busy, error, done)));
}

export function walletTools() {
  const fees = feeCard();
  const owner = ownerCard();
  const channels = channelsCard();
  const el = h('div', { class: 'wallet-tools' },
    h('h3', { class: 'section', text: '지갑 도구' }),
    h('div', { class: 'grid' }, addressCard(), messageCard(), fees.el, owner.el, channels.el, signedCard(),
      phoneTransactionCard()));
  return {
    el,
    refresh: () => Promise.all([fees.refresh(), owner.refresh(), channels.refresh()]),
  };
}
