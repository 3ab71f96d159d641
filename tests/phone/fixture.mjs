// What the phone pages' browser tests share: Debian's Chromium driven by
// playwright-core (never a downloaded browser), the shop server that the
// test program (phone_browser_test.cpp) started, and a phone-sized browser
// context that refuses and reports every request to another origin.
//
// The test program sets QS_PHONE_BASE (the shop server), QS_PHONE_CONTROL
// (its control server), QS_PHONE_TOOLS (the npm folder of the build),
// QS_PHONE_IPFS (the API of the computer's IPFS node, the daemon stand-in)
// and, through run_browser_suite.mjs, QS_PHONE_BROWSER_WS (the browser the
// files share).
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import http from 'node:http';
import net from 'node:net';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { join } from 'node:path';
import { tmpdir } from 'node:os';
import { CHROMIUM, CHROMIUM_ARGS as ARGS } from '../support/browser_server.mjs';

function env(name) {
  const v = process.env[name];
  if (!v) throw new Error(`${name} is not set: run the phone browser tests through test_phone (ctest -R phone)`);
  return v;
}

export function toolsRequire(name) {
  return createRequire(join(env('QS_PHONE_TOOLS'), 'package.json'))(name);
}

const chromium = () => toolsRequire('playwright-core').chromium;

// The one browser of a suite run, shared by the test files.
export async function launchBrowserServer() {
  return chromium().launchServer({ executablePath: CHROMIUM, headless: true, args: ARGS });
}

// The suite's shared browser, or one of its own when a file runs alone.
export async function launchBrowser() {
  const ws = process.env.QS_PHONE_BROWSER_WS;
  if (ws) return chromium().connect(ws);
  const profile = mkdtempSync(join(tmpdir(), 'qs-phone-chromium-'));
  const browser = await chromium().launch({ executablePath: CHROMIUM, headless: true, args: [...ARGS, `--user-data-dir=${profile}`] });
  browser.on('disconnected', () => rmSync(profile, { recursive: true, force: true }));
  return browser;
}

async function controlCall(path, body) {
  const res = await fetch(env('QS_PHONE_CONTROL') + path, {
    method: 'POST',
    headers: { 'content-type': 'application/json' },
    body: JSON.stringify(body === undefined ? null : body),
  });
  const answer = await res.json();
  if (!res.ok) throw new Error(`control ${path}: ${res.status} ${JSON.stringify(answer)}`);
  return answer;
}

const DEFAULT_RATES = { KRW: 20, USD: 0.015 };

async function ipfsCall(path, init) {
  const res = await fetch(env('QS_PHONE_IPFS') + path, { method: 'POST', ...init });
  const text = await res.text();
  if (!res.ok) throw new Error(`IPFS ${path}: ${res.status} ${text}`);
  return text;
}

// The stand-in's test controls (/sim/types, /sim/fault, /sim/reset).
const ipfsSim = (what, body) => ipfsCall('/sim/' + what, { body: JSON.stringify(body ?? {}) });

// Adds one file to the computer's IPFS node as the desk's upload does
// (pinned, version-0 CID); answers {cid, size}.
export async function ipfsAdd(bytes, name = 'file') {
  const form = new FormData();
  form.append('file', new Blob([bytes]), name);
  const lines = (await ipfsCall('/api/v0/add?pin=true&cid-version=0', { body: form })).trim().split('\n');
  const added = JSON.parse(lines[lines.length - 1]);
  return { cid: added.Hash, size: Number(added.Size) };
}

