// What the browser tests of the interface share: a private configuration folder, starting the
// program in browser mode (and the stand-in servers), headless Chromium at the window's size, calls
// of App operations through the page's own connection, screenshots, and the layout check that
// finds controls that are cut off or overlap.
import { spawn, execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import assert from 'node:assert/strict';
import { createRequire } from 'node:module';

import { chromium } from 'playwright-core';

export function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must be set (ctest sets it)`);
  return value;
}

// A fresh home and XDG folders for one test file; every program started here uses them.
export function makeSession(prefix, extraEnv = {}) {
  const work = fs.mkdtempSync(path.join(os.tmpdir(), prefix));
  for (const dir of ['home', 'config', 'data', 'state', 'cache']) fs.mkdirSync(path.join(work, dir), { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: path.join(work, 'home'),
    XDG_CONFIG_HOME: path.join(work, 'config'),
    XDG_DATA_HOME: path.join(work, 'data'),
    XDG_STATE_HOME: path.join(work, 'state'),
    XDG_CACHE_HOME: path.join(work, 'cache'),
    // Saved templates and statements land here, never in the Downloads folder of whoever runs the tests.
    XDG_DOWNLOAD_DIR: path.join(work, 'downloads'),
    NO_PROXY: '127.0.0.1,localhost',
    ...extraEnv,
  };
  const session = {
    work,
    env,
    children: [],
    browser: undefined,
    page: undefined,
    // Texts of the message boxes the pages showed (each a failed call).
    messages: [],
    // Errors the pages wrote to their console (failed calls that show no message).
    consoleErrors: [],
  };
  return session;
}

// Starts a program with the session's folders and answers the first `lines` lines it prints.
export function start(session, file, args, lines = 1) {
  const child = spawn(file, args, { env: session.env, stdio: ['pipe', 'pipe', 'inherit'] });
  session.children.push(child);
  const reader = readline.createInterface({ input: child.stdout });
  const got = [];
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${path.basename(file)} printed nothing`)), 30000);
    child.once('exit', (code) => reject(new Error(`${path.basename(file)} ended with ${code}`)));
    reader.on('line', (line) => {
      got.push(line.trim());
      if (got.length === lines) {
        clearTimeout(timer);
        resolve(lines === 1 ? got[0] : got);
      }
    });
  });
}

// The stand-in eVoucher site; answers its base address and a function for its test hooks.
export async function startEvoucherSite(session) {
  const [, base] = await start(session, process.execPath, [required('QUORVEL_EVOUCHER_SITE'), '--port', '0'], 2);
  const origin = new URL(base).origin;
  const hook = async (name, body) => {
    const response = await fetch(`${origin}/${name}`, body === undefined ? {} : { method: 'POST', body: JSON.stringify(body) });
    assert.equal(response.status, 200, `stand-in site ${name}`);
    return response.json();
  };
  return { base, origin, hook };
}

// Adds a court to the system settings, as a build for a court's own site would list it.
export function addCourt(session, kind, id, name, url) {
  execFileSync(required('QUORVEL_ADD_COURT'), [kind, id, name, url], { env: session.env, stdio: 'inherit' });
}

export async function openInterface(session, address) {
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+$/);
  session.browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update'],
  });
  const page = await session.browser.newPage({ viewport: { width: 1100, height: 720 } });
  page.on('dialog', (dialog) => {
    session.messages.push(dialog.message());
    void dialog.dismiss();
  });
  page.on('console', (message) => {
    if (message.type() === 'error') session.consoleErrors.push(message.text());
  });
  // Every wait is short: a page that has not shown what a step expects in 15 s never will.
  page.setDefaultTimeout(15000);
  session.page = page;
  await page.goto(address);
  return page;
}

export async function closeSession(session) {
  await session.browser?.close();
  for (const child of session.children) {
    child.stdin?.end();
    child.kill('SIGTERM');
  }
  await Promise.all(
    session.children.map((child) =>
      child.exitCode !== null || child.signalCode !== null ? null : new Promise((resolve) => child.once('exit', resolve)),
    ),
  );
  fs.rmSync(session.work, { recursive: true, force: true });
}

