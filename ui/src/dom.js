// A few DOM helpers; text always goes in as text, never as markup.

export function h(tag, props = {}, ...children) {
  const el = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (v === undefined || v === null || v === false) continue;
    if (k === 'class') el.className = v;
    else if (k === 'text') el.textContent = v;
    else if (k.startsWith('on')) el.addEventListener(k.slice(2), v);
    else if (k in el && typeof v !== 'string') el[k] = v;
    else el.setAttribute(k, v === true ? '' : v);
  }
  for (const c of children.flat()) {
    if (c === null || c === undefined || c === false) continue;
    el.append(c instanceof Node ? c : String(c));
  }
  return el;
}

// A text of the core as nodes: words it marks as **strong** or `code` are
// drawn so, never shown with their marks, and a red circle is drawn by the
// page (a font without it would show a box). Never markup from the text.
export function rich(text) {
  const out = [];
  const s = String(text ?? '');
  const mark = /\*\*([^*]+)\*\*|`([^`]+)`|🔴\uFE0F?/gu;
  let at = 0;
  for (let m = mark.exec(s); m; m = mark.exec(s)) {
    if (m.index > at) out.push(s.slice(at, m.index));
    if (m[1] !== undefined) out.push(h('strong', { text: m[1] }));
    else if (m[2] !== undefined) out.push(h('code', { text: m[2] }));
    else out.push(h('span', { class: 'red-dot', role: 'img', 'aria-label': '주의' }));
    at = m.index + m[0].length;
  }
  if (at < s.length) out.push(s.slice(at));
  return out;
}

export function show(el, text) {
  el.replaceChildren(...rich(text));
  el.hidden = text === '';
  el.removeAttribute('data-kind');
}

// A failure goes on the page through failure.js's helpers (`showFailure`,
// `failureLine`), which alone read its words.

// A term list of label/value pairs (a value a text, or nodes such as a
// failure's words).
export function facts(pairs) {
  const dl = h('dl', { class: 'facts' });
  for (const [label, value] of pairs) dl.append(h('dt', { text: label }), value instanceof Node ? h('dd', {}, value) : h('dd', { text: value }));
  return dl;
}

// Program names, paths and raw lines, folded under 「자세히」.
export function more(part, ...children) {
  return h('details', { class: 'more', 'data-more': part }, h('summary', { text: '자세히' }), ...children);
}

// Under a text field, its whole text while the field is too narrow to show
// it (a long folder path): `update()` after the value is set from code.
export function wholeValue(input) {
  const el = h('p', { class: 'muted node-path', 'data-whole': input.name, hidden: true });
  const update = () => {
    const cut = Boolean(input.value) && input.scrollWidth > input.clientWidth + 1;
    el.hidden = !cut;
    el.textContent = cut ? input.value : '';
  };
  input.addEventListener('input', update);
  input.addEventListener('change', update);
  if (typeof ResizeObserver === 'function') new ResizeObserver(update).observe(input);
  return { el, update };
}

// Replaces the element's children, leaving out empty ones.
export function fill(el, ...children) {
  el.replaceChildren(...children.flat().filter((c) => c !== null && c !== undefined && c !== false && c !== ''));
}

// A long list's rows, drawn into `parent` as the owner comes to them: the
// first `first` (at least a window's worth) at once, then `step` more at
// each frame while the last one drawn is less than a screen below the
// window (or above it: the owner went past), so a list of thousands shows
// as fast as a short one and every row is reached by scrolling.
// `draw(item)` makes an item's row. Answers {drawn(), stop()}: how many rows
// are in, and no more drawing (the list was replaced).
export function drawAsSeen(parent, items, draw, { first = 0, step = 200 } = {}) {
  let drawn = 0;
  let asked = false;
  let stopped = false;
  function more(n) {
    const end = Math.min(items.length, drawn + n);
    const rows = [];
    for (; drawn < end; drawn++) rows.push(draw(items[drawn]));
    parent.append(...rows);
  }
  function near() {
    asked = false;
    const last = parent.lastElementChild;
    // A list not shown (its screen left) waits to be shown again.
    if (stopped || !last || !last.isConnected || !last.getClientRects().length) return;
    if (last.getBoundingClientRect().top > 2 * window.innerHeight) return;
    more(step);
    if (drawn < items.length) look();
    else stop();
  }
  function look() {
    if (asked || stopped) return;
    asked = true;
    requestAnimationFrame(near);
  }
  function stop() {
    stopped = true;
    document.removeEventListener('scroll', look, true);
    window.removeEventListener('resize', look);
  }
  more(Math.max(first, 100));
  if (drawn < items.length) {
    document.addEventListener('scroll', look, { capture: true, passive: true });
    window.addEventListener('resize', look);
    look();
  } else stopped = true;
  return { drawn: () => drawn, stop };
}
