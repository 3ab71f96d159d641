import { test } from 'node:test';
import assert from 'node:assert/strict';
import {
  machineFacts, diskFacts, diskCheckLine, prepSteps, versionView, versionNumber, logSummary, reachLine, electrumView, hashRate, securityView,
} from '../../ui/src/system.js';

const asMap = (pairs) => Object.fromEntries(pairs);

test('the machine survey reads as the owner would say it, unknown values as a dash', () => {
  const m = asMap(machineFacts({ model: '  ', cores: 8, memory_gb: 15, free_disk_gb: 1234, laptop: true, gpu: { chipset: '알 수 없음' } }));
  assert.deepEqual(m, { 모델: '알 수 없음', 종류: '노트북', '일꾼(코어)': '8', 메모리: '15 GB', '빈 공간': '1,234 GB', 그래픽카드: '알 수 없음' });
  const bare = asMap(machineFacts({ model: 'ThinkCentre', laptop: false }));
  assert.equal(bare.모델, 'ThinkCentre');
  assert.equal(bare.종류, '책상용 컴퓨터');
  assert.equal(bare.메모리, '—');
  assert.equal('그래픽카드' in bare, false);
  assert.deepEqual(machineFacts(null), []);
});

test('disk use tells a pruned chain from a full one and offers the space a prune gives back', () => {
  const full = asMap(diskFacts({ chain_gb: 47, ipfs_gb: 2, total_gb: 49, pruned: false, reclaimable_gb: 41 }));
  assert.equal(full['장부 보관'], '전부 보관');
  assert.equal(full['정리하면 비는 공간'], '41 GB');
  assert.equal(full.모두, '49 GB');
  const pruned = asMap(diskFacts({ chain_gb: 5, ipfs_gb: 0, total_gb: 5, pruned: true, reclaimable_gb: 0 }));
  assert.equal(pruned['장부 보관'], '최근 것만 남김');
  assert.equal('정리하면 비는 공간' in pruned, false);
});

