import { test } from 'node:test';
import assert from 'node:assert/strict';
import { offerFromForm, readOffers, saleLine, fulfilArgs } from '../../ui/src/sales_vending.js';

test('an offer needs an asset, a quantity above 0, a price and the address buyers pay', () => {
  const good = { asset: ' ART ', qty: '2', price: '5000', currency: 'krw', address: ' RAddr ' };
  assert.deepEqual(offerFromForm(good), { offer: { asset: 'ART', qty: 2, price: 5000, currency: 'KRW', address: 'RAddr' } });
  assert.deepEqual(offerFromForm({ ...good, currency: '' }).offer.currency, 'KRW');
  const refused = [
    [{ ...good, asset: '' }, '팔 자산을 골라 주세요.'],
    [{ ...good, qty: '0' }, '한 번에 보낼 수량을 0보다 크게 적어 주세요.'],
    [{ ...good, qty: 'x' }, '한 번에 보낼 수량을 0보다 크게 적어 주세요.'],
    [{ ...good, price: '' }, '가격을 숫자로 적어 주세요.'],
    [{ ...good, price: '-1' }, '가격을 숫자로 적어 주세요.'],
    [{ ...good, address: ' ' }, '손님이 돈을 보낼 내 지갑 주소를 적어 주세요.'],
  ];
  for (const [form, want] of refused) assert.equal(offerFromForm(form).error, want);
});

test('stored offers are read back only when they have the offer form', () => {
  const o = { asset: 'A', qty: 1, price: 0, currency: 'KRW', address: 'R' };
  assert.deepEqual(readOffers(JSON.stringify([o, { asset: 'B' }, null, { ...o, qty: '1' }])), [o]);
  assert.deepEqual(readOffers('not json'), []);
  assert.deepEqual(readOffers('{"a":1}'), []);
  assert.deepEqual(readOffers(null), []);
});

test('a payment row says whether it can be delivered yet', () => {
  const row = { txid: 'ab', vout: 1, address: 'RA', paid: 1.5, time: 1700000000, confirmations: 0, settled: false, asset: 'ART', qty: 1, price: 1, currency: 'KRW' };
  assert.equal(saleLine(row, 'UTC'), '2023. 11. 14. 22:13 · 1 × ART · 1.5 RVN 받음 · 확인 기다리는 중 (0번 확인)');
  assert.equal(saleLine({ ...row, confirmations: 3, settled: true }, 'UTC').endsWith('· 보낼 수 있음'), true);
});

test('a delivery carries the payment exactly as the wallet listed it', () => {
  const row = { txid: 'AB01', vout: 2, address: 'RPay', paid: 0.1, confirmations: 6, settled: true, asset: 'ART', qty: 3 };
  assert.deepEqual(fulfilArgs(row, ' RBuyer ', ''), {
    asset: 'ART', qty: 3, toAddress: 'RBuyer', passphrase: null, paidRvn: 0.1, orderAddr: 'RPay', paymentTxid: 'AB01', paymentVout: 2,
  });
  assert.equal(fulfilArgs(row, 'R', 'pw').passphrase, 'pw');
});