// One App operation through the page's own connection.
export function callApp(page, method, ...args) {
  return page.evaluate(
    async ([method, args]) => {
      const response = await fetch('/api/call', {
        method: 'POST',
        headers: { 'Content-Type': 'application/json', 'X-Quorvel-Token': sessionStorage.getItem('quorvel.token') },
        body: JSON.stringify({ method, args }),
      });
      return response.json();
    },
    [method, args],
  );
}

export const hash = (page) => new URL(page.url()).hash;

// Asks again every 100 ms until the condition holds; what the page sends without awaiting lands in its own time.
export async function waitUntil(page, condition, timeoutMs, what) {
  for (const end = Date.now() + timeoutMs; Date.now() < end; await page.waitForTimeout(100)) {
    if (await condition()) return;
  }
  throw new Error(`timed out waiting for ${what}`);
}

// Answers the open-file dialog that the next action brings up with the given file.
export async function pickFile(page, file) {
  const dialog = page.locator('[data-quorvel-file-dialog]');
  await dialog.locator('input[type=file]').setInputFiles(file);
  await dialog.getByRole('button', { name: 'Open' }).click();
  await dialog.waitFor({ state: 'detached' });
}

const axeSource = createRequire(import.meta.url).resolve('axe-core/axe.min.js');

// What axe-core finds on the page as it stands, serious and critical findings only (WCAG 2.1 A and
// AA rules and axe's own best practices): one line per finding, naming the elements.
export async function accessibilityFaults(page) {
  if (!(await page.evaluate(() => 'axe' in window))) await page.addScriptTag({ path: axeSource });
  const violations = await page.evaluate(async () => {
    const result = await window.axe.run(document, {
      runOnly: { type: 'tag', values: ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa', 'best-practice'] },
      resultTypes: ['violations'],
    });
    return result.violations.map((v) => ({ id: v.id, impact: v.impact, help: v.help, targets: v.nodes.map((n) => n.target.join(' ')) }));
  });
  return violations
    .filter((v) => v.impact === 'serious' || v.impact === 'critical')
    .map((v) => `${v.impact} ${v.id} (${v.help}): ${v.targets.slice(0, 5).join(' | ')}${v.targets.length > 5 ? ` and ${v.targets.length - 5} more` : ''}`);
}

// Every page the walks take a picture of is also checked for accessibility.
export async function shot(page, name) {
  const shots = required('QUORVEL_SCREENSHOTS');
  fs.mkdirSync(shots, { recursive: true });
  // Let transitions (panels, dialogs, fades) finish first.
  await page.waitForTimeout(400);
  await page.waitForFunction(() => {
    const stage = document.querySelector('.setup-stage');
    return !stage || getComputedStyle(stage).opacity === '1';
  });
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
  assert.deepEqual(await accessibilityFaults(page), [], `accessibility of ${name}`);
}

// A screenshot at both window sizes, for a state the layout check does not fit (an open menu or
// dialog lies over the page's controls by design).
export async function shotBothSizes(page, name) {
  await shot(page, name);
  await page.setViewportSize({ width: 1000, height: 700 });
  await shot(page, `${name}-1000x700`);
  await page.setViewportSize({ width: 1100, height: 720 });
}

// Controls that lie partly outside the window, are cut off by a box that hides what overflows, or
// overlap another control.
export async function layoutFaults(page) {
  return page.evaluate(() => {
    // Shown at all: not hidden, of some size, and not wholly scrolled out of a box that clips it.
    const visible = (el) => {
      const style = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      if (style.visibility === 'hidden' || style.display === 'none' || r.width <= 0 || r.height <= 0) return false;
      for (let box = el.parentElement; box; box = box.parentElement) {
        if (getComputedStyle(box).overflowY === 'visible') continue;
        const b = box.getBoundingClientRect();
        if (r.bottom <= b.top || r.top >= b.bottom || r.right <= b.left || r.left >= b.right) return false;
      }
      return true;
    };
    const controls = Array.from(
      document.querySelectorAll('button, a[href], input, .dropdown-toggle, .card, h1, h2, img, .form-check, p'),
    ).filter(visible);
    const faults = [];
    const name = (el) => `${el.tagName.toLowerCase()}.${el.className}:"${(el.textContent || el.getAttribute('alt') || '').trim().slice(0, 30)}"`;
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) {
        // Inside a scrolling area that may run on below the fold is fine; elsewhere it is cut off.
        const scroller = el.closest('.page-body, .mappings-table, .dropdown-menu, .scroll-area, .offcanvas-body, .modal');
        if (!scroller) faults.push(`outside the window: ${name(el)}`);
      }
      if (el.matches('button, .dropdown-toggle') && el.scrollWidth > el.clientWidth + 1) faults.push(`text cut off: ${name(el)}`);
    }
    const interactive = controls.filter((el) => el.matches('button, a[href], input, .dropdown-toggle'));
    for (let i = 0; i < interactive.length; i++) {
      for (let j = i + 1; j < interactive.length; j++) {
        const a = interactive[i];
        const b = interactive[j];
        if (a.contains(b) || b.contains(a)) continue;
        const ra = a.getBoundingClientRect();
        const rb = b.getBoundingClientRect();
        const w = Math.min(ra.right, rb.right) - Math.max(ra.left, rb.left);
        const h = Math.min(ra.bottom, rb.bottom) - Math.max(ra.top, rb.top);
        if (w > 1 && h > 1) faults.push(`overlap: ${name(a)} / ${name(b)}`);
      }
    }
    return faults;
  });
}

