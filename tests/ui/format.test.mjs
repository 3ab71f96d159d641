import { test } from 'node:test';
import assert from 'node:assert/strict';
import { rvn, count, percent, elapsed, when, clock, withParticle } from '../../ui/src/format.js';
import { readSend, newRequestId, COMMA_REFUSED } from '../../ui/src/send.js';
import { MODES, modeLabel, awakeWhy, servesShop } from '../../ui/src/modes.js';

test('RVN amounts: 8 decimals at most, zeros dropped, thousands grouped', () => {
  const cases = [
    [0, '0 RVN'],
    [1.5, '1.5 RVN'],
    [12345.6789, '12,345.6789 RVN'],
    [0.00000001, '0.00000001 RVN'],
    [0.000000004, '0 RVN'],
    [0.123456789, '0.12345679 RVN'],
    [-2.25, '-2.25 RVN'],
    ['21000000.00000000', '21,000,000 RVN'],
    [undefined, '—'],
    ['abc', '—'],
  ];
  for (const [amount, want] of cases) assert.equal(rvn(amount), want, String(amount));
});

test('counts, percents and elapsed times', () => {
  assert.equal(count(1234567), '1,234,567');
  assert.equal(count(null), '—');
  assert.equal(percent(0.99999), '99.9%', 'never rounds up to a finished sync');
  assert.equal(percent(1.2), '100.0%');
  assert.equal(percent(undefined), '—');
  const times = [[0, '0초'], [59999, '59초'], [65000, '1분 05초'], [3600000 + 120000, '1시간 02분'], [-5, '0초']];
  for (const [ms, want] of times) assert.equal(elapsed(ms), want, String(ms));
});

test('times are shown in the given zone, and nothing for no time', () => {
  assert.match(when(1700000000, 'Asia/Seoul'), /2023\. 11\. 15\. 07:13/);
  assert.match(when(1700000000, 'UTC'), /2023\. 11\. 14\. 22:13/);
  assert.equal(when(null), '—');
  assert.equal(when(0), '—');
});

test('the send form refuses what the core would refuse, in the owner words', () => {
  const cases = [
    ['', '1', false],
    ['  RAddr  ', '1.5', true],
    ['RAddr', '0', false],
    ['RAddr', '1,000.5', true],
    ['RAddr', '1.123456789', false],
    ['RAddr', '-1', false],
    ['RAddr', '1e3', false],
  ];
  for (const [address, amount, ok] of cases) assert.equal(readSend(address, amount).ok, ok, `${address}/${amount}`);
  assert.deepEqual(readSend('  RAddr ', '1,000.5'), { ok: true, address: 'RAddr', amount: 1000.5, readAs: '1,000.5을(를) 1000.5(으)로 읽었습니다.' });
  // "0,5" is never five RVN.
  assert.deepEqual(readSend('RAddr', '0,5'), { ok: false, error: COMMA_REFUSED });
});

test('request ids stay within what the core accepts', () => {
  const id = newRequestId('a'.repeat(300));
  assert.ok(id.length <= 128);
  assert.match(newRequestId('0f1e2d3c'), /^[A-Za-z0-9-]{1,128}$/);
});

test('modes: three labels with a sentence each; other answers shown as they are', () => {
  assert.deepEqual(MODES.map((m) => [m.id, m.label]), [['help', '돕기'], ['wallet', '지갑'], ['shop', '장사']]);
  for (const m of MODES) assert.ok(m.says.length > 10);
  assert.equal(modeLabel({ mode: '', chosen: false, inferred: false }), '아직 고르지 않았습니다');
  assert.equal(modeLabel({ mode: 'shop', chosen: true, inferred: true }), '장사 (가게 정보를 보고 정했습니다)');
  assert.equal(modeLabel({ mode: 'market', chosen: true, inferred: false }), 'market');
});

test('why the computer is kept awake is said in words, never as the core\'s code', () => {
  assert.equal(awakeWhy('shop'), '가게 모드라서 밤새 들어오는 입금을 받도록 깨워 둡니다.');
  assert.equal(awakeWhy('reindex'), '노드가 블록을 다시 훑는 동안 깨워 둡니다.');
  for (const code of ['', 'something new', 'toString', undefined]) assert.equal(awakeWhy(code), '', String(code));
});

test('only the wallet mode serves no shop', () => {
  assert.equal(servesShop({ mode: 'wallet', chosen: true }), false);
  for (const answer of [{ mode: 'shop', chosen: true }, { mode: 'help', chosen: true }, null, {}]) assert.equal(servesShop(answer), true, JSON.stringify(answer));
});

test('particles follow the word before them', () => {
  const cases = [
    ['도장', '으로/로', '도장으로'], ['로고', '으로/로', '로고로'], ['도장', '을/를', '도장을'], ['로고', '을/를', '로고를'],
    ['사진', '이/가', '사진이'], ['로고', '이/가', '로고가'], ['서울', '으로/로', '서울로'], ['물', '을/를', '물을'],
    ['', '을/를', '를'],
  ];
  for (const [word, pair, said] of cases) assert.equal(withParticle(word, pair), said, `${word} ${pair}`);
});

test('the clock reads hours, minutes and seconds on a 24-hour dial', () => {
  assert.equal(clock(Date.UTC(2026, 11, 30, 14, 3, 21, 900), 'UTC'), '14:03:21');
  assert.equal(clock(Date.UTC(2026, 11, 30, 0, 0, 5), 'Asia/Seoul'), '09:00:05');
});
