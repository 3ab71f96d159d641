// The certificates on the 만들기 screen: the owner's logo and stamp, a blank
// recipient sample, the live preview of the first sheet, and the files
// dropped on the window (a file's fingerprint, a picture for a mark or a
// recipient's photo, a recipient table). The core reads only paths that
// were really dropped; the page reads the tables and builds the pictures'
// data URLs.
import { invoke, commands } from '../invoke.js';
import { on } from '../events.js';
import { h, show, fill } from '../dom.js';
import { failureLine } from '../failure.js';
import { withParticle } from '../format.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { finishedRows, detailsFields, detailsOf, noRecordLine } from '../create.js';
import { cardLines, errorLine, failed } from './create_upkeep.js';
import {
  fileKind, pictureUrl, rosterNames, textBase64, droppedLine, savedLine, photosLine, namesLine, SAMPLE_NAME, SAMPLE_TABLE,
} from '../create_papers.js';

const MARKS = [['logo', '로고'], ['stamp', '도장']];
// The largest picture a mark may be, as the core takes it.
const MARK_BYTES = 1572864;

// The logo and stamp every certificate carries, and a blank recipient
// sample for the owner to fill in.
export function certificateMarksCard() {
  const shown = h('div', { 'data-marks': '' });
  const sample = h('div', { 'data-sample': '' });
  const { busy, error, done } = cardLines();

  function draw(marks) {
    fill(shown, MARKS.map(([kind, label]) => {
      const url = typeof marks?.[kind] === 'string' ? marks[kind] : null;
      return h('div', { class: 'actions', 'data-mark': kind }, h('strong', { text: label }),
        url ? h('img', { src: url, alt: label, height: 48 }) : h('span', { class: 'muted', text: '없음' }),
        url ? commandButton('certificate_mark_clear', `${label} 지우기`, () => clear(kind), { class: 'small' }) : null);
    }));
  }
  async function refresh() {
    try {
      draw(await invoke('certificate_marks'));
    } catch (e) {
      fill(shown);
      if (!e.notFound) failed(error, e);
    }
  }
  async function clear(kind) {
    show(done, '');
    const marks = await withSpinner(busy, '지우는 중…', () => invoke('certificate_mark_clear', { kind }), error);
    if (marks) draw(marks);
  }
  // A dropped picture as the logo or the stamp; one larger than a mark may
  // be is refused by its size before the page reads it.
  async function save(kind, path, size) {
    show(done, '');
    if (typeof size === 'number' && size > MARK_BYTES) return show(error, '그림 파일이 아니거나 너무 커요.');
    const marks = await withSpinner(busy, '그림을 넣는 중…', async () => {
      const read = await invoke('create_dropped_read', { path });
      return invoke('certificate_mark_save', { kind, image: pictureUrl(read) });
    }, error);
    if (!marks) return;
    draw(marks);
    show(done, `${withParticle(MARKS.find(([k]) => k === kind)[1], '을/를')} 넣었어요. 다음 인쇄부터 증서에 찍혀요.`);
  }
  async function getSample() {
    show(done, '');
    fill(sample);
    const r = await withSpinner(busy, '샘플을 저장하는 중…',
      () => invoke('certificate_file_save', { kind: 'sample', name: SAMPLE_NAME, data: textBase64(SAMPLE_TABLE), open: false }), error);
    if (!r) return;
    fill(sample, h('p', { role: 'status', text: savedLine('sample', r) }),
      commandButton('certificate_sample_open', '샘플 열기', async () => {
        show(done, '');
        const opened = await withSpinner(busy, '여는 중…', () => invoke('certificate_sample_open', { path: r.path }), error);
        if (opened !== undefined) show(done, '샘플을 열었어요. 이름을 채워 저장한 뒤 이 창에 끌어다 놓으세요.');
      }, { class: 'small' }));
  }

  const el = h('div', { class: 'card', 'data-card': 'create-marks' }, h('h3', { text: '증서의 로고와 도장' }),
    h('p', { class: 'muted', text: 'PNG나 JPG 그림을 이 창에 끌어다 놓고 로고나 도장으로 넣으세요.' }),
    shown,
    h('div', { class: 'actions' }, commandButton('certificate_file_save', '빈 명단 샘플 받기', getSample)),
    sample, busy, error, done);
  return { el, refresh, save };
}

// The first sheet as the form stands, with the printouts' fonts (fetched
// once), in a frame that runs nothing.
export function certificatePreview(formEntry) {
  const frame = h('iframe', { class: 'certificate-preview', sandbox: '', title: '증서 미리보기', hidden: true, width: 420, height: 600 });
  const busy = h('div');
  const error = errorLine();
  let fonts = null;
  async function preview() {
    frame.hidden = true;
    const page = await withSpinner(busy, '미리보기를 만드는 중…', () => invoke('create_certificate_preview', { entry: formEntry(), lang: 'ko' }), error);
    if (typeof page !== 'string') return;
    if (fonts === null) fonts = await invoke('certificate_font_css').catch(() => '');
    frame.srcdoc = fonts ? page.replace('</head>', `<style>${fonts}</style></head>`) : page;
    frame.hidden = false;
  }
  const el = h('div', { 'data-part': 'certificate-preview' },
    h('div', { class: 'actions' }, commandButton('create_certificate_preview', '증서 미리보기', preview)), busy, error, frame);
  return { el };
}

