// The application lock as the owner reads it.

const REASONS = { manual: '직접 잠금', store: '매장용 읽기 전용', standby: '대기화면' };

// One line for an `app_lock_state` (or `app_lock_now`) answer.
export function appLockLine(state) {
  if (!state || typeof state !== 'object') return '—';
  if (!state.locked) return '잠겨 있지 않습니다';
  return `잠겨 있습니다 (${REASONS[state.reason] || state.reason || '직접 잠금'})`;
}

// What the owner is told after an unlock.
export function unlockedLine(answer) {
  if (answer && answer.no_secret) return '풀었습니다. 지갑 암호도 백업 암호도 없어 아무 글자로나 풀립니다.';
  if (answer && answer.verified_by === 'backup') return '백업 암호로 풀었습니다.';
  return '풀었습니다.';
}
