// The phone wallet on the shop computer's own browser: create or restore
// from recovery words, the receiving address with its QR, the balance and
// unspent outputs, and the vault (password or passkey). Every outside text
// goes into the page as text.
import { accountPublic, addressValid, newWords, normalWords, receivingAddress, wordsValid } from './keys.mjs';
import { payFragment, satsText } from './pay.mjs';
import { followOtherTabs, keptLine, keptSend, payView } from './payview.mjs';
import { settle, walletBalance } from './payment.mjs';
import { CATCHING_UP_TEXT, catchingUp, read } from './chainread.mjs';
import { roomView, roomsView, sellView, talkView } from './talkview.mjs';
import { PASSWORD_TEXTS, passwordProblem } from './password.mjs';
import { VAULT_KEY, VaultError, openVault, prfInput, readVault, writeVault } from './vault.mjs';
import { base64urlnopad } from '@scure/base';
import { OFFLINE_TEXT, button, call, field, h, pageLocale, say, tr } from './view.mjs';

const VAULT_TEXTS = {
  changed: '다른 탭에서 지갑 금고가 바뀌었습니다. 아무것도 저장하지 않았습니다. 이 화면을 다시 열어 주세요.',
  check: '새 금고를 다시 열어 확인하지 못해 저장하지 않았습니다. 다시 시도해 주세요.',
  locked: '지갑이 잠겨 저장하지 않았습니다.',
  password: '암호가 맞지 않습니다.',
  format: '저장된 금고를 읽지 못했습니다. 금고는 지우지 않았습니다.',
  storage: '이 브라우저가 금고 저장을 막았습니다.',
};
const WORDS_TEXT = '복구 단어를 확인해 주세요. 12, 15, 18, 21 또는 24개의 영어 단어여야 합니다.';
const PASSKEY_TEXT = '패스키로 열지 못했습니다. 암호로 열어 주세요.';

const state = { root: null, known: null, plain: null, words: null, account: null, address: null, failed: false, view: '' };

const store = {
  get(key) {
    return localStorage.getItem(key);
  },
  set(key, value) {
    try {
      localStorage.setItem(key, value);
    } catch {
      throw new VaultError('storage');
    }
  },
};

function show(view, ...sections) {
  if (state.failed) return;
  state.view = view;
  state.root.replaceChildren(...sections.filter((s) => s !== null && s !== undefined));
  state.root.dataset.view = view;
}

function forget() {
  state.plain = null;
  state.words = null;
  state.account = null;
  state.address = null;
}

function remember(plain, words) {
  state.plain = plain;
  state.words = words;
  state.account = accountPublic(words);
}

// What the other views need of the wallet.
const ctx = Object.freeze({
  show,
  words: () => (state.failed ? null : state.words),
  account: () => state.account,
  failed: () => state.failed,
  view: () => state.view,
  home() {
    if (location.hash || location.search) history.replaceState(null, '', location.pathname);
    homeView(false);
  },
});

function vaultText(e) {
  return (e instanceof VaultError && VAULT_TEXTS[e.code]) || VAULT_TEXTS.format;
}

// The first problem of a new password pair, as text, or null.
function newPasswordProblem(pw, again) {
  const problem = passwordProblem(pw);
  if (problem) return PASSWORD_TEXTS[problem];
  return pw === again ? null : PASSWORD_TEXTS.differ;
}

async function saveVault(words, secret, note, bio = null) {
  say(note, '금고를 잠그는 중입니다…', 'muted');
  const plain = JSON.stringify({ words });
  try {
    state.known = await writeVault(store, { known: state.known, plain, secret, bio, failed: () => state.failed });
  } catch (e) {
    say(note, vaultText(e));
    return false;
  }
  remember(plain, words);
  return true;
}

function passwordPair(note) {
  return {
    parts: [...field('new-password', '지갑 암호 (12자 이상, 글자와 숫자·기호)', { autocomplete: 'new-password' }), ...field('new-password-again', '암호 한 번 더', { autocomplete: 'new-password' })],
    read() {
      const pw = document.getElementById('new-password').value;
      const problem = newPasswordProblem(pw, document.getElementById('new-password-again').value);
      if (problem) {
        say(note, problem);
        return null;
      }
      return pw;
    },
  };
}

