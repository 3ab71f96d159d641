import { test } from 'node:test';
import assert from 'node:assert/strict';
import { createCommandSet } from '../../ui/src/commands.js';
import { failureText, isNotFound } from '../../ui/src/failure.js';
import { SCREENS, visibleScreens, pickScreen } from '../../ui/src/screens.js';

test('the shell text for a missing command is told apart from other failures', () => {
  const cases = [
    ['Command wallet_balance not found', 'wallet_balance', true],
    ['Command wallet_balance not found', 'mode_get', false],
    ['Command wallet_balance not found.', 'wallet_balance', false],
    ['노드가 꺼져 있습니다', 'wallet_balance', false],
    ['', 'wallet_balance', false],
  ];
  for (const [text, name, want] of cases) assert.equal(isNotFound(text, name), want, `${text} / ${name}`);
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
  const cookie = 'Could not read /home/me/.raven/.cookie, and dorod.conf has no rpcuser/rpcpassword. The node is probably not running, or was started without server=1.';
  const cases = [
    ['issue: Invalid asset name: MY..SHOP', '노드가 이 자산 이름을 받지 않습니다.\n(노드의 말: issue: Invalid asset name: MY..SHOP)', false],
    ['sendtoaddress: Insufficient funds', '잔액이 모자랍니다.\n(노드의 말: sendtoaddress: Insufficient funds)', false],
    ['getblock: Block not found', '노드가 요청을 거절했습니다.\n(노드의 말: getblock: Block not found)', false],
    [cookie, `${NODE_UNREACHABLE}\n(노드의 말: ${cookie})`, true],
    ['Malformed .cookie file', `${NODE_UNREACHABLE}\n(노드의 말: Malformed .cookie file)`, true],
  ];
  for (const [text, want, unreachable] of cases) assert.deepEqual(nodeFailure(text), { text: want, unreachable }, text);
  // The core's own sentences are shown as they are.
  for (const text of ['지갑이 잠겨 있습니다. 암호가 필요합니다.', 'ISSUE_BUSY: 발행 중입니다', '']) assert.equal(nodeFailure(text), null, text);

  const refused = new CoreFailure('issue_asset', 'issue: Invalid asset name: RVN', false);
  assert.equal(refused.unreachable, false);
  assert.match(refused.message, /^노드가 이 자산 이름을 받지 않습니다\.\n/);
  // The cards say nothing of an unreachable node; the window tells it.
  const away = new CoreFailure('wallet_balance', cookie, false);
  assert.equal(away.message, '');
  assert.equal(away.unreachable, true);
  assert.ok(away.detail.includes(cookie));
});
