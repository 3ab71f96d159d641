// One payment of the phone wallet beside the scan of the whole wallet, at
// 1, 20, 60 and 200 used addresses, for a wallet of one coin moved along
// its change addresses, for one with a coin on each used address and for
// one paid a coin at each of its receiving addresses (a phone paid by many
// customers): the chain reads each asks of the shop computer and the time
// it takes. The
// page's own modules run in Node against a stand-in shop computer
// (tests/phone/wallet_standin.mjs) that answers at once from a made-up
// chain, so the time is the page's own work (keys, checks, signing) and
// the reads are what a real shop computer would be asked. The open scans
// both chains (the contender); the payment is planned, signed and sent,
// and the home view after it reads the wallet as the page does; a second
// payment follows a block; a later open starts from the addresses the
// first found used. Aim: a payment reads what it spends plus a constant,
// the same at every size (its reads at most those at 1 used address and
// one for each coin it spends).
//
//   node wallet_payment.mjs   (QS_PHONE_TOOLS names the page's npm folder)
// QS_WALLET_PAYMENT_RUNS sets the runs per size (5; the time is their median).
import '../tests/phone/seal_modules.mjs';

const { DEST, WORDS, pageOf, useShop, walletOf } = await import('../tests/phone/wallet_standin.mjs');
const { planPayment, sendPending, signOnce, walletBalance } = await import('../phone/walletpage/payment.mjs');

const RUNS = Math.max(1, Number(process.env.QS_WALLET_PAYMENT_RUNS) || 5);
const SIZES = [1, 20, 60, 200];
const SHAPES = ['one coin', 'a coin on each', 'a coin on each receiving'];
const SHAPE_TITLES = {
  'one coin': 'one coin moved along its change addresses',
  'a coin on each': 'a coin on each used address',
  'a coin on each receiving': 'a coin on each of its receiving addresses',
};

let shop = null;

async function measured(work) {
  shop.reads = 0;
  const t0 = process.hrtime.bigint();
  const out = await work();
  return { reads: shop.reads, ms: Number(process.hrtime.bigint() - t0) / 1e6, out };
}

async function payOnce(ctx, rvn) {
  const plan = await planPayment(ctx, DEST, rvn);
  if (plan.problem) throw new Error(plan.problem);
  const signed = await signOnce(ctx, { ...plan, to: DEST, label: '' }, WORDS);
  if (!signed.pending) throw new Error(signed.problem || 'not signed');
  const settled = await sendPending(ctx, signed.pending);
  if (settled.outcome !== 'paid') throw new Error('not paid: ' + settled.outcome);
  const after = await walletBalance(ctx, false);
  if (after.problem) throw new Error(after.problem);
  return plan.coins.length;
}

const median = (xs) => [...xs].sort((a, b) => a - b)[Math.floor(xs.length / 2)];
const cell = (m) => `${String(m.reads).padStart(6)} ${m.ms.toFixed(1).padStart(8)}`;
let allMet = true;
for (const shape of SHAPES) {
  const rows = [];
  for (const used of SIZES) {
    const runs = [];
    for (let r = 0; r < RUNS; r++) {
      const ctx = pageOf();
      shop = useShop(walletOf(used, shape));
      const open = await measured(() => walletBalance(ctx, true));
      if (open.out.problem) throw new Error(open.out.problem);
      const pay = await measured(() => payOnce(ctx, 100_000_000n));
      shop.mine();
      const next = await measured(() => payOnce(ctx, 100_000_000n));
      shop.mine();
      const later = await measured(() => walletBalance(pageOf(), true));
      runs.push({ open, pay, next, later });
    }
    const pick = (k) => ({ reads: runs[0][k].reads, ms: median(runs.map((x) => x[k].ms)), spent: runs[0][k].out });
    rows.push({ used, open: pick('open'), pay: pick('pay'), next: pick('next'), later: pick('later') });
  }
  console.log(`\nwallet with ${SHAPE_TITLES[shape]}`);
  console.log('used   open reads/ms   payment reads/ms   after a block reads/ms   later open reads/ms');
  for (const r of rows) console.log(`${String(r.used).padStart(4)}  ${cell(r.open)}     ${cell(r.pay)}         ${cell(r.next)}          ${cell(r.later)}`);
  const base = rows[0];
  for (const r of rows) {
    // No more than at one used address, and a read for each coin spent.
    const met = r.pay.reads <= base.pay.reads + r.pay.spent && r.next.reads <= base.next.reads + r.next.spent;
    allMet &&= met;
    console.log(
      `${shape}: payment ${r.used} used / open ${r.used} used: ${(r.pay.reads / r.open.reads).toFixed(2)}x reads, ${(r.pay.ms / r.open.ms).toFixed(2)}x time ` +
        `(${r.pay.reads} and ${r.next.reads} after a block, for ${r.pay.spent} coin spent; ${base.pay.reads} and ${base.next.reads} at 1 used)  ${met ? 'met' : 'MISSED'}`,
    );
  }
}
process.exitCode = allMet ? 0 : 1;
