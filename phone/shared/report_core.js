// What a problem report carries: the user's words, the chosen kind and a
// description of the page's situation. Never the browser's stored data, the
// names of its storage keys or the page's visible text.
export const CATEGORIES = [
  ['wallet-broken', '지갑이 안 열려요'],
  ['send-failed', '보내기가 안 돼요'],
  ['shop-order', '주문·계산이 안 돼요'],
  ['tavik-wrong', '타빅이 엉뚱하게 답해요'],
  ['install-run', '프로그램이 안 켜져요'],
  ['ui', '화면 문제'],
];
export const KEPT_ERRORS = 5;

const cut = (s, n) => String(s === undefined || s === null ? '' : s).slice(0, n);

// One kept page error.
export function errorEntry(message, stack, when = new Date()) {
  return { message: cut(message, 300), stack: cut(stack, 800), at: when.toISOString() };
}

export function keepError(list, entry) {
  list.push(entry);
  while (list.length > KEPT_ERRORS) list.shift();
  return list;
}

// The screen's name: the page's own, else one from the path.
export function screenName(published, pathname) {
  if (typeof published === 'string' && published) return cut(published, 80);
  if (pathname === '/') return '첫 화면';
  if (pathname.includes('wallet')) return '지갑';
  if (pathname.includes('shops')) return '가게·물건';
  if (pathname.includes('buy')) return '사기';
  return cut(pathname, 80);
}

// A published page state as data only: texts inside it are dropped, so no
// page text can ride along.
export function stateOf(value, depth = 0) {
  if (value === null || typeof value === 'boolean') return value;
  if (typeof value === 'number') return Number.isFinite(value) ? value : null;
  if (depth > 4) return null;
  if (Array.isArray(value)) return value.slice(0, 50).map((v) => stateOf(v, depth + 1));
  if (typeof value === 'object') {
    const out = {};
    for (const [k, v] of Object.entries(value).slice(0, 50)) {
      const s = stateOf(v, depth + 1);
      if (s !== undefined) out[cut(k, 40)] = s;
    }
    return out;
  }
  return undefined;
}

// The request body, or null for an empty text.
export function reportBody({ category, text, pageUrl, userAgent, context }) {
  const words = String(text || '').trim();
  if (!words) return null;
  const known = CATEGORIES.find(([id]) => id === category);
  return {
    title: (known ? known[1] + ' — ' : '') + words.slice(0, 60),
    description: words,
    category: known ? known[0] : 'ui',
    page_url: cut(pageUrl, 2000),
    device_info: cut(userAgent, 2000),
    context,
  };
}