// Paths dropped on the window, each with what the wizard can do with it.
export function droppedFilesCard({ marks, setFingerprint, unfinished = () => null }) {
  const items = h('div', { 'data-dropped': '' });
  const record = h('select', { name: 'dropped-record' });
  const { busy, error, done, begin } = cardLines();

  async function loadRecords() {
    try {
      const rows = finishedRows(await invoke('create_history_list')).filter((r) => r.printable);
      fill(record, rows.map((r) => h('option', { value: r.id, text: r.title || r.names[0] || r.id })));
      // The record asked for is there now: its line goes.
      if (rows.length && askedForRecord) show(error, '');
      askedForRecord = false;
    } catch (e) {
      fill(record);
      if (!e.notFound) failed(error, e);
    }
  }
  let askedForRecord = false;
  const chosen = () => {
    if (record.value) return record.value;
    askedForRecord = true;
    show(error, noRecordLine(unfinished()));
    return null;
  };

  async function fingerprint(path) {
    begin();
    const r = await withSpinner(busy, '파일 지문을 계산하는 중…', () => invoke('create_dropped_fingerprint', { path }), error);
    if (!r) return;
    setFingerprint(r.fingerprint);
    show(done, `새로 만들기에 파일 지문을 넣었어요: ${r.fingerprint}`);
  }
  // One picture, or every picture of a dropped folder in name order: one
  // recipient each, in the record's order. The core reads them by their
  // paths: no picture's bytes pass through the page, however many or large.
  async function photos(path, folder) {
    begin();
    const id = chosen();
    if (!id) return;
    const count = await withSpinner(busy, '사진을 넣는 중…', async () => {
      const names = folder ? ((await invoke('create_dropped_read', { path })).files || []) : null;
      return invoke('create_photos_save', { id, photos: names ? names.map((name) => `${path}/${name}`) : [path] });
    }, error);
    if (count !== undefined) show(done, photosLine(count));
  }
  // A recipient table (CSV or xlsx) put into the chosen record as its
  // recipients, the record's other details as they are.
  async function roster(name, readIt) {
    begin();
    const id = chosen();
    if (!id) return;
    const names = await withSpinner(busy, '명단을 읽는 중…', async () => {
      const names = await rosterNames({ name, data: (await readIt()).data });
      if (!names || !names.length) return names;
      const entry = await invoke('create_history_get', { id });
      await invoke('create_history_details', { id, details: detailsOf({ ...detailsFields(entry), recipients: names.join('\n') }, entry) });
      return names;
    }, error);
    if (names === undefined) return;
    if (names === null) return show(error, '이 명단 파일은 읽지 못해요. xlsx나 CSV로 저장해서 다시 놓아 주세요.');
    if (!names.length) return show(error, '명단에 이름이 없어요. 첫 칸에 한 줄에 한 명씩 적어 주세요.');
    show(done, namesLine(names));
  }

  const button = (command, label, fn, extra = {}) => commandButton(command, label, fn, { class: 'small', ...extra });
  async function describe(path) {
    let listing;
    try {
      listing = await invoke('creator_dropped_list', { path });
    } catch (e) {
      return h('div', { 'data-path': path }, h('code', { text: path }), failureLine(e));
    }
    const kind = listing.folder ? null : fileKind(listing.name);
    const tables = listing.folder ? listing.files.filter((f) => fileKind(f.rel) === 'table') : [];
    return h('div', { 'data-path': path },
      h('p', {}, h('code', { text: listing.name || path }), ` ${droppedLine(listing)}`),
      h('div', { class: 'actions' },
        listing.folder ? null : button('create_dropped_fingerprint', '파일 지문 넣기', () => fingerprint(path)),
        kind === 'image' ? MARKS.map(([k, label]) => button('certificate_mark_save', `${withParticle(label, '으로/로')} 넣기`,
          () => marks.save(k, path, listing.files[0]?.size), { 'data-mark': k })) : null,
        listing.folder || kind === 'image' ? button('create_photos_save', '받는 사람 사진으로 넣기', () => photos(path, listing.folder)) : null,
        kind === 'table' ? button('create_history_details', '받는 사람 명단으로 넣기', () => roster(listing.name, () => invoke('create_dropped_read', { path }))) : null,
        tables.map((f) => button('creator_dropped_read', `${f.rel} 명단으로 넣기`, () => roster(f.rel, () => invoke('creator_dropped_read', { root: path, rel: f.rel })), { 'data-rel': f.rel }))));
  }
  async function showDropped(paths) {
    const list = (Array.isArray(paths) ? paths : []).filter((p) => typeof p === 'string' && p);
    if (!list.length || !commands.usable('creator_dropped_list')) return;
    begin();
    await loadRecords();
    fill(items, await Promise.all(list.map(describe)));
  }
  on('drop-files', (payload) => showDropped(payload && payload.paths)).catch(() => {});

  const el = h('div', { class: 'card', 'data-card': 'create-dropped' }, h('h3', { text: '창에 놓은 파일' }),
    h('p', { class: 'muted', text: '작품 파일, 로고·도장 그림, 받는 사람 사진(한 장 또는 사진 폴더), 받는 사람 명단(xlsx·CSV)을 이 창에 끌어다 놓으세요.' }),
    h('label', {}, '사진·명단을 넣을 기록', record), items, busy, error, done);
  return { el, refresh: loadRecords };
}
