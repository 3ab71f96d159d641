// Runs the phone pages' browser tests (every *.test.mjs here but the unit
// tests) under Node's test runner, one file after another, all sharing one
// Chromium: the files connect to it through QS_PHONE_BROWSER_WS.
// QS_PHONE_ONLY (a pattern of file names) narrows the run: test_phone runs
// each file alone this way, as a CTest test of its own.
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launchBrowserServer } from './fixture.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const files = readdirSync(here)
  .filter((n) => n.endsWith('.test.mjs') && !n.endsWith('.unit.test.mjs'))
  .filter((n) => !process.env.QS_PHONE_ONLY || new RegExp(process.env.QS_PHONE_ONLY).test(n))
  .sort()
  .map((n) => join(here, n));
if (!files.length) process.exit(0);

const server = await launchBrowserServer();
const child = spawn(process.execPath, ['--test', '--test-concurrency=1', ...files], {
  stdio: 'inherit',
  env: { ...process.env, QS_PHONE_BROWSER_WS: server.wsEndpoint() },
});
const code = await new Promise((resolve) => child.on('exit', (c, signal) => resolve(signal ? 1 : c)));
await server.close();
process.exit(code);
