// The device connection screen: the same-Wi-Fi copy of the store between
// the shop's computers. Its state and the freshness of the signed device
// list; binding this computer to a store number; taking in a signed list;
// the pairing QR a new device reads, the devices waiting under it with the
// code both screens show, and their approval; the devices approved here and
// their disconnection; the copy's switch and the list signed here. Each
// signing step asks the owner in a box of its own.
import { invoke } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { pageStorage } from '../storage.js';
import { qrImageSrc } from '../pairing.js';
import {
  ROLES, approvedDevices, forgetDevice, knownCerts, knownList, listFromText, rememberApproval, rememberList,
  listWanted, statusFacts, updateText, pendingKey, roleLabel,
} from '../lan_sync.js';

// A device that read the QR shows within this long, the screen left open.
const POLL_MS = 3000;

export function lanSyncScreen(storage = pageStorage()) {
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const busy = h('div');
  const state = h('div', { 'data-lan': 'status' });
  const said = h('p', { class: 'ok', role: 'status', 'data-lan': 'said', hidden: true });
  const tell = (text) => show(said, text);

  const storeId = h('input', { type: 'text', name: 'store-id', autocomplete: 'off', spellcheck: 'false', maxlength: 64 });
  async function fromStoreKey() {
    const r = await withSpinner(busy, '12단어에서 가게 열쇠를 만드는 중…', () => invoke('store_key_info'), error);
    if (r) storeId.value = r.fingerprint;
  }
  async function saveStore(ev) {
    ev.preventDefault();
    const r = await withSpinner(busy, '가게 번호를 저장하는 중…', () => invoke('lan_store_set', { storeId: storeId.value.trim() }), error);
    if (r) tell(`가게 번호를 저장했어요. 가게 열쇠 지문 ${r.fingerprint}`);
    await refresh();
  }

  const listText = h('textarea', { name: 'revocation-list', rows: 4, spellcheck: 'false' });
  async function takeList(ev) {
    ev.preventDefault();
    const read = listFromText(listText.value);
    if (read.error) return show(error, read.error);
    const r = await withSpinner(busy, '목록을 확인하는 중…', () => invoke('lan_revocation_update', { list: read.list }), error);
    if (!r) return;
    if (r.ok) listText.value = '';
    (r.ok ? tell : (t) => show(error, t))(updateText(r));
    await refresh();
  }

  const storeName = h('input', { type: 'text', name: 'store-name', autocomplete: 'off', maxlength: 40 });
  const offer = h('div', { 'data-lan': 'offer' });
  async function showOffer(ev) {
    ev.preventDefault();
    const r = await withSpinner(busy, '연결 QR을 만드는 중…', () => invoke('lan_pair_offer', { storeName: storeName.value }), error);
    if (!r) return;
    const svg = await invoke('qr_svg', { text: r.offerText });
    fill(offer,
      h('img', { src: qrImageSrc(svg), alt: '새 기기로 읽을 연결 QR', width: 220, height: 220 }),
      h('p', { class: r.restartNeeded ? 'error' : 'muted', text: r.say }),
      facts([['쓸 수 있는 때', `${new Date(r.expiresAt).toLocaleTimeString('ko-KR')}까지`]]));
    await refresh();
  }

  const pending = h('ul', { 'data-lan': 'pending' });
  // Drawn again only when the waiting devices change, so a role being
  // chosen survives the screen's polling.
  let shownPending = null;
  let shownDevices = null;
  function pendingItem(p) {
    const role = h('select', { name: 'role' }, ...ROLES.map(([v, label]) => h('option', { value: v, text: label })));
    async function approve() {
      const r = await withSpinner(busy, '허락을 기다리는 중…', () => invoke('lan_pair_approve',
        { devicePubKey: p.devicePubKey, role: role.value, knownCerts: knownCerts(storage) }), error);
      if (r) {
        rememberApproval(storage, p.name, r.cert);
        tell(r.say);
      }
      await refresh();
    }
    return h('li', { 'data-device-key': p.devicePubKey },
      h('strong', { text: p.name }), ` 확인 번호 ${p.code} · 지문 ${p.fingerprint} `,
      p.approved ? h('span', { class: 'ok', text: '허락함' })
        : h('span', {}, role, commandButton('lan_pair_approve', '허락', approve)));
  }

  const devices = h('ul', { 'data-lan': 'devices' });
  function deviceItem(d) {
    async function disconnect() {
      const r = await withSpinner(busy, '끊기를 기다리는 중…', () => invoke('lan_device_disconnect', {
        deviceId: d.deviceId, deviceName: d.name, knownCerts: knownCerts(storage), knownList: knownList(storage),
      }), error);
      if (!r) return;
      if (r.rotated) {
        rememberList(storage, r.list);
        forgetDevice(storage, d.deviceId);
        tell(r.say);
      } else {
        tell('이 컴퓨터에는 끊을 데이터 열쇠가 없어요.');
      }
      await refresh();
    }
    return h('li', { 'data-device': d.deviceId },
      h('strong', { text: d.name }), ` ${d.deviceId.slice(0, 8)} · ${roleLabel(d.cert.role)} `,
      commandButton('lan_device_disconnect', '끊기', disconnect));
  }

  // The switch writes the copy's setting and loads it at once.
  const switchBox = h('input', { type: 'checkbox', name: 'lan-sync-on', 'data-command': 'lan_sync_switch' });
  switchBox.addEventListener('change', async () => {
    const on = switchBox.checked;
    const r = await withSpinner(busy, on ? '자동 복사를 켜는 중…' : '자동 복사를 끄는 중…',
      () => invoke('lan_sync_switch', { on }), error);
    if (r) tell(r.say);
    await refresh();
  });

  // The device list signed here with the store key, after the owner's yes
  // in the core's own box: the first one, and the daily renewal.
  const renewHint = h('p', { class: 'error', 'data-lan': 'renew-hint', hidden: true });
  async function renewList() {
    const r = await withSpinner(busy, '확인을 기다리는 중…', () => invoke('lan_list_renew'), error);
    if (r) (r.ok ? tell : (t) => show(error, t))(updateText(r));
    await refresh();
  }

  async function refresh() {
    try {
      const status = await invoke('lan_sync_status');
      switchBox.checked = status.state !== 'off';
      // The saved store number, unless the owner is writing another.
      if (status.storeId && !storeId.value) storeId.value = status.storeId;
      fill(state, facts(statusFacts(status)));
      const wants = listWanted(status);
      renewHint.hidden = !wants;
      if (wants) renewHint.textContent = status.revocation.say;
      const waiting = await invoke('lan_pair_pending');
      const list = Array.isArray(waiting) ? waiting : [];
      const pk = pendingKey(list);
      if (pk !== shownPending) {
        shownPending = pk;
        fill(pending, list.length ? list.map(pendingItem) : h('li', { class: 'muted', text: '연결을 기다리는 기기가 없어요.' }));
      }
      const mine = approvedDevices(storage);
      const dk = JSON.stringify(mine.map((d) => [d.deviceId, d.name, d.cert.role]));
      if (dk !== shownDevices) {
        shownDevices = dk;
        fill(devices, mine.length ? mine.map(deviceItem) : h('li', { class: 'muted', text: '이 화면에서 허락한 기기가 없어요.' }));
      }
    } catch (e) {
      showFailure(error, e);
    }
  }

  const el = h('section', { class: 'screen', 'data-screen': 'lan_sync' },
    h('h2', { text: '기기 연결' }),
    h('div', { class: 'card', 'data-card': 'lan-status' }, state,
      h('label', { class: 'switch' }, switchBox, ' 같은 와이파이 자동 복사')),
    h('form', { class: 'card', 'data-form': 'lan-store', onsubmit: saveStore },
      h('h3', { text: '이 컴퓨터의 가게 번호' }),
      h('label', {}, '가게 번호 (16진수 64자리)', storeId),
      h('div', { class: 'actions' },
        commandButton('store_key_info', '가게 열쇠 지문으로 채우기', fromStoreKey),
        commandButton('lan_store_set', '가게 번호 저장', () => {}, { type: 'submit' }))),
    h('form', { class: 'card', 'data-form': 'lan-list', onsubmit: takeList },
      h('h3', { text: '기기 확인 목록' }),
      renewHint,
      h('p', { class: 'muted', text: '목록은 하루 동안 써요. 매일 이 컴퓨터에서 가게 열쇠로 새로 서명해 주세요.' }),
      h('div', { class: 'actions' }, commandButton('lan_list_renew', '목록 새로 만들기', renewList)),
      h('label', {}, '다른 컴퓨터에서 서명한 목록 (있을 때만)', listText),
      h('div', { class: 'actions' }, commandButton('lan_revocation_update', '목록 넣기', () => {}, { type: 'submit' }))),
    h('div', { class: 'card', 'data-card': 'lan-pairing' },
      h('h3', { text: '새 기기 연결' }),
      h('form', { 'data-form': 'lan-offer', onsubmit: showOffer },
        h('label', {}, '가게 이름', storeName),
        h('div', { class: 'actions' }, commandButton('lan_pair_offer', '연결 QR 보이기', () => {}, { type: 'submit' }))),
      offer,
      h('h4', { text: '연결을 기다리는 기기' }),
      h('p', { class: 'muted', text: '새 기기 화면의 확인 번호가 같을 때만 허락하세요.' }),
      pending),
    h('div', { class: 'card', 'data-card': 'lan-devices' }, h('h3', { text: '연결한 기기' }), devices),
    busy, said, error);
  return { el, refresh, everyMs: POLL_MS };
}
