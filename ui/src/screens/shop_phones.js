// The phones that reach the shop server: which screens the outside address
// opens, the connection keys of the staff and scanner phones made anew one
// at a time or all at once, and whether unsealed requests are refused.
// Everything that cuts a phone off asks first.
import { invoke, commands } from '../invoke.js';
import { h, show } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { ROLES, sealLine } from '../shop_more.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });

// `keysChanged` is told after any key was made anew, so the server's QR
// codes can be drawn again with the new keys.
export function shopPhones({ keysChanged } = {}) {
  const error = errorLine();
  const done = okLine();
  const busy = h('div');
  const clear = () => {
    show(error, '');
    show(done, '');
  };
  const changed = () => keysChanged && keysChanged();
  // Reads one switch's state into its box; the box shows only when the
  // command is there.
  async function loadInto(box, command, put) {
    try {
      put(await invoke(command));
      box.hidden = false;
    } catch (e) {
      box.hidden = e.notFound;
      if (!e.notFound) showFailure(error, e);
    }
  }

  // --- the outside address's screens
  const remote = h('input', { type: 'checkbox', name: 'remote-admin' });
  const remoteNote = h('p', { class: 'muted', 'data-note': 'remote-admin' });
  const remoteBox = h('div', { hidden: true },
    h('label', { class: 'inline' }, remote, '바깥 주소로도 계산대·직원 화면 열기'), remoteNote);
  const loadRemote = () => loadInto(remoteBox, 'remote_admin_get', (on) => (remote.checked = on === true));
  remote.addEventListener('change', async () => {
    clear();
    const on = remote.checked;
    if (on && !(await window.confirm('바깥 주소를 아는 사람은 누구나 계산대와 직원 화면에 들어올 수 있게 됩니다. 폰을 잃어버리면 바로 「모든 폰 로그아웃」을 눌러야 합니다. 켤까요?'))) {
      remote.checked = false;
      return;
    }
    try {
      const a = await invoke('remote_admin_set', { on });
      remote.checked = a && a.on === true;
      remoteNote.textContent = a && typeof a.note === 'string' ? a.note : '';
    } catch (e) {
      remote.checked = !on;
      showFailure(error, e);
    }
  });

  // --- connection keys
  const roleButton = (role) => commandButton('rotate_role_token', `${role.label} 다시 연결`, async () => {
    clear();
    if (!(await window.confirm(`지금 ${role.label}의 연결이 끊깁니다. 그 폰에서 새 QR을 다시 찍어야 합니다. 바꿀까요?`))) return;
    const r = await withSpinner(busy, '새 연결 열쇠를 만드는 중…', async () => {
      await invoke('rotate_role_token', { role: role.id });
      return true;
    }, error);
    if (!r) return;
    show(done, `${role.label}의 연결 열쇠를 새로 만들었습니다. 그 폰에서 새 QR을 찍어 주세요.`);
    changed();
  }, { 'data-role': role.id });
  const logoutAll = commandButton('logout_all_phones', '모든 폰 로그아웃', async () => {
    clear();
    if (!(await window.confirm('직원 폰과 스캐너 폰이 모두 끊깁니다. 폰을 잃어버렸을 때 누르세요. 끊을까요?'))) return;
    const a = await withSpinner(busy, '모든 폰을 끊는 중…', () => invoke('logout_all_phones'), error);
    if (!a) return;
    show(done, [a.message, a.next].filter((t) => typeof t === 'string' && t).join(' '));
    changed();
  }, { class: 'shop-danger' });

  // --- sealed requests
  const sealNow = h('p', { 'data-seal': 'state' });
  const block = h('input', { type: 'checkbox', name: 'block-plain' });
  const sealBox = h('div', { hidden: true }, sealNow,
    h('label', { class: 'inline' }, block, '봉인되지 않은 요청 막기'),
    h('p', { class: 'muted', text: '켜 두면 가게 앱이 봉인하지 않은 요청은 받지 않습니다. 옛 앱을 쓰는 폰은 주문을 못 넣을 수 있습니다.' }));
  const loadSeal = () => loadInto(sealBox, 'shop_seal_state', (s) => {
    sealNow.textContent = sealLine(s);
    block.checked = s && s.block_plain === true;
  });
  block.addEventListener('change', async () => {
    clear();
    const on = block.checked;
    try {
      const a = await invoke('shop_seal_block_set', { on });
      block.checked = a && a.block_plain === true;
      show(done, block.checked ? '봉인되지 않은 요청을 막습니다.' : '봉인되지 않은 요청도 받습니다.');
    } catch (e) {
      block.checked = !on;
      showFailure(error, e);
    }
    await loadSeal();
  });

  const el = h('div', { class: 'card', 'data-card': 'phones' }, h('h3', { text: '휴대폰 연결 지키기' }),
    remoteBox,
    h('h4', { text: '연결 열쇠' }),
    h('p', { class: 'muted', text: '폰을 바꾸거나 잃어버렸을 때 그 폰의 연결을 끊고 새로 잇습니다.' }),
    h('div', { class: 'actions' }, ROLES.map(roleButton), logoutAll),
    sealBox, busy, error, done);

  async function refresh() {
    await Promise.all([loadRemote(), loadSeal()]);
    el.hidden = ['remote_admin_get', 'rotate_role_token', 'logout_all_phones', 'shop_seal_state']
      .every((c) => commands.known(c) === false);
  }
  return { el, refresh };
}
