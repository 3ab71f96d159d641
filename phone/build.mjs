// Build step of the phone pages: reads every page folder's served*.json,
// bundles or copies each body into the output folder, merges the folders'
// i18n*.json into the translation script's dictionary, writes the wallet's
// integrity manifest from the exact bytes served, and generates the C++
// table the program embeds. Same sources give the same bytes.
//
//   node build.mjs <phone folder> <node_modules parent> <output folder> <table .cpp>
import { createRequire } from 'node:module';
import { createHash } from 'node:crypto';
import { existsSync, mkdirSync, readdirSync, readFileSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join, relative } from 'node:path';

const [phone, modulesParent, out, tableCpp] = process.argv.slice(2);
if (!phone || !modulesParent || !out || !tableCpp) {
  console.error('usage: node build.mjs <phone folder> <node_modules parent> <output folder> <table .cpp>');
  process.exit(2);
}
const esbuild = createRequire(join(modulesParent, 'package.json'))('esbuild');

function fail(message) {
  console.error(`phone build: ${message}`);
  process.exit(1);
}

// The wallet page's scripts in the page's (and the manifest's) order.
const WALLET_SCRIPTS = ['/report.js', '/i18n.js', '/shop-seal.bundle.js', '/wallet.bundle.js', '/help.js', '/wallet-boot.js'];
const DICTIONARY_MODULE = 'phone:i18n-dictionary';

const foldSpace = (s) => s.replace(/\s+/g, ' ').trim();

function pageFolders() {
  return readdirSync(phone)
    .filter((n) => n !== 'node_modules' && !n.startsWith('.') && statSync(join(phone, n)).isDirectory())
    .sort();
}

function jsonFiles(folder, prefix) {
  return readdirSync(join(phone, folder))
    .filter((n) => n.startsWith(prefix) && n.endsWith('.json'))
    .sort()
    .map((n) => join(phone, folder, n));
}

function readJson(path) {
  try {
    return JSON.parse(readFileSync(path, 'utf8'));
  } catch (e) {
    fail(`${relative(phone, path)}: ${e.message}`);
  }
}

// Every served entry, checked: unique names and routes, known fields.
function loadEntries() {
  const entries = [];
  const names = new Set();
  const routes = new Set();
  for (const folder of pageFolders()) {
    for (const file of jsonFiles(folder, 'served')) {
      const list = readJson(file);
      if (!Array.isArray(list)) fail(`${relative(phone, file)} is not an array`);
      for (const e of list) {
        const where = `${relative(phone, file)} "${e && e.name}"`;
        if (!e || typeof e.name !== 'string' || !/^[A-Za-z0-9._-]+$/.test(e.name)) fail(`${where}: bad name`);
        if (e.route !== null && (typeof e.route !== 'string' || !e.route.startsWith('/'))) fail(`${where}: bad route`);
        if (typeof e.source !== 'string' || e.source.includes('..')) fail(`${where}: bad source`);
        if (typeof e.bundle !== 'boolean' || typeof e.type !== 'string' || !e.type) fail(`${where}: bad bundle or type`);
        if (e.cache !== null && typeof e.cache !== 'string') fail(`${where}: bad cache`);
        if (names.has(e.name)) fail(`${where}: name used twice`);
        if (e.route && routes.has(e.route)) fail(`${where}: route ${e.route} served twice`);
        names.add(e.name);
        if (e.route) routes.add(e.route);
        entries.push({ ...e, path: join(phone, folder, e.source) });
      }
    }
  }
  return entries;
}

// Korean text (white space folded) → {en, ja, zh}, from every folder. The
// same text translated differently in two folders keeps the first folder's.
function loadDictionary() {
  const dict = {};
  for (const folder of pageFolders()) {
    for (const file of jsonFiles(folder, 'i18n')) {
      const part = readJson(file);
      for (const [ko, forms] of Object.entries(part)) {
        const key = foldSpace(ko);
        if (!forms || typeof forms !== 'object') fail(`${relative(phone, file)}: "${ko}" has no forms`);
        if (dict[key] && JSON.stringify(dict[key]) !== JSON.stringify(forms)) {
          console.warn(`phone build: "${key}" translated differently in ${relative(phone, file)}; kept the first`);
          continue;
        }
        dict[key] = { en: forms.en, ja: forms.ja, zh: forms.zh };
      }
    }
  }
  return Object.fromEntries(Object.keys(dict).sort().map((k) => [k, dict[k]]));
}

async function bundle(entry, dictionary) {
  const dictionaryPlugin = {
    name: 'i18n-dictionary',
    setup(b) {
      b.onResolve({ filter: /^phone:i18n-dictionary$/ }, () => ({ path: DICTIONARY_MODULE, namespace: 'phone-dict' }));
      b.onLoad({ filter: /.*/, namespace: 'phone-dict' }, () => ({
        contents: `export default ${JSON.stringify(dictionary)};`,
        loader: 'js',
      }));
    },
  };
  const result = await esbuild.build({
    entryPoints: [entry.path],
    bundle: true,
    write: false,
    format: 'iife',
    minify: true,
    target: 'es2020',
    charset: 'utf8',
    legalComments: 'none',
    logLevel: 'warning',
    nodePaths: [join(modulesParent, 'node_modules')],
    plugins: [dictionaryPlugin],
  });
  return Buffer.from(result.outputFiles[0].contents);
}

