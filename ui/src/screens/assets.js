// The assets screen: what the wallet holds, a new asset issued (its name
// checked first), more of an asset printed, the rights of restricted
// assets and qualifiers, and the IPFS file store. The passphrase is asked
// for each issue and leaves its field as soon as the call has it. Every
// issue goes the road that keeps a lost answer from being sent twice.
import { invoke, commands } from '../invoke.js';
import { h, show, fill, rich } from '../dom.js';
import { showFailure, failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { readIssue, readReissue, nameLines, canReissue, issueRoad, roadTarget, unknownMemo } from '../assets.js';
import { assetRights, showOutcome, nameRefusal } from './assets_rights.js';
import { ipfsSection } from './ipfs.js';
import { pageStorage } from '../storage.js';
import { stuckPaymentButton } from '../stuck_payment.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
const amountText = (n) => (typeof n === 'number' ? n.toLocaleString('ko-KR', { maximumFractionDigits: 8 }) : '—');
const UNLOCK_SECONDS = 60;

// Runs `call` with the node's wallet open when it is locked: opened with
// the passphrase just before, locked again right after.
async function withWalletOpen(passphrase, call) {
  const s = await invoke('encryption_state');
  if (!s.encrypted || s.unlocked) return call();
  if (!passphrase) throw new Error('지갑 암호를 적어 주세요.');
  await invoke('unlock_for', { passphrase, seconds: UNLOCK_SECONDS });
  try {
    return await call();
  } finally {
    await invoke('lock_wallet').catch(() => {});
  }
}

export function assetsScreen() {
  const memo = unknownMemo(pageStorage());
  // An issue that ended unknown shows at once in the waiting list.
  const changed = () => Promise.all([loadList(), rights.refresh()]);
  const rights = assetRights({ memo, changed });
  // --- what the wallet holds
  const list = h('div');
  const listError = errorLine();
  const reissueBox = h('div', { class: 'reissue' });
  function drawList(entries) {
    fill(list, entries.length === 0
      ? h('p', { class: 'muted', text: '아직 가진 자산이 없습니다.' })
      : h('table', { class: 'txs' },
          h('thead', {}, h('tr', {}, h('th', { text: '이름' }), h('th', { text: '수량' }), h('th', { text: '더 찍기' }), h('th'))),
          h('tbody', {}, entries.map((a) => h('tr', { 'data-asset': a.name },
            h('td', {}, h('strong', { text: a.name }), a.name.endsWith('!') ? h('div', { class: 'muted', text: '소유권 토큰' }) : null,
              a.ipfs_hash ? h('div', { class: 'muted address', text: a.ipfs_hash }) : null),
            h('td', { class: 'num', text: amountText(a.amount) }),
            h('td', { text: a.reissuable === true ? '됨' : a.reissuable === false ? '안 됨' : '' }),
            h('td', {}, canReissue(a) && commands.usable('reissue')
              ? h('button', { type: 'button', class: 'small', 'data-reissue': a.name, onclick: () => openReissue(a) }, '더 찍기') : null))))));
  }
  async function loadList() {
    try {
      const entries = await invoke('list_assets');
      drawList(Array.isArray(entries) ? entries : []);
      show(listError, '');
    } catch (e) {
      showFailure(listError, e);
    }
  }

  // --- more of one asset
  function openReissue(a) {
    const qty = h('input', { type: 'text', name: 'qty', inputmode: 'decimal', autocomplete: 'off' });
    const keep = h('input', { type: 'checkbox', name: 'keep-reissuable', checked: true });
    const ipfs = h('input', { type: 'text', name: 'ipfs', autocomplete: 'off', spellcheck: false, placeholder: '바꿀 때만' });
    const pass = h('input', { type: 'password', name: 'passphrase', autocomplete: 'off' });
    const error = errorLine();
    const busy = h('div');
    const done = okLine();
    // A lost reissue of this asset holds the next back until it is settled.
    const stuck = stuckPaymentButton(invoke, 'mint', error, () => 'mint', () => a.name);
    async function submit(ev) {
      ev.preventDefault();
      show(done, '');
      const r = readReissue(a.name, { qty: qty.value, keepReissuable: keep.checked, ipfs: ipfs.value });
      if (r.error) return show(error, r.error);
      const passphrase = pass.value;
      pass.value = '';
      if (passphrase) r.args.passphrase = passphrase;
      const out = await withSpinner(busy, '더 찍는 중…',
        () => issueRoad(invoke, roadTarget('reissue', r.args), () => invoke('reissue', r.args), { memo }), error);
      if (!out) return;
      if (showOutcome(out, { error, done }, '더 찍었습니다.')) qty.value = '';
      stuck.check();
      await changed();
    }
    fill(reissueBox, h('form', { 'data-form': 'reissue', onsubmit: submit },
      h('h4', { text: `${a.name} 더 찍기` }),
      h('label', {}, '더 찍을 수량', qty),
      h('label', { class: 'inline' }, keep, '다음에도 더 찍을 수 있게 두기'),
      h('label', {}, '새 IPFS 주소', ipfs),
      h('label', {}, '지갑 암호', pass),
      h('div', { class: 'actions' }, h('button', { type: 'submit' }, '더 찍기'), h('button', { type: 'button', onclick: () => fill(reissueBox) }, '닫기')),
      busy, error, stuck.el, done));
    qty.focus();
  }
  const listCard = h('div', { class: 'card wide', 'data-card': 'held' }, h('h3', { text: '내 자산' }), list, listError, reissueBox);

  // --- a new asset
  const name = h('input', { type: 'text', name: 'name', autocomplete: 'off', spellcheck: false, placeholder: 'MYSHOP/COUPON' });
  const qty = h('input', { type: 'text', name: 'qty', inputmode: 'decimal', autocomplete: 'off', value: '1' });
  const units = h('input', { type: 'text', name: 'units', inputmode: 'numeric', autocomplete: 'off', value: '0', size: 3 });
  const reissuable = h('input', { type: 'checkbox', name: 'reissuable' });
  const ipfs = h('input', { type: 'text', name: 'ipfs', autocomplete: 'off', spellcheck: false, placeholder: '없으면 비워 두세요' });
  const pass = h('input', { type: 'password', name: 'passphrase', autocomplete: 'off' });
  const nameSays = h('div', { class: 'name-check' });
  const kinds = h('div', { class: 'kinds' });
  const issueError = errorLine();
  const issueBusy = h('div');
  const issueDone = okLine();
  let issuing = '';
  const issueStuck = stuckPaymentButton(invoke, 'mint', issueError, () => 'mint', () => issuing);

  // Asked by the button, an empty name is said; changed to empty, nothing.
  async function checkName(asked = false) {
    const n = name.value.trim();
    if (!n) return fill(nameSays, asked ? h('p', { class: 'error', 'data-name': 'missing', text: '「이름」에 확인할 자산 이름을 적어 주세요.' }) : '');
    try {
      const check = await invoke('validate_name', { name: n });
      let taken;
      if (check.valid && commands.usable('name_taken')) taken = await invoke('name_taken', { name: n }).catch(() => undefined);
      fill(nameSays, nameLines(check, taken).map((l) => h('p', { class: l.kind, 'data-name': l.kind }, rich(l.text))));
    } catch (e) {
      fill(nameSays, e.notFound ? '' : failureLine(e));
    }
  }
  name.addEventListener('change', () => checkName());

  async function issue(ev) {
    ev.preventDefault();
    show(issueDone, '');
    const r = readIssue({ name: name.value, qty: qty.value, units: units.value, reissuable: reissuable.checked, ipfs: ipfs.value });
    if (r.error) return show(issueError, r.error);
    const passphrase = pass.value;
    pass.value = '';
    // The chain's name rules before the burn is confirmed.
    const refused = await nameRefusal([r.args.name]).catch((e) => e);
    if (refused) return showFailure(issueError, refused, { sayUnreachable: true });
    if (!(await window.confirm(`${r.args.name}을(를) ${r.args.qty}개 만듭니다. 만들 때 태워지는 RVN은 돌려받을 수 없습니다. 만들까요?`))) return;
    issuing = r.args.name;
    const out = await withSpinner(issueBusy, '자산을 만드는 중…', () => issueRoad(invoke, roadTarget('issue_asset', r.args),
      () => invoke('issue_asset', r.args), { memo, open: (send) => withWalletOpen(passphrase, send) }), issueError);
    if (!out) return;
    showOutcome(out, { error: issueError, done: issueDone }, '만들었습니다.');
    issueStuck.check();
    await changed();
  }

  async function loadKinds() {
    try {
      const all = await invoke('asset_kinds');
      fill(kinds, (Array.isArray(all) ? all : []).map((k) => h('button', {
        type: 'button', class: 'kind', 'data-kind': k.id, title: k.not_for || '',
        onclick: () => {
          const p = k.preset;
          if (!p) return;
          name.value = p.name_prefix;
          qty.value = String(p.qty);
          units.value = String(p.units);
          reissuable.checked = p.reissuable === true;
          name.focus();
        },
      }, h('strong', { text: k.name }), h('span', { text: `${k.one_line} · ${k.burn} RVN` }))));
    } catch (e) {
      fill(kinds, e.notFound ? '' : failureLine(e));
    }
  }

  const issueCard = h('div', { class: 'card', 'data-card': 'issue' }, h('h3', { text: '새 자산 만들기' }),
    h('details', { class: 'kinds-box' }, h('summary', { text: '어떤 자산을 만들 수 있나요?' }), kinds),
    h('form', { 'data-form': 'issue', onsubmit: issue },
      h('label', {}, '이름', name), nameSays,
      h('div', { class: 'actions' }, commandButton('validate_name', '이름 확인', () => checkName(true))),
      h('label', {}, '수량', qty),
      h('label', {}, '나눌 자리 (0~8)', units),
      h('label', { class: 'inline' }, reissuable, '나중에 더 찍을 수 있게'),
      h('label', {}, 'IPFS 주소', ipfs),
      h('label', {}, '지갑 암호 (걸려 있을 때)', pass),
      h('div', { class: 'actions' }, commandButton('issue_asset', '만들기', () => {}, { type: 'submit' })),
      issueBusy, issueError, issueStuck.el, issueDone));

  // --- the IPFS file store; a file just added can go on the new asset.
  const files = ipfsSection({
    useCid: (cid) => {
      ipfs.value = cid;
      ipfs.scrollIntoView({ block: 'center' });
      ipfs.focus();
    },
  });

  let kindsShown = false;
  async function refresh() {
    const first = !kindsShown;
    kindsShown = true;
    await Promise.all([loadList(), rights.refresh(), files.refresh(), first ? loadKinds() : null]);
    issueCard.hidden = commands.known('issue_asset') === false;
  }
  function leave() {
    pass.value = '';
    fill(reissueBox);
    rights.leave();
  }
  const el = h('section', { class: 'screen', 'data-screen': 'assets' },
    h('h2', { text: '자산' }),
    listCard,
    h('div', { class: 'grid' }, issueCard), rights.el, files.el);
  return { el, refresh, leave, everyMs: 30000 };
}
