// An event signed elsewhere, read in the page before it is sent on: its
// fields in the owner's words, or what is wrong with its form. The core
// checks it again, signature included, when it is sent.
import { when } from './format.js';

const KINDS = { 1: '글', 40: '이야기 방 만들기', 41: '이야기 방 정보', 42: '이야기 방의 글', 30078: '앱 자료', 30402: '판매 글' };
const hex = (v, n) => typeof v === 'string' && v.length === n && /^[0-9a-f]+$/.test(v);

// {fields: [[label, value]]} or {problem}.
export function readEvent(text) {
  const typed = String(text ?? '').trim();
  if (!typed) return { problem: '' };
  let e;
  try {
    e = JSON.parse(typed);
  } catch (_) {
    return { problem: '이벤트를 읽지 못했습니다. 서명한 이벤트(JSON)를 그대로 붙여넣거나 파일로 골라 주세요.' };
  }
  if (!e || typeof e !== 'object' || Array.isArray(e)) return { problem: '이벤트는 { }로 둘러싼 한 덩어리여야 합니다.' };
  const lacks = [];
  if (!hex(e.id, 64)) lacks.push('id (64자리 16진수)');
  if (!hex(e.pubkey, 64)) lacks.push('pubkey (64자리 16진수)');
  if (!hex(e.sig, 128)) lacks.push('sig (128자리 16진수 서명)');
  if (!Number.isInteger(e.kind) || e.kind < 0) lacks.push('kind (종류 번호)');
  if (!Number.isInteger(e.created_at) || e.created_at < 0) lacks.push('created_at (쓴 때)');
  if (!Array.isArray(e.tags) || !e.tags.every((t) => Array.isArray(t) && t.every((x) => typeof x === 'string'))) lacks.push('tags (태그 목록)');
  if (typeof e.content !== 'string') lacks.push('content (내용)');
  if (lacks.length) return { problem: `서명한 이벤트가 아닙니다. 빠졌거나 틀린 것: ${lacks.join(', ')}` };
  const content = e.content.length > 120 ? `${e.content.slice(0, 120)}…` : e.content;
  return {
    fields: [
      ['종류', KINDS[e.kind] ? `${KINDS[e.kind]} (${e.kind})` : `${e.kind} (이 가게의 릴레이는 받지 않는 종류)`],
      ['쓴 사람', `${e.pubkey.slice(0, 8)}…${e.pubkey.slice(-4)}`],
      ['쓴 때', when(e.created_at)],
      ['내용', content || '(비어 있음)'],
      ['태그', e.tags.length ? e.tags.map((t) => t.join(':')).join(', ') : '없음'],
    ],
  };
}
