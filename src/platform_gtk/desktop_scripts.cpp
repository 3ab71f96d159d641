// The scripts the shell places on every page of its windows.
#include "platform_gtk/desktop_core.h"

namespace qs::desktop {

// The bridge, in a script world of its own and in the top frame only: the
// message handler exists in this world alone, so neither the page's own
// scripts nor any embedded frame can call it. The page speaks to it with
// DOM events on the top document (ui/assets/bridge.js):
//   "qs:invoke"  detail [id, command, JSON text | ArrayBuffer]
//   "qs:answer"  detail [id, answer envelope (JSON text)]
//   "qs:event"   detail JSON text [[handler ids], event, payload]
//   "qs:channel" detail JSON text [channel id, message]
// A page of the program's own scheme posts each invoke to the call address
// of that scheme, with the window's secret, which only this world holds;
// the response is the core's answer. Another page posts a message, whose
// reply is made at once, while the message's own value is alive: the
// core's answer when it has one already, else "pending", and the answer
// follows by script evaluation as events do (a large one is fetched once
// from its download address); its raw payload is posted to the upload
// address the core hands out. A raw answer is fetched once from its
// download address.
//
// It also carries the opener's page script: a primary click on a link that
// opens a new window (target _blank, or Ctrl or Shift held) with an http,
// https, mailto or tel address, not handled by the page, goes to the
// system's opener instead.
std::string bridge_script(std::string_view secret) {
  static constexpr std::string_view kScript = R"js((() => {
  'use strict';
  const handler = window.webkit.messageHandlers.qs;
  const base = location.protocol + '//' + location.host;
  const own = location.protocol === '@SCHEME@:';
  const secret = '@SECRET@';
  const answer = (id, envelope) =>
    document.dispatchEvent(new CustomEvent('qs:answer', { detail: [id, envelope] }));
  const failure = (e) => JSON.stringify({ k: 'e', v: String((e && e.message) || e) });
  const pending = '{"k":"p"}';
  const post = async (command, body) => {
    const res = await fetch(base + '@CALL@' + encodeURIComponent(command), {
      method: 'POST',
      headers: { 'X-Qs-Bridge': secret, 'X-Qs-Body': typeof body === 'string' ? 'json' : 'raw' },
      body,
    });
    if (!res.ok) throw new Error('the core refused the call');
    return res.text();
  };
  const call = async (id, command, body) => {
    if (own) return post(command, body);
    if (typeof body === 'string') return handler.postMessage([command, body, JSON.stringify(id)]);
    const up = JSON.parse(await handler.postMessage([command, null]));
    if (up.k !== 'u') return JSON.stringify(up);
    const res = await fetch(base + '/__qs__/up/' + up.t, { method: 'POST', body });
    return res.text();
  };
  document.addEventListener('qs:invoke', (e) => {
    const d = e.detail;
    if (!Array.isArray(d) || d.length !== 3) return;
    const [id, command, body] = d;
    if (typeof command !== 'string' || !(typeof body === 'string' || body instanceof ArrayBuffer)) return;
    if (!(typeof id === 'number' || typeof id === 'string')) return;
    call(id, command, body).then((env) => { if (env !== pending) answer(id, env); }, (err) => answer(id, failure(err)));
  });
  const idOf = (text) => { try { return JSON.parse(text); } catch (_) { return undefined; } };
  const relay = (type) => (text) => document.dispatchEvent(new CustomEvent(type, { detail: text }));
  Object.defineProperty(window, '__qsBridge', {
    value: Object.freeze({
      event: relay('qs:event'),
      channel: relay('qs:channel'),
      answer: (idText, envelope) => { const id = idOf(idText); if (id !== undefined) answer(id, envelope); },
      fetchAnswer: (idText, token) => {
        const id = idOf(idText);
        if (id === undefined) return;
        fetch(base + '/__qs__/down/' + token)
          .then((r) => { if (!r.ok) throw new Error('the answer is gone'); return r.text(); })
          .then((env) => answer(id, env), (err) => answer(id, failure(err)));
      },
    }),
  });
  window.addEventListener('click', (e) => {
    if (e.defaultPrevented || e.button !== 0 || e.metaKey || e.altKey) return;
    const a = e.target && e.target.closest ? e.target.closest('a[href]') : null;
    if (!a) return;
    if (!(a.target === '_blank' || e.ctrlKey || e.shiftKey)) return;
    let url;
    try { url = new URL(a.href, document.baseURI); } catch (_) { return; }
    if (!['http:', 'https:', 'mailto:', 'tel:'].includes(url.protocol)) return;
    e.preventDefault();
    const args = JSON.stringify({ url: url.href });
    (own ? post('plugin:opener|open_url', args) : handler.postMessage(['plugin:opener|open_url', args])).catch(() => {});
  });
})();
)js";
  std::string out(kScript);
  auto put = [&out](std::string_view mark, std::string_view value) {
    const auto at = out.find(mark);
    out.replace(at, mark.size(), value);
  };
  put("@SCHEME@", kAssetScheme);
  put("@SECRET@", secret);
  put("@CALL@", kCallPath);
  return out;
}

// The frame fence (frame_fence.js, compiled in by the build), called with
// the world it runs in.
std::string frame_fence_script(bool bridge_world) {
  return std::string(frame_fence_source()) + (bridge_world ? "(true);\n" : "(false);\n");
}

// The dialog plug-in's page script, in the main world of the top frame:
// alert shows the shell's message box and returns at once; confirm returns
// a promise of the owner's answer and blocks nothing.
std::string_view dialog_script() {
  static constexpr std::string_view kScript = R"js((() => {
  'use strict';
  let next = 0;
  const ask = (buttons, message) => new Promise((resolve) => {
    const id = 'qs-dialog-' + (++next);
    const done = (e) => {
      const d = e.detail;
      if (!Array.isArray(d) || d[0] !== id) return;
      document.removeEventListener('qs:answer', done);
      let yes = false;
      try { const env = JSON.parse(d[1]); yes = env.k === 'v' && env.v === true; } catch (_) {}
      resolve(yes);
    };
    document.addEventListener('qs:answer', done);
    const args = { message: message === undefined ? '' : String(message), kind: 'info', buttons };
    document.dispatchEvent(new CustomEvent('qs:invoke',
      { detail: [id, 'plugin:dialog|message', JSON.stringify(args)] }));
  });
  window.alert = function alert(message) { ask('Ok', message); };
  window.confirm = function confirm(message) { return ask('OkCancel', message); };
})();
)js";
  return kScript;
}

}  // namespace qs::desktop
