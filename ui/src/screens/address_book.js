// The wallet's address book: its addresses with what each received and
// holds, a label given to one of them, a new receiving address under a
// label, and an outside address put under watch. The labels live in the
// node wallet itself.
import { invoke } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { rvn } from '../format.js';

export function addressBookCards() {
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const said = h('p', { class: 'ok', role: 'status', 'data-book': 'said', hidden: true });
  const busy = h('div');
  const rows = h('div', { 'data-book': 'rows' });

  const labelFor = (row) => {
    const input = h('input', { type: 'text', name: 'label', value: row.label, maxlength: 60, autocomplete: 'off' });
    async function save() {
      const r = await withSpinner(busy, '이름표를 다는 중…', () => invoke('addr_label', { address: row.address, label: input.value }), error);
      if (r) show(said, `${r.address} 에 「${r.label}」 이름표를 달았습니다.`);
      await refresh();
    }
    return h('span', {}, input, commandButton('addr_label', '이름표 달기', save, { class: 'small' }));
  };

  function draw(book) {
    fill(rows, book.rows.length
      ? h('table', { class: 'txs' },
        h('thead', {}, h('tr', {}, h('th', { text: '주소' }), h('th', { text: '받은 합계' }), h('th', { text: '남은 RVN' }), h('th', { text: '이름표' }))),
        h('tbody', {}, book.rows.map((r) => h('tr', { 'data-address': r.address },
          // Not the wallet's `.address` line: this table's own cells.
          h('td', {}, h('code', { text: r.address }), r.change ? ' (거스름돈)' : null),
          h('td', { class: 'num', text: rvn(r.received) }),
          h('td', { class: 'num', text: rvn(r.balance) }),
          h('td', {}, r.change ? null : labelFor(r))))))
      : h('p', { class: 'muted', text: '아직 주소가 없습니다.' }),
    h('p', { class: 'muted', 'data-book': 'total', text: `주소 ${book.count}개 · 합계 ${rvn(book.total)}` }));
  }

  const newLabel = h('input', { type: 'text', name: 'new-label', maxlength: 60, autocomplete: 'off' });
  async function makeNew(ev) {
    ev.preventDefault();
    const r = await withSpinner(busy, '새 주소를 만드는 중…', () => invoke('addr_new', { label: newLabel.value }), error);
    if (!r) return;
    newLabel.value = '';
    show(said, `새 받을 주소 ${r.address} 를 「${r.label}」 이름표로 만들었습니다.`);
    await refresh();
  }

  const watchAddress = h('input', { type: 'text', name: 'watch-address', autocomplete: 'off', spellcheck: 'false' });
  const watchLabel = h('input', { type: 'text', name: 'watch-label', maxlength: 60, autocomplete: 'off' });
  async function watch(ev) {
    ev.preventDefault();
    const r = await withSpinner(busy, '지켜볼 주소로 넣는 중…', () => invoke('watch_add', { address: watchAddress.value, label: watchLabel.value }), error);
    if (!r) return;
    show(said, r.already ? `${r.address} 는 이미 지켜보고 있습니다.` : `${r.address} 를 지켜볼 주소로 넣었습니다.`);
    watchAddress.value = '';
    watchLabel.value = '';
  }

  async function refresh() {
    try {
      draw(await invoke('addr_book'));
    } catch (e) {
      showFailure(error, e);
    }
  }

  const el = h('div', { class: 'card', 'data-card': 'address-book' },
    h('h3', { text: '주소록' }),
    rows,
    h('form', { 'data-form': 'addr-new', onsubmit: makeNew },
      h('label', {}, '새 받을 주소의 이름표', newLabel),
      h('div', { class: 'actions' }, commandButton('addr_new', '새 주소 만들기', () => {}, { type: 'submit' }))),
    h('form', { 'data-form': 'watch-add', onsubmit: watch },
      h('label', {}, '지켜볼 바깥 주소', watchAddress),
      h('label', {}, '이름표', watchLabel),
      h('div', { class: 'actions' }, commandButton('watch_add', '지켜보기', () => {}, { type: 'submit' }))),
    busy, said, error);
  return { el, refresh };
}
