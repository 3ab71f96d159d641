// The holder rewards screen: whether the node can take snapshots, booking
// one at a future block, the booked ones with their holders, and paying
// the holders of an asset in proportion. A real payout is tried dry first
// (worked out from the snapshot, nothing sent), shows what goes out and
// to how many, and waits for the owner's yes; a payout whose answer was
// lost holds the next one back until it is settled from here. Below: where
// the wallet's owner tokens lie, and whose an address is.
import { invoke } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { readDistribution, requestLine, payoutQuestion, payableLine, distributionFacts } from '../rewards.js';
import { stuckPaymentButton } from '../stuck_payment.js';

// The chain moves about once a minute: the wait before a payout counts
// down with it, and 「나눠 보내기」 opens once the node would pay.
const FOLLOW_MS = 10000;

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
const number = (n) => (typeof n === 'number' ? n.toLocaleString('ko-KR', { maximumFractionDigits: 8 }) : String(n ?? ''));

export function rewardsScreen() {
  const error = errorLine();
  const stuck = stuckPaymentButton(invoke, 'reward', error, () => 'reward');
  const said = okLine();
  said.dataset.rewards = 'said';
  const busy = h('div');
  const ready = h('div', { 'data-rewards': 'ready' });
  const nowLine = h('p', { class: 'muted', 'data-rewards': 'now' });
  let secondsPerBlock = 60;
  // The node's rule, from its settings: blocks past a snapshot before it pays.
  let minBlocks = null;
  let tip = null;

  // --- booking a snapshot
  const bookAsset = h('input', { type: 'text', name: 'asset', autocomplete: 'off', spellcheck: 'false' });
  const bookHeight = h('input', { type: 'text', name: 'height', inputmode: 'numeric', autocomplete: 'off' });
  async function book(ev) {
    ev.preventDefault();
    const height = Number(bookHeight.value.trim());
    if (!Number.isInteger(height)) return show(error, '블록 높이는 숫자로 적어 주세요.');
    const r = await withSpinner(busy, '예약하는 중…', () => invoke('reward_request', { asset: bookAsset.value, height }), error);
    if (!r) return;
    show(said, `${r.asset} 보유자 기록을 ${r.height}번 블록에 예약했습니다 (${r.blocks_away}블록 뒤).`);
    await refresh();
  }

  // --- booked snapshots and their holders
  const requests = h('ul', { 'data-rewards': 'requests' });
  const holders = h('div', { 'data-rewards': 'holders' });
  async function showHolders(r) {
    const s = await withSpinner(busy, '보유자를 읽는 중…', () => invoke('reward_snapshot', { asset: r.asset_name, height: r.block_height }), error);
    if (!s) return;
    fill(holders,
      facts([['자산', s.asset], ['블록', String(s.height)], ['보유자', `${s.holders}명`], ['보유량 합계', number(s.total_owned)]]),
      s.owners.length ? h('table', { class: 'txs' },
        h('thead', {}, h('tr', {}, h('th', { text: '주소' }), h('th', { text: '보유량' }))),
        h('tbody', {}, s.owners.map((o) => h('tr', {}, h('td', { class: 'address', text: o.address }), h('td', { class: 'num', text: number(o.amount_owned) })))))
        : h('p', { class: 'muted', text: '아직 기록된 보유자가 없습니다. 예약한 블록이 지나면 기록됩니다.' }));
    payAsset.value = s.asset;
    payHeight.value = String(s.height);
    payable();
  }
  async function cancel(r) {
    const out = await withSpinner(busy, '예약을 지우는 중…', () => invoke('reward_cancel', { asset: r.asset_name, height: r.block_height }), error);
    if (out) show(said, `${r.asset_name} ${r.block_height}번 블록 예약을 지웠습니다.`);
    await refresh();
  }
  function requestItem(r, now) {
    return h('li', { 'data-request': `${r.asset_name}@${r.block_height}` }, requestLine(r, now, secondsPerBlock), ' ',
      commandButton('reward_snapshot', '보유자 보기', () => showHolders(r), { class: 'small' }),
      commandButton('reward_cancel', '예약 지우기', () => cancel(r), { class: 'small' }));
  }

  // --- the payout
  const payAsset = h('input', { type: 'text', name: 'pay-asset', autocomplete: 'off', spellcheck: 'false' });
  const payHeight = h('input', { type: 'text', name: 'pay-height', inputmode: 'numeric', autocomplete: 'off' });
  const payWith = h('input', { type: 'text', name: 'pay-with', value: 'RVN', autocomplete: 'off', spellcheck: 'false' });
  const payAmount = h('input', { type: 'text', name: 'pay-amount', inputmode: 'decimal', autocomplete: 'off' });
  const paySkip = h('textarea', { name: 'pay-skip', rows: 2, spellcheck: 'false' });
  const payPass = h('input', { type: 'password', name: 'passphrase', autocomplete: 'off' });
  const payStatus = h('div', { 'data-rewards': 'status' });
  const payWhen = h('p', { class: 'muted', 'data-rewards': 'payable' });
  const payButton = commandButton('reward_distribute', '나눠 보내기', () => {}, { type: 'submit' });
  // 「나눠 보내기」 is offered only once the node would take it.
  function payable() {
    const height = Number(payHeight.value.trim());
    const known = Number.isInteger(height) && height > 0 && minBlocks !== null && tip !== null;
    const line = known ? payableLine(height, tip, minBlocks, secondsPerBlock) : null;
    payWhen.textContent = line ? line.text : '';
    payButton.disabled = !line || !line.ready;
    return line;
  }
  payHeight.addEventListener('input', payable);
  const readPay = () => readDistribution({
    asset: payAsset.value, height: payHeight.value, payWith: payWith.value, amount: payAmount.value, skip: paySkip.value,
  });
  async function status() {
    const r = readPay();
    if (!r.ok) return show(error, r.error);
    const s = await withSpinner(busy, '나눠 준 기록을 읽는 중…', () => invoke('reward_status', r.args), error);
    if (s === undefined) return;
    const rows = distributionFacts(s);
    // The node answers a text when it holds no such distribution.
    fill(payStatus, rows ? facts(rows) : h('p', { class: 'muted', text: '아직 나눠 준 기록이 없습니다.' }));
  }
  async function pay(ev) {
    ev.preventDefault();
    show(said, '');
    const r = readPay();
    if (!r.ok) return show(error, r.error);
    const line = payable();
    if (line && !line.ready) return show(error, line.text);
    const passphrase = payPass.value;
    payPass.value = '';
    // The node's own checks first, with nothing sent.
    const dry = await withSpinner(busy, '보내기 전에 확인하는 중…', () => invoke('reward_distribute', { ...r.args, dry: true }), error);
    if (!dry) return;
    const snapshot = await invoke('reward_snapshot', { asset: r.args.asset, height: r.args.height }).catch(() => null);
    if (!(await window.confirm(payoutQuestion(r.args, snapshot)))) return;
    const out = await withSpinner(busy, '나눠 보내는 중…', () => invoke('reward_distribute', { ...r.args, dry: false, passphrase }), error);
    stuck.check();
    if (!out) return;
    show(said, `${out.asset} 보유자에게 ${number(out.amount)} ${out.pay_with}을(를) 나눠 보냈습니다.`);
    await status();
  }

  // --- owner tokens and addresses
  const tokens = h('div', { 'data-rewards': 'tokens' });
  async function whereTokens() {
    const r = await withSpinner(busy, '소유권 토큰을 찾는 중…', () => invoke('owner_tokens_where'), error);
    if (!r) return;
    fill(tokens, r.tokens.length
      ? h('ul', {}, r.tokens.map((t) => h('li', { 'data-token': t.name },
        h('strong', { text: t.name }), ` ${number(t.amount)}개 · `, t.addresses.length ? t.addresses.join(', ') : '주소를 알 수 없음',
        t.unconfirmed ? ' (확인 전)' : '')))
      : h('p', { class: 'muted', text: '이 지갑에 소유권 토큰이 없습니다.' }),
      r.partial ? h('p', { class: 'muted', text: '노드가 일부만 알려 주어 목록이 다 나오지 않았을 수 있습니다.' }) : null);
  }
  const whoseAddress = h('input', { type: 'text', name: 'address', autocomplete: 'off', spellcheck: 'false' });
  const whose = h('div', { 'data-rewards': 'whose' });
  const WHOSE = { invalid: '올바른 주소가 아닙니다', mine: '이 지갑의 주소', watch: '지켜보는 주소', not_mine: '이 지갑의 주소가 아닙니다' };
  async function lookUp(ev) {
    ev.preventDefault();
    const r = await withSpinner(busy, '주소를 살펴보는 중…', () => invoke('addr_whose', { address: whoseAddress.value.trim() }), error);
    if (!r) return;
    const rows = [['주소', r.address], ['누구 것', WHOSE[r.status] ?? r.status]];
    const rvn = r.holdings?.rvn;
    if (rvn) rows.push(['RVN', `${number(rvn.confirmed)} (확인 전 ${number(rvn.unconfirmed)})`]);
    for (const a of Array.isArray(r.holdings?.assets) ? r.holdings.assets : []) rows.push([a.name ?? '', number(a.amount)]);
    fill(whose, facts(rows));
  }

  async function refresh() {
    try {
      const r = await invoke('reward_ready');
      fill(ready, r.ready ? null : [h('p', { class: 'error', text: r.why }), h('p', { class: 'muted', text: r.fix })]);
      if (!r.ready) return;
      const now = await invoke('reward_now');
      secondsPerBlock = now.seconds_per_block;
      minBlocks = now.min_blocks;
      tip = now.height;
      payable();
      nowLine.textContent = `지금 ${now.height}번 블록 · 블록 하나에 약 ${Math.round(now.seconds_per_block / 60)}분`;
      if (!bookHeight.value) bookHeight.value = String(now.suggest);
      const list = await invoke('reward_requests', { asset: '' });
      const booked = Array.isArray(list.requests) ? list.requests : [];
      fill(requests, booked.length ? booked.map((b) => requestItem(b, list.now))
        : h('li', { class: 'muted', text: '예약한 보유자 기록이 없습니다.' }));
    } catch (e) {
      showFailure(error, e);
    }
  }

  const el = h('section', { class: 'screen', 'data-screen': 'rewards' },
    h('h2', { text: '배당' }),
    h('p', { class: 'muted', text: '정한 블록에서 자산을 가진 사람들에게, 가진 만큼 나눠 보냅니다.' }),
    ready, nowLine,
    h('form', { class: 'card', 'data-form': 'reward-book', onsubmit: book },
      h('h3', { text: '보유자 기록 예약' }),
      h('label', {}, '자산 이름', bookAsset),
      h('label', {}, '블록 높이 (지금보다 뒤)', bookHeight),
      h('div', { class: 'actions' }, commandButton('reward_request', '예약', () => {}, { type: 'submit' }))),
    h('div', { class: 'card', 'data-card': 'reward-requests' }, h('h3', { text: '예약한 기록' }), requests, holders),
    h('form', { class: 'card', 'data-form': 'reward-pay', onsubmit: pay },
      h('h3', { text: '나눠 주기' }),
      h('label', {}, '자산 이름', payAsset),
      h('label', {}, '기록한 블록 높이', payHeight),
      h('label', {}, '나눠 줄 것 (RVN 또는 자산 이름)', payWith),
      h('label', {}, '나눠 줄 총량', payAmount),
      h('label', {}, '뺄 주소 (한 줄에 하나)', paySkip),
      h('label', {}, '지갑 암호 (잠겨 있을 때)', payPass),
      h('div', { class: 'actions' },
        commandButton('reward_status', '나눠 준 기록 보기', status),
        payButton),
      payWhen, payStatus),
    h('div', { class: 'card', 'data-card': 'owner-tokens' },
      h('h3', { text: '소유권 토큰 위치' }),
      h('div', { class: 'actions' }, commandButton('owner_tokens_where', '찾아보기', whereTokens)),
      tokens),
    h('form', { class: 'card', 'data-form': 'addr-whose', onsubmit: lookUp },
      h('h3', { text: '누구 주소인가요' }),
      h('label', {}, '주소', whoseAddress),
      h('div', { class: 'actions' }, commandButton('addr_whose', '살펴보기', () => {}, { type: 'submit' })),
      whose),
    busy, said, error, stuck.el);
  return { el, refresh, everyMs: FOLLOW_MS };
}
