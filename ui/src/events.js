// The core's named events for this window.
import { listen } from '../assets/bridge.js';

// Calls `fn(payload)` for each `event`; answers a function that stops.
export async function on(event, fn) {
  return listen(event, (e) => fn(e.payload));
}
