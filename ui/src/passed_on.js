// Which characters of a box where the owner writes to the assistant came
// by paste or drop: what was passed on (a customer's message, a receipt)
// is never the owner asking, so the box sends its text as pieces, each
// typed or passed on, and the core reads the request from the typed ones.
// A piece stays passed on through later edits: typing inside it types only
// what was typed, deleting part of it leaves the rest as it came.

// Edits that are the owner typing; any other way text comes in (a paste,
// a drop, undo bringing back what was there, one the page does not know)
// is passed on.
const TYPED_INPUTS = new Set([
  'insertText', 'insertCompositionText', 'insertLineBreak', 'insertParagraph', 'insertReplacementText',
]);

export const typedInput = (inputType) => TYPED_INPUTS.has(inputType) || String(inputType || '').startsWith('delete');

// The marks (one per UTF-16 unit: true where passed on) of `after`, made
// from those of `before` by one edit that left the caret at `caret`
// (undefined where unknown): what the edit put in takes `passedOn`, the
// rest keep theirs.
export function markEdit(marks, before, after, caret, passedOn) {
  let suffix = -1;
  if (Number.isInteger(caret) && caret >= 0 && caret <= after.length) {
    const kept = after.length - caret;
    if (kept <= before.length && before.slice(before.length - kept) === after.slice(caret)) suffix = kept;
  }
  if (suffix < 0) {
    suffix = 0;
    const most = Math.min(before.length, after.length);
    while (suffix < most && before[before.length - 1 - suffix] === after[after.length - 1 - suffix]) suffix += 1;
  }
  const limit = Math.min(before.length - suffix, after.length - suffix);
  let prefix = 0;
  while (prefix < limit && before[prefix] === after[prefix]) prefix += 1;
  const inserted = after.length - suffix - prefix;
  return [...marks.slice(0, prefix), ...new Array(inserted).fill(!!passedOn), ...marks.slice(before.length - suffix)];
}

// The text as runs of typed and passed-on pieces: [{text, passed_on}].
export function piecesOf(text, marks) {
  const pieces = [];
  for (let i = 0; i < text.length; i += 1) {
    const passed = !!marks[i];
    const last = pieces[pieces.length - 1];
    if (last && last.passed_on === passed) last.text += text[i];
    else pieces.push({ text: text[i], passed_on: passed });
  }
  return pieces;
}

// Follows `box` (an input or a textarea) from now on. What the page itself
// puts in the box (what the owner said aloud) counts as typed.
export function trackPassedOn(box) {
  let text = box.value;
  let marks = new Array(text.length).fill(false);
  const sync = () => {
    if (box.value === text) return;
    marks = markEdit(marks, text, box.value, undefined, false);
    text = box.value;
  };
  box.addEventListener('beforeinput', sync);
  box.addEventListener('input', (e) => {
    marks = markEdit(marks, text, box.value, box.selectionEnd, !typedInput(e.inputType));
    text = box.value;
  });
  return {
    pieces() {
      sync();
      return piecesOf(text, marks);
    },
  };
}
