// The certificates' pure parts: what a dropped file is to the wizard,
// pictures as data URLs, the recipient tables it reads and writes, and
// what the page says of each.
import { bytesText, base64Text } from './ipfs.js';

// "table" or "image" by the extension, as the core reads dropped files;
// null for anything else.
export function fileKind(name) {
  const s = String(name ?? '');
  const dot = s.lastIndexOf('.');
  if (dot < 0) return null;
  const ext = s.slice(dot + 1).toLowerCase();
  if (['xlsx', 'xls', 'csv'].includes(ext)) return 'table';
  if (['png', 'jpg', 'jpeg', 'gif', 'webp', 'heic', 'heif'].includes(ext)) return 'image';
  return null;
}

// Whether the page itself reads the table (a CSV text).
export const isCsv = (name) => /\.csv$/i.test(String(name ?? ''));

const IMAGE_TYPES = { jpg: 'image/jpeg', jpeg: 'image/jpeg', png: 'image/png', gif: 'image/gif', webp: 'image/webp', heic: 'image/heic', heif: 'image/heif' };

// A picture the core read ({name, data}) as a data URL of the type its
// name says; the core checks the bytes when it stores it.
export function pictureUrl(read) {
  const name = String(read?.name ?? '');
  const ext = name.slice(name.lastIndexOf('.') + 1).toLowerCase();
  return `data:${IMAGE_TYPES[ext] || 'application/octet-stream'};base64,${String(read?.data ?? '')}`;
}

// The names without a header row ("이름", "name").
const withoutHeader = (names) => (names.length && ['이름', 'name', '받는 사람'].includes(names[0].toLowerCase()) ? names.slice(1) : names);

// The names of a recipient table: the first column of each row, a header
// row ("이름", "name") and blank rows left out. Quoted cells may hold
// commas and doubled quotes.
export function csvNames(text) {
  const rows = [];
  const s = String(text ?? '').replace(/^\uFEFF/, '');
  let cell = '';
  let row = [];
  let quoted = false;
  for (let i = 0; i < s.length; i += 1) {
    const c = s[i];
    if (quoted) {
      if (c === '"' && s[i + 1] === '"') {
        cell += '"';
        i += 1;
      } else if (c === '"') quoted = false;
      else cell += c;
    } else if (c === '"' && cell === '') quoted = true;
    else if (c === ',') {
      row.push(cell);
      cell = '';
    } else if (c === '\n' || c === '\r') {
      if (c === '\r' && s[i + 1] === '\n') i += 1;
      row.push(cell);
      rows.push(row);
      row = [];
      cell = '';
    } else cell += c;
  }
  if (cell !== '' || row.length) rows.push([...row, cell]);
  return withoutHeader(rows.map((r) => String(r[0] ?? '').trim()).filter(Boolean));
}