// The running shop server. options: `profile` (the shop profile JSON),
// `rates` (price of 1 RVN per currency), `webWallet` (the web wallet's
// address the server writes into its pages), `relays` (the directory's
// Nostr relays). stop() puts the defaults back.
export async function startShop(options = {}) {
  const base = env('QS_PHONE_BASE');
  if (options.profile !== undefined) await controlCall('/profile', options.profile);
  if (options.rates !== undefined) await controlCall('/rates', options.rates);
  if (options.webWallet !== undefined) await controlCall('/web-wallet', options.webWallet);
  if (options.relays !== undefined) await controlCall('/relays', options.relays);
  const offers = new Set();
  return {
    base,
    setProfile: (profile) => controlCall('/profile', profile),
    setRates: (rates) => controlCall('/rates', rates),
    setWebWallet: (url) => controlCall('/web-wallet', url),
    // The relays the shop directory asks (an empty list: the defaults).
    setRelays: (relays) => controlCall('/relays', relays),
    // A JSON-RPC call to the simulated node (its control calls too, such as
    // "sim_receive"); answers the node's whole reply {result, error, id}.
    nodeRpc: (method, params = []) => controlCall('/node', { method, params }),
    // An offer put up as the desk's publish_offer puts it; withdrawn by stop().
    async publishOffer(id, offer) {
      offers.add(id);
      await controlCall('/offer', { id, offer });
    },
    withdrawOffer: (id) => controlCall('/offer', { id, offer: null }),
    // What a path of the HTTPS photo double (https://photos.test/...) answers.
    setPhoto: (path, entry = {}) => controlCall('/photo', { ...entry, path }),
    // The type the IPFS gateway gives a CID, as it would sniff it from the
    // bytes; the next `count` gateway requests failing as `kind` says.
    ipfsTypes: (types) => ipfsSim('types', types),
    ipfsFault: (kind, count = 1) => ipfsSim('fault', { path: 'gateway', kind, count }),
    // No faults or type overrides left; the node's files stay.
    ipfsReset: () => ipfsSim('reset'),
    // The AI that answers the shop's questions: {provider (the shop's
    // choice), keys (providers given a key), answers ({path: replies} of
    // the AI double)}. The usage clock stands still while it is set.
    setAi: (ai) => controlCall('/ai', ai),
    // A file of the shop computer's data home by its plain name: written
    // when `text` is given; answers {text} (null while missing).
    homeFile: (name, text) => controlCall('/home-file', text === undefined ? { name } : { name, text }),
    // The problem reports the product service got from the shop server.
    reports: () => controlCall('/reports'),
    // The owner's refund of `order` ({order, to, txid, rvn, void_passes})
    // as the desk books it once its money went out.
    refund: (refund) => controlCall('/refund', refund),
    // The time the shop's companion gate gives a node call before it
    // answers 503 (null: the gate's own).
    companionLimit: (ms) => controlCall('/companion-limit', ms),
    // The shop computer out of reach, and back on the same port.
    stopServer: () => controlCall('/stop'),
    startServer: () => controlCall('/start'),
    async stop() {
      await controlCall('/start').catch(() => {});
      await controlCall('/companion-limit', null);
      await controlCall('/profile', null);
      await controlCall('/rates', DEFAULT_RATES);
      await controlCall('/web-wallet', '');
      await controlCall('/relays', []);
      for (const id of offers) await controlCall('/offer', { id, offer: null });
      await ipfsSim('reset');
    },
  };
}

// Headers of one hop, never passed on.
const HOP = new Set(['connection', 'keep-alive', 'proxy-connection', 'proxy-authorization', 'te', 'trailer', 'transfer-encoding', 'upgrade']);
const endToEnd = (headers) => Object.fromEntries(Object.entries(headers).filter(([name]) => !HOP.has(name)));

