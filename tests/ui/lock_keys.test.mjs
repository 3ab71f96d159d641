import { test } from 'node:test';
import assert from 'node:assert/strict';
import { atomsText, keyRefusal, exportLine, keyFoundLine, txFacts, txOutputLines } from '../../ui/src/lock_keys.js';

test('whole satoshis read as RVN exactly, grouped, with no float rounding', () => {
  const cases = [
    ['0', '0 RVN'], [1, '0.00000001 RVN'], ['200000000', '2 RVN'], ['299774000', '2.99774 RVN'],
    ['123456789012345678', '1,234,567,890.12345678 RVN'], ['-5', '—'], ['1.5', '—'], [undefined, '—'],
  ];
  for (const [atoms, want] of cases) assert.equal(atomsText(atoms), want, String(atoms));
});

test('a refused key is told by its kind, anything else in the core words', () => {
  assert.equal(keyRefusal({ kind: 'Conflict', message: 'EXISTS:…' }), '이 상품에는 이미 다른 열쇠가 있어요. 덮어쓰지 않았어요.');
  assert.equal(keyRefusal({ kind: 'UnreadableNotSaved', message: 'EXISTS:…' }), '이 상품의 열쇠 파일을 읽지 못했어요. 덮어쓰지 않았어요.');
  // Anything else goes on the line in the core's words, which only the failure's helpers write.
  for (const other of [{ kind: 'Failed', message: '열쇠 값이 올바르지 않아요.' }, { kind: 'NodeUnreachable', message: '', unreachable: true }]) {
    assert.equal(keyRefusal(other), undefined, other.kind);
  }
});

test('an export counts only with its path and its check passed; a found key is never shown', () => {
  assert.equal(exportLine({ ok: true, path: '/usb/a.qnlock', verified: true }).text, '열쇠 백업 파일을 저장하고 다시 열어 확인했습니다: /usb/a.qnlock');
  for (const r of [{ ok: true, verified: true }, { ok: true, path: '/usb/a', verified: false }, null]) {
    assert.equal(exportLine(r).error, '백업 파일을 확인하지 못했어요.');
  }
  assert.equal(keyFoundLine('CANDLE', { hex: 'a'.repeat(64) }).includes('a'.repeat(8)), false);
  assert.match(keyFoundLine('CANDLE', { hex: null }), /없습니다/);
});

test('each output reads as its amount and address, its script kept apart', () => {
  assert.deepEqual(txOutputLines({ outputs: [{ atoms: '150000000', address: 'RPAY', scriptHex: '76a914' },
    { atoms: '0', address: null, scriptHex: '6a04' }] }), [
    { text: '1.5 RVN → RPAY', script: '76a914' },
    { text: '0 RVN → 주소 없는 출력 (기록 등)', script: '6a04' },
  ]);
});

test('a payment not yet in a block has no confirmations and no height', () => {
  assert.deepEqual(txFacts({ txid: 'ab', confirmations: 0, blockHeight: null, inputAddresses: [] }),
    [['거래 번호', 'ab'], ['확인', '아직 블록에 없음'], ['블록', '—'], ['보낸 주소', '—']]);
});
