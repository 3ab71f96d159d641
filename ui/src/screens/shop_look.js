// The colours of the customers' pages: an accent for buttons with white
// text on it, and a pale tint behind everything. The core refuses a pair
// that would not read under a shop's lights, in its own words.
import { invoke } from '../invoke.js';
import { h, show } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { colourField, colourStored } from '../shop_more.js';

const DEFAULT_ACCENT = '#333333';
const DEFAULT_TINT = '#ffffff';

// `saved` is told after the core stored the theme, so the screen reads the
// profile that now holds it before saving anything else over it.
export function shopLook({ saved } = {}) {
  const accent = h('input', { type: 'color', name: 'accent', value: DEFAULT_ACCENT });
  const tint = h('input', { type: 'color', name: 'tint', value: DEFAULT_TINT });
  const sample = h('div', { class: 'shop-look-sample', 'aria-hidden': 'true' },
    h('p', { text: '오늘의 메뉴' }), h('span', { class: 'shop-look-button', text: '주문하기' }));
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });

  function paint() {
    sample.style.setProperty('background-color', tint.value);
    sample.lastChild.style.setProperty('background-color', accent.value);
  }
  accent.addEventListener('input', paint);
  tint.addEventListener('input', paint);

  function put(theme) {
    accent.value = colourField(theme && theme.accent, DEFAULT_ACCENT);
    tint.value = colourField(theme && theme.tint, DEFAULT_TINT);
    paint();
  }

  async function save(ev) {
    ev.preventDefault();
    show(error, '');
    show(done, '');
    try {
      put(await invoke('theme_save', { accent: colourStored(accent.value), tint: colourStored(tint.value) }));
      show(done, '손님 화면의 색을 저장했습니다.');
      if (saved) await saved();
    } catch (e) {
      showFailure(error, e);
    }
  }

  const el = h('div', { class: 'card', 'data-card': 'theme' }, h('h3', { text: '손님 화면의 색' }),
    h('form', { 'data-form': 'theme', onsubmit: save },
      h('div', { class: 'shop-look-pick' },
        h('label', {}, '강조색 (버튼)', accent),
        h('label', {}, '바탕색', tint),
        sample),
      h('div', { class: 'actions' }, commandButton('theme_save', '색 저장', () => {}, { type: 'submit' })),
      error, done));

  async function refresh() {
    try {
      put(await invoke('theme_read'));
      el.hidden = false;
    } catch (e) {
      el.hidden = e.notFound;
      if (!e.notFound) showFailure(error, e);
    }
  }
  return { el, refresh };
}
