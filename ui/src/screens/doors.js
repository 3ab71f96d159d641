// The cards below the member screen for the shop's entrance and its fans:
// the registered door relays (add, test, open, remove) with the door log,
// the member cards on the chain that no member holds (and rebuilding a
// lost member book from them), how many addresses hold an asset, and the
// fans' rooms with their announcements.
import { invoke } from '../invoke.js';
import { h, fill } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { commandCard as card } from './market.js';
import { nowUnix, errorLine, change } from './members.js';
import { fanRoomsCard } from './fan_club.js';

// A fresh client nonce for each relay call.
function cnonce() {
  const bytes = new Uint8Array(16);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

function doorList() {
  const list = h('div');
  const error = errorLine();
  const said = h('p', { class: 'muted', role: 'status' });
  const field = (name, props = {}) => h('input', { name, type: 'text', ...props });
  const name = field('door-name', { placeholder: '정문' });
  const ip = field('door-ip', { placeholder: '192.168.0.20' });
  const gen = h('select', { name: 'door-gen' }, [['2', '2세대 (Plus·Pro)'], ['1', '1세대']].map(([value, text]) => h('option', { value, text })));
  const channel = field('door-channel', { type: 'number', min: '0', value: '0' });
  const seconds = field('door-seconds', { type: 'number', min: '1', max: '30', value: '5' });
  const user = field('door-user', { placeholder: 'admin' });
  const password = field('door-password', { type: 'password', autocomplete: 'off' });
  const reason = field('door-reason', { placeholder: '문을 여는 이유 (예: 택배)' });
  const member = field('door-member', { placeholder: '회원 카드 (SHOP/M#...)' });

  async function act(work, after = load) {
    const answer = await change(error, work);
    await after();
    return answer;
  }

  function row(d) {
    if (!d || typeof d !== 'object') return null;
    return h('tr', { 'data-door': d.id },
      h('td', { text: d.name }),
      h('td', { text: `${d.ip} · ${d.gen === 1 ? '1세대' : '2세대'} · ${d.seconds}초` }),
      h('td', { text: d.warn || '비밀번호 있음' }),
      h('td', {},
        commandButton('door_probe', '시험', async () => {
          const p = await act(() => invoke('door_probe', { id: d.id, cnonce: cnonce() }), async () => {});
          if (p) said.textContent = p.message;
        }, { class: 'small' }),
        commandButton('door_open', '열기', async () => {
          const o = await act(() => invoke('door_open', { doorId: d.id, reason: reason.value, nowUnix: nowUnix(), cnonce: cnonce() }), log.refresh);
          if (o) said.textContent = `${d.name} ${o.seconds}초 열림`;
        }, { class: 'small' }),
        commandButton('open_for_member', '회원 입장', async () => {
          const o = await act(() => invoke('open_for_member', { asset: member.value.trim(), doorId: d.id, nowUnix: nowUnix(), cnonce: cnonce() }), log.refresh);
          if (o) said.textContent = o.opened ? o.message : o.why;
        }, { class: 'small' }),
        commandButton('door_remove', '지우기', async () => {
          if (await window.confirm(`${d.name} 문을 지울까요?`)) await act(() => invoke('door_remove', { id: d.id }));
        }, { class: 'small' })));
  }

  async function load() {
    try {
      const answer = await invoke('door_list');
      fill(list, answer.doors.length ? h('table', {}, h('tbody', {}, answer.doors.map(row))) : h('p', { class: 'muted', text: '등록된 문이 없습니다.' }));
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }

  async function save() {
    const id = `door-${Date.now().toString(36)}`;
    const args = { id, name: name.value, ip: ip.value, gen: Number(gen.value), channel: Number(channel.value),
      seconds: Number(seconds.value), user: user.value, password: password.value };
    const saved = await act(() => invoke('door_save', args));
    if (saved) password.value = '';
  }

  const log = doorLog();
  const el = card('door_list', 'doors', h('h3', { text: '출입문' }), list,
    h('div', { class: 'actions' }, reason, member), said,
    h('div', { class: 'form' },
      h('label', {}, '이름', name), h('label', {}, '셸리 주소', ip), h('label', {}, '세대', gen),
      h('label', {}, '채널', channel), h('label', {}, '열림 초', seconds), h('label', {}, '사용자', user),
      h('label', {}, '비밀번호', password)),
    h('div', { class: 'actions' }, commandButton('door_save', '문 저장', save)), error, log.el);
  return { el, refresh: () => Promise.all([load(), log.refresh()]) };
}

function doorLog() {
  const list = h('ol', { class: 'door-log' });
  async function refresh() {
    try {
      const answer = await invoke('door_log');
      fill(list, answer.log.slice(-20).reverse().map((e) => h('li', {
        text: `${new Date(e.at * 1000).toLocaleString()} · ${e.door || '문'} · ${e.by || e.name || e.asset || ''} · ${e.opened ? '열림' : e.why}`,
      })));
    } catch (e) {
      if (!e.notFound) fill(list);
    }
  }
  return { el: h('div', {}, h('h4', { text: '최근 출입 기록' }), list), refresh };
}

function memberCards() {
  const error = errorLine();
  const root = h('input', { type: 'text', name: 'card-root', placeholder: '가게 자산 (SHOP)' });
  const out = h('div');
  async function unclaimed() {
    const a = await change(error, () => invoke('unclaimed_numbers', { root: root.value }));
    if (!a) return;
    fill(out, a.count ? h('ul', {}, a.numbers.map((n) => h('li', { text: `${n.asset} — ${n.sold ? '지갑에 없음' : '지갑에 있음'}` })))
      : h('p', { class: 'muted', text: '주인 없는 회원 카드가 없습니다.' }));
  }
  async function rebuild() {
    if (!(await window.confirm('지갑에 있는 회원 카드로 빠진 회원을 장부에 되살릴까요?'))) return;
    const a = await change(error, () => invoke('rebuild_members', { root: root.value, nowUnix: nowUnix() }));
    if (a) fill(out, h('p', { text: `카드 ${a.found}장 중 ${a.restored}명을 되살렸습니다.` }));
  }
  const el = card('unclaimed_numbers', 'member-cards', h('h3', { text: '체인의 회원 카드' }),
    h('div', { class: 'actions' }, root, commandButton('unclaimed_numbers', '주인 없는 카드', unclaimed),
      commandButton('rebuild_members', '장부 되살리기', rebuild)), error, out);
  return { el, refresh: async () => {} };
}

function fanHolders() {
  const error = errorLine();
  const asset = h('input', { type: 'text', name: 'fan-asset', placeholder: '자산 이름' });
  const out = h('div');
  async function count() {
    const a = await change(error, () => invoke('fan_holders', { asset: asset.value }));
    if (!a) return;
    fill(out, h('p', { text: a.say }), h('p', { class: 'muted', text: a.counted === false ? `${a.why} ${a.ok_without}` : `${a.caveat} ${a.privacy}` }),
      h('ul', { class: 'muted' }, Object.values(a.limits).map((t) => h('li', { text: t }))));
  }
  const el = card('fan_holders', 'fan-holders', h('h3', { text: '팬 수' }),
    h('div', { class: 'actions' }, asset, commandButton('fan_holders', '세기', count)), error, out);
  return { el, refresh: async () => {} };
}

// The parts, each with its element and refresh.
export function doorCards() {
  const parts = [doorList(), memberCards(), fanHolders(), fanRoomsCard()];
  return { el: h('div', {}, parts.map((p) => p.el)), refresh: () => Promise.all(parts.map((p) => p.refresh())) };
}
