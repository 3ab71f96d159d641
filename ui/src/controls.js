// Controls bound to a command: hidden as soon as the command is known to be
// missing, so no button answers "not found" twice.
import { commands } from './invoke.js';
import { h } from './dom.js';

export function commandButton(command, label, onclick, props = {}) {
  const b = h('button', { type: 'button', 'data-command': command, onclick, ...props }, label);
  const sync = () => (b.hidden = !commands.usable(command));
  sync();
  commands.watch((name) => {
    if (name === command) sync();
  });
  return b;
}

// Puts a text on the clipboard; answers whether it went (a window that
// gives the page no clipboard answers false).
export async function copyText(text) {
  try {
    if (!navigator.clipboard) return false;
    await navigator.clipboard.writeText(text);
    return true;
  } catch {
    return false;
  }
}
