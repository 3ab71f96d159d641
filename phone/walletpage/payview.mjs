// The send form, its confirmation and where a payment stands. The views
// carry out what payment.mjs decides and keeps; a signed send is the
// wallet's one unsettled payment until it settles, in every tab.
import { cutLabel, payProblem, ravenRequest, rvnToSats, satsText, LABEL_CHARS } from './pay.mjs';
import { BROKEN_TEXT } from './kept.mjs';
import { LOCKED_TEXT, NOT_SIGNED_TEXTS, planPayment, release, sendPending, settle, signingStep, signOnce, storeOf, undecidedTo } from './payment.mjs';
import { button, facts, field, h, pageLocale, say, tr } from './view.mjs';

const SCAN_TEXT = '지갑의 주소들을 읽는 중입니다…';
const PENDING_TEXT =
  '보낸 결과를 아직 모르는 거래가 있습니다. 두 번 나가지 않도록, 노드가 이 거래를 받거나 이 거래가 쓰는 코인을 다른 거래가 쓸 때까지 새 거래는 만들지 않고 같은 거래만 다시 보냅니다.';
const CHECKING_TEXT = '노드에 이 거래를 묻는 중입니다…';
const VOID_TEXT = '이 거래가 쓰려던 코인을 다른 거래가 먼저 써서 이 거래는 나가지 않습니다. 잔액을 확인하고 다시 보내 주세요.';
const UNTOLD_TEXT =
  '이 거래가 쓰는 코인은 이미 쓰였지만 노드는 이 거래를 찾지 못합니다. 이 거래가 블록에 들어간 뒤 받는 분이 받은 코인을 써 버렸어도 노드는 이렇게 답하므로, 이 거래가 나갔는지 이 지갑은 알 수 없습니다. 나갔을 수 있으니 블록 탐색기나 받는 분께 아래 거래 번호로 확인해 주세요.';
const RELEASE_TEXT =
  '놓아 주면 이 지갑은 이 거래를 더 기다리지 않고 새 거래를 서명합니다. 이 거래가 나갔다면 같은 결제를 다시 보낼 때 두 번 나갑니다. 거래 번호로 확인한 뒤에 놓아 주세요.';
const EARLIER_TEXT =
  '이 받는 주소로 보낸 아래 결제가 나갔는지 아직 모릅니다. 그 결제가 나갔다면 새로 보내면 두 번 나갑니다. 거래 번호로 확인한 뒤에 보내 주세요.';
const PAY_VIEWS = ['pay', 'pay-confirm', 'pay-pending', 'pay-paid', 'pay-earlier'];

// Fills the form from a "raven:" request in the address field; false when
// the request was refused (the field is emptied and the reason said).
function takeRequest(note) {
  const [to, rvn, what] = ['pay-to', 'pay-rvn', 'pay-what'].map((id) => document.getElementById(id));
  const r = ravenRequest(to.value);
  if (!r) return true;
  to.value = r.to;
  if (r.problem) {
    say(note, r.problem);
    return false;
  }
  if (r.rvn) rvn.value = r.rvn;
  if (r.label) what.value = r.label;
  say(note, '', 'muted');
  return true;
}

// Whether an edit of a field is one key's: a character typed or being
// composed, or one deleted.
function keyTyped(e) {
  const kind = e.inputType || '';
  if (kind === 'insertText') return typeof e.data === 'string' && [...e.data].length <= 1;
  return kind === 'insertCompositionText' || kind.startsWith('delete');
}

