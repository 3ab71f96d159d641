// The shop on the public chain: the shop name the wallet holds and since
// when, or a name checked before it is made on the assets screen; the
// other shops on the chain; and the shop's page shared where customers
// look.
import { invoke, commands } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { showFailure, failureWords } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { count, when } from '../format.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const NEIGHBOURS = 50;
const UNLOCK_SECONDS = 60;
const TYPE_PAUSE_MS = 300;

// `goTo` leads to the assets screen where a name is made; `server` answers
// the phone server's {ip, port} once it runs (null before); `linked`
// answers the profile's chain asset and `link(asset)` saves another.
export function shopChain({ goTo, server, linked, link } = {}) {
  // --- the wallet's shop name
  const mine = h('div', { 'data-chain': 'mine' });
  const mineError = errorLine();
  const nameInput = h('input', { type: 'text', name: 'shop-name', autocomplete: 'off', placeholder: '예: 골목카페' });
  const nameShown = h('p', { class: 'address', 'data-chain': 'asset-name' });
  const nameVerdict = h('p', { 'data-chain': 'verdict' });
  const nameBusy = h('div');
  let assetName = '';
  // The assets screen opens with the checked name typed in its issue form.
  function makeOnAssets() {
    goTo.open('assets');
    const field = document.querySelector('[data-screen="assets"] form[data-form="issue"] input[name="name"]');
    if (field && assetName) {
      field.value = assetName;
      field.focus();
    }
  }
  const toAssets = h('span', { hidden: true }, h('button', { type: 'button', onclick: makeOnAssets }, '자산 화면에서 만들기'));
  let typed = 0;
  nameInput.addEventListener('input', () => {
    const seq = ++typed;
    nameVerdict.textContent = '';
    toAssets.hidden = true;
    setTimeout(async () => {
      if (seq !== typed) return;
      const text = nameInput.value.trim();
      if (!text) return (nameShown.textContent = '');
      try {
        const name = await invoke('shop_asset_name', { input: text });
        if (seq !== typed) return;
        assetName = String(name);
        nameShown.textContent = `공개 장부에 올라갈 이름: ${name}`;
      } catch (e) {
        if (seq === typed) nameShown.replaceChildren(e.notFound ? '' : failureWords(e));
      }
    }, TYPE_PAUSE_MS);
  });
  async function checkName(ev) {
    ev.preventDefault();
    show(mineError, '');
    nameVerdict.className = '';
    const free = await withSpinner(nameBusy, '공개 장부에 묻는 중…',
      async () => ({ free: await invoke('shop_name_free', { name: nameInput.value }) }), mineError);
    if (!free) return;
    nameVerdict.className = free.free ? 'ok' : 'notice';
    nameVerdict.textContent = free.free
      ? '아무도 쓰지 않는 이름입니다. 자산 화면에서 이 이름으로 만들면 가게 이름이 됩니다.'
      : '이미 누가 쓰는 이름입니다. 다른 이름을 골라 주세요.';
    toAssets.hidden = !(free.free && goTo && goTo.has('assets'));
  }
  const nameForm = h('form', { 'data-form': 'shop-name', onsubmit: checkName, hidden: true },
    h('p', { class: 'muted', text: '가게 이름을 공개 장부에 내면 손님이 지도와 가게 목록에서 찾아옵니다. 먼저 이름이 비어 있는지 확인하세요.' }),
    h('label', {}, '가게 이름', nameInput), nameShown,
    h('div', { class: 'actions' }, commandButton('shop_name_free', '이름 확인', () => {}, { type: 'submit' }), toAssets),
    nameBusy, nameVerdict);

  async function loadMine() {
    show(mineError, '');
    noticeForm.hidden = true;
    let found;
    try {
      found = await invoke('shop_detect_asset');
    } catch (e) {
      fill(mine);
      nameForm.hidden = commands.known('shop_name_free') === false;
      if (!e.notFound) showFailure(mineError, e);
      return;
    }
    const asset = found && typeof found.asset === 'string' ? found.asset : null;
    const candidates = found && Array.isArray(found.candidates) ? found.candidates : [];
    nameForm.hidden = asset !== null || candidates.length > 0 || commands.known('shop_name_free') === false;
    if (!asset) {
      fill(mine, candidates.length
        ? h('div', {}, h('p', { class: 'notice', text: '가게 이름이 여러 개 있습니다. 쓸 이름 하나만 남겨 두세요.' }),
          h('ul', {}, candidates.map((c) => h('li', { class: 'address', text: String(c) }))))
        : h('p', { class: 'muted', text: '이 지갑에는 아직 가게 이름이 없습니다.' }));
      return;
    }
    const pairs = [['가게 이름', asset]];
    try {
      const story = await invoke('shop_history', { asset });
      if (story && story.pending) pairs.push(['올린 때', '장부에 오르기를 기다리는 중']);
      else if (story) pairs.push(['올린 때', when(story.since)], ['블록', count(story.block)]);
    } catch (e) {
      if (!e.notFound) pairs.push(['올린 때', failureWords(e)]);
    }
    const tie = linked && link && linked() !== asset
      ? h('div', { class: 'actions' }, commandButton('shop_save', '이 이름을 가게 정보에 잇기', async () => {
        show(mineError, '');
        try {
          await link(asset);
          await loadMine();
        } catch (e) {
          showFailure(mineError, e);
        }
      }, { 'data-link': asset }))
      : null;
    fill(mine, facts(pairs),
      tie ? h('p', { class: 'muted', text: '가게 정보에 이으면 테이블 QR과 가게 알림이 공개 장부의 이 이름으로 갑니다.' }) : null, tie);
    await loadChannels(asset);
  }

  // --- a notice to the shop's followers: a file already on IPFS sent on
  // one of the shop's channels. The node needs the wallet open to sign it.
  const channel = h('select', { name: 'channel' });
  const notice = h('input', { type: 'text', name: 'ipfs-hash', autocomplete: 'off', spellcheck: false, placeholder: 'Qm…' });
  const noticePass = h('input', { type: 'password', name: 'passphrase', autocomplete: 'off' });
  const noticeError = errorLine();
  const noticeDone = h('p', { class: 'ok', role: 'status', hidden: true });
  const noticeBusy = h('div');
  async function send(ev) {
    ev.preventDefault();
    show(noticeError, '');
    show(noticeDone, '');
    const passphrase = noticePass.value;
    noticePass.value = '';
    const hash = notice.value.trim();
    if (!hash) return show(noticeError, '보낼 파일의 IPFS 주소를 적어 주세요.');
    if (!(await window.confirm(`${channel.value} 채널로 알림을 보냅니다. 작은 수수료가 듭니다. 보낼까요?`))) return;
    const txid = await withSpinner(noticeBusy, '알림을 보내는 중…', async () => {
      const s = await invoke('encryption_state').catch(() => ({}));
      if (!s.encrypted || s.unlocked) return invoke('broadcast_message', { channel: channel.value, ipfsHash: hash });
      if (!passphrase) throw new Error('지갑 암호를 적어 주세요.');
      await invoke('unlock_for', { passphrase, seconds: UNLOCK_SECONDS });
      try {
        return await invoke('broadcast_message', { channel: channel.value, ipfsHash: hash });
      } finally {
        await invoke('lock_wallet').catch(() => {});
      }
    }, noticeError);
    if (txid === undefined) return;
    notice.value = '';
    show(noticeDone, txid ? `보냈습니다. 거래 번호 ${txid}` : '보냈습니다.');
  }
  const noticeForm = h('form', { 'data-form': 'notice', onsubmit: send, hidden: true },
    h('h4', { text: '단골에게 알림' }),
    h('p', { class: 'muted', text: '가게 이름의 채널을 지켜보는 지갑에 알림이 갑니다. 알릴 글이나 사진은 먼저 IPFS에 올려 그 주소를 적으세요.' }),
    h('label', {}, '채널', channel),
    h('label', {}, 'IPFS 주소', notice),
    h('label', {}, '지갑 암호 (걸려 있을 때)', noticePass),
    h('div', { class: 'actions' }, commandButton('broadcast_message', '알림 보내기', () => {}, { type: 'submit' })),
    noticeBusy, noticeError, noticeDone);
  // The shop's channels: its owner token (the wallet holds it, or the name
  // would not be found as the shop's) and the "~" channels it holds.
  async function loadChannels(asset) {
    noticeForm.hidden = true;
    if (!asset || commands.known('broadcast_message') === false) return;
    const all = await invoke('list_assets').catch(() => []);
    const names = [`${asset}!`, ...(Array.isArray(all) ? all : []).map((a) => a && a.name)
      .filter((n) => typeof n === 'string' && n.startsWith(`${asset}~`))];
    channel.replaceChildren(...names.map((n) => h('option', { value: n, text: n })));
    noticeForm.hidden = false;
  }

  // --- other shops on the chain
  const others = h('div', { 'data-chain': 'others' });
  const othersError = errorLine();
  const othersBusy = h('div');
  async function loadOthers() {
    const a = await withSpinner(othersBusy, '가게 목록을 읽는 중…', () => invoke('list_shops', { count: NEIGHBOURS, start: 0 }), othersError);
    if (!a) return;
    const shops = Array.isArray(a.shops) ? a.shops : [];
    fill(others, shops.length === 0
      ? h('p', { class: 'muted', text: '공개 장부에서 가게를 찾지 못했습니다.' })
      : h('table', { class: 'txs' },
        h('thead', {}, h('tr', {}, h('th', { text: '가게' }), h('th', { text: '블록' }), h('th', { text: '소개 파일' }))),
        h('tbody', {}, shops.map((s) => h('tr', { 'data-shop': s.asset },
          h('td', { text: String(s.asset) }), h('td', { class: 'num', text: count(s.block) }),
          h('td', { class: 'address', text: s.ipfs_hash ? String(s.ipfs_hash) : '—' }))))));
  }

  // --- sharing the shop's page
  const share = h('div', { 'data-chain': 'share' });
  const shareError = errorLine();
  async function loadShare() {
    show(shareError, '');
    const where = server && server();
    if (!where) {
      fill(share, h('p', { class: 'muted', text: '휴대폰 주문 서버를 켜면 가게 주소를 알릴 수 있습니다.' }));
      return;
    }
    try {
      const base = await invoke('public_base', { localIp: where.ip, port: where.port });
      const profile = await invoke('shop_load').catch(() => ({}));
      const text = [profile.name, profile.description].filter((t) => typeof t === 'string' && t.trim()).join(' · ') || '우리 가게';
      const targets = await invoke('share_targets', { text, url: base.base });
      const links = Array.isArray(targets.links) ? targets.links : [];
      const manual = Array.isArray(targets.manual) ? targets.manual : [];
      fill(share,
        h('p', { class: 'address', 'data-url': base.base, text: base.base }),
        base.note ? h('p', { class: 'notice', text: base.note }) : null,
        h('div', { class: 'actions' }, links.map((l) => commandButton('open_share', String(l.name), async () => {
          show(shareError, '');
          try {
            await invoke('open_share', { url: l.url });
          } catch (e) {
            showFailure(shareError, e);
          }
        }, { 'data-share': l.id }))),
        manual.length ? h('ul', { class: 'muted' }, manual.map((m) => h('li', { text: `${m.name}: ${m.why}` }))) : null);
    } catch (e) {
      fill(share);
      if (!e.notFound) showFailure(shareError, e);
    }
  }

  const el = h('div', { class: 'card', 'data-card': 'chain' }, h('h3', { text: '공개 장부의 가게' }),
    mine, nameForm, mineError, noticeForm,
    h('h4', { text: '가게 알리기' }), share, shareError,
    h('h4', { text: '다른 가게들' }),
    h('div', { class: 'actions' }, commandButton('list_shops', '가게 목록 보기', loadOthers)),
    othersBusy, others, othersError);

  async function refresh() {
    await Promise.all([loadMine(), loadShare()]);
    el.hidden = ['shop_detect_asset', 'shop_name_free', 'list_shops', 'public_base'].every((c) => commands.known(c) === false);
  }
  return { el, refresh, loadShare, focusName: () => (nameForm.hidden ? el : nameInput).scrollIntoView({ block: 'center' }) };
}
