// The screens that may hear that an earlier payment of their kind is
// unconfirmed offer to settle it from the node's wallet.
import { h, show } from './dom.js';
import { showFailure } from './failure.js';
import { stuckRefusal, settleStuck } from './send.js';

// What a settle answered, on the error line: the core's sentence, or the
// refusal that still names the payment, with its kind.
export function showSettled(error, said) {
  if (said instanceof Error) showFailure(error, said);
  else show(error, said || '');
}

// A button beside a screen's error line, shown while that line holds the
// refusal (by the kind the line keeps); `requestId` gives the screen's
// identifier of its last payment, `scope` (for a kind kept per name, such
// as "mint") what it was for.
export function stuckPaymentButton(invoke, kind, error, requestId, scope) {
  const button = h('button', { type: 'button', class: 'small', 'data-command': 'send_ack', 'data-stuck': kind, hidden: true,
    onclick: async () => {
      button.disabled = true;
      try {
        showSettled(error, await settleStuck(invoke, kind, requestId(), scope?.()));
      } finally {
        button.disabled = false;
        check();
      }
    } }, '미확인 지급 확인');
  const check = () => { button.hidden = error.hidden || !stuckRefusal(error.dataset); };
  return {
    el: h('div', { class: 'actions' }, button),
    check,  // after every attempt
  };
}
