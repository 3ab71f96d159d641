// The fan club's rooms on the member screen: for every asset of the wallet
// the talk rooms gated by it, and one announcement posted into the rooms of
// the assets ticked.
import { invoke } from '../invoke.js';
import { h, fill } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { askLine } from '../busy.js';
import { commandCard as card } from './market.js';
import { errorLine, change } from './members.js';
import { fanGroupLine, announceChoices, announceLines, announceArgs } from '../fan_club.js';

export function fanRoomsCard() {
  const error = errorLine();
  const say = h('p', { role: 'status' });
  const groups = h('div', { 'data-part': 'fan-groups' });
  const choices = h('div', { class: 'actions', 'data-part': 'fan-choices' });
  const text = h('textarea', { name: 'fan-text', rows: 3, placeholder: '팬들에게 알릴 내용' });
  const link = h('input', { type: 'text', name: 'fan-link', placeholder: 'https:// (없어도 됩니다)' });
  const result = h('ul', { 'data-part': 'fan-result' });
  const caveat = h('p', { class: 'muted' });
  const chosen = new Set();
  const asked = askLine();

  async function refresh() {
    let a;
    try {
      a = await invoke('fan_rooms');
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return false;
    }
    say.textContent = a.say;
    fill(groups, a.groups.map((g) => h('div', { 'data-fan-asset': g.asset },
      h('p', { text: fanGroupLine(g) }),
      g.rooms.length ? h('ul', { class: 'muted' }, g.rooms.map((r) => h('li', { text: `${r.name ?? '이름 없는 방'}${r.about ? ' — ' + r.about : ''}` }))) : null)));
    const names = announceChoices(a);
    for (const n of [...chosen]) if (!names.includes(n)) chosen.delete(n);
    fill(choices, names.map((n) => h('label', { class: 'inline' },
      h('input', { type: 'checkbox', name: 'fan-choice', value: n, checked: chosen.has(n),
        onchange: (ev) => (ev.target.checked ? chosen.add(n) : chosen.delete(n)) }), n)));
    return true;
  }

  async function askAgain() {
    asked.asking();
    asked.answered(await refresh());
  }

  async function announce() {
    fill(result);
    caveat.textContent = '';
    const a = await change(error, () => invoke('fan_announce', announceArgs(chosen, text.value, link.value)));
    if (!a) return;
    say.textContent = a.say;
    fill(result, announceLines(a).map((l) => h('li', { class: l.ok ? 'ok' : 'error', text: l.text })));
    caveat.textContent = a.caveat || '';
  }

  const el = card('fan_rooms', 'fan-rooms', h('h3', { text: '팬 방과 공지' }),
    h('div', { class: 'actions' }, commandButton('fan_rooms', '팬 방 다시 보기', askAgain)),
    say, asked.el, groups, error,
    h('h4', { text: '공지 보내기' }), choices,
    h('label', {}, '내용', text), h('label', {}, '링크', link),
    h('div', { class: 'actions' }, commandButton('fan_announce', '골라 둔 자산의 방에 보내기', announce)),
    result, caveat);
  return { el, refresh };
}
