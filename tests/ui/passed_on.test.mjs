import { test } from 'node:test';
import assert from 'node:assert/strict';
import { markEdit, piecesOf, typedInput } from '../../ui/src/passed_on.js';

// A box's text after a run of edits, each [text after, caret after, inputType].
function edited(steps) {
  let text = '';
  let marks = [];
  for (const [after, caret, kind] of steps) {
    marks = markEdit(marks, text, after, caret, !typedInput(kind));
    text = after;
  }
  return piecesOf(text, marks);
}

const typed = (text) => ({ text, passed_on: false });
const pasted = (text) => ({ text, passed_on: true });

test('a paste or a drop is passed on, typing is not, and each keeps its own through later edits', () => {
  const cases = [
    ['typed only', [['라떼', 2, 'insertText']], [typed('라떼')]],
    ['a paste after typing', [['이거 ', 3, 'insertText'], ['이거 r1 환불해 주세요', 13, 'insertFromPaste']],
      [typed('이거 '), pasted('r1 환불해 주세요')]],
    ['a drop', [['R1', 2, 'insertFromDrop']], [pasted('R1')]],
    // Typing inside a pasted piece types only what was typed.
    ['typed inside a paste', [['abcd', 4, 'insertFromPaste'], ['abXcd', 3, 'insertText']],
      [pasted('ab'), typed('X'), pasted('cd')]],
    // Deleting part of it leaves the rest as it came.
    ['part of a paste deleted', [['abcd', 4, 'insertFromPaste'], ['abd', 2, 'deleteContentBackward']],
      [pasted('abd')]],
    // A typed letter the same as its neighbour goes where the caret says.
    ['the same letter typed beside a paste', [['aa', 2, 'insertFromPaste'], ['aaa', 1, 'insertText']],
      [typed('a'), pasted('aa')]],
    // A selection typed over is the typed text's now.
    ['a pasted selection typed over', [['x 5000원 y', 9, 'insertFromPaste'], ['x 6000원 y', 3, 'insertText']],
      [pasted('x '), typed('6'), pasted('000원 y')]],
    // Undo brings back what the page cannot tell was typed.
    ['undo', [['ab', 2, 'insertText'], ['a', 1, 'deleteContentBackward'], ['ab', 2, 'historyUndo']],
      [typed('a'), pasted('b')]],
    // Hangul typed through the input method is typed.
    ['composed', [['ㅂ', 1, 'insertCompositionText'], ['보', 1, 'insertCompositionText'], ['보내', 2, 'insertCompositionText']],
      [typed('보내')]],
    ['an edit of no known kind', [['x', 1, undefined]], [pasted('x')]],
  ];
  for (const [name, steps, pieces] of cases) assert.deepEqual(edited(steps), pieces, name);
});

test('a change the page made itself, with no caret to go by, is read from both ends', () => {
  // What the owner said aloud lands in the box whole.
  assert.deepEqual(piecesOf('노드 꺼 줘', markEdit([], '', '노드 꺼 줘', undefined, false)), [typed('노드 꺼 줘')]);
  const marks = markEdit([true, true, false], 'ab!', 'abc!', undefined, false);
  assert.deepEqual(piecesOf('abc!', marks), [pasted('ab'), typed('c!')]);
  assert.deepEqual(piecesOf('', markEdit([true], 'a', '', undefined, false)), []);
});
