// The Chromium of every browser suite of a test run (the interface's and the
// phone pages'): a Chromium start is a good part of a short suite's CPU, and
// a test run has a hundred flows. CTest starts a few browsers before the
// first such suite (the fixture qs_browser) and stops them after the last;
// each flow connects to one and opens browser contexts of its own, so
// nothing a flow does outlives it. A few rather than one: suites running
// side by side in one browser slowed each other by a quarter.
//
//   node browser_server.mjs start <endpoint file> <npm folder with playwright-core>
//   node browser_server.mjs stop <endpoint file>
//
// The endpoint file holds {browsers: [{ws, pid}, ...]} once they all listen.
// Without Chromium nothing starts, and the suites skip as they do alone. A
// flow whose endpoint file is missing or whose browser does not answer
// starts a browser of its own (sharedBrowser below), as it does when run
// outside CTest.
import { spawn } from 'node:child_process';
import { createRequire } from 'node:module';
import { existsSync, openSync, readFileSync, renameSync, rmSync, writeFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';

// Debian's headless-only build renders the same pages at well under half
// the CPU of the full browser; the full one where it is not installed.
const HEADLESS_SHELL = '/usr/bin/chromium-headless-shell';
export const CHROMIUM = existsSync(HEADLESS_SHELL) ? HEADLESS_SHELL : '/usr/bin/chromium';
export const CHROMIUM_ARGS = [
  '--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
const BROWSERS = 4;

function readJson(file) {
  try {
    return JSON.parse(readFileSync(file, 'utf8'));
  } catch {
    return null;
  }
}

const isEndpoint = (e) => typeof e?.ws === 'string' && Number.isInteger(e?.pid);

function readEndpoints(file) {
  const all = readJson(file)?.browsers;
  return Array.isArray(all) && all.length && all.every(isEndpoint) ? all : null;
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch (e) {
    return e.code === 'EPERM';
  }
}

// The address of one of the run's shared browsers (QS_BROWSER_SERVER names
// their endpoint file), picked by this process's number, or null while none
// runs.
export function sharedEndpoint() {
  const file = process.env.QS_BROWSER_SERVER;
  const all = file && readEndpoints(file);
  if (!all) return null;
  const picked = all[process.pid % all.length];
  return alive(picked.pid) ? picked.ws : null;
}

// One of the run's shared browsers (`chromium` of playwright-core), or null
// when there is none to reach: the caller then launches its own.
export async function sharedBrowser(chromium) {
  const ws = sharedEndpoint();
  if (!ws) return null;
  try {
    return await chromium.connect(ws, { timeout: 30000 });
  } catch (e) {
    console.error(`the shared browser did not answer (${String(e.message || e).split('\n')[0]}); starting one`);
    return null;
  }
}

const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

// One browser's own process, under Playwright's server: each flow's
// contexts, and the dialogs and events of their pages, stay with the
// connection that made them. Serves until it is stopped, or until the
// process that started it (CTest) is gone, so an interrupted run leaves no
// browser behind.
async function serve(part, tools, owner) {
  const { chromium } = createRequire(`${tools}/package.json`)('playwright-core');
  const server = await chromium.launchServer({ executablePath: CHROMIUM, headless: true, args: CHROMIUM_ARGS });
  let closing = false;
  const close = async () => {
    if (closing) return;
    closing = true;
    rmSync(part, { force: true });
    await server.close().catch(() => {});
    process.exit(0);
  };
  process.on('SIGTERM', close);
  process.on('SIGINT', close);
  server.process().on('exit', close);
  writeFileSync(`${part}.tmp`, JSON.stringify({ ws: server.wsEndpoint(), pid: process.pid }));
  renameSync(`${part}.tmp`, part);
  for (;;) {
    await sleep(2000);
    if (!alive(owner) || readJson(part)?.pid !== process.pid) await close();
  }
}

async function start(file, tools) {
  await stop(file);
  if (!existsSync(CHROMIUM)) {
    console.log('chromium is not installed: no shared browser');
    return;
  }
  const children = [];
  for (let i = 0; i < BROWSERS; i++) {
    const part = `${file}.${i}`;
    const log = openSync(`${part}.log`, 'w');
    const child = spawn(process.execPath, [fileURLToPath(import.meta.url), 'serve', part, tools, String(process.ppid)], {
      detached: true,
      stdio: ['ignore', log, log],
    });
    const started = { part, child, exited: false };
    child.on('exit', () => (started.exited = true));
    child.unref();
    children.push(started);
  }
  // Their first start on a busy machine takes a few seconds.
  const listening = (c) => readJson(c.part)?.pid === c.child.pid;
  for (let waited = 0; waited < 120000 && !children.every(listening) && !children.some((c) => c.exited); waited += 100)
    await sleep(100);
  if (children.every(listening)) {
    const browsers = children.map((c) => readJson(c.part));
    writeFileSync(`${file}.tmp`, JSON.stringify({ browsers }));
    renameSync(`${file}.tmp`, file);
    console.log(`the shared browsers listen at ${browsers.map((b) => `${b.ws} (process ${b.pid})`).join(', ')}`);
    return;
  }
  for (const c of children) {
    if (!c.exited) process.kill(c.child.pid, 'SIGKILL');
    rmSync(c.part, { force: true });
  }
  console.error(`the shared browsers did not start:\n${children.map((c) => readFileSync(`${c.part}.log`, 'utf8')).join('\n')}`);
  process.exit(1);
}

async function stop(file) {
  const pids = [];
  for (let i = 0; i < BROWSERS; i++) {
    const part = readJson(`${file}.${i}`);
    if (isEndpoint(part)) pids.push(part.pid);
    rmSync(`${file}.${i}`, { force: true });
  }
  for (const e of readEndpoints(file) ?? []) if (!pids.includes(e.pid)) pids.push(e.pid);
  rmSync(file, { force: true });
  const running = pids.filter(alive);
  for (const pid of running) process.kill(pid, 'SIGTERM');
  for (let waited = 0; waited < 20000 && running.some(alive); waited += 100) await sleep(100);
  for (const pid of running.filter(alive)) process.kill(pid, 'SIGKILL');
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const [what, file, tools, owner] = process.argv.slice(2);
  if (what === 'start' && file && tools) await start(file, tools);
  else if (what === 'serve' && file && tools && owner) await serve(file, tools, Number(owner));
  else if (what === 'stop' && file) await stop(file);
  else {
    console.error('usage: browser_server.mjs start <endpoint file> <npm folder> | stop <endpoint file>');
    process.exit(2);
  }
}
