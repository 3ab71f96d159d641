// Draws the persona: writes the SVG sources (the sign and the seven faces)
// and turns them into the served pictures with Debian's Chromium (canvas
// WebP for the faces; PNG written here from the canvas pixels, RGB without
// alpha, for the two icons). The outputs are committed; run again after
// changing a drawing:
//
//   node phone/icons/draw.mjs <folder holding node_modules with playwright-core>
import { createRequire } from 'node:module';
import { mkdtempSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { crc32, deflateSync } from 'node:zlib';

const here = dirname(fileURLToPath(import.meta.url));
const NAVY = '#232a52';
const ORANGE = '#e7731f';
const CREAM = '#faf7f2';

// The persona in profile on a 512 square: crest, head, beak, one eye; the
// mood changes the eye and adds a few marks.
function persona(mood = 'face') {
  const parts = [`<rect width="512" height="512" fill="${CREAM}"/>`];
  parts.push(`<path d="M190 128 L150 36 L240 108 Z" fill="${NAVY}"/>`);
  parts.push(`<path d="M250 104 L270 20 L300 112 Z" fill="${NAVY}"/>`);
  parts.push(`<circle cx="236" cy="280" r="172" fill="${NAVY}"/>`);
  if (mood === 'hello') parts.push(`<path d="M96 330 Q40 220 110 160 Q130 250 170 300 Z" fill="${ORANGE}"/>`);
  const beakOpen = mood === 'happy' || mood === 'hello';
  parts.push(
    beakOpen
      ? `<path d="M356 220 L496 262 L360 286 Z" fill="${ORANGE}"/><path d="M360 300 L470 318 L352 344 Z" fill="${ORANGE}"/>`
      : `<path d="M356 218 L496 292 L352 340 Z" fill="${ORANGE}"/>`,
  );
  if (mood === 'happy') {
    parts.push(`<path d="M246 250 Q300 180 354 250" stroke="${CREAM}" stroke-width="30" fill="none" stroke-linecap="round"/>`);
  } else if (mood === 'sleep') {
    parts.push(`<path d="M250 244 Q300 280 350 244" stroke="${CREAM}" stroke-width="28" fill="none" stroke-linecap="round"/>`);
    parts.push(`<text x="380" y="150" font-family="sans-serif" font-weight="bold" font-size="90" fill="${NAVY}">z</text>`);
    parts.push(`<text x="440" y="86" font-family="sans-serif" font-weight="bold" font-size="60" fill="${NAVY}">z</text>`);
  } else {
    const look = { wait: [0, -22], worry: [-8, 10] }[mood] || [18, 4];
    parts.push(`<circle cx="300" cy="240" r="62" fill="${CREAM}"/>`);
    parts.push(`<circle cx="${300 + look[0]}" cy="${240 + look[1]}" r="28" fill="${NAVY}"/>`);
  }
  if (mood === 'worry') {
    parts.push(`<path d="M244 150 L350 170" stroke="${CREAM}" stroke-width="22" stroke-linecap="round"/>`);
    parts.push(`<path d="M420 90 Q446 140 420 160 Q394 140 420 90 Z" fill="#6fa8dc"/>`);
  }
  if (mood === 'wait') {
    for (const [i, x] of [392, 432, 472].entries()) parts.push(`<circle cx="${x}" cy="${120 - i * 18}" r="16" fill="${ORANGE}"/>`);
  }
  const view = mood === 'head' ? '40 60 440 440' : '0 0 512 512';
  return `<svg xmlns="http://www.w3.org/2000/svg" viewBox="${view}" width="512" height="512">${parts.join('')}</svg>\n`;
}

const FACES = ['face', 'head', 'hello', 'wait', 'happy', 'worry', 'sleep'];

// PNG of RGB rows (colour type 2, no alpha), deterministic.
function pngRgb(width, height, rgba) {
  const raw = Buffer.alloc((width * 3 + 1) * height);
  for (let y = 0; y < height; y++) {
    raw[y * (width * 3 + 1)] = 0;
    for (let x = 0; x < width; x++) {
      for (let c = 0; c < 3; c++) raw[y * (width * 3 + 1) + 1 + x * 3 + c] = rgba[(y * width + x) * 4 + c];
    }
  }
  const chunk = (type, data) => {
    const len = Buffer.alloc(4);
    len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const crc = Buffer.alloc(4);
    crc.writeUInt32BE(crc32(body));
    return Buffer.concat([len, body, crc]);
  };
  const ihdr = Buffer.alloc(13);
  ihdr.writeUInt32BE(width, 0);
  ihdr.writeUInt32BE(height, 4);
  ihdr[8] = 8;
  ihdr[9] = 2;
  return Buffer.concat([
    Buffer.from([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]),
    chunk('IHDR', ihdr),
    chunk('IDAT', deflateSync(raw, { level: 9 })),
    chunk('IEND', Buffer.alloc(0)),
  ]);
}

const tools = process.argv[2];
if (!tools) {
  console.error('usage: node draw.mjs <folder holding node_modules with playwright-core>');
  process.exit(2);
}
mkdirSync(join(here, 'faces'), { recursive: true });
writeFileSync(join(here, 'icon.svg'), persona('face'));
for (const f of FACES) writeFileSync(join(here, 'faces', `${f}.svg`), persona(f));

const { chromium } = createRequire(join(tools, 'package.json'))('playwright-core');
const profile = mkdtempSync(join(tmpdir(), 'qs-draw-'));
const context = await chromium.launchPersistentContext(profile, {
  executablePath: '/usr/bin/chromium',
  headless: true,
  args: ['--no-sandbox', '--disable-gpu', '--disable-background-networking', '--disable-component-update', '--disable-sync', '--no-first-run'],
});
const page = context.pages()[0] || (await context.newPage());
await page.setContent('<!doctype html><body></body>');

// Draws the SVG text at the size; answers the canvas's WebP data address or
// its RGBA pixels.
async function render(svg, size, as) {
  return page.evaluate(
    async ({ svg, size, as }) => {
      const img = new Image();
      img.src = 'data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(svg)));
      await img.decode();
      const c = document.createElement('canvas');
      c.width = size;
      c.height = size;
      const g = c.getContext('2d');
      g.drawImage(img, 0, 0, size, size);
      if (as === 'webp') return c.toDataURL('image/webp', 0.86);
      return Array.from(g.getImageData(0, 0, size, size).data);
    },
    { svg, size, as },
  );
}

for (const f of FACES) {
  const url = await render(readFileSync(join(here, 'faces', `${f}.svg`), 'utf8'), 256, 'webp');
  writeFileSync(join(here, 'faces', `dorod-${f}.webp`), Buffer.from(url.split(',')[1], 'base64'));
}
const sign = readFileSync(join(here, 'icon.svg'), 'utf8');
for (const [name, size] of [['favicon-32.png', 32], ['rvn-icon-192.png', 192]]) {
  writeFileSync(join(here, name), pngRgb(size, size, await render(sign, size, 'rgba')));
}
await context.close();
rmSync(profile, { recursive: true, force: true });
