// The backup key cards of the settings screen: the backup password and the
// 52-character paper key that open locked backups, a locked file opened by
// hand, and the day's automatic backup with its USB lock choice. The paper
// key is shown only while its view is open.
import { invoke, commands } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { showFailure, failureWords } from '../failure.js';
import { tell } from '../events.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { pickButton } from '../backup_pick.js';
import { backupPassProblem, paperKeyGroups, autoBackupLines } from '../backup_flows.js';
import { errorLine, linesOf, secret, pathField, take } from './backup_parts.js';
import { lockKeyCard } from './lock_keys.js';

export function backupKeyCards() {
  // --- the backup password
  const passState = h('p', { class: 'muted' });
  let least = 10;
  const newPass = secret('backup-pass');
  const newAgain = secret('backup-pass-again');
  const walletPass = secret('backup-pass-wallet');
  const passBusy = h('div');
  const passError = errorLine();
  const passDone = h('p', { class: 'ok', role: 'status', hidden: true });
  async function loadPassState() {
    try {
      const s = await invoke('backup_pass_state');
      if (typeof s.min === 'number') least = s.min;
      passState.textContent = s.set
        ? '백업 암호가 정해져 있습니다. 바꾸려면 지갑 암호도 넣어 주세요.'
        : `백업 암호가 아직 없습니다. ${least}글자 이상으로 정하면 종이 열쇠 없이도 잠근 백업을 열 수 있습니다.`;
    } catch (e) {
      passState.replaceChildren(e.notFound ? '' : failureWords(e));
    }
  }
  async function savePass(ev) {
    ev.preventDefault();
    show(passDone, '');
    const [pass, again, wallet] = take(newPass, newAgain, walletPass);
    const problem = backupPassProblem(pass, again, least);
    if (problem) return show(passError, problem);
    const args = { pass };
    if (wallet) args.walletPass = wallet;
    const r = await withSpinner(passBusy, '백업 암호를 저장하는 중…', () => invoke('backup_pass_set', args), passError);
    if (!r) return;
    show(passDone, '백업 암호를 정했습니다. 이 암호는 이 컴퓨터에 그대로 적어 두지 않습니다. 잊지 마세요.');
    await loadPassState();
  }
  const passForm = h('form', { 'data-form': 'backup-pass', onsubmit: savePass },
    passState,
    h('label', {}, '새 백업 암호', newPass),
    h('label', {}, '한 번 더', newAgain),
    h('label', {}, '지갑 암호 (지갑에 암호가 있거나 백업 암호를 바꿀 때)', walletPass),
    h('div', { class: 'actions' }, commandButton('backup_pass_set', '백업 암호 정하기', () => {}, { type: 'submit' })),
    passBusy, passError, passDone);

  // --- the paper key, shown once per asking
  const keyBox = h('div', { class: 'backup-key', hidden: true });
  const keyError = errorLine();
  function hideKey() {
    fill(keyBox);
    keyBox.hidden = true;
  }
  async function showKey() {
    hideKey();
    show(keyError, '');
    if (!(await window.confirm('백업 열쇠를 화면에 보여 줍니다. 주위에 보는 사람이 없는지 확인해 주세요.'))) return;
    try {
      const r = await invoke('cloud_key_show');
      fill(keyBox,
        h('p', { class: 'backup-key-text', 'data-key': 'paper' }, paperKeyGroups(r.key).map((g) => h('span', { text: g }))),
        r.where ? h('p', { class: 'muted', text: `열쇠 파일: ${r.where}` }) : null,
        h('p', { class: 'notice', text: '종이에 적어 두세요. 이 화면을 닫으면 지워집니다.' }),
        h('div', { class: 'actions' }, h('button', { type: 'button', onclick: hideKey }, '가리기')));
      keyBox.hidden = false;
    } catch (e) {
      showFailure(keyError, e);
    }
  }

  // --- a locked file opened by hand
  const lockedFile = pathField('locked-file', '잠근 파일 (.qnlock)');
  const outFile = pathField('unlocked-out', '풀어서 저장할 파일 경로');
  const unlockKey = secret('unlock-key');
  const unlockBusy = h('div');
  const unlockError = errorLine();
  const unlockDone = h('p', { class: 'ok', role: 'status', hidden: true });
  async function unlock(ev) {
    ev.preventDefault();
    show(unlockDone, '');
    const [key] = take(unlockKey);
    const r = await withSpinner(unlockBusy, '푸는 중…', () => invoke('cloud_unlock', { locked: lockedFile.value.trim(), out: outFile.value.trim(), key }), unlockError);
    if (r) show(unlockDone, `풀어서 저장했습니다: ${r.path}`);
  }
  const unlockForm = h('form', { 'data-form': 'cloud-unlock', onsubmit: unlock },
    h('p', { class: 'muted', text: '클라우드나 USB에 잠가 둔 백업 파일을 풀어 다른 곳에 저장합니다.' }),
    h('label', {}, '잠근 파일', h('span', { class: 'backup-path' }, lockedFile, pickButton(lockedFile))),
    h('label', {}, '저장할 곳', h('span', { class: 'backup-path' }, outFile, pickButton(outFile))),
    h('label', {}, '종이 열쇠 또는 백업 암호', unlockKey),
    h('div', { class: 'actions' }, commandButton('cloud_unlock', '풀기', () => {}, { type: 'submit' })),
    unlockBusy, unlockError, unlockDone);

  const keyCard = h('div', { class: 'card', 'data-card': 'backup-key' },
    h('h3', { text: '백업 암호와 열쇠' }), passForm,
    h('h4', { text: '종이 열쇠' }),
    h('p', { class: 'muted', text: '잠근 백업을 여는 52글자 열쇠입니다. 암호를 잊어도 이 열쇠로 열 수 있습니다.' }),
    h('div', { class: 'actions' }, commandButton('cloud_key_show', '종이 열쇠 보기', showKey)), keyError, keyBox,
    h('h4', { text: '잠근 파일 풀기' }), unlockForm);

  // --- the day's automatic backup
  const usbLock = h('input', { type: 'checkbox', name: 'usb-lock' });
  const usbLabel = h('label', { class: 'inline', hidden: true }, usbLock, 'USB 저장장치에 넣는 백업은 잠가서 저장');
  const autoBusy = h('div');
  const autoError = errorLine();
  const autoDone = h('div', { class: 'backup-done' });
  async function loadUsbLock() {
    try {
      usbLock.checked = (await invoke('usb_lock_read')).lock !== false;
      usbLabel.hidden = !commands.usable('usb_lock_set');
    } catch (_) {
      usbLabel.hidden = true;
    }
  }
  usbLock.addEventListener('change', async () => {
    show(autoError, '');
    try {
      usbLock.checked = (await invoke('usb_lock_set', { lock: usbLock.checked })).lock !== false;
    } catch (e) {
      showFailure(autoError, e);
      await loadUsbLock();
    }
  });
  async function runAuto() {
    fill(autoDone);
    const r = await withSpinner(autoBusy, '오늘 백업을 확인하는 중…', () => invoke('backup_auto', { nowUnix: Math.floor(Date.now() / 1000) }), autoError);
    if (!r) return;
    fill(autoDone, linesOf(autoBackupLines(r)));
    // The other cards that name the last backup read it again.
    tell('backup-made');
  }
  const autoCard = h('div', { class: 'card', 'data-card': 'backup-auto' },
    h('h3', { text: '하루 한 번 백업' }),
    h('p', { class: 'muted', text: '이 컴퓨터와 꽂혀 있는 USB, 클라우드 폴더에 오늘의 확인된 백업이 있는지 보고, 없으면 만듭니다.' }),
    usbLabel,
    h('div', { class: 'actions' }, commandButton('backup_auto', '오늘 백업 확인', runAuto)),
    autoBusy, autoError, autoDone);

  const lockKeys = lockKeyCard();

  async function refresh() {
    await Promise.all([loadPassState(), loadUsbLock(), lockKeys.refresh()]);
    keyCard.hidden = commands.known('backup_pass_state') === false && commands.known('cloud_key_show') !== true;
  }
  function leave() {
    hideKey();
    take(newPass, newAgain, walletPass, unlockKey);
    lockKeys.leave();
  }
  return { el: [keyCard, autoCard, lockKeys.el], refresh, leave };
}
