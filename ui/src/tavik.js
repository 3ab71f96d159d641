// What the assistant's screen makes of the core's answers: the tools by
// their Korean names, the consent form, the audit list, the proposals the
// owner confirms on another screen, the day's facts, and the AI helpers'
// drafts (form fields, roster rows, promotion texts, chat actions).
import { rvn, count, when, money, percent } from './format.js';

export const TOOL_LABELS = {
  wallet_balance: '지갑 잔액',
  recent_transactions: '최근 거래',
  rvn_price_krw: 'RVN 원화 시세',
  shop_sales: '가게 매출',
  shop_orders: '가게 주문',
  node_status: '노드 상태',
  backup_status: '백업 상태',
  fee_status: '개발비 장부',
  chain_overview: '체인 현황',
  security_rank: '체인 보안 순위',
  node_reach: '바깥에서 닿는지',
  settings_status: '노드 설정',
  groupbuy_status: '공동구매',
  prepare_send: '송금 준비',
  open_screen: '화면 열기',
  prepare_promo: '홍보 글 준비',
  prepare_node: '노드 켜고 끄기 준비',
  prepare_setting: '노드 설정 바꾸기 준비',
  rejected: '알 수 없는 도구',
};

export function toolLabel(name) {
  return Object.hasOwn(TOOL_LABELS, name) ? TOOL_LABELS[name] : String(name);
}

const TX_KINDS = { send: '보냄', refund: '환불', receive: '받음', generate: '채굴', immature: '채굴(아직 못 씀)', orphan: '버려진 블록' };
// The word says which way the money went: the amount is shown without the node's minus sign.
const txAmount = (t) => rvn(t && num(t.amount) ? Math.abs(t.amount) : t && t.amount);
const REACH_STATES = { unknown: '바깥에서 닿는지 아직 모릅니다', not_seen: '바깥에서 들어온 연결이 아직 없습니다', receiving: '바깥에서 연결이 들어옵니다' };
const onOff = (v) => (v === true || v === 1 ? '켜짐' : v === false || v === 0 ? '꺼짐' : '—');
const num = (v) => typeof v === 'number' && Number.isFinite(v);

