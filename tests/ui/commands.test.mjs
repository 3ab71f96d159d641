import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCommandSet } from '../../ui/src/commands.js';
import { failureText, isNotFound } from '../../ui/src/failure.js';
import { shownText } from './shown.mjs';
import { SCREENS, visibleScreens, pickScreen } from '../../ui/src/screens.js';

test('the shell answer for a missing command is told apart from other failures', () => {
  const cases = [
    [{ kind: 'NoCommand', text: 'Command wallet_balance not found' }, true],
    // A body's own text that reads the same is not the shell's answer.
    [{ kind: 'Failed', text: 'Command wallet_balance not found' }, false],
    [{ kind: 'NotFound', text: '주문을 찾지 못했습니다.' }, false],
    [{ kind: 'NodeUnreachable', text: '노드가 꺼져 있습니다' }, false],
    [{ text: 'Command wallet_balance not found' }, false],
    [null, false],
  ];
  for (const [failure, want] of cases) assert.equal(isNotFound(failure), want, JSON.stringify(failure));
});

test('a failure reads as the core text, whatever shape it came in', () => {
  const cases = [
    ['지갑 암호가 맞지 않습니다.', '지갑 암호가 맞지 않습니다.'],
    [{ message: '주소를 만들지 못했습니다.' }, '주소를 만들지 못했습니다.'],
    [{ why: '꺼져 있습니다', code: 3 }, '꺼져 있습니다'],
    [new Error('the answer is gone'), 'the answer is gone'],
    [{ code: -14 }, '{"code":-14}'],
    [null, 'null'],
  ];
  for (const [reason, want] of cases) assert.equal(failureText(reason), want);
});

test('a control hides once its command is found missing, and only then', () => {
  const set = createCommandSet();
  const seen = [];
  set.watch((name, present) => seen.push([name, present]));
  assert.equal(set.usable('services_stop'), true, 'unknown commands are not hidden');
  assert.equal(set.known('services_stop'), undefined);
  set.mark('services_stop', false);
  set.mark('services_stop', false);
  set.mark('mode_get', true);
  assert.equal(set.usable('services_stop'), false);
  assert.equal(set.usable('mode_get'), true);
  assert.deepEqual(seen, [['services_stop', false], ['mode_get', true]], 'a repeated answer tells nobody');
});

test('the navigation shows only screens whose opening command is there', () => {
  const set = createCommandSet();
  for (const s of SCREENS) set.mark(s.probe, ['services_status', 'mode_get', 'wallet_balance'].includes(s.probe));
  const visible = visibleScreens(set);
  assert.deepEqual(visible.map((s) => s.id), ['node', 'wallet', 'settings']);
  assert.equal(pickScreen('orders', visible), 'node', 'a hidden screen falls back to the first');
  assert.equal(pickScreen('wallet', visible), 'wallet');
  assert.equal(pickScreen('wallet', []), null);
  assert.deepEqual(visibleScreens(createCommandSet()), [], 'nothing shows before the probes answered');
});

test('the navigation holds the screens the assistant can open, a node screen, each once', () => {
  const ids = SCREENS.map((s) => s.id);
  for (const id of ['assets', 'wallet', 'create', 'shop', 'orders', 'sales', 'settings', 'node']) assert.ok(ids.includes(id), id);
  assert.equal(new Set(ids).size, ids.length);
});

test('the node own words come under a Korean sentence; an unreachable node is told once by the window', async () => {
  const { nodeFailure, CoreFailure, NODE_UNREACHABLE } = await import('../../ui/src/failure.js');
  // A node out of reach comes with the core's sentence for its case; its
  // English stays in the core's log.
  const away = '노드에 닿지 못했습니다. 노드가 꺼져 있습니다.';
  const cases = [
    [{ kind: 'NodeRefused', text: 'issue: Invalid asset name: MY..SHOP', code: 'INVALID_ASSET_NAME' }, '노드가 이 자산 이름을 받지 않습니다.\n(노드의 말: issue: Invalid asset name: MY..SHOP)', false],
    [{ kind: 'NodeRefused', text: 'sendtoaddress: Insufficient funds', code: 'INSUFFICIENT_FUNDS' }, '잔액이 모자랍니다.\n(노드의 말: sendtoaddress: Insufficient funds)', false],
    [{ kind: 'NodeRefused', text: 'getblock: Block not found' }, '노드가 요청을 거절했습니다.\n(노드의 말: getblock: Block not found)', false],
    // The name decides, not the words: English the core did not name, or a
    // name the page does not word, reads as a refusal.
    [{ kind: 'NodeRefused', text: 'sendtoaddress: Insufficient funds' }, '노드가 요청을 거절했습니다.\n(노드의 말: sendtoaddress: Insufficient funds)', false],
    [{ kind: 'NodeRefused', text: 'bumpfee: Invalid txid', code: 'toString' }, '노드가 요청을 거절했습니다.\n(노드의 말: bumpfee: Invalid txid)', false],
    [{ kind: 'NodeUnreachable', text: away }, away, true],
    [{ kind: 'NodeUnreachable', text: '' }, NODE_UNREACHABLE, true],
  ];
  for (const [failure, want, unreachable] of cases) assert.deepEqual(nodeFailure(failure), { text: want, unreachable }, failure.text);
  // The kind decides, not the text: the core's own sentences are shown as
  // they are, whatever they say or look like.
  for (const text of ['지갑이 잠겨 있습니다. 암호가 필요합니다.', 'ISSUE_BUSY: 발행 중입니다', '', 'Malformed .cookie file',
    'getblock: Block not found', 'sendtoaddress: Insufficient funds']) {
    for (const kind of ['Failed', 'Upstream', 'Conflict', 'WrongPassphrase']) assert.equal(nodeFailure({ kind, text }), null, `${kind} ${text}`);
  }
  assert.equal(nodeFailure({ kind: 'NodeRefused', text: '' }), null);

  const refused = new CoreFailure('issue_asset', 'issue: Invalid asset name: RVN', 'NodeRefused', 'INVALID_ASSET_NAME');
  assert.equal(refused.unreachable, false);
  assert.deepEqual([refused.kind, refused.code], ['NodeRefused', 'INVALID_ASSET_NAME']);
  assert.match(shownText(refused), /^노드가 이 자산 이름을 받지 않습니다\.\n/);
  // The cards say nothing of an unreachable node; the window tells it.
  const gone = new CoreFailure('wallet_balance', away, 'NodeUnreachable');
  assert.equal(shownText(gone), '');
  assert.equal(gone.unreachable, true);
  assert.equal(shownText(gone, { sayUnreachable: true }), away);
  assert.equal(new CoreFailure('wallet_balance', 'Command wallet_balance not found', 'NoCommand').notFound, true);
  assert.equal(new CoreFailure('wallet_balance', 'Command wallet_balance not found').notFound, false);
});
