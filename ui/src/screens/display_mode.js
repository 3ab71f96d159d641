// The display mode card: the full window, the mini window, the chip or only
// the tray icon. The core refuses a mode this computer cannot show and says
// why.
import { invoke } from '../invoke.js';
import { h, show } from '../dom.js';
import { commandButton } from '../controls.js';
import { DISPLAY_MODES, displayModeLine } from '../display.js';

export function displayModeCard() {
  const now = h('p', { class: 'display-mode-now' });
  const error = h('p', { class: 'error', role: 'alert', hidden: true });

  async function refresh() {
    try {
      now.textContent = displayModeLine(await invoke('display_mode_get'));
    } catch (e) {
      show(error, e.message);
    }
  }

  const choices = DISPLAY_MODES.map((m) =>
    commandButton('display_mode_set', m.label, async () => {
      show(error, '');
      try {
        now.textContent = displayModeLine(await invoke('display_mode_set', { prefs: { mode: m.id, locale: 'ko' } }));
      } catch (e) {
        show(error, e.message);
        await refresh();
      }
    }, { 'data-display-mode': m.id }));

  const el = h('div', { class: 'card', 'data-card': 'display-mode' }, h('h3', { text: '표시 방식' }), now,
    h('div', { class: 'actions' }, choices), error);
  return { el, refresh };
}
