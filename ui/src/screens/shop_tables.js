// A printable sheet of QR codes, one per table, each opening the shop's
// order page with its table filled in. The core writes the sheet to the
// desktop and opens it in the browser for printing.
import { invoke } from '../invoke.js';
import { h, show } from '../dom.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { tableNames } from '../shop_more.js';

export function shopTables() {
  const names = h('textarea', { name: 'tables', rows: 3, placeholder: '1-12\n창가, 테라스' });
  const ip = h('input', { type: 'text', name: 'ip', inputmode: 'decimal', autocomplete: 'off', size: 16 });
  const busy = h('div');
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const done = h('p', { class: 'ok', role: 'status', hidden: true });

  async function make(ev) {
    ev.preventDefault();
    show(error, '');
    show(done, '');
    const r = tableNames(names.value);
    if (r.error) return show(error, r.error);
    const a = await withSpinner(busy, 'QR 종이를 만드는 중…',
      () => invoke('table_qr_sheet', { ip: ip.value.trim() || '127.0.0.1', tables: r.names }), error);
    if (!a) return;
    show(done, `테이블 ${a.count}개 · ${a.say} (${a.path})`);
  }

  const el = h('div', { class: 'card', 'data-card': 'tables' }, h('h3', { text: '테이블 QR 종이' }),
    h('form', { 'data-form': 'tables', onsubmit: make },
      h('p', { class: 'muted', text: '테이블마다 붙일 QR을 한 장에 뽑습니다. 손님이 찍으면 그 테이블로 주문이 들어옵니다.' }),
      h('label', {}, '테이블 이름 (줄마다 또는 쉼표로, 1-12처럼 번호 범위도 됩니다)', names),
      h('label', {}, '가게 와이파이에서 이 컴퓨터의 주소', ip),
      h('div', { class: 'actions' }, commandButton('table_qr_sheet', 'QR 종이 만들기', () => {}, { type: 'submit' })),
      busy, error, done));

  async function refresh() {
    if (ip.value) return;
    try {
      ip.value = await invoke('now_ip');
    } catch (_) {
      // The owner can type the address.
    }
  }
  return { el, refresh };
}