// The send form. With `link` (a payment link opened) a payment of the
// same payee, amount and memo already sent is asked about first; a payment
// to a payee whose earlier one is not settled asks first too, unless the
// owner answered for that payee (`asked`).
export function payView(ctx, fill = {}, { link = false, asked = null } = {}) {
  const store = storeOf(ctx);
  const kept = store.kept();
  if (kept && kept.pending) return pendingView(ctx, kept.pending);
  if (link && !fill.problem && fill.to) {
    const txid = store.paidWith(fill.to, rvnToSats(fill.rvn), fill.label);
    if (txid) return paidLinkView(ctx, fill, txid);
  }
  const note = h('p', { id: 'pay-note' });
  if (fill.problem) say(note, fill.problem);
  const broken = kept && kept.broken !== undefined ? h('p', { id: 'pay-broken', class: 'problem' }) : null;
  if (broken) {
    broken.append(h('span', { text: BROKEN_TEXT }), ...(kept.broken ? [' ', h('span', { text: kept.broken, translate: 'no' })] : []));
  }
  const check = async () => {
    if (!takeRequest(note)) return;
    const to = document.getElementById('pay-to').value.trim();
    const rvn = document.getElementById('pay-rvn').value.trim();
    const label = cutLabel(document.getElementById('pay-what').value);
    const problem = payProblem(to, rvn);
    if (problem) return say(note, problem);
    say(note, SCAN_TEXT, 'muted');
    if (to !== asked) {
      const [earlier] = await undecidedTo(ctx, to);
      if (ctx.view() !== 'pay') return;
      if (earlier) return earlierView(ctx, { to, rvn, label }, earlier);
    }
    const plan = await planPayment(ctx, to, rvnToSats(rvn));
    if (ctx.view() !== 'pay') return;
    if (plan.problem) return say(note, plan.problem);
    const step = signingStep(ctx, plan);
    if (step.why === 'kept') return payView(ctx);
    if (step.step !== 'sign') return say(note, NOT_SIGNED_TEXTS[step.why]);
    confirmView(ctx, { ...plan, to, label });
  };
  const [toLabel, toInput] = field('pay-to', '받는 주소', { type: 'text', value: fill.to });
  // A request pasted or dropped in is read at once; one typed key by key
  // only when it is complete (the field is left, or 확인하기 pressed), so
  // that what is half typed is never refused and emptied.
  toInput.addEventListener('input', (e) => {
    if (!keyTyped(e)) takeRequest(note);
  });
  toInput.addEventListener('change', () => takeRequest(note));
  ctx.show(
    'pay',
    h(
      'section',
      {},
      h('h2', { text: 'RVN 보내기' }),
      broken,
      toLabel,
      toInput,
      ...field('pay-rvn', '보낼 RVN', { type: 'text', inputmode: 'decimal', value: fill.rvn }),
      ...field('pay-what', tr('메모 ({0}자까지)', LABEL_CHARS), { type: 'text', maxlength: String(LABEL_CHARS), value: fill.label }),
      note,
      button('확인하기', check, { id: 'pay-check' }),
      button('돌아가기', () => ctx.home(), { class: 'quiet' }),
    ),
  );
}

// An earlier payment to the same payee whose outcome is not known, named
// before a new one is made.
function earlierView(ctx, fill, { pending, at }) {
  ctx.show(
    'pay-earlier',
    h(
      'section',
      {},
      h('h2', { text: '나갔는지 모르는 결제가 있습니다' }),
      h('p', { id: 'pay-earlier-note', class: 'problem', text: EARLIER_TEXT }),
      facts([
        ['받는 주소', pending.to, 'pay-earlier-to'],
        ['보낸 금액', `${satsText(BigInt(pending.sats))} RVN`, 'pay-earlier-rvn'],
        ['보낸 때', new Date(at).toLocaleString(pageLocale()), 'pay-earlier-at'],
        ['거래 번호', pending.txid, 'pay-earlier-txid'],
      ]),
      button('확인했습니다. 새로 보내기', () => payView(ctx, fill, { asked: fill.to }), { id: 'pay-earlier-yes' }),
      button('돌아가기', () => ctx.home(), { id: 'pay-earlier-no', class: 'quiet' }),
    ),
  );
}