const sha256 = (bytes) => createHash('sha256').update(bytes);

// The integrity manifest when every wallet script is served.
function walletManifest(entries, bodies) {
  const byRoute = new Map(entries.map((e, i) => [e.route, i]));
  if (!WALLET_SCRIPTS.every((r) => byRoute.has(r))) return null;
  const source = createHash('sha256');
  const assets = {};
  for (const route of WALLET_SCRIPTS) {
    const i = byRoute.get(route);
    source.update(route).update('\0').update(readFileSync(entries[i].path)).update('\0');
    assets[route] = 'sha256-' + sha256(bodies[i]).digest('base64');
  }
  return Buffer.from(JSON.stringify({ version: 1, sourceDigest: source.digest('hex'), assets }));
}

// A C++ string literal of the bytes: printable ASCII as is, every other
// byte as a three-digit octal escape, cut into lines.
function cppLiteral(bytes) {
  const lines = [];
  let line = '';
  for (const b of bytes) {
    if (b >= 0x20 && b < 0x7f && b !== 0x22 && b !== 0x5c) line += String.fromCharCode(b);
    else line += '\\' + b.toString(8).padStart(3, '0');
    if (line.length >= 160) {
      lines.push(`"${line}"`);
      line = '';
    }
  }
  if (line || !lines.length) lines.push(`"${line}"`);
  return lines.join('\n');
}

const cppText = (s) => (s === null || s === undefined ? '{}' : JSON.stringify(s));

function tableSource(entries, bodies) {
  const parts = [
    '// Generated by phone/build.mjs from phone/*/served*.json; not to be edited.',
    '#include "phone_pages/phone_files.h"',
    '',
    'namespace qs::phone_pages {',
    'namespace {',
    '',
  ];
  bodies.forEach((b, i) => parts.push(`constexpr char kPhoneBody${i}[] =\n${cppLiteral(b)};`, ''));
  parts.push('}  // namespace', '', 'const std::vector<PhoneFile>& phone_files() {', '  static const std::vector<PhoneFile> files = {');
  entries.forEach((e, i) => {
    parts.push(
      `      {${cppText(e.name)}, ${cppText(e.route)}, ${cppText(e.type)}, ${cppText(e.cache)}, {kPhoneBody${i}, sizeof kPhoneBody${i} - 1}},`,
    );
  });
  parts.push('  };', '  return files;', '}', '', '}  // namespace qs::phone_pages', '');
  return parts.join('\n');
}

// A copied body with its shared pieces put in: a line that holds only
// "/*@include <folder>/<file>*/" is replaced by that file of phone/, so the
// role pages' common style is written once and served inside each page.
function withIncludes(path) {
  const text = readFileSync(path, 'utf8');
  if (!text.includes('/*@include ')) return readFileSync(path);
  const out = text.replace(/^[ \t]*\/\*@include ([A-Za-z0-9_-]+\/[A-Za-z0-9_.-]+)\*\/[ \t]*\n/gm, (_, piece) => {
    const file = join(phone, piece);
    if (!existsSync(file)) fail(`${relative(phone, path)}: included ${piece} is missing`);
    const body = readFileSync(file, 'utf8');
    return body.endsWith('\n') ? body : body + '\n';
  });
  if (out.includes('/*@include ')) fail(`${relative(phone, path)}: an include that is not a line of its own`);
  return Buffer.from(out, 'utf8');
}

const entries = loadEntries();
const dictionary = loadDictionary();
const bodies = [];
for (const e of entries) {
  if (!existsSync(e.path)) fail(`${relative(phone, e.path)} is missing`);
  bodies.push(e.bundle ? await bundle(e, dictionary) : withIncludes(e.path));
}
const manifest = walletManifest(entries, bodies);
if (manifest) {
  entries.push({ name: 'wallet-integrity.json', route: '/wallet-integrity.json', type: 'application/json', cache: 'no-store' });
  bodies.push(manifest);
}

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'files'), { recursive: true });
const index = entries.map((e, i) => {
  writeFileSync(join(out, 'files', e.name), bodies[i]);
  return { name: e.name, route: e.route, type: e.type, cache: e.cache, bytes: bodies[i].length };
});
writeFileSync(join(out, 'index.json'), JSON.stringify(index, null, 1) + '\n');

// Rewritten only when it changed, so an unchanged table is not compiled again.
const table = tableSource(entries, bodies);
if (!existsSync(tableCpp) || readFileSync(tableCpp, 'utf8') !== table) {
  mkdirSync(join(tableCpp, '..'), { recursive: true });
  writeFileSync(tableCpp, table);
}