// What one read tool answered, in the owner's words. A shape this page does
// not know still reads as a short line of its plain members.
export function toolFactsText(name, facts) {
  if (!facts || typeof facts !== 'object' || Array.isArray(facts)) return '읽을 것이 없습니다.';
  switch (facts.status) {
    case 'no_data': return '읽을 것이 없습니다.';
    case 'locked': return '지갑이 잠겨 있어서 읽지 못했습니다. 잠금을 풀면 읽을 수 있습니다.';
    case 'consent_required': return '정보 동의에서 허락하지 않은 것이라 읽지 않았습니다.';
    case 'not_needed': return '이 질문에는 필요 없어서 읽지 않았습니다.';
    default: break;
  }
  const f = facts;
  switch (name) {
    case 'wallet_balance':
      return `잔액 ${rvn(f.confirmed)}${num(f.unconfirmed) && f.unconfirmed ? ` (확인 전 ${rvn(f.unconfirmed)})` : ''}`;
    case 'recent_transactions': {
      const list = Array.isArray(f.recent) ? f.recent : [];
      if (!list.length) return '최근 거래가 없습니다.';
      return list.map((t) => [TX_KINDS[t && t.category] || '거래', txAmount(t),
        num(t && t.confirmations) ? `확인 ${count(t.confirmations)}번` : '', num(t && t.time) ? when(t.time) : ''].filter(Boolean).join(' · ')).join('\n');
    }
    case 'rvn_price_krw':
      return `1 RVN = ${money(f.rate, 'KRW')}${f.unstable === true ? ' (시세가 크게 흔들리는 중)' : ''}`;
    case 'shop_sales':
      // A shop priced in RVN totals its RVN sum (its `total` in a currency is
      // empty); a total that cannot be counted is null.
      return `판매 ${count(f.sales)}건, 환불 ${count(f.refunds)}건, 합계 ${!num(f.total) ? '셀 수 없음'
        : f.currency === 'RVN' ? rvn(num(f.total_rvn) ? f.total_rvn : f.total) : money(f.total, f.currency)}`;
    case 'shop_orders': {
      const c = f.counts && typeof f.counts === 'object' ? f.counts : {};
      return `오늘 결제 ${count(c.paid_today)}건, 환불 ${count(c.refunded_today)}건, 입금 기다리는 주문 ${count(c.awaiting_payment)}건`;
    }
    case 'node_status':
    case 'chain_overview':
      return [`블록 ${count(f.blocks)} / ${count(f.headers)}`, f.synced === true ? '다 따라잡음' : f.synced === false ? `따라잡는 중 (${percent(f.progress)})` : '',
        num(f.peers) ? `연결된 노드 ${count(f.peers)}` : '', num(f.mempool_count) ? `대기 중인 거래 ${count(f.mempool_count)}건` : ''].filter(Boolean).join(', ');
    case 'backup_status':
      return `마지막 백업 ${when(f.last_success_at)}`;
    case 'fee_status':
      return `쌓인 개발비 ${rvn(f.owed)}, 지금까지 보낸 개발비 ${rvn(f.sent_total)} (${count(f.count)}번)`;
    case 'security_rank':
      return [num(f.rank) ? `체인 보안 ${count(f.rank)}위` : '체인 보안 순위 모름', num(f.attack_cost_usd_hour) ? `한 시간 공격 비용 약 ${money(f.attack_cost_usd_hour, 'USD')}` : '',
        f.status === 'stale' || f.status === 'very_stale' ? '오래된 자료' : ''].filter(Boolean).join(', ');
    case 'node_reach':
      return `${REACH_STATES[f.state] || REACH_STATES.unknown}${num(f.inbound) ? ` (들어온 연결 ${count(f.inbound)} / 전체 ${count(f.total)})` : ''}`;
    case 'settings_status':
      return [`자산 색인 ${onOff(f.assetindex)}`, `주소 색인 ${onOff(f.addressindex)}`, `UPnP ${onOff(f.upnp)}`,
        num(f.maxconnections) ? `최대 연결 ${count(f.maxconnections)}` : '', num(f.prune) && f.prune > 0 ? `장부 줄이기 ${count(f.prune)} MB` : ''].filter(Boolean).join(', ');
    case 'groupbuy_status':
      return `공동구매 ${count(f.items)}개, 보낼 것 ${count(f.to_ship)}, 환불할 것 ${count(f.refund_due)}, 문제 ${count(f.problems)}`;
    default:
      return plainSummary(f);
  }
}

// An answer of a shape this page does not know: its plain members, a few.
function plainSummary(f) {
  const parts = [];
  for (const [k, v] of Object.entries(f)) {
    if (k === 'status' || parts.length >= 6) continue;
    if (typeof v === 'number') parts.push(`${k} ${Number.isInteger(v) ? count(v) : String(v)}`);
    else if (typeof v === 'string') parts.push(`${k} ${v.length > 40 ? `${v.slice(0, 40)}…` : v}`);
    else if (typeof v === 'boolean') parts.push(`${k} ${v ? '예' : '아니요'}`);
    else if (Array.isArray(v)) parts.push(`${k} ${v.length}개`);
  }
  return parts.length ? parts.join(', ') : '읽었습니다.';
}

// Minutes east of UTC, as the core's `tz` takes them (540 in Korea).
export function timeZoneMinutes(date = new Date()) {
  return 0 - date.getTimezoneOffset() || 0;
}

export const CONSENT_FIELDS = [
  ['reviewed', '안내를 읽었어요'],
  ['balance', '지갑 잔액'],
  ['transactions', '최근 거래'],
  ['shop', '가게 매출·주문·개발비·공동구매'],
];

// The four flags of `tavik_consent`'s answer; anything else reads as off.
export function consentOf(answer) {
  return Object.fromEntries(CONSENT_FIELDS.map(([k]) => [k, !!answer && answer[k] === true]));
}

// `tavik_audit`'s entries, newest first.
export function auditRows(entries, timeZone) {
  if (!Array.isArray(entries)) return [];
  return entries.slice().reverse().map((e) => ({
    tool: toolLabel(e && e.name),
    at: when(e && e.at, timeZone),
    result: e && e.success === true ? '읽음' : '못 읽음',
  }));
}

// The window's screens that `open_screen` may name.
const SCREEN_NAMES = {
  assets: '자산', wallet: '지갑', create: '만들기', shop: '가게',
  orders: '주문', sales: '매출', settings: '설정', talk: '이야기',
};
const NODE_ACTIONS = { start: '시작', stop: '멈춤', restart: '다시 시작' };

