// The node screen's repair card in words: where the chain's indexes
// stand, when the shop is closed long enough to read the chain again, and
// how far a run has come.

const minutes = (m) => (m >= 60 ? `${Math.floor(m / 60)}시간${m % 60 ? ` ${m % 60}분` : ''}` : `${m}분`);

// A `reindex_window` answer in one or two lines: {kind, text}.
export function windowLines(w) {
  if (!w || typeof w !== 'object') return [];
  switch (w.kind) {
    case 'window': {
      const start = w.starts_in_min === 0 ? '지금부터' : `${minutes(w.starts_in_min)} 뒤부터`;
      const lines = [{ kind: 'ok', text: `${start} ${minutes(w.window_min)} 동안 가게가 닫혀 있습니다. 그때 다시 읽기를 하면 손님을 놓치지 않습니다.` }];
      if (w.tight) lines.push({ kind: 'notice', text: `닫힌 시간이 빠듯합니다. 적어도 ${minutes(w.need_min)}이 걸립니다.` });
      return lines;
    }
    case 'always_open':
      return [{ kind: 'notice', text: '앞으로 한 주 동안 6시간 넘게 닫혀 있는 때가 없습니다. 쉬는 날을 골라 주세요.' }];
    case 'no_hours':
      return [{ kind: 'muted', text: '영업 시간이 적혀 있지 않아 좋은 때를 고를 수 없습니다.' }];
    case 'bad_hours':
      return [{ kind: 'notice', text: '영업 시간 가운데 읽을 수 없는 요일이 있습니다. 가게 화면에서 고쳐 주세요.' }];
    default:
      return [];
  }
}

// A `reindex_state` answer as label/value pairs.
export function indexFacts(s) {
  if (!s || typeof s !== 'object') return [];
  return [
    ['주소 색인', s.want ? (s.done ? '켜져 있고 다 만들어짐' : '켜져 있지만 아직 안 만들어짐') : '꺼짐'],
    ['다시 읽기', s.running ? '하는 중' : s.armed ? '다음에 노드를 켤 때 합니다' : '하지 않음'],
  ];
}

// A `reindex_progress` answer in one line.
export function progressText(p) {
  if (!p || typeof p !== 'object') return '';
  const pct = typeof p.progress === 'number' && Number.isFinite(p.progress) ? Math.min(100, Math.max(0, p.progress * 100)) : 0;
  const blocks = typeof p.blocks === 'number' ? ` · 블록 ${p.blocks.toLocaleString('ko-KR')}` : '';
  if (!p.running) return p.answers ? '다시 읽기를 마쳤습니다. 색인이 답합니다.' : `다시 읽기가 멈췄습니다${blocks}`;
  return `${(Math.floor(pct * 10) / 10).toFixed(1)}%${blocks}`;
}
