// What the asset check answers, as the owner reads it: whether the chain
// knows the name, and for an asset it knows its supply, its file and
// whether this computer keeps that file.

const WHY = {
  node_down: '노드에 닿지 못해 알 수 없습니다.',
  syncing: '노드가 아직 체인을 따라잡는 중이라 알 수 없습니다.',
  error: '확인하지 못했습니다.',
};
const LOCAL = {
  fingerprint_made_here: '이 컴퓨터에서 만든 파일입니다',
  pinned: '이 컴퓨터의 IPFS가 보관하고 있습니다',
  not_pinned: '이 컴퓨터의 IPFS는 보관하지 않습니다',
  unknown: '보관하는지 알 수 없습니다',
  none: '파일이 없습니다',
};

export function verifyLine(v) {
  if (v?.status === 'found') return `${v.name} 은(는) 체인에 있는 자산입니다.`;
  if (v?.status === 'not_found') return `${v.name} 은(는) 체인에 없는 이름입니다.`;
  return WHY[v?.reason] ?? WHY.error;
}

// Label and value pairs of a found asset; nothing for any other answer.
export function verifyFacts(v) {
  if (v?.status !== 'found') return [];
  const rows = [['수량', String(v.amount ?? '—')], ['소수 자리', String(v.units ?? '—')],
    ['더 찍기', v.reissuable === true ? '됨' : v.reissuable === false ? '안 됨' : '—']];
  rows.push(['파일', v.has_ipfs && v.ipfs_hash ? v.ipfs_hash : '없음']);
  if (v.local) rows.push(['이 컴퓨터', LOCAL[v.local] ?? v.local]);
  if (v.owner_token) rows.push(['소유권 토큰', Number.isInteger(v.owner_count) ? `${v.owner_token} · ${v.owner_count}곳` : v.owner_token]);
  if (Number.isInteger(v.holders)) rows.push(['가진 주소', `${v.holders}곳`]);
  return rows;
}

// A dropped file compared with the address engraved in the asset: the same
// file by this computer's fingerprint or by the IPFS address, or not, and
// why the IPFS comparison did not run.
export function fileMatchLine(r) {
  const file = `${typeof r?.file_name === 'string' && r.file_name ? r.file_name : '이 파일'} (${Number(r?.size) || 0}바이트)`;
  if (r?.match_kind === 'fingerprint') return `${file}은(는) ${r.name}에 새겨진 파일과 같습니다 (이 컴퓨터의 지문이 같음).`;
  if (r?.match_kind === 'ipfs') return `${file}은(는) ${r.name}에 새겨진 파일과 같습니다 (IPFS 주소가 같음).`;
  if (r?.ipfs_checked === true) return `${file}은(는) ${r?.name}에 새겨진 파일과 다릅니다.`;
  if (r?.ipfs_too_big === true) return `${file}은(는) 지문이 다릅니다. 64MB가 넘어 IPFS 주소로는 대조하지 않았습니다.`;
  return `${file}은(는) 지문이 다릅니다. IPFS 파일창고가 답하지 않아 IPFS 주소로는 대조하지 못했습니다.`;
}
