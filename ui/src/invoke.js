// The page's one road to the core's named commands. Every answer teaches the
// command set whether the name exists; a failure rejects with a CoreFailure
// carrying the core's text unchanged.
import { invoke as bridgeInvoke } from '../assets/bridge.js';
import { createCommandSet } from './commands.js';
import { CoreFailure, failureText, isNotFound } from './failure.js';

export const commands = createCommandSet();

export async function invoke(name, args = {}) {
  try {
    const value = await bridgeInvoke(name, args);
    commands.mark(name, true);
    return value;
  } catch (reason) {
    const text = failureText(reason);
    const missing = isNotFound(text, name);
    commands.mark(name, !missing);
    throw new CoreFailure(name, text, missing);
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