// What one proposal of `tavik_agent_chat` asks the owner to confirm, and
// where: {text, go (a screen id), prefill (for the send form, with `said`,
// the owner's message it was made from), focus (a card of this screen)}.
// Nothing here carries it out.
export function proposalView(p, said = '') {
  const args = p && typeof p.args === 'object' && p.args !== null ? p.args : {};
  switch (p && p.name) {
    case 'open_screen':
      return { text: `${SCREEN_NAMES[args.screen] || args.screen} 화면을 엽니다.`, go: Object.hasOwn(SCREEN_NAMES, args.screen) ? args.screen : null };
    case 'prepare_send':
      return {
        text: `${args.address}에 ${rvn(args.amount)}을 보내는 화면을 채웁니다. 주소와 금액을 직접 확인하고 보내 주세요.`,
        go: 'wallet',
        prefill: { to: String(args.address ?? ''), amount: String(args.amount ?? ''), said: String(said ?? '') },
      };
    case 'prepare_promo':
      return { text: '홍보 글 쓰기를 엽니다.', go: null, focus: 'promo' };
    case 'prepare_node':
      return { text: `노드 ${NODE_ACTIONS[args.action] || args.action}: 노드 화면에서 직접 눌러 주세요.`, go: 'node' };
    case 'prepare_setting':
      return { text: `노드 설정 ${args.key} = ${args.value}: 노드 화면의 설정에서 직접 저장해 주세요.`, go: 'node' };
    default:
      return { text: String(p && p.name), go: null };
  }
}

// One line per fact of `tavik_today` that the owner reads at a glance.
export function dayLines(day) {
  if (!day || typeof day !== 'object') return [];
  if (day.wallet === 'locked') return ['지갑이 잠겨 있어요. 잠금을 풀면 오늘의 숫자를 보여 드려요.'];
  if (day.wallet !== 'open') return ['지갑 상태를 읽지 못했어요.'];
  const ok = (f) => f && f.status === 'ok';
  const lines = [];
  const b = day.wallet_balance;
  lines.push(ok(b) ? `잔액 ${rvn(b.confirmed)}${b.unconfirmed ? ` (확인 전 ${rvn(b.unconfirmed)})` : ''}` : '잔액: 읽지 못함');
  const s = day.shop_sales;
  lines.push(ok(s) ? `오늘 판매 ${count(s.sales)}건, 환불 ${count(s.refunds)}건` : '오늘 매출: 없음');
  const o = day.shop_orders;
  lines.push(ok(o) && o.counts ? `입금 기다리는 주문 ${count(o.counts.awaiting_payment)}건` : '주문: 없음');
  const k = day.backup_status;
  lines.push(ok(k) ? `마지막 백업 ${when(k.last_success_at)}` : '성공한 백업이 아직 없어요.');
  const n = day.node_status;
  lines.push(ok(n) ? (n.synced === true ? `노드 블록 ${count(n.blocks)}, 따라잡음` : `노드 블록 ${count(n.blocks)} / ${count(n.headers)}, 따라잡는 중`) : '노드: 읽지 못함');
  return lines;
}

// `tavik_public_address`'s answer in one line.
export function publicAddressLine(a) {
  if (!a || a.status !== 'ok') return '공개 조회처가 잔액을 알려 주지 않았어요.';
  return `${rvn(a.rvn)} (자산은 알 수 없음, 조회처 ${a.source})`;
}

// The form tasks of `ai_fill`, and the fields their answers fill.
export const FILL_TASKS = [
  ['shop', '가게 등록', '예: 의왕에서 원두를 직접 볶는 작은 카페'],
  ['menu', '메뉴', '예: 아메리카노 4,500 라떼 5,000'],
  ['issue', '자산 발행 고르기', '예: 단골손님에게 쿠폰을 주고 싶어요'],
  ['asset', '자산 이름과 설명', '예: 우리 카페 10잔 쿠폰'],
  ['cert_phrases', '증서 문구', '{"template":"course","title":"바리스타 기초","issuer":"","lang":"ko"}'],
];
const FIELD_NAMES = {
  'names.ko': '이름 (한국어)', 'names.en': '이름 (영어)', 'names.ja': '이름 (일본어)', 'names.zh': '이름 (중국어)',
  description_ko: '소개', asset: '자산 이름', location: '위치', delivery: '배달', pickup: '포장',
  kind: '종류', name: '이름', qty: '수량', units: '소수 자리', reissuable: '다시 발행', burn_rvn: '태우는 RVN',
  why: '이유', permanent: '바꿀 수 없는 것', alternative: '다른 방법',
  display_ko: '보이는 이름 (한국어)', display_en: '보이는 이름 (영어)', description_en: '소개 (영어)',
};
const shown = (v) => (typeof v === 'boolean' ? (v ? '예' : '아니요') : String(v));

