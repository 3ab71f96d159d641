// The locked products' keys on the settings screen's backup cards: whether
// this computer holds a product's key (never the key itself), a key typed
// in by hand and stored once, the key saved as a backup file locked with
// the backup key and brought back from one with the paper key, a buyer's
// payment summed up, and a locked file read back from IPFS.
import { invoke } from '../invoke.js';
import { h, show, fill, facts } from '../dom.js';
import { showFailure } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { pickButton } from '../backup_pick.js';
import {
  productKeyName, keyFoundLine, putQuestion, putLine, keyRefusal, exportLine, importLine, txFacts, txOutputLines, windowLine,
} from '../lock_keys.js';
import { errorLine, secret, pathField, take } from './backup_parts.js';

const PEEK_BYTES = 65536;
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });

export function lockKeyCard() {
  const asset = h('input', { type: 'text', name: 'lock-asset', autocomplete: 'off', spellcheck: false, placeholder: 'CANDLE' });
  const found = h('p', { 'data-part': 'lock-found', role: 'status' });
  const hex = secret('lock-hex');
  const dest = pathField('lock-dest', '백업 파일을 저장할 폴더 (USB, 클라우드 폴더)');
  const file = pathField('lock-file', '열쇠 백업 파일 (.qnlock)');
  const paper = secret('lock-paper');
  const txid = h('input', { type: 'text', name: 'lock-txid', autocomplete: 'off', spellcheck: false, placeholder: '거래 번호 64자리' });
  const tx = h('div', { 'data-part': 'lock-tx' });
  const cid = h('input', { type: 'text', name: 'lock-cid', autocomplete: 'off', spellcheck: false, placeholder: 'Qm…' });
  const busy = h('div');
  const error = errorLine();
  const done = okLine();
  const begin = () => {
    show(error, '');
    show(done, '');
  };
  const named = () => {
    const a = asset.value.trim();
    if (!a) show(error, '상품(자산) 이름을 적어 주세요.');
    return a;
  };
  const refused = (e) => showFailure(error, e, { words: keyRefusal(e), sayUnreachable: true });
  // Each call runs under the spinner; its failure is shown by its kind.
  async function run(label, work) {
    let failure = null;
    const r = await withSpinner(busy, label, () => work().catch((e) => { failure = e; }));
    if (failure) refused(failure);
    return failure ? undefined : r;
  }

  async function look() {
    begin();
    found.textContent = '';
    const a = named();
    if (!a) return;
    const r = await run('열쇠를 찾는 중…', () => invoke('lock_secret_get', { name: productKeyName(a) }));
    if (r) found.textContent = keyFoundLine(a, r);
  }
  async function put() {
    begin();
    const a = named();
    if (!a) return;
    if (!(await window.confirm(putQuestion(a)))) return;
    const [value] = take(hex);
    const r = await run('열쇠를 저장하는 중…', () => invoke('lock_secret_put', { name: productKeyName(a), hex: value.trim() }));
    if (r) show(done, putLine(r));
  }
  async function exportKey() {
    begin();
    const a = named();
    if (!a) return;
    const r = await run('열쇠 백업 파일을 만드는 중…', () => invoke('lock_key_export', { asset: a, dest: dest.value.trim() }));
    if (!r) return;
    const line = exportLine(r);
    if (line.error) show(error, line.error);
    else show(done, line.text);
  }
  async function importKey() {
    begin();
    const [key] = take(paper);
    const r = await run('열쇠 백업 파일을 여는 중…', () => invoke('lock_key_import', { file: file.value.trim(), key }));
    if (r) show(done, importLine(r));
  }
  async function payment() {
    begin();
    fill(tx);
    const r = await run('거래를 읽는 중…', () => invoke('lock_tx_info', { txid: txid.value.trim() }));
    if (!r) return;
    const outs = txOutputLines(r);
    fill(tx, facts(txFacts(r)), h('ul', {}, outs.map((o) => h('li', { text: o.text }))),
      h('details', { class: 'kinds-box', 'data-part': 'tx-scripts' }, h('summary', { text: '자세히' }),
        h('ul', { class: 'mono small' }, outs.map((o) => h('li', { text: `스크립트 ${o.script}` })))));
  }
  async function peek() {
    begin();
    const r = await run('IPFS에서 읽는 중…', () => invoke('lock_cid_range', { cid: cid.value.trim(), offset: 0, length: PEEK_BYTES }));
    if (r) show(done, windowLine(r));
  }

  const el = h('div', { class: 'card', 'data-card': 'lock-keys' },
    h('h3', { text: '잠긴 상품의 열쇠' }),
    h('p', { class: 'muted', text: '잠긴 상품의 열쇠는 이 컴퓨터에만 있습니다. 잃어버리면 다시 만들 수 없으니 백업 파일로 저장해 두세요.' }),
    h('label', {}, '상품(자산) 이름', asset),
    h('div', { class: 'actions' }, commandButton('lock_secret_get', '열쇠가 있나 보기', look)),
    found,
    h('details', { 'data-part': 'lock-backup' }, h('summary', { text: '열쇠 백업 파일' }),
      h('label', {}, '저장할 폴더', h('span', { class: 'backup-path' }, dest, pickButton(dest))),
      h('div', { class: 'actions' }, commandButton('lock_key_export', '백업 파일 만들기', exportKey)),
      h('label', {}, '열쇠 백업 파일', h('span', { class: 'backup-path' }, file, pickButton(file))),
      h('label', {}, '종이에 적은 52글자 열쇠', paper),
      h('div', { class: 'actions' }, commandButton('lock_key_import', '열쇠 되살리기', importKey))),
    h('details', { 'data-part': 'lock-put' }, h('summary', { text: '열쇠 직접 넣기' }),
      h('label', {}, '열쇠 (64자리)', hex),
      h('div', { class: 'actions' }, commandButton('lock_secret_put', '열쇠 저장', put))),
    h('details', { 'data-part': 'lock-check' }, h('summary', { text: '구매 거래와 잠긴 파일 살피기' }),
      h('label', {}, '구매 거래 번호', txid),
      h('div', { class: 'actions' }, commandButton('lock_tx_info', '거래 읽기', payment)),
      tx,
      h('label', {}, '잠긴 파일의 IPFS 주소', cid),
      h('div', { class: 'actions' }, commandButton('lock_cid_range', 'IPFS에서 읽어 보기', peek))),
    busy, error, done);
  return {
    el,
    refresh: async () => {},
    leave: () => {
      take(hex, paper);
      found.textContent = '';
    },
  };
}
