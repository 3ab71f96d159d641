// Runs the phone pages' browser tests (every *.test.mjs here but the unit
// tests) under Node's test runner, one file after another, all sharing one
// Chromium: the test run's shared browser (tests/support/browser_server.mjs)
// where CTest started one, else one of this run's own. The files connect to
// it through QS_PHONE_BROWSER_WS. QS_PHONE_ONLY (a pattern of file names)
// narrows the run: test_phone runs each file alone this way, as a CTest test
// of its own.
import { spawn } from 'node:child_process';
import { readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { sharedEndpoint } from '../support/browser_server.mjs';
import { launchBrowserServer } from './fixture.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const files = readdirSync(here)
  .filter((n) => n.endsWith('.test.mjs') && !n.endsWith('.unit.test.mjs'))
  .filter((n) => !process.env.QS_PHONE_ONLY || new RegExp(process.env.QS_PHONE_ONLY).test(n))
  .sort()
  .map((n) => join(here, n));
if (!files.length) process.exit(0);

const shared = sharedEndpoint();
const server = shared ? null : await launchBrowserServer();
const child = spawn(process.execPath, ['--test', '--test-concurrency=1', ...files], {
  stdio: 'inherit',
  env: { ...process.env, QS_PHONE_BROWSER_WS: shared ?? server.wsEndpoint() },
});
const code = await new Promise((resolve) => child.on('exit', (c, signal) => resolve(signal ? 1 : c)));
await server?.close();
process.exit(code);
