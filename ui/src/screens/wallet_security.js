// The wallet screen's safety cards: the passphrase that locks the node's
// wallet, its recovery words, and a wallet made again from its words.
// Every passphrase and word leaves its field as soon as a call has it;
// the words shown go from the page when their view closes or the screen
// is left.
import { invoke, commands } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { showFailure, failureWords } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { nodeInstallPart } from './node_install.js';
import { rvn, count } from '../format.js';
import { lockLabel, typedWords, checkLines, restoreView } from '../security.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
const secret = (name) => h('input', { type: 'password', name, autocomplete: 'off', spellcheck: false });
const RESTORE_POLL_MS = 2000;
const NODE_WAKE_TRIES = 30;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

// Takes the fields' values and empties them at once.
function take(...inputs) {
  return inputs.map((i) => {
    const v = i.value;
    i.value = '';
    return v;
  });
}

export function walletSecurity() {
  // --- the lock
  const lockNow = h('p', { class: 'lock-now' });
  const lockError = errorLine();
  const lockDone = okLine();
  const lockBusy = h('div');
  // Buttons shown by the state sit in boxes: the command set shows and
  // hides the buttons themselves.
  const restart = h('span', { hidden: true }, commandButton('services_start', '노드 다시 켜기', async () => {
    restart.hidden = true;
    show(lockDone, '');
    await withSpinner(lockBusy, '노드를 켜는 중…', async () => {
      await invoke('services_start', { only: 'node' });
      // A node just started answers after a moment.
      for (let i = 0; i < NODE_WAKE_TRIES && !(await loadLock()); i++) await sleep(1000);
    }, lockError);
  }));

  const encPass = secret('new-passphrase');
  const encConfirm = secret('confirm-passphrase');
  async function encrypt(ev) {
    ev.preventDefault();
    show(lockDone, '');
    const [passphrase, confirm] = take(encPass, encConfirm);
    const r = await withSpinner(lockBusy, '암호를 거는 중…', () => invoke('encrypt_wallet', { passphrase, confirm }), lockError);
    if (!r) return;
    show(lockDone, r.sure
      ? '지갑에 암호를 걸었습니다. 노드가 스스로 꺼졌으니 다시 켜 주세요. 이 암호는 어디에도 저장되지 않습니다. 잊지 마세요.'
      : '노드가 답하기 전에 꺼졌습니다. 노드를 다시 켠 뒤 잠금 상태를 확인해 주세요.');
    // The node answers for a moment while it stops: offer the start once
    // it is down, so the lock read afterwards is the new node's.
    await withSpinner(lockBusy, '노드가 꺼지기를 기다리는 중…', async () => {
      for (let i = 0; i < NODE_WAKE_TRIES && (await loadLock()); i++) await sleep(1000);
    });
    restart.hidden = false;
  }
  const encryptForm = h('form', { 'data-form': 'encrypt', onsubmit: encrypt, hidden: true },
    h('p', { class: 'muted', text: '암호를 걸면 돈을 보낼 때마다 이 암호를 묻습니다. 10자 이상으로 정하세요.' }),
    h('label', {}, '새 암호', encPass),
    h('label', {}, '한 번 더', encConfirm),
    h('div', { class: 'actions' }, commandButton('encrypt_wallet', '암호 걸기', () => {}, { type: 'submit' })));

  const oldPass = secret('old-passphrase');
  const newPass = secret('new-passphrase');
  const newConfirm = secret('confirm-passphrase');
  async function change(ev) {
    ev.preventDefault();
    show(lockDone, '');
    const [old, next, confirm] = take(oldPass, newPass, newConfirm);
    const r = await withSpinner(lockBusy, '암호를 바꾸는 중…', async () => {
      await invoke('change_passphrase', { old, new: next, confirm });
      return true;
    }, lockError);
    if (r) show(lockDone, '암호를 바꿨습니다. 다음부터 새 암호를 쓰세요.');
  }
  const changeForm = h('form', { 'data-form': 'change-passphrase', onsubmit: change, hidden: true },
    h('label', {}, '지금 암호', oldPass),
    h('label', {}, '새 암호', newPass),
    h('label', {}, '새 암호 한 번 더', newConfirm),
    h('div', { class: 'actions' }, commandButton('change_passphrase', '암호 바꾸기', () => {}, { type: 'submit' })));
  const lockButton = h('span', { hidden: true }, commandButton('lock_wallet', '지금 잠그기', async () => {
    show(lockDone, '');
    await withSpinner(lockBusy, '잠그는 중…', () => invoke('lock_wallet'), lockError);
    await loadLock();
  }));

  async function loadLock() {
    try {
      const s = await invoke('encryption_state');
      lockNow.textContent = lockLabel(s, Math.floor(Date.now() / 1000));
      lockNow.dataset.lock = !s.encrypted ? 'none' : s.unlocked ? 'open' : 'locked';
      encryptForm.hidden = s.encrypted || !commands.usable('encrypt_wallet');
      changeForm.hidden = !s.encrypted || !commands.usable('change_passphrase');
      lockButton.hidden = !(s.encrypted && s.unlocked);
      return true;
    } catch (e) {
      lockNow.replaceChildren(e.notFound ? '' : failureWords(e));
      lockNow.dataset.lock = 'unknown';
      return false;
    } finally {
      lockCard.hidden = commands.known('encryption_state') === false;
    }
  }
  const lockCard = h('div', { class: 'card', 'data-card': 'lock' }, h('h3', { text: '지갑 암호' }), lockNow,
    encryptForm, changeForm, h('div', { class: 'actions' }, lockButton, restart), lockBusy, lockError, lockDone);

  // --- the recovery words, shown once
  const words = h('div', { class: 'words' });
  const wordsPass = secret('passphrase');
  const wordsError = errorLine();
  const wordsBusy = h('div');
  function hideWords() {
    words.replaceChildren();
    wordsForm.hidden = false;
  }
  async function reveal(ev) {
    ev.preventDefault();
    const [passphrase] = take(wordsPass);
    let r = await withSpinner(wordsBusy, '복구 단어를 꺼내는 중…', () => invoke('reveal_seed', { passphrase }), wordsError);
    if (!r) return;
    wordsForm.hidden = true;
    fill(words,
      h('p', { class: 'notice', text: '종이에 순서대로 적어 두세요. 사진을 찍거나 컴퓨터에 저장하지 마세요. 닫으면 다시 암호를 물어야 볼 수 있습니다.' }),
      h('ol', { class: 'seed' }, (Array.isArray(r.words) ? r.words : []).map((w) => h('li', { text: String(w) }))),
      r.has_extra_passphrase ? h('p', { class: 'notice', text: '이 단어에는 추가 암호가 붙어 있습니다. 되살릴 때 그 암호도 함께 있어야 합니다.' }) : null,
      h('div', { class: 'actions' }, h('button', { type: 'button', 'data-action': 'words-close', onclick: hideWords }, '다 적었습니다 · 닫기')));
    r = null;
  }
  const wordsForm = h('form', { 'data-form': 'reveal', onsubmit: reveal },
    h('p', { class: 'muted', text: '지갑을 잃어도 이 12개 단어만 있으면 되살릴 수 있습니다. 볼 때마다 지갑 암호를 묻습니다.' }),
    h('label', {}, '지갑 암호', wordsPass),
    h('div', { class: 'actions' }, commandButton('reveal_seed', '복구 단어 보기', () => {}, { type: 'submit' })));
  // A window put away does not keep the words on show either.
  document.addEventListener('visibilitychange', () => document.hidden && hideWords());
  const wordsCard = h('div', { class: 'card', 'data-card': 'words' }, h('h3', { text: '복구 단어' }), wordsForm, words, wordsBusy, wordsError);

  // --- a wallet made again from its words
  const before = h('div');
  const blocked = h('p', { class: 'notice', hidden: true });
  const restoreWords = h('textarea', { name: 'words', rows: 3, autocomplete: 'off', spellcheck: false, placeholder: '단어 12개를 띄어 쓰기로' });
  const restoreExtra = secret('extra-passphrase');
  const confirmLine = h('input', { type: 'text', name: 'confirm', autocomplete: 'off' });
  const confirmAsk = h('span');
  const confirmLabel = h('label', { hidden: true }, confirmAsk, confirmLine);
  const prune = h('input', { type: 'checkbox', name: 'prune-reindex' });
  const pruneLabel = h('label', { class: 'inline', hidden: true }, prune, '장부를 처음부터 다시 읽어 지난 거래까지 찾기 (오래 걸립니다)');
  const checked = h('div');
  const restoreError = errorLine();
  const restoreBusy = h('div');
  const progress = h('div', { class: 'restore-progress' });
  const restoreActs = h('div', { class: 'actions' });
  let pollTimer = null;

  async function checkWords() {
    show(restoreError, '');
    const t = typedWords(restoreWords.value);
    if (!t.count) return show(restoreError, '복구 단어를 적어 주세요.');
    const args = { words: t.text };
    if (restoreExtra.value) args.passphrase = restoreExtra.value;
    const a = await withSpinner(restoreBusy, '단어를 확인하는 중…', () => invoke('words_restore_check', args), restoreError);
    if (!a) return;
    fill(checked, checkLines(a).map((l) => h('p', { class: l.kind, 'data-check': l.kind, text: l.text })));
  }
  async function startRestore(ev) {
    ev.preventDefault();
    show(restoreError, '');
    const t = typedWords(restoreWords.value);
    if (!t.count) return show(restoreError, '복구 단어를 적어 주세요.');
    if (!(await window.confirm('지금 지갑을 옆에 두고 이 단어로 지갑을 새로 만듭니다. 노드가 잠시 꺼집니다. 시작할까요?'))) return;
    const [, extra] = take(restoreWords, restoreExtra);
    checked.replaceChildren();
    const args = { words: t.text, rescan: 'now' };
    if (extra) args.passphrase = extra;
    if (!confirmLabel.hidden) args.confirm = confirmLine.value.trim();
    if (!pruneLabel.hidden && prune.checked) args.pruneReindex = true;
    const r = await withSpinner(restoreBusy, '되살리기를 시작하는 중…', () => invoke('words_restore_start', args), restoreError);
    if (r) await loadStatus();
  }
  const restoreForm = h('form', { 'data-form': 'words-restore', onsubmit: startRestore },
    h('label', {}, '복구 단어', restoreWords),
    h('label', {}, '추가 암호 (단어에 붙인 것이 있을 때만)', restoreExtra),
    confirmLabel, pruneLabel, checked,
    h('div', { class: 'actions' },
      commandButton('words_restore_check', '단어 확인', checkWords),
      commandButton('words_restore_start', '이 단어로 되살리기', () => {}, { type: 'submit' })));

  // What a step says it did when there was nothing to do (an undo of a
  // run that never set the wallet aside), under the card's progress.
  const restoreNote = h('p', { class: 'notice', 'data-note': 'words-restore', hidden: true });
  const stepAct = (command, label, ask) =>
    commandButton(command, label, async () => {
      if (ask && !(await window.confirm(ask))) return;
      show(restoreNote, '');
      const r = await withSpinner(restoreBusy, `${label}…`, () => invoke(command), restoreError);
      await loadStatus();
      if (r && typeof r.note === 'string') show(restoreNote, r.note);
    }, { class: 'small' });
  const acts = {
    abort: stepAct('words_restore_abort', '거래 찾기 멈추기'),
    rescan: stepAct('words_restore_rescan', '지난 거래 다시 찾기'),
    undo: stepAct('words_restore_undo', '예전 지갑으로 되돌리기', '되살린 지갑을 치우고 옆에 둔 예전 지갑을 다시 씁니다. 되돌릴까요?'),
    close: stepAct('words_restore_close', '마치기'),
  };

  function drawStatus(status) {
    const v = restoreView(status);
    progress.dataset.stage = v.stage;
    fill(progress, v.label ? facts([['되살리기', v.label], ...(v.progress ? [['진행', v.progress]] : [])]) : null,
      v.why ? h('p', { class: 'muted', text: v.why }) : null,
      v.error ? h('p', { class: 'error', text: v.error }) : null);
    fill(restoreActs, Object.entries(acts).filter(([k]) => v.can[k] && commands.usable(acts[k].dataset.command)).map(([, b]) => b));
    restoreForm.hidden = v.moving || !commands.usable('words_restore_start');
    if (pollTimer) clearTimeout(pollTimer);
    pollTimer = v.moving ? setTimeout(loadStatus, RESTORE_POLL_MS) : null;
  }
  async function loadStatus() {
    try {
      drawStatus(await invoke('words_restore_status'));
    } catch (e) {
      if (!e.notFound) showFailure(restoreError, e);
    }
  }
  async function loadPreflight() {
    let p;
    try {
      p = await invoke('words_restore_preflight');
    } catch (e) {
      restoreCard.hidden = e.notFound;
      if (!e.notFound) showFailure(restoreError, e);
      return;
    }
    restoreCard.hidden = false;
    const w = p.wallet;
    fill(before, w
      ? [h('h4', { text: '지금 노드의 지갑' }), facts([['잔액', rvn(w.balance)], ['확인 기다리는 돈', rvn(w.unconfirmed)], ['거래', count(w.txcount)], ['자산', count(w.assets)]])]
      // A card that cannot go on says why below; a stopped node is no news then.
      : h('p', { class: 'muted', text: p.running || p.blocked ? '' : '노드가 꺼져 있습니다.' }));
    show(blocked, typeof p.blocked === 'string' ? p.blocked : '');
    // Without the node program the card offers the program's own installer.
    install.show(false);
    if (p.blocked && commands.usable('node_programs_install') && commands.usable('services_status')) {
      const st = await invoke('services_status').catch(() => null);
      install.show(!!(st && st.node && st.node.installed === false));
    }
    confirmLabel.hidden = !p.need_confirm;
    confirmAsk.textContent = `지금 지갑에 돈이나 거래가 있습니다. 옆에 두려면 「${p.phrase}」라고 적어 주세요`;
    pruneLabel.hidden = p.branch !== 'prune';
    drawStatus(p);
    if (p.blocked) restoreForm.hidden = true;
  }
  const install = nodeInstallPart(() => loadPreflight(), '복구 단어로 되살리기');
  const restoreCard = h('div', { class: 'card wide', 'data-card': 'words-restore', hidden: true },
    h('h3', { text: '복구 단어로 되살리기' }),
    h('p', { class: 'muted', text: '다른 컴퓨터에서 쓰던 지갑이나 잃어버린 지갑을 복구 단어로 다시 만듭니다. 지금 지갑은 지우지 않고 옆에 둡니다.' }),
    before, blocked, install.el, progress, restoreNote, restoreActs, restoreForm, restoreBusy, restoreError);

  // The security cards change only by the owner's hand: the lock and the
  // restore are read again, the typed fields are left alone.
  async function refresh() {
    await Promise.all([loadLock(), loadPreflight()]);
    wordsCard.hidden = commands.known('reveal_seed') === false;
  }
  function leave() {
    hideWords();
    take(encPass, encConfirm, oldPass, newPass, newConfirm, wordsPass, restoreWords, restoreExtra);
    checked.replaceChildren();
    if (pollTimer) clearTimeout(pollTimer);
    pollTimer = null;
  }
  const el = h('div', { class: 'security' },
    h('h3', { class: 'section', text: '지갑 지키기' }),
    h('div', { class: 'grid' }, lockCard, wordsCard),
    restoreCard);
  return { el, refresh, leave };
}
