// This computer and the node's place in the network, in words: the
// machine survey, the disk it uses, the preparation steps, the node
// program's version, who can reach the node, the asset lookup server and
// what an attack on the chain would cost.
import { count, when, percent } from './format.js';

const gb = (n) => (typeof n === 'number' && Number.isFinite(n) ? `${count(n)} GB` : '—');
const text = (v) => (typeof v === 'string' ? v : '');

// The computer survey as label/value pairs.
export function machineFacts(s) {
  if (!s || typeof s !== 'object') return [];
  const pairs = [
    ['모델', text(s.model).trim() || '알 수 없음'],
    ['종류', s.laptop === true ? '노트북' : s.laptop === false ? '책상용 컴퓨터' : '—'],
    ['일꾼(코어)', count(s.cores)],
    ['메모리', gb(s.memory_gb)],
    ['빈 공간', gb(s.free_disk_gb)],
  ];
  if (s.gpu && typeof s.gpu === 'object' && text(s.gpu.chipset)) pairs.push(['그래픽카드', s.gpu.chipset]);
  return pairs;
}

// What the node and the file store take on the disk, and what a prune
// would give back.
export function diskFacts(d) {
  if (!d || typeof d !== 'object') return [];
  const pairs = [
    ['장부', gb(d.chain_gb)],
    ['IPFS 파일창고', gb(d.ipfs_gb)],
    ['모두', gb(d.total_gb)],
    ['장부 보관', d.pruned === true ? '최근 것만 남김' : d.pruned === false ? '전부 보관' : '—'],
  ];
  if (typeof d.reclaimable_gb === 'number' && d.reclaimable_gb > 0) pairs.push(['정리하면 비는 공간', gb(d.reclaimable_gb)]);
  return pairs;
}

// The disk check's answer in one line: {kind, text}.
export function diskCheckLine(c) {
  if (!c || c.known !== true) return { kind: 'muted', text: '빈 공간을 읽지 못했습니다.' };
  if (c.short === true) return { kind: 'notice', text: text(c.message) || `남은 공간이 부족합니다(현재 ${c.free_gb}GB, 필요 약 ${c.need_gb}GB)` };
  return { kind: 'ok', text: `빈 공간 ${gb(c.free_gb)} — 넉넉합니다 (필요 약 ${gb(c.need_gb)}).` };
}

// The preparation's steps, each {what, ok, say, howto}, and a headline.
export function prepSteps(r) {
  const raw = r && Array.isArray(r.step) ? r.step : r && Array.isArray(r.steps) ? r.steps : [];
  const steps = raw.filter((s) => s && typeof s === 'object').map((s) => ({
    what: text(s.what), ok: s.ok === true, say: text(s.say), howto: text(s.howto),
  }));
  const failed = steps.filter((s) => !s.ok).length;
  const headline = steps.length === 0 ? '한 것이 없습니다.' : failed === 0 ? '모두 마쳤습니다.' : `${failed}가지는 마치지 못했습니다. 아래를 보고 직접 해 주세요.`;
  return { steps, failed, headline };
}

// The node program's version: label/value pairs, a line for the owner,
// and whether the page should offer where to get a newer one.
export function versionView(v) {
  if (!v || typeof v !== 'object') return { pairs: [], raw: [], line: null, help: false };
  if (v.known !== true) return { pairs: [], raw: [], line: { kind: 'notice', text: text(v.why) || '노드 프로그램을 찾지 못했습니다.' }, help: true };
  const say = text(v.say);
  return {
    pairs: [['판', versionNumber(v.line) || '읽지 못함']],
    // The program's place and its own words, for 「자세히」.
    raw: [['프로그램', text(v.path) || '—'], ['프로그램이 적은 판', text(v.line) || '—']],
    line: say ? { kind: v.ok === false ? 'notice' : 'muted', text: say } : null,
    help: v.ok === false,
  };
}

// The version number in a program's own version line ("Raven Core Daemon
// version v4.6.1-7864c39", "kubo/0.29.0/"), or '' when it names none.
export function versionNumber(line) {
  const m = /(?:^|[^0-9.])v?(\d+\.\d+(?:\.\d+)?)(?![0-9])/.exec(text(line));
  return m ? m[1] : '';
}

