import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  uploadOf, UPLOAD_MAX_BYTES, bytesText, readStorageMax, configValue, configText, cidOf, linkLines, base64Text, jsonDoc, kindText,
} from '../../ui/src/ipfs.js';

test('a picked file goes to the core as one number per byte, and a too big one is refused first', () => {
  const bytes = Uint8Array.from([0, 1, 127, 128, 255]);
  assert.deepEqual(uploadOf('menu.png', bytes.buffer), { file: { name: 'menu.png', bytes: [0, 1, 127, 128, 255] } });
  assert.deepEqual(uploadOf('empty.txt', new ArrayBuffer(0)), { file: { name: 'empty.txt', bytes: [] } });
  assert.ok(uploadOf('edge.bin', new Uint8Array(UPLOAD_MAX_BYTES)).file);
  assert.match(uploadOf('movie.mp4', new Uint8Array(UPLOAD_MAX_BYTES + 1)).error, /^movie\.mp4: 8\.0 MB보다 큰 파일/);
});

test('sizes read in binary units', () => {
  const cases = [[0, '0 B'], [1023, '1023 B'], [1024, '1.0 KB'], [1536, '1.5 KB'], [10 * 1024 * 1024, '10 MB'],
    [10 * 1024 ** 3 - 1, '9.9 GB'], [2 * 1024 ** 4, '2.0 TB'], [5 * 1024 ** 5, '5120 TB'], [-1, '—'], [NaN, '—'], ['12', '—']];
  for (const [n, want] of cases) assert.equal(bytesText(n), want, String(n));
});

test('the storage limit takes 5 to 500 gigabytes, with or without the unit', () => {
  for (const [text, want] of [['5', 5], ['500', 500], [' 20GB ', 20], ['10 gb', 10], ['7.5', 7.5]]) assert.deepEqual(readStorageMax(text), { gb: want }, text);
  for (const text of ['4', '501', '', 'abc', '10TB', '-20']) assert.match(readStorageMax(text).error, /5GB 에서 500GB/, text);
});

test('each kind of setting is written the way the file store reads it', () => {
  const ok = [
    ['size', ' 20gb ', { value: '20GB', isJson: false }],
    ['size', '1.5 TB', { value: '1.5TB', isJson: false }],
    ['duration', '1h', { value: '1h', isJson: false }],
    ['duration', '1h30m', { value: '1h30m', isJson: false }],
    ['number', '040', { value: '40', isJson: true }],
    ['switch', 'true', { value: 'true', isJson: true }],
    ['switch', 'false', { value: 'false', isJson: true }],
  ];
  for (const [type, text, want] of ok) assert.deepEqual(configValue({ type }, text), want, `${type} ${text}`);
  const bad = [['size', '20'], ['size', 'GB'], ['duration', '1 hour'], ['duration', ''], ['number', '-1'], ['number', '9.5'], ['switch', 'yes'], ['color', 'red']];
  for (const [type, text] of bad) assert.ok(configValue({ type }, text).error, `${type} ${text}`);
  assert.equal(configText(true), 'true');
  assert.equal(configText(96), '96');
  assert.equal(configText('1h'), '1h');
  assert.equal(configText(undefined), '');
});

test('only a version-0 CID is offered for keeping', () => {
  const good = 'QmYwAPJzv5CZsnA625s3Xf2nemtYgPpHdWEz79ojWnPbdG';
  assert.equal(cidOf(` ${good} `), good);
  for (const bad of [good.slice(0, -1), `${good}x`, good.replace('Y', '0'), 'bafybeigdyrzt5sfp7udm7hu76uh7y26nf3efuylqabf3oclgtqy55fbzdi', '']) {
    assert.equal(cidOf(bad), null, bad);
  }
});

test('the link report tells how many files are kept and names the ones at risk', () => {
  const report = { meaning: '공개 장부는 …', assets: 5, with_file: 3, kept: 1, at_risk: 2, at_risk_names: ['CAFE', 'CAFE/COUPON'], gc_period: '1h' };
  assert.deepEqual(linkLines(report), [
    { kind: 'muted', text: '공개 장부는 …' },
    { kind: 'ok', text: '파일이 붙은 내 자산 3개 중 1개를 이 컴퓨터가 보존하고 있습니다.' },
    { kind: 'error', text: '보존하지 않은 파일 2개: CAFE, CAFE/COUPON' },
    { kind: 'muted', text: '정리 주기: 1h' },
  ]);
  // The core names at most a few; the rest is said to be more.
  assert.match(linkLines({ ...report, at_risk: 12 })[2].text, /12개: CAFE, CAFE\/COUPON 외$/);
  assert.equal(linkLines({ ...report, at_risk: 0, at_risk_names: [] }).some((l) => l.kind === 'error'), false);
});

test('a file read back becomes text and, when it is one, a metadata document', () => {
  const doc = { rip0014: { metadata: { name: '카페 쿠폰' } } };
  const b64 = Buffer.from(JSON.stringify(doc), 'utf8').toString('base64');
  assert.deepEqual(jsonDoc(base64Text(b64)), doc);
  assert.equal(jsonDoc('그냥 글'), null);
  assert.equal(jsonDoc('12'), null);
});

test('what a CID holds reads in a few words', () => {
  const cases = [
    [{ available: false }, '지금 이 컴퓨터에서 열 수 없습니다.'],
    [{ available: true, is_image: true, mime: 'image/png', size: 2048 }, '사진 · 2.0 KB'],
    [{ available: true, is_dir: true, entries: [{}, {}], mime: 'text/html', size: null }, '폴더 (2개)'],
    [{ available: true, mime: 'application/json', size: 10 }, 'application/json · 10 B'],
  ];
  for (const [kind, want] of cases) assert.equal(kindText(kind), want);
});
