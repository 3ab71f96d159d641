// The page's road to the core: named commands and named events, through the
// desktop shell's bridge (bridge.js).
export { invoke, listen, Channel } from './bridge.js';

export function show(el, text) {
  el.textContent = text;
  el.hidden = text === '';
}
