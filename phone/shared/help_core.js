// Which explanation a tapped element gets: from the element outwards, the
// first selector of the page's help map that matches, else the element's
// own data-help and data-help-more; null when nothing on the way has one.
export function findHelp(target, map) {
  const entries = Object.entries(map || {});
  for (let el = target; el && el.nodeType === 1; el = el.parentElement) {
    for (const [selector, pair] of entries) {
      let hit = false;
      try {
        hit = el.matches(selector);
      } catch {
        hit = false;
      }
      if (hit) {
        const [text, more] = Array.isArray(pair) ? pair : [pair, ''];
        return { text: String(text || ''), more: String(more || '') };
      }
    }
    const text = el.getAttribute('data-help');
    if (text) return { text, more: el.getAttribute('data-help-more') || '' };
  }
  return null;
}