function welcomeView() {
  show(
    'welcome',
    h(
      'section',
      {},
      h('h2', { text: '이 컴퓨터의 지갑' }),
      h('p', { class: 'muted', text: '복구 단어는 이 브라우저 안에서 암호로 잠가 둡니다. 가게 서버로 보내지 않습니다.' }),
      button('새 지갑 만들기', createView, { id: 'create' }),
      button('복구 단어로 되살리기', restoreView, { id: 'restore', class: 'quiet' }),
    ),
  );
}

// The create and restore views: the words (shown, or typed), a new
// password pair, and the button that locks them into a new vault.
function newVaultView(view, title, body, saveText, wordsOf) {
  const note = h('p', { id: 'note' });
  const pair = passwordPair(note);
  const save = async () => {
    const words = wordsOf();
    if (!words) return say(note, WORDS_TEXT);
    const pw = pair.read();
    if (pw !== null && (await saveVault(words, pw, note))) route();
  };
  show(
    view,
    h(
      'section',
      {},
      h('h2', { text: title }),
      ...body,
      ...pair.parts,
      note,
      button(saveText, save, { id: 'save' }),
      button('돌아가기', start, { class: 'quiet' }),
    ),
  );
}

function createView() {
  const words = newWords();
  const body = [
    h('p', { class: 'muted', text: '이 12개 단어를 종이에 순서대로 적어 두세요. 이 단어만 있으면 누구나 지갑을 열 수 있습니다.' }),
    h('p', { class: 'words', id: 'new-words', translate: 'no', text: words }),
  ];
  newVaultView('create', '복구 단어', body, '단어를 적었고 지갑을 만듭니다', () => words);
}

function restoreView() {
  newVaultView('restore', '복구 단어로 되살리기', field('words', '복구 단어 (띄어쓰기로 구분)', { multiline: true }), '되살리기', () => {
    const words = normalWords(document.getElementById('words').value);
    return wordsValid(words) ? words : null;
  });
}

function opened(plain) {
  const words = JSON.parse(plain).words;
  if (typeof words !== 'string' || !wordsValid(words)) throw new VaultError('format');
  remember(plain, words);
  route();
}

function unlockView(raw) {
  state.known = raw;
  const note = h('p', { id: 'note' });
  let bio = null;
  try {
    bio = readVault(raw).bio;
  } catch {
    // the password form says what is wrong on opening
  }
  const open = async () => {
    say(note, '금고를 여는 중입니다…', 'muted');
    try {
      opened(await openVault(raw, document.getElementById('password').value));
    } catch (e) {
      say(note, vaultText(e));
    }
  };
  show(
    'unlock',
    h(
      'section',
      {},
      h('h2', { text: '지갑 열기' }),
      ...field('password', '지갑 암호', { autocomplete: 'current-password' }),
      note,
      button('열기', open, { id: 'open' }),
      bio && bio.id
        ? button('패스키로 열기', async () => {
            try {
              opened(await openVault(raw, await passkeySecret(bio.id)));
            } catch (e) {
              say(note, e instanceof VaultError ? vaultText(e) : PASSKEY_TEXT);
            }
          }, { id: 'passkey-open', class: 'quiet' })
        : null,
    ),
  );
  document.getElementById('password').addEventListener('keydown', (e) => {
    if (e.key === 'Enter') open();
  });
}

// The passkey's PRF output for the wallet's label, as the vault secret.
async function passkeySecret(id) {
  const cred = await navigator.credentials.get({
    publicKey: {
      challenge: crypto.getRandomValues(new Uint8Array(32)),
      allowCredentials: [{ type: 'public-key', id: base64urlnopad.decode(id) }],
      userVerification: 'required',
      extensions: { prf: { eval: { first: prfInput() } } },
    },
  });
  const out = cred && cred.getClientExtensionResults().prf;
  const first = out && out.results && out.results.first;
  if (!first) throw new Error('no prf');
  return new Uint8Array(first);
}