test('the disk check line: unknown, short with the core\'s own words, enough', () => {
  const cases = [
    [{ known: false, short: false }, 'muted', /읽지 못했습니다/],
    [{ known: true, short: true, free_gb: 3, need_gb: 10, message: '남은 공간이 부족합니다(현재 3GB, 필요 약 10GB)' }, 'notice', /^남은 공간이 부족합니다\(현재 3GB/],
    [{ known: true, short: false, free_gb: 200, need_gb: 10 }, 'ok', /200 GB — 넉넉합니다 \(필요 약 10 GB\)/],
    [undefined, 'muted', /읽지 못했습니다/],
  ];
  for (const [c, kind, re] of cases) {
    const l = diskCheckLine(c);
    assert.equal(l.kind, kind, JSON.stringify(c));
    assert.match(l.text, re);
  }
});

test('preparation steps count what failed, whatever member name the list comes under', () => {
  const answer = {
    step: [
      { what: '백신에서 빼기', ok: true, say: '뺄 것이 없습니다.' },
      { what: '방화벽 열기', ok: false, say: '방화벽 도구를 찾지 못했습니다.' },
      { what: '컴퓨터 켤 때 같이 켜기', ok: 'yes', say: '?' },
    ],
    failed: 2,
  };
  const v = prepSteps(answer);
  assert.deepEqual(v.steps.map((s) => s.ok), [true, false, false]);
  assert.equal(v.failed, 2);
  assert.match(v.headline, /^2가지는 마치지 못했습니다/);
  assert.equal(prepSteps({ steps: [{ what: 'a', ok: true, say: '' }] }).headline, '모두 마쳤습니다.');
  assert.equal(prepSteps({}).headline, '한 것이 없습니다.');
});

test('the node version offers where to get a newer program only when this one is too old or missing', () => {
  const old = versionView({ known: true, path: '/usr/bin/ravend', line: 'Raven Core Daemon version v4.6.1', ok: false, say: '🔴 이 판은 블록 4,489,527 에서 멈춥니다.' });
  assert.deepEqual(old.pairs, [['판', '4.6.1']]);
  assert.deepEqual(old.raw, [['프로그램', '/usr/bin/ravend'], ['프로그램이 적은 판', 'Raven Core Daemon version v4.6.1']]);
  assert.deepEqual(old.line, { kind: 'notice', text: '🔴 이 판은 블록 4,489,527 에서 멈춥니다.' });
  assert.equal(old.help, true);
  const fine = versionView({ known: true, path: '/x', line: null, ok: true, say: '끝까지 따라갑니다.' });
  assert.equal(fine.help, false);
  assert.equal(fine.pairs[0][1], '읽지 못함');
  assert.equal(fine.line.kind, 'muted');
  // An unreadable version is no reason to send the owner elsewhere.
  assert.equal(versionView({ known: true, path: '/x', line: 'x', ok: null, say: '판을 읽지 못했습니다. 그대로 씁니다.' }).help, false);
  const missing = versionView({ known: false, why: '노드 프로그램을 찾지 못했습니다.' });
  assert.deepEqual([missing.pairs, missing.line.text, missing.help], [[], '노드 프로그램을 찾지 못했습니다.', true]);
});

test('a program\'s own version line gives its number; the node\'s log tail its newest block', () => {
  const cases = [['Raven Core Daemon version v4.6.1-7864c39c2', '4.6.1'], ['kubo/0.29.0/', '0.29.0'], ['0.43.1', '0.43.1'], ['nothing here', ''], [null, '']];
  for (const [line, want] of cases) assert.equal(versionNumber(line), want, String(line));
  const tip = "2026-12-28T10:00:00Z UpdateTip: new best=00ab height=4321 version=0x30000000 log2_work=1.5 tx=9 date='2026-12-28 09:59:00' progress=0.500000 cache=0.0MiB(0txo)";
  const said = logSummary(['2026-12-28T09:00:00Z Loading block index...', tip, '2026-12-28T10:00:01Z net thread start']);
  assert.match(said, /^노드가 마지막으로 받은 블록: 4,321번 \(.+에 만든 블록\) · 따라잡은 정도 50\.0%$/);
  assert.doesNotMatch(said, /UpdateTip|best=/);
  assert.equal(logSummary(['a', 'b']), '노드가 적은 기록 2줄이 있습니다. 노드는 영어로 적습니다.');
  assert.equal(logSummary([]), '아직 적힌 것이 없습니다.');
});

test('reachability: inbound peers, none yet, or nothing known', () => {
  assert.deepEqual(reachLine({ state: 'receiving', inbound: 3, total: 8 }), { kind: 'ok', text: '바깥 노드가 이 노드에 붙어 있습니다 (들어온 연결 3 / 모두 8).' });
  assert.match(reachLine({ state: 'not_seen', inbound: 0, total: 8 }).text, /^바깥에서 들어온 연결은 아직 없습니다 \(모두 8\)/);
  for (const r of [{ state: 'unknown' }, null, { state: 'odd' }]) assert.match(reachLine(r).text, /알 수 없습니다/);
});

test('the lookup server: where to get it only while it is off', () => {
  assert.deepEqual(electrumView({ running: true, server: ['x', '1.4'], what: '조회가 됩니다.' }), { state: '켜짐', lines: ['조회가 됩니다.'], how: '' });
  assert.deepEqual(electrumView({ running: false, why: 'refused', what: '없어도 됩니다.', how: 'https://example.org/x' }), { state: '꺼짐', lines: ['없어도 됩니다.'], how: 'https://example.org/x' });
});

test('hash rates take the unit that keeps the number short', () => {
  const cases = [[0, '0 H/s'], [999, '999 H/s'], [1500, '1.5 kH/s'], [4.2e12, '4.2 TH/s'], [123.4e12, '123 TH/s'], [-1, '—'], [NaN, '—'], ['5', '—']];
  for (const [hs, want] of cases) assert.equal(hashRate(hs), want, String(hs));
});

test('the attack cost reads in dollars, with the age of its figures said', () => {
  const v = securityView({
    status: 'stale', attack_cost_usd_hour: 12345.6, hashrate_hs: 4.2e12, market_cap_usd: null, nicehash_ratio: 1.234,
    rank: 7, coin_count: 80, as_of: 1700000000, fetched_at: 1700000100, refresh_failed: true, source: 'crypto51',
  }, 'UTC');
  const m = asMap(v.pairs);
  assert.match(m['한 시간 공격 비용'], /^US\$12,346 \/ 시간$/);
  assert.equal(m['네트워크 해시'], '4.2 TH/s');
  assert.equal('시가총액' in m, false);
  assert.equal(m['빌릴 수 있는 해시 대비'], '1.23배');
  assert.equal(m['공격 비용 순위'], '7위 / 80개');
  assert.match(m['기준 시각'], /2023/);
  assert.deepEqual(v.lines.map((l) => l.kind), ['notice', 'muted']);
  for (const c of [{ status: 'no_data' }, null, { status: 'ok' }]) {
    const none = securityView(c);
    assert.deepEqual(none.pairs, []);
    assert.match(none.lines[0].text, /받아 오지 못했습니다/);
  }
  assert.deepEqual(securityView({ status: 'ok', attack_cost_usd_hour: 1, hashrate_hs: 1, as_of: 1 }).lines, []);
});
