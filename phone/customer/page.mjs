// The customer page: the shop's menu and cart, ordering with its sheets,
// the payment dialog following the order, the book of this phone's orders,
// the kiosk mode and the question box. Every outside text goes into the
// page as text.
import { QSMine as M, QSShopText as S } from './mine.mjs';

export function startCustomerPage() {
  function $(id) { return document.getElementById(id); }
  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  // Elements are built from text only: nothing from outside is parsed as markup.
  function h(tag, cls, kids) {
    var el = document.createElement(tag);
    if (cls) el.className = cls;
    (kids == null ? [] : Array.isArray(kids) ? kids : [kids]).forEach(function (k) {
      if (k == null || k === '') return;
      el.appendChild(typeof k === 'object' ? k : document.createTextNode(String(k)));
    });
    return el;
  }
  function bold(text) { return h('b', null, text); }
  // The shop's own words (names, descriptions): never looked up for translation.
  function own(el) { el.setAttribute('translate', 'no'); return el; }
  function lang() { return window.QNLANG || 'ko'; }
  function tr(k, a, b) { return M.tr(k, lang(), a, b); }
  // A text of the page's dictionary in the page's language.
  function said(text) { return typeof window.t === 'function' ? window.t(text) : text; }
  function nowSec() { return Math.floor(Date.now() / 1000); }
  var storage = (function () {
    try { var s = window.localStorage; s.getItem('qs-shop:' + location.host); return s; } catch (e) { return null; }
  })();
  var HOST = location.host;
  var params = new URLSearchParams(location.search);
  var WALLET = (document.body.getAttribute('data-wallet') || '').replace(/\/+$/, '');

  var st = {
    shop: {}, items: [], cart: {}, left: {}, rate: null, cur: 'KRW', open: true, say: '',
    table: S.tableText(params.get('table')), kiosk: params.get('kiosk') === '1',
    paying: false, busy: false, loading: true, offline: false, reachable: true, ai: false,
    wait: null, order: null, shown: null, ticket: null, passes: [], booking: null, parcel: '', nodeOffline: false,
    // The currencies the shop cannot price in now (upper-case), and the
    // last order's refusal in words (a text, or pieces of the page's text
    // and the shop's words), shown until the cart changes.
    noRate: [], orderError: ''
  };
  var timers = { retry: 0, countdown: 0, watch: 0, kiosk: 0, book: 0, rate: 0 };

  function storeGet(key) { try { return storage ? storage.getItem(key) : null; } catch (e) { return null; } }
  function storeSet(key, value) { try { if (storage) storage.setItem(key, value); } catch (e) { /* private mode */ } }

  // Reads an answer as JSON; undefined when the body is not JSON.
  function readJson(r) {
    return r.text().then(function (t) { try { return JSON.parse(t); } catch (e) { return undefined; } });
  }
  function getJson(path) {
    return fetch(path, { cache: 'no-store' }).then(function (r) {
      return readJson(r).then(function (body) { return { status: r.status, ok: r.ok, body: body }; });
    });
  }
  function postJson(path, value) {
    return fetch(path, { method: 'POST', headers: { 'content-type': 'application/json' }, body: JSON.stringify(value) })
      .then(function (r) { return readJson(r).then(function (body) { return { status: r.status, ok: r.ok, body: body }; }); });
  }

  // ---- opening bar, header, menu ----
  function setOpenBar(kind) {
    var bar = $('openbar'), text = $('opentext');
    text.textContent = '';
    if (kind === 'offline') {
      bar.className = 'openbar closed';
      text.appendChild(h('span', null, tr('offline_title')));
      return;
    }
    bar.className = st.open ? 'openbar' : 'openbar closed';
    text.appendChild(h('span', null, st.open ? '지금 영업 중' : '지금은 주문을 받지 않습니다'));
    // The sentence in a node of its own, so that a fixed one is translated.
    if (st.say) text.append(h('span', null, ' · '), h('span', null, st.say));
  }

  function drawHeader() {
    var shop = st.shop;
    var named = typeof shop.name === 'string' && shop.name.trim();
    $('shopname').textContent = '';
    $('shopname').appendChild(named ? own(h('span', null, shop.name)) : h('span', null, '가게'));
    $('shopname').setAttribute('data-drawn', '');
    $('shopdesc').textContent = typeof shop.description === 'string' ? shop.description : '';
    $('shoploc').textContent = typeof shop.location === 'string' ? shop.location : '';
    var src = S.signSource(shop.icon), sign = $('sign');
    if (src) { sign.src = src; sign.hidden = false; } else { sign.removeAttribute('src'); sign.hidden = true; }
    var tags = $('tags');
    tags.textContent = '';
    if (shop.pickup === true) tags.appendChild(h('span', null, '매장·포장'));
    if (shop.delivery === true) tags.appendChild(h('span', null, '배달'));
    if (st.table && $('tablebar').hidden) {
      $('tablebar').appendChild(own(h('span', null, st.table)));
      $('tablebar').appendChild(h('span', null, '번 테이블'));
      $('tablebar').hidden = false;
    }
  }

  function itemCur(item) { return typeof item.currency === 'string' && item.currency ? item.currency : st.cur; }
  function leftOf(item) { var l = st.left[item.name]; return typeof l === 'number' ? l : null; }
  function refusedCur(cur) { var c = String(cur).toUpperCase(); return c !== 'RVN' && st.noRate.indexOf(c) >= 0; }
  function refusedItem(item) { return refusedCur(itemCur(item)); }

  function drawMenu() {
    var menu = $('menu');
    menu.textContent = '';
    if (st.offline) return;
    if (!st.items.length) {
      menu.appendChild(h('div', 'empty', [
        faceImg('wait'),
        h('h3', null, '메뉴를 준비하고 있어요'),
        h('p', 'muted', [h('span', null, '이 가게는 아직 팔 것을 올리지 않았습니다.'), h('br'), h('span', null, '궁금한 것은 아래에서 물어보실 수 있어요.')])
      ]));
      return;
    }
    st.items.forEach(function (item, i) {
      if (!isObject(item)) return;
      var row = h('div', 'item');
      row.setAttribute('data-item', String(i));
      var pic = S.imageSource(item.image);
      if (pic) {
        var img = h('img', 'pic');
        img.loading = 'lazy';
        img.alt = '';
        img.addEventListener('error', function () { img.hidden = true; });
        img.src = pic;
        row.appendChild(img);
      }
      var info = h('div', 'info', own(h('div', 'nm', String(item.name == null ? '' : item.name))));
      var pass = S.passLine(item.pass_months, item.pass_days, lang());
      if (pass) info.appendChild(h('div', 'small muted', pass));
      if (isObject(item.group)) {
        var g = item.group, line = tr('group_line', g.pickup || '', g.deadline || '');
        if (Number(g.min) > 1) line += tr('group_min', g.min);
        info.appendChild(h('div', 'small', line));
        info.appendChild(h('div', 'small warn', tr('policy_short')));
      }
      info.appendChild(h('div', 'price', S.money(item.price, itemCur(item))));
      if (st.rate && st.cur !== 'RVN' && itemCur(item) === st.cur) {
        var hint = S.rvnHint(Number(item.price) / st.rate);
        if (hint) info.appendChild(h('div', 'small muted rvn', hint));
      }
      var left = leftOf(item);
      if (left !== null && left >= 1 && left <= 5) info.appendChild(h('div', 'few', tr('few_left', left)));
      // Said on the line at once while the shop cannot price it.
      var refused = refusedItem(item) && left !== 0;
      if (refused) info.appendChild(h('div', 'small warn norate', tr('no_rate_line')));
      row.appendChild(info);
      var ctl = h('div', 'ctl');
      if (left === 0 && item.group) {
        var waitBtn = h('button', 'waitbtn', '대기 신청');
        waitBtn.type = 'button';
        waitBtn.addEventListener('click', function () { openWaitSheet(item); });
        ctl.appendChild(waitBtn);
      } else if (left === 0) {
        ctl.appendChild(h('span', 'soldout', '품절'));
      } else {
        var minus = h('button', 'minus', '−'), plus = h('button', 'plus', '+');
        minus.type = plus.type = 'button';
        minus.setAttribute('aria-label', tr('take_one'));
        plus.setAttribute('aria-label', tr('add_one'));
        plus.disabled = refused;
        minus.addEventListener('click', function () { changeCount(i, -1); });
        plus.addEventListener('click', function () { changeCount(i, 1); });
        ctl.appendChild(minus);
        ctl.appendChild(h('span', 'cnt', String(st.cart[i] || 0)));
        ctl.appendChild(plus);
      }
      row.appendChild(ctl);
      menu.appendChild(row);
    });
  }

  function faceImg(face, w, hgt) {
    var img = h('img', 'face' + (face === 'wait' ? ' wait' : ''));
    img.src = '/dorod-' + face + '.webp';
    img.alt = '';
    img.width = w || 132;
    img.height = hgt || 175;
    return img;
  }

  function pop(el) { el.classList.remove('pop'); void el.offsetWidth; el.classList.add('pop'); }

  // ---- cart ----
  function changeCount(i, change) {
    var item = st.items[i];
    if (!item) return;
    var cap = leftOf(item) === null ? Infinity : leftOf(item);
    var old = st.cart[i] || 0;
    var next = Math.min(cap, Math.max(0, old + change));
    st.cart[i] = next;
    if (next !== old) st.orderError = '';
    var cnt = document.querySelector('[data-item="' + i + '"] .cnt');
    if (cnt && next !== old) { cnt.textContent = String(next); pop(cnt); }
    drawTotals();
  }

  function chosenItems() {
    var out = [];
    st.items.forEach(function (item, i) {
      var qty = st.cart[i] || 0;
      if (qty > 0) out.push({ name: item.name, price: Number(item.price) || 0, qty: qty });
    });
    return out;
  }

  function cartSum() {
    return chosenItems().reduce(function (s, c) { return s + c.price * c.qty; }, 0);
  }

  // The currencies of the items in the cart (each item's own, or the shop's).
  function cartCurrencies() {
    var curs = [];
    st.items.forEach(function (item, i) {
      if ((st.cart[i] || 0) > 0 && curs.indexOf(itemCur(item)) < 0) curs.push(itemCur(item));
    });
    return curs;
  }

  // An empty cart's total is in the menu's currency when its items share one.
  function menuCurrency() {
    var curs = [];
    st.items.forEach(function (item) { if (curs.indexOf(itemCur(item)) < 0) curs.push(itemCur(item)); });
    return curs.length === 1 ? curs[0] : st.cur;
  }

  function drawTotals() {
    var curs = cartCurrencies();
    var sum = cartSum(), total = $('total'), rvn = $('rvntotal'), before = total.textContent;
    total.textContent = '';
    if (curs.length >= 2) {
      total.appendChild(h('span', 'small', '값이 다른 돈으로 적혀 있어 합계를 낼 수 없습니다 — 가게에 말씀해 주세요'));
    } else {
      total.appendChild(h('span', null, S.money(sum, curs[0] || menuCurrency())));
    }
    if (total.textContent !== before) pop(total);
    var onlyShop = curs.length === 1 && curs[0] === st.cur;
    rvn.textContent = st.rate && st.cur !== 'RVN' && onlyShop && sum !== 0 ? S.rvnHint(sum / st.rate) : '';
    $('order').disabled = !(sum > 0 && st.open && !st.offline && !st.paying && !st.busy && !curs.some(refusedCur));
    drawWarn(curs);
  }

  // Above the order button: while the cart holds what the shop cannot
  // price, that refusal in the page's words (it goes by itself once the
  // shop can again); else the last order's refusal.
  function drawWarn(curs) {
    var words = curs.some(refusedCur) ? tr('no_rate') : st.orderError;
    var pieces = Array.isArray(words) ? words : (words ? [words] : []);
    var text = pieces.map(function (p) { return typeof p === 'string' ? p : p.own; }).join('');
    var warn = $('orderwarn');
    if (warn.getAttribute('data-said') === text) return;
    warn.setAttribute('data-said', text);
    warn.textContent = '';
    pieces.forEach(function (p) { warn.appendChild(typeof p === 'string' ? h('span', null, p) : own(h('span', null, p.own))); });
    warn.hidden = !text;
  }

  function noRateOf(list) {
    return (Array.isArray(list) ? list : []).filter(function (c) { return typeof c === 'string' && c; })
      .map(function (c) { return c.toUpperCase(); }).sort();
  }
  // While the shop cannot price in a currency, the shop is read again every
  // few seconds (each read has the shop ask for a rate again), and the menu
  // drawn again once what it refuses changes.
  var RATE_FOLLOW_MS = 3000;
  function followRefusal() {
    clearTimeout(timers.rate);
    if (!st.noRate.length) return;
    timers.rate = setTimeout(function () {
      getJson('/api/shop').then(function (r) {
        if (!r.ok || !isObject(r.body)) return followRefusal();
        if (noRateOf(r.body.no_rate).join() !== st.noRate.join()) drawShop(r.body);
        else followRefusal();
      }, followRefusal);
    }, RATE_FOLLOW_MS);
  }

  // ---- loading the shop ----
  function loadShop() {
    clearTimeout(timers.retry);
    return getJson('/api/shop').then(function (r) {
      if (!r.ok || !isObject(r.body)) return showOffline();
      drawShop(r.body);
    }, function () { showOffline(); });
  }

  function drawShop(reply) {
    st.loading = false;
    st.offline = false;
    st.reachable = true;
    $('offline').hidden = true;
    st.shop = isObject(reply.shop) ? reply.shop : {};
    storeSet('qs-shop:' + HOST, JSON.stringify({ name: typeof st.shop.name === 'string' ? st.shop.name : '' }));
    var open = isObject(reply.open) ? reply.open : {};
    st.open = open.open !== false;
    st.say = S.hoursLine(open, lang());
    var theme = isObject(reply.theme) ? reply.theme : {};
    var root = document.documentElement.style;
    if (typeof theme.accent === 'string' && theme.accent) { root.setProperty('--accent', theme.accent); root.setProperty('--tavik', theme.accent); }
    if (typeof theme.tint === 'string' && theme.tint) root.setProperty('--tavik-tint', theme.tint);
    st.cur = typeof st.shop.currency === 'string' && st.shop.currency ? st.shop.currency : 'KRW';
    st.rate = typeof st.shop.rate === 'number' && st.shop.rate > 0 ? st.shop.rate : null;
    var items = Array.isArray(st.shop.menu) ? st.shop.menu : [];
    if (items.length !== st.items.length || items.some(function (it, i) { return !st.items[i] || st.items[i].name !== (it && it.name); })) st.cart = {};
    st.items = items;
    st.left = isObject(reply.left) ? reply.left : {};
    st.noRate = noRateOf(reply.no_rate);
    st.ai = reply.ai === true;
    setOpenBar('shop');
    drawHeader();
    drawMenu();
    drawTotals();
    $('ask').hidden = !(st.ai && !st.tavikAsleep);
    followRefusal();
    refreshBook();
  }

  function showOffline() {
    clearTimeout(timers.rate);
    st.loading = false;
    st.offline = true;
    st.reachable = false;
    setOpenBar('offline');
    if (!$('shopname').hasAttribute('data-drawn')) {
      var saved = null;
      try { saved = JSON.parse(storeGet('qs-shop:' + HOST)); } catch (e) { saved = null; }
      $('shopname').textContent = '';
      if (isObject(saved) && typeof saved.name === 'string') $('shopname').appendChild(own(h('span', null, saved.name)));
    }
    $('offtitle').textContent = tr('offline_title');
    $('offsub').textContent = tr('offline_sub');
    $('offauto').textContent = tr('offline_auto');
    $('retry').textContent = tr('retry');
    $('retry').disabled = false;
    $('offline').hidden = false;
    st.items = [];
    st.cart = {};
    drawMenu();
    drawTotals();
    drawBook();
    clearTimeout(timers.retry);
    timers.retry = setTimeout(function () { if (st.offline) loadShop(); }, 30000);
  }

  $('sleepface').addEventListener('error', function () { this.remove(); });
  $('retry').addEventListener('click', function () {
    var b = $('retry');
    b.textContent = tr('checking');
    b.disabled = true;
    loadShop();
  });

  // ---- My orders ----
  // Every load of the book drops old ended entries for good.
  function bookNow() {
    var all = M.load(storage, HOST), kept = M.prune(all, Date.now());
    if (kept.length !== all.length) M.save(storage, HOST, kept);
    return kept;
  }

  function drawBook() {
    var box = $('mine'), now = Date.now(), ns = Math.floor(now / 1000), lg = lang();
    var book = bookNow(), waits = M.loadWaits(storage);
    box.textContent = '';
    if (!book.length && !waits.length) { box.hidden = true; return; }
    box.hidden = false;
    box.appendChild(h('h2', null, tr('mine_title')));
    box.appendChild(h('p', 'small muted', tr('mine_sub')));
    function timeLine(checked) {
      var stale = !st.reachable || typeof checked !== 'number' || now - checked > 90000;
      var t = stale ? M.agoText(now, checked, lg) : '';
      return t ? h('div', 'small muted ago', t) : document.createTextNode('');
    }
    waits.forEach(function (w) {
      var card = h('div', 'card wait-entry', h('div', 'ttl', String(w.item == null ? '' : w.item)));
      if (w.state === 'offered') {
        var until = typeof w.until === 'number' ? new Date(w.until * 1000).toLocaleString(undefined,
          { month: 'numeric', day: 'numeric', hour: 'numeric', minute: '2-digit' }) : '';
        card.appendChild(h('div', null, tr('wait_offer', until)));
        card.appendChild(timeLine(w.checked));
        var take = h('button', 'fill take', tr('wait_take', w.qty));
        take.type = 'button';
        take.disabled = !st.reachable;
        take.addEventListener('click', function () { takeWait(w); });
        card.appendChild(h('div', 'row', [take, cancelButton(w)]));
      } else {
        card.appendChild(h('div', null, tr('wait_n', w.position == null ? '?' : w.position)));
        card.appendChild(h('div', 'small muted', tr('wait_hint')));
        card.appendChild(timeLine(w.checked));
        card.appendChild(h('div', 'row', cancelButton(w)));
      }
      box.appendChild(card);
    });
    book.slice().reverse().forEach(function (e) {
      var stage = M.stageOf(e, ns), card = h('div', 'card order-entry');
      card.setAttribute('data-address', e.a);
      var when = M.whenOf(e, lg);
      if (when) {
        card.appendChild(h('div', 'small muted', when.label));
        card.appendChild(h('div', 'when', when.text));
      }
      card.appendChild(h('div', 'ttl stage', tr(stage.key)));
      if (stage.step >= 0) card.appendChild(stepBar(M.stepLabels(M.hasParcel(e), lg), stage.step));
      if (typeof e.ticket === 'number' && e.ticket > 0) card.appendChild(h('div', null, tr('order_no', e.ticket)));
      var items = Array.isArray(e.items) ? e.items : [];
      card.appendChild(own(h('div', 'small', items.map(function (it) { return (it && it.name) + ' × ' + (it && it.qty); }).join(', '))));
      if (M.hasParcel(e)) {
        card.appendChild(h('div', null, tr('ship_line', e.ship.carrier, e.ship.number)));
        var link = M.courierLink(e.ship.carrier, e.ship.number);
        if (link) {
          var c = M.courierOf(e.ship.carrier), a = h('a', 'btn track', tr('track', c.names[0]));
          a.href = link;
          a.target = '_blank';
          a.rel = 'noopener noreferrer';
          card.appendChild(a);
          card.appendChild(h('div', 'small muted', tr('track_note')));
        }
      }
      card.appendChild(timeLine(e.checked));
      if (e.policy && (stage.step >= 0 || e.state === 'short' || e.state === 'expired')) card.appendChild(h('div', 'small warn', tr('policy_short')));
      if (stage.ended) {
        var rm = h('button', 'remove', tr('remove'));
        rm.type = 'button';
        rm.addEventListener('click', function () {
          var keep = bookNow().filter(function (x) { return !(x.a === e.a && M.removable(x, nowSec())); });
          M.save(storage, HOST, keep);
          drawBook();
        });
        card.appendChild(h('div', 'row', rm));
      }
      box.appendChild(card);
    });
  }

  function stepBar(labels, step) {
    var bar = h('div', 'steps');
    labels.forEach(function (l, i) { bar.appendChild(h('span', i <= step ? 'on' : null, l)); });
    return bar;
  }

  function cancelButton(w) {
    var b = h('button', 'cancel', tr('wait_cancel'));
    b.type = 'button';
    b.disabled = !st.reachable;
    b.addEventListener('click', function () {
      b.disabled = true;
      postJson('/api/wait/cancel', { id: w.id, k: w.key }).then(function (r) {
        // A dialog is no page text the translation reaches: looked up here.
        if (!r.ok && isObject(r.body) && r.body.error) { alert(said(String(r.body.error))); b.disabled = false; return; }
        refreshBook();
      }, function () { showOffline(); });
    });
    return b;
  }

  function takeWait(w) {
    var i = -1;
    st.items.forEach(function (item, j) { if (item && item.name === w.item && i < 0) i = j; });
    if (i < 0) return;
    st.wait = { id: w.id, key: w.key };
    var qty = Number(w.qty) || 1, left = leftOf(st.items[i]);
    if (left === null || left < qty) st.left[w.item] = Math.max(left || 0, qty);
    drawMenu();
    st.cart[i] = 0;
    changeCount(i, qty);
  }

  var refreshing = false;
  function refreshBook() {
    if (refreshing) return Promise.resolve();
    refreshing = true;
    var reached = false, failed = false, ns = nowSec();
    var entries = bookNow().filter(function (e) { return M.live(e, ns); });
    var replies = {}, waitsOut = {};
    var chain = Promise.resolve();
    entries.forEach(function (e) {
      chain = chain.then(function () {
        return getJson('/api/order-state?a=' + encodeURIComponent(e.a)).then(function (r) {
          if (r.ok && r.body !== undefined) { reached = true; replies[e.a] = r.body; } else failed = true;
        }, function () { failed = true; });
      });
    });
    M.loadWaits(storage).forEach(function (w) {
      chain = chain.then(function () {
        return getJson('/api/wait?id=' + encodeURIComponent(w.id) + '&k=' + encodeURIComponent(w.key)).then(function (r) {
          return { status: r.status, body: r.body };
        }, function () { return { status: null }; }).then(function (r) {
          var out = M.applyWait(w, r.status, r.body, Date.now());
          if (out.reached) reached = true; else failed = true;
          waitsOut[w.id] = out;
        });
      });
    });
    return chain.then(function () {
      var now = Date.now();
      var book = M.load(storage, HOST).map(function (e) {
        return Object.prototype.hasOwnProperty.call(replies, e.a) ? M.applyState(e, replies[e.a], now) : e;
      });
      M.save(storage, HOST, M.prune(book, now));
      var waits = [];
      M.loadWaits(storage).forEach(function (w) {
        var out = Object.prototype.hasOwnProperty.call(waitsOut, w.id) ? waitsOut[w.id] : { entry: w };
        if (out.entry) waits.push(out.entry);
      });
      M.saveWaits(storage, waits);
      refreshing = false;
      if (failed && !reached) st.reachable = false;
      if (reached) {
        if (st.offline && !$('offline').hidden) { loadShop(); return; }
        st.reachable = true;
      }
      drawBook();
    });
  }

  function scheduleBookRefresh() {
    clearInterval(timers.book);
    timers.book = setInterval(function () {
      if (document.visibilityState === 'visible' && st.reachable && !st.offline) refreshBook();
    }, 30000);
  }
  document.addEventListener('visibilitychange', function () {
    if (document.visibilityState === 'visible' && !st.loading) refreshBook();
  });

  // ---- sheets ----
  function openSheet(id) { $(id).hidden = false; }
  function closeSheet(id) { $(id).hidden = true; }

  var waitItem = null;
  function openWaitSheet(item) {
    waitItem = item;
    $('waittitle').textContent = '';
    $('waittitle').appendChild(own(h('span', null, String(item.name) + ' · ')));
    $('waittitle').appendChild(h('span', null, tr('wait_word')));
    $('waiterror').textContent = '';
    $('waitqty').value = '1';
    openSheet('waitsheet');
  }
  $('waitno').addEventListener('click', function () { closeSheet('waitsheet'); });
  $('waitsend').addEventListener('click', function () {
    if (!waitItem) return;
    var n = parseInt($('waitqty').value, 10);
    var qty = isFinite(n) ? Math.min(99, Math.max(1, n)) : 1;
    var btn = $('waitsend'), item = waitItem.name;
    btn.disabled = true;
    $('waiterror').textContent = '';
    postJson('/api/wait', { item: item, qty: qty, name: $('waitname').value, contact: $('waitcontact').value }).then(function (r) {
      btn.disabled = false;
      var body = r.body;
      if (isObject(body) && body.error) { $('waiterror').textContent = String(body.error); return; }
      if (!r.ok || !isObject(body) || body.id == null) { $('waiterror').textContent = '신청하지 못했어요.'; return; }
      var waits = M.loadWaits(storage);
      waits.push({ id: body.id, key: body.key, item: item, qty: qty, state: 'waiting', checked: Date.now() });
      M.saveWaits(storage, waits);
      closeSheet('waitsheet');
      refreshBook();
    }, function () {
      btn.disabled = false;
      $('waiterror').textContent = '신청하지 못했어요.';
    });
  });

  // Answers a start (Unix seconds), "none" or "cancelled".
  function askSlot(chosen) {
    var offset = -new Date().getTimezoneOffset();
    return postJson('/api/slots', { items: chosen, tz_offset_min: offset }).then(function (r) {
      var b = r.body;
      if (!r.ok || !isObject(b) || b.needed !== true) return 'none';
      return new Promise(function (resolve) {
        var days = Array.isArray(b.days) ? b.days.filter(function (d) { return isObject(d) && Array.isArray(d.slots) && d.slots.length; }) : [];
        var box = $('slotdays'), title = $('slottitle');
        box.textContent = '';
        title.textContent = '';
        function answer(v) { closeSheet('slotsheet'); $('slotno').onclick = null; resolve(v); }
        if (!days.length) {
          title.appendChild(h('span', null, '앞으로 일주일에 빈 시간이 없습니다.'));
          box.appendChild(h('p', null, '가게에 전화해 보세요.'));
        } else {
          title.appendChild(h('span', null, tr('slot_title', Number(b.minutes) || 0)));
          days.forEach(function (d) {
            box.appendChild(h('h3', null, M.slotDay(d.slots[0], lang())));
            var row = h('div', 'times');
            d.slots.forEach(function (s) {
              var t = h('button', 'slot', M.slotClock(s, lang()));
              t.type = 'button';
              t.addEventListener('click', function () { answer(s); });
              row.appendChild(t);
            });
            box.appendChild(row);
          });
        }
        $('slotno').onclick = function () { answer('cancelled'); };
        st.slotMinutes = Number(b.minutes) || 0;
        openSheet('slotsheet');
      });
    }, function () { return 'none'; });
  }

  function askPolicy(chosen) {
    return new Promise(function (resolve) {
      $('policytitle').textContent = tr('policy_title');
      $('policytext').textContent = tr('policy');
      var notes = $('policynotes');
      notes.textContent = '';
      M.shopPolicyNotes(chosen, st.items).forEach(function (n) { notes.appendChild(h('p', null, tr('policy_shop', n))); });
      var group = chosen.some(function (c) { return st.items.some(function (m) { return m && m.name === c.name && m.group; }); });
      $('policywait').textContent = group ? tr('policy_wait') : '';
      $('policyok').textContent = tr('policy_ok');
      $('policyno').textContent = tr('policy_no');
      function answer(v) { closeSheet('policysheet'); $('policyok').onclick = $('policyno').onclick = null; resolve(v); }
      $('policyok').onclick = function () { answer(true); };
      $('policyno').onclick = function () { answer(false); };
      openSheet('policysheet');
    });
  }

  // ---- ordering ----
  $('order').addEventListener('click', function () {
    if (st.paying || st.busy) return;
    var chosen = chosenItems();
    if (!chosen.length) return;
    try {
      if ('Notification' in window && Notification.permission === 'default') Notification.requestPermission();
    } catch (e) { /* no notifications here */ }
    var total = cartSum();
    st.busy = true;
    st.orderError = '';
    drawTotals();
    function settle() { st.busy = false; drawTotals(); }
    askSlot(chosen).then(function (slot) {
      if (slot === 'cancelled') return settle();
      var at = typeof slot === 'number' ? slot : null;
      var needs = M.needsPolicy(chosen, st.items, at);
      return (needs ? askPolicy(chosen) : Promise.resolve(true)).then(function (yes) {
        if (!yes) return settle();
        var body = { items: chosen, total: total, currency: st.cur, note: null, table: st.table || null, at: at, wait: st.wait };
        return postJson('/api/order', body).then(function (r) {
          var j = r.body;
          if (!isObject(j)) { settle(); return showOffline(); }
          if (j.error || typeof j.address !== 'string') { settle(); orderWarn(j); return; }
          recordOrder(j, chosen, total, at, needs);
          st.busy = false;
          openPayment(j, total);
        }, function () { settle(); showOffline(); });
      });
    });
  });

  // A refused order is said above the order button in the page's language:
  // the refusals the answer marks by a flag or a kind in the page's own
  // words (an item named as the shop wrote it), any other as the server
  // wrote it, which the page's dictionary translates where it has it. A
  // rate that could not be read holds the cart's currencies refused until
  // the shop says it can price them again; any other goes with the next
  // change of the cart or order.
  function orderWarn(reply) {
    if (reply.no_rate === true) {
      cartCurrencies().forEach(function (c) { if (!refusedCur(c) && c.toUpperCase() !== 'RVN') st.noRate.push(c.toUpperCase()); });
      st.noRate.sort();
      drawMenu();
      drawTotals();
      followRefusal();
      return;
    }
    if (reply.busy === true) st.orderError = tr('busy');
    else if (reply.closed === true) st.orderError = st.say ? tr('then', tr('closed'), st.say) : tr('closed');
    else st.orderError = S.refusalWords(reply.refusal, lang()) || String(reply.error || '주문하지 못했습니다');
    drawTotals();
  }

  function recordOrder(reply, chosen, total, at, policy) {
    var pickups = [];
    chosen.forEach(function (c) {
      st.items.forEach(function (m) {
        if (m && m.name === c.name && isObject(m.group) && typeof m.group.pickup === 'string' && m.group.pickup && pickups.indexOf(m.group.pickup) < 0) pickups.push(m.group.pickup);
      });
    });
    var quote = isObject(reply.quote) ? reply.quote : {};
    var now = Date.now();
    M.save(storage, HOST, M.upsert(M.load(storage, HOST), {
      a: reply.address, made: now, checked: now, state: 'waiting',
      items: chosen.map(function (c) { return { name: c.name, qty: c.qty }; }),
      total: total, cur: cartCurrencies().length === 1 ? cartCurrencies()[0] : st.cur, pickup: pickups, slot: at,
      exp: typeof quote.expires_at === 'number' ? quote.expires_at : null, policy: !!policy
    }));
    drawBook();
  }

  // ---- payment dialog ----
  function openPayment(reply, total) {
    var quote = isObject(reply.quote) ? reply.quote : {};
    var rvn = S.linkAmount(quote.rvn), address = reply.address;
    var shopName = typeof reply.shop === 'string' ? reply.shop : (isObject(reply.shop) && typeof reply.shop.name === 'string' ? reply.shop.name : (st.shop.name || ''));
    var uri = 'raven:' + address + '?amount=' + rvn;
    st.order = { address: address, rvn: rvn, shop: shopName, expires: Number(quote.expires_at) || 0 };
    $('paytitle').textContent = st.kiosk ? '휴대폰으로 QR을 찍어 결제하세요' : '지갑 열기를 누르세요';
    $('paytitle').hidden = false;
    $('payshop').textContent = '';
    $('payshop').appendChild(own(h('span', null, shopName)));
    $('payamount').textContent = rvn + ' RVN';
    $('paylocal').textContent = '';
    // Items priced in RVN need no rate: their sum is never written in the
    // shop's currency, and a cart of them alone was not priced by a rate.
    var curs = cartCurrencies();
    if (st.cur !== 'RVN' && !(curs.length === 1 && curs[0] === 'RVN')) {
      if (curs.length === 1) $('paylocal').appendChild(h('span', null, S.money(total, curs[0]) + ' · '));
      $('paylocal').appendChild(h('span', null, '지금 시세로 계산했습니다'));
    }
    $('openwallet').href = uri;
    $('openwallet').hidden = st.kiosk;
    $('walletnote').hidden = st.kiosk;
    $('kiosknote').hidden = !st.kiosk;
    $('fallback').hidden = true;
    $('nowallet').hidden = st.kiosk || !WALLET;
    if (WALLET) $('newwallet').href = walletLink();
    $('payqr').src = '/api/qr?text=' + encodeURIComponent(uri);
    $('payaddr').textContent = address;
    $('copied').textContent = '';
    $('paystate').textContent = '';
    $('paybody').hidden = false;
    openSheet('pay');
    st.paying = true;
    drawTotals();
    startCountdown();
    startWatch(address);
  }

  function walletLink() {
    var o = st.order;
    return WALLET + '#pay?to=' + encodeURIComponent(o.address) + '&rvn=' + encodeURIComponent(o.rvn) +
      '&what=' + encodeURIComponent(o.shop ? o.shop : '주문');
  }

  var leftPage = false;
  window.addEventListener('blur', function () { leftPage = true; });
  document.addEventListener('visibilitychange', function () { if (document.hidden) leftPage = true; });
  $('openwallet').addEventListener('click', function () {
    leftPage = false;
    setTimeout(function () {
      if (leftPage || document.hidden || !WALLET || !st.order) return;
      $('fallback').hidden = false;
      window.open(walletLink(), '_blank', 'noopener');
    }, 1300);
  });

  // The clipboard interface is given only to a secure page, which the
  // shop's Wi-Fi (plain HTTP) is not: there the text is copied as the
  // page's own selection.
  function copyBySelection(text) {
    var back = document.activeElement;
    var box = document.createElement('textarea');
    box.value = text;
    box.setAttribute('readonly', '');
    box.style.position = 'fixed';
    box.style.top = '0';
    box.style.opacity = '0';
    document.body.appendChild(box);
    box.select();
    box.setSelectionRange(0, text.length);
    var copied = false;
    try { copied = document.execCommand('copy'); } catch (e) { copied = false; }
    document.body.removeChild(box);
    if (back && back.focus) back.focus();
    return copied;
  }
  // `said`: the text key of what was copied.
  function copy(text, said) {
    var out = $('copied');
    var done = function () { out.className = 'small okc'; out.textContent = tr(said); };
    var refused = function () { out.className = 'small warn'; out.textContent = tr('copy_blocked'); };
    var bySelection = function () { if (copyBySelection(text)) done(); else refused(); };
    if (!navigator.clipboard) return bySelection();
    try { navigator.clipboard.writeText(text).then(done, bySelection); } catch (e) { bySelection(); }
  }
  $('copyaddr').addEventListener('click', function () { if (st.order) copy(st.order.address, 'copied_address'); });
  $('copyamount').addEventListener('click', function () { if (st.order) copy(String(st.order.rvn), 'copied_amount'); });

  function startCountdown() {
    clearInterval(timers.countdown);
    function tick() {
      var left = st.order.expires - nowSec();
      $('countdown').textContent = S.countdown(left, lang());
      if (left <= 0) clearInterval(timers.countdown);
    }
    tick();
    timers.countdown = setInterval(tick, 1000);
  }

  $('payclose').addEventListener('click', function () {
    clearInterval(timers.countdown);
    closeSheet('pay');
    if (st.kiosk) { resetKiosk(); return; }
    st.paying = false;
    drawTotals();
  });

  // ---- following the order ----
  var STATES = {
    waiting: ['입금을 기다립니다', '결제하시면 이 화면이 저절로 바뀝니다', 'wait'],
    short: ['금액이 모자랍니다', '같은 QR로 나머지를 마저 보내 주세요', 'worry'],
    expired: ['시간이 지난 뒤 도착했습니다', '돈은 들어왔습니다. 카운터에 보여 주세요', 'worry'],
    paid: ['결제 확인됨', '가게가 곧 시작합니다', 'happy'],
    making: ['만드는 중', '조금만 기다려 주세요', 'wait'],
    ready: ['나왔습니다', '카운터에서 받아 가세요', 'happy'],
    done: ['전달됨', '감사합니다', 'hello'],
    // Given back: the sheet says so, and the order's passes show as void.
    refunded: ['환불했어요', '돈을 돌려보냈습니다', 'hello']
  };
  var STEP = { paid: 0, making: 1, ready: 2 };

  function startWatch(address) {
    clearInterval(timers.watch);
    st.shown = null;
    st.ticket = null;
    st.passes = [];
    st.booking = null;
    st.parcel = '';
    st.nodeOffline = false;
    var busy = false;
    function poll() {
      if (busy) return;
      busy = true;
      getJson('/api/order-state?a=' + encodeURIComponent(address)).then(function (r) {
        busy = false;
        if (!r.ok || !isObject(r.body)) return;
        if (st.order && st.order.address === address) watchReply(address, r.body);
      }, function () { busy = false; });
    }
    poll();
    // The shop's payment pass runs on these polls (at most every 4 s): a
    // paid order shows within a few seconds of its block.
    timers.watch = setInterval(poll, 2000);
  }

  function watchReply(address, reply) {
    var book = M.load(storage, HOST), changed = false;
    book = book.map(function (e) {
      if (e.a !== address) return e;
      var next = M.applyState(e, reply, Date.now());
      changed = next.state !== e.state || JSON.stringify(next.ship) !== JSON.stringify(e.ship);
      return next;
    });
    M.save(storage, HOST, book);
    if (changed) drawBook();
    if (typeof reply.ticket === 'number' && reply.ticket > 0) st.ticket = reply.ticket;
    st.passes = Array.isArray(reply.passes) ? reply.passes : [];
    st.booking = isObject(reply.booking) ? reply.booking : null;
    st.nodeOffline = reply.node_offline === true;
    var state = reply.state;
    if (typeof state !== 'string' || !Object.prototype.hasOwnProperty.call(STATES, state)) return;
    // Paid: the cart was bought; the next order starts from an empty one.
    if ((Object.prototype.hasOwnProperty.call(STEP, state) || state === 'done') && st.cartPaid !== address) {
      st.cartPaid = address;
      st.cart = {};
      drawMenu();
      drawTotals();
    }
    var ship = isObject(reply.ship) && reply.ship.number != null && reply.ship.number !== '' ? reply.ship : null;
    var parcel = ship ? (ship.carrier == null ? '' : ship.carrier) + '|' + ship.number : '';
    // Each pass by whether it is good: a refund voids them under the same count.
    var passMark = st.passes.map(function (p) { return isObject(p) && p.valid === true ? '1' : '0'; }).join('');
    var mark = state + '/' + passMark + '/' + parcel + (st.nodeOffline ? '/node-offline' : '');
    if (mark === st.shown) return;
    st.shown = mark;
    st.parcel = parcel;
    drawState(state, ship);
    if (state === 'ready') announceReady();
  }

  function drawState(state, ship) {
    var text = STATES[state], box = $('paystate');
    box.textContent = '';
    var card = h('div', 'card state' + (state === 'ready' ? ' ready' : ''));
    card.setAttribute('data-state', state);
    card.appendChild(faceImg(text[2]));
    if (st.ticket != null) {
      card.appendChild(h('div', 'small muted', '주문번호'));
      card.appendChild(h('div', 'no', String(st.ticket)));
    }
    var title = h('div', 'title', text[0]);
    title.style.fontSize = state === 'ready' ? '21px' : '16px';
    title.style.fontWeight = '700';
    card.appendChild(title);
    card.appendChild(h('div', 'muted', text[1]));
    var unpaid = state === 'waiting' || state === 'short';
    // Without peers the shop's node hears of no payment sent to the network.
    if (unpaid && st.nodeOffline) card.appendChild(h('p', 'small warn node-offline', '가게 컴퓨터가 지금 레이븐코인 네트워크에 연결되어 있지 않습니다. 연결되면 입금이 보입니다.'));
    if (Object.prototype.hasOwnProperty.call(STEP, state)) card.appendChild(stepBar(['결제', '만드는 중', '나왔어요'], STEP[state]));
    box.appendChild(card);
    if (st.booking && typeof st.booking.at === 'number') box.appendChild(bookingCard(st.booking));
    if (st.passes.length) box.appendChild(passesBox(st.passes));
    if (ship) {
      var pc = h('div', 'card parcel', [h('span', null, '발송함 · '), own(h('span', null, (ship.carrier == null ? '' : ship.carrier) + ' ' + ship.number))]);
      var link = M.courierLink(ship.carrier, ship.number);
      if (link) {
        var c = M.courierOf(ship.carrier), a = h('a', 'btn track', tr('track', c.names[0]));
        a.href = link;
        a.target = '_blank';
        a.rel = 'noopener noreferrer';
        pc.appendChild(h('div', null, a));
      }
      box.appendChild(pc);
    }
    // The payment part, its title and the price's countdown stay for
    // unpaid states only.
    $('paybody').hidden = !unpaid;
    $('paytitle').hidden = !unpaid;
    if (!unpaid) {
      clearInterval(timers.countdown);
      $('countdown').textContent = '';
    }
  }

  function bookingCard(b) {
    return h('div', 'card booking', [
      h('div', 'small muted', '예약하신 시간'),
      h('div', 'when', M.slotDay(b.at, lang()) + ' ' + M.slotClock(b.at, lang())),
      h('div', 'small', tr('slot_minutes', Number(b.minutes) || 0))
    ]);
  }

  function passesBox(passes) {
    var box = h('div', 'passes');
    box.appendChild(h('h3', null, passes.length > 1 ? tr('passes_n', passes.length) : '이용권'));
    var first = isObject(passes[0]) ? passes[0] : {};
    var years = Math.floor(Number(first.from) / 10000) !== Math.floor(Number(first.until) / 10000);
    var good = false;
    passes.forEach(function (p) {
      if (!isObject(p)) return;
      var card = h('div', 'card pass' + (p.valid ? '' : ' off'));
      card.appendChild(h('div', null, p.name ? own(h('b', null, String(p.name))) : h('b', null, '이용권')));
      card.lastChild.style.fontSize = '19px';
      var qr = h('img', 'qr');
      qr.width = qr.height = 230;
      qr.alt = tr('pass_qr');
      qr.src = '/api/qr?text=' + encodeURIComponent(String(p.code == null ? '' : p.code));
      card.appendChild(qr);
      card.appendChild(h('div', 'code', String(p.code == null ? '' : p.code)));
      if (p.valid) {
        good = true;
        card.appendChild(h('div', null, S.passDate(p.from, years, lang()) + ' ~ ' + S.passDate(p.until, years, lang()) + ' · ' + tr('pass_days_left', p.left_days)));
      } else {
        card.appendChild(h('div', 'muted', p.why ? String(p.why) : '쓸 수 없습니다'));
      }
      box.appendChild(card);
    });
    // The door tip only while a pass lets its holder in.
    if (good) box.appendChild(h('p', 'small muted', [h('span', null, '문에서 이 그림을 보여 주세요. 화면을 닫으셔도 '), bold('이 주소를 다시 열면'), h('span', null, ' 나옵니다.')]));
    return box;
  }

  function announceReady() {
    var shopName = st.order && st.order.shop ? st.order.shop : (st.shop.name || said('가게'));
    try {
      if ('Notification' in window && Notification.permission === 'granted') {
        new Notification(st.ticket != null ? tr('ready_no', st.ticket) : tr('ready_plain'),
          { body: tr('ready_body', shopName), icon: '/dorod-happy.webp', tag: 'quorn-order' });
      }
    } catch (e) { /* some browsers only notify from a service worker */ }
    try {
      var Ctx = window.AudioContext || window.webkitAudioContext;
      if (Ctx) {
        var ac = new Ctx();
        [0, 0.18].forEach(function (at) {
          var o = ac.createOscillator(), g = ac.createGain(), t0 = ac.currentTime + at;
          o.frequency.value = 880;
          g.gain.setValueAtTime(0.001, t0);
          g.gain.exponentialRampToValueAtTime(0.3, t0 + 0.02);
          g.gain.exponentialRampToValueAtTime(0.001, t0 + 0.14);
          o.connect(g);
          g.connect(ac.destination);
          o.start(t0);
          o.stop(t0 + 0.16);
        });
      }
    } catch (e) { /* no sound */ }
    try { if (navigator.vibrate) navigator.vibrate([200, 100, 200]); } catch (e) { /* no vibration */ }
  }

  // ---- kiosk ----
  function resetKiosk() {
    st.cart = {};
    st.orderError = '';
    st.paying = false;
    st.busy = false;
    st.order = null;
    st.wait = null;
    clearInterval(timers.watch);
    clearInterval(timers.countdown);
    ['pay', 'slotsheet', 'waitsheet', 'policysheet'].forEach(closeSheet);
    $('order').textContent = '주문하기';
    drawMenu();
    drawTotals();
    $('order').disabled = true;
    window.scrollTo(0, 0);
  }
  function kioskIdle() {
    clearTimeout(timers.kiosk);
    timers.kiosk = setTimeout(function () {
      if (st.paying) { kioskIdle(); return; }
      resetKiosk();
    }, 90000);
  }
  if (st.kiosk) {
    ['click', 'touchstart', 'keydown'].forEach(function (ev) { document.addEventListener(ev, kioskIdle, true); });
    kioskIdle();
  }

  // ---- question box ----
  $('askbtn').addEventListener('click', function () {
    var q = $('question').value.trim(), out = $('answer');
    if (!q) return;
    out.textContent = '…';
    postJson('/api/ask', { question: q }).then(function (r) {
      out.textContent = '';
      var b = r.body;
      if (isObject(b) && typeof b.answer === 'string' && !b.error) {
        var head = h('img');
        head.src = '/dorod-head.webp';
        head.alt = '';
        head.width = head.height = 36;
        out.appendChild(h('div', 'answer', [head, own(h('div', 'pre', b.answer))]));
      } else {
        out.appendChild(h('div', 'warn', isObject(b) && b.error ? String(b.error) : '답을 받지 못했습니다'));
      }
    }, function () { out.textContent = ''; out.appendChild(h('div', 'warn', '답을 받지 못했습니다')); });
  });

  window.QSPage = { state: st, refreshBook: refreshBook, loadShop: loadShop };
  drawBook();
  loadShop();
  scheduleBookRefresh();
}
