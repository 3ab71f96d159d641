// A screen whose own flows come later: it shows what its opening command
// answers, member by member.
import { invoke } from '../invoke.js';
import { h } from '../dom.js';
import { failureWords } from '../failure.js';
import { renderState } from '../state-list.js';

export function plainScreen(screen) {
  const list = h('dl', { class: 'facts' });
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  async function refresh() {
    try {
      renderState(list, await invoke(screen.probe));
      error.hidden = true;
    } catch (e) {
      error.replaceChildren(failureWords(e));
      error.hidden = false;
    }
  }
  const el = h('section', { class: 'screen', 'data-screen': screen.id },
    h('h2', { text: screen.label }), h('div', { class: 'card' }, list, error));
  return { el, refresh, everyMs: 0 };
}
