// Build step: makes the folder that the program embeds from the interface
// sources. Pages and style sheets are copied as they are; each page's script
// is bundled (with everything it imports statically) into one file under
// assets/, with what it imports on demand in further files there, so the
// embedded table holds only what the windows load.
//
//   node build.mjs <interface folder> <node_modules parent> <output folder>
import { createRequire } from 'node:module';
import { cpSync, mkdirSync, readdirSync, rmSync } from 'node:fs';
import { extname, join } from 'node:path';

const [ui, modulesParent, out] = process.argv.slice(2);
if (!ui || !modulesParent || !out) {
  console.error('usage: node build.mjs <interface folder> <node_modules parent> <output folder>');
  process.exit(2);
}
const esbuild = createRequire(join(modulesParent, 'package.json'))('esbuild');

// One bundle per page, named after the page's script tag.
const entries = { main: 'src/pages/main.js', mini: 'src/pages/mini.js', companion: 'src/pages/companion.js', standby: 'src/pages/standby.js' };

rmSync(out, { recursive: true, force: true });
mkdirSync(join(out, 'assets'), { recursive: true });
for (const name of readdirSync(ui)) {
  if (extname(name) === '.html') cpSync(join(ui, name), join(out, name));
}
for (const name of readdirSync(join(ui, 'assets'))) {
  if (extname(name) !== '.js') cpSync(join(ui, 'assets', name), join(out, 'assets', name));
}

await esbuild.build({
  entryPoints: Object.fromEntries(Object.entries(entries).map(([k, v]) => [k, join(ui, v)])),
  outdir: join(out, 'assets'),
  bundle: true,
  // A screen's script is its own file, loaded when the screen first opens;
  // what several pages or screens share is one more file beside them.
  splitting: true,
  format: 'esm',
  target: ['es2020', 'safari15'],
  minify: true,
  charset: 'utf8',
  legalComments: 'none',
  logLevel: 'warning',
});