function paidLinkView(ctx, fill, txid) {
  const rows = [
    ['받는 주소', fill.to, 'pay-confirm-to'],
    ['보낼 금액', `${satsText(rvnToSats(fill.rvn))} RVN`, 'pay-confirm-rvn'],
    ['거래 번호', txid, 'pay-paid-txid'],
  ];
  if (fill.label) rows.splice(2, 0, ['메모', fill.label, 'pay-confirm-what']);
  ctx.show(
    'pay-paid',
    h(
      'section',
      {},
      h('h2', { text: '이미 보낸 결제입니다' }),
      h('p', { text: '이 결제 링크와 받는 주소·금액·메모가 같은 거래를 이 지갑에서 이미 보냈습니다. 한 번 더 보내면 두 번 나갑니다.' }),
      facts(rows),
      button('한 번 더 보내기', () => payView(ctx, fill), { id: 'pay-again', class: 'quiet' }),
      button('처음으로', () => ctx.home(), { id: 'pay-home' }),
    ),
  );
}

function confirmView(ctx, plan) {
  const note = h('p', { id: 'pay-note' });
  const rows = [
    ['받는 주소', plan.to, 'pay-confirm-to'],
    ['보낼 금액', `${satsText(plan.sats)} RVN`, 'pay-confirm-rvn'],
    ['수수료', `${satsText(plan.fee)} RVN`, 'pay-confirm-fee'],
    ['합계', `${satsText(plan.sats + plan.fee)} RVN`, 'pay-confirm-total'],
  ];
  if (plan.label) rows.push(['메모', plan.label, 'pay-confirm-what']);
  let busy = false;
  const send = async () => {
    if (busy) return;
    busy = true;
    const words = ctx.words();
    if (ctx.failed() || !words) return say(note, LOCKED_TEXT);
    const out = await signOnce(ctx, plan, words);
    if (out.waiting) return payView(ctx);
    if (out.problem) {
      busy = false;
      return say(note, out.problem);
    }
    await sendAndShow(ctx, out.pending, note);
  };
  ctx.show(
    'pay-confirm',
    h(
      'section',
      {},
      h('h2', { text: '보내기 전에 확인해 주세요' }),
      facts(rows),
      h('p', { class: 'muted', text: '보내면 되돌릴 수 없습니다.' }),
      note,
      button('서명하고 보내기', send, { id: 'pay-send' }),
      button('고치기', () => payView(ctx, { to: plan.to, rvn: satsText(plan.sats), label: plan.label }), { id: 'pay-back', class: 'quiet' }),
    ),
  );
}

// Where the payment stands once settled, unless the owner has left the
// payment views.
function showSettled(ctx, settled) {
  if (!settled || !PAY_VIEWS.includes(ctx.view())) return;
  const { outcome, pending, text } = settled;
  if (outcome === 'paid') return doneView(ctx, pending, text);
  if (outcome === 'void' || outcome === 'refused') {
    payView(ctx, { to: pending.to, rvn: satsText(BigInt(pending.sats)), label: pending.label });
    return say(document.getElementById('pay-note'), outcome === 'void' ? VOID_TEXT : text);
  }
  pendingView(ctx, pending, { checked: true, untold: outcome === 'untold' });
}

// Sends the kept bytes once, settles them and shows the outcome.
async function sendAndShow(ctx, pending, note) {
  say(note, '보내는 중입니다…', 'muted');
  showSettled(ctx, await sendPending(ctx, pending));
}

// The unsettled payment; unless `checked`, the node is asked about it first.
// One the node's answers cannot settle (`untold`) is not sent again: it is
// kept until the owner, having looked it up, lets it go.
function pendingView(ctx, pending, { checked = false, untold = false } = {}) {
  const note = h('p', { id: 'pay-note' });
  if (!checked) say(note, CHECKING_TEXT, 'muted');
  else if (pending.why && !untold) say(note, pending.why);
  const rows = [
    ['받는 주소', pending.to, 'pay-confirm-to'],
    ['보낼 금액', `${satsText(BigInt(pending.sats))} RVN`, 'pay-confirm-rvn'],
    ['수수료', `${satsText(BigInt(pending.fee))} RVN`, 'pay-confirm-fee'],
    ['거래 번호', pending.txid, 'pay-txid'],
  ];
  if (pending.label) rows.push(['메모', pending.label, 'pay-confirm-what']);
  let busy = !checked;
  ctx.show(
    'pay-pending',
    h(
      'section',
      {},
      h('h2', { text: '결과를 모르는 거래' }),
      untold ? h('p', { id: 'pay-untold', class: 'problem', text: UNTOLD_TEXT }) : h('p', { text: PENDING_TEXT }),
      facts(rows),
      note,
      untold
        ? releaseButton(ctx, pending)
        : button('같은 거래 다시 보내기', async () => {
            if (busy) return;
            busy = true;
            await sendAndShow(ctx, pending, note);
            busy = false;
          }, { id: 'pay-resend', disabled: checked ? null : '' }),
      button('돌아가기', () => ctx.home(), { class: 'quiet' }),
    ),
  );
  if (!checked) settle(ctx, pending, undefined).then((settled) => showSettled(ctx, settled));
}