// The answer of one form task as label/value rows, in the answer's order.
export function fillRows(task, answer) {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return [];
  if (task === 'menu') {
    const items = Array.isArray(answer.items) ? answer.items : [];
    return items.filter((i) => i && typeof i === 'object').map((i) => [String(i.name ?? ''), `${i.price ?? ''}${i.name_en ? ` · ${i.name_en}` : ''}`]);
  }
  if (task === 'cert_phrases') {
    const phrases = Array.isArray(answer.phrases) ? answer.phrases : [];
    return phrases.map((p, i) => [`문구 ${i + 1}`, String(p)]);
  }
  const rows = [];
  for (const [k, v] of Object.entries(answer)) {
    if (v && typeof v === 'object' && !Array.isArray(v)) {
      for (const [sub, w] of Object.entries(v)) rows.push([FIELD_NAMES[`${k}.${sub}`] || `${k}.${sub}`, shown(w)]);
    } else if (!Array.isArray(v) && v !== null) {
      rows.push([FIELD_NAMES[k] || k, shown(v)]);
    }
  }
  return rows;
}

// What a form task's answer puts into the shop screen's fields (a draft:
// the owner saves it there), or null when it fills nothing there.
export function shopDraftOf(task, answer) {
  if (!answer || typeof answer !== 'object' || Array.isArray(answer)) return null;
  if (task === 'shop') {
    const profile = {};
    if (answer.names && typeof answer.names.ko === 'string' && answer.names.ko) profile.name = answer.names.ko;
    if (typeof answer.description_ko === 'string' && answer.description_ko) profile.description = answer.description_ko;
    if (typeof answer.location === 'string' && answer.location) profile.address = answer.location;
    return Object.keys(profile).length ? { profile } : null;
  }
  if (task === 'menu') {
    const menu = (Array.isArray(answer.items) ? answer.items : [])
      .filter((i) => i && typeof i.name === 'string' && i.name.trim())
      .map((i) => ({ name: i.name, price: typeof i.price === 'number' ? String(i.price) : '' }));
    return menu.length ? { menu } : null;
  }
  return null;
}

