// The lint of the interface's, the phone pages' and the desktop shell's
// JavaScript: ESLint's recommended rules, read from the source tree given in
// QS_SOURCE_DIR (the packages are installed into the build, beside a copy of
// this file).
import js from '@eslint/js';
import globals from 'globals';

import { failureTextPlugin } from './failure_text.mjs';

const basePath = process.env.QS_SOURCE_DIR;

export default [
  { basePath, ignores: ['**/node_modules/**', 'build*/**'] },
  {
    basePath,
    files: ['ui/**/*.js', 'ui/**/*.mjs', 'phone/**/*.js', 'phone/**/*.mjs'],
    ...js.configs.recommended,
    plugins: { failures: failureTextPlugin },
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
      // A failure is decided by its kind, never by its text (failure_text.mjs).
      'failures/decided-by-text': 'error',
    },
  },
  {
    // The desktop shell's own script on every page of its windows, a plain
    // script the shell calls.
    basePath,
    files: ['src/platform_gtk/*.js'],
    ...js.configs.recommended,
    languageOptions: { ecmaVersion: 2024, sourceType: 'script', globals: globals.browser },
  },
];
