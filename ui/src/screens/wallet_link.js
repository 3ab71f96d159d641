// The wallet screen's cards for the owner's names and the phone wallets
// linked to this wallet: which name this computer speaks with (and the move
// to the name the phones show), the keys the recovery words give, the link
// offer a phone scans as a QR code, the requests phones sent (reviewed,
// then approved with the passphrase or refused), and every link with its
// daily limit. Passphrases leave their fields as soon as a call has them.
import { invoke } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { qrImageSrc } from '../pairing.js';
import { showFailure } from '../failure.js';
import { commandButton } from '../controls.js';
import { withSpinner } from '../busy.js';
import { stuckPaymentButton } from '../stuck_payment.js';
import {
  satsRvn, offerQrText, offerStage, reviewLines, approvalLine, linkFacts, identityFacts, pathRows,
} from '../wallet_link.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
const secret = (name) => h('input', { type: 'password', name, autocomplete: 'off', spellcheck: false });
const field = (name, placeholder = '') => h('input', { type: 'text', name, placeholder, spellcheck: false });
const take = (input) => {
  const v = input.value;
  input.value = '';
  return v;
};

async function qrImage(text) {
  try {
    const svg = await invoke('qr_svg', { text });
    return qrImageSrc(svg);
  } catch (e) {
    if (!e.notFound) throw e;
    return null;
  }
}

// A card's two lines and the runner of its calls: both lines cleared, then
// a failure shown in the owner's words.
export function cardLines() {
  const error = errorLine();
  const done = okLine();
  const run = async (fn) => {
    show(error, '');
    show(done, '');
    try {
      await fn();
    } catch (e) {
      showFailure(error, e, { sayUnreachable: true });
    }
  };
  return { error, done, run };
}

