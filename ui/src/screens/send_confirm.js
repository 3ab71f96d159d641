// Before RVN, an asset or an owner token leaves the wallet: the core's
// preview of the send (to whom, what, whether the wallet holds it, whether
// the address can take it), the fee, and then the owner's yes to a question
// that shows them all. Asked for every send, passphrase typed or not.
import { invoke, commands } from '../invoke.js';
import { h, show, fill } from '../dom.js';
import { withSpinner } from '../busy.js';
import { previewView, questionLines } from '../wallet_tools.js';
import { confirmLines } from '../failure.js';

// A further look that the send does without: a failure becomes a line of
// the question (in its words), a command that is not built is skipped.
async function further(command, args, notes) {
  if (!commands.usable(command)) return undefined;
  try {
    return await invoke(command, args);
  } catch (e) {
    if (!e.notFound) notes.push(e);
    return undefined;
  }
}

// `send`: {address, amount, asset (null for RVN), readAs, and, when the
// form asked the node already, its `fee` and `notes`}; `closing`: the
// question's last sentence; `ui`: {busy, error, box} of the form (the box
// lists the preview beside the form as well). A failed preview stops the
// send with the core's text. Answers true when the owner agreed.
export async function confirmSend(send, closing, { busy, error, box }) {
  const { address, amount, asset = null, readAs = null } = send;
  const feeKnown = Object.prototype.hasOwnProperty.call(send, 'fee');
  const shown = [];
  const notes = Array.isArray(send.notes) ? [...send.notes] : [];
  let stop = null;
  let fee = feeKnown && typeof send.fee === 'number' ? send.fee : null;
  const looked = await withSpinner(busy, '보낼 내용을 살피는 중…', async () => {
    let p = null;
    try {
      p = await invoke('preview_send', { address, asset, amount });
    } catch (e) {
      if (!e.notFound) throw e;
    }
    if (p) {
      const v = previewView(p);
      shown.push(...v.lines);
      notes.push(...v.lines.slice(2));
      if (v.stop) return (stop = v.stop), true;
    }
    if (asset) {
      const c = await further('can_receive', { address, asset }, notes);
      if (c && c.can_receive === false) return (stop = c.why || '이 주소는 이 자산을 받을 수 없습니다.'), true;
      if (c && c.can_receive !== true && c.why) notes.push(c.why);
    } else if (!feeKnown) {
      const f = await further('send_fee', { address, amount }, notes);
      if (f && f.short !== true && typeof f.fee === 'number') fee = f.fee;
    }
    return true;
  }, error);
  if (box) {
    fill(box, shown.map((t) => h('li', { text: t })));
    box.hidden = shown.length === 0;
  }
  if (!looked) return false;
  if (stop) {
    show(error, stop);
    return false;
  }
  return confirmLines(questionLines({ address, amount, asset, fee, readAs, notes, closing }));
}