// At the smallest window size the page must still show every control whole; leaves a screenshot.
export async function checkSmallWindow(page, label) {
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.waitForTimeout(200);
  assert.deepEqual(await layoutFaults(page), [], `layout of ${label} at 1000 x 700`);
  await page.screenshot({ path: path.join(required('QUORVEL_SCREENSHOTS'), `${label}-1000x700.png`) });
  await page.setViewportSize({ width: 1100, height: 720 });
}

// A Clio activities export: a heading row and one row per entry, 17 columns.
export function clioExport(entries) {
  const quote = (value) => (/[",\n\r]/.test(value) ? `"${value.replaceAll('"', '""')}"` : value);
  const row = (cells) => {
    const line = new Array(17).fill('');
    for (const [column, value] of Object.entries(cells)) line[Number(column)] = quote(String(value));
    return line.join(',');
  };
  const header = row({ 0: 'Type', 1: 'Date', 2: 'Quantity', 3: 'Activity category', 6: 'Description', 8: 'Price', 16: 'Expense category' });
  const lines = entries.map((e) =>
    e.kind === 'service'
      ? row({ 0: 'TimeEntry', 1: e.date, 2: e.hours, 3: e.category, 6: e.description })
      : e.kind === 'expense'
        ? row({ 0: 'ExpenseEntry', 1: e.date, 2: e.units, 6: e.description, 8: e.price ?? '', 16: e.category })
        : row({ 0: 'Note', 1: e.date, 6: e.description }),
  );
  return [header, ...lines].join('\r\n') + '\r\n';
}

// Steps of one walk through the interface: each builds on the one before, so once a step has failed
// the later ones are skipped instead of each waiting out its own time.
// A failed step leaves a screenshot of where the page stood.
export function walk(test, session) {
  let broken = false;
  return (name, fn) =>
    test(name, async (t) => {
      if (broken) {
        t.skip('an earlier step failed');
        return;
      }
      try {
        await fn(t);
      } catch (error) {
        broken = true;
        const shots = process.env.QUORVEL_SCREENSHOTS;
        if (session?.page && shots) {
          const file = `failed-${name.replace(/[^a-z0-9]+/gi, '-').slice(0, 60)}.png`;
          await session.page.screenshot({ path: path.join(shots, file) }).catch(() => undefined);
        }
        throw error;
      }
    });
}