// The end of the node's own log (English) in a sentence: its newest
// block, when it wrote one; else how many lines there are.
export function logSummary(lines) {
  const list = Array.isArray(lines) ? lines.filter((l) => typeof l === 'string') : [];
  if (!list.length) return '아직 적힌 것이 없습니다.';
  for (let i = list.length - 1; i >= 0; i -= 1) {
    const m = /UpdateTip: new best=\S+ height=(\d+).*? date='([^']+)' progress=([0-9.]+)/.exec(list[i]);
    if (!m) continue;
    const at = Date.parse(`${m[2].replace(' ', 'T')}Z`);
    const date = Number.isFinite(at) ? when(at / 1000) : m[2];
    return `노드가 마지막으로 받은 블록: ${count(Number(m[1]))}번 (${date}에 만든 블록) · 따라잡은 정도 ${percent(Number(m[3]))}`;
  }
  return `노드가 적은 기록 ${count(list.length)}줄이 있습니다. 노드는 영어로 적습니다.`;
}

// Whether nodes outside reach this one: {kind, text}.
export function reachLine(r) {
  const total = r && typeof r.total === 'number' ? r.total : null;
  const inbound = r && typeof r.inbound === 'number' ? r.inbound : null;
  switch (r && r.state) {
    case 'receiving':
      return { kind: 'ok', text: `바깥 노드가 이 노드에 붙어 있습니다 (들어온 연결 ${count(inbound)} / 모두 ${count(total)}).` };
    case 'not_seen':
      return { kind: 'muted', text: `바깥에서 들어온 연결은 아직 없습니다 (모두 ${count(total)}). 나가는 연결로 장부는 그대로 받습니다.` };
    default:
      return { kind: 'muted', text: '노드가 연결을 알려 주지 않아 알 수 없습니다.' };
  }
}

// The local asset lookup server: {state, lines, how}; `how` is where to
// get it, shown as text (the program opens only addresses it knows).
export function electrumView(e) {
  if (!e || typeof e !== 'object') return { state: '—', lines: [], how: '' };
  const lines = [text(e.what)].filter(Boolean);
  if (e.running === true) return { state: '켜짐', lines, how: '' };
  return { state: '꺼짐', lines, how: text(e.how) };
}

// A hash rate in hashes per second with the fitting unit.
export function hashRate(hs) {
  if (typeof hs !== 'number' || !Number.isFinite(hs) || hs < 0) return '—';
  const units = ['H/s', 'kH/s', 'MH/s', 'GH/s', 'TH/s', 'PH/s', 'EH/s'];
  let v = hs;
  let i = 0;
  while (v >= 1000 && i < units.length - 1) {
    v /= 1000;
    i += 1;
  }
  return `${v >= 100 || i === 0 ? Math.round(v) : v.toFixed(1)} ${units[i]}`;
}

const usd = new Intl.NumberFormat('ko-KR', { style: 'currency', currency: 'USD', maximumFractionDigits: 0 });
const dollars = (n) => (typeof n === 'number' && Number.isFinite(n) ? usd.format(n) : '—');

// What renting hash power against the chain would cost: label/value
// pairs and the lines about how old the figures are.
export function securityView(c, timeZone) {
  if (!c || typeof c !== 'object' || c.status === 'no_data' || typeof c.attack_cost_usd_hour !== 'number')
    return { pairs: [], lines: [{ kind: 'muted', text: '지금은 숫자를 받아 오지 못했습니다. 잠시 뒤에 다시 보세요.' }] };
  const pairs = [
    ['한 시간 공격 비용', `${dollars(c.attack_cost_usd_hour)} / 시간`],
    ['네트워크 해시', hashRate(c.hashrate_hs)],
  ];
  if (typeof c.market_cap_usd === 'number') pairs.push(['시가총액', dollars(c.market_cap_usd)]);
  if (typeof c.nicehash_ratio === 'number') pairs.push(['빌릴 수 있는 해시 대비', `${c.nicehash_ratio.toFixed(2)}배`]);
  if (typeof c.rank === 'number') pairs.push(['공격 비용 순위', `${count(c.rank)}위 / ${count(c.coin_count)}개`]);
  pairs.push(['기준 시각', when(c.as_of, timeZone)]);
  const lines = [];
  if (c.status === 'stale' || c.status === 'very_stale') lines.push({ kind: 'notice', text: c.status === 'very_stale' ? '숫자가 아주 오래되었습니다. 참고로만 보세요.' : '숫자가 조금 오래되었습니다.' });
  if (c.refresh_failed === true) lines.push({ kind: 'muted', text: '새 숫자를 받지 못해 전에 받은 것을 보여 드립니다.' });
  return { pairs, lines };
}
