// Shows the members of a window's state answer as a plain list.
export function renderState(el, state) {
  el.replaceChildren();
  for (const [key, value] of Object.entries(state || {})) {
    const dt = document.createElement('dt');
    dt.textContent = key;
    const dd = document.createElement('dd');
    dd.textContent = typeof value === 'object' ? JSON.stringify(value) : String(value);
    el.append(dt, dd);
  }
}
