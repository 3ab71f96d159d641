// The members screen: the member list with check-in, pass upkeep and memos;
// the member form with the customer's consent to the data notice; the
// tickets that paid orders gave, with turning one into a member; and the
// shop's member data policy and groups. Each card shows only when its
// commands are there.
import { invoke, commands } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { commandCard as card } from './market.js';
import { memberRows, ticketRows, memberSaveArgs, groupRename, checkInLine } from '../members.js';

export const nowUnix = () => Math.floor(Date.now() / 1000);
// The visits a punch pass gets at once when the customer buys more.
const PUNCH_MORE = 10;

export function errorLine() {
  return h('p', { class: 'error', role: 'alert', hidden: true });
}

export async function change(errorEl, work) {
  show(errorEl, '');
  try {
    return await work();
  } catch (e) {
    showFailure(errorEl, e);
    return undefined;
  }
}

// The consent notice of the shop's policy, and its version.
async function consentNotice() {
  const state = await invoke('member_privacy_state');
  return { text: state && state.consent_text ? state.consent_text.ko : '', version: state ? state.consent_version : '' };
}

function memberList() {
  const list = h('div');
  const error = errorLine();
  const query = h('input', { type: 'search', name: 'member-query', placeholder: '이름, 전화 끝자리, 카드' });
  const memo = h('input', { type: 'text', name: 'member-memo', placeholder: '메모 (한 줄)' });
  const done = h('p', { class: 'ok', role: 'status', 'data-members': 'done', hidden: true });

  async function act(work) {
    await change(error, work);
    await load();
  }

  // The member's memos under its row, each with its own delete.
  function memoRow(r) {
    if (!r.memos.length) return null;
    return h('tr', { class: 'memos', 'data-memos': r.asset }, h('td', { colspan: 5 }, h('ul', {}, r.memos.map((m) =>
      h('li', { 'data-memo': String(m.index) }, `${m.text} `, h('span', { class: 'muted', text: `(${m.by || ''})` }), ' ',
        commandButton('member_memo_delete', '메모 지우기', async () => {
          if (await window.confirm(`이 메모를 지울까요?\n\n${m.text}`)) {
            await act(() => invoke('member_memo_delete', { asset: r.asset, at: m.at, index: m.index }));
          }
        }, { class: 'small' }))))));
  }

  // The shop's groups, for putting a member in one or taking it out.
  let shopGroups = [];
  function groupCell(r) {
    const setGroups = (groups) => act(() => invoke('member_groups_assign', { asset: r.asset, groups, nowUnix: nowUnix() }));
    const others = shopGroups.filter((g) => !r.groups.includes(g));
    const pick = h('select', { name: 'member-group' }, ...others.map((g) => h('option', { value: g, text: g })));
    return h('span', { 'data-groups': r.asset },
      r.groups.map((g) => h('span', { class: 'chip', 'data-group': g }, `${g} `,
        commandButton('member_groups_assign', '빼기', () => setGroups(r.groups.filter((x) => x !== g)), { class: 'small' }))),
      others.length ? [pick, commandButton('member_groups_assign', '그룹에 넣기', () => setGroups([...r.groups, pick.value]), { class: 'small' })] : null);
  }

  function row(r) {
    return h('tr', { 'data-member': r.asset },
      h('td', { text: r.name }),
      h('td', { text: r.asset }),
      h('td', { text: r.pass }),
      h('td', { text: r.frozen ? '정지 중' : r.status }),
      h('td', {},
        commandButton('check_in', '입장', async () => {
          show(done, '');
          const card = await change(error, () => invoke('check_in', { asset: r.asset, nowUnix: nowUnix() }));
          if (card) show(done, checkInLine(card, r.name));
          await load();
        }, { class: 'small', 'data-check-in': r.asset }),
        commandButton('extend', '+1개월', () => act(() => invoke('extend', { asset: r.asset, days: 0, months: 1, nowUnix: nowUnix() })), { class: 'small' }),
        r.punch ? commandButton('add_visits', `+${PUNCH_MORE}회`, () => act(() => invoke('add_visits', { asset: r.asset, count: PUNCH_MORE, nowUnix: nowUnix() })), { class: 'small' }) : null,
        commandButton('set_frozen', r.frozen ? '정지 풀기' : '정지', () => act(() => invoke('set_frozen', { asset: r.asset, frozen: !r.frozen, nowUnix: nowUnix() })), { class: 'small' }),
        commandButton('member_memo_add', '메모 달기', async () => {
          const text = String(memo.value);
          if (!text.trim()) return show(error, '위 칸에 메모를 먼저 적어 주세요.');
          await act(() => invoke('member_memo_add', { asset: r.asset, text, nowUnix: nowUnix() }));
          memo.value = '';
        }, { class: 'small' }),
        groupCell(r),
        commandButton('remove_member', '지우기', async () => {
          if (await window.confirm(`${r.name} (${r.asset}) 회원을 장부에서 지울까요?`)) await act(() => invoke('remove_member', { asset: r.asset }));
        }, { class: 'small' })));
  }

  async function load() {
    const q = String(query.value).trim();
    let answer;
    try {
      answer = q ? await invoke('check_in_lookup', { query: q, nowUnix: nowUnix() })
        : await invoke('list_members', { nowUnix: nowUnix() });
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    shopGroups = commands.usable('member_groups_get') ? await invoke('member_groups_get').catch(() => []) : [];
    const rows = memberRows(q ? { members: answer.matches } : answer);
    if (!rows.length) return fill(list, h('p', { class: 'muted', text: q ? '찾은 회원이 없습니다.' : '아직 회원이 없습니다.' }));
    fill(list, h('table', { class: 'txs' },
      h('thead', {}, h('tr', {}, ['이름', '카드', '이용권', '상태', ''].map((t) => h('th', { text: t })))),
      h('tbody', {}, rows.flatMap((r) => [row(r), memoRow(r)].filter(Boolean)))));
  }

  query.addEventListener('change', load);
  const el = card('list_members', 'members', h('h3', { text: '회원' }),
    h('div', { class: 'actions' }, query, memo), error, done, list);
  return { el, refresh: load };
}

function memberForm(onSaved) {
  const error = errorLine();
  const done = h('p', { class: 'muted', hidden: true });
  const field = (name, props = {}) => h('input', { type: 'text', name, ...props });
  const asset = field('asset', { placeholder: 'SHOP/M#ABCD' });
  const name = field('name');
  const phone = field('phone', { inputmode: 'tel' });
  const kind = h('select', { name: 'kind' }, h('option', { value: 'period', text: '기간권' }), h('option', { value: 'punch', text: '횟수권' }));
  const expires = field('expires', { placeholder: '2026-12-31' });
  const visits = field('visits', { inputmode: 'numeric', size: 4 });
  const note = field('note');
  const consent = h('input', { type: 'checkbox', name: 'consent' });
  const notice = h('p', { class: 'muted notice' });
  let version = '';

  async function refresh() {
    try {
      const n = await consentNotice();
      notice.textContent = n.text;
      version = n.version;
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }

  async function save() {
    show(done, '');
    const read = memberSaveArgs({ asset: asset.value, name: name.value, phone: phone.value, kind: kind.value,
      expires: expires.value, visits: visits.value, note: note.value, consent: consent.checked, consentVersion: version }, nowUnix());
    if (read.error) return show(error, read.error);
    const ok = await change(error, async () => {
      await invoke('member_save_precheck', { name: read.args.name, phone: read.args.phone, extra: null, consent: read.args.consent, consentVersion: read.args.consentVersion });
      await invoke('member_save', read.args);
      return true;
    });
    if (!ok) return;
    show(done, '저장했습니다.');
    await onSaved();
  }

  const root = field('root', { placeholder: '가게 루트 자산', size: 10 });
  async function propose() {
    if (!String(root.value).trim()) return show(error, '가게 루트 자산 이름을 적어 주세요.');
    const number = await change(error, () => invoke('member_number', { root: root.value, seed: `${name.value}-${nowUnix()}` }));
    if (number) asset.value = number;
  }

  const el = card('member_save', 'member-form', h('h3', { text: '회원 등록·수정' }),
    h('div', { class: 'form' },
      h('label', {}, '카드', asset, root, commandButton('member_number', '번호 만들기', propose, { class: 'small' })),
      h('label', {}, '이름', name), h('label', {}, '전화', phone), h('label', {}, '종류', kind),
      h('label', {}, '끝나는 날', expires), h('label', {}, '횟수', visits), h('label', {}, '메모', note)),
    notice, h('label', { class: 'inline' }, consent, '손님이 위 안내를 읽고 동의했습니다'),
    h('div', { class: 'actions' }, commandButton('member_save', '저장', save)), error, done);
  return { el, refresh };
}

function ticketList(onPromoted) {
  const list = h('div');
  const error = errorLine();
  const holder = h('input', { type: 'text', name: 'ticket-name', placeholder: '손님 이름' });
  const holderPhone = h('input', { type: 'text', name: 'ticket-phone', placeholder: '손님 전화', inputmode: 'tel' });

  async function promote(t) {
    const name = String(holder.value);
    const phone = String(holderPhone.value);
    if (!name.trim()) return show(error, '회원으로 만들 손님의 이름을 위 칸에 적어 주세요.');
    const n = await change(error, consentNotice);
    if (!n || !(await window.confirm(`손님이 아래 안내에 동의했나요?\n\n${n.text}`))) return;
    await change(error, () => invoke('ticket_to_member', { code: t.code, name, phone, consent: true, consentVersion: n.version,
      memo: '', by: 'owner', nowUnix: nowUnix(), groups: null }));
    await load();
    await onPromoted();
  }

  async function load() {
    let answer;
    try {
      answer = await invoke('ticket_list', { nowUnix: nowUnix() });
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
      return;
    }
    const rows = ticketRows(answer);
    if (!rows.length) return fill(list, h('p', { class: 'muted', text: '주문으로 나간 이용권이 없습니다.' }));
    fill(list, h('table', { class: 'txs' },
      h('thead', {}, h('tr', {}, ['코드', '이용권', '끝나는 날', '상태', ''].map((t) => h('th', { text: t })))),
      h('tbody', {}, rows.map((t) => h('tr', { 'data-ticket': t.code },
        h('td', { text: t.code }), h('td', { text: t.item }), h('td', { text: t.until }), h('td', { text: t.state }),
        h('td', {}, t.promotable ? commandButton('ticket_to_member', '회원으로', () => promote(t), { class: 'small' }) : null))))));
  }

  const el = card('ticket_list', 'tickets', h('h3', { text: '이용권 표' }),
    h('div', { class: 'actions' }, holder, holderPhone), error, list);
  return { el, refresh: load };
}

function privacySettings() {
  const error = errorLine();
  const level = h('select', { name: 'level' },
    [['none', '받지 않음'], ['name', '이름'], ['name_last4', '이름·전화 끝 4자리'], ['name_phone', '이름·전화 전체']]
      .map(([value, text]) => h('option', { value, text })));
  const months = h('select', { name: 'months' }, [3, 6, 12].map((m) => h('option', { value: String(m), text: `${m}개월` })));
  const groups = h('input', { type: 'text', name: 'groups', placeholder: 'VIP, 아침반' });
  const last = h('p', { class: 'muted' });
  const renames = h('ul', { 'data-part': 'group-renames' });
  let current = [];

  // Renaming moves every member of the group to the new name.
  function drawRenames() {
    fill(renames, ...current.map((g) => {
      const to = h('input', { type: 'text', name: 'group-new-name', value: g, 'aria-label': `${g} 새 이름` });
      return h('li', { 'data-group': g }, to, commandButton('member_groups_set', '이름 바꾸기', async () => {
        const read = groupRename(current, g, to.value);
        if (read.error) return show(error, read.error);
        if (await change(error, () => invoke('member_groups_set', read.args))) await refresh();
      }, { class: 'small' }));
    }));
  }

  async function refresh() {
    try {
      const state = await invoke('member_privacy_state');
      if (state.policy) {
        level.value = state.policy.level;
        months.value = String(state.policy.retention_months);
      }
      show(error, state.policy_error || '');
      const c = state.last_cleanup;
      last.textContent = c ? `마지막 정리: ${c.ok ? `${c.redacted}명 지움` : c.error}` : '';
      current = await invoke('member_groups_get');
      groups.value = current.join(', ');
      drawRenames();
    } catch (e) {
      if (!e.notFound) showFailure(error, e);
    }
  }

  async function save() {
    await change(error, () => invoke('member_privacy_set', { level: level.value, retentionMonths: Number(months.value) }));
    const names = String(groups.value).split(',').map((g) => g.trim()).filter(Boolean);
    await change(error, () => invoke('member_groups_set', { groups: names, renames: null }));
    await refresh();
  }

  const el = card('member_privacy_set', 'member-privacy', h('h3', { text: '회원 정보 설정' }),
    h('div', { class: 'form' }, h('label', {}, '받는 정보', level), h('label', {}, '보관', months), h('label', {}, '분류', groups)),
    h('div', { class: 'actions' }, commandButton('member_privacy_set', '저장', save)),
    h('h4', { text: '분류 이름 바꾸기' }), renames, error, last);
  return { el, refresh };
}

export function membersScreen() {
  const list = memberList();
  const parts = [list, memberForm(list.refresh), ticketList(list.refresh), privacySettings()];
  const el = h('section', { class: 'screen', 'data-screen': 'members' }, h('h2', { text: '회원' }), parts.map((p) => p.el));
  const typing = (part) => part.el.contains(document.activeElement) && /^(INPUT|TEXTAREA|SELECT)$/.test(document.activeElement.tagName);
  return { el, refresh: () => Promise.all(parts.filter((p) => !typing(p)).map((p) => p.refresh())), everyMs: 60000 };
}
