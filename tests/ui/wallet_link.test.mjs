import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  satsRvn, offerQrText, clockText, offerStage, reviewLines, approvalLine, linkFacts, identityFacts, pathRows,
  artistFields, artistPublished, artistCheckLine,
} from '../../ui/src/wallet_link.js';
import { CoreFailure } from '../../ui/src/failure.js';
import { shownText } from './shown.mjs';

test('satoshi texts read as RVN without rounding, the largest limits included', () => {
  const cases = [
    ['0', '0 RVN'], ['1', '0.00000001 RVN'], ['150000000', '1.5 RVN'], ['100000000000', '1000 RVN'],
    ['18446744073709551615', '184467440737.09551615 RVN'], ['', '0 RVN'], [undefined, '0 RVN'], ['-5', '0 RVN'],
  ];
  for (const [sats, rvn] of cases) assert.equal(satsRvn(sats), rvn, String(sats));
});

test('the QR carries the offer as the core answered it, members in its order', () => {
  const offer = { v: 1, chain: 'rvn-main', account: 0, desktopKey: 'a'.repeat(64), name: '데스크탑 지갑', xpub: 'xpub6', firstAddress: 'R1', nonce: 'b'.repeat(64), expires: 5 };
  assert.equal(offerQrText(offer), JSON.stringify(offer));
  assert.ok(offerQrText(offer).startsWith('{"v":1,"chain":"rvn-main"'));
});

test('each stage of a pairing has its line; only an answer lets the owner confirm', () => {
  const at = Date.UTC(2026, 0, 2, 3, 4, 5);
  assert.equal(clockText(at, 0), '03:04:05');
  assert.equal(clockText(at, 540), '12:04:05');
  assert.equal(clockText(undefined), '—');
  assert.deepEqual(offerStage(null), { line: '', confirm: false });
  assert.deepEqual(offerStage({ stage: 'waiting', expires: at }, 0),
    { line: '폰 지갑으로 QR 을 읽어 주세요. 03:04:05 까지 읽을 수 있어요.', confirm: false });
  assert.equal(offerStage({ stage: 'cancelled' }).confirm, false);
  assert.deepEqual(offerStage({ stage: 'confirm', code: '000042' }),
    { line: '두 화면의 숫자가 같은지 보세요: 000042', confirm: true, code: '000042' });
  assert.equal(offerStage({ stage: 'confirm', code: null }).line, '두 화면의 숫자가 같은지 보세요: —');
});

test('a review shows amount, fee, total and fingerprint; a short wallet shows only that', () => {
  const review = { id: 'x', short: false, kind: 'fill', to: 'Rto', sats: '150000000', feeSats: '2260', totalSats: '150002260', fingerprint: 'f'.repeat(32), phoneName: '내 폰', expires: 9, isMine: true };
  const seen = reviewLines(review);
  assert.equal(seen.short, false);
  assert.deepEqual(seen.rows, [['폰', '내 폰'], ['받는 주소', 'Rto'], ['금액', '1.5 RVN'], ['수수료', '0.0000226 RVN'],
    ['모두', '1.5000226 RVN'], ['확인 번호', 'f'.repeat(32)]]);
  assert.deepEqual(seen.notes, ['폰 지갑을 채우는 요청이에요.', '이 지갑의 주소로 돌아오는 요청이에요.']);
  assert.deepEqual(reviewLines({ id: 'x', short: true }), { short: true, rows: [], notes: ['지갑 잔액이 모자라요.'] });
  assert.deepEqual(reviewLines({ ...review, kind: 'send', isMine: false }).notes, []);
});

test('an approval tells a new payment from one sent before, and an open outcome without its machine prefix', () => {
  const txid = 'c'.repeat(64);
  assert.deepEqual(approvalLine({ txid }), { text: `보냈어요: ${txid}`, unknown: false, ok: true });
  assert.deepEqual(approvalLine({ txid, again: true }), { text: `이미 보냈어요: ${txid}`, unknown: false, ok: true });
  const lost = 'SENT_UNKNOWN: 보냈는지 확인하지 못했어요. 다시 보내지 말고 거래 내역을 확인해 주세요. (timeout)';
  const cases = [
    [new CoreFailure('wallet_link_approve', lost, 'SentUnknown'), '보냈는지 확인하지 못했어요. 다시 보내지 말고 거래 내역을 확인해 주세요. (timeout)', true],
    [new CoreFailure('wallet_link_approve', '지갑이 잠겨 있어요. 암호를 넣어 주세요.', 'Locked'), '지갑이 잠겨 있어요. 암호를 넣어 주세요.', false],
  ];
  for (const [failure, text, unknown] of cases) {
    const said = approvalLine(null, failure);
    assert.deepEqual([said.ok, said.unknown, shownText(said.failure)], [false, unknown, text], failure.kind);
  }
});

test('links, names and the key guide as rows', () => {
  assert.deepEqual(linkFacts({ name: '내 폰', dailySats: '50000000', spentToday: '1000', revoked: true }),
    [['폰', '내 폰'], ['하루 한도', '0.5 RVN'], ['오늘 쓴 돈', '0.00001 RVN'], ['상태', '끊김']]);
  assert.deepEqual(identityFacts({ now: { pubkey: null }, canonical: { pubkey: 'p' }, legacy: { pubkey: null, history_why: 'w' } }),
    [['이 컴퓨터의 이름', '없음'], ['폰·웹 지갑의 이름', 'p'], ['옛 이름', '—'], ['옛 이름의 글', 'w']]);
  assert.deepEqual(pathRows({ rows: [{ path: 'm/44\'/175\'/7\'/0/0', what: '사람', who: '웹 지갑', note: '메모' }] }),
    [['m/44\'/175\'/7\'/0/0', '사람', '웹 지갑', '메모']]);
  assert.deepEqual(pathRows(null), []);
});

test('the artist profile goes out as typed; publishing and checking read as lines', () => {
  assert.deepEqual(artistFields({ name: ' 민지 ', picture: 'https://p' }), { name: ' 민지 ', about: '', picture: 'https://p', website: '' });
  assert.deepEqual(artistPublished({ ok: ['ws://a', 'ws://b'], failed: [{ relay: 'ws://c', why: 'blocked' }] }),
    { line: '릴레이 2곳에 올렸어요.', failed: ['ws://c: blocked'] });
  assert.deepEqual(artistPublished({}), { line: '릴레이 0곳에 올렸어요.', failed: [] });
  assert.equal(artistCheckLine({ ok: true, why: '' }), '이 자산은 이 컴퓨터의 아티스트 열쇠를 가리킵니다.');
  assert.equal(artistCheckLine({ ok: false, why: '공개 장부 프로필에 열쇠가 안 적혀 있습니다.' }), '공개 장부 프로필에 열쇠가 안 적혀 있습니다.');
});
