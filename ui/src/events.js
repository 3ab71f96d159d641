// The core's named events for this window.
import { listen } from '../assets/bridge.js';

// Calls `fn(payload)` for each `event`; answers a function that stops.
export async function on(event, fn) {
  return listen(event, (e) => fn(e.payload));
}

// What one part of the window tells the others ("boot-done" once the
// start-up summary is in): `tell` sends, `hear` calls `fn(detail)` for each
// and answers a function that stops.
export function tell(name, detail) {
  document.dispatchEvent(new CustomEvent(`qs:${name}`, { detail }));
}

export function hear(name, fn) {
  const listener = (e) => fn(e.detail);
  document.addEventListener(`qs:${name}`, listener);
  return () => document.removeEventListener(`qs:${name}`, listener);
}
