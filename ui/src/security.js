// The wallet's lock and its recovery words as the owner reads them: the
// lock state in words, the words typed for a restore, and where a restore
// from words stands with what can be done next.

// The lock state of an `encryption_state` answer ({encrypted, unlocked,
// unlocked_until}) in one line; `now` in Unix seconds.
export function lockLabel(state, now) {
  if (!state || typeof state !== 'object') return '—';
  if (!state.encrypted) return '암호가 걸려 있지 않습니다';
  const until = Number(state.unlocked_until);
  if (state.unlocked && Number.isFinite(until) && until > now) {
    const min = Math.max(1, Math.ceil((until - now) / 60));
    return `암호가 걸려 있고, ${min}분 동안 열려 있습니다`;
  }
  return '암호가 걸려 있고 잠겨 있습니다';
}

// The words as typed, one space between, lower case: what the count and
// the check see. Never kept: the caller drops it after the call.
export function typedWords(text) {
  const words = String(text || '').trim().toLowerCase().split(/\s+/).filter(Boolean);
  return { text: words.join(' '), count: words.length };
}

// A words check answer as lines for the owner: the core's own sentence
// for words it refuses, else the first address and what it found.
export function checkLines(answer) {
  if (!answer || typeof answer !== 'object') return [];
  if (answer.ok === false) return [{ kind: 'error', text: String(answer.message || '') }];
  const lines = [{ kind: 'ok', text: `단어 ${answer.count}개가 맞습니다. 첫 주소: ${answer.first}` }];
  if (answer.same_wallet === true) lines.push({ kind: 'notice', text: '지금 노드의 지갑과 같은 단어입니다.' });
  if (answer.history === 'found') lines.push({ kind: 'muted', text: '이 단어의 주소로 오간 거래가 있습니다.' });
  else if (answer.history === 'none') lines.push({ kind: 'muted', text: '이 단어의 주소로 오간 거래를 찾지 못했습니다.' });
  return lines;
}

export const RESTORE_STAGES = {
  stopping: '노드를 멈추는 중',
  set_aside: '지금 지갑을 옆에 두었음',
  creating: '단어로 지갑을 만드는 중',
  created: '지갑을 만들었음',
  restarting: '노드를 다시 켜는 중',
  rescanning: '지난 거래를 찾는 중',
  rescan_wait: '거래 찾기를 기다리는 중',
  rescan_stopped: '거래 찾기를 멈췄음',
  reindexing: '장부를 다시 읽는 중',
  done: '되살렸습니다',
  undoing: '예전 지갑으로 되돌리는 중',
  undone: '예전 지갑으로 되돌렸습니다',
  closed: '끝났습니다',
};

// Stages the restore moves on from by itself: the screen keeps asking.
const MOVING = new Set(['stopping', 'set_aside', 'creating', 'created', 'restarting', 'rescanning', 'reindexing', 'undoing']);
const RESCAN_REFUSED = new Set(['creating', 'set_aside', 'reindexing', 'undoing']);
const CLOSABLE = new Set(['done', 'undone', 'closed', 'reindexing', 'rescan_wait', 'rescan_stopped']);

// Where a restore stands, from a `words_restore_status` (or preflight)
// answer: {stage, label, moving, progress, error, can: {rescan, abort,
// undo, close}}. No record: nothing under way, nothing to do.
export function restoreView(status) {
  const s = status && typeof status === 'object' ? status : {};
  const record = s.state && typeof s.state === 'object' ? s.state : null;
  const busy = s.busy === true;
  const stage = record ? String(record.stage || '') : '';
  // A run cut off while it stopped the node, nothing set aside yet: it
  // moves no more, and its undo ends the record.
  const cutOff = !busy && stage === 'stopping';
  const p = s.progress && typeof s.progress === 'object' ? s.progress : null;
  let progress = '';
  if (p && typeof p.pct === 'number') {
    progress = `${p.pct.toFixed(1)}%`;
    if (typeof p.height === 'number') progress += ` · 블록 ${p.height}${typeof p.tip === 'number' && p.tip ? ` / ${p.tip}` : ''}`;
    if (typeof p.eta_min === 'number') progress += ` · 약 ${p.eta_min}분 남음`;
  }
  return {
    stage,
    label: cutOff ? '옛 지갑을 옆에 두기 전에 끊겼습니다' : stage ? RESTORE_STAGES[stage] || stage : busy ? '시작하는 중' : '',
    moving: busy || (MOVING.has(stage) && !cutOff),
    progress,
    why: record && typeof record.why === 'string' ? record.why : '',
    error: typeof s.error === 'string' ? s.error : '',
    can: {
      abort: s.rescanning === true,
      rescan: !busy && !!record && !RESCAN_REFUSED.has(stage) && !MOVING.has(stage) && stage !== 'closed',
      undo: cutOff || (!busy && !!record && typeof record.aside === 'string' && record.aside !== '' && !['undoing', 'undone', 'closed'].includes(stage)),
      close: !busy && !!record && CLOSABLE.has(stage),
    },
  };
}
