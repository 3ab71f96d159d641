// The start of every run as a state machine: learn the mode; ask for it
// while none is chosen; save the choice; then wait for the start-up report
// and show it until the owner puts it away.
//
// States: checking -> ask -> saving -> (ask | waiting) ; checking -> waiting
// waiting -> (waiting | report) ; report -> done. A failure keeps the state
// and carries the failure in `error`, shown in its words.

import { count } from './format.js';

export const initial = { phase: 'checking', mode: null, report: null, error: '', choice: null };

export function step(state, event) {
  switch (event.type) {
    case 'mode': {
      if (state.phase !== 'checking' && state.phase !== 'saving') return state;
      const m = event.mode;
      if (!m || !m.chosen) return { ...state, phase: 'ask', mode: m || null, choice: null, error: '' };
      return { ...state, phase: 'waiting', mode: m, choice: null, error: '' };
    }
    case 'choose':
      if (state.phase !== 'ask') return state;
      return { ...state, phase: 'saving', choice: event.mode, error: '' };
    case 'failed':
      // A failed save asks again; a failed read keeps waiting for the next try.
      if (state.phase === 'saving') return { ...state, phase: 'ask', choice: null, error: event.failure };
      return { ...state, error: event.failure };
    case 'report': {
      if (state.phase !== 'waiting') return state;
      const r = event.report;
      if (!r || r.pending) return { ...state, error: '' };
      return { ...state, phase: 'report', report: r, error: '' };
    }
    case 'dismiss':
      if (state.phase !== 'report') return state;
      return { ...state, phase: 'done' };
    default:
      return state;
  }
}

// What the page should call next for a state: none, mode_get, mode_set or
// boot_report (the last one again after a pause while it is pending).
export function nextCall(state) {
  switch (state.phase) {
    case 'checking':
      return { command: 'mode_get', args: {} };
    case 'saving':
      return { command: 'mode_set', args: { mode: state.choice } };
    case 'waiting':
      return { command: 'boot_report', args: {} };
    default:
      return null;
  }
}

// The start-up report as lines for the owner: the notes, what started, what
// was skipped and why, and whether this computer can mine. `sync` is the
// `node_status` answer once the node answers: the node's start then says
// how far it has caught up by the same figures as the node screen.
export function reportLines(report, sync) {
  const lines = [];
  for (const n of report.notes || []) lines.push({ kind: 'note', text: String(n) });
  for (const s of report.started || []) {
    // A start without a note of its own still says what happened.
    const text = `${s.what}: ${catchUpNote(s, sync) || s.note || '켰습니다.'}`;
    lines.push({ kind: 'started', text: s.reindexing ? `${text} (다시 색인하는 중)` : text });
  }
  for (const s of report.skipped || []) lines.push({ kind: 'skipped', text: `${s.what}: ${s.why}` });
  const mining = miningLine(report.mining);
  if (mining) lines.push({ kind: 'mining', text: mining });
  return lines;
}

// The node's start without a rebuild (it says `reindexing: false`) told by
// the node's own figures; '' while they are not known.
function catchUpNote(started, sync) {
  if (started.reindexing !== false || !sync || typeof sync.synced !== 'boolean') return '';
  const blocks = `블록 ${count(sync.blocks)} / ${count(sync.headers)}`;
  return sync.synced ? `켰습니다 — 다 따라잡음 (${blocks})` : `${started.note || '따라잡는 중'} (${blocks})`;
}

// The mining readiness in one sentence; its own sentence when it has one.
function miningLine(m) {
  if (!m || typeof m !== 'object') return '';
  for (const key of ['note', 'message', 'why', 'say']) if (typeof m[key] === 'string' && m[key]) return m[key];
  if (typeof m.ready === 'boolean') return m.ready ? '이 컴퓨터로 채굴할 수 있습니다.' : '이 컴퓨터는 아직 채굴할 준비가 되지 않았습니다.';
  return '';
}
