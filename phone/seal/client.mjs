// The sealed-request client as the role pages load it: publishes
// window.QSShopSeal and takes over window.fetch so that every call with a
// role token goes sealed.
import {
  SEAL_ROUTE,
  STORAGE_PREFIX,
  MAX_LOCAL_PUBLISH_BYTES,
  SealError,
  connectionText,
  findConnection,
  isLocalWalletMode,
  openReply,
  pickLanguage,
  publishLimitText,
  sealPathRefusal,
  sealRequest,
  utf8Length,
  wantsSeal,
} from './seal.mjs';

const w = window;
const realFetch = w.fetch.bind(w);
let remembered = null; // the pair, also when session storage refuses it

const lang = () => pickLanguage(document.documentElement.lang, navigator.language);
const connectionFailure = () => new SealError(connectionText(lang()));
const secure = () => w.isSecureContext === true;

function readStored(key) {
  try {
    return w.sessionStorage.getItem(key);
  } catch {
    return null;
  }
}

function connection() {
  const found = findConnection({
    path: location.pathname,
    search: location.search,
    hash: location.hash,
    secure: secure(),
    read: readStored,
  });
  if (!found.ok) {
    if (remembered && secure() && !new URLSearchParams(location.search).has('t')) return { ...remembered };
    throw connectionFailure();
  }
  const pair = { token: found.token, desk: found.desk };
  if (found.store) {
    try {
      w.sessionStorage.setItem(STORAGE_PREFIX + location.pathname, JSON.stringify(pair));
    } catch {
      // Private windows: the pair lives as long as this page.
    }
    history.replaceState(history.state, '', location.pathname);
  }
  remembered = pair;
  return { ...pair };
}

function requestBody(method, body) {
  if (method === 'GET') return null;
  if (body === undefined || body === null || body === '') return {};
  if (typeof body === 'string') {
    try {
      const parsed = JSON.parse(body);
      if (parsed && typeof parsed === 'object' && !Array.isArray(parsed)) return parsed;
    } catch {
      // falls through
    }
    throw new SealError('Request body must be a JSON object');
  }
  if (Object.getPrototypeOf(body) === Object.prototype) return body;
  throw new SealError('Request body must be a JSON object');
}

// A Response cannot carry a status below 200, nor a body with 204, 205 or
// 304; those answers come as a look-alike.
function answer(status, body) {
  const text = JSON.stringify(body);
  const headers = new Headers({ 'content-type': 'application/json', 'cache-control': 'no-store' });
  if (status >= 200 && ![204, 205, 304].includes(status)) return new Response(text, { status, headers });
  return {
    status,
    ok: false,
    statusText: '',
    headers,
    redirected: false,
    json: async () => JSON.parse(text),
    text: async () => text,
  };
}

async function sealedFetch(path, options = {}) {
  if (!secure() || sealPathRefusal(path)) throw connectionFailure();
  const method = String(options.method || 'GET').toUpperCase();
  if (method !== 'GET' && method !== 'POST') throw new SealError('Unsupported sealed method');
  const { token, desk } = connection();
  const body = requestBody(method, options.body);
  const sealed = sealRequest({
    token,
    desk,
    method,
    path,
    body,
    ts: Math.floor(Date.now() / 1000),
    random: (n) => w.crypto.getRandomValues(new Uint8Array(n)),
  });
  try {
    const res = await realFetch(SEAL_ROUTE, {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify(sealed.envelope),
      cache: 'no-store',
      redirect: 'error',
      referrerPolicy: 'no-referrer',
      credentials: 'same-origin',
      signal: options.signal,
    });
    let outer = null;
    try {
      outer = JSON.parse(await res.text());
    } catch {
      outer = null;
    }
    const opened = openReply(outer, sealed);
    if (!opened) throw connectionFailure();
    const inner = opened.body === undefined ? { error: connectionText(lang()) } : opened.body;
    return answer(opened.status, inner);
  } finally {
    sealed.key.fill(0);
  }
}

function localWallet() {
  return isLocalWalletMode({
    path: location.pathname,
    protocol: location.protocol,
    hostname: location.hostname,
    port: location.port,
    secure: secure(),
    search: location.search,
  });
}

// The one unsealed publish: the wallet on the shop computer itself.
function localPublish(url, method, headers, body) {
  const json = /^application\/json\b/i.test(headers.get('content-type') || '');
  if (method !== 'POST' || !json || typeof body !== 'string' || utf8Length(body) > MAX_LOCAL_PUBLISH_BYTES) {
    return Promise.reject(new SealError(publishLimitText(lang())));
  }
  return realFetch(url.href, {
    method: 'POST',
    headers,
    body,
    cache: 'no-store',
    redirect: 'error',
    referrerPolicy: 'no-referrer',
    credentials: 'same-origin',
  });
}

async function sealingFetch(input, init) {
  const req = input instanceof Request ? input : null;
  const url = new URL(req ? req.url : String(input), location.href);
  const headers = new Headers(init && init.headers !== undefined ? init.headers : req ? req.headers : undefined);
  const method = String((init && init.method) || (req && req.method) || 'GET').toUpperCase();
  const token = headers.has('x-quorn-token');
  if (!token && url.pathname === '/api/nostr/publish' && localWallet()) {
    const body = init && 'body' in init ? init.body : req ? await req.text() : undefined;
    return localPublish(url, method, headers, body);
  }
  if (wantsSeal(url.pathname, token)) {
    if (url.origin !== location.origin) throw connectionFailure();
    const body = init && 'body' in init ? init.body : req && method !== 'GET' ? await req.text() : undefined;
    return sealedFetch(url.pathname + url.search, { method, body, signal: (init && init.signal) || undefined });
  }
  return realFetch(input, init);
}

function showConnectionAlert(text) {
  const put = () => {
    const p = document.createElement('p');
    p.setAttribute('role', 'alert');
    p.className = 'qs-seal-alert';
    p.textContent = text;
    Object.assign(p.style, {
      margin: '0',
      padding: '12px 16px',
      background: '#fff1e6',
      color: '#7a2e00',
      borderBottom: '2px solid #e7731f',
      font: '15px/1.5 system-ui, sans-serif',
    });
    document.body.prepend(p);
  };
  if (document.body) put();
  else document.addEventListener('DOMContentLoaded', put, { once: true });
}

w.fetch = sealingFetch;
w.QSShopSeal = Object.freeze({ connection, sealedFetch, SealError });

if (!localWallet()) {
  try {
    connection();
  } catch (e) {
    showConnectionAlert(e.message);
  }
}
