// The IPFS file store on the assets screen: whether it runs and how full it
// is, files added from this computer or a photo address, the files it
// keeps (pinned) with a look inside and a liveness check, and its few
// settings. Removing a kept file and changing a profile are asked first.
import { invoke, commands } from '../invoke.js';
import { on } from '../events.js';
import { h, show, facts, fill, more } from '../dom.js';
import { showFailure, failureLine } from '../failure.js';
import { versionNumber } from '../system.js';
import { withSpinner } from '../busy.js';
import { commandButton, fileField } from '../controls.js';
import { count } from '../format.js';
import {
  uploadOf, bytesText, readStorageMax, configValue, configText, cidOf, PROFILES, linkLines,
  base64Text, jsonDoc, kindText,
} from '../ipfs.js';
import { errorLine, okLine } from './assets_rights.js';

const ALIVE_SECONDS = 20;
const PEEK_BYTES = 65536;
const cidFrom = (answer) => (typeof answer === 'string' ? answer : answer && typeof answer.cid === 'string' ? answer.cid : '');
const line = (l) => h('p', { class: l.kind, text: l.text });

export function ipfsSection({ useCid } = {}) {
  // --- running, space, and what the chain points at
  const now = h('div');
  const link = h('div', { class: 'ipfs-link' });
  const roundBusy = h('div');
  const roundError = errorLine();
  const roundDone = okLine();
  async function loadStatus() {
    try {
      const s = await invoke('ipfs_status');
      // The daemon's own version text ("kubo/0.29.0/") behind 「자세히」.
      const raw = s.version ? String(s.version) : '';
      const pairs = [['파일창고', s.running ? '켜짐' : '꺼짐'], ...(raw ? [['판', versionNumber(raw) || raw]] : []), ...(s.running ? [['연결된 곳', count(s.peers)]] : [])];
      if (s.running && commands.usable('repo_size')) {
        const size = await invoke('repo_size').catch(() => null);
        if (size) pairs.push(['쓰는 공간', `${bytesText(size.used_bytes)} / ${bytesText(size.max_bytes)}`], ['조각 수', count(size.objects)]);
      }
      fill(now, facts(pairs), raw ? more('ipfs-version', facts([['파일창고 프로그램이 적은 판', raw]])) : null, s.running ? null : h('p', { class: 'muted', text: '꺼져 있으면 파일을 올리거나 보존할 수 없습니다. 노드 화면의 「켜기」로 노드와 함께 켤 수 있습니다.' }));
      return s.running === true;
    } catch (e) {
      fill(now, e.notFound ? '' : failureLine(e));
      return false;
    }
  }
  async function loadLink() {
    if (!commands.usable('chain_ipfs_link')) return;
    try {
      fill(link, linkLines(await invoke('chain_ipfs_link')).map(line));
    } catch (e) {
      fill(link, e.notFound ? '' : failureLine(e));
    }
  }
  async function helpRound() {
    show(roundDone, '');
    const got = await withSpinner(roundBusy, '다른 가게 파일을 받는 중…', () => invoke('help_round'), roundError);
    if (got) show(roundDone, `${got.note || ''} (새로 받은 조각 ${count(got.new_blocks)}개)`.trim());
  }
  const statusCard = h('div', { class: 'card', 'data-card': 'ipfs' },
    h('h3', { text: 'IPFS 파일창고' }), now, link,
    h('div', { class: 'actions' }, commandButton('help_round', '다른 가게 파일 보관 돕기', helpRound)),
    roundBusy, roundError, roundDone);

  // --- adding files
  const picker = h('input', { type: 'file', name: 'files', multiple: true });
  const pickerField = fileField(picker, { button: '파일 고르기', none: '고른 파일이 없습니다.' });
  const metaName = h('input', { type: 'text', name: 'meta-name', autocomplete: 'off', placeholder: '여러 파일을 한 폴더로 올릴 때만' });
  const metaText = h('textarea', { name: 'meta-description', rows: 2 });
  const addBusy = h('div');
  const addError = errorLine();
  const added = h('div', { class: 'ipfs-added' });
  function showAdded(cid, note) {
    fill(added, h('p', { class: 'ok', role: 'status' }, `${note} `, h('code', { class: 'address', 'data-cid': cid, text: cid }),
      useCid ? h('button', { type: 'button', class: 'small', onclick: () => useCid(cid) }, '새 자산에 붙이기') : null));
  }
  async function addFiles(ev) {
    ev.preventDefault();
    fill(added);
    show(addError, '');
    const picked = [...(picker.files || [])];
    if (picked.length === 0) return show(addError, '올릴 파일을 골라 주세요.');
    const files = [];
    for (const f of picked) {
      const u = uploadOf(f.name, await f.arrayBuffer());
      if (u.error) return show(addError, u.error);
      files.push(u.file);
    }
    const title = metaName.value.trim();
    const got = await withSpinner(addBusy, 'IPFS 파일창고에 올리는 중…', async () => {
      if (files.length === 1 && !title) return { cid: cidFrom(await invoke('ipfs_add_file', { file: files[0] })), one: true };
      const args = { files };
      if (title) args.metadata = await invoke('build_metadata', { name: title, description: metaText.value.trim() });
      return { cid: cidFrom(await invoke('ipfs_add_bundle', args)), one: false };
    }, addError);
    if (!got) return;
    picker.value = '';
    pickerField.update();
    showAdded(got.cid, got.one ? '올리고 보존했습니다.' : '한 폴더로 올리고 보존했습니다.');
    await Promise.all([loadPins(), loadStatus()]);
  }
  // Files dropped on the window come as their paths; the core adds only
  // paths that were really dropped.
  const dropped = h('div', { class: 'ipfs-dropped' });
  async function addDropped(path) {
    fill(added);
    show(addError, '');
    const got = await withSpinner(addBusy, 'IPFS 파일창고에 올리는 중…', () => invoke('ipfs_add_dropped', { path }), addError);
    if (!got) return;
    showAdded(cidFrom(got), '올리고 보존했습니다.');
    await Promise.all([loadPins(), loadStatus()]);
  }
  function showDropped(paths) {
    const list = (Array.isArray(paths) ? paths : []).filter((p) => typeof p === 'string' && p);
    if (!list.length || !commands.usable('ipfs_add_dropped')) return;
    fill(dropped, h('p', { class: 'muted', text: '끌어다 놓은 파일' }),
      list.map((p) => h('div', { class: 'actions' }, h('code', { text: p }), commandButton('ipfs_add_dropped', '올리기', () => addDropped(p)))));
  }
  on('drop-files', (payload) => showDropped(payload && payload.paths)).catch(() => {});
  const url = h('input', { type: 'url', name: 'photo-url', autocomplete: 'off', spellcheck: false, placeholder: 'https://…' });
  async function keepUrl() {
    fill(added);
    const u = url.value.trim();
    if (!u) return show(addError, '사진 주소를 적어 주세요.');
    const got = await withSpinner(addBusy, '사진을 받아 보존하는 중…', () => invoke('ipfs_keep_url', { url: u }), addError);
    if (!got) return;
    if (got.kept === false) return show(addError, got.why || '사진을 보존하지 못했습니다.');
    url.value = '';
    showAdded(cidFrom(got), '사진을 받아 보존했습니다.');
    await loadPins();
  }
  const addCard = h('div', { class: 'card', 'data-card': 'ipfs-add' },
    h('h3', { text: '파일 올리기' }),
    h('form', { 'data-form': 'ipfs-add', onsubmit: addFiles },
      h('label', {}, '이 컴퓨터의 파일', pickerField.el),
      h('label', {}, '폴더 이름 (자산 설명 문서를 함께 만듭니다)', metaName),
      h('label', {}, '설명', metaText),
      h('div', { class: 'actions' }, commandButton('ipfs_add_file', '올리기', () => {}, { type: 'submit' }))),
    h('p', { class: 'muted', text: '파일을 이 창에 끌어다 놓아도 됩니다.' }), dropped,
    h('label', {}, '인터넷의 사진 주소', url),
    h('div', { class: 'actions' }, commandButton('ipfs_keep_url', '사진 보존', keepUrl)),
    addBusy, addError, added);

  // --- kept files
  const pins = h('div');
  const pinsError = errorLine();
  const newPin = h('input', { type: 'text', name: 'cid', autocomplete: 'off', spellcheck: false, placeholder: 'Qm…' });
  async function look(cid, where) {
    fill(where, h('span', { class: 'muted', text: '보는 중…' }));
    try {
      const kind = await invoke('content_kind', { cid });
      const parts = [h('span', { text: kindText(kind) })];
      let doc = kind.metadata && typeof kind.metadata === 'object' ? kind.metadata : null;
      const small = typeof kind.size === 'number' && kind.size <= PEEK_BYTES;
      if (!doc && kind.available && !kind.is_dir && small && /json|text/.test(kind.mime || '') && commands.usable('creator_cid_read')) {
        const read = await invoke('creator_cid_read', { cid, maxBytes: PEEK_BYTES });
        doc = jsonDoc(base64Text(read.data));
      }
      if (doc && commands.usable('read_metadata')) {
        const meta = await invoke('read_metadata', { doc, lang: 'ko' });
        if (meta.name) parts.push(h('strong', { text: ` · ${meta.name}` }));
        if (meta.description) parts.push(h('span', { class: 'muted', text: ` ${meta.description}` }));
      }
      fill(where, parts);
    } catch (e) {
      fill(where, failureLine(e, undefined, 'span'));
    }
  }
  async function alive(cid, where) {
    fill(where, h('span', { class: 'muted', text: `찾는 중… (${ALIVE_SECONDS}초까지)` }));
    try {
      const ok = await invoke('check_alive', { cid, timeoutSecs: ALIVE_SECONDS });
      fill(where, h('span', { class: ok ? 'ok' : 'error', 'data-alive': String(ok), text: ok ? '받을 수 있습니다.' : `${ALIVE_SECONDS}초 안에 찾지 못했습니다.` }));
    } catch (e) {
      fill(where, failureLine(e, undefined, 'span'));
    }
  }
  async function unpin(cid) {
    if (!(await window.confirm(`${cid} 보존을 풉니다. 다른 곳에 없으면 다음 정리 때 이 컴퓨터에서 사라집니다. 풀까요?`))) return;
    try {
      await invoke('pin_remove', { cid });
      await loadPins();
    } catch (e) {
      showFailure(pinsError, e);
    }
  }
  async function loadPins() {
    if (!commands.usable('pin_list')) return;
    try {
      const list = await invoke('pin_list');
      show(pinsError, '');
      fill(pins, !Array.isArray(list) || list.length === 0
        ? h('p', { class: 'muted', text: '보존한 파일이 없습니다.' })
        : h('ul', { class: 'assets-list ipfs-pins' }, list.map((cid) => {
          const said = h('div', { class: 'ipfs-said' });
          return h('li', { 'data-pin': cid }, h('code', { class: 'address', text: cid }),
            h('div', { class: 'actions' },
              commandButton('content_kind', '무엇인지', () => look(cid, said), { class: 'small' }),
              commandButton('check_alive', '받을 수 있나', () => alive(cid, said), { class: 'small' }),
              commandButton('pin_remove', '보존 풀기', () => unpin(cid), { class: 'small' })),
            said);
        })));
    } catch (e) {
      fill(pins);
      if (!e.notFound) showFailure(pinsError, e);
    }
  }
  async function pinAdd() {
    const cid = cidOf(newPin.value);
    if (!cid) return show(pinsError, 'CID 모양이 아니에요(Qm… 46자).');
    try {
      await invoke('pin_add', { cid });
      newPin.value = '';
      await loadPins();
    } catch (e) {
      showFailure(pinsError, e);
    }
  }
  const pinsCard = h('div', { class: 'card', 'data-card': 'ipfs-pins' },
    h('h3', { text: '보존한 파일' }), pins,
    h('label', {}, '다른 파일 보존 (CID)', newPin),
    h('div', { class: 'actions' }, commandButton('pin_add', '보존하기', pinAdd)),
    pinsError);

  // --- settings
  const gb = h('input', { type: 'text', name: 'storage-gb', inputmode: 'numeric', autocomplete: 'off', size: 5 });
  const setBusy = h('div');
  const setError = errorLine();
  const setDone = okLine();
  const rows = h('div', { class: 'conf' });
  async function saveStorage() {
    show(setDone, '');
    const r = readStorageMax(gb.value);
    if (r.error) return show(setError, r.error);
    const got = await withSpinner(setBusy, '바꾸는 중…', () => invoke('ipfs_set_storage_max', { gb: r.gb }), setError);
    if (got) show(setDone, `저장 한도를 ${got.storage_max}(으)로 바꿨습니다.${got.needs_restart ? ' IPFS 파일창고를 다시 시작하면 적용됩니다.' : ''}`);
  }
  async function applyProfile(p) {
    show(setDone, '');
    if (!(await window.confirm(`「${p.label}」 설정을 IPFS 파일창고에 적용합니다. ${p.says} 적용할까요?`))) return;
    const got = await withSpinner(setBusy, '적용하는 중…', () => invoke('ipfs_apply_profile', { name: p.id }), setError);
    if (got) show(setDone, `「${p.label}」을(를) 적용했습니다.${got.needs_restart ? ' IPFS 파일창고를 다시 시작하면 적용됩니다.' : ''}`);
    await loadConfig();
  }
  function optionRow(option, value) {
    const field = option.type === 'switch'
      ? h('select', { name: option.key }, h('option', { value: 'true', text: '켜기' }), h('option', { value: 'false', text: '끄기' }))
      : h('input', { type: 'text', name: option.key, autocomplete: 'off', spellcheck: false });
    field.value = configText(value);
    const said = h('p', { class: 'muted' });
    async function save() {
      const r = configValue(option, field.value);
      if (r.error) return show(said, r.error), said.classList.replace('muted', 'error');
      try {
        await invoke('ipfs_config_write', { key: option.key, value: r.value, isJson: r.isJson });
        said.className = 'ok';
        show(said, '바꿨습니다. IPFS 파일창고를 다시 시작하면 적용됩니다.');
      } catch (e) {
        said.className = 'error';
        showFailure(said, e);
      }
    }
    return h('div', { class: 'conf-row', 'data-option': option.key },
      h('label', {}, option.label || option.key, field),
      option.what ? h('p', { class: 'muted', text: option.what }) : null,
      option.cost ? h('p', { class: 'muted', text: option.cost }) : null,
      option.warn ? h('p', { class: 'notice', text: option.warn }) : null,
      h('div', { class: 'actions' }, commandButton('ipfs_config_write', '저장', save, { class: 'small' })),
      said);
  }
  async function loadConfig() {
    if (!commands.usable('ipfs_options')) return;
    try {
      const [options, read] = await Promise.all([invoke('ipfs_options'), invoke('ipfs_config_read').catch((e) => ({ error: e }))]);
      const values = (read && read.values) || {};
      const limit = values['Datastore.StorageMax'];
      if (typeof limit === 'string' && /^\d+GB$/i.test(limit) && !gb.value) gb.value = limit.slice(0, -2);
      fill(rows, (Array.isArray(options) ? options : []).map((o) => optionRow(o, values[o.key])),
        read && read.error ? failureLine(read.error) : null);
    } catch (e) {
      fill(rows, e.notFound ? '' : failureLine(e));
    }
  }
  const setCard = h('div', { class: 'card wide', 'data-card': 'ipfs-settings' },
    h('h3', { text: 'IPFS 파일창고 설정' }),
    h('label', {}, '저장 한도 (GB, 5~500)', gb),
    h('div', { class: 'actions' }, commandButton('ipfs_set_storage_max', '한도 바꾸기', saveStorage)),
    h('div', { class: 'ipfs-profiles' }, PROFILES.map((p) => commandButton('ipfs_apply_profile', p.label, () => applyProfile(p), { 'data-profile': p.id, title: p.says }))),
    setBusy, setError, setDone,
    h('details', { class: 'kinds-box' }, h('summary', { text: '세부 설정' }), rows));

  let configShown = false;
  const el = h('div', { class: 'ipfs-section' },
    h('h3', { class: 'section', text: 'IPFS 파일창고' }),
    h('div', { class: 'grid' }, statusCard, addCard, pinsCard), setCard);
  return {
    el,
    async refresh() {
      const running = await loadStatus();
      const gone = commands.known('ipfs_status') === false;
      el.hidden = gone;
      for (const card of [addCard, pinsCard, setCard]) card.hidden = gone || !running;
      if (!running) return;
      const first = !configShown;
      configShown = true;
      await Promise.all([loadLink(), loadPins(), first ? loadConfig() : null]);
    },
  };
}
