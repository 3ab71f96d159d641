// The lint refuses a failure decided by its text: each planted line below is
// linted as a page of ui/ and of phone/ with the lint's own configuration,
// inside a `catch` and a promise's `.catch`, and must be refused (or pass)
// by the failure-text rule as the table says.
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
  "if (e.detail === '노드') say();",
  "if ((e.message || '').includes('x')) say();",
  "if ((e.message ?? '').toLowerCase().includes('x')) say();",
  "if (e['message'] === 'x') say();",
  "if (e[`message`].includes('x')) say();",
  "if (`${e.message}`.includes('x')) say();",
  "if (`${e}`.includes('x')) say();",
  "if (/x/.test(String(e))) say();",
  "if (String(e).startsWith('Error: x')) say();",
  "if (String(e.message).includes('x')) say();",
  "if (e.toString().includes('x')) say();",
  "if (e?.message?.includes('x')) say();",
  "if (failure.message.trim() === 'x') say();",
  "if (('실패: ' + e.message).endsWith('x')) say();",
  "const { message } = e;\n  if (message.includes('x')) say();",
  "const { message: said = '' } = e;\n  if (said === 'x') say();",
  "const m = e.message;\n  if (m === 'x') say();",
  "let m;\n  m = String(e);\n  if (/x/.test(m)) say();",
  "(({ message }) => message === 'x')(e);",
  "switch (e.message) { case 'x': say(); }",
  'if (WORDS[e.message]) say();',
  'if (KNOWN.has(e.message)) say();',
  "if (e.message.split(':')[0] === 'NOT_MEMBER') say();",
  "if (e.message.split(': ').at(0) === 'NOT_MEMBER') say();",
  "const gone = (f) => String(f).includes('gone');\n  if (gone(e)) say();",
  "function saysGone(f) {\n    return `${f}`.startsWith('gone');\n  }\n  if (saysGone(e)) say();",
  // A core failure's words are read back from the page they were put on.
  "const w = failureWords(e);\n  if (w.textContent.includes('x')) say();",
  "if (failureLine(e).innerText === 'x') say();",
  "showFailure(line, e);\n  if (line.textContent.split(':')[0] === 'NOT_MEMBER') say();",
];
const ALLOWED = [
  "if (e.kind === 'Unavailable') say();",
  "if (typeof body.error === 'string') say(body.error);",
  "if (e.message === '') say();",
  'if (out.error !== undefined) say();',
  'if (e.detail > 1) say();',
  'show(line, e.message);',
  'show(line, String(e));',
  'show(line, `실패: ${e.message}`);',
  "show(line, (e.message || '').trim());",
  'const { message } = e;\n  show(line, message);',
  "if (text.startsWith('key-store:')) say();",
  "if (String(line).includes('x')) say();",
  "const gone = (f) => String(f).includes('gone');\n  if (gone(line)) say();",
  "if (e.message.split(':').length > 1) say();",
  "if (line.textContent === 'x') say();",
  "showFailure(line, e);\n  if (line.hidden || line.textContent === '') say();",
];

const eslint = new ESLint({ cwd: source, overrideConfigFile: join(tools, 'eslint.config.mjs') });
const refusals = async (line, page) => {
  const lines = `const say = () => {};\nconst EARLIER_UNKNOWN = 'x';\nconst code = 1;\nconst WORDS = {};\nconst KNOWN = new Set();\n` +
    `const failureWords = (f) => f;\nconst failureLine = (f) => f;\nconst showFailure = (el, f) => [el, f];\n` +
    `export function f(failure, body, answer, out, line, show, text, run) {\n` +
    `  try {\n    run();\n  } catch (e) {\n  ${line}\n  }\n  run().catch((e) => {\n  ${line}\n  });\n}\n`;
  const [result] = await eslint.lintText(lines, { filePath: join(source, page) });
  const other = result.messages.filter((m) => m.ruleId !== 'failures/decided-by-text' && m.ruleId !== 'no-unused-vars');
  assert.deepEqual(other, [], `${page}: ${line}`);
  return result.messages.filter((m) => m.ruleId === 'failures/decided-by-text').length;
};

for (const page of ['ui/src/planted_failure_text.js', 'phone/planted_failure_text.mjs']) {
  for (const line of REFUSED) assert.equal(await refusals(line, page), 2, `${page}: refused: ${line}`);
  for (const line of ALLOWED) assert.equal(await refusals(line, page), 0, `${page}: allowed: ${line}`);
}
console.log(`${REFUSED.length} planted decisions by a failure's text refused, ${ALLOWED.length} readings let through`);
