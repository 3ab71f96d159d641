// The wallet screen's further flows, in two runs against a funded,
// encrypted wallet:
//   money: a stuck transaction opened and given up, an asset sent with a
//     wrong then the right passphrase (refused at first for an earlier
//     send whose answer was lost, until that one is found), the owner token refused for this
//     wallet's own address, moved within the wallet, then handed on;
//   tools: an address looked into, a message signed and checked, the fee
//     rate refused then set, addresses prepared, a channel left, a
//     payment-request QR drawn and saved, a named address, all
//     transactions, a transaction the phone signed reviewed and sent.
// Prints what the core must confirm as one JSON line.
//   node wallet_more.mjs <page url> money|tools <JSON of the run's facts>
import assert from 'node:assert/strict';
import { main, shots, pastStartUp, openScreen, layoutFaults } from './browser.mjs';

const [url, run, factsJson] = process.argv.slice(2);
const f = JSON.parse(factsJson);
const seen = { dialogs: [] };
const TXID = /^[0-9a-f]{64}$/;

async function money(page, wallet) {
  // The stuck send: opened from its row, given up after the question.
  const stuck = wallet.locator(`tr[data-txid="${f.stuck}"]`);
  await stuck.waitFor({ timeout: 20000 });
  await stuck.locator('button[data-command="tx_detail"]').click();
  const detail = wallet.locator('[data-part="tx-detail"]');
  await detail.locator('dd', { hasText: '아직 없음' }).waitFor({ timeout: 20000 });
  assert.equal(await detail.locator('dd').first().textContent(), f.stuck);
  await detail.locator('button[data-command="abandon_tx"]').click();
  await wallet.locator('[data-card="balance"] p.ok').waitFor({ timeout: 20000 });
  // The node's wallet keeps the given-up transaction, listed as abandoned.
  await detail.waitFor({ state: 'hidden', timeout: 20000 });

  // A confirmed one offers no giving up.
  const confirmed = wallet.locator('[data-card="balance"] tbody tr').filter({ has: page.locator('td.num', { hasText: /^1$/ }) }).first();
  await confirmed.locator('button[data-command="tx_detail"]').click();
  await detail.locator('dd', { hasText: '1번' }).waitFor({ timeout: 20000 });
  assert.equal(await detail.locator('button[data-command="abandon_tx"]').count(), 0);
  await detail.getByRole('button', { name: '닫기' }).click();

  // An asset: the page's own check of its decimals, the core's refusal of a
  // wrong passphrase, then the send.
  const form = wallet.locator('form.send');
  await form.locator(`select[name="what"] option[value="${f.asset}"]`).waitFor({ state: 'attached', timeout: 20000 });
  await form.locator('select[name="what"]').selectOption(f.asset);
  await form.locator('input[name="to"]').fill(f.payTo);
  await form.locator('input[name="amount"]').fill('1.5');
  await form.locator('input[name="passphrase"]').fill('not the passphrase');
  await form.locator('button[type="submit"]').click();
  const error = form.locator('.error');
  await error.waitFor({ timeout: 20000 });
  assert.equal(await error.textContent(), '이 자산은 소수 없이 정수로 보냅니다.');
  assert.equal(await form.locator('input[name="passphrase"]').inputValue(), '', 'the passphrase left the page');

  await form.locator('input[name="amount"]').fill('10');
  await form.locator('input[name="passphrase"]').fill('not the passphrase');
  await form.locator('button[type="submit"]').click();
  await page.waitForFunction(() => {
    const e = document.querySelector('form.send .error');
    return e && !e.hidden && e.textContent !== '이 자산은 소수 없이 정수로 보냅니다.';
  }, null, { timeout: 30000 });
  seen.assetWrong = await error.textContent();
  // The preview told who is paid before anything left.
  const preview = await form.locator('ul.wallet-preview li').allTextContents();
  assert.ok(preview.includes(`받는 주소: ${f.payTo}`), preview.join(' | '));
  assert.ok(preview.includes(`보낼 것: 10 ${f.asset}`), preview.join(' | '));
  assert.ok(preview.includes('이 주소로는 처음 보냅니다. 주소를 한 번 더 확인해 주세요.'), preview.join(' | '));

  // An earlier send's answer was lost: refused, then told what the node's
  // wallet shows of it; sent again once it is settled.
  await form.locator('input[name="passphrase"]').fill(f.passphrase);
  await form.locator('button[type="submit"]').click();
  await page.waitForFunction((txid) => {
    const e = document.querySelector('form.send .error');
    return e && !e.hidden && e.textContent.includes(txid);
  }, f.lost, { timeout: 30000 });
  seen.settled = await error.textContent();
  await form.locator('input[name="passphrase"]').fill(f.passphrase);
  await form.locator('button[type="submit"]').click();
  await form.locator('.ok').waitFor({ timeout: 30000 });
  assert.match(await form.locator('.ok').textContent(), /^보냈습니다\. 거래 번호 [0-9a-f]{64}$/);
  assert.equal(await error.isHidden(), true);
  await shots(page, 'wallet-send-asset');

  // The owner token: refused for this wallet's own address when handed
  // away, moved within the wallet, then handed to another wallet.
  const owner = wallet.locator('form[data-form="owner-token"]');
  await owner.locator(`datalist option[value="${f.asset}!"]`).waitFor({ state: 'attached', timeout: 20000 });
  const ownerSend = async (way, to, pass) => {
    await owner.locator('select[name="way"]').selectOption(way);
    await owner.locator('input[name="token"]').fill(`${f.asset}!`);
    await owner.locator('input[name="to"]').fill(to);
    await owner.locator('input[name="typed"]').fill(`${f.asset}!`);
    await owner.locator('input[name="passphrase"]').fill(pass);
    await owner.locator(`button[data-command="${way}"]`).click();
  };
  await ownerSend('transfer_ownership', f.own, f.passphrase);
  await owner.locator('p.error').waitFor({ timeout: 20000 });
  seen.ownRefused = await owner.locator('p.error').textContent();
  assert.equal(await owner.locator('input[name="passphrase"]').inputValue(), '');

  await ownerSend('move_owner_token', f.own, f.passphrase);
  await owner.locator('p.ok', { hasText: '옮겼습니다' }).waitFor({ timeout: 30000 });
  seen.moved = (await owner.locator('p.ok').textContent()).split(' ').pop();
  assert.match(seen.moved, TXID);

  await ownerSend('transfer_ownership', f.payTo, f.passphrase);
  await owner.locator('p.ok', { hasText: '넘겼습니다' }).waitFor({ timeout: 30000 });
  seen.handedOn = (await owner.locator('p.ok').textContent()).split(' ').pop();
  assert.match(seen.handedOn, TXID);
  // The token left the wallet: nothing more to hand on.
  await owner.locator('[data-part="held-tokens"]', { hasText: '주인 토큰이 보이지 않습니다' }).waitFor({ timeout: 20000 });
  assert.equal(await owner.locator('datalist option').count(), 0);
  await shots(page, 'wallet-owner-token');
}

