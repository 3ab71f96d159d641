// Every frame the page holds is sandboxed without top navigation: a frame
// of another origin keeps its scripts, its own origin, forms and
// presentation, and never moves the window's page. A sandbox the page asked
// for keeps its other tokens. The watch reaches the frames of the page's
// open shadow roots and of the documents of its own origin its frames hold
// (an about:blank frame's, one written into); in the main world it also
// watches every shadow root the page's scripts attach, closed ones too.
// Where it cannot reach (a closed root declared in parsed markup), the
// shell's rules for moves of the page and for downloads still hold. In the bridge world it
// keeps the frames that asked for their srcdoc document, which the shell
// asks about before such a document loads.
// Placed by the shell in both worlds, it is called with whether this is the
// bridge world.
((inBridge) => {
  'use strict';
  const kept = 'allow-scripts allow-same-origin allow-forms allow-presentation';
  const fence = (frame) => {
    const asked = frame.getAttribute('sandbox');
    const tokens = asked === null ? kept
      : asked.split(/\s+/).filter((t) => t && !t.toLowerCase().startsWith('allow-top-navigation')).join(' ');
    if (asked !== tokens) frame.setAttribute('sandbox', tokens);
  };
  const awaiting = new Map();  // frame -> when it asked for its srcdoc document
  const seen = new WeakSet();     // frames whose documents are looked into as they load
  const watched = new WeakSet();  // documents and shadow roots under watch
  const hooked = new WeakSet();   // Element.prototype of each window
  let batch = null;               // frames met in the records being read
  function watch(root) {
    if (watched.has(root)) return;
    watched.add(root);
    new MutationObserver(read).observe(root,
      { childList: true, subtree: true, attributes: true, attributeFilter: ['sandbox', 'srcdoc'] });
  }
  function hook(win) {
    if (inBridge || !win || !win.Element) return;
    const proto = win.Element.prototype;
    if (hooked.has(proto) || typeof proto.attachShadow !== 'function') return;
    hooked.add(proto);
    const attach = proto.attachShadow;
    proto.attachShadow = function attachShadow(init) {
      const root = attach.call(this, init);
      watch(root);
      return root;
    };
  }
  function inside(frame) {
    let doc = null;
    try { doc = frame.contentDocument; } catch { /* another origin's: out of reach */ }
    if (!doc) return;
    hook(doc.defaultView);
    watch(doc);
    if (doc.documentElement) look(doc.documentElement, false);
  }
  function met(frame, inserted) {
    fence(frame);
    if (inserted && inBridge && frame.hasAttribute('srcdoc') && !(batch && batch.has(frame)))
      awaiting.set(frame, performance.now());
    if (batch) batch.add(frame);
    if (!seen.has(frame)) {
      seen.add(frame);
      frame.addEventListener('load', () => inside(frame));
    }
    inside(frame);
  }
  // An element and everything below it, open shadow roots included.
  function look(node, inserted) {
    if (node.nodeType !== Node.ELEMENT_NODE) return;
    for (const el of [node, ...node.querySelectorAll('*')]) {
      if (el.localName === 'iframe') met(el, inserted);
      if (el.shadowRoot) {
        watch(el.shadowRoot);
        for (const child of el.shadowRoot.children) look(child, inserted);
      }
    }
  }
  function read(records) {
    batch = new Set();
    try {
      for (const r of records) {
        if (r.type !== 'attributes') r.addedNodes.forEach((n) => look(n, true));
        else if (r.target.localName !== 'iframe') continue;
        else if (r.attributeName === 'srcdoc') { if (r.target.isConnected) met(r.target, true); }
        else fence(r.target);
      }
    } finally {
      batch = null;
    }
  }
  if (inBridge) {
    Object.defineProperty(window, '__qsFence', {
      value: Object.freeze({
        // Whether a frame of the page awaits its srcdoc document; each is told once.
        srcdocAwaited: () => {
          const now = performance.now();
          for (const [frame, at] of awaiting) {
            awaiting.delete(frame);
            if (frame.isConnected && now - at < 5000) return true;
          }
          return false;
        },
      }),
    });
  }
  hook(window);
  watch(document);
})
