// The lint refuses a failure decided by its text: each planted line below is
// linted as a page of ui/ and of phone/ with the lint's own configuration,
// and must be refused (or pass) by the failure-text rule as the table says.
//   node failure_text_test.mjs <lint tools folder> <source folder>
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { pathToFileURL } from 'node:url';

const [tools, source] = process.argv.slice(2);
const require = createRequire(join(tools, 'package.json'));
const { ESLint } = await import(pathToFileURL(require.resolve('eslint')).href);

const REFUSED = [
  "if (e.message === '암호가 맞지 않습니다.') say();",
  "if ('SENT_UNKNOWN' !== failure.message) say();",
  'if (e.message == EARLIER_UNKNOWN) say();',
  'if (body.error === `${code}: 없음`) say();',
  "if (e?.message === 'x') say();",
  "if (e.message.startsWith('key-store:')) say();",
  "if (answer.error.includes('NOT_MEMBER')) say();",
  "if (e.message.match(/Insufficient/)) say();",
  'if (/^key-store:/.test(e.message)) say();',
  'if (/^([a-z]+): /s.exec(failure.error)) say();',
];
const ALLOWED = [
  "if (e.kind === 'Unavailable') say();",
  "if (typeof body.error === 'string') say(body.error);",
  "if (e.message === '') say();",
  'if (out.error !== undefined) say();',
  'show(line, e.message);',
  "if (text.startsWith('key-store:')) say();",
];

const eslint = new ESLint({ cwd: source, overrideConfigFile: join(tools, 'eslint.config.mjs') });
const refusals = async (line, page) => {
  const code = `const say = () => {};\nconst EARLIER_UNKNOWN = 'x';\nconst code = 1;\nexport function f(e, failure, body, answer, out, line, show, text) {\n  ${line}\n}\n`;
  const [result] = await eslint.lintText(code, { filePath: join(source, page) });
  return result.messages.filter((m) => m.ruleId === 'no-restricted-syntax').length;
};

for (const page of ['ui/src/planted_failure_text.js', 'phone/planted_failure_text.mjs']) {
  for (const line of REFUSED) assert.equal(await refusals(line, page), 1, `${page}: refused: ${line}`);
  for (const line of ALLOWED) assert.equal(await refusals(line, page), 0, `${page}: allowed: ${line}`);
}
console.log(`${REFUSED.length} planted comparisons refused, ${ALLOWED.length} readings let through`);
