// The shop's public identity and its other computers: the signboard key
// (where it came from, announcing the shop card again or at another
// address, moving a random key to the one from the 12 words), the shop key
// the shop's computers know each other by, the shop's other computers, and
// the asset files this computer keeps; and the shop's information document
// for its asset on the chain.
import { invoke } from '../invoke.js';
import { h, facts, fill } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { uploadOf } from '../ipfs.js';
import { profileDocumentArgs } from '../shop_more.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });

function pinSummary(r) {
  const parts = [`보관 ${r.pinned.length}개`, `실패 ${r.failed.length}개`];
  if ('no_file' in r) parts.push(`장부에 없음 ${r.no_file}개`, `거절 ${r.declined}개`);
  if ('held_back' in r) parts.push(`보류 ${r.held_back}개`);
  return h('div', {}, h('p', { class: 'ok', role: 'status', text: parts.join(' · ') }), h('p', { class: 'muted', text: r.note }));
}

export function shopKeys() {
  const keyFacts = h('div', { 'data-keys': 'signboard' });
  const keyBusy = h('div');
  const keyError = errorLine();
  const keyResult = h('div', { 'data-keys': 'result' });
  const qty = h('input', { type: 'number', name: 'qty', min: '0', step: 'any', value: '0' });
  const pass = h('input', { type: 'password', name: 'passphrase', autocomplete: 'off' });
  const moveForm = h('form', { 'data-form': 'key-move', hidden: true, onsubmit: move },
    h('label', {}, '늘릴 수량', qty), h('label', {}, '지갑 암호', pass),
    h('div', { class: 'actions' }, commandButton('shop_key_move', '12단어 열쇠로 옮기기 (100 RVN)', () => {}, { type: 'submit' })));

  async function loadKey() {
    try {
      const o = await invoke('shopkey_origin');
      if (!o.exists) return fill(keyFacts, facts([['간판 열쇠', '아직 없음']]));
      const pubkey = await invoke('shop_pubkey');
      fill(keyFacts, facts([['간판 열쇠', o.recoverable ? '12단어에서 나옴' : '무작위'], ['공개 열쇠', pubkey]]),
        h('p', { class: 'muted', text: o.why }));
    } catch (e) {
      showFailure(keyError, e);
    }
  }
  async function plan() {
    fill(keyResult);
    const p = await withSpinner(keyBusy, '옮길 계획을 읽는 중…', () => invoke('shop_key_move_plan'), keyError);
    if (!p) return;
    moveForm.hidden = p.blocked !== null;
    fill(keyResult, facts([['가게 자산', p.asset], ['지금 열쇠', p.now_pubkey || '—'], ['새 열쇠', p.new_pubkey || '—'],
      ['더할 수 있는 최대', String(p.max_add)]]),
    h('p', { class: p.blocked ? 'error' : 'muted', text: p.blocked || p.note }));
  }
  async function move(ev) {
    ev.preventDefault();
    const args = { qty: Number(qty.value || 0), passphrase: pass.value || null };
    pass.value = '';
    const r = await withSpinner(keyBusy, '옮기는 중…', () => invoke('shop_key_move', args), keyError);
    if (!r) return;
    moveForm.hidden = true;
    fill(keyResult, h('p', { class: 'ok', role: 'status', text: r.note }), facts([['거래', r.txid], ['새 열쇠', r.pubkey]]));
    await loadKey();
  }
  function published(r) {
    fill(keyResult, h('p', { class: 'ok', role: 'status', text: `받은 릴레이 ${r.ok.length}곳` }),
      r.failed.length ? h('p', { class: 'muted', text: `못 받은 릴레이 ${r.failed.length}곳` }) : null);
  }
  async function announce() {
    const r = await withSpinner(keyBusy, '가게 명함을 올리는 중…', () => invoke('shop_refresh'), keyError);
    if (r) published(r);
  }
  // The card for a chosen asset and order address (empty: not online).
  const cardAsset = h('input', { type: 'text', name: 'card-asset', autocomplete: 'off', spellcheck: 'false' });
  const cardUrl = h('input', { type: 'url', name: 'card-url', placeholder: 'https://…' });
  async function announceAt(ev) {
    ev.preventDefault();
    const args = { asset: cardAsset.value, url: cardUrl.value };
    const r = await withSpinner(keyBusy, '가게 명함을 올리는 중…', () => invoke('shop_announce', args), keyError);
    if (r) published(r);
  }
  const storeFacts = h('div', { 'data-keys': 'store-key' });
  async function storeKey() {
    fill(storeFacts);
    const r = await withSpinner(keyBusy, '12단어에서 가게 열쇠를 만드는 중…', () => invoke('store_key_info'), keyError);
    if (r) fill(storeFacts, facts([['가게 열쇠', r.store_key], ['지문', r.fingerprint]]));
  }

  // The menu document and the profile document, each put into the IPFS
  // store; the owner attaches the profile's address to the shop asset.
  const docBusy = h('div');
  const docError = errorLine();
  const docResult = h('div', { 'data-keys': 'profile-document' });
  async function addJson(name, value) {
    const up = uploadOf(name, new TextEncoder().encode(JSON.stringify(value)));
    if (up.error) throw new Error(up.error);
    const added = await invoke('ipfs_add_file', { file: up.file });
    return typeof added === 'string' ? added : added.cid;
  }
  async function makeDocument() {
    fill(docResult);
    const r = await withSpinner(docBusy, '가게 정보를 만드는 중…', async () => {
      const shop = await invoke('shop_load');
      const menu = await invoke('build_menu', {
        items: Array.isArray(shop?.menu) ? shop.menu : [],
        currency: typeof shop?.currency === 'string' ? shop.currency : 'KRW',
      });
      const menuCid = await addJson('menu.json', menu);
      const { address } = await invoke('receive_address', {});
      const doc = await invoke('build_shop_profile', profileDocumentArgs(shop, address, menuCid));
      return { menuCid, doc, cid: await addJson('shop.json', doc) };
    }, docError);
    if (!r) return;
    const key = r.doc.rip0014.metadata.other_data.nostr_pubkey;
    fill(docResult, facts([['메뉴 문서', r.menuCid], ['가게 정보', r.cid],
      ['간판 열쇠', key || '못 넣었습니다 — 지갑을 연 뒤 다시 만들어 주세요']]),
    h('p', { class: 'muted', text: '가게 자산을 만들거나 재발행할 때 「가게 정보」의 IPFS 주소를 붙이세요.' }));
  }

  const peerList = h('ul', { 'data-keys': 'peers' });
  const peerError = errorLine();
  const peerBusy = h('div');
  const peerResult = h('div', { 'data-keys': 'pins' });
  const name = h('input', { type: 'text', name: 'name', autocomplete: 'off' });
  const address = h('input', { type: 'text', name: 'address', autocomplete: 'off', spellcheck: 'false' });
  const note = h('input', { type: 'text', name: 'note', autocomplete: 'off' });
  const helpUrl = h('input', { type: 'url', name: 'url', placeholder: 'http://192.168.0.12:8790' });

  function showPeers(list) {
    fill(peerList, list.peers.map((p) => h('li', {},
      `${p.name || '—'} · ${p.address || '—'}${p.note ? ` · ${p.note}` : ''} `,
      typeof p.address === 'string' ? h('button', { type: 'button', onclick: () => remove(p.address) }, '빼기') : null)));
  }
  async function loadPeers() {
    try {
      showPeers(await invoke('peer_list'));
    } catch (e) {
      showFailure(peerError, e);
    }
  }
  async function add(ev) {
    ev.preventDefault();
    const r = await withSpinner(peerBusy, '주소를 확인하는 중…', () => invoke('peer_add',
      { name: name.value, address: address.value, note: note.value, nowUnix: Math.floor(Date.now() / 1000) }), peerError);
    if (!r) return;
    name.value = address.value = note.value = '';
    showPeers(r);
  }
  async function remove(addr) {
    const r = await withSpinner(peerBusy, '빼는 중…', () => invoke('peer_remove', { address: addr }), peerError);
    if (r) showPeers(r);
  }
  async function keepMine() {
    const r = await withSpinner(peerBusy, '이 지갑 자산의 파일을 보관하는 중…', () => invoke('pin_my_assets'), peerError);
    if (r) fill(peerResult, pinSummary(r));
  }
  async function help(ev) {
    ev.preventDefault();
    const r = await withSpinner(peerBusy, '그 컴퓨터의 파일을 받는 중…', () => invoke('peer_help', { url: helpUrl.value }), peerError);
    if (r) fill(peerResult, pinSummary(r));
  }
  const aliveCid = h('input', { type: 'text', name: 'cid', autocomplete: 'off', spellcheck: 'false', placeholder: 'Qm…' });
  async function alive(ev) {
    ev.preventDefault();
    const args = { cid: aliveCid.value, timeoutSecs: 20 };
    const r = await withSpinner(peerBusy, '파일을 찾는 중…', () => invoke('cid_alive', args), peerError);
    if (r === undefined) return;
    fill(peerResult, h('p', { class: r ? 'ok' : 'muted', role: 'status',
      text: r ? '이 파일을 내줄 수 있는 IPFS 노드가 있습니다.' : '이 파일을 내주는 IPFS 노드를 찾지 못했습니다.' }));
  }

  const el = h('div', { class: 'card', 'data-card': 'shop-keys' }, h('h3', { text: '가게 간판 열쇠와 다른 컴퓨터' }),
    keyFacts,
    h('div', { class: 'actions' },
      commandButton('shop_refresh', '가게 명함 다시 올리기', announce),
      commandButton('shop_key_move_plan', '12단어 열쇠로 옮길 수 있는지 보기', plan),
      commandButton('store_key_info', '가게 열쇠 보기', storeKey)),
    h('form', { 'data-form': 'card-announce', onsubmit: announceAt },
      h('label', {}, '가게 자산', cardAsset), h('label', {}, '주문 주소 (비우면 오프라인)', cardUrl),
      h('div', { class: 'actions' }, commandButton('shop_announce', '이 주소로 가게 명함 올리기', () => {}, { type: 'submit' }))),
    moveForm, keyBusy, keyError, keyResult, storeFacts,
    h('h4', { text: '공개 장부에 붙일 가게 정보' }),
    h('div', { class: 'actions' }, commandButton('build_shop_profile', '가게 정보 문서 만들기', makeDocument)),
    docBusy, docError, docResult,
    h('h4', { text: '이 가게의 다른 컴퓨터' }), peerList,
    h('form', { 'data-form': 'peer-add', onsubmit: add },
      h('label', {}, '이름', name), h('label', {}, '그 컴퓨터의 받을 주소', address), h('label', {}, '메모', note),
      h('div', { class: 'actions' }, commandButton('peer_add', '더하기', () => {}, { type: 'submit' }))),
    h('div', { class: 'actions' }, commandButton('pin_my_assets', '내 자산 파일 보관하기', keepMine)),
    h('form', { 'data-form': 'peer-help', onsubmit: help },
      h('label', {}, '다른 컴퓨터 주소', helpUrl),
      h('div', { class: 'actions' }, commandButton('peer_help', '그 컴퓨터의 파일 받기', () => {}, { type: 'submit' }))),
    h('form', { 'data-form': 'cid-alive', onsubmit: alive },
      h('label', {}, '파일 주소 (CID)', aliveCid),
      h('div', { class: 'actions' }, commandButton('cid_alive', '파일이 살아 있는지 보기', () => {}, { type: 'submit' }))),
    peerBusy, peerError, peerResult);

  async function loadCardAsset() {
    try {
      const shop = await invoke('shop_load');
      if (!cardAsset.value && typeof shop?.chain_asset === 'string') cardAsset.value = shop.chain_asset.trim();
    } catch {
      // The field stays for the owner to fill.
    }
  }
  async function refresh() {
    await Promise.all([loadKey(), loadPeers(), loadCardAsset()]);
  }
  return { el, refresh };
}
