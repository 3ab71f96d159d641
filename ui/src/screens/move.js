// The settings screen's card on moving to another computer. The program
// moves no backup password over the local network: the core refuses the
// network move with the way to do it instead (an encrypted backup carried
// on a USB stick), and that answer is what the owner reads here.
import { invoke, commands } from '../invoke.js';
import { h, show } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';

export function moveSection() {
  const said = h('p', { class: 'notice', role: 'status', hidden: true });
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const host = h('input', { type: 'text', name: 'move-host', autocomplete: 'off', spellcheck: false, placeholder: '예: 192.168.0.12' });
  const code = h('input', { type: 'text', name: 'move-code', autocomplete: 'off', spellcheck: false, inputmode: 'numeric' });

  // Both network moves answer with the core's own words; a refusal here is
  // guidance, not a fault of the page.
  async function ask(command, args) {
    show(said, '');
    show(error, '');
    try {
      await invoke(command, args);
      show(said, '옮길 준비가 되었습니다.');
    } catch (e) {
      showFailure(e.notFound ? error : said, e);
    }
  }

  async function cancel() {
    show(error, '');
    try {
      await invoke('move_cancel');
      show(said, '옮기기를 멈췄습니다.');
    } catch (e) {
      showFailure(error, e);
    }
  }

  const el = h('div', { class: 'card', 'data-card': 'move' },
    h('h3', { text: '다른 컴퓨터로 옮기기' }),
    h('p', { class: 'muted', text: '이 컴퓨터의 지갑과 가게를 새 컴퓨터로 옮깁니다.' }),
    h('div', { class: 'actions' },
      commandButton('move_offer', '이 컴퓨터에서 보내기', () => ask('move_offer', { what: 'all' })),
      commandButton('move_cancel', '보내기 멈추기', cancel)),
    h('form', { class: 'actions', 'data-form': 'move-fetch', onsubmit: (ev) => {
      ev.preventDefault();
      ask('move_fetch', { host: host.value.trim(), code: code.value.trim() });
      code.value = '';
    } },
    h('label', { class: 'inline' }, '옛 컴퓨터 주소', host),
    h('label', { class: 'inline' }, '숫자', code),
    commandButton('move_fetch', '이 컴퓨터로 받기', () => {}, { type: 'submit' })),
    said, error);
  const sync = () => (el.hidden = !['move_offer', 'move_fetch', 'move_cancel'].some((c) => commands.usable(c)));
  sync();
  commands.watch(sync);
  return { el, refresh: async () => {} };
}
