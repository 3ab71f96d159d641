// Where the shop asks the RVN price and the exchange rates: each service
// with the address in use, an own address typed over the built-in one (an
// empty field goes back to it), saved into the same file the core reads.
import { invoke, commands } from '../invoke.js';
import { h, show, fill, stepNote } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { priceServiceArgs, priceServiceNote } from '../shop.js';

export function shopPrices({ saved = () => {} } = {}) {
  const rows = h('div', { 'data-price-services': '' });
  const unreadable = h('p', { class: 'notice', hidden: true });
  const busy = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });
  let inputs = [];

  function draw(view) {
    show(unreadable, view.unreadable || '');
    inputs = (view.services || []).map((s) => ({
      key: s.key,
      input: h('input', { type: 'text', name: `price-${s.key}`, autocomplete: 'off', spellcheck: false, value: s.own && !s.refused ? s.url : '', placeholder: s.built_in }),
      service: s,
    }));
    fill(rows, inputs.map(({ input, service }) => h('label', { 'data-service': service.key }, service.label, input,
      h('span', { class: 'muted', text: priceServiceNote(service) }))));
  }

  async function refresh() {
    if (!commands.usable('price_services_get')) return;
    try {
      draw(await invoke('price_services_get'));
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }

  async function save(ev) {
    ev.preventDefault();
    stepNote(done, '', '');
    const view = await withSpinner(busy, '저장하는 중…', () => invoke('price_services_set', { services: priceServiceArgs(inputs) }), error);
    if (!view) return;
    draw(view);
    stepNote(done, '저장했습니다. 다음 시세부터 이 주소로 묻습니다.', 'saved');
    await saved();
  }

  const el = h('div', { class: 'card', 'data-card': 'price-services', hidden: !commands.usable('price_services_get') },
    h('h3', { text: '시세를 묻는 곳' }),
    h('p', { class: 'muted', text: '다른 돈으로 적은 메뉴의 RVN 값을 물을 곳입니다. 비워 두면 기본 주소로 묻습니다.' }),
    unreadable,
    h('form', { 'data-form': 'price-services', onsubmit: save }, rows,
      h('div', { class: 'actions' }, commandButton('price_services_set', '시세 주소 저장', () => {}, { type: 'submit' })),
      busy, error, done));
  return { el, refresh };
}
