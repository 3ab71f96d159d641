// The money health card: asked when the owner wants it, since it asks the
// node three times.
import { invoke } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { commandButton } from '../controls.js';
import { moneyFacts } from '../health.js';

export function moneyHealthCard() {
  const body = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const ask = commandButton('money_status', '돈 상태 보기', async () => {
    show(error, '');
    try {
      fill(body, facts(moneyFacts(await invoke('money_status'))));
    } catch (e) {
      show(error, e.message);
    }
  });
  const el = h('div', { class: 'card', 'data-card': 'money-health' }, h('h3', { text: '돈 상태' }), body,
    h('div', { class: 'actions' }, ask), error);
  return { el };
}
