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

// A button in a row drawn again on a refresh: checked when drawn, so no
// watcher outlives its row.
export const rowButton = (command, label, onclick, props = {}) =>
  h('button', { type: 'button', class: 'small', 'data-command': command, hidden: !commands.usable(command), onclick, ...props }, label);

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

// A file input in the page's own words: the engine's button and its
// English "no file selected" stay hidden behind a button of ours and a line
// that names what was chosen (or `none`). `update()` after the input is
// cleared from code.
export function fileField(input, { button, none }) {
  input.hidden = true;
  const line = h('span', { class: 'muted', 'data-file-chosen': input.name || '' });
  const update = () => {
    const names = [...(input.files || [])].map((f) => f.name);
    line.textContent = names.length ? names.join(', ') : none;
  };
  input.addEventListener('change', update);
  update();
  const pick = h('button', { type: 'button', class: 'small', 'data-file-pick': input.name || '', onclick: () => input.click() }, button);
  return { el: h('span', { class: 'file-field' }, input, pick, ' ', line), update };
}
