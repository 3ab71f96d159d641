// The settings screen: how this computer is used, where the node keeps
// its files, the program's lock, the window put away while the program
// keeps working or the program ended, and Tavik's small window.
import { invoke } from '../invoke.js';
import { h, show } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { MODES, modeLabel } from '../modes.js';
import { dataFolderCard } from './system_folders.js';
import { moveSection } from './move.js';
import { appLockCard } from './app_lock.js';
import { displayModeCard } from './display_mode.js';
import { companionSettingsCard } from './companion_settings.js';
import { quitQuestion } from '../tavik.js';

// Ends the program once the owner agrees to a question that says what the
// quit will do (the wallet locked, transfers still running); a refusal
// of the preparation or the quit is told on `errorEl`.
export async function askToQuit(errorEl) {
  let status = null;
  try {
    status = await invoke('tavik_lifecycle_status');
  } catch (_) {
    status = null;
  }
  if (!(await window.confirm(quitQuestion(status)))) return;
  show(errorEl, '');
  try {
    await invoke('tavik_prepare_quit');
  } catch (e) {
    showFailure(errorEl, e);
    return;
  }
  try {
    await invoke('tavik_finish_quit');
  } catch (e) {
    await invoke('tavik_cancel_quit').catch(() => {});
    showFailure(errorEl, e);
  }
}

export function settingsScreen() {
  const now = h('p', { class: 'mode-now' });
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const folders = dataFolderCard();
  const appLock = appLockCard();
  const display = displayModeCard();
  const companion = companionSettingsCard();

  async function refresh() {
    try {
      now.textContent = modeLabel(await invoke('mode_get'));
    } catch (e) {
      showFailure(error, e);
    }
    await folders.refresh();
    await appLock.refresh();
    await display.refresh();
    await companion.refresh();
  }

  const choices = MODES.map((m) =>
    commandButton('mode_set', m.label, async () => {
      show(error, '');
      try {
        now.textContent = modeLabel(await invoke('mode_set', { mode: m.id }));
      } catch (e) {
        showFailure(error, e);
      }
    }, { 'data-mode': m.id, title: m.says }));

  // Hidden, the program goes on in the tray: orders and payments still come in.
  const hideError = h('p', { class: 'error', role: 'alert', hidden: true });
  const windowCard = h('div', { class: 'card', 'data-card': 'window' }, h('h3', { text: '창' }),
    h('p', { class: 'muted', text: '창을 숨겨도 퀼스톤은 뒤에서 계속 주문과 결제를 받습니다. 트레이(알림 영역)의 아이콘으로 다시 엽니다.' }),
    h('div', { class: 'actions' }, commandButton('tavik_hide_main', '창 숨기기', async () => {
      show(hideError, '');
      try {
        await invoke('tavik_hide_main');
      } catch (e) {
        showFailure(hideError, e);
      }
    }),
    commandButton('tavik_lifecycle_status', '퀼스톤 끝내기', () => askToQuit(hideError))), hideError);

  const el = h('section', { class: 'screen', 'data-screen': 'settings' },
    h('h2', { text: '설정' }),
    h('div', { class: 'card' }, h('h3', { text: '쓰임새' }), now, h('div', { class: 'actions' }, choices), error),
    folders.el,
    appLock.el,
    windowCard,
    display.el,
    companion.el,
    moveSection().el);
  return { el, refresh, everyMs: 0 };
}
