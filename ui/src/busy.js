// A spinner with the elapsed time beside a long call; the call's failure is
// shown as the core's text in the given error line.
import { h, show, fill } from './dom.js';
import { elapsed, clock } from './format.js';
import { showFailure } from './failure.js';

// Runs `work()` while `where` shows "<label> 12초" with a spinner; answers
// its value, or undefined after showing its failure (with its kind) in
// `errorEl`.
export async function withSpinner(where, label, work, errorEl) {
  const time = h('span', { class: 'elapsed', text: elapsed(0) });
  const box = h('p', { class: 'busy', role: 'status' }, h('span', { class: 'spinner', 'aria-hidden': 'true' }), `${label} `, time);
  fill(where, box);
  const from = Date.now();
  const timer = setInterval(() => (time.textContent = elapsed(Date.now() - from)), 1000);
  if (errorEl) show(errorEl, '');
  try {
    return await work();
  } catch (e) {
    // An action the owner asked for says here that the node is out of
    // reach; the window's notice tells the rest.
    if (errorEl) showFailure(errorEl, e, { sayUnreachable: true });
    return undefined;
  } finally {
    clearInterval(timer);
    box.remove();
  }
}

// A line beside a button that asks again: that it is asking and for how
// long (with a button that gives up, when `asking` is handed what it
// does), then when the answer came, so an answer the same as the last
// still shows it was asked.
export function askLine() {
  const el = h('p', { class: 'muted', role: 'status', 'data-asked': '' });
  let timer = 0;
  const ended = (state, text) => {
    clearInterval(timer);
    el.dataset.asked = state;
    el.textContent = text;
  };
  return {
    el,
    asking(stop) {
      clearInterval(timer);
      el.dataset.asked = 'asking';
      const time = h('span', { class: 'elapsed', text: elapsed(0) });
      const from = Date.now();
      timer = setInterval(() => (time.textContent = elapsed(Date.now() - from)), 1000);
      fill(el, '다시 묻는 중… ', time,
        stop ? [' ', h('button', { type: 'button', class: 'small', 'data-action': 'stop-asking', onclick: stop }, '그만 묻기')] : null);
    },
    answered(ok = true) {
      ended(ok ? 'answered' : 'failed', ok ? `${clock(Date.now())}에 받은 답입니다.` : `${clock(Date.now())}에 다시 물었지만 답을 받지 못했습니다.`);
    },
    stopped() {
      ended('stopped', `${clock(Date.now())}에 그만 물었습니다.`);
    },
  };
}
