// Browser storage that may be refused (private windows): reading gives
// nothing and writing does nothing then.
export function storeGet(key, session = false) {
  try {
    return (session ? sessionStorage : localStorage).getItem(key);
  } catch {
    return null;
  }
}

export function storeSet(key, value, session = false) {
  try {
    (session ? sessionStorage : localStorage).setItem(key, value);
  } catch {
    // refused: the page works without it
  }
}
