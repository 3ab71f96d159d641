// Small helpers the backup and recovery cards share.
import { h } from '../dom.js';

export const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
export const linesOf = (lines) => lines.map((l) => h('p', { class: l.kind, text: l.text }));
export const secret = (name) => h('input', { type: 'password', name, autocomplete: 'off', spellcheck: false });
export const pathField = (name, placeholder) =>
  h('input', { type: 'text', name, autocomplete: 'off', spellcheck: false, placeholder });

// Takes the fields' values and empties them at once: a passphrase lives in
// the page only until the call that needs it has it.
export function take(...inputs) {
  return inputs.map((i) => {
    const v = i.value;
    i.value = '';
    return v;
  });
}

// The opening way of a locked file: the paper key or the backup password.
export function openingWay(name) {
  return h('select', { name },
    h('option', { value: 'key', text: '종이에 적은 52글자 열쇠' }),
    h('option', { value: 'pass', text: '백업 암호' }));
}
