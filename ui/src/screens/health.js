// The health cards: money (asked when the owner wants it, since it asks the
// node three times) and the shop's service state (node, IPFS, the phone
// server and the outside address as the shop screen knows them).
import { invoke } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { moneyFacts, serviceFacts } from '../health.js';

export function moneyHealthCard() {
  const body = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const ask = commandButton('money_status', '돈 상태 보기', async () => {
    show(error, '');
    try {
      fill(body, facts(moneyFacts(await invoke('money_status'))));
    } catch (e) {
      showFailure(error, e);
    }
  });
  const el = h('div', { class: 'card', 'data-card': 'money-health' }, h('h3', { text: '돈 상태' }), body,
    h('div', { class: 'actions' }, ask), error);
  return { el };
}

// `flags()` answers {phoneOn, tunnelOn}: whether the phone server and the
// outside address are on, as the page knows it.
export function serviceHealthCard(flags) {
  const body = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const ask = commandButton('service_health', '가게 상태 보기', async () => {
    show(error, '');
    try {
      const answer = await invoke('service_health', flags());
      body.dataset.state = answer.state;
      fill(body, facts(serviceFacts(answer)));
    } catch (e) {
      showFailure(error, e);
    }
  });
  const el = h('div', { class: 'card', 'data-card': 'service-health' }, h('h3', { text: '가게 상태' }), body,
    h('div', { class: 'actions' }, ask), error);
  return { el };
}
