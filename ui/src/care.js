// The update and problem-report cards in words.

// A `check_update` answer: a line and whether the install button shows.
export function updateLine(o) {
  if (!o || typeof o !== 'object') return { kind: 'muted', text: '', install: false };
  if (o.blocked === 'unpublished') return { kind: 'notice', text: '새 버전이 있지만 이 컴퓨터용 서명된 발표가 아직 없습니다.', install: false };
  if (o.blocked === 'target') return { kind: 'notice', text: '이 컴퓨터에서는 자동 업데이트를 할 수 없습니다.', install: false };
  if (!o.version) return { kind: 'ok', text: '지금이 최신 버전입니다.', install: false };
  if (o.manual) return { kind: 'notice', text: `새 버전 ${o.version}이 있습니다. 이 설치 방식에서는 새 설치 파일을 내려받아 주세요.`, install: false };
  return { kind: 'ok', text: `새 버전 ${o.version}이 있습니다.`, install: true };
}

// A `report_send` answer in one line.
export function reportSentLine(r) {
  if (!r || typeof r !== 'object') return '';
  const log = r.log_attached ? ' 노드 기록을 함께 보냈습니다.' : '';
  if (r.sent) return `보냈습니다. 고맙습니다.${log}`;
  return '지금은 보내지 못해 모아 두었습니다. 나중에 다시 보냅니다.';
}

// A `report_flush` answer in one line.
export function flushLine(r) {
  if (!r || typeof r !== 'object') return '';
  return r.left ? `${r.sent}건을 보냈고 ${r.left}건이 남았습니다.` : `${r.sent}건을 보냈습니다.`;
}

// The waiting count.
export function parkedLine(n) {
  return typeof n === 'number' && n > 0 ? `보내지 못한 신고 ${n}건이 기다립니다.` : '';
}

// A `report_log_preview` answer: the text to show, or why there is none.
export function previewText(p) {
  if (!p || typeof p !== 'object') return '';
  return p.ok ? p.text : p.why || '';
}
