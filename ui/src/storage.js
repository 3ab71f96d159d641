// The page's storage, or one that forgets when the page closes.
export function pageStorage() {
  try {
    return window.localStorage;
  } catch (_) {
    const m = new Map();
    return { getItem: (k) => m.get(k) ?? null, setItem: (k, v) => m.set(k, v) };
  }
}
