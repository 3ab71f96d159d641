import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  fileKind, pictureUrl, csvNames, namesTable, workbookNames, rosterNames, textBase64, droppedLine, SAMPLE_TABLE,
} from '../../ui/src/create_papers.js';

test('a dropped file is a table or a picture by its extension, in any case', () => {
  for (const [name, kind] of [['명단.XLSX', 'table'], ['a.csv', 'table'], ['old.xls', 'table'], ['사진.JPEG', 'image'], ['x.heic', 'image'],
    ['notes.txt', null], ['archive.tar.gz', null], ['noext', null], ['ends.', null]]) assert.equal(fileKind(name), kind, name);
});

test('a picture is offered as the type its name says', () => {
  assert.equal(pictureUrl({ name: 'a.JPG', data: 'AAA=' }), 'data:image/jpeg;base64,AAA=');
  assert.equal(pictureUrl({ name: 'b.png', data: 'BBB=' }), 'data:image/png;base64,BBB=');
  assert.equal(pictureUrl({ name: 'c.gif', data: '' }), 'data:image/gif;base64,');
});

test('a CSV table gives its first column, the header and blank rows left out', () => {
  assert.deepEqual(csvNames('\uFEFF이름,과정\r\n김하나,도예\r\n\r\n"이, ""두리""",목공\n  박세나  \n'), ['김하나', '이, "두리"', '박세나']);
  assert.deepEqual(csvNames('Name\nAnn'), ['Ann']);
  assert.deepEqual(csvNames('이름\n'), []);
  assert.deepEqual(csvNames(''), []);
});

test('the table the page writes reads back as the same names', () => {
  const names = ['김하나', '이, 두리', 'say "hi"'];
  assert.deepEqual(csvNames(namesTable(names)), names);
  assert.equal(namesTable([]), '\uFEFF이름\n');
  assert.deepEqual(csvNames(SAMPLE_TABLE), ['홍길동', '김하나']);
  assert.equal(Buffer.from(textBase64('이름'), 'base64').toString('utf8'), '이름');
});

// A ZIP archive of stored or deflated files, as a spreadsheet program writes one.
async function zip(files, deflate) {
  const enc = new TextEncoder();
  const parts = [];
  const central = [];
  let offset = 0;
  for (const [name, text] of Object.entries(files)) {
    const plain = enc.encode(text);
    const packed = deflate
      ? new Uint8Array(await new Response(new Blob([plain]).stream().pipeThrough(new CompressionStream('deflate-raw'))).arrayBuffer())
      : plain;
    const n = enc.encode(name);
    const local = Buffer.alloc(30);
    local.writeUInt32LE(0x04034b50, 0);
    local.writeUInt16LE(deflate ? 8 : 0, 8);
    local.writeUInt32LE(packed.length, 18);
    local.writeUInt32LE(plain.length, 22);
    local.writeUInt16LE(n.length, 26);
    const head = Buffer.alloc(46);
    head.writeUInt32LE(0x02014b50, 0);
    head.writeUInt16LE(deflate ? 8 : 0, 10);
    head.writeUInt32LE(packed.length, 20);
    head.writeUInt32LE(plain.length, 24);
    head.writeUInt16LE(n.length, 28);
    head.writeUInt32LE(offset, 42);
    parts.push(local, n, packed);
    central.push(head, n);
    offset += 30 + n.length + packed.length;
  }
  const dir = Buffer.concat(central);
  const end = Buffer.alloc(22);
  end.writeUInt32LE(0x06054b50, 0);
  end.writeUInt16LE(Object.keys(files).length, 8);
  end.writeUInt16LE(Object.keys(files).length, 10);
  end.writeUInt32LE(dir.length, 12);
  end.writeUInt32LE(offset, 16);
  return new Uint8Array(Buffer.concat([...parts, dir, end]));
}

const BOOK = {
  '[Content_Types].xml': '<Types/>',
  'xl/sharedStrings.xml': '<sst><si><t>이름</t></si><si><t>김하나</t></si><si><r><t>이</t></r><r><t xml:space="preserve">두리 &amp; 셋</t></r></si><si><t>도예</t></si></sst>',
  'xl/worksheets/sheet1.xml': '<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>3</v></c></row>'
    + '<row r="2"><c r="A2" t="s"><v>1</v></c><c r="B2" t="s"><v>3</v></c></row><row r="3"><c r="A3" t="s"><v>2</v></c></row>'
    + '<row r="4"><c r="A4"/><c r="AA4" t="inlineStr"><is><t>no</t></is></c></row><row r="5"><c r="A5" t="inlineStr"><is><t>박&#xC138;나</t></is></c></row></sheetData></worksheet>',
};

test('a workbook gives the first column of its first sheet, stored or deflated', async () => {
  for (const deflate of [false, true]) {
    assert.deepEqual(await workbookNames(await zip(BOOK, deflate)), ['김하나', '이두리 & 셋', '박세나'], `deflate ${deflate}`);
  }
  assert.equal(await workbookNames(new TextEncoder().encode('이름\n김하나')), null);
  assert.equal(await workbookNames(await zip({ 'a.txt': 'x' }, true)), null);
});

test('a dropped roster is read by its name; an xls is not read here', async () => {
  const book = Buffer.from(await zip(BOOK, true)).toString('base64');
  assert.deepEqual(await rosterNames({ name: '명단.XLSX', data: book }), ['김하나', '이두리 & 셋', '박세나']);
  assert.deepEqual(await rosterNames({ name: 'a.csv', data: textBase64('이름\n김하나\n') }), ['김하나']);
  assert.equal(await rosterNames({ name: 'old.xls', data: 'AAAA' }), null);
});

test('what a dropped path holds', () => {
  assert.equal(droppedLine({ folder: false, name: 'a.png', files: [{ rel: '', size: 2048 }], skipped: 0 }), '파일 · 2.0 KB');
  assert.equal(droppedLine({ folder: true, name: 'p', files: [{ rel: 'a', size: 1 }, { rel: 'b', size: 1 }], skipped: 0 }), '폴더 · 파일 2개');
  assert.equal(droppedLine({ folder: true, name: 'p', files: [], skipped: 3 }), '폴더 · 파일 0개 · 건너뛴 것 3개(바로가기·너무 깊은 폴더)');
  assert.equal(droppedLine(null), '');
});
