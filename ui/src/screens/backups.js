// The backup cards of the settings screen: what a backup holds and when
// the last one was made, making one now (a folder or one archive file),
// and giving back chosen parts of a backup folder.
import { invoke, commands } from '../invoke.js';
import { h, show, facts, fill, wholeValue } from '../dom.js';
import { failureLine } from '../failure.js';
import { tell, hear } from '../events.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { when } from '../format.js';
import { backupPlaces, backupResultLines, restoreChoices, restoreResultLines, stoppedRestoreLines } from '../backups.js';
import { walletFileCards } from './backup_wallet_files.js';
import { backupKeyCards } from './backup_keys.js';
import { recoveryCards } from './recovery_cards.js';
import { devFeeCard } from './backup_devfee.js';
import { errorLine, linesOf } from './backup_parts.js';
const size = (n) => (n >= 1048576 ? `${(n / 1048576).toFixed(1)} MB` : n >= 1024 ? `${Math.ceil(n / 1024)} KB` : `${n} B`);

export function backupCards() {
  // --- what a backup holds, and the last one
  const survey = h('div');
  const last = h('div');
  async function loadSurvey() {
    try {
      const s = await invoke('backup_survey');
      const l = s.last && typeof s.last === 'object' ? s.last : null;
      fill(last, facts([['마지막 백업', l && l.at ? `${when(l.at)} · 파일 ${l.count}개` : '아직 없음'], ...(l && l.dest ? [['곳', l.dest]] : [])]));
      if (l && l.dest && !restoreFolder.value) {
        restoreFolder.value = l.dest;
        folderWhole.update();
      }
      fill(survey, h('table', { class: 'txs' },
        h('thead', {}, h('tr', {}, h('th', { text: '백업하는 것' }), h('th', { text: '크기' }))),
        h('tbody', {}, (s.items || []).map((i) => h('tr', { 'data-item': i.name },
          h('td', {}, h('strong', { text: i.name }), i.why ? h('div', { class: 'muted', text: i.why }) : null),
          h('td', { class: 'num', text: i.exists ? size(i.size) : '없음' }))))),
        (s.excluded || []).length ? [h('h4', { text: '백업에 들어가지 않는 것' }), h('ul', {}, s.excluded.map((e) => h('li', { text: `${e.name}: ${e.note || e.why || ''}` })))] : null);
    } catch (e) {
      fill(survey, e.notFound ? '' : failureLine(e));
    }
    backupCard.hidden = commands.known('backup_survey') === false;
  }

  // --- making one now
  const place = h('select', { name: 'place' });
  const typed = h('input', { type: 'text', name: 'dest', autocomplete: 'off', spellcheck: false, placeholder: '폴더 경로' });
  const withWallet = h('input', { type: 'checkbox', name: 'include-wallet', checked: true });
  const backupError = errorLine();
  const backupBusy = h('div');
  const backupDone = h('div', { class: 'backup-done' });
  async function loadPlaces() {
    const [c, d] = await Promise.allSettled([invoke('cloud_folders'), invoke('external_drives')]);
    const places = backupPlaces(c.status === 'fulfilled' ? c.value : null, d.status === 'fulfilled' ? d.value : null);
    const keep = place.value;
    fill(place, places.map((p) => h('option', { value: p.path, text: `${p.label} · ${p.path}` })), h('option', { value: '', text: '직접 적기' }));
    // The first place offered until the owner picks one: an empty select
    // would otherwise keep 「직접 적기」 with no path.
    if (picked && [...place.options].some((o) => o.value === keep)) place.value = keep;
    typed.hidden = place.value !== '';
  }
  let picked = false;
  place.addEventListener('change', () => {
    picked = true;
    typed.hidden = place.value !== '';
  });
  const dest = () => (place.value !== '' ? place.value : typed.value.trim());
  async function run(command, args) {
    fill(backupDone);
    const r = await withSpinner(backupBusy, '백업하는 중…', () => invoke(command, args), backupError);
    if (!r) return;
    fill(backupDone, linesOf(backupResultLines(r)));
    // Every card that names the last backup reads it again, this one too.
    tell('backup-made');
  }
  hear('backup-made', () => loadSurvey());
  const backupCard = h('div', { class: 'card', 'data-card': 'backup' }, h('h3', { text: '백업' }), last, survey,
    h('h4', { text: '백업할 곳' }),
    h('form', { 'data-form': 'backup', onsubmit: (ev) => (ev.preventDefault(), run('backup_now', { dest: dest() })) },
      place, typed,
      h('label', { class: 'inline' }, withWallet, '압축 파일에 지갑도 넣기'),
      h('div', { class: 'actions' },
        commandButton('backup_now', '지금 백업', () => {}, { type: 'submit' }),
        commandButton('backup_zip', '압축 파일 하나로', () => run('backup_zip', { destFolder: dest(), label: '', includeWallet: withWallet.checked })))),
    backupBusy, backupError, backupDone);

  // --- giving back parts of a backup
  const restoreFolder = h('input', { type: 'text', name: 'folder', autocomplete: 'off', spellcheck: false, placeholder: '백업 폴더 경로' });
  const restorePass = h('input', { type: 'password', name: 'backup-pass', autocomplete: 'off' });
  // A long path is cut in the field: shown whole beneath it.
  const folderWhole = wholeValue(restoreFolder);
  const choices = h('div', { class: 'choices' });
  const restoreError = errorLine();
  const restoreBusy = h('div');
  const restoreDone = h('div');
  const applyBox = h('div', { class: 'actions', hidden: true });
  let surveyed = null;
  async function look() {
    fill(restoreDone);
    fill(choices);
    applyBox.hidden = true;
    const folder = restoreFolder.value.trim();
    const args = { folder };
    if (restorePass.value) args.pass = restorePass.value;
    const s = await withSpinner(restoreBusy, '백업을 살펴보는 중…', () => invoke('restore_survey', args), restoreError);
    if (!s) return;
    surveyed = folder;
    const list = restoreChoices(s);
    fill(choices,
      s.day ? h('p', { class: 'muted', text: `${s.day} 백업` }) : null,
      list.map((c) => h('label', { class: 'choice', 'data-key': c.key },
        h('input', { type: 'checkbox', name: 'key', value: c.key }),
        h('span', {}, h('strong', { text: c.what }), c.detail ? ` · ${c.detail}` : '', c.why ? h('div', { class: 'muted', text: c.why }) : null))),
      s.note ? h('p', { class: 'notice', text: s.note }) : null);
    applyBox.hidden = s.empty === true || list.length === 0;
  }
  // A restore the program was cut off in: what came back, and the same
  // backup and items offered again.
  const stoppedBox = h('div', { class: 'restore-stopped', 'data-restore': 'stopped', hidden: true });
  async function loadStopped() {
    let a = null;
    try {
      a = await invoke('restore_stopped');
    } catch (e) {
      if (!e.notFound) return fill(stoppedBox, failureLine(e));
    }
    const s = a && a.stopped && typeof a.stopped === 'object' ? a.stopped : null;
    stoppedBox.hidden = !s;
    if (!s) return fill(stoppedBox);
    const again = async () => {
      restoreFolder.value = String(s.backup || '');
      folderWhole.update();
      await look();
      for (const box of choices.querySelectorAll('input[name="key"]'))
        box.checked = Array.isArray(s.keys) && s.keys.includes(box.value);
    };
    const dismiss = async () => {
      await withSpinner(restoreBusy, '알림을 지우는 중…', () => invoke('restore_stopped_clear'), restoreError);
      await loadStopped();
    };
    fill(stoppedBox, linesOf(stoppedRestoreLines(s)),
      h('div', { class: 'actions' },
        commandButton('restore_survey', '같은 백업으로 다시 되살리기', again, { class: 'small', 'data-act': 'restore-again' }),
        commandButton('restore_stopped_clear', '알림 지우기', dismiss, { class: 'small' })));
  }
  async function apply() {
    show(restoreError, '');
    const keys = [...choices.querySelectorAll('input[name="key"]:checked')].map((i) => i.value);
    if (!keys.length) return show(restoreError, '되살릴 것을 골라 주세요.');
    if (!(await window.confirm('고른 것을 백업의 내용으로 바꿉니다. 지금 있는 파일은 옆에 둡니다. 되살릴까요?'))) return;
    const args = { folder: surveyed, keys };
    const pass = restorePass.value;
    restorePass.value = '';
    if (pass) args.pass = pass;
    const r = await withSpinner(restoreBusy, '되살리는 중…', () => invoke('restore_apply', args), restoreError);
    if (!r) return;
    applyBox.hidden = true;
    fill(restoreDone, linesOf(restoreResultLines(r)));
    await loadStopped();
  }
  applyBox.append(commandButton('restore_apply', '고른 것 되살리기', apply));
  const restoreCard = h('div', { class: 'card', 'data-card': 'restore' }, h('h3', { text: '되돌리기: 백업 폴더에서 되살리기' }),
    stoppedBox,
    h('form', { 'data-form': 'restore', onsubmit: (ev) => (ev.preventDefault(), look()) },
      h('label', {}, '백업 폴더', restoreFolder), folderWhole.el,
      h('label', {}, '백업 암호 (잠근 백업일 때만)', restorePass),
      h('div', { class: 'actions' }, commandButton('restore_survey', '살펴보기', () => {}, { type: 'submit' }))),
    choices, applyBox, restoreBusy, restoreError, restoreDone);

  // A found backup folder goes to the folder restore above.
  const useFolder = (path) => {
    restoreFolder.value = path;
    folderWhole.update();
    restoreFolder.scrollIntoView({ block: 'center' });
    look();
  };
  const keys = backupKeyCards();
  const files = walletFileCards();
  const recovery = recoveryCards({ useFolder });
  const fee = devFeeCard();
  const parts = [keys, files, recovery, fee];

  async function refresh() {
    await Promise.all([loadSurvey(), loadPlaces(), loadStopped(), ...parts.map((p) => p.refresh())]);
  }
  function leave() {
    restorePass.value = '';
    for (const p of parts) if (p.leave) p.leave();
  }
  const el = h('div', { class: 'backups' },
    h('h3', { class: 'section', text: '백업과 되살리기' }), h('div', { class: 'grid' }, backupCard, restoreCard, keys.el, files.el),
    h('h3', { class: 'section', text: '복구 준비' }), h('div', { class: 'grid' }, recovery.el),
    h('h3', { class: 'section', text: '개발비' }), h('div', { class: 'grid' }, fee.el));
  return { el, refresh, leave };
}
