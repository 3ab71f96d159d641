// A "고르기" button beside a path field: the desktop shell's file chooser
// fills the field. Where the shell has no chooser (a plain browser) the
// button goes away at the first try and the field is typed into.
import { invoke as bridgeInvoke } from '../assets/bridge.js';
import { h } from './dom.js';

export function pickButton(input, options = {}) {
  const b = h('button', { type: 'button', class: 'small', 'data-pick': input.name || '' }, '고르기');
  b.addEventListener('click', async () => {
    try {
      const chosen = await bridgeInvoke('plugin:dialog|open', { options });
      if (typeof chosen === 'string' && chosen !== '') {
        input.value = chosen;
        input.dispatchEvent(new Event('change'));
      }
    } catch (_) {
      b.hidden = true;
    }
  });
  return b;
}
