// The swipe rule of the tab bar: which neighbour a finger's movement asks
// for (+1 the next tab, -1 the previous one, 0 none). The left edge belongs
// to the browser's back gesture; inputs and "noswipe" areas keep their own
// drags; a page that hides its bar must not be left by swiping.
export const EDGE = 28;
export const MIN_LENGTH = 64;

export function swipeStep({ x0, y0, x1, y1, fingers = 1, onInput = false, noSwipe = false, barVisible = true }) {
  if (fingers !== 1 || onInput || noSwipe || !barVisible) return 0;
  if (x0 < EDGE) return 0;
  const dx = x1 - x0;
  const dy = y1 - y0;
  if (Math.abs(dx) < MIN_LENGTH || Math.abs(dx) < 2 * Math.abs(dy)) return 0;
  return dx < 0 ? 1 : -1;
}