// A recipient table as CSV text: the header, then one name a row, each
// quoted when it must be. Spreadsheets read the leading mark as UTF-8.
export function namesTable(names) {
  const cell = (v) => (/[",\r\n]/.test(v) ? `"${v.replace(/"/g, '""')}"` : v);
  return `\uFEFF이름\n${(Array.isArray(names) ? names : []).map((n) => cell(String(n))).join('\n')}${names && names.length ? '\n' : ''}`;
}

// The files of a ZIP archive by name (stored or deflated), as bytes.
async function zipFiles(bytes, wanted) {
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength);
  let end = bytes.length - 22;
  while (end >= 0 && view.getUint32(end, true) !== 0x06054b50) end -= 1;
  if (end < 0) return null;
  const out = {};
  let at = view.getUint32(end + 16, true);
  for (let n = view.getUint16(end + 10, true); n > 0 && at + 46 <= bytes.length; n -= 1) {
    if (view.getUint32(at, true) !== 0x02014b50) return null;
    const method = view.getUint16(at + 10, true);
    const packedSize = view.getUint32(at + 20, true);
    const size = view.getUint32(at + 24, true);
    const nameLength = view.getUint16(at + 28, true);
    const name = new TextDecoder().decode(bytes.subarray(at + 46, at + 46 + nameLength));
    const local = view.getUint32(at + 42, true);
    at += 46 + nameLength + view.getUint16(at + 30, true) + view.getUint16(at + 32, true);
    if (!wanted(name) || local + 30 > bytes.length) continue;
    const from = local + 30 + view.getUint16(local + 26, true) + view.getUint16(local + 28, true);
    const packed = bytes.subarray(from, from + packedSize);
    let plain = null;
    if (method === 0) plain = packed;
    else if (method === 8) {
      const stream = new Blob([packed]).stream().pipeThrough(new DecompressionStream('deflate-raw'));
      plain = new Uint8Array(await new Response(stream).arrayBuffer());
    }
    if (plain && plain.length === size) out[name] = plain;
  }
  return out;
}

const XML_ENTITIES = { amp: '&', lt: '<', gt: '>', quot: '"', apos: "'" };
const xmlText = (s) => s.replace(/&(#x[0-9a-f]+|#[0-9]+|\w+);/gi, (m, e) => (e[0] === '#'
  ? String.fromCodePoint(e[1] === 'x' || e[1] === 'X' ? parseInt(e.slice(2), 16) : Number(e.slice(1)))
  : XML_ENTITIES[e] ?? m));
const runs = (xml) => [...xml.matchAll(/<t(?:\s[^>]*)?>([^<]*)<\/t>/g)].map((m) => xmlText(m[1])).join('');

// The names of a recipient spreadsheet (xlsx): the first column of its
// first sheet, as `csvNames` reads a CSV; null when it is no workbook.
export async function workbookNames(bytes) {
  let files;
  try {
    files = await zipFiles(bytes, (n) => n === 'xl/sharedStrings.xml' || /^xl\/worksheets\/sheet1\.xml$/.test(n));
  } catch (_) {
    return null;
  }
  const sheet = files && files['xl/worksheets/sheet1.xml'];
  if (!sheet) return null;
  const decode = (b) => new TextDecoder().decode(b);
  const shared = files['xl/sharedStrings.xml']
    ? [...decode(files['xl/sharedStrings.xml']).matchAll(/<si>([\s\S]*?)<\/si>/g)].map((m) => runs(m[1])) : [];
  const names = [];
  for (const m of decode(sheet).matchAll(/<c\s([^>]*?)(?:\/>|>([\s\S]*?)<\/c>)/g)) {
    const ref = /\br="A\d+"/.test(m[1]);
    if (!ref || !m[2]) continue;
    const type = (/\bt="(\w+)"/.exec(m[1]) || [])[1];
    const value = (/<v>([^<]*)<\/v>/.exec(m[2]) || [])[1];
    const text = type === 's' ? shared[Number(value)] : type === 'inlineStr' ? runs(m[2]) : value !== undefined ? xmlText(value) : '';
    if (typeof text === 'string' && text.trim()) names.push(text.trim());
  }
  return withoutHeader(names);
}

// The names of a dropped recipient table the core read ({name, data}):
// CSV or xlsx; null for a table the page cannot read (xls).
export async function rosterNames(read) {
  const name = String(read?.name ?? '');
  if (isCsv(name)) return csvNames(base64Text(read.data));
  if (!/\.xlsx$/i.test(name)) return null;
  return workbookNames(Uint8Array.from(atob(String(read.data ?? '')), (c) => c.charCodeAt(0)));
}

export const SAMPLE_NAME = '증서_명단_샘플.csv';
export const SAMPLE_TABLE = namesTable(['홍길동', '김하나']);

// A text's UTF-8 bytes in base64, as the core takes a file.
export function textBase64(text) {
  let bin = '';
  for (const b of new TextEncoder().encode(String(text ?? ''))) bin += String.fromCharCode(b);
  return btoa(bin);
}

// What a dropped path holds, as `creator_dropped_list` answers it.
export function droppedLine(listing) {
  if (!listing || typeof listing !== 'object') return '';
  const files = Array.isArray(listing.files) ? listing.files : [];
  if (!listing.folder) return `파일 · ${bytesText(files[0]?.size)}`;
  const skipped = Number(listing.skipped) > 0 ? ` · 건너뛴 것 ${listing.skipped}개(바로가기·너무 깊은 폴더)` : '';
  return `폴더 · 파일 ${files.length}개${skipped}`;
}

// Where a saved file went, as `certificate_file_save` answers it.
export function savedLine(kind, answer) {
  const path = typeof answer?.path === 'string' ? answer.path : '';
  return kind === 'sample' ? `빈 명단 샘플을 저장했어요: ${path}` : `받는 사람 명단을 저장하고 열었어요: ${path}`;
}

// What the page says once the pictures of a record were kept.
export const photosLine = (count) => `사진 ${Number(count) || 0}장을 증서에 넣었어요.`;
export const namesLine = (names) => `받는 사람 ${names.length}명을 넣었어요: ${names.join(', ')}`;
