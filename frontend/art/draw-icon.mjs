// Draws the program's Windows icon (packaging/windows/quorvel.ico) from the mark of logo.svg (its
// rounded square) with the system's Chromium: one PNG image per size, packed into an .ico file.
// Run once after changing the drawing: node frontend/art/draw-icon.mjs (needs tests/browser's npm folder).
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.resolve(here, '../../tests/browser/package.json'));
const { chromium } = require('playwright-core');

// The mark only: the square at (10, 14), 92 units wide, and what is drawn on it.
const logo = fs.readFileSync(path.join(here, 'logo.svg'), 'utf8');
const body = logo
  .replace(/<svg[^>]*>/, '')
  .replace('</svg>', '')
  .replace(/<rect width="480" height="120"[^>]*\/>/, '')
  .replace(/<text[\s\S]*?<\/text>/, '')
  .replace(/<rect x="122"[^>]*\/>/, '');

const sizes = [256, 48, 32, 16];
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
const images = [];
for (const size of sizes) {
  const page = await browser.newPage({ viewport: { width: size, height: size } });
  const svg = `<svg xmlns="http://www.w3.org/2000/svg" width="${size}" height="${size}" viewBox="10 14 92 92">${body}</svg>`;
  await page.setContent(`<html><body style="margin:0;background:transparent">${svg}</body></html>`);
  images.push(await page.screenshot({ type: 'png', omitBackground: true }));
  await page.close();
}
await browser.close();

// ICONDIR, one ICONDIRENTRY per image, then the PNG images themselves.
const header = Buffer.alloc(6 + 16 * images.length);
header.writeUInt16LE(0, 0);
header.writeUInt16LE(1, 2);
header.writeUInt16LE(images.length, 4);
let offset = header.length;
images.forEach((png, i) => {
  const entry = 6 + 16 * i;
  header.writeUInt8(sizes[i] >= 256 ? 0 : sizes[i], entry);
  header.writeUInt8(sizes[i] >= 256 ? 0 : sizes[i], entry + 1);
  header.writeUInt16LE(1, entry + 4);
  header.writeUInt16LE(32, entry + 6);
  header.writeUInt32LE(png.length, entry + 8);
  header.writeUInt32LE(offset, entry + 12);
  offset += png.length;
});
const target = path.resolve(here, '../../packaging/windows/quorvel.ico');
fs.mkdirSync(path.dirname(target), { recursive: true });
fs.writeFileSync(target, Buffer.concat([header, ...images]));
