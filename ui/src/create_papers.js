// The certificates' pure parts: what a dropped file is to the wizard,
// pictures as data URLs, the recipient tables it reads and writes, and
// what the page says of each.
import { bytesText } from './ipfs.js';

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

// The names of a recipient table: the first column of each row, a header
// row ("이름", "name") and blank rows left out. Quoted cells may hold
// commas and doubled quotes.
export function tableNames(text) {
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
  const names = rows.map((r) => String(r[0] ?? '').trim()).filter(Boolean);
  if (names.length && ['이름', 'name', '받는 사람'].includes(names[0].toLowerCase())) names.shift();
  return names;
}

// A recipient table as CSV text: the header, then one name a row, each
// quoted when it must be. Spreadsheets read the leading mark as UTF-8.
export function namesTable(names) {
  const cell = (v) => (/[",\r\n]/.test(v) ? `"${v.replace(/"/g, '""')}"` : v);
  return `\uFEFF이름\n${(Array.isArray(names) ? names : []).map((n) => cell(String(n))).join('\n')}${names && names.length ? '\n' : ''}`;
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