// The owner chat's actions: each as a line, with what its button does:
// the screen a `go` opens, the shop draft a form action fills (the owner
// saves it there), the send form's prefill (with `said`, the owner's
// message it was made from) or a card of this screen. The owner carries
// each out; one no screen holds has only its line.
const SHOP_FIELDS = { name_ko: 'name', description: 'description', location: 'address', phone: 'phone' };
// Each field as the owner reads it: those a draft fills as the shop
// screen's profile form labels them (the place fills its 주소).
const SHOP_FIELD_NAMES = {
  name_ko: '가게 이름', name_en: '영어 이름', name_ja: '일본어 이름', name_zh: '중국어 이름',
  description: '소개', location: '주소', phone: '전화', asset: '자산 이름',
};
const MENU_FIELD_NAMES = { name: '이름', name_en: '영어 이름', price: '가격', pass_months: '이용권 개월', pass_days: '이용권 일', stock: '재고' };
// The screen each button the assistant may point at stands on.
export const POINT_SPOTS = {
  '새 자산 만들기': 'create', '가게 열기': 'shop', '문 등록': 'members', '회원 등록': 'members',
  '이야기 방 만들기': 'talk', '방 초대하기': 'talk', '이 컴퓨터 준비하기': 'node', '노드 상태': 'node',
  지갑: 'wallet', 백업: 'settings', '손님 받기 순서': 'shop', 나눠주기: 'rewards', '내 가게': 'shop', '내 소개': 'talk',
};
const menuIndex = (a) => (Number.isInteger(a.index) && a.index >= 0 ? a.index : null);
const nth = (i) => `${i + 1}번째 메뉴`;
// The asset a chat send names, or '' for RVN: named so or not, RVN fills the send form.
const sentAsset = (a) => (a.asset && String(a.asset).toUpperCase() !== 'RVN' ? String(a.asset) : '');
export function chatActions(answer, said = '') {
  const list = answer && Array.isArray(answer.actions) ? answer.actions : [];
  return list.filter((a) => a && typeof a === 'object').map((a) => {
    switch (a.type) {
      case 'go':
        return { text: `${SCREEN_NAMES[a.screen] || a.screen} 화면으로`, go: Object.hasOwn(SCREEN_NAMES, a.screen) ? a.screen : null };
      case 'shop_set': {
        const text = `가게 정보 초안: ${SHOP_FIELD_NAMES[a.field] || a.field} = ${a.value}`;
        return SHOP_FIELDS[a.field]
          ? { text, draft: { profile: { [SHOP_FIELDS[a.field]]: String(a.value ?? '') } } }
          : { text, go: 'shop' };
      }
      case 'shop_flag':
        return { text: `배달·포장 초안: ${a.field === 'delivery' ? '배달' : '포장'} ${a.value === true ? '받기' : '안 받기'}`, go: 'shop' };
      case 'closed':
        return {
          text: a.today === true ? `휴무 초안: 오늘 쉼${a.note ? ` · ${a.note}` : ''}` : '휴무 초안: 다시 엶',
          draft: { closed: { today: a.today === true, note: a.today === true ? String(a.note ?? '') : '' } },
        };
      case 'menu_add':
        return { text: `메뉴 추가 초안: ${a.name} ${a.price ?? ''}`, draft: { menu: [{ name: String(a.name ?? ''), price: typeof a.price === 'number' ? String(a.price) : '' }] } };
      case 'menu_set': {
        const i = menuIndex(a);
        const field = Object.hasOwn(MENU_FIELD_NAMES, a.field) ? a.field : null;
        return {
          text: `메뉴 수정 초안: ${i === null ? '?' : nth(i)} ${MENU_FIELD_NAMES[a.field] || a.field} → ${a.value ?? ''}`,
          draft: i !== null && field ? { menuSet: [{ index: i, field, value: String(a.value ?? '') }] } : null,
        };
      }
      case 'menu_remove': {
        const i = menuIndex(a);
        return { text: `메뉴 삭제 초안: ${i === null ? '?' : nth(i)}`, draft: i !== null ? { menuRemove: [i] } : null };
      }
      case 'menu_clear':
        return { text: '메뉴 전체 삭제 확인: 메뉴 칸을 모두 비웁니다', draft: { menuClear: true } };
      case 'theme':
        return { text: `가게 색 미리보기: #${a.accent} · #${a.tint}`, go: 'shop' };
      case 'tile_add':
        return { text: `내 단추 추가: ${a.label}` };
      case 'tile_remove':
        return { text: `내 단추 삭제: ${a.label}` };
      case 'send_prepare': {
        const asset = sentAsset(a);
        return { text: `송금 준비: ${a.to} · ${a.amount} ${asset || 'RVN'}`, go: 'wallet', prefill: asset ? null : { to: String(a.to ?? ''), amount: String(a.amount ?? ''), said: String(said ?? '') } };
      }
      case 'refund_prepare':
        return { text: `환불 준비: ${a.ref} · 주문 화면의 환불에서 금액과 주소를 확인해 주세요`, go: 'orders' };
      case 'promo_create':
        return { text: '홍보 글 쓰기', focus: 'promo' };
      case 'image_prepare':
        return { text: `그림 만들기 (키로 요금이 나가요): ${a.prompt}`, focus: 'picture', prompt: String(a.prompt ?? '') };
      case 'map_register_prepare':
        return { text: `지도 등록 준비: ${a.name} · ${a.category} · ${a.area}`, go: 'map' };
      case 'report':
        return { text: `문제 보고 준비: ${a.text}`, go: 'care' };
      case 'point':
        return { text: `단추 위치 안내: ${a.spot}`, go: Object.hasOwn(POINT_SPOTS, a.spot) ? POINT_SPOTS[a.spot] : null };
      default:
        return { text: String(a.type) };
    }
  });
}