// A browser context's own HTTP proxy, which sees every request of its pages
// without a round trip through the driver for each. A request to an allowed
// origin goes to that origin, or to the server `serve` names for it, with
// the headers the browser sent, and is recorded in `seen` as {path, method,
// headers, bytes}; one to any other origin is recorded in `foreign` and
// fails as a blocked request does (its connection closed). A tunnel the
// browser asks for is held to the same origins (a refused one is recorded
// as its host:port). `answer(url)`, when given, may answer an allowed
// request itself ({status, type, body}), as a route would, but in this
// process: a test that answers hundreds of reads does not wait on the
// driver, which the run's other suites keep busy.
export async function startProxy({ allowed, serve, foreign, seen, answer }) {
  const answerer = (origin) => new URL(serve[origin] || origin);
  const agent = new http.Agent({ keepAlive: true });
  const server = http.createServer((req, res) => {
    let url;
    try {
      url = new URL(req.url);
    } catch {
      res.writeHead(400).end();
      return;
    }
    if (!allowed.has(url.origin)) {
      foreign.push(url.href);
      req.socket.destroy();
      return;
    }
    const target = answerer(url.origin);
    const headers = endToEnd(req.headers);
    const record = { path: url.pathname, method: req.method, headers, bytes: 0 };
    seen.push(record);
    req.on('data', (chunk) => (record.bytes += chunk.length));
    const given = answer?.(url);
    if (given) {
      res.writeHead(given.status ?? 200, { 'content-type': given.type ?? 'application/json' }).end(given.body);
      return;
    }
    const out = http.request(
      { agent, host: target.hostname, port: target.port, method: req.method, path: url.pathname + url.search, headers },
      (answer) => {
        res.writeHead(answer.statusCode, endToEnd(answer.headers));
        answer.pipe(res);
      },
    );
    out.on('error', () => res.destroy());
    // A page that leaves before its answer leaves the server too, as it
    // would without the proxy.
    res.on('close', () => {
      if (!res.writableFinished) out.destroy();
    });
    req.pipe(out);
  });
  // A tunnel is asked by host:port, the port always written.
  const endpoint = (origin) => {
    const u = new URL(origin);
    return { host: u.hostname, port: Number(u.port) || (u.protocol === 'https:' ? 443 : 80) };
  };
  const byHost = new Map([...allowed].map((origin) => {
    const { host, port } = endpoint(origin);
    return [`${host}:${port}`, origin];
  }));
  server.on('connect', (req, client, head) => {
    const origin = byHost.get(req.url);
    if (!origin) {
      foreign.push(req.url);
      client.destroy();
      return;
    }
    const target = endpoint(answerer(origin).origin);
    const upstream = net.connect(target.port, target.host, () => {
      client.write('HTTP/1.1 200 Connection Established\r\n\r\n');
      upstream.write(head);
      upstream.pipe(client);
      client.pipe(upstream);
    });
    // Either end gone takes the other with it, so that nothing it holds
    // (a relay of the test's own among them) waits on a dead tunnel.
    upstream.on('error', () => client.destroy());
    client.on('error', () => upstream.destroy());
    upstream.on('close', () => client.destroy());
    client.on('close', () => upstream.destroy());
  });
  const sockets = new Set();
  server.on('connection', (socket) => {
    sockets.add(socket);
    socket.on('close', () => sockets.delete(socket));
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  // A test that fails before it closes its phone ends all the same.
  server.unref();
  return {
    server: `http://127.0.0.1:${server.address().port}`,
    close() {
      server.close();
      for (const socket of sockets) socket.destroy();
      agent.destroy();
    },
  };
}

// On a machine whose only network is loopback (a CI box may have no other)
// the browser reports itself offline, though the pages reach the shop
// server all the same: each page is told it is online, as a phone on the
// shop's Wi-Fi is. A latency, however small, is what makes the browser take
// the setting. Its cache is off, so that every page and script is the one
// the server answers now.
async function setNetwork(context, page) {
  const cdp = await context.newCDPSession(page);
  await cdp.send('Network.setCacheDisabled', { cacheDisabled: true });
  await cdp.send('Network.emulateNetworkConditions', { offline: false, latency: 0.001, downloadThroughput: -1, uploadThroughput: -1 });
}

// A phone on the shop network: phone viewport, touch, Korean unless
// `locale` says otherwise. Every request to an origin other than the shop
// server (or one of `allowOrigins`, or of `serve`: {origin: the server that
// answers it}) is refused and recorded; close() fails when there was one.
// `answer` is the proxy's (startProxy).
export async function openPhone(browser, options = {}) {
  const base = new URL(options.base || env('QS_PHONE_BASE'));
  const serve = options.serve || {};
  const allowed = new Set([base.origin, ...(options.allowOrigins || []), ...Object.keys(serve)]);
  const foreign = [];
  const seen = [];
  const proxy = await startProxy({ allowed, serve, foreign, seen, answer: options.answer });
  const context = await browser.newContext({
    proxy: { server: proxy.server },
    viewport: options.viewport || { width: 390, height: 844 },
    deviceScaleFactor: 2,
    isMobile: true,
    hasTouch: true,
    locale: options.locale || 'ko-KR',
    colorScheme: options.colorScheme || 'light',
    serviceWorkers: 'block',
  });
  await context.routeWebSocket(/.*/, (ws) => {
    if (allowed.has(new URL(ws.url()).origin.replace(/^ws/, 'http'))) return ws.connectToServer();
    foreign.push(ws.url());
    ws.close();
  });
  const online = new Map();
  context.on('page', (p) => {
    // A page closed at once takes its setting with it: no failure then.
    const set = setNetwork(context, p);
    set.catch(() => {});
    online.set(p, set);
  });
  const page = await context.newPage();
  await (online.get(page) ?? setNetwork(context, page));
  const errors = [];
  page.on('pageerror', (e) => errors.push(String(e)));
  return {
    context,
    page,
    base: base.origin,
    foreign,
    seen,
    errors,
    url: (path) => base.origin + path,
    async close() {
      await context.close();
      proxy.close();
      assert.deepEqual(foreign, [], 'the page asked another origin');
    },
  };
}

// Screenshots for the eyes, when QS_PHONE_SHOTS names a folder: light and
// dark at the phone's size, under <folder>/<who>/.
export async function shots(page, who, name) {
  const dir = process.env.QS_PHONE_SHOTS;
  if (!dir) return;
  mkdirSync(join(dir, who), { recursive: true });
  for (const scheme of ['light', 'dark']) {
    await page.emulateMedia({ colorScheme: scheme });
    await page.screenshot({ path: join(dir, who, `${name}-${scheme}.png`), fullPage: true });
  }
  await page.emulateMedia({ colorScheme: 'light' });
}
