// The developer fee card of the settings screen: what has gathered, what
// was sent, and sending what is owed after the owner agrees.
import { invoke, commands } from '../invoke.js';
import { h, show, facts, fill } from '../dom.js';
import { failureLine } from '../failure.js';
import { withSpinner } from '../busy.js';
import { commandButton } from '../controls.js';
import { rvn } from '../format.js';
import { feeView } from '../backup_flows.js';
import { errorLine, secret, take } from './backup_parts.js';

const UNLOCK_SECONDS = 60;

export function devFeeCard() {
  const shown = h('div');
  const why = h('p', { class: 'muted', hidden: true });
  const busy = h('div');
  const error = errorLine();
  const done = h('div', { class: 'backup-done' });
  const payBox = h('div', { hidden: true });
  const pass = secret('devfee-wallet-pass');
  let owed = 0;
  async function load() {
    try {
      const v = feeView(await invoke('fee_owed'));
      owed = v.owed;
      fill(shown, facts(v.facts));
      show(why, v.why);
      payBox.hidden = !v.canPay;
    } catch (e) {
      fill(shown, e.notFound ? '' : failureLine(e));
      payBox.hidden = true;
    }
    card.hidden = commands.known('fee_owed') === false;
  }
  async function pay() {
    fill(done);
    const [passphrase] = take(pass);
    if (!(await window.confirm(`개발비 ${rvn(owed)}을 보냅니다. 보낼까요?`))) return;
    // A locked wallet is opened only for this sending, then locked again.
    const r = await withSpinner(busy, '개발비를 보내는 중…', async () => {
      if (passphrase) await invoke('unlock_for', { passphrase, seconds: UNLOCK_SECONDS });
      try {
        return await invoke('fee_pay');
      } finally {
        if (passphrase) await invoke('lock_wallet').catch(() => {});
      }
    }, error);
    if (!r) return;
    fill(done, h('p', { class: 'ok', text: `${rvn(r.sent)}을 보냈습니다. 남은 개발비: ${rvn(r.left)}` }),
      r.txid ? h('p', { class: 'muted address', text: `거래 번호: ${r.txid}` }) : null);
    await load();
  }
  payBox.append(h('label', {}, '지갑 암호 (지갑에 암호가 있을 때)', pass), h('div', { class: 'actions' }, commandButton('fee_pay', '개발비 보내기', pay)));
  const card = h('div', { class: 'card', 'data-card': 'devfee' },
    h('h3', { text: '개발비' }),
    h('p', { class: 'muted', text: '가게 매출의 일부가 개발비로 쌓입니다. 쌓인 만큼을 한 번에 보냅니다.' }),
    shown, why, payBox, busy, error, done);
  return { el: card, refresh: load, leave: () => take(pass) };
}
