// The application lock card: whether the program is locked and why, the
// two ways to lock it, and the unlock with the wallet passphrase or the
// backup password. The passphrase leaves its field as soon as the call has
// it. Every window hears "app-lock-changed", so the card follows a lock or
// unlock made elsewhere.
import { invoke } from '../invoke.js';
import { h, show } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { on } from '../events.js';
import { appLockLine, unlockedLine } from '../app_lock.js';

export function appLockCard() {
  const now = h('p', { class: 'app-lock-now' });
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });
  const pass = h('input', { type: 'password', name: 'app-unlock-passphrase', autocomplete: 'off', spellcheck: false });

  function showState(state) {
    now.textContent = appLockLine(state);
    unlockForm.hidden = !state || !state.locked;
  }

  async function refresh() {
    try {
      showState(await invoke('app_lock_state'));
    } catch (e) {
      showFailure(error, e);
    }
  }

  const lockWith = (reason, label) =>
    commandButton('app_lock_now', label, async () => {
      show(error, '');
      show(done, '');
      try {
        showState(await invoke('app_lock_now', { reason }));
      } catch (e) {
        showFailure(error, e);
      }
    }, { 'data-reason': reason });

  async function unlock(ev) {
    ev.preventDefault();
    show(error, '');
    const passphrase = pass.value;
    pass.value = '';
    try {
      const answer = await invoke('app_unlock', { passphrase });
      show(done, unlockedLine(answer));
      await refresh();
    } catch (e) {
      showFailure(error, e);
    }
  }
  const unlockForm = h('form', { 'data-form': 'app-unlock', onsubmit: unlock, hidden: true },
    h('label', {}, '지갑 암호 (노드가 꺼져 있으면 백업 암호)', pass),
    h('div', { class: 'actions' }, commandButton('app_unlock', '잠금 풀기', () => {}, { type: 'submit' })));

  on('app-lock-changed', () => refresh());

  const el = h('div', { class: 'card', 'data-card': 'app-lock' }, h('h3', { text: '프로그램 잠금' }),
    h('p', { class: 'muted', text: '잠그면 잠금을 풀 때까지 돈을 보내거나 설정을 바꿀 수 없습니다. 매장용 잠금은 지갑 암호가 있어야 켜집니다.' }),
    now,
    h('div', { class: 'actions' }, lockWith('manual', '지금 잠그기'), lockWith('store', '매장용으로 잠그기')),
    unlockForm, error, done);
  return { el, refresh };
}
