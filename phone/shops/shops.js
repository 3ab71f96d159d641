// The shop directory: shops registered on the chain (from the shop
// server), searched on the phone, with their age on the chain and the way
// there; listings from the public Nostr relays, shown only when their
// identifier and signature verify. Every outside text goes in as text.
import { cardMatches, cardName, daysOnChain, eventVerifies, fillMapLink, FALLBACK_MAPS, linkUrl, listingsFrom, pictureUrl } from './shops_core.js';
import { storeGet, storeSet } from '../shared/storage.js';

// Written in by the shop server: the relays this page may reach.
const RELAY_TEXT = '__QS_RELAYS__';
const QUERY_MS = 6000;
const APP_WAIT_MS = 900;

const $ = (id) => document.getElementById(id);
const tr = (s) => (window.t ? window.t(s) : s);
const lang = () => window.QNLANG || 'ko';

function relays() {
  try {
    const list = JSON.parse(RELAY_TEXT);
    return Array.isArray(list) ? list.filter((r) => typeof r === 'string' && /^wss?:\/\//.test(r)) : [];
  } catch {
    return [];
  }
}

function make(tag, className, text) {
  const e = document.createElement(tag);
  if (className) e.className = className;
  if (text !== undefined && text !== null) e.textContent = String(text);
  return e;
}

function favourites() {
  try {
    const v = JSON.parse(storeGet('quorn-fav') || '[]');
    return Array.isArray(v) ? v.filter((x) => typeof x === 'string') : [];
  } catch {
    return [];
  }
}

let shops = [];
const ages = new Map();

// The shop's age, asked once per shop for the page's life.
function askAge(card, line) {
  const key = String(card.asset || '');
  if (!key) return;
  if (!ages.has(key)) {
    ages.set(
      key,
      fetch('/api/shop-history?a=' + encodeURIComponent(key), { cache: 'no-store' })
        .then((r) => (r.ok ? r.json() : null))
        .then((a) => (a && Number.isInteger(a.since) ? a.since : null))
        .catch(() => null),
    );
  }
  ages.get(key).then((since) => {
    const days = daysOnChain(since, Date.now());
    if (days !== null) line.textContent = tr('공개 장부에 오른 지') + ' ' + days + tr('일');
  });
}

function openApp(app) {
  let left = false;
  const away = () => (left = true);
  document.addEventListener('visibilitychange', away, { once: true });
  if (app.app) location.href = app.app;
  setTimeout(() => {
    document.removeEventListener('visibilitychange', away);
    if (!left && app.web && document.visibilityState === 'visible') location.href = app.web;
  }, app.app ? APP_WAIT_MS : 0);
}

async function directions(card) {
  const where = { lat: card.lat, lon: card.lon, label: cardName(card, lang()) };
  let apps = null;
  try {
    const q = new URLSearchParams({ lat: String(where.lat), lon: String(where.lon), label: where.label });
    const r = await fetch('/api/directions?' + q, { cache: 'no-store' });
    apps = r.ok ? await r.json() : null;
  } catch {
    apps = null;
  }
  if (!Array.isArray(apps) || !apps.length) {
    apps = FALLBACK_MAPS.map((m) => ({ ...m, web: fillMapLink(m.web, where) }));
  }
  apps = apps.map((a) => ({ ...a, app: linkUrl(a.app) || (/^[a-z][a-z0-9+.-]*:/i.test(a.app || '') && !/^(javascript|data|vbscript):/i.test(a.app) ? a.app : ''), web: linkUrl(a.web) }));
  const remembered = apps.find((a) => a.id === storeGet('quorn-map-app'));
  if (remembered) return openApp(remembered);
  const list = $('maps-list');
  list.replaceChildren();
  for (const a of apps) {
    const link = make('a', '', a.name);
    link.href = a.web || '#';
    link.addEventListener('click', (e) => {
      e.preventDefault();
      if ($('maps-remember').checked) storeSet('quorn-map-app', String(a.id));
      $('maps').hidden = true;
      openApp(a);
    });
    list.appendChild(link);
  }
  $('maps').hidden = false;
}

function drawShops() {
  const box = $('shops');
  const query = $('search').value;
  box.replaceChildren();
  const shown = shops.filter((c) => cardMatches(c, query));
  for (const card of shown) {
    const el = make('article', 'card');
    el.dataset.asset = String(card.asset || '');
    const pic = pictureUrl(card.icon);
    if (pic) {
      const img = make('img');
      img.src = pic;
      img.alt = '';
      img.loading = 'lazy';
      el.appendChild(img);
    }
    const body = make('div');
    body.appendChild(make('h2', 'name', cardName(card, lang())));
    body.appendChild(make('p', 'asset', card.asset));
    const desc = card[`description_${lang()}`] || card.description;
    if (desc) body.appendChild(make('p', 'description', desc));
    if (card.location) body.appendChild(make('p', 'location', card.location));
    if (card.offline) body.appendChild(make('p', 'offline', tr('가게 정보를 읽지 못했습니다')));
    const age = make('p', 'age');
    body.appendChild(age);
    askAge(card, age);
    const order = linkUrl(card.order_url);
    if (order) {
      const a = make('a', 'go', tr('주문하러 가기'));
      a.href = order;
      a.rel = 'noreferrer';
      body.appendChild(a);
    }
    if (Number.isFinite(card.lat) && Number.isFinite(card.lon)) {
      const b = make('button', 'way', tr('길 찾기'));
      b.type = 'button';
      b.addEventListener('click', () => directions(card));
      body.appendChild(b);
    }
    el.appendChild(body);
    box.appendChild(el);
  }
  $('status').textContent = shops.length ? `${tr('가게')} ${shown.length}/${shops.length}` : tr('공개 장부에 오른 가게가 아직 없습니다');
}

async function loadShops() {
  try {
    const r = await fetch('/api/chain/shops', { cache: 'no-store' });
    const a = await r.json();
    if (!r.ok || !a || !Array.isArray(a.shops)) {
      $('status').textContent = a && typeof a.error === 'string' ? a.error : tr('가게 컴퓨터에 닿지 않습니다');
      return;
    }
    shops = a.shops.filter((c) => c && typeof c === 'object');
    drawShops();
  } catch {
    $('status').textContent = tr('가게 컴퓨터에 닿지 않습니다');
  }
}

function drawItems(events) {
  const box = $('items');
  const favs = favourites();
  box.replaceChildren();
  for (const item of listingsFrom(events)) {
    const el = make('article', 'card listing');
    el.dataset.id = item.id;
    if (item.image) {
      const img = make('img');
      img.src = item.image;
      img.alt = '';
      el.appendChild(img);
    }
    const body = make('div');
    body.appendChild(make('h2', 'title', item.title));
    if (item.price) body.appendChild(make('p', 'price', item.price));
    if (item.summary) body.appendChild(make('p', 'summary', item.summary));
    const fav = make('button', 'fav', favs.includes(item.id) ? '★' : '☆');
    fav.type = 'button';
    fav.setAttribute('aria-label', tr('찜하기'));
    fav.addEventListener('click', () => {
      const now = favourites();
      const next = now.includes(item.id) ? now.filter((x) => x !== item.id) : [...now, item.id];
      storeSet('quorn-fav', JSON.stringify(next));
      fav.textContent = next.includes(item.id) ? '★' : '☆';
    });
    body.appendChild(fav);
    el.appendChild(body);
    box.appendChild(el);
  }
}

// One query to every relay: listings and deletions; a relay is closed at
// its end of stored events, and the whole query ends after six seconds.
function queryRelays() {
  const events = [];
  const seen = new Set();
  const sockets = [];
  const list = relays();
  let open = list.length;
  const finish = () => {
    for (const s of sockets) {
      try {
        s.close();
      } catch {
        // already closed
      }
    }
    $('items-status').textContent = events.length ? '' : tr('올라온 물건이 없습니다');
    drawItems(events);
  };
  const timer = setTimeout(finish, QUERY_MS);
  const done = () => {
    open -= 1;
    if (open <= 0) {
      clearTimeout(timer);
      finish();
    }
  };
  if (!open) {
    clearTimeout(timer);
    finish();
    return;
  }
  for (const url of list) {
    let ws;
    try {
      ws = new WebSocket(url);
    } catch {
      done();
      continue;
    }
    sockets.push(ws);
    let ended = false;
    const end = () => {
      if (ended) return;
      ended = true;
      try {
        ws.close();
      } catch {
        // closing a failed socket
      }
      done();
    };
    ws.onopen = () => ws.send(JSON.stringify(['REQ', 'qs-shops', { kinds: [30402, 5], limit: 200 }]));
    ws.onmessage = (m) => {
      let msg;
      try {
        msg = JSON.parse(m.data);
      } catch {
        return;
      }
      if (!Array.isArray(msg)) return;
      if (msg[0] === 'EVENT' && msg[2] && !seen.has(msg[2].id) && eventVerifies(msg[2])) {
        seen.add(msg[2].id);
        events.push(msg[2]);
        drawItems(events);
      } else if (msg[0] === 'EOSE') {
        end();
      }
    };
    ws.onerror = end;
    ws.onclose = end;
  }
}

async function assistant() {
  const key = storeGet('tavik-key', true);
  const awake = window.Tavik ? await window.Tavik.status() : false;
  if (!awake && !key) return;
  $('ask-box').hidden = false;
  $('ask-send').addEventListener('click', async () => {
    const question = $('ask-question').value.trim();
    if (!question) return;
    const body = { question, lang: storeGet('quorn-lang') || lang() };
    if (key) body.key = key;
    $('ask-answer').textContent = tr('생각하는 중입니다');
    try {
      const r = await fetch('/api/ask', { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(body) });
      const a = await r.json();
      $('ask-answer').textContent = typeof a.answer === 'string' ? a.answer : typeof a.error === 'string' ? a.error : tr('답을 받지 못했습니다');
    } catch {
      $('ask-answer').textContent = tr('가게 컴퓨터에 닿지 않습니다');
    }
  });
}

function tabs() {
  for (const b of document.querySelectorAll('[data-tab]')) {
    b.addEventListener('click', () => {
      for (const o of document.querySelectorAll('[data-tab]')) {
        o.setAttribute('aria-selected', String(o === b));
        $(o.dataset.view).hidden = o !== b;
      }
    });
  }
}

window.QUORN_SCREEN = '가게·물건';
window.QUORN_HELP = {
  '#search': ['가게 이름, 동네, 소개 글로 찾습니다.', '찾기는 이 폰 안에서만 합니다.'],
  '.way': ['지도 앱으로 이 가게까지 가는 길을 엽니다.', '"이 지도 앱 기억하기"를 고르면 다음부터 바로 엽니다.'],
  '.fav': ['마음에 드는 물건을 이 폰에 표시해 둡니다.', ''],
};

function start() {
  tabs();
  $('search').addEventListener('input', drawShops);
  $('maps-close').addEventListener('click', () => ($('maps').hidden = true));
  if (window.mountLangPick) window.mountLangPick();
  loadShops();
  queryRelays();
  assistant();
}

if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
else start();
