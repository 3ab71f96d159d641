import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  workNames, issueArgs, stepMissing, noRecordLine, nextStep, resolveLine, finishedRows, stepNames, issueQuestion, fundsShort, countMismatch, printedLine, verifyHostLine, statusFacts, namesOf,
  takenLines, txStateLine, restartLine, detailsFields, detailsOf,
} from '../../ui/src/create.js';

test('works are named under the brand, upper-cased, blanks dropped', () => {
  assert.deepEqual(workNames('ACME', ' a1, b-2\n c3 ,,'), ['ACME#A1', 'ACME#B-2', 'ACME#C3']);
  assert.deepEqual(workNames('ACME', ''), []);
});

test('each step sends only what it uses', () => {
  assert.deepEqual(issueArgs({ step: 'brand', brand: 'ACME', names: ['ACME#A'], quantity: 5, historyId: 'h' }),
    { step: 'brand', brand: 'ACME', names: [], quantity: 0, historyId: 'h' });
  assert.deepEqual(issueArgs({ step: 'ticket', brand: 'ACME', names: ['ACME/VIP'], quantity: 20, passphrase: 'p' }),
    { step: 'ticket', brand: 'ACME', names: ['ACME/VIP'], quantity: 20, passphrase: 'p' });
  assert.deepEqual(issueArgs({ step: 'uniques', brand: 'ACME', names: ['ACME#A'], fingerprint: 'Qm1', passphrase: '' }),
    { step: 'uniques', brand: 'ACME', names: ['ACME#A'], quantity: 0, ipfsHash: 'Qm1' });
});

test('the next step follows the entry; none while a send is open or once done', () => {
  const rows = [
    [{ status: 'started', kind: 'work' }, 'brand'],
    [{ status: 'brand-sent', kind: 'work' }, 'uniques'],
    [{ status: 'brand-sent', kind: 'ticket' }, 'ticket'],
    [{ status: 'sending' }, null],
    [{ status: 'sent-unknown' }, null],
    [{ status: 'done' }, null],
    [null, null],
  ];
  for (const [entry, step] of rows) assert.equal(nextStep(entry), step, JSON.stringify(entry));
});

test('only a check that says not-sent offers the owner to settle it so', () => {
  assert.equal(resolveLine({ state: 'unknown', waited: 600 }).notSent, false);
  assert.match(resolveLine({ state: 'unknown', waited: 600 }).text, /10분/);
  assert.equal(resolveLine({ state: 'not-sent', waited: 4000 }).notSent, true);
  assert.equal(resolveLine({ state: 'done', entry: {} }).text, '정리됐어요: 끝남');
  assert.equal(resolveLine(null).notSent, false);
});

test('finished rows keep what can be shown', () => {
  assert.deepEqual(finishedRows([{ id: 'a', title: 't', brand: 'B', names: ['B#1', 3], done_at: 9, kind: 'work' },
    { id: 'b', kind: 'ticket' }, { title: 'x' }, null]),
  [{ id: 'a', title: 't', brand: 'B', names: ['B#1'], doneAt: 9, printable: true },
    { id: 'b', title: '', brand: '', names: [], doneAt: 0, printable: false }]);
  assert.deepEqual(finishedRows({}), []);
});

test('each step asks with the RVN it burns: the brand, the tickets, every work', () => {
  assert.deepEqual(stepNames('brand', 'ACME', []), ['ACME']);
  assert.deepEqual(stepNames('uniques', 'ACME', ['ACME#A1', 'ACME#B2']), ['ACME#A1', 'ACME#B2']);
  const rows = [
    [{ step: 'brand', brand: 'ACME' }, [500], '공개 장부에 브랜드 하나를 등록합니다: ACME. 500 RVN이 태워지며 돌려받을 수 없습니다 (보내는 수수료는 따로 조금 듭니다). 등록할까요?'],
    [{ step: 'ticket', brand: 'ACME', names: ['ACME/VIP'], quantity: 20 }, [100], 'ACME/VIP 티켓을 20장 만듭니다. 100 RVN이 태워지며 돌려받을 수 없습니다 (보내는 수수료는 따로 조금 듭니다). 만들까요?'],
    [{ step: 'uniques', brand: 'ACME', names: ['ACME#A1', 'ACME#B2'] }, [5, 5], '2개를 만듭니다: ACME#A1, ACME#B2. 10 RVN이 태워지며 돌려받을 수 없습니다 (보내는 수수료는 따로 조금 듭니다). 만들까요?'],
    // A burn the core did not give is never guessed as a sum.
    [{ step: 'uniques', brand: 'ACME', names: ['ACME#A1', 'ACME#B2'] }, [5, null], '2개를 만듭니다: ACME#A1, ACME#B2. 만들 때 RVN이 태워지며 돌려받을 수 없습니다 (보내는 수수료는 따로 조금 듭니다). 만들까요?'],
    [{ step: 'brand', brand: 'ACME' }, [], '공개 장부에 브랜드 하나를 등록합니다: ACME. 만들 때 RVN이 태워지며 돌려받을 수 없습니다 (보내는 수수료는 따로 조금 듭니다). 등록할까요?'],
  ];
  for (const [args, burns, question] of rows) {
    assert.equal(issueQuestion(args, burns), question, JSON.stringify(args));
    assert.doesNotMatch(question, /\(를\)|\(가\)|\(는\)/);
  }
});

