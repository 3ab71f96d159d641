// The display mode card: the full window, the mini window, the chip or only
// the tray icon; the mini window shown or put away; the standby screen. The
// core refuses what this computer cannot show and says why. Standby asked
// for from the tray and refused brings this window forward with the reason
// ("app-lock-refused"), which the card shows.
import { invoke } from '../invoke.js';
import { on } from '../events.js';
import { h, show } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { DISPLAY_MODES, displayModeLine } from '../display.js';

export function displayModeCard() {
  const now = h('p', { class: 'display-mode-now' });
  const error = h('p', { class: 'error', role: 'alert', hidden: true });

  async function refresh() {
    try {
      now.textContent = displayModeLine(await invoke('display_mode_get'));
    } catch (e) {
      showFailure(error, e);
    }
  }

  const act = (command, label, args, more = {}) =>
    commandButton(command, label, async () => {
      show(error, '');
      try {
        await invoke(command, args);
      } catch (e) {
        showFailure(error, e);
      }
    }, more);

  const choices = DISPLAY_MODES.map((m) =>
    commandButton('display_mode_set', m.label, async () => {
      show(error, '');
      try {
        now.textContent = displayModeLine(await invoke('display_mode_set', { prefs: { mode: m.id, locale: 'ko' } }));
      } catch (e) {
        showFailure(error, e);
        await refresh();
      }
    }, { 'data-display-mode': m.id }));

  on('app-lock-refused', (text) => show(error, String(text ?? ''))).catch(() => {});

  const el = h('div', { class: 'card', 'data-card': 'display-mode' }, h('h3', { text: '표시 방식' }), now,
    h('div', { class: 'actions' }, choices),
    h('div', { class: 'actions' },
      act('mini_show', '미니 창 열기', { visible: true }, { 'data-mini': 'show' }),
      act('mini_show', '미니 창 닫기', { visible: false }, { 'data-mini': 'hide' }),
      act('standby_open', '대기화면 켜기', {}, { 'data-standby': 'open' })),
    error);
  return { el, refresh };
}
