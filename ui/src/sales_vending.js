// Vending sales on the sales screen: the offers the owner keeps in this
// window (the core keeps none), the payments received at their addresses,
// and the arguments that deliver one of them.
import { rvn, when } from './format.js';

const text = (v) => (typeof v === 'string' ? v.trim() : '');

// An offer from the form's fields, or the reason it is not one.
export function offerFromForm(f) {
  const asset = text(f.asset);
  const qty = Number(text(f.qty));
  const price = Number(text(f.price));
  const currency = text(f.currency).toUpperCase() || 'KRW';
  const address = text(f.address);
  if (!asset) return { error: '팔 자산을 골라 주세요.' };
  if (!(qty > 0) || !Number.isFinite(qty)) return { error: '한 번에 보낼 수량을 0보다 크게 적어 주세요.' };
  if (!(price >= 0) || !Number.isFinite(price) || text(f.price) === '') return { error: '가격을 숫자로 적어 주세요.' };
  if (!address) return { error: '손님이 돈을 보낼 내 지갑 주소를 적어 주세요.' };
  return { offer: { asset, qty, price, currency, address } };
}

// The offers kept in the page's storage: only entries of the offer form.
export function readOffers(stored) {
  let list;
  try {
    list = JSON.parse(stored ?? '[]');
  } catch (_) {
    return [];
  }
  if (!Array.isArray(list)) return [];
  return list.filter((o) => o && typeof o === 'object' && typeof o.asset === 'string' && typeof o.address === 'string'
    && typeof o.qty === 'number' && typeof o.price === 'number' && typeof o.currency === 'string');
}

// One received payment as the list shows it.
export function saleLine(row, timeZone) {
  const state = row.settled ? '보낼 수 있음' : `확인 기다리는 중 (${row.confirmations}번 확인)`;
  return `${when(row.time, timeZone)} · ${row.qty} × ${row.asset} · ${rvn(row.paid)} 받음 · ${state}`;
}

// The delivery of one settled payment to the buyer's address: the payment
// proven by its own output, exactly as the wallet listed it.
export function fulfilArgs(row, toAddress, passphrase) {
  return {
    asset: row.asset, qty: row.qty, toAddress: text(toAddress), passphrase: passphrase ? passphrase : null,
    paidRvn: row.paid, orderAddr: row.address, paymentTxid: row.txid, paymentVout: row.vout,
  };
}
