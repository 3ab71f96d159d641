// The lint of the interface's and the phone pages' JavaScript: ESLint's
// recommended rules, read from the source tree given in QS_SOURCE_DIR (the
// packages are installed into the build, beside a copy of this file).
import js from '@eslint/js';
import globals from 'globals';

const basePath = process.env.QS_SOURCE_DIR;

// A failure is decided by its kind (`CoreFailure.kind`, an error line's
// `data-kind`), never by its text: a `.message` or `.error` compared with a
// text (written out, a template or a TEXT_CONSTANT), opened or searched
// (`startsWith`, `includes`, `match`, ...) or tested by a pattern is refused.
const TEXT = /^(message|error)$/;
const told = (side) => `:matches([${side}.computed=false][${side}.property.name=${TEXT}], [${side}.expression.computed=false][${side}.expression.property.name=${TEXT}])`;
const aText = (side) => `:matches([${side}.type='Literal'][${side}.value=/./], [${side}.type='TemplateLiteral'], [${side}.type='Identifier'][${side}.name=/^[A-Z][A-Z0-9_]*$/])`;
const byKind = 'decide a failure by its kind, not by its text';
export const failureTextRules = [
  { selector: `BinaryExpression[operator=/^[!=]==?$/]${told('left')}${aText('right')}`, message: byKind },
  { selector: `BinaryExpression[operator=/^[!=]==?$/]${told('right')}${aText('left')}`, message: byKind },
  {
    selector: `CallExpression[callee.property.name=/^(startsWith|endsWith|includes|indexOf|lastIndexOf|match|matchAll|search|localeCompare)$/]${told('callee.object')}`,
    message: byKind,
  },
  { selector: `CallExpression[callee.property.name=/^(test|exec)$/]${told('arguments.0')}`, message: byKind },
];

export default [
  { basePath, ignores: ['**/node_modules/**', 'build*/**'] },
  {
    basePath,
    files: ['ui/**/*.js', 'ui/**/*.mjs', 'phone/**/*.js', 'phone/**/*.mjs'],
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2024, sourceType: 'module', globals: { ...globals.browser, ...globals.node } },
    rules: {
      ...js.configs.recommended.rules,
      // `catch (_)` and `_`-named parameters say on purpose that the value is not wanted.
      'no-unused-vars': ['error', { caughtErrors: 'none', argsIgnorePattern: '^_', varsIgnorePattern: '^_' }],
      // The code sets a value before a `try` that may replace it, and drops
      // a secret by setting its holder to null: both are meant.
      'no-useless-assignment': 'off',
      // A failure is turned into the owner's sentence on purpose; the cause is logged by the core.
      'preserve-caught-error': 'off',
      'no-restricted-syntax': ['error', ...failureTextRules],
    },
  },
];
