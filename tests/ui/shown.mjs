// An error line without a page: what the failure helpers write on it, as
// the owner would read it.
import { showFailure } from '../../ui/src/failure.js';

export function fakeLine() {
  return {
    text: '',
    hidden: false,
    dataset: {},
    replaceChildren(...children) {
      this.text = children.join('');
    },
    removeAttribute(name) {
      if (name === 'data-kind') delete this.dataset.kind;
    },
  };
}

// The text `showFailure(line, failure, how)` leaves on a line.
export function shownText(failure, how) {
  const line = fakeLine();
  showFailure(line, failure, how);
  return line.text;
}