// Passkeys need a domain: the shop computer's own browser has them at
// "localhost", not at a bare address such as 127.0.0.1.
const passkeysWork = () => !!window.PublicKeyCredential && !/^[\d.]+$|^\[/.test(location.hostname);

async function bindPasskey(note) {
  try {
    const cred = await navigator.credentials.create({
      publicKey: {
        challenge: crypto.getRandomValues(new Uint8Array(32)),
        rp: { name: 'Quillstone 지갑' },
        user: { id: crypto.getRandomValues(new Uint8Array(16)), name: 'wallet', displayName: '지갑' },
        pubKeyCredParams: [
          { type: 'public-key', alg: -7 },
          { type: 'public-key', alg: -257 },
        ],
        authenticatorSelection: { userVerification: 'required', residentKey: 'preferred' },
        extensions: { prf: {} },
      },
    });
    const id = base64urlnopad.encode(new Uint8Array(cred.rawId));
    const secret = await passkeySecret(id);
    if (await saveVault(state.words, secret, note, { id })) say(note, '패스키로 잠갔습니다. 다음부터 패스키로 열 수 있습니다.', 'done');
  } catch {
    say(note, '이 기기에서는 패스키로 잠글 수 없습니다.');
  }
}

const rvnText = (n) => (Number.isFinite(n) ? n.toFixed(8).replace(/\.?0+$/, '') : '—');

// One unspent output: its amount, the block that holds it (in the page's
// language) and its outpoint, the outside texts left untranslated.
function outputLine(u) {
  const txid = typeof u.txid === 'string' ? u.txid : typeof u.tx_hash === 'string' ? u.tx_hash : '';
  const vout = Number.isInteger(u.outputIndex) ? u.outputIndex : Number.isInteger(u.tx_pos) ? u.tx_pos : u.vout;
  const sats = Number.isFinite(u.satoshis) ? u.satoshis : Number.isFinite(u.value) ? u.value : NaN;
  const asset = typeof u.assetName === 'string' && u.assetName !== 'RVN' ? ` ${u.assetName}` : ' RVN';
  const where = Number.isInteger(u.height) && u.height > 0 ? [' · ', h('span', { text: tr('블록 {0}', u.height) })] : [];
  return h('li', { class: 'utxo' }, h('span', { text: `${rvnText(sats / 1e8)}${asset}`, translate: 'no' }), ...where, ' · ', h('span', { text: `${txid.slice(0, 16)}…:${vout}`, translate: 'no' }));
}

// How soon the home view reads again while the shop's node catches up.
const CATCHING_UP_MS = 3000;
let homeAgain = null;
// Home view reads begun so far: only the latest writes its answers.
let homeReads = 0;
// The wallet's balance as the home view last read it, and when: shown
// while the node cannot know the chain.
let lastBalance = null;
const RESENT_TEXT = '노드가 잊은 이 지갑의 거래를 같은 내용 그대로 다시 보냈습니다. 같은 거래라 두 번 나가지 않습니다.';
const ASSETS_TEXT = '자산은 데스크톱 지갑에서 보냅니다. 이 화면에서는 RVN만 보냅니다.';

// An asset held, with its picture when its IPFS file is one.
function assetRow(name, amount) {
  const row = h('li', { class: 'asset', 'data-asset': name }, h('span', { text: `${rvnText(Number(amount))} ${name}`, translate: 'no' }));
  assetPicture(name).then((src) => {
    if (src) row.prepend(h('img', { class: 'asset-pic', alt: name, src }));
  });
  return row;
}

// The asset's read beside the page's other chain reads: one the shop
// computer is too busy for is asked again.
async function assetPicture(name) {
  const asset = await read('/api/chain/asset?name=' + encodeURIComponent(name));
  const cid = asset && asset.status === 200 && asset.body && typeof asset.body.ipfs_hash === 'string' ? asset.body.ipfs_hash : '';
  if (!/^[A-Za-z0-9]{46,80}$/.test(cid)) return null;
  const kind = await call('/api/ipfs-kind?cid=' + encodeURIComponent(cid));
  return kind && kind.status === 200 && kind.body && kind.body.kind === 'image' ? '/ipfs/' + cid : null;
}

// The first address's assets and unspent outputs; its RVN when it was
// read (the balance stays "reading" until the whole wallet's is known).
// Nothing is written once `live()` is false: a later read owns the view.
async function loadBalance(address, place, list, live) {
  say(place, '잔액을 읽는 중입니다…', 'muted');
  list.replaceChildren();
  const a = await read('/api/chain/address?address=' + encodeURIComponent(address));
  if (!live()) return;
  if (catchingUp(a)) return { catchingUp: true };
  const body = a ? a.body : undefined;
  if (!a || a.status !== 200 || !body || typeof body !== 'object' || typeof body.rvn !== 'number') {
    say(place, body && typeof body.error === 'string' ? body.error : OFFLINE_TEXT);
    return;
  }
  const assets = body.assets && typeof body.assets === 'object' ? Object.entries(body.assets) : [];
  for (const [name, amount] of assets) list.append(assetRow(name, amount));
  if (assets.length) list.append(h('li', { class: 'muted', id: 'assets-note', text: ASSETS_TEXT }));
  for (const u of Array.isArray(body.utxos) ? body.utxos : []) {
    if (u && typeof u === 'object') list.append(outputLine(u));
  }
  // The shop's own node by its name in the page's language.
  if (typeof body.source === 'string') list.append(h('li', { class: 'muted', text: tr('출처: {0}', tr(body.source)) }));
  return body.rvn;
}

// The home view; `fresh` reads every address of the wallet (the page
// opened), else what the page read before is read again where payments
// touched it.
function homeView(fresh = true) {
  if (!state.words) return start();
  const address = receivingAddress(state.words, 0);
  if (!addressValid(address)) return start();
  state.address = address;
  const balance = h('p', { id: 'balance' });
  const lastRead = h('p', { id: 'balance-last', class: 'muted' });
  const outputs = h('ul', { class: 'utxos', id: 'utxos' });
  const unconfirmed = h('p', { id: 'balance-unconfirmed', class: 'muted' });
  const incoming = h('p', { id: 'balance-incoming', class: 'muted' });
  const resent = h('p', { id: 'home-resent', class: 'muted' });
  const note = h('p', { id: 'note' });
  const pair = passwordPair(note);
  const passwordForm = h('div', { id: 'password-form', hidden: '' }, ...pair.parts, button('새 암호로 잠그기', async () => {
    const pw = pair.read();
    if (pw !== null && (await saveVault(state.words, pw, note))) say(note, '새 암호로 잠갔습니다.', 'done');
  }, { id: 'save-password' }));
  const sendButton = button('보내기', () => (location.hash = '#pay'), { id: 'send' });
  let keptNow = keptLine(ctx, keptSend(ctx));
  clearTimeout(homeAgain);
  // While the node cannot know the chain: the balance last read, with its
  // time, and no payment offered; the page reads again a little later.
  const catchingUp = (scan, live) => {
    say(balance, CATCHING_UP_TEXT);
    const last = lastBalance && lastBalance.address === address ? lastBalance : null;
    say(lastRead, last ? tr('마지막으로 읽은 잔액 {0} RVN ({1})', satsText(last.sats), new Date(last.at).toLocaleString(pageLocale())) : '', 'muted');
    sendButton.hidden = true;
    homeAgain = setTimeout(() => live() && load(scan), CATCHING_UP_MS);
  };
  const load = async (scan) => {
    clearTimeout(homeAgain);
    const mine = ++homeReads;
    const live = () => mine === homeReads && state.address === address && state.view === 'home';
    const rvn = await loadBalance(address, balance, outputs, live);
    if (rvn === undefined) return;
    if (rvn.catchingUp) return catchingUp(scan, live);
    // The unsettled payment is asked about first: a node that holds it now
    // settles it here as in its own view.
    const kept = keptSend(ctx);
    if (kept && kept.pending) {
      await settle(ctx, kept.pending, undefined);
      if (!live()) return;
      const next = keptLine(ctx, keptSend(ctx));
      if (keptNow) keptNow.replaceWith(...[next].filter(Boolean));
      keptNow = next;
    }
    const total = await loadTotal(live, balance, [unconfirmed, incoming], resent, scan);
    if (!live()) return;
    if (total === true) {
      say(lastRead, '', 'muted');
      sendButton.hidden = false;
      return;
    }
    // A node catching up, or a wallet read to the scan's most, says so: its
    // coins are not all known, and the page reads again once it can.
    if (total.catchingUp) return catchingUp(scan, live);
    sendButton.hidden = false;
    if (total.bound) return say(balance, total.problem);
    // The first address's alone when the rest of the wallet cannot be read.
    say(balance, `${rvnText(rvn)} RVN`, 'balance');
  };
  show(
    'home',
    keptNow,
    h(
      'section',
      {},
      h('h2', { text: '받는 주소' }),
      h('p', { class: 'address', id: 'address', translate: 'no', text: address }),
      h('img', { class: 'qr', id: 'qr', alt: '받는 주소 QR', src: '/api/qr?text=' + encodeURIComponent(address) }),
      button('주소 복사', () => navigator.clipboard && navigator.clipboard.writeText(address).catch(() => {}), { class: 'quiet', id: 'copy' }),
    ),
    h(
      'section',
      {},
      h('h2', { text: '잔액' }),
      balance,
      lastRead,
      unconfirmed,
      incoming,
      resent,
      outputs,
      button('다시 읽기', () => load(true), { id: 'reload', class: 'quiet' }),
      sendButton,
    ),
    h(
      'section',
      {},
      h('h2', { text: '이야기와 물건' }),
      button('이야기 방', () => (location.hash = '#rooms'), { id: 'open-rooms', class: 'quiet' }),
      button('내가 올린 물건', () => (location.hash = '#sell'), { id: 'open-sell', class: 'quiet' }),
    ),
    h(
      'section',
      {},
      h('h2', { text: '금고' }),
      note,
      button('암호 바꾸기', () => passwordForm.removeAttribute('hidden'), { id: 'change-password', class: 'quiet' }),
      passkeysWork() ? button('패스키로 잠그기', () => bindPasskey(note), { id: 'bind-passkey', class: 'quiet' }) : null,
      button('잠그기', () => {
        forget();
        start();
      }, { id: 'lock', class: 'quiet' }),
      passwordForm,
    ),
  );
  load(fresh);
}

// The wallet's spendable RVN as the balance: every address of both chains,
// the change of its own payments that no block holds yet included (and
// said beside it), the coins its unsettled payment spends left out, and
// the money on its way to it said beside it, not counted; and
// the payments of this wallet that the node had lost and were sent again.
async function loadTotal(live, place, [beside, incoming], resent, fresh) {
  const found = await walletBalance(ctx, fresh);
  if (found.problem) return found;
  if (!live()) return true;
  lastBalance = { address: state.address, sats: found.sats, at: Date.now() };
  say(place, `${satsText(found.sats)} RVN`, 'balance');
  say(beside, found.unconfirmed > 0n ? tr('블록에 오르기 전의 거스름돈 {0} RVN이 들어 있습니다.', satsText(found.unconfirmed)) : '', 'muted');
  say(incoming, found.incoming > 0n ? tr('들어오는 중 {0} RVN', satsText(found.incoming)) : '', 'muted');
  resent.replaceChildren();
  if (found.resent.length)
    resent.append(h('span', { text: RESENT_TEXT }), ...found.resent.flatMap((txid) => [' ', h('span', { class: 'resent-txid', text: txid, translate: 'no' })]));
  return true;
}

// The view the address's fragment names, once the wallet is open.
function route() {
  if (state.failed || !state.words) return start();
  const hash = location.hash;
  if (hash === '#pay' || hash.startsWith('#pay?')) return payView(ctx, payFragment(hash), { link: hash.startsWith('#pay?') });
  if (hash === '#sell') return sellView(ctx);
  if (hash.startsWith('#talk?')) return talkView(ctx, new URLSearchParams(hash.slice(6)).get('to') || '');
  const room = new URLSearchParams(location.search).get('room');
  if (room !== null && (hash === '' || hash === '#rooms')) return roomView(ctx, room);
  if (hash === '#rooms') return roomsView(ctx);
  homeView();
}

function start() {
  if (state.failed) return;
  if (state.words) return route();
  let raw = null;
  try {
    raw = localStorage.getItem(VAULT_KEY);
  } catch {
    raw = null;
  }
  state.known = raw;
  if (raw === null) welcomeView();
  else unlockView(raw);
}

// A failed integrity check locks every view at once, the send included.
window.addEventListener('wallet-integrity-failed', () => {
  state.failed = true;
  forget();
});

followOtherTabs(ctx);

window.addEventListener('hashchange', () => {
  if (state.view !== 'welcome' && state.view !== 'create' && state.view !== 'restore') start();
});

window.QSWallet = Object.freeze({
  start(root) {
    state.root = root;
    start();
  },
});
