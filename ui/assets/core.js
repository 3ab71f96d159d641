// The page's road to the core: named commands and named events, through the
// bridge that the desktop shell places on every page of the program.
const bridge = () => {
  const b = window.__QS__;
  if (!b) throw new Error('desktop shell bridge missing');
  return b;
};

export function invoke(command, args = {}) {
  return bridge().invoke(command, args);
}

export function listen(event, handler) {
  return bridge().listen(event, handler);
}

export function show(el, text) {
  el.textContent = text;
  el.hidden = text === '';
}