// A roster table of `ai_read_image` as rows to check, unsure ones marked.
export const ROSTER_FIELDS = [['recipient', '받는 분'], ['course', '과정'], ['grade', '등급'], ['date', '날짜'], ['number', '번호'], ['note', '메모']];
export function rosterRows(table) {
  const rows = table && Array.isArray(table.rows) ? table.rows : [];
  const unsure = new Set(table && Array.isArray(table.unsure) ? table.unsure : []);
  return rows.map((r, i) => ({ cells: ROSTER_FIELDS.map(([k]) => String((r && r[k]) ?? '')), unsure: unsure.has(i) }));
}

export const PROMO_CHANNELS = [['x', 'X'], ['instagram', '인스타그램'], ['kakao', '카카오톡'], ['local', '동네 게시판']];
export const PROMO_LANGUAGES = [['ko', '한국어'], ['en', 'English'], ['ja', '日本語'], ['zh', '中文']];
export const PROMO_TARGETS = [['', '요청으로 알아서'], ['shop', '내 가게'], ['app', '퀼스톤'], ['custom', '적은 주제']];

// A drawn picture as an image address for the page.
export function pictureUrl(p) {
  return p && typeof p.mime === 'string' && typeof p.b64 === 'string' ? `data:${p.mime};base64,${p.b64}` : '';
}

// A chosen file as the data address the roster reader takes.
export function readAsDataUrl(file) {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error('사진을 읽지 못했습니다.'));
    reader.readAsDataURL(file);
  });
}

const LOCK_LINES = {
  open: '지갑이 열려 있어 끝내기 전에 잠급니다.',
  locked: '지갑은 잠겨 있습니다.',
  unencrypted: '지갑에 암호가 없습니다.',
};

// The question asked before the program closes, from
// `tavik_lifecycle_status`'s answer (null: the status could not be read).
export function quitQuestion(s) {
  const lines = ['퀼스톤을 끝낼까요?'];
  if (!s || typeof s !== 'object') return lines[0];
  lines.push(LOCK_LINES[s.lock] || '지갑 상태를 알 수 없습니다.');
  if (num(s.active) && s.active > 0) lines.push(`진행 중인 전송 ${count(s.active)}건이 끝나야 끝낼 수 있습니다.`);
  if (s.tray === true) lines.push('창만 숨기면 트레이(알림 영역)의 아이콘으로 다시 열 수 있습니다.');
  return lines.join('\n');
}

// The companion figure's moods the main window may show it in.
export const COMPANION_MOODS = [
  ['joy', '기쁨'], ['idle', '보통'], ['sleep', '졸림'], ['working', '일하는 중'], ['thinking', '생각하는 중'], ['surprised', '놀람'],
];

// `companion_sample`'s answer: where on the screen the companion stands, in
// words ({text}), and the window's figures for whoever needs them
// ({details}: its corner, the screen's scale, the area it may stand in and
// the pointer).
export function companionPlaceView(p) {
  if (!p || typeof p !== 'object') return { text: '', details: '' };
  const parts = [`창의 왼쪽 위 (${p.x}, ${p.y})`, `화면 배율 ${p.scale}`];
  if (p.bounds) parts.push(`놓일 수 있는 곳 (${p.bounds.left}, ${p.bounds.top})–(${p.bounds.right}, ${p.bounds.bottom})`);
  if (p.cursor) parts.push(`마우스 (${Math.round(p.cursor.x)}, ${Math.round(p.cursor.y)})`);
  const details = parts.join(' · ');
  const b = p.bounds;
  if (!b) return { text: '타빅이 화면의 어디에 있는지 알 수 없어요.', details };
  if (p.x < b.left || p.x > b.right || p.y < b.top || p.y > b.bottom) {
    return { text: '타빅이 화면 가장자리 밖에 걸쳐 있어요. 끌어서 화면 안으로 옮겨 주세요.', details };
  }
  const third = (v, from, to) => (to <= from ? 1 : Math.min(2, Math.floor(((v - from) * 3) / (to - from + 1))));
  const across = ['왼쪽', '가운데', '오른쪽'][third(p.x, b.left, b.right)];
  const down = ['위', '가운데', '아래'][third(p.y, b.top, b.bottom)];
  const where = across === '가운데' && down === '가운데' ? '가운데' : across === '가운데' ? `가운데 ${down}` : down === '가운데' ? across : `${across} ${down}`;
  return { text: `타빅은 화면 ${where}에 있어요.`, details };
}