test('a step the wallet cannot pay is said with its need and the balance, and not asked', () => {
  const brand = { step: 'brand', brand: 'DALBIT' };
  assert.equal(fundsShort(brand, [500], 16.5),
    '브랜드 등록에는 500 RVN과 보내는 수수료가 듭니다. 지갑에는 16.5 RVN만 있어 보내지 않았습니다. RVN을 더 받은 뒤에 다시 해 주세요.');
  // The fee comes on top: exactly the burn is short, a little more is not.
  assert.notEqual(fundsShort(brand, [500], 500), null);
  assert.equal(fundsShort(brand, [500], 500.1), null);
  assert.match(fundsShort({ step: 'uniques', names: ['D#A1', 'D#A2'] }, [5, 5], 3), /^2개를 만드는 데는 10 RVN과/);
  assert.match(fundsShort({ step: 'ticket', names: ['D/VIP'] }, [100], 0), /^티켓을 만드는 데는 100 RVN과/);
  // Unknown burns or balance: nothing is said, the question decides.
  assert.equal(fundsShort(brand, [null], 1), null);
  assert.equal(fundsShort(brand, [500], undefined), null);
});

test('works whose names do not make the count typed are named before any question', () => {
  assert.equal(countMismatch('uniques', ['DALBIT#A1'], '2'),
    '「장수」는 2인데 적은 이름은 1개입니다 (DALBIT#A1). 이름을 2개 적거나 「장수」를 고쳐 주세요.');
  for (const [step, names, count] of [['uniques', ['A#1', 'A#2'], '2'], ['uniques', ['A#1'], ''], ['ticket', ['A/V'], '20'], ['brand', [], '3']])
    assert.equal(countMismatch(step, names, count), null, `${step} ${count}`);
});

test('a printout says where it went, and the host line what the papers carry', () => {
  assert.equal(printedLine({ path: '/home/a/printouts/certificate-x.html' }),
    '증서를 브라우저로 열었습니다. 인쇄하거나 PDF로 저장하려면 Ctrl+P를 누르세요. 파일: /home/a/printouts/certificate-x.html');
  assert.doesNotMatch(printedLine(null), /⌘/);
  assert.match(verifyHostLine('verify.example.com'), /verify\.example\.com\/verify/);
  assert.match(verifyHostLine(''), /찍지 않습니다/);
});

test('the record upkeep reads the wizard\'s checks, names, a transaction and a restart in Korean', () => {
  const rvn = (n) => `${n} RVN`;
  assert.deepEqual(statusFacts({ brands: ['A', 'B'], pending: [], spendable: 12.5, locked: true }, rvn), [
    ['내 브랜드', 'A, B'], ['확인을 기다리는 브랜드', '없음'], ['쓸 수 있는 돈', '12.5 RVN'], ['지갑', '잠김 (만들 때 암호가 필요해요)'],
  ]);
  assert.deepEqual(namesOf(' dalbit, Dalbit#a1\nDALBIT '), ['DALBIT', 'DALBIT#A1']);
  assert.deepEqual(takenLines(['A', 'B'], [true, false]), ['A: 이미 있는 이름이에요', 'B: 아직 없는 이름이에요']);
  for (const [n, want] of [[0, '아직 블록에 들어가지 않았어요 (확인 0번).'], [3, '블록에 기록됐어요 (확인 3번).'], [-2, '다른 거래와 부딪혀 기록되지 않을 거래예요.']]) {
    assert.equal(txStateLine(n), want);
  }
  assert.equal(restartLine({ kept: '/d/create_history.json.broken', fingerprints: 2 }),
    '망가진 기록을 옆에 두고 새로 시작했어요. 옮겨 둔 파일: /d/create_history.json.broken · 지킨 파일 지문 2개');
});

test('the details form sends every field it holds and keeps the language, never the rows', () => {
  const entry = { id: 'x', display_title: '수료증', recipients: ['김', '이'], lang: 'en', rows: [{ name: '김' }], issuer: '' };
  const fields = detailsFields(entry);
  assert.deepEqual(fields, { display_title: '수료증', description: '', issuer: '', signer: '', issued_on: '', template: '', recipients: '김\n이' });
  assert.deepEqual(detailsOf({ ...fields, issuer: ' 공방 ', recipients: '김\n\n 박 ' }, entry),
    { display_title: '수료증', issuer: '공방', recipients: ['김', '박'], lang: 'en' });
});

test('a step names what it lacks before the core is asked', () => {
  const cases = [
    ['uniques', '', '2', '「작품·티켓 이름」에 만들 작품의 이름을 적어 주세요. 여러 개는 쉼표로 나눕니다.'],
    ['uniques', ' , ', '2', '「작품·티켓 이름」에 만들 작품의 이름을 적어 주세요. 여러 개는 쉼표로 나눕니다.'],
    ['uniques', 'a1', '0', null],
    ['ticket', '', '2', '「작품·티켓 이름」에 티켓 이름을 적어 주세요.'],
    ['ticket', 'vip', '0', '「장수」에 만들 티켓 수를 1 이상의 숫자로 적어 주세요.'],
    ['ticket', 'vip', '1.5', '「장수」에 만들 티켓 수를 1 이상의 숫자로 적어 주세요.'],
    ['ticket', 'vip', '2', null],
    ['brand', '', '', null],
  ];
  for (const [step, items, count, want] of cases) assert.equal(stepMissing(step, items, count), want, `${step} ${items} ${count}`);
});

test('a dropped file with no record to go to says why', () => {
  assert.equal(noRecordLine(null), '사진이나 명단을 넣을 증서 기록을 먼저 만들어 주세요.');
  assert.match(noRecordLine({ kind: 'work', status: 'brand-sent' }), /^지금 만드는 기록은 아직 끝나지 않았습니다/);
  assert.match(noRecordLine({ kind: 'ticket', status: 'started' }), /^티켓 기록에는/);
});
