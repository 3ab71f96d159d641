// How a failed command reads on the page: the core answers a text, or now
// and then a JSON value; the owner always sees the core's own words.

export class CoreFailure extends Error {
  constructor(command, text, notFound) {
    super(text);
    this.command = command;
    this.notFound = notFound;
  }
}

// The text of a rejection: a text as it is; an object by its message-like
// member; anything else as JSON.
export function failureText(reason) {
  if (typeof reason === 'string') return reason;
  if (reason instanceof Error) return reason.message;
  if (reason && typeof reason === 'object') {
    for (const key of ['message', 'error', 'why', 'say']) {
      if (typeof reason[key] === 'string' && reason[key] !== '') return reason[key];
    }
  }
  try {
    return JSON.stringify(reason);
  } catch (_) {
    return String(reason);
  }
}

// The shell's answer for a name that no subsystem registered.
export function isNotFound(text, command) {
  return text === `Command ${command} not found`;
}
