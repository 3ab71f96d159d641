// What every role page's script starts from.
export const $ = (id) => document.getElementById(id);
export const show = (el, on) => {
  el.hidden = !on;
};
export const num = (v) => (typeof v === 'number' && Number.isFinite(v) ? v : null);

// A label and its value appended to a <dl>.
export function fact(dl, label, value) {
  const dt = document.createElement('dt');
  dt.textContent = label;
  const dd = document.createElement('dd');
  dd.textContent = value;
  dl.append(dt, dd);
}

// A note shown, or hidden while it says nothing. `text` may be a list: each
// line its own node, so the page's own sentences are translated apart from
// the server's words.
export function note(el, text, kind) {
  const lines = (Array.isArray(text) ? text : [text]).filter(Boolean);
  el.replaceChildren(
    ...lines.map((line) => {
      const span = document.createElement('span');
      span.style.display = 'block';
      span.textContent = line;
      return span;
    }),
  );
  el.className = 'note' + (kind ? ' ' + kind : '');
  show(el, lines.length > 0);
}

// The page's views, one nav button each: opening one presses its button,
// shows its part (`view-<name>`) and hands the name to `onOpen`. The first
// name is the view shown at the start.
export function pageViews(names, onOpen) {
  let current = names[0];
  const buttons = () => document.querySelectorAll('nav button');
  function open(name) {
    current = name;
    for (const b of buttons()) b.setAttribute('aria-pressed', String(b.dataset.view === name));
    for (const v of names) show($('view-' + v), v === name);
    onOpen(name);
  }
  for (const b of buttons()) b.addEventListener('click', () => open(b.dataset.view));
  return { open, current: () => current };
}

// Checkboxes of the shop's member groups in `box`, those in `checked` ticked.
export function groupChecks(box, groups, checked = []) {
  box.replaceChildren();
  for (const g of groups) {
    const label = document.createElement('label');
    label.className = 'check';
    const input = document.createElement('input');
    input.type = 'checkbox';
    input.value = g;
    input.checked = checked.includes(g);
    const span = document.createElement('span');
    span.textContent = g;
    label.append(input, span);
    box.append(label);
  }
}

// The ticked groups of `box`.
export const checkedGroups = (box) => [...box.querySelectorAll('input:checked')].map((i) => i.value);
