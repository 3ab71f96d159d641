// Backups as the owner reads them: where one can go, what a backup run
// did, what a backup folder can give back and what a restore did.

// The places offered for a backup, the default first: {path, label}.
// `cloud` is a `cloud_folders` answer, `drives` an `external_drives` one;
// drives that cannot be written to are left out, each path once.
export function backupPlaces(cloud, drives) {
  const out = [];
  const add = (path, label) => {
    if (typeof path === 'string' && path !== '' && !out.some((p) => p.path === path)) out.push({ path, label });
  };
  const d = cloud && cloud.default;
  if (d) add(d.path, d.via ? `${d.label} (${d.via})` : d.label);
  for (const f of (cloud && Array.isArray(cloud.folders) ? cloud.folders : [])) add(f.path, f.name);
  for (const v of (drives && Array.isArray(drives.drives) ? drives.drives : [])) if (v && v.writable) add(v.path, `${v.name} (바깥 저장장치)`);
  return out;
}

// What failed, whatever shape the entry came in: "what: why".
function failedText(f) {
  if (typeof f === 'string') return f;
  if (!f || typeof f !== 'object') return String(f);
  const what = f.what || f.name || f.drive || '';
  const why = f.why || f.error || f.message || '';
  return what && why ? `${what}: ${why}` : what || why || JSON.stringify(f);
}

// A `backup_now` or `backup_zip` answer as lines: {kind, text}.
export function backupResultLines(r) {
  if (!r || typeof r !== 'object') return [];
  const lines = [];
  if (typeof r.path === 'string') {
    lines.push({ kind: 'ok', text: `압축 파일을 만들었습니다: ${r.path}${r.size_text ? ` (${r.size_text})` : ''}` });
    if (r.wallet_included) lines.push({ kind: 'muted', text: r.wallet_encrypted === false ? '지갑이 들어 있습니다. 지갑에 암호가 없으니 파일을 잘 지켜 주세요.' : '지갑이 들어 있습니다.' });
  } else {
    const done = Array.isArray(r.done) ? r.done.length : 0;
    lines.push({ kind: r.complete === false ? 'notice' : 'ok', text: `${done}개 파일을 백업했습니다: ${r.dest || ''}` });
    for (const f of Array.isArray(r.failed) ? r.failed : []) lines.push({ kind: 'error', text: failedText(f) });
  }
  if (typeof r.warning === 'string' && r.warning) lines.push({ kind: 'notice', text: r.warning });
  return lines;
}

// The parts a backup folder can give back, one per key, in its order:
// {key, what, detail, why}. The labels of one key read together.
export function restoreChoices(survey) {
  const out = [];
  for (const i of (survey && Array.isArray(survey.items) ? survey.items : [])) {
    if (!i || typeof i.key !== 'string') continue;
    const seen = out.find((o) => o.key === i.key);
    if (seen) {
      seen.what = `${seen.what}, ${i.what}`;
      continue;
    }
    out.push({ key: i.key, what: String(i.what || i.key), detail: String(i.detail || ''), why: String(i.why || '') });
  }
  return out;
}

// A restore that stopped midway (a `restore_stopped` answer's `stopped`)
// as lines: the core's note, what came back and what did not.
export function stoppedRestoreLines(stopped) {
  if (!stopped || typeof stopped !== 'object') return [];
  const list = (v) => (Array.isArray(v) ? v.map(String) : []);
  const done = list(stopped.done);
  const notBack = [...list(stopped.failed), ...list(stopped.left)];
  const lines = [{ kind: 'notice', text: String(stopped.note || '') }];
  if (done.length) lines.push({ kind: 'ok', text: `되살린 것: ${done.join(', ')}` });
  if (notBack.length) lines.push({ kind: 'error', text: `되살리지 못한 것: ${notBack.join(', ')}` });
  return lines;
}

// A `restore_apply` answer as lines, ending with what to do next.
export function restoreResultLines(r) {
  if (!r || typeof r !== 'object') return [];
  const lines = [];
  for (const d of Array.isArray(r.done) ? r.done : []) {
    lines.push({ kind: 'ok', text: `${d.what}: 되살렸습니다${d.previous ? ` (있던 파일은 ${d.previous}에 두었습니다)` : ''}` });
    if (d.note) lines.push({ kind: 'muted', text: d.note });
  }
  for (const f of Array.isArray(r.failed) ? r.failed : []) lines.push({ kind: 'error', text: failedText(f) });
  // The core's note, when it has one, already says what to do next.
  if (r.note) lines.push({ kind: 'notice', text: r.note });
  else if (r.restart_app) lines.push({ kind: 'notice', text: '퀼스톤을 다시 켜야 되살린 내용이 모두 쓰입니다.' });
  return lines;
}
