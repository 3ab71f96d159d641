// What the owner reads before a transaction signed on the phone leaves:
// one line per output (who is paid, how much, which asset) and the fee.
// Amounts are shown exactly as the core wrote them, eight decimals.

export const FEE_UNKNOWN = '수수료: 확인하지 못했습니다 (이전 출력을 노드가 바로 알려 주지 않았습니다).';

function outputLine(o) {
  const to = Array.isArray(o.addresses) && o.addresses.length ? o.addresses.join(', ') : '주소 없음';
  const parts = [`${o.index}번 출력`, to, `${o.rvn} RVN`];
  if (o.asset) parts.push(`${o.asset.name} ${o.asset.quantity}개`);
  else if (o.assetKnown === false) parts.push('읽을 수 없는 출력 (데이터나 다른 형식)');
  return parts.join(' · ');
}

// {txid, outputs: [text], fee: text} for the review card.
export function reviewLines(review) {
  const outputs = Array.isArray(review?.outputs) ? review.outputs.map(outputLine) : [];
  const fee = typeof review?.fee === 'string' ? `수수료: ${review.fee} RVN` : FEE_UNKNOWN;
  return { txid: `거래 번호: ${review?.txid ?? ''}`, outputs, fee };
}
