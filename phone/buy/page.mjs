// The buy page: one published offer, the address its asset goes to
// (checked as it is typed), then the payment, watched until the shop sent
// the asset. Every outside text goes into the page as text.
export function startBuyPage() {
  'use strict';
  function $(id) { return document.getElementById(id); }
  function isObject(v) { return v !== null && typeof v === 'object' && !Array.isArray(v); }
  function span(text, cls) { var s = document.createElement('span'); if (cls) s.className = cls; s.textContent = text; return s; }
  var id = new URLSearchParams(location.search).get('id') || '';
  var offer = null, claimed = null, checkTimer = 0, checkSeq = 0, watchTimer = 0;

  // An RVN amount as a payment link writes it (the rule of the shop page's
  // linkAmount): at most eight decimals, never an exponent.
  function linkAmount(v) {
    var n = typeof v === 'string' ? Number(v) : v;
    if (typeof n !== 'number' || !isFinite(n)) return '';
    return n.toFixed(8).replace(/0+$/, '').replace(/\.$/, '');
  }
  function readJson(r) { return r.text().then(function (t) { try { return JSON.parse(t); } catch (e) { return undefined; } }); }

  // With no offer there is nothing to buy: the heading says why, and no
  // address is asked for.
  function load() {
    fetch('/api/offer?id=' + encodeURIComponent(id), { cache: 'no-store' }).then(readJson).then(function (j) {
      if (!isObject(j)) throw new Error('not an offer');
      if (j.error) { $('name').textContent = String(j.error); return; }
      offer = j;
      $('step1').hidden = false;
      $('paynote').hidden = false;
      var asset = j.asset == null ? '' : String(j.asset);
      $('name').textContent = Number(j.qty) > 1 ? j.qty + ' × ' + asset : asset;
      $('shop').textContent = j.shop == null ? '' : String(j.shop);
      $('price').textContent = linkAmount(j.rvn) + ' RVN';
      $('local').textContent = '';
      if (j.currency !== 'RVN') {
        var price = Number(j.price);
        $('local').appendChild(span((j.symbol == null ? '' : String(j.symbol)) + (isFinite(price) ? price.toLocaleString() : '') + ' '));
        $('local').appendChild(span('기준'));
      }
      drawMedia(j);
    }).catch(function () { $('name').textContent = '불러오지 못했습니다'; });
  }

  function drawMedia(j) {
    var gateway = typeof j.gateway === 'string' && /^https?:\/\//i.test(j.gateway) ? j.gateway.replace(/\/+$/, '') : '';
    var cid = String(j.image == null ? '' : j.image).replace(/[^A-Za-z0-9]/g, '');
    if (!gateway || !cid) return;
    var src = gateway + '/ipfs/' + cid;
    fetch('/api/ipfs-kind?cid=' + encodeURIComponent(cid), { cache: 'no-store' }).then(readJson).then(function (k) {
      return isObject(k) && typeof k.kind === 'string' ? k.kind : 'image';
    }, function () { return 'image'; }).then(function (kind) {
      var box = $('media'), el;
      if (kind === 'audio' || kind === 'video') {
        el = document.createElement(kind);
        el.controls = true;
        el.preload = 'none';
        if (kind === 'video') el.playsInline = true;
        el.src = src;
        box.appendChild(el);
        var tip = document.createElement('p');
        tip.className = 'small muted';
        tip.textContent = kind === 'audio' ? '눌러서 들어보실 수 있습니다. 사시면 원본이 지갑으로 들어갑니다.'
          : '눌러서 보실 수 있습니다. 사시면 원본이 지갑으로 들어갑니다.';
        box.appendChild(tip);
      } else {
        el = document.createElement('img');
        el.alt = '';
        el.src = src;
        box.appendChild(el);
      }
    });
  }

  function setNote(text, cls) { $('note').textContent = text; $('note').className = 'small' + (cls ? ' ' + cls : ''); }

  $('addr').addEventListener('input', function () {
    $('claim').disabled = true;
    clearTimeout(checkTimer);
    var seq = ++checkSeq;
    var text = $('addr').value.trim();
    if (text.length < 20) { setNote(''); return; }
    checkTimer = setTimeout(function () {
      fetch('/api/check-address?a=' + encodeURIComponent(text), { cache: 'no-store' }).then(readJson).then(function (j) {
        if (seq !== checkSeq) return;
        if (isObject(j) && j.valid === true) {
          setNote('받을 수 있는 주소입니다', 'ok');
          $('claim').disabled = false;
        } else {
          setNote('레이븐 주소가 아닙니다. 한 글자라도 틀리면 이렇게 나옵니다.', 'bad');
        }
      }, function () { if (seq === checkSeq) setNote('레이븐 주소가 아닙니다. 한 글자라도 틀리면 이렇게 나옵니다.', 'bad'); });
    }, 350);
  });

  $('claim').addEventListener('click', function () {
    var btn = $('claim');
    btn.disabled = true;
    fetch('/api/claim', {
      method: 'POST',
      headers: { 'content-type': 'application/json' },
      body: JSON.stringify({ id: id, deliver_to: $('addr').value.trim() })
    }).then(readJson).then(function (j) {
      if (!isObject(j) || j.error || typeof j.address !== 'string') {
        setNote(isObject(j) && j.error ? String(j.error) : '지금은 받을 수 없습니다', 'bad');
        btn.disabled = false;
        return;
      }
      claimed = j.address;
      var rvn = offer ? linkAmount(offer.rvn) : '';
      $('price').textContent = rvn + ' RVN';
      $('price2').textContent = rvn + ' RVN';
      $('payaddr').textContent = claimed;
      $('qr').src = '/api/qr?text=' + encodeURIComponent('raven:' + claimed + '?amount=' + rvn);
      var exact = $('exact');
      exact.textContent = '';
      exact.appendChild(span('정확히 '));
      exact.appendChild(span(rvn + ' RVN'));
      exact.appendChild(span(' 을 보내주세요. 금액이 다르면 자동으로 처리되지 않습니다.'));
      $('status').textContent = '입금을 기다리는 중…';
      $('status').className = '';
      $('step1').hidden = true;
      $('step2').hidden = false;
      watch();
    }, function () {
      setNote('지금은 받을 수 없습니다', 'bad');
      btn.disabled = false;
    });
  });

  function watch() {
    clearInterval(watchTimer);
    var address = claimed;
    watchTimer = setInterval(function () {
      fetch('/api/paid?a=' + encodeURIComponent(address), { cache: 'no-store' }).then(readJson).then(function (j) {
        if (address !== claimed || !isObject(j)) return;
        var status = $('status');
        $('nodeoff').hidden = j.node_offline !== true;
        if (j.sent === true) {
          status.textContent = '';
          status.appendChild(span('보냈습니다.', 'ok'));
          status.appendChild(span(' 지갑에서 확인해 주세요.'));
          clearInterval(watchTimer);
        } else if (j.paid === true) {
          var n = Number(j.confirmations) || 0;
          status.textContent = '';
          if (n >= 1) status.appendChild(span('입금 확인됨. 곧 보내드립니다.'));
          else {
            status.appendChild(span('입금이 도착했습니다. 확인을 기다리는 중 ('));
            status.appendChild(span(String(n)));
            status.appendChild(span(')'));
          }
        }
      }, function () { /* asked again in 10 seconds */ });
    }, 10000);
  }

  $('fix').addEventListener('click', function () {
    clearInterval(watchTimer);
    claimed = null;
    $('nodeoff').hidden = true;
    $('step2').hidden = true;
    $('step1').hidden = false;
    $('claim').disabled = false;
  });

  load();
}
