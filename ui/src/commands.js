// What the page knows about which commands the core has: a name is known
// present once it answered anything but "not found", known absent once it
// answered "not found", and unknown before it was ever called. Views
// subscribe so that a control disappears the moment its command is found
// missing.

export function createCommandSet() {
  const state = new Map();
  const watchers = new Set();
  return {
    // Records one answer; tells the watchers only when something changed.
    mark(name, present) {
      if (state.get(name) === present) return;
      state.set(name, present);
      for (const fn of watchers) fn(name, present);
    },
    // true, false, or undefined while unknown.
    known(name) {
      return state.get(name);
    },
    // A control shows unless its command is known to be missing.
    usable(name) {
      return state.get(name) !== false;
    },
    watch(fn) {
      watchers.add(fn);
      return () => watchers.delete(fn);
    },
  };
}