// Letting an untold payment go, once the owner confirms: the wallet signs
// again.
function releaseButton(ctx, pending) {
  const ask = h(
    'div',
    { id: 'pay-release-ask', hidden: '' },
    h('p', { class: 'problem', text: RELEASE_TEXT }),
    button('확인했습니다. 놓아 주기', async () => {
      if (ctx.failed()) return;
      await release(ctx, pending);
      ctx.home();
    }, { id: 'pay-release-yes' }),
    button('그만두기', () => ask.setAttribute('hidden', ''), { id: 'pay-release-no', class: 'quiet' }),
  );
  return h('div', {}, button('이 거래 놓아 주기', () => ask.removeAttribute('hidden'), { id: 'pay-release', class: 'quiet' }), ask);
}

function doneView(ctx, pending, text) {
  // The payment link is spent: a reload opens no filled form.
  if (location.hash) history.replaceState(null, '', location.pathname + location.search);
  ctx.show(
    'pay-done',
    h(
      'section',
      {},
      h('h2', { text: '보냈습니다' }),
      text ? h('p', { id: 'pay-note', class: 'muted', text }) : null,
      facts([
        ['받는 주소', pending.to, 'pay-confirm-to'],
        ['보낸 금액', `${satsText(BigInt(pending.sats))} RVN`, 'pay-confirm-rvn'],
        ['거래 번호', pending.txid, 'pay-txid'],
      ]),
      button('처음으로', () => ctx.home(), { id: 'pay-home' }),
    ),
  );
}

// The unsettled payment as the home view shows it, or the line saying a
// kept record could not be read; null when there is neither.
export function keptLine(ctx, kept) {
  if (kept && kept.pending)
    return h(
      'section',
      { id: 'home-pending' },
      h('h2', { text: '결과를 모르는 거래' }),
      h('p', { class: 'muted', text: '노드가 받았는지 아직 모르는 거래가 있습니다. 그동안 새 거래는 만들지 않습니다.' }),
      facts([
        ['보낼 금액', `${satsText(BigInt(kept.pending.sats))} RVN`, 'home-pending-rvn'],
        ['거래 번호', kept.pending.txid, 'home-pending-txid'],
      ]),
      button('거래 보기', () => (location.hash = '#pay'), { id: 'open-pending' }),
    );
  if (kept && kept.broken !== undefined) return h('p', { id: 'home-pending', class: 'problem', text: BROKEN_TEXT });
  return null;
}

export const keptSend = (ctx) => storeOf(ctx).kept();

// Another tab's payment shows here: a form or a confirmation gives way to
// the unsettled payment, a view of it follows its settling, and the home
// view reads the wallet again.
export function followOtherTabs(ctx) {
  window.addEventListener('storage', (e) => {
    if (!ctx.account() || (e.key !== null && e.key !== storeOf(ctx).keys.pending)) return;
    const view = ctx.view();
    if (view === 'home') return ctx.home();
    if (view === 'pay-pending') return payView(ctx);
    if (view !== 'pay' && view !== 'pay-confirm') return;
    const kept = storeOf(ctx).kept();
    if (kept && kept.pending) payView(ctx);
  });
}
