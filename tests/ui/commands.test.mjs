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
