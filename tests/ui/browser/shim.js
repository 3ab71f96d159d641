// Stands in for the desktop shell's bridge in a plain browser: each invoke
// goes to the test server, which hands it to the core's command registry.
// Event listening is answered here; a flow sends an event to the page's
// listeners with window.__qsEmit(event, payload). window.__qsCalls names
// each invoke as the page makes it, window.__qsAnswered each one once its
// answer is back, so the test server has kept it: a flow that ends on a
// call waits for the second.
(() => {
  const answer = (id, envelope) =>
    document.dispatchEvent(new CustomEvent('qs:answer', { detail: [id, envelope] }));
  window.__qsCalls = [];
  window.__qsAnswered = [];
  const listeners = {};
  window.__qsEmit = (event, payload) =>
    document.dispatchEvent(new CustomEvent('qs:event', { detail: JSON.stringify([listeners[event] || [], event, payload]) }));
  document.addEventListener('qs:invoke', async (e) => {
    const [id, command, body] = e.detail;
    window.__qsCalls.push(command);
    if (command.startsWith('plugin:event|')) {
      if (command === 'plugin:event|listen') {
        const args = JSON.parse(body);
        (listeners[args.event] = listeners[args.event] || []).push(args.handler);
      }
      answer(id, JSON.stringify({ k: 'v', v: null }));
      window.__qsAnswered.push(command);
      return;
    }
    try {
      const res = await fetch('/__invoke/' + encodeURIComponent(command), { method: 'POST', body });
      answer(id, await res.text());
    } catch (err) {
      answer(id, JSON.stringify({ k: 'e', v: String(err) }));
    }
    window.__qsAnswered.push(command);
  });
})();
