import { test } from 'node:test';
import assert from 'node:assert/strict';
import { displayModeLine } from '../../ui/src/display.js';

test('the display mode line names the mode and a missing tray', () => {
  const cases = [
    [{ settings: { mode: 'chip' }, supports: { tray: true } }, '지금: 칩 (아주 작게)'],
    [{ settings: { mode: 'window' }, supports: { tray: false } }, '지금: 큰 창 (트레이가 없어 큰 창만 쓸 수 있어요)'],
    [{ settings: { mode: 'dock' }, supports: { tray: true } }, '—'],
    [null, '—'],
  ];
  for (const [answer, line] of cases) assert.equal(displayModeLine(answer), line);
});
