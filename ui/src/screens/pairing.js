// The phone pairing screen: the QR that a phone scans, the phone waiting
// for the owner's approval (its name, fingerprint and the short code both
// screens show), the paired phones, and the phones' requests that wait
// for the owner.
import { invoke } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import {
  approveArgs, clockText, deviceRows, doneArgs, leftText, pendingKey, reachNote, recentRows, requestRows, requestsKey,
  qrImageSrc, wantText,
} from '../pairing.js';

// A phone's hello shows within this long of its arrival.
const POLL_MS = 3000;

export function pairingScreen() {
  const error = h('p', { class: 'error', role: 'alert', hidden: true });
  const busy = h('div');
  const desk = h('div', { 'data-pairing': 'desk' });
  const qr = h('div', { 'data-pairing': 'qr' });
  const pending = h('div', { 'data-pairing': 'pending' });
  const devices = h('ul', { 'data-pairing': 'devices' });
  const requests = h('ul', { 'data-pairing': 'requests' });
  const recent = h('ul', { 'data-pairing': 'recent' });
  const backup = h('input', { type: 'checkbox', name: 'public-backup' });

  async function act(label, command, args) {
    const r = await withSpinner(busy, label, () => invoke(command, args), error);
    await refresh();
    return r;
  }

  // The owner's own QR: the role's warning beside it.
  async function ownerWarning() {
    try {
      const role = await invoke('role_limits', { role: 'owner' });
      return role && role.danger ? h('p', { class: 'notice', 'data-pairing': 'danger', text: role.where }) : null;
    } catch {
      return null;
    }
  }

  async function showQr() {
    const r = await withSpinner(busy, 'QR을 만드는 중…', () => invoke('pairing_show_qr'), error);
    if (!r) return;
    await refresh();
    const note = reachNote(r, serverRunning);
    fill(qr,
      await ownerWarning(),
      h('img', { src: qrImageSrc(r.svg), alt: '휴대폰으로 찍을 연결 QR', width: 220, height: 220 }),
      facts([
        ['이 컴퓨터', r.desk_name],
        ['지문', r.fingerprint],
        ['QR 사용 시간', `${clockText(r.expires_at)}까지`],
        ['가게 와이파이로', r.lan ? '연결됨' : '안 됨'],
        ['바깥에서', r.outside ? '연결됨' : '안 됨'],
      ]),
      note ? h('p', { class: 'notice', 'data-pairing': 'no-way-in', text: note }) : null,
      commandButton('pairing_cancel_qr', 'QR 닫기', () => act('QR을 닫는 중…', 'pairing_cancel_qr').then(() => fill(qr))));
  }

  let serverRunning = false;
  let shownPending = null;
  let shownRequests = null;
  let pendingLeft = null;

  function pendingCard(p) {
    pendingLeft = h('dd', { 'data-pairing': 'left', text: leftText(p.left_secs) });
    const view = h('input', { type: 'checkbox', name: 'perm-view', checked: true });
    const request = h('input', { type: 'checkbox', name: 'perm-request' });
    const money = h('select', { name: 'perm-money' },
      h('option', { value: 'desktop', text: '이 컴퓨터에서 확인하고 보냄' }),
      h('option', { value: 'phone', text: '휴대폰에서 바로 보냄 (하루 한도 안에서)' }));
    const limit = h('input', { type: 'number', name: 'perm-limit', min: 0, max: 1000, step: 1, value: '0' });
    async function approve(ev) {
      ev.preventDefault();
      const a = approveArgs({ view: view.checked, request: request.checked, money: money.value, limit: limit.value });
      if (a.error) return show(error, a.error);
      const r = await act('연결을 허락하는 중…', 'pairing_approve', a.args);
      if (r) fill(qr);
    }
    return h('form', { 'data-form': 'pairing-approve', onsubmit: approve },
      h('h4', { text: '연결을 기다리는 휴대폰' }),
      facts([
        ['이름', p.name],
        ['확인 숫자', p.sas],
        ['지문', p.fingerprint],
        ['바라는 일', wantText(p.want)],
      ]),
      h('dl', { class: 'facts' }, h('dt', { text: '남은 시간' }), pendingLeft),
      h('p', { class: 'muted', text: '휴대폰 화면의 확인 숫자가 같을 때만 허락하세요.' }),
      h('label', {}, view, '지갑과 매출 보기'),
      h('label', {}, request, '요청 보내기'),
      h('label', {}, '돈이 나가는 일', money),
      h('label', {}, '하루 한도 (RVN)', limit),
      h('div', { class: 'actions' },
        commandButton('pairing_approve', '허락', () => {}, { type: 'submit' }),
        commandButton('pairing_reject', '거절', () => act('거절하는 중…', 'pairing_reject'))));
  }

  function requestItem(r) {
    const txid = h('input', { type: 'text', name: 'request-txid', placeholder: '보낸 거래 번호 (없으면 비움)' });
    const opened = h('pre', { hidden: true });
    async function open() {
      const o = await withSpinner(busy, '요청을 여는 중…', () => invoke('pairing_request_open', { id: r.id }), error);
      if (o) {
        opened.textContent = JSON.stringify(o.body, null, 2);
        opened.hidden = false;
      }
    }
    async function done() {
      const a = doneArgs(r.id, txid.value);
      if (a.error) return show(error, a.error);
      await act('처리했다고 알리는 중…', 'pairing_request_done', a.args);
    }
    return h('li', { 'data-request': r.id },
      h('strong', { text: `${r.kind} · ${r.phone}` }), ` ${r.what} · ${r.status} · ${r.left}`,
      h('div', { class: 'actions' },
        commandButton('pairing_request_open', '열기', open),
        commandButton('pairing_request_decline', '거절', () => act('거절하는 중…', 'pairing_request_decline', { id: r.id })),
        txid,
        commandButton('pairing_request_done', '처리함', done)),
      opened);
  }

  async function refresh() {
    try {
      const s = await invoke('pairing_state', { tzOffsetMin: -new Date().getTimezoneOffset() });
      serverRunning = s.server_running === true;
      fill(desk, s.ready
        ? facts([['이 컴퓨터', s.desk_name], ['지문', s.fingerprint], ['가게 서버', s.server_running ? '켜짐' : '꺼짐']])
        : h('p', { class: 'muted', text: '아직 연결한 휴대폰이 없어요. QR을 보여 주면 연결을 시작해요.' }));
      backup.checked = !!s.public_backup;
      const pk = pendingKey(s.pending);
      if (pk !== shownPending) {
        shownPending = pk;
        fill(pending, s.pending ? pendingCard(s.pending) : null);
      } else if (s.pending && pendingLeft) {
        pendingLeft.textContent = leftText(s.pending.left_secs);
      }
      fill(devices, deviceRows(s.devices).map((d) => h('li', { 'data-device': d.sign },
        h('strong', { text: d.name }), ` ${d.fingerprint} · ${d.perms} ${d.left}`,
        commandButton('pairing_unpair', '연결 끊기', () => act('연결을 끊는 중…', 'pairing_unpair', { sign: d.sign })))));
      const rk = requestsKey(s.requests);
      if (rk !== shownRequests) {
        shownRequests = rk;
        const rows = requestRows(s.requests);
        fill(requests, rows.length ? rows.map(requestItem) : h('li', { class: 'muted', text: '기다리는 요청이 없어요.' }));
      }
      const done = recentRows(s.recent);
      fill(recent, done.length
        ? done.map((r) => h('li', { 'data-recent': r.id },
          h('strong', { text: `${r.kind} · ${r.phone}` }), ` ${r.status}`, r.txid ? h('code', { text: ` ${r.txid}` }) : null))
        : h('li', { class: 'muted', text: '아직 없어요.' }));
    } catch (e) {
      showFailure(error, e);
    }
  }

  backup.addEventListener('change', () => act('설정을 바꾸는 중…', 'pairing_set_public_backup', { on: backup.checked }));

  const el = h('section', { class: 'screen', 'data-screen': 'pairing' },
    h('h2', { text: '휴대폰 연결' }),
    h('div', { class: 'card', 'data-card': 'pairing-desk' }, desk,
      h('div', { class: 'actions' }, commandButton('pairing_show_qr', 'QR 보이기', showQr)), qr, pending,
      h('label', {}, backup, '공개 릴레이도 함께 쓰기')),
    h('div', { class: 'card', 'data-card': 'pairing-devices' }, h('h3', { text: '연결된 휴대폰' }), devices),
    h('div', { class: 'card', 'data-card': 'pairing-requests' }, h('h3', { text: '휴대폰 요청' }), requests,
      h('h4', { text: '최근 처리한 요청' }), recent),
    busy, error);
  return { el, refresh, everyMs: POLL_MS };
}
