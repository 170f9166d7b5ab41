// Draws the product logo (src/assets/logo.jpg) from logo.svg with the system's Chromium.
// Run once after changing the drawing: node frontend/art/draw-logo.mjs (needs tests/browser's npm folder).
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { fileURLToPath } from 'node:url';

const here = path.dirname(fileURLToPath(import.meta.url));
const require = createRequire(path.resolve(here, '../../tests/browser/package.json'));
const { chromium } = require('playwright-core');

const svg = fs.readFileSync(path.join(here, 'logo.svg'), 'utf8');
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--no-sandbox'] });
const page = await browser.newPage({ viewport: { width: 960, height: 240 } });
await page.setContent(`<html><body style="margin:0">${svg}</body></html>`);
await page.screenshot({ path: path.join(here, '../src/assets/logo.jpg'), type: 'jpeg', quality: 92 });
await browser.close();
