// The phone contexts' own proxy (fixture.mjs) on its own, asked as the
// browser asks a proxy: what it hands to which server, what it refuses and
// records, and that nothing it opened outlives the page or the proxy.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import http from 'node:http';
import net from 'node:net';
import { once } from 'node:events';
import { startProxy } from './fixture.mjs';

const WALLET = 'http://127.0.0.1:8790';

async function listening(server) {
  server.listen(0, '127.0.0.1');
  await once(server, 'listening');
  return server.address().port;
}

// The server behind the proxy: answers the Host it was asked with, holds
// /hold until the asker leaves (`held` once it came, `gone` once the asker
// left); `sockets` are the connections it took, in order.
async function upstream() {
  const up = { gone: false, sockets: [] };
  up.held = new Promise((resolve) => (up.holding = resolve));
  up.server = http.createServer((req, res) => {
    if (req.url === '/hold') {
      res.on('close', () => (up.gone = true));
      up.holding();
      return;
    }
    res.end(`${req.method} ${req.url} ${req.headers.host}`);
  });
  up.server.on('connection', (socket) => up.sockets.push(socket));
  up.base = `http://127.0.0.1:${await listening(up.server)}`;
  return up;
}

// Whether `done()` holds within a few seconds.
async function soon(done) {
  for (const end = Date.now() + 5000; Date.now() < end; ) {
    if (done()) return true;
    await new Promise((r) => setTimeout(r, 10));
  }
  return done();
}

// A proxy before the server above, both put away when the test ends,
// whatever it met.
async function proxied(t, answer) {
  const up = await upstream();
  const foreign = [];
  const seen = [];
  const proxy = await startProxy({ allowed: new Set([up.base, WALLET]), serve: { [WALLET]: up.base }, foreign, seen, answer });
  t.after(() => {
    proxy.close();
    for (const socket of up.sockets) socket.destroy();
    up.server.close();
  });
  return { up, foreign, seen, proxy, port: Number(new URL(proxy.server).port) };
}

// One request in a proxy's absolute form; its status and body, or the
// connection's failure.
function ask(port, url, { method = 'GET', body } = {}) {
  return new Promise((resolve) => {
    const req = http.request({ host: '127.0.0.1', port, method, path: url, headers: { host: new URL(url).host, 'proxy-connection': 'keep-alive' } }, (res) => {
      let text = '';
      res.on('data', (c) => (text += c));
      res.on('end', () => resolve(`${res.statusCode} ${text}`));
    });
    req.on('error', (e) => resolve(e.code));
    req.end(body);
  });
}

function tunnel(port, hostPort) {
  return new Promise((resolve) => {
    const socket = net.connect(port, '127.0.0.1', () => socket.write(`CONNECT ${hostPort} HTTP/1.1\r\nHost: ${hostPort}\r\n\r\n`));
    socket.once('data', (d) => resolve({ socket, answer: String(d).split('\r\n')[0] }));
    socket.on('error', () => {});
    socket.on('close', () => resolve({ socket, answer: 'closed' }));
  });
}

test('an allowed origin is handed on with the Host the browser sent, a served one to its server, any other refused and recorded', async (t) => {
  const { up, foreign, seen, port } = await proxied(t);
  const upHost = new URL(up.base).host;
  const cases = [
    [`${WALLET}/wallet?x=1`, {}, '200 GET /wallet?x=1 127.0.0.1:8790'],
    [`${up.base}/api/shop`, {}, `200 GET /api/shop ${upHost}`],
    [`${WALLET}/api/nostr/publish`, { method: 'POST', body: 'x'.repeat(300) }, '200 POST /api/nostr/publish 127.0.0.1:8790'],
    ['http://relay.example/socket', {}, 'ECONNRESET'],
  ];
  for (const [url, options, answer] of cases) assert.equal(await ask(port, url, options), answer, url);
  assert.deepEqual(foreign, ['http://relay.example/socket']);
  assert.deepEqual(
    seen.map((r) => [r.method, r.path, r.bytes, r.headers['proxy-connection']]),
    [['GET', '/wallet', 0, undefined], ['GET', '/api/shop', 0, undefined], ['POST', '/api/nostr/publish', 300, undefined]],
  );

  const refused = await tunnel(port, 'relay.example:443');
  assert.equal(refused.answer, 'closed');
  assert.deepEqual(foreign, ['http://relay.example/socket', 'relay.example:443']);
});

test('a request the test answers is answered by the proxy and recorded, and never reaches the server; the others are handed on', async (t) => {
  const answer = (url) => (url.pathname === '/api/chain/history' ? { body: `{"address":"${url.searchParams.get('address')}"}` } : null);
  const { up, seen, port } = await proxied(t, answer);
  assert.equal(await ask(port, `${WALLET}/api/chain/history?address=R1`), '200 {"address":"R1"}');
  assert.equal(await ask(port, `${WALLET}/api/chain/address?address=R1`), '200 GET /api/chain/address?address=R1 127.0.0.1:8790');
  assert.deepEqual(seen.map((r) => r.path), ['/api/chain/history', '/api/chain/address']);
  assert.equal(up.sockets.length, 1, 'only the request handed on reached the server');
});

test('a page that leaves before its answer, or a proxy closed under an open tunnel, leaves nothing open at the server', async (t) => {
  const { up, proxy, port } = await proxied(t);
  const req = http.request({ host: '127.0.0.1', port, path: `${WALLET}/hold` });
  req.on('error', () => {});
  req.end();
  await up.held;
  req.destroy();
  assert.equal(await soon(() => up.gone), true, 'the held answer is let go');

  const taken = up.sockets.length;
  const open = await tunnel(port, '127.0.0.1:8790');
  assert.equal(open.answer, 'HTTP/1.1 200 Connection Established');
  assert.equal(await soon(() => up.sockets.length === taken + 1), true);
  const far = up.sockets[taken];
  // A relay of the test's own waits on its connections before it closes,
  // and the test process on the relay.
  proxy.close();
  assert.equal(await soon(() => far.destroyed), true, "the tunnel's far end is closed with the proxy");
});
