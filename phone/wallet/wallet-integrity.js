// Wallet start-up guard: loads the wallet's scripts only when each one's
// bytes match the integrity manifest, checks them again while the page is
// open, and locks the page on any mismatch. It catches stale or damaged
// files; a server that replaces the page, this script and the manifest
// together is out of its reach.
(function () {
  'use strict';
  var LOCK_TEXT =
    '지갑 파일의 무결성을 확인하지 못해 잠갔습니다. 다시 열어도 같은 문제가 나면 사용을 멈추고 대표에게 확인해 주세요. 저장된 금고는 삭제하지 않았습니다.';
  var RECHECK_MS = 60000;
  var PATH_RULE = /^\/[a-z0-9.-]+\.js$/;
  var HASH_RULE = /^sha256-[A-Za-z0-9+/]{43}=$/;

  var manifest = null;
  var required = [];
  var checking = false;
  var failed = false;

  function Failure(reason) {
    this.reason = reason;
  }

  function fetchExact(path, reason) {
    return fetch(path, { cache: 'no-store', credentials: 'omit', redirect: 'error' }).then(
      function (res) {
        if (!res.ok) throw new Failure(reason);
        return res;
      },
      function () {
        throw new Failure(reason);
      },
    );
  }

  function base64(bytes) {
    var s = '';
    var view = new Uint8Array(bytes);
    for (var i = 0; i < view.length; i++) s += String.fromCharCode(view[i]);
    return btoa(s);
  }

  function lock(reason) {
    if (failed) return;
    failed = true;
    try {
      window.dispatchEvent(new CustomEvent('wallet-integrity-failed', { detail: { reason: reason } }));
    } catch (e) {
      // the page locks even when a listener throws
    }
    var p = document.createElement('p');
    p.setAttribute('role', 'alert');
    p.textContent = LOCK_TEXT;
    var body = document.body || document.documentElement.appendChild(document.createElement('body'));
    while (body.firstChild) body.removeChild(body.firstChild);
    body.appendChild(p);
  }

  function reasonOf(e) {
    return e instanceof Failure ? e.reason : 'fetch';
  }

  function verify() {
    var assets = manifest && manifest.assets;
    if (!manifest || manifest.version !== 1 || !assets || typeof assets !== 'object') throw new Failure('manifest');
    var seen = {};
    for (var i = 0; i < required.length; i++) {
      if (seen[required[i]]) throw new Failure('manifest');
      seen[required[i]] = true;
    }
    if (!required.length || Object.keys(assets).length !== required.length) throw new Failure('manifest');
    var chain = Promise.resolve();
    required.forEach(function (path) {
      chain = chain.then(function () {
        var want = assets[path];
        if (!PATH_RULE.test(path) || typeof want !== 'string' || !HASH_RULE.test(want)) throw new Failure('asset');
        return fetchExact(path, 'fetch')
          .then(function (res) {
            return res.arrayBuffer();
          })
          .then(function (bytes) {
            return crypto.subtle.digest('SHA-256', bytes);
          })
          .then(function (digest) {
            if ('sha256-' + base64(digest) !== want) throw new Failure('integrity');
          });
      });
    });
    return chain;
  }

  function load(path) {
    return new Promise(function (resolve, reject) {
      var s = document.createElement('script');
      s.src = path;
      s.integrity = manifest.assets[path];
      s.crossOrigin = 'anonymous';
      s.async = false;
      s.onload = function () {
        resolve();
      };
      s.onerror = function () {
        reject(new Failure('load'));
      };
      document.head.appendChild(s);
    });
  }

  function recheck() {
    if (checking || failed || !manifest) return;
    checking = true;
    Promise.resolve()
      .then(verify)
      .then(
        function () {
          checking = false;
        },
        function (e) {
          checking = false;
          lock(reasonOf(e));
        },
      );
  }

  function start() {
    var marks = document.querySelectorAll('script[data-wallet-src]');
    for (var i = 0; i < marks.length; i++) required.push(marks[i].getAttribute('data-wallet-src'));
    checking = true;
    fetchExact('/wallet-integrity.json', 'manifest')
      .then(function (res) {
        return res.json().catch(function () {
          throw new Failure('manifest');
        });
      })
      .then(function (m) {
        manifest = m;
        return verify();
      })
      .then(function () {
        var chain = Promise.resolve();
        required.forEach(function (path) {
          chain = chain.then(function () {
            return load(path);
          });
        });
        return chain;
      })
      .then(
        function () {
          checking = false;
          setInterval(recheck, RECHECK_MS);
          document.addEventListener('visibilitychange', function () {
            if (document.visibilityState === 'visible') recheck();
          });
        },
        function (e) {
          checking = false;
          lock(reasonOf(e));
        },
      );
  }

  if (document.readyState === 'complete') start();
  else window.addEventListener('load', start, { once: true });
})();
