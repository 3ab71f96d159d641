// The map screen in words: where the listing stands on the shop map, what a
// draft would publish, a place read from a pasted text, and the sample
// shop's counts.
import { when, count } from './format.js';

// A `map_status` answer as label/value pairs.
export function mapStatusFacts(s, timeZone) {
  if (!s || typeof s !== 'object') return [];
  const pairs = [['지도', s.registered ? '올라가 있음' : '올라가 있지 않음']];
  if (!s.registered) return pairs;
  pairs.push(['가게 카드', s.card_pending ? '보내는 중' : s.card_ok_at ? `받아짐 (${when(s.card_ok_at, timeZone)})` : '받아짐']);
  pairs.push(['열림 알림', s.beat_ok_at ? when(s.beat_ok_at, timeZone) : '아직 없음']);
  if (s.closed) pairs.push(['지금', '문 닫음 — 지도에서 내려가 있습니다']);
  if (s.temporary_url) pairs.push(['가게 주소', '임시 주소입니다. 주소가 바뀌면 따라 바꿉니다.']);
  if (s.last_error) pairs.push(['마지막 문제', s.last_error]);
  return pairs;
}

// The four texts of the form, as `map_check` and `map_publish` take them.
export function draftFrom(values) {
  const text = (v) => (typeof v === 'string' ? v : '');
  return { name: text(values.name), category: text(values.category), area: text(values.area), shop_url: text(values.shop_url) };
}

// A `map_check` answer in lines: {kind, text}.
export function checkLines(c) {
  if (!c || typeof c !== 'object') return [];
  const problems = Array.isArray(c.problems) ? c.problems : [];
  if (problems.length) return problems.map((text) => ({ kind: 'error', text }));
  const p = c.preview || {};
  const lines = [{ kind: 'ok', text: `이렇게 올라갑니다: ${p.name} · ${p.area}` }];
  if (c.no_url) lines.push({ kind: 'muted', text: '가게 주소 없이 올립니다. 손님은 지도에서 가게 이름과 동네만 봅니다.' });
  else lines.push({ kind: 'muted', text: `가게 주소: ${p.shopUrl}` });
  if (c.temporary_url) lines.push({ kind: 'notice', text: '임시 터널 주소입니다. 컴퓨터를 다시 켜면 바뀔 수 있습니다.' });
  return lines;
}

// A `parse_coords` answer in one line.
export function coordsLine(r) {
  if (!r || typeof r !== 'object') return { kind: 'muted', text: '' };
  if (!r.ok) return { kind: 'error', text: r.why || '위치를 읽지 못했습니다.' };
  return { kind: 'ok', text: `위도 ${r.lat}, 경도 ${r.lon}` };
}

// A `sample_check` answer in one line.
export function sampleCountLine(c) {
  if (!c || typeof c !== 'object') return '';
  const parts = `메뉴 ${count(c.menu)} · 회원권 ${count(c.members)} · 수업 ${count(c.sessions)}`;
  return c.has_real_work ? `${parts} — 이미 쓰던 자료가 있습니다.` : parts;
}

// A `sample_clear` answer in one line.
export function sampleClearedLine(r) {
  const removed = r && Array.isArray(r.removed) ? r.removed : [];
  if (!removed.length) return '지울 샘플이 없었습니다.';
  return `지웠습니다: ${removed.map((x) => `${x.what} ${count(x.count)}`).join(', ')}`;
}