export function walletLinkCards() {
  const { error, done, run } = cardLines();
  // A linked phone's payment whose answer was lost keeps the others waiting.
  let lastRequest = 'wallet-link';
  const stuck = stuckPaymentButton(invoke, 'wallet-link', error, () => lastRequest);

  // --- names
  const names = h('div', { 'data-part': 'identity' });
  const guide = h('div', { 'data-part': 'identity-paths' });
  async function loadNames() {
    const s = await invoke('identity_status');
    fill(names, facts(identityFacts(s)), h('p', { text: s.advice }));
  }
  // A change of name takes the node a moment: the work shows at once.
  const nameBusy = h('div', { 'data-part': 'identity-busy' });
  const changeName = (command, label) => run(async () => {
    const a = await withSpinner(nameBusy, label, () => invoke(command), error);
    if (!a) return;
    show(done, `${a.note} ${a.kept}`);
    await loadNames();
  });
  const adopt = commandButton('identity_adopt_person_key', '이름 합치기', () => changeName('identity_adopt_person_key', '이름을 합치는 중…'));
  const legacy = commandButton('identity_restore_legacy_key', '옛 이름으로 돌아가기', () => changeName('identity_restore_legacy_key', '옛 이름으로 돌리는 중…'));
  const paths = commandButton('identity_paths', '12단어에서 나오는 열쇠', () => run(async () => {
    const g = await invoke('identity_paths');
    fill(guide, h('p', { class: 'muted', text: g.seed }),
      h('table', { class: 'txs' },
        h('thead', {}, h('tr', {}, ['자리', '무엇', '누가', '메모'].map((t) => h('th', { text: t })))),
        h('tbody', {}, pathRows(g).map((row) => h('tr', {}, row.map((t) => h('td', { text: t })))))),
      h('p', { class: 'muted', text: g.hardening }));
  }));

  // --- the offer
  const offerPass = secret('wallet-link-passphrase');
  const offerName = field('wallet-link-name', '데스크탑 지갑');
  const offerView = h('div', { 'data-part': 'wallet-link-offer' });
  const stageLine = h('p', { class: 'wallet-link-code', hidden: true });
  const confirmBox = h('div', { hidden: true });
  const dailyRvn = field('wallet-link-daily', '1000');
  const phoneName = field('wallet-link-phone-name', '내 폰');
  async function showOffer(offer) {
    const text = offerQrText(offer);
    const qrUrl = await qrImage(text);
    fill(offerView, h('p', { text: '폰 지갑으로 아래 QR 을 읽어 주세요. 1분 뒤에 끝납니다.' }),
      qrUrl ? h('img', { class: 'qr', src: qrUrl, alt: '폰 연결 QR 코드', width: 256, height: 256 }) : null,
      h('pre', { class: 'wallet-link-offer', text }));
    show(stageLine, offerStage({ stage: 'waiting', expires: offer.expires }).line);
    confirmBox.hidden = true;
  }
  const clearOffer = () => {
    fill(offerView);
    show(stageLine, '');
    confirmBox.hidden = true;
  };
  const offerForm = h('form', {
    'data-form': 'wallet-link-offer',
    onsubmit: (ev) => {
      ev.preventDefault();
      run(async () => showOffer(await invoke('wallet_link_offer', { passphrase: take(offerPass), name: offerName.value })));
    },
  }, h('label', {}, '지갑 암호', offerPass), h('label', {}, '이 지갑의 이름', offerName),
  h('div', { class: 'actions' }, commandButton('wallet_link_offer', '폰 연결 QR 만들기', () => {}, { type: 'submit' }),
    commandButton('wallet_link_offer_again', 'QR 다시 만들기', () => run(async () => showOffer(await invoke('wallet_link_offer_again')))),
    commandButton('wallet_link_cancel', '연결 그만두기', () => run(async () => {
      await invoke('wallet_link_cancel');
      clearOffer();
    }))));
  const confirmForm = h('form', {
    'data-form': 'wallet-link-confirm',
    onsubmit: (ev) => {
      ev.preventDefault();
      run(async () => {
        const c = await invoke('wallet_link_confirm', { dailyRvn: dailyRvn.value, phoneName: phoneName.value });
        show(done, `폰을 연결했어요. 하루 한도 ${satsRvn(c.dailySats)}`);
        clearOffer();
        await loadInbox();
      });
    },
  }, h('label', {}, '하루 한도 (RVN)', dailyRvn), h('label', {}, '폰 이름', phoneName),
  h('div', { class: 'actions' }, commandButton('wallet_link_confirm', '두 화면의 숫자가 같아요 — 연결', () => {}, { type: 'submit' })));
  confirmBox.append(confirmForm);

  // --- requests and links
  const pending = h('div', { 'data-part': 'wallet-link-pending' });
  const links = h('div', { 'data-part': 'wallet-link-links' });
  const approvePass = secret('wallet-link-approve-passphrase');
  function requestRow(r) {
    const review = h('div');
    const row = h('div', { class: 'wallet-link-request', 'data-id': r.id },
      facts([['폰', r.phoneName], ['받는 주소', r.to], ['금액', satsRvn(r.sats)]]), review,
      h('div', { class: 'actions' },
        commandButton('wallet_link_review', '확인', () => run(async () => {
          const v = await invoke('wallet_link_review', { id: r.id });
          const seen = reviewLines(v);
          if (seen.short) return fill(review, h('p', { class: 'error', text: seen.notes[0] }));
          fill(review, facts(seen.rows), seen.notes.map((n) => h('p', { class: 'muted', text: n })),
            commandButton('wallet_link_approve', '보내기', () => run(async () => {
              let said;
              try {
                said = approvalLine(await invoke('wallet_link_approve',
                  { id: r.id, fingerprint: v.fingerprint, passphrase: take(approvePass) }));
              } catch (e) {
                said = approvalLine(null, e);
              }
              if (said.ok) show(done, said.text);
              else showFailure(error, said.failure, { sayUnreachable: true });
              lastRequest = r.id;
              stuck.check();
              await loadInbox();
            })));
        })),
        commandButton('wallet_link_refuse', '거절', () => run(async () => {
          await invoke('wallet_link_refuse', { id: r.id });
          await loadInbox();
        }))));
    return row;
  }
  function linkRow(l) {
    const limit = field('wallet-link-limit', satsRvn(l.dailySats));
    const pass = secret('wallet-link-limit-passphrase');
    return h('div', { class: 'wallet-link-link', 'data-link': l.linkId }, facts(linkFacts(l)),
      l.revoked ? null : h('div', { class: 'actions' }, limit, pass,
        commandButton('wallet_link_set_limit', '한도 바꾸기', () => run(async () => {
          renderOverview(await invoke('wallet_link_set_limit', { linkId: l.linkId, dailyRvn: limit.value, passphrase: take(pass) }));
        })),
        commandButton('wallet_link_revoke', '연결 끊기', () => run(async () => {
          await invoke('wallet_link_revoke', { linkId: l.linkId });
          await loadInbox();
        }))));
  }
  function renderOverview(o) {
    fill(pending, o.pending.length ? [h('label', {}, '보낼 때 지갑 암호', approvePass), ...o.pending.map(requestRow)]
      : h('p', { class: 'muted', text: '기다리는 요청이 없어요.' }));
    fill(links, o.links.map(linkRow));
  }
  async function loadInbox() {
    const o = await invoke('wallet_link_inbox');
    renderOverview(o);
    const stage = offerStage(o.offer);
    if (o.offer) show(stageLine, stage.line);
    confirmBox.hidden = !stage.confirm;
    if (!o.online) show(error, '릴레이에 닿지 못했어요. 인터넷을 확인해 주세요.');
  }

  const el = h('div', { class: 'card', 'data-card': 'wallet-link' }, h('h3', { text: '내 이름과 폰 지갑 연결' }),
    names, h('div', { class: 'actions' }, commandButton('identity_status', '이름 확인', () => run(loadNames)), adopt, legacy, paths),
    nameBusy, guide, offerForm, offerView, stageLine, confirmBox,
    h('div', { class: 'actions' }, commandButton('wallet_link_inbox', '폰 요청 확인', () => run(loadInbox))),
    pending, links, error, stuck.el, done);

  async function refresh() {
    try {
      renderOverview(await invoke('wallet_link_list'));
    } catch (e) {
      showFailure(error, e, { sayUnreachable: true });
    }
  }
  return { el, refresh };
}
