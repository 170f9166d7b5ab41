// How soon browser mode's first page can be used: `Quorvel --serve` with private home and XDG
// folders (both courts already chosen, so the address opens on the splash page), opened in headless
// Chromium (/usr/bin/chromium) with an empty cache each time. For each opening it takes, from the
// navigation's start (the page clock's zero):
//   - the first paint of anything (the loading indicator, when the page has one);
//   - the moment the first page is usable: the loading indicator gone, the heading "Data Security
//     Notice" drawn in its font and the "Continue" button shown, enabled and not covered.
// It prints the median and the slowest of each next to the goal for the second.
// usage: node bench/first_page_bench.mjs PATH-TO-Quorvel [RUNS]
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';

const goalMs = 500;
const [program, runsText = '15'] = process.argv.slice(2);
if (!program) {
  console.error('usage: node bench/first_page_bench.mjs PATH-TO-Quorvel [RUNS]');
  process.exit(2);
}
const runs = Number(runsText);
const require = createRequire(new URL('../frontend/package.json', import.meta.url));
const { chromium } = require('playwright-core');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-first-page-'));
const env = { ...process.env, LOG_LEVEL: 'ERROR', NO_PROXY: '127.0.0.1,localhost' };
for (const [name, dir] of [
  ['HOME', 'home'],
  ['XDG_CONFIG_HOME', 'config'],
  ['XDG_DATA_HOME', 'data'],
  ['XDG_STATE_HOME', 'state'],
  ['XDG_CACHE_HOME', 'cache'],
]) {
  env[name] = path.join(work, dir);
  fs.mkdirSync(env[name], { mode: 0o700 });
}

function callProgram(method, ...args) {
  const out = execFileSync(program, ['call', method, ...args.map((a) => JSON.stringify(a))], { env });
  return JSON.parse(out.toString());
}

function serve() {
  const child = spawn(program, ['--serve'], { env, stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error('browser mode printed no address')), 30000);
    child.once('exit', (code) => reject(new Error(`browser mode ended with ${code}`)));
    lines.once('line', (address) => {
      clearTimeout(timer);
      resolve({ child, address: address.trim() });
    });
  });
}

// In the page: once the first page can be used, the time since the navigation started.
function usable() {
  if (document.querySelector('.boot-loading')) return false;
  const heading = Array.from(document.querySelectorAll('h1')).find((h) => h.textContent === 'Data Security Notice');
  const button = Array.from(document.querySelectorAll('button')).find((b) => b.textContent.trim() === 'Continue');
  if (!heading || !button || button.disabled) return false;
  if (!document.fonts.check(getComputedStyle(heading).font, heading.textContent)) return false;
  const box = button.getBoundingClientRect();
  if (box.width === 0 || box.height === 0) return false;
  const top = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
  if (!top || !button.contains(top)) return false;
  return performance.now();
}

// In the page: when the first paint happened (its entry may be reported a few frames late).
function firstPaint() {
  return new Promise((resolve) => {
    const observer = new PerformanceObserver((list) => {
      const paint = list.getEntries().find((entry) => entry.name === 'first-paint');
      if (!paint) return;
      observer.disconnect();
      resolve(paint.startTime);
    });
    observer.observe({ type: 'paint', buffered: true });
    setTimeout(() => {
      observer.disconnect();
      resolve(null);
    }, 3000);
  });
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const mid = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

let server;
let browser;
try {
  const { systemSettings } = callProgram('GetApplicationSettings');
  callProgram('SetDistrictCourt', systemSettings.districtCourts[0]);
  callProgram('SetAppellateCourt', systemSettings.appellateCourts[0]);
  server = await serve();
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update'],
  });
  const paints = [];
  const ready = [];
  // The first opening warms the program and the browser up and is not counted.
  for (let run = 0; run <= runs; run++) {
    const context = await browser.newContext({ viewport: { width: 1100, height: 720 } });
    const page = await context.newPage();
    await page.goto(server.address, { waitUntil: 'commit' });
    const handle = await page.waitForFunction(usable, undefined, { polling: 'raf', timeout: 30000 });
    const readyMs = await handle.jsonValue();
    const paintMs = await page.evaluate(firstPaint);
    await context.close();
    if (run === 0) continue;
    ready.push(readyMs);
    if (paintMs !== null) paints.push(paintMs);
  }
  const ms = (value) => `${Math.round(value)} ms`;
  if (paints.length) {
    console.log(`first_page/first_paint: median ${ms(median(paints))}, slowest ${ms(Math.max(...paints))} (${paints.length} openings)`);
  }
  const typical = median(ready);
  console.log(
    `first_page/usable:      median ${ms(typical)}, slowest ${ms(Math.max(...ready))} (${ready.length} openings); goal ${ms(goalMs)}: ${typical <= goalMs ? 'met' : 'NOT met'}`,
  );
} finally {
  await browser?.close();
  if (server) {
    server.child.kill('SIGTERM');
    await new Promise((resolve) => (server.child.exitCode !== null ? resolve() : server.child.once('exit', resolve)));
  }
  fs.rmSync(work, { recursive: true, force: true });
}
