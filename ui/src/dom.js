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

// A note belongs to the step that made it (`step`: "saved" for a save's,
// "draft" for fields filled for the owner to check): a save's goes once its
// form is edited again, every note once its screen is shown again, a
// draft's once the fields it filled are read back.
export function stepNote(line, text, step) {
  show(line, text);
  line.dataset.step = text ? step : '';
}
export function stepsOver(lines, step) {
  for (const line of lines) if (!step || line.dataset.step === step) stepNote(line, '', '');
}
// The notes of a save outside the form whose edit ends them.
export function savedNoteGoesOnEdit(form, ...lines) {
  form.addEventListener('input', () => stepsOver(lines, 'saved'));
  return form;
}
// What a screen said of its steps: its notes, its failures, and the lines
// marked with a step.
const STEP_LINES = 'p.ok[role="status"], p.error[role="alert"], [data-step]:not([data-step=""])';
// The screen's own rules: an edit of a form ends what its notes said of a
// save (a draft's note stays until its fields are read back), and
// `shownAgain()` ends what the last showing said.
export function notesFollowSteps(screen) {
  screen.addEventListener('input', (ev) => {
    const form = ev.target instanceof Element ? ev.target.closest('form') : null;
    if (form) stepsOver([...form.querySelectorAll('p.ok[role="status"]')].filter((line) => line.dataset.step !== 'draft'));
  });
  return { shownAgain: () => stepsOver(screen.querySelectorAll(STEP_LINES)) };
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

// Whether two items hold the same fields with the same values (a value
// that is itself an object only as that very object): a row drawn from one
// reads the same from the other.
function sameValues(a, b) {
  if (a === b) return true;
  if (!a || !b || typeof a !== 'object' || typeof b !== 'object') return false;
  // Counted, not listed: a refresh compares thousands of rows.
  let fields = 0;
  for (const k in a) {
    if (a[k] !== b[k]) return false;
    fields++;
  }
  for (const k in b) if (k && --fields < 0) return false;
  return fields === 0;
}

// A long table whose rows are kept across refreshes. `show(items)` keeps
// the row of every item already drawn (the same element; `change(tr, item,
// was)` brings one whose item changed up to date in place and says whether
// it did; `alike(item, was)` says, writing nothing, whether a row drawn for
// `was` reads the same for `item`, by default when the two hold the same
// values), draws only the new items' rows and drops the rows of items
// gone. `key(item)` names an item across refreshes; `same(a, b)` says
// whether two have one name, which checks the common refresh (the rows
// drawn, after a few new ones) row by row without naming each.
// Rows come as the owner sees them: the first `first` at once, then `step`
// more at each frame while the last one drawn is less than two screens
// below the window, so a list of thousands shows as fast as a short one and
// every row is reached by scrolling. The rows lie in parts of `step`, each
// a table of its own with the same fixed columns (`columns`: {head, col},
// the col's class giving its width), which the engine lays out and paints
// only near the window: drawing more, a new row or a changed one costs
// those rows, not the whole list. A step is kept small: the frame after the
// owner's scroll waits for it, and in the desktop's web engine a row costs
// about a third of a millisecond to make and lay out. A changed row is
// written at once only near the window (a screen above or below it); the
// rest as their parts come that near, so a new block, which changes every
// row's confirmations, writes a few screens' worth. New rows at the top go
// into a part always drawn, and the row at the window's top stays where it
// is on screen. While the owner waits at the list's end, a frame draws
// several steps (near() says how many). Answers {el, show, stop()}: the
// list's element, and no more drawing.
const RUSH_STEPS = 4;
const RUSH_MS = 10;
export function longTable({ columns, key, same = (a, b) => key(a) === key(b), draw, change, alike = sameValues, props = {}, first = 100, step = 25 }) {
  const table = (...children) => h('table', { class: 'txs parts', ...props }, h('colgroup', {}, columns.map((c) => h('col', { class: c.col }))), ...children);
  const el = h('div', { class: 'long-table' }, table(h('thead', {}, h('tr', {}, columns.map((c) => h('th', { text: c.head }))))));
  // The rows drawn, in the page's order: {tr, item}, the item the one the
  // row was drawn or last changed for (an answer read again and the same
  // is let go at once); and the items after them, not drawn yet.
  let rows = [];
  let left = [];
  // The newest item of each row (itemOf), in the rows' order, while no row
  // and no item changed: the common refresh then reads one array, not every
  // row's record.
  let drawnItems = null;
  let byKey = new Map();
  const rowOf = new WeakMap();
  // The part new rows at the top go into, drawn always: its height follows
  // them, so the window's place can be kept.
  let fresh = null;
  let stopped = false;
  let asked = false;
  let watching = false;

  // The parts near the window and those holding rows whose change is not
  // written yet (each such row's newest item in `next`), by their bodies;
  // and whether the list is in the page at this refresh.
  const bodyOf = new WeakMap();
  const nearBodies = new Set();
  const staleBodies = new Set();
  let inPage = false;
  const nearby = typeof IntersectionObserver === 'function'
    ? new IntersectionObserver((seen) => {
      for (const e of seen) {
        const body = bodyOf.get(e.target);
        if (!e.isIntersecting) {
          nearBodies.delete(body);
          continue;
        }
        nearBodies.add(body);
        if (staleBodies.delete(body)) writeChanges(body);
      }
    }, { rootMargin: '100% 0px' })
    : null;

  // Each row knows the body it lies in (`body`), so a refresh asks the page
  // nothing per row.
  const placeIn = (body, trs) => {
    for (const tr of trs) rowOf.get(tr).body = body;
  };
  function part(trs, always) {
    const body = h('tbody', {}, trs);
    placeIn(body, trs);
    const box = h('div', { class: always ? 'part' : 'part far', style: `--rows: ${trs.length}` }, table(body));
    bodyOf.set(box, body);
    if (nearby) nearby.observe(box);
    return { box, body };
  }

  // The row's item now is `x`: written at once near the window (or
  // wherever the engine says nothing of where the parts are, or the list is
  // not in the page), otherwise kept for when its part comes near.
  function changeTo(r, x) {
    drawnItems = null;
    // A row that would read the same has nothing to write, and keeps
    // nothing of the answer.
    if (alike(x, r.item)) {
      if (r.next !== undefined) r.next = undefined;
      return;
    }
    const body = r.body;
    if (!nearby || !inPage || nearBodies.has(body)) {
      r.next = undefined;
      if (change(r.tr, x, r.item)) r.item = x;
      return;
    }
    r.next = x;
    staleBodies.add(body);
  }
  function writeChanges(body) {
    for (const tr of body.children) {
      const r = rowOf.get(tr);
      if (!r || r.next === undefined) continue;
      if (change(r.tr, r.next, r.item)) r.item = r.next;
      r.next = undefined;
      drawnItems = null;
    }
  }
  // The newest item a row stands for, written or not.
  const itemOf = (r) => (r.next === undefined ? r.item : r.next);
  function drawRow(item) {
    // Every field from the start: the refresh's loop then reads rows of one
    // shape.
    const r = { tr: draw(item), item, body: null, next: undefined };
    rowOf.set(r.tr, r);
    return r;
  }

  // The first row kept on screen from the window's top, and where it is,
  // when the list begins above the window (at the list's top the owner sees
  // new rows arrive and push the rest down).
  function anchor(kept) {
    if (!rows.length || !el.isConnected || el.getBoundingClientRect().top >= 0) return null;
    for (const box of [...el.children].slice(1)) {
      if (box.getBoundingClientRect().bottom <= 0) continue;
      for (const tr of box.querySelector('tbody').children) {
        if (!kept(rowOf.get(tr))) continue;
        const { top, bottom } = tr.getBoundingClientRect();
        if (bottom > 0) return { tr, top };
      }
    }
    return null;
  }

  // How many new items come before the first row drawn (-1 when it is not
  // among them).
  function newOnTop(next) {
    if (!rows.length) return -1;
    let k = 0;
    while (k < next.length && !same(next[k], rows[0].item)) k++;
    return k + rows.length <= next.length ? k : -1;
  }

  // New rows before every row drawn go into the top part.
  function putOnTop(trs) {
    if (!fresh) {
      fresh = part([], true);
      el.children[0].after(fresh.box);
    }
    fresh.body.prepend(...trs);
    placeIn(fresh.body, trs);
    // A top part as long as a part is laid out only near the window too.
    if (fresh.body.childElementCount >= step) {
      fresh.box.style.setProperty('--rows', fresh.body.childElementCount);
      fresh.box.classList.add('far');
      fresh = null;
    }
  }

  // The row at the window's top back where it was.
  function keepPlace(at) {
    if (!at) return;
    const moved = at.tr.getBoundingClientRect().top - at.top;
    if (moved) window.scrollBy(0, moved);
  }

  function show(next) {
    inPage = el.isConnected;
    const k = newOnTop(next);
    const at = k > 0 ? anchor(() => true) : null;
    // The common refresh: the rows drawn are the same items in the same
    // order, after those new ones.
    if (k < 0) return showAnew(next);
    const items = drawnItems || (drawnItems = rows.map(itemOf));
    for (let i = 0; i < items.length; i++) {
      const x = next[k + i];
      const was = items[i];
      if (was === x) continue;
      if (!same(x, was)) return showAnew(next);
      // Most rows of a refresh read as they did: nothing to write or keep.
      if (!alike(x, was)) changeTo(rows[i], x);
    }
    left = next.slice(k + rows.length);
    if (k) {
      const added = next.slice(0, k).map(drawRow);
      for (const r of added) if (!byKey.has(key(r.item))) byKey.set(key(r.item), r);
      putOnTop(added.map((r) => r.tr));
      rows = added.concat(rows);
      drawnItems = null;
    }
    keepPlace(at);
    watch();
  }

  // Any other refresh: each item found by its key.
  function showAnew(next) {
    inPage = el.isConnected;
    const keys = next.map(key);
    let last = -1;
    for (let i = 0; i < keys.length; i++) if (byKey.has(keys[i])) last = i;
    // As far as the rows drawn went, and the first screen's worth.
    const end = Math.min(next.length, Math.max(last + 1, first));
    const nextRows = [];
    const nextByKey = new Map();
    const kept = new Set();
    for (let i = 0; i < end; i++) {
      const was = nextByKey.has(keys[i]) ? undefined : byKey.get(keys[i]);
      if (was) kept.add(was);
      const r = was || drawRow(next[i]);
      if (!nextByKey.has(keys[i])) nextByKey.set(keys[i], r);
      nextRows.push(r);
    }
    // Measured before the page changes.
    const at = kept.size < rows.length || kept.size < end ? anchor((r) => kept.has(r)) : null;
    for (const r of rows) if (!kept.has(r)) r.tr.remove();
    for (let i = 0; i < end; i++) {
      const r = nextRows[i];
      if (kept.has(r) && itemOf(r) !== next[i]) changeTo(r, next[i]);
    }
    const old = rows.filter((r) => kept.has(r));
    // Kept rows stay where they are; the others go before the next kept
    // row, those before every kept row into the top part, those after into
    // new parts at the end.
    const placed = new Set();
    const top = [];
    const tail = [];
    let j = 0;
    let keptPlaced = false;
    for (const r of nextRows) {
      while (j < old.length && placed.has(old[j])) j++;
      placed.add(r);
      if (j < old.length && old[j] === r) {
        j++;
        keptPlaced = true;
        continue;
      }
      if (kept.has(r)) keptPlaced = true;
      if (j === old.length) tail.push(r.tr);
      else if (!keptPlaced && !(fresh && old[0].tr.parentNode === fresh.body)) top.push(r.tr);
      else {
        old[j].tr.before(r.tr);
        r.body = old[j].body;
      }
    }
    if (top.length) putOnTop(top);
    for (let i = 0; i < tail.length; i += step) el.append(part(tail.slice(i, i + step)).box);
    for (const box of [...el.children].slice(1)) {
      if (box.querySelector('tbody').childElementCount) continue;
      if (fresh && box === fresh.box) fresh = null;
      if (nearby) nearby.unobserve(box);
      nearBodies.delete(bodyOf.get(box));
      staleBodies.delete(bodyOf.get(box));
      box.remove();
    }
    rows = nextRows;
    drawnItems = null;
    byKey = nextByKey;
    left = next.slice(end);
    keepPlace(at);
    watch();
  }

  function drawMore(n) {
    const trs = [];
    for (const item of left.splice(0, n)) {
      const r = drawRow(item);
      const k = key(item);
      if (!byKey.has(k)) byKey.set(k, r);
      rows.push(r);
      trs.push(r.tr);
    }
    if (!trs.length) return;
    drawnItems = null;
    el.append(part(trs).box);
  }
  function near() {
    asked = false;
    if (stopped || !left.length) return;
    const box = el.lastElementChild;
    // A list not shown (its screen left) waits to be shown again.
    if (!el.isConnected || !box.getClientRects().length) return;
    const bottom = box.getBoundingClientRect().bottom;
    if (bottom > 3 * window.innerHeight) return;
    drawMore(step);
    // The owner at the list's end (it ends in the window or above it, as
    // with the scroll thumb held at the bottom) waits for rows: a step a
    // frame would take hundreds of frames. Parts the window jumps past are
    // never laid out, so such a frame makes several: RUSH_STEPS at least,
    // and more while it has spent less than RUSH_MS making them.
    if (bottom <= window.innerHeight) {
      const t0 = performance.now();
      for (let n = 1; left.length && (n < RUSH_STEPS || performance.now() - t0 < RUSH_MS); n++) drawMore(step);
    }
    look();
  }
  function look() {
    if (asked || stopped || !left.length) return;
    asked = true;
    requestAnimationFrame(near);
  }
  function watch() {
    const undrawn = !stopped && left.length > 0;
    if (undrawn === watching) return undrawn && look();
    watching = undrawn;
    if (undrawn) {
      document.addEventListener('scroll', look, { capture: true, passive: true });
      window.addEventListener('resize', look);
      look();
    } else {
      document.removeEventListener('scroll', look, true);
      window.removeEventListener('resize', look);
    }
  }
  function stop() {
    stopped = true;
    watch();
    if (nearby) nearby.disconnect();
  }
  return { el, show, stop };
}
