// The assets screen's rights: restricted assets, qualifiers, many unique
// assets at once, the tags a qualifier puts on addresses and the freezes of
// a restricted asset, and the issues whose answer never came. Each send asks
// the passphrase, which leaves its field as soon as the call has it; the
// core says which owner token is missing in its own words.
import { invoke, commands } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { showFailure, failureWords, failureLine, alertFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { stuckPaymentButton } from '../stuck_payment.js';
import {
  readRestricted, readQualifier, readUniqueBatch, readTagging, readFreeze,
  issueRoad, roadTarget, unknownLine, listLines, pinLine,
} from '../assets.js';

export const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
export const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
export const passInput = () => h('input', { type: 'password', name: 'passphrase', autocomplete: 'off' });

const input = (name, props = {}) => h('input', { type: 'text', name, autocomplete: 'off', spellcheck: false, ...props });
const txText = (said, got) => (got && got.txid ? `${said} 거래 번호 ${got.txid}` : said);

// Shows the road's outcome: the answer, a hold-back, or the failure with
// its kind (a lost answer with what to do next).
export function showOutcome(out, { error, done }, said) {
  if (out.held) return show(error, out.held), false;
  if (out.error !== undefined) {
    showFailure(error, out.error, { sayUnreachable: true, after: out.unknown ? ' 아래 「기록을 기다리는 발행」에서 확인하세요.' : '' });
    return false;
  }
  show(done, txText(said, out.value));
  if (out.warn) done.append(' (', failureWords(out.warn), ')');
  return true;
}

// The chain's name rules, asked of the core before any burn is confirmed
// (the core's issue checks the same way): the first refused name's
// problems, or null when every name passes or the check is not built.
export async function nameRefusal(names) {
  if (!commands.usable('validate_name')) return null;
  for (const name of names) {
    let check;
    try {
      check = await invoke('validate_name', { name });
    } catch (e) {
      if (e.notFound) return null;
      throw e;
    }
    if (check && check.valid === false) {
      const problems = Array.isArray(check.problems) ? check.problems.join(', ') : '';
      return `${name}: 이름 규칙에 맞지 않습니다${problems ? ` — ${problems}` : ''}`;
    }
  }
  return null;
}

// A form that spends: read → names checked → confirm → passphrase taken out of its field →
// the call (along the issue road when `road`) → the transaction number.
// `sends` are the form's buttons, each its own command over the same
// fields ({command, title, ask, busy, done}).
function spendForm({ id, title, says, fields, read, names, sends, road, memo, changed, below = [], pin }) {
  const pass = passInput();
  const error = errorLine();
  const done = okLine();
  const busy = h('div');
  // Where the owner token the issue spends sits, asked before the owner
  // confirms; the issue that follows takes that answer from the core.
  const pinned = h('p', { class: 'muted', 'data-part': 'owner-pin', role: 'status' });
  async function askPin(args) {
    pinned.textContent = '';
    if (!pin || !commands.usable('owner_pin_ready')) return;
    try {
      pinned.textContent = pinLine(await invoke('owner_pin_ready', pin(args)));
    } catch (e) {
      if (!e.notFound) showFailure(pinned, e, { sayUnreachable: true });
    }
  }
  // A mint of the same name whose answer was lost holds this one back:
  // settled from the wallet's asset transactions on the owner's word.
  let target = null;
  const stuck = stuckPaymentButton(invoke, 'mint', error, () => 'mint', () => target?.name);
  async function submit(ev) {
    ev.preventDefault();
    const send = sends.find((x) => x.command === ev.submitter?.dataset.command) || sends[0];
    show(done, '');
    show(error, '');
    const r = read();
    if (r.error) return show(error, r.error);
    const passphrase = pass.value;
    pass.value = '';
    if (names) {
      const refused = await nameRefusal(names(r.args)).catch((e) => e);
      if (refused) return showFailure(error, refused, { sayUnreachable: true });
    }
    await askPin(r.args);
    if (!(await window.confirm(send.ask(r.args)))) return;
    const call = () => invoke(send.command, passphrase ? { ...r.args, passphrase } : r.args);
    const out = await withSpinner(busy, send.busy, async () => {
      if (!road) {
        try {
          return { value: await call() };
        } catch (e) {
          return { error: e };
        }
      }
      target = roadTarget(send.command, r.args);
      return issueRoad(invoke, target, call, { memo });
    });
    if (out && out.unknown) changed();
    if (out && showOutcome(out, { error, done }, send.done)) changed();
    stuck.check();
  }
  const form = h('form', { 'data-form': id, onsubmit: submit },
    ...fields,
    h('label', {}, '지갑 암호 (걸려 있을 때)', pass),
    h('div', { class: 'actions' }, sends.map((x) => commandButton(x.command, x.title, () => {}, { type: 'submit' }))),
    pinned, busy, error, road ? stuck.el : null, done);
  const card = h('div', { class: 'card', 'data-card': id }, h('h3', { text: title }), says ? h('p', { class: 'muted', text: says }) : null, form, ...below);
  return { card, pass, commands: sends.map((x) => x.command) };
}

// A look-up: one text, one command, its list answer as lines.
function lookup({ id, label, placeholder, command, arg, empty, need }) {
  const field = input(arg, { placeholder });
  const out = h('ul', { class: 'assets-list' });
  const error = errorLine();
  async function ask() {
    const v = field.value.trim();
    if (!v) return show(error, need);
    show(error, '');
    try {
      const lines = listLines(await invoke(command, { [arg]: v }));
      fill(out, lines.length ? lines.map((t) => h('li', { text: t })) : h('li', { class: 'muted', text: empty }));
    } catch (e) {
      fill(out);
      showFailure(error, e);
    }
  }
  return h('div', { class: 'assets-lookup', 'data-lookup': id },
    h('label', {}, label, field),
    h('div', { class: 'actions' }, commandButton(command, '찾아보기', ask)),
    error, out);
}

export function assetRights({ memo, changed }) {
  // The issues: along the road, said done the same way, the burn asked first.
  const issueForm = ({ command, title, sure, busy, ...props }) => spendForm({
    ...props, title, memo, changed, road: true,
    sends: [{ command, title, busy, done: '만들었습니다.', ask: (a) => `${sure(a)} 만들 때 태워지는 RVN은 돌려받을 수 없습니다. 만들까요?` }],
  });
  const restricted = {
    name: input('name', { placeholder: 'CAFE' }), qty: input('qty', { inputmode: 'decimal', value: '1' }),
    units: input('units', { inputmode: 'numeric', value: '0', size: 3 }), verifier: input('verifier', { placeholder: '#KYC' }),
    to: input('toAddress'), reissuable: h('input', { type: 'checkbox', name: 'reissuable' }), ipfs: input('ipfs', { placeholder: '없으면 비워 두세요' }),
  };
  const restrictedForm = issueForm({
    id: 'restricted', title: '제한 자산 만들기', command: 'issue_restricted',
    says: '자격 증명(#)을 가진 주소만 받을 수 있는 자산($)입니다. 같은 이름의 루트 자산 소유권 토큰(이름!)이 지갑에 있어야 합니다.',
    fields: [
      h('label', {}, '이름 ($ 없이 적어도 됩니다)', restricted.name),
      h('label', {}, '수량', restricted.qty),
      h('label', {}, '나눌 자리 (0~8)', restricted.units),
      h('label', {}, '누가 받을 수 있나 (자격 조건)', restricted.verifier),
      h('label', {}, '처음 받을 주소', restricted.to),
      h('div', { class: 'actions' }, commandButton('new_address', '내 지갑의 새 주소', async () => {
        const got = await invoke('new_address', { label: '' }).catch((e) => e);
        if (typeof got === 'string') restricted.to.value = got;
        else alertFailure(got);
      }, { class: 'small' })),
      h('label', { class: 'inline' }, restricted.reissuable, '나중에 더 찍을 수 있게'),
      h('label', {}, 'IPFS 주소', restricted.ipfs),
    ],
    read: () => readRestricted({
      name: restricted.name.value, qty: restricted.qty.value, units: restricted.units.value, verifier: restricted.verifier.value,
      toAddress: restricted.to.value, reissuable: restricted.reissuable.checked, ipfs: restricted.ipfs.value,
    }),
    names: (a) => [a.name],
    pin: (a) => ({ kind: 'restricted', name: a.name }),
    sure: (a) => `${a.name}을(를) ${a.qty}개 만듭니다.`,
    busy: '제한 자산을 만드는 중…',
  });

  const qualifier = { name: input('name', { placeholder: '#VIP' }), qty: input('qty', { inputmode: 'numeric', value: '1', size: 3 }) };
  const qualifierForm = issueForm({
    id: 'qualifier', title: '자격 증명 만들기', command: 'issue_qualifier',
    says: '주소에 붙이는 도장(#)입니다. 제한 자산을 누가 받을 수 있는지 정할 때 씁니다.',
    fields: [h('label', {}, '이름 (# 없이 적어도 됩니다)', qualifier.name), h('label', {}, '수량 (1~10)', qualifier.qty)],
    read: () => readQualifier({ name: qualifier.name.value, qty: qualifier.qty.value }),
    names: (a) => [a.name],
    pin: (a) => ({ kind: 'qualifier', name: a.name }),
    sure: (a) => `${a.name}을(를) ${a.qty}개 만듭니다.`,
    busy: '자격 증명을 만드는 중…',
  });

  const unique = { root: input('root', { placeholder: 'CAFE' }), tags: h('textarea', { name: 'tags', rows: 4, placeholder: '001\n002\n003' }), to: input('toAddress', { placeholder: '비우면 지갑의 새 주소' }) };
  const uniqueForm = issueForm({
    id: 'unique', title: '고유 자산 한꺼번에', command: 'issue_many_unique',
    says: '루트 자산 아래에 한 장뿐인 자산(이름#태그)을 한 번에 60개까지 만듭니다.',
    fields: [
      h('label', {}, '루트 자산', unique.root),
      h('label', {}, '태그 (한 줄에 하나)', unique.tags),
      h('label', {}, '받을 주소', unique.to),
    ],
    read: () => readUniqueBatch({ root: unique.root.value, tags: unique.tags.value, toAddress: unique.to.value }),
    names: (a) => a.tags.map((t) => `${a.root}#${t}`),
    pin: (a) => ({ kind: 'bulk', name: a.root }),
    sure: (a) => `${a.root} 아래에 고유 자산 ${a.tags.length}개를 만듭니다.`,
    busy: '고유 자산을 만드는 중…',
  });

  // Two sends over the same fields (a tag put on and taken off, a freeze
  // and its end), each paying a fee.
  const feeSends = (rows) => rows.map(([command, title, sure, busy, done]) => ({
    command, title, busy, done, ask: (a) => `${sure(a)} 수수료가 듭니다. 할까요?`,
  }));

  // --- tags on addresses
  const tagName = input('tag', { placeholder: '#KYC' });
  const tagAddress = input('address');
  const tagsForm = spendForm({
    id: 'tags', title: '주소에 자격 태그', changed, road: false,
    says: '자격 증명의 소유권 토큰이 지갑에 있어야 붙이고 뗄 수 있습니다.',
    fields: [h('label', {}, '자격 증명', tagName), h('label', {}, '주소', tagAddress)],
    read: () => readTagging({ tag: tagName.value, address: tagAddress.value }),
    sends: feeSends([
      ['tag_address', '태그 붙이기', (a) => `${a.address}에 ${a.tag} 태그를 붙입니다.`, '태그를 붙이는 중…', '붙였습니다.'],
      ['untag_address', '태그 떼기', (a) => `${a.address}에서 ${a.tag} 태그를 뗍니다.`, '태그를 떼는 중…', '뗐습니다.'],
    ]),
    below: [
      lookup({ id: 'tags_for_address', label: '이 주소의 태그', command: 'tags_for_address', arg: 'address', empty: '붙은 태그가 없습니다.', need: '주소를 적어 주세요.' }),
      lookup({ id: 'addresses_with_tag', label: '이 태그가 붙은 주소', placeholder: '#KYC', command: 'addresses_with_tag', arg: 'tag', empty: '이 태그가 붙은 주소가 없습니다.', need: '자격 증명 이름을 적어 주세요.' }),
    ],
  });

  // --- freezes of a restricted asset
  const frozenAsset = input('asset', { placeholder: '$CAFE' });
  const frozenAddress = input('address');
  const whole = h('input', { type: 'checkbox', name: 'wholeAsset' });
  whole.addEventListener('change', () => (frozenAddress.disabled = whole.checked));
  const which = (a) => (a.wholeAsset ? `${a.asset} 전체를` : `${a.address}의 ${a.asset}을(를)`);
  const freezeForm = spendForm({
    id: 'freeze', title: '제한 자산 동결', changed, road: false,
    says: '제한 자산($)의 소유권 토큰이 있어야 합니다. 동결된 주소는 그 자산을 보내거나 받지 못합니다.',
    fields: [h('label', {}, '제한 자산', frozenAsset), h('label', {}, '주소', frozenAddress), h('label', { class: 'inline' }, whole, '자산 전체')],
    read: () => readFreeze({ asset: frozenAsset.value, address: frozenAddress.value, wholeAsset: whole.checked }),
    sends: feeSends([
      ['freeze', '동결', (a) => `${which(a)} 동결합니다.`, '동결하는 중…', '동결했습니다.'],
      ['unfreeze', '동결 풀기', (a) => `${which(a)} 동결에서 풉니다.`, '푸는 중…', '풀었습니다.'],
    ]),
    below: [lookup({ id: 'address_restrictions', label: '이 주소에 걸린 동결', command: 'address_restrictions', arg: 'address', empty: '걸린 동결이 없습니다.', need: '주소를 적어 주세요.' })],
  });

  // --- issues whose answer never came back
  const unknownList = h('ul', { class: 'assets-list' });
  const unknownCard = h('div', { class: 'card wide', 'data-card': 'unknown', hidden: true },
    h('h3', { text: '기록을 기다리는 발행' }),
    h('p', { class: 'muted', text: '노드가 답하지 않아 보냈는지 모르는 발행입니다. 같은 것을 다시 보내지 말고 기록될 때까지 기다려 주세요.' }),
    unknownList);
  async function checkUnknown() {
    const names = memo.list();
    unknownCard.hidden = names.length === 0 || commands.known('issue_unknown_check') === false;
    if (unknownCard.hidden) return;
    const rows = await Promise.all(names.map(async (t) => {
      let text;
      try {
        const got = await invoke('issue_unknown_check', { name: t.name, kind: t.kind, probe: t.probe });
        text = unknownLine(got.state);
        if (got.state === 'none' || got.state === 'landed') memo.forget(t.name);
      } catch (e) {
        text = failureWords(e);
      }
      const forget = commandButton('issue_unknown_clear', '기다리지 않기', async () => {
        if (!(await window.confirm(`${t.name}의 기록을 지웁니다. 실제로 보내졌다면 다시 만들 때 RVN이 두 번 탈 수 있습니다. 지울까요?`))) return;
        try {
          await invoke('issue_unknown_clear', { name: t.name });
          memo.forget(t.name);
          await checkUnknown();
        } catch (e) {
          row.append(' ', failureLine(e, undefined, 'span'));
        }
      }, { class: 'small' });
      const row = h('li', { 'data-unknown': t.name }, h('strong', { text: t.name }), ' — ', text, ' ', forget);
      return row;
    }));
    fill(unknownList, rows);
  }

  const forms = [restrictedForm, qualifierForm, uniqueForm, tagsForm, freezeForm];
  const el = h('div', { class: 'assets-rights' },
    unknownCard,
    h('h3', { class: 'section', text: '제한 자산과 자격 증명' }),
    h('div', { class: 'grid' }, qualifierForm.card, restrictedForm.card, uniqueForm.card, tagsForm.card, freezeForm.card));
  return {
    el,
    async refresh() {
      const gone = (...names) => names.every((n) => commands.known(n) === false);
      for (const f of forms) f.card.hidden = gone(...f.commands);
      await checkUnknown();
    },
    leave() {
      for (const f of forms) f.pass.value = '';
    },
  };
}
