// The node screen's set-up cards: advice for this computer, the settings
// file with its ready-made sets, the end of the node's log, and whether
// the computer stays awake and the program starts with it.
import { invoke, commands } from '../invoke.js';
import { h, show, facts, fill, rich, more } from '../dom.js';
import { showFailure, failureWords, failureLine } from '../failure.js';
import { logSummary } from '../system.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { confRows, withTemplate, readConf, reindexNeeded } from '../conf.js';
import { hear } from '../events.js';
import { awakeWhy } from '../modes.js';

const errorLine = () => h('p', { class: 'error', role: 'alert', hidden: true });
const okLine = () => h('p', { class: 'ok', role: 'status', hidden: true });
const lines = (items, cls) => (Array.isArray(items) && items.length ? h('ul', { class: cls }, items.map((t) => h('li', { text: String(t) }))) : null);

export function nodeSetupCards() {
  // --- advice for this computer
  const advice = h('div');
  const adviceError = errorLine();
  const adviceDone = okLine();
  const adviceBusy = h('div');
  const shopOnly = h('input', { type: 'checkbox', name: 'shop-only' });
  let advised = null;
  async function loadAdvice() {
    // The plain advice is for a computer that does other work too.
    const [s, r] = await Promise.allSettled([invoke('suggest_setup'),
      shopOnly.checked || !commands.usable('recommend_setup') ? invoke('recommend_setup_for', { shopOnly: shopOnly.checked }) : invoke('recommend_setup')]);
    const seen = s.status === 'fulfilled' && s.value ? s.value.seen || {} : null;
    advised = r.status === 'fulfilled' ? r.value : null;
    const failed = [s, r].find((x) => x.status === 'rejected' && !x.reason.notFound);
    fill(advice,
      seen ? facts([['일꾼(코어)', seen.cores ?? '—'], ['메모리', seen.memory_gb != null ? `${seen.memory_gb} GB` : '—'], ['빈 공간', seen.free_gb != null ? `${seen.free_gb} GB` : '—']]) : null,
      s.status === 'fulfilled' ? lines(s.value.why) : null,
      advised ? [h('h4', { text: '권하는 설정' }), lines(advised.reasons), advised.note ? h('p', { class: 'notice', text: advised.note }) : null] : null,
      failed ? failureLine(failed.reason) : null);
    applyButton.hidden = !advised || !advised.conf || !commands.usable('apply_setup');
  }
  async function applyAdvice() {
    if (!advised || !advised.conf) return;
    show(adviceDone, '');
    const r = await withSpinner(adviceBusy, '설정을 적용하는 중…', () =>
      invoke('apply_setup', { conf: advised.conf, ipfsProfile: String(advised.ipfs_profile || '') }), adviceError);
    if (!r) return;
    show(adviceDone, r.message || (r.needs_node_restart ? '적용했습니다. 노드를 다시 켜면 바뀝니다.' : '적용했습니다.'));
    await loadConf();
  }
  const applyButton = commandButton('apply_setup', '권하는 대로 적용', applyAdvice);
  const adviceCard = h('div', { class: 'card', 'data-card': 'advice' }, h('h3', { text: '이 컴퓨터에 맞는 설정' }),
    h('label', { class: 'inline' }, shopOnly, '가게 전용 컴퓨터입니다'), advice,
    h('div', { class: 'actions' }, applyButton), adviceBusy, adviceError, adviceDone);
  shopOnly.addEventListener('change', () => loadAdvice());

  // --- the memory cache: look, take the suggestion, or put the default back
  const cache = h('div');
  async function loadCache() {
    try {
      const c = await invoke('dbcache_suggest');
      fill(cache, facts([['지금', c.now != null ? `${c.now} MB` : '—'], ['권하는 값', c.suggest != null ? `${c.suggest} MB` : '—']]),
        c.why ? h('p', { class: 'muted' }, rich(c.why)) : null,
        c.note ? h('p', { class: 'muted' }, rich(c.note)) : null);
    } catch (e) {
      fill(cache, e.notFound ? '' : failureLine(e));
    }
  }
  const cacheAct = (command, label) =>
    commandButton(command, label, async () => {
      show(adviceDone, '');
      const r = await withSpinner(adviceBusy, `${label}…`, () => invoke(command), adviceError);
      if (r && r.note) show(adviceDone, String(r.note));
      await Promise.all([loadCache(), loadConf()]);
    });
  adviceCard.append(h('h4', { text: '메모리 캐시' }), cache,
    h('div', { class: 'actions' }, cacheAct('dbcache_boost', '권하는 값으로'), cacheAct('dbcache_restore', '기본값(450 MB)으로')));

  // --- the settings file
  const confBody = h('div', { class: 'conf' });
  const confError = errorLine();
  const confDone = okLine();
  const templates = h('div', { class: 'actions' });
  // The file's full path is for who looks for it: under 「자세히」.
  const path = h('p', { class: 'muted node-path' });
  let options = [];
  let fileValues = {};
  // The rows as the file gave them: a row still the same when saved keeps
  // the file's own line.
  let drawnRows = [];
  function drawConf(rows) {
    fill(confBody, rows.map((r) => {
      const input = r.type === 'switch'
        ? h('input', { type: 'checkbox', name: r.key, checked: r.value })
        : h('input', { type: 'text', name: r.key, inputmode: 'numeric', value: r.value, placeholder: '기본값', size: 8 });
      return h('div', { class: 'conf-row', 'data-key': r.key },
        h('label', { class: 'inline' }, r.type === 'switch' ? input : null, h('strong', { text: r.label }), r.type === 'switch' ? null : input, r.unit ? ` ${r.unit}` : ''),
        r.what ? h('p', { class: 'muted' }, rich(r.cost ? `${r.what} (${r.cost})` : r.what)) : null,
        r.warn ? h('p', { class: r.danger ? 'notice' : 'muted' }, rich(r.warn)) : null);
    }));
  }
  function formRows() {
    return confRows(options, fileValues).map((r) => {
      const el = confBody.querySelector(`[data-key="${r.key}"] input`);
      return { ...r, value: r.type === 'switch' ? el.checked : el.value };
    });
  }
  async function loadConf() {
    try {
      const [o, c] = await Promise.all([invoke('conf_options'), invoke('conf_read')]);
      options = Array.isArray(o) ? o : [];
      fileValues = (c && c.values) || {};
      path.textContent = c && c.path ? `${c.path}${c.exists === false ? ' (아직 없음)' : ''}` : '';
      drawnRows = confRows(options, fileValues);
      drawConf(drawnRows);
    } catch (e) {
      if (!e.notFound) showFailure(confError, e);
    }
    try {
      const t = await invoke('conf_templates');
      fill(templates, (Array.isArray(t) ? t : []).map((x) =>
        h('button', { type: 'button', 'data-template': x.id, title: x.why || '', onclick: () => drawConf(withTemplate(formRows(), x)) }, x.name || x.id)));
    } catch (_) {
      fill(templates);
    }
  }
  async function saveConf(ev) {
    ev.preventDefault();
    show(confError, '');
    show(confDone, '');
    const rows = formRows();
    const r = readConf(rows, fileValues, drawnRows);
    if (r.error) return show(confError, r.error);
    const reindex = reindexNeeded(rows, fileValues);
    if (reindex.length && !(await window.confirm(`${reindex.join(', ')}을(를) 바꾸면 장부를 처음부터 다시 읽어야 합니다. 저장할까요?`))) return;
    try {
      const w = await invoke('conf_write', { values: r.values });
      show(confDone, w && w.needs_restart ? '저장했습니다. 노드를 다시 켜면 바뀝니다.' : '저장했습니다.');
    } catch (e) {
      showFailure(confError, e);
    }
    await loadConf();
  }
  const confCard = h('div', { class: 'card wide', 'data-card': 'conf' }, h('h3', { text: '노드 설정 파일' }), more('conf-path', path),
    h('h4', { text: '미리 만든 설정' }), templates,
    h('form', { 'data-form': 'conf', onsubmit: saveConf }, confBody,
      h('div', { class: 'actions' }, commandButton('conf_write', '설정 저장', () => {}, { type: 'submit' })), confError, confDone));

  // --- the node's log
  // In words first; the node's own lines and the file behind 「자세히」.
  const log = h('pre', { class: 'log' });
  const logSaid = h('p', { 'data-log': 'said' });
  const logInfo = h('p', { class: 'muted node-path' });
  async function loadLog() {
    try {
      const t = await invoke('node_log_tail');
      if (t && t.ok === false) {
        logSaid.textContent = t.why || '';
        logInfo.textContent = '';
        log.textContent = '';
        return;
      }
      logSaid.textContent = t && t.why ? t.why : logSummary(t && t.lines);
      logInfo.textContent = t && t.path ? `${t.path} · ${t.size_mb ?? '—'} MB` : '';
      log.textContent = Array.isArray(t && t.lines) ? t.lines.join('\n') : '';
      log.scrollTop = log.scrollHeight;
    } catch (e) {
      if (!e.notFound) logSaid.replaceChildren(failureWords(e));
    }
  }
  const logCard = h('div', { class: 'card wide', 'data-card': 'log' }, h('h3', { text: '노드 기록' }), logSaid, more('node-log', logInfo, log),
    h('div', { class: 'actions' }, commandButton('node_log_tail', '새로 보기', loadLog)));

  // --- awake and automatic start
  const awake = h('div');
  const autostart = h('input', { type: 'checkbox', name: 'autostart' });
  const autoError = errorLine();
  const autoLabel = h('label', { class: 'inline' }, autostart, '컴퓨터를 켜면 퀼스톤도 켜기');
  autostart.addEventListener('change', async () => {
    show(autoError, '');
    try {
      await invoke('autostart_set', { on: autostart.checked });
    } catch (e) {
      showFailure(autoError, e);
    }
    await loadAwake();
  });
  // A second start entry (the node on its own) is offered away: the
  // program starts the node itself.
  const startEntry = h('div', { class: 'node-autostart' });
  const tidyDone = okLine();
  const tidy = commandButton('autostart_tidy', '프로그램 하나만 남기기', async () => {
    show(autoError, '');
    show(tidyDone, '');
    try {
      const t = await invoke('autostart_tidy');
      if (t && t.note) show(tidyDone, String(t.note));
    } catch (e) {
      showFailure(autoError, e);
    }
    await loadAwake();
  });
  async function loadStartEntry() {
    const [audit, status] = await Promise.allSettled([invoke('autostart_audit'), invoke('autostart_status')]);
    const a = audit.status === 'fulfilled' && audit.value ? audit.value : {};
    const st = status.status === 'fulfilled' && status.value ? status.value : {};
    const twice = a.node === true || a.extra === true;
    fill(startEntry,
      twice && a.why ? h('p', { class: 'notice', text: String(a.why) }) : null,
      st.installed === true && st.path ? more('autostart-path', h('p', { class: 'muted' }, '자동 시작 파일: ', h('span', { class: 'node-path', text: String(st.path) }))) : null,
      twice ? h('div', { class: 'actions' }, tidy) : null);
  }
  async function loadAwake() {
    const entry = loadStartEntry();
    const [a, s] = await Promise.allSettled([invoke('awake_status'), invoke('autostart_get')]);
    if (a.status === 'fulfilled' && a.value) {
      fill(awake, facts([['잠들지 않게', a.value.holding ? '붙잡는 중' : '붙잡지 않음']]),
        awakeWhy(a.value.why) ? h('p', { class: 'muted', 'data-awake': 'why', text: awakeWhy(a.value.why) }) : null,
        a.value.note ? h('p', { class: 'notice', text: a.value.note }) : null);
    } else {
      fill(awake, a.status === 'rejected' && !a.reason.notFound ? failureLine(a.reason) : null);
    }
    autoLabel.hidden = s.status === 'rejected' && s.reason.notFound;
    if (s.status === 'fulfilled') autostart.checked = s.value === true;
    autostart.disabled = !commands.usable('autostart_set');
    await entry;
  }
  const awakeCard = h('div', { class: 'card', 'data-card': 'awake' }, h('h3', { text: '켜 두기' }), awake, autoLabel, startEntry, autoError, tidyDone);

  async function refresh() {
    await Promise.all([loadAdvice(), loadCache(), loadConf(), loadLog(), loadAwake()]);
  }
  // The boot step writes the node's first settings: the card drawn before
  // it shows the file as it is once the start-up summary is in.
  hear('boot-done', () => {
    loadConf();
    loadCache();
  });
  return { cards: { advice: adviceCard, conf: confCard, awake: awakeCard, log: logCard }, refresh };
}
