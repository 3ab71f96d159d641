// The wallet's long list as it was before its rows came 25 a frame: parts
// of 100 rows, 100 more at each frame while the last part ends less than a
// screen below the window (ui/src/dom.js's longTable then). The screen
// lists bench puts it in the wallet screen's place beside the page's own
// list, in the same run. Evaluated as a script in the page: it leaves
// `window.__previousLongTable`, that longTable, with its own copy of the
// page's element helper (dom.js's `h`, which has not changed since).
window.__previousLongTable = (() => {
  function h(tag, props = {}, ...children) {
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

  function longTable({ columns, key, same = (a, b) => key(a) === key(b), draw, change, props = {}, first = 100, step = 100 }) {
    const table = (...children) => h('table', { class: 'txs parts', ...props }, h('colgroup', {}, columns.map((c) => h('col', { class: c.col }))), ...children);
    const el = h('div', { class: 'long-table' }, table(h('thead', {}, h('tr', {}, columns.map((c) => h('th', { text: c.head }))))));
    // The rows drawn, in the page's order: {tr, item}, the item the one the
    // row was drawn or last changed for (an answer read again and the same
    // is let go at once); and the items after them, not drawn yet.
    let rows = [];
    let left = [];
    let byKey = new Map();
    const rowOf = new WeakMap();
    // The part new rows at the top go into, drawn always: its height follows
    // them, so the window's place can be kept.
    let fresh = null;
    let stopped = false;
    let asked = false;
    let watching = false;

    function part(trs, always) {
      const body = h('tbody', {}, trs);
      const box = h('div', { class: always ? 'part' : 'part far', style: `--rows: ${trs.length}` }, table(body));
      return { box, body };
    }
    function drawRow(item) {
      const r = { tr: draw(item), item };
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
      const k = newOnTop(next);
      const at = k > 0 ? anchor(() => true) : null;
      // The common refresh: the rows drawn are the same items in the same
      // order, after those new ones.
      for (let i = 0; k >= 0 && i < rows.length; i++) {
        const r = rows[i];
        const x = next[k + i];
        if (r.item === x) continue;
        if (!same(x, r.item)) return showAnew(next);
        if (change(r.tr, x, r.item)) r.item = x;
      }
      if (k < 0) return showAnew(next);
      left = next.slice(k + rows.length);
      if (k) {
        const added = next.slice(0, k).map(drawRow);
        for (const r of added) if (!byKey.has(key(r.item))) byKey.set(key(r.item), r);
        putOnTop(added.map((r) => r.tr));
        rows = added.concat(rows);
      }
      keepPlace(at);
      watch();
    }

    // Any other refresh: each item found by its key.
    function showAnew(next) {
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
        if (kept.has(r) && r.item !== next[i] && change(r.tr, next[i], r.item)) r.item = next[i];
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
        else old[j].tr.before(r.tr);
      }
      if (top.length) putOnTop(top);
      for (let i = 0; i < tail.length; i += step) el.append(part(tail.slice(i, i + step)).box);
      for (const box of [...el.children].slice(1)) {
        if (box.querySelector('tbody').childElementCount) continue;
        if (fresh && box === fresh.box) fresh = null;
        box.remove();
      }
      rows = nextRows;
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
      if (trs.length) el.append(part(trs).box);
    }
    function near() {
      asked = false;
      if (stopped || !left.length) return;
      const box = el.lastElementChild;
      // A list not shown (its screen left) waits to be shown again.
      if (!el.isConnected || !box.getClientRects().length) return;
      if (box.getBoundingClientRect().bottom > 2 * window.innerHeight) return;
      drawMore(step);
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
    }
    return { el, show, stop };
  }
  return longTable;
})();
