// The page's one road to the core's named commands. Every answer teaches the
// command set whether the name exists; a failure rejects with a CoreFailure
// carrying the core's text unchanged and its kind.
import { invokeWithKind as bridgeInvoke, Refusal } from '../assets/bridge.js';
import { createCommandSet } from './commands.js';
import { CoreFailure, failureText } from './failure.js';

export const commands = createCommandSet();

// Whether the node was out of reach at the last call of each command that
// found it so; the window shows one notice while any is (`watch` is told
// the newest such failure, or null once none is left).
const outOfReach = new Map();
const reachWatchers = new Set();
export const nodeReach = {
  watch(fn) {
    reachWatchers.add(fn);
    return () => reachWatchers.delete(fn);
  },
  forget() {
    outOfReach.clear();
    tellReach(null);
  },
};
function tellReach(failure) {
  for (const fn of reachWatchers) fn(failure);
}

export async function invoke(name, args = {}) {
  try {
    const value = await bridgeInvoke(name, args);
    commands.mark(name, true);
    if (outOfReach.delete(name)) tellReach(outOfReach.size ? [...outOfReach.values()].pop() : null);
    return value;
  } catch (reason) {
    const refusal = reason instanceof Refusal ? reason : new Refusal(reason, null);
    const failure = new CoreFailure(name, failureText(refusal.value), refusal.kind || 'Failed', refusal.code);
    commands.mark(name, !failure.notFound);
    if (failure.unreachable) {
      outOfReach.set(name, failure);
      tellReach(failure);
    } else if (outOfReach.delete(name)) {
      tellReach(outOfReach.size ? [...outOfReach.values()].pop() : null);
    }
    throw failure;
  }
}

// Asks whether a command exists without relying on what it answers: any
// answer but "not found" means it is there.
export async function probe(name, args = {}) {
  try {
    await invoke(name, args);
  } catch (_) {
    // The command set now holds the outcome.
  }
  return commands.known(name) === true;
}
