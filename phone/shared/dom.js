// Small element makers for the shared scripts. Texts go in as text only.
export function el(tag, { className, role, text } = {}, ...children) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (role) e.setAttribute('role', role);
  if (text !== undefined) e.textContent = text;
  e.append(...children);
  return e;
}

export function button(text, onClick, className) {
  const b = el('button', { className, text });
  b.type = 'button';
  if (onClick) b.addEventListener('click', onClick);
  return b;
}

export function addStyle(css) {
  document.head.appendChild(el('style', { text: css }));
}