async function tools(page, wallet) {
  // One of this wallet's addresses, with what it received.
  const look = wallet.locator('[data-card="address-look"]');
  await look.locator('input[name="address"]').fill(f.own);
  await look.locator('button[data-command="check_address"]').click();
  await look.locator('[data-part="basics"] dd', { hasText: '예' }).nth(1).waitFor({ timeout: 20000 });
  await look.locator('[data-part="received"] dd').waitFor({ timeout: 20000 });
  assert.equal(await look.locator('[data-part="received"] dd').textContent(), '5 RVN');
  await look.locator('[data-part="history"] p').waitFor({ timeout: 20000 });
  assert.equal(await look.locator('[data-part="history"] p').textContent(), '이 지갑에서 이 주소로 보낸 적이 없습니다.');
  // Someone else's: valid, not ours, nothing received asked.
  await look.locator('input[name="address"]').fill(f.payTo);
  await look.locator('button[data-command="check_address"]').click();
  await look.locator('[data-part="basics"] dd', { hasText: '아니오' }).waitFor({ timeout: 20000 });
  assert.deepEqual(await look.locator('[data-part="basics"] dd').allTextContents(), ['예', '아니오']);
  assert.equal(await look.locator('[data-part="received"]').textContent(), '');

  // A message signed with a wrong then the right passphrase, then checked.
  const sign = wallet.locator('form[data-form="sign"]');
  await sign.locator('input[name="sign-address"]').fill(f.own);
  await sign.locator('textarea[name="sign-message"]').fill(f.message);
  await sign.locator('input[name="passphrase"]').fill('not the passphrase');
  await sign.locator('button[type="submit"]').click();
  await sign.locator('p.error').waitFor({ timeout: 20000 });
  seen.signWrong = await sign.locator('p.error').textContent();
  assert.equal(await sign.locator('input[name="passphrase"]').inputValue(), '');
  await sign.locator('input[name="passphrase"]').fill(f.passphrase);
  await sign.locator('button[type="submit"]').click();
  const signature = sign.locator('textarea[name="signature-out"]');
  await signature.waitFor({ timeout: 20000 });
  seen.signature = await signature.inputValue();
  assert.equal(await sign.locator('p.error').isHidden(), true);

  const verify = wallet.locator('form[data-form="verify"]');
  await verify.locator('input[name="verify-address"]').fill(f.own);
  await verify.locator('textarea[name="verify-message"]').fill(f.message);
  await verify.locator('textarea[name="signature"]').fill(seen.signature);
  await verify.locator('button[type="submit"]').click();
  await page.waitForFunction(() => document.querySelector('[data-part="verdict"]')?.textContent.startsWith('서명이 맞습니다'), null, { timeout: 20000 });
  await verify.locator('textarea[name="verify-message"]').fill(f.message + '!');
  await verify.locator('button[type="submit"]').click();
  await page.waitForFunction(() => document.querySelector('[data-part="verdict"]')?.textContent === '서명이 맞지 않습니다.', null, { timeout: 20000 });

  // The fee rate: refused above 1 RVN in the core's words, then set.
  const fees = wallet.locator('[data-card="fees"]');
  const rate = fees.locator('input[name="per-kb"]');
  await rate.fill('2');
  await fees.locator('button[data-command="fee_rate_set"]').click();
  await fees.locator('p.error').waitFor({ timeout: 20000 });
  seen.feeRefused = await fees.locator('p.error').textContent();
  await rate.fill('0.02');
  await fees.locator('button[data-command="fee_rate_set"]').click();
  await fees.locator('p.ok').waitFor({ timeout: 20000 });
  assert.equal(await fees.locator('[data-part="rate"] dd').first().textContent(), '0.02 RVN');

  await fees.locator('input[name="keypool-size"]').fill('50');
  await fees.locator('form[data-form="keypool"] input[name="passphrase"]').fill(f.passphrase);
  await fees.locator('button[data-command="keypool_fill"]').click();
  await fees.locator('p.ok', { hasText: '미리 만들어 둔 주소가' }).waitFor({ timeout: 20000 });
  assert.equal(await fees.locator('form[data-form="keypool"] input[name="passphrase"]').inputValue(), '');

  // The channel the wallet listens to, left after the question.
  const channels = wallet.locator('[data-card="channels"]');
  const row = channels.locator(`li[data-channel="${f.channel}"]`);
  await row.waitFor({ timeout: 20000 });
  await row.locator('button[data-command="channel_leave"]').click();
  await channels.locator('p.muted', { hasText: '구독한 채널이 없습니다.' }).waitFor({ timeout: 20000 });

  // A payment request's QR for the shown address, and the address's QR
  // saved as a file.
  const receive = wallet.locator('[data-card="receive"]');
  await receive.locator('button[data-command="receive_address"]').first().click();
  await receive.locator('.address').waitFor({ timeout: 20000 });
  const shown = await receive.locator('.address').getAttribute('data-address');
  await receive.locator('summary').click();
  await receive.locator('input[name="request-amount"]').fill('2.5');
  await receive.locator('input[name="request-label"]').fill('3번 테이블');
  await receive.locator('button[data-command="recv_qr"]').click();
  const uri = receive.locator('.wallet-uri');
  await uri.waitFor({ timeout: 20000 });
  seen.uri = await uri.textContent();
  assert.equal(await receive.locator('.address').getAttribute('data-address'), shown);
  assert.ok(await receive.locator('img.qr').evaluate((img) => img.complete && img.naturalWidth > 0), 'the request QR is drawn');
  seen.shown = shown;

  await receive.locator('input[name="qr-path"]').fill(f.qrPath);
  await receive.locator('button[data-command="receive_qr_save"]').click();
  await receive.locator('p.ok').waitFor({ timeout: 20000 });
  seen.saved = (await receive.locator('p.ok').textContent()).replace('QR 그림을 저장했습니다: ', '');

  await receive.locator('input[name="label"]').fill('단골 손님');
  await receive.locator('button[data-command="new_address"]').click();
  await page.waitForFunction((before) => {
    const a = document.querySelector('[data-card="receive"] .address');
    return a && a.dataset.address !== before;
  }, shown, { timeout: 20000 });
  seen.named = await receive.locator('.address').getAttribute('data-address');
  assert.equal(await uri.isHidden(), true, 'a plain address shows no request');
  await shots(page, 'wallet-tools');

  // A transaction the phone signed: reviewed with its fee, sent, and
  // known to the network when the same code is reviewed again.
  const phone = wallet.locator('[data-card="phone-transaction"]');
  await phone.locator('summary').click();
  await phone.locator('textarea[name="code"]').fill(f.phoneCode);
  await phone.locator('button[data-command="phone_transaction_review"]').click();
  await phone.locator('[data-part="phone-fee"]').waitFor({ timeout: 20000 });
  seen.phoneFee = await phone.locator('[data-part="phone-fee"]').textContent();
  seen.phoneOutputs = await phone.locator('ul.phone-outputs li').allTextContents();
  await phone.locator('button[data-command="phone_transaction_send"]').click();
  await phone.locator('p.ok').waitFor({ timeout: 30000 });
  seen.phoneSent = (await phone.locator('p.ok').textContent()).replace('보냈습니다. 거래 번호 ', '');
  assert.equal(await phone.locator('textarea[name="code"]').inputValue(), '', 'the sent code left the page');
  await phone.locator('textarea[name="code"]').fill(f.phoneCode);
  await phone.locator('button[data-command="phone_transaction_review"]').click();
  await phone.locator('p.error').waitFor({ timeout: 20000 });
  seen.phoneAgain = await phone.locator('p.error').textContent();
  assert.equal(await phone.locator('[data-part="phone-review"]').isHidden(), true);

  // Every transaction since the wallet began.
  const balance = wallet.locator('[data-card="balance"]');
  await balance.locator('button[data-command="wallet_since"]').click();
  await balance.locator('h3', { hasText: '모든 거래' }).waitFor({ timeout: 20000 });
  await balance.locator('table[data-list="all"] tbody tr').first().waitFor({ timeout: 20000 });
  seen.allRows = await balance.locator('table[data-list="all"] tbody tr').count();
  // The balance table and its buttons inside their card, small and large.
  seen.layout = await layoutFaults(page);
  await wallet.locator('.wallet-tools').scrollIntoViewIfNeeded();
  await shots(page, 'wallet-tool-cards');
}

await main(async (page, pageErrors) => {
  page.on('dialog', (d) => {
    seen.dialogs.push(d.message());
    d.accept();
  });
  await pastStartUp(page, url);
  const wallet = await openScreen(page, 'wallet');
  if (run === 'money') await money(page, wallet);
  else await tools(page, wallet);
  assert.deepEqual(pageErrors, []);
  console.log(JSON.stringify(seen));
});
