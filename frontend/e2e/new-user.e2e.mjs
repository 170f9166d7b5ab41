// A new user's first session with the real program in browser mode (`Quorvel --serve`), in headless
// Chromium at the window's size, with a fresh configuration folder and the stand-in vendor service.
// Every stage leaves a screenshot in QUORVEL_SCREENSHOTS; at the smallest window size every page is
// checked for controls that overlap or are cut off.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import { chromium } from 'playwright-core';

const required = (name) => {
  const value = process.env[name];
  if (!value) throw new Error(`${name} must be set (ctest sets it)`);
  return value;
};
const program = required('QUORVEL_PROGRAM');
const vendorService = required('QUORVEL_VENDOR_SERVICE');
const certificates = required('QUORVEL_VENDOR_CERTIFICATES');
const shots = required('QUORVEL_SCREENSHOTS');

const work = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-interface-'));
const env = {
  ...process.env,
  HOME: path.join(work, 'home'),
  XDG_CONFIG_HOME: path.join(work, 'config'),
  XDG_DATA_HOME: path.join(work, 'data'),
  XDG_STATE_HOME: path.join(work, 'state'),
  XDG_CACHE_HOME: path.join(work, 'cache'),
  QUORVEL_EXTRA_CA_FILE: path.join(certificates, 'ca.pem'),
  NO_PROXY: '127.0.0.1,localhost',
};
const children = [];
let browser;
let page;
// Texts of the message boxes the pages showed (each a failed call).
const messages = [];

// Starts a program and answers the first line it prints.
function start(file, args) {
  const child = spawn(file, args, { env, stdio: ['pipe', 'pipe', 'inherit'] });
  children.push(child);
  const lines = readline.createInterface({ input: child.stdout });
  return new Promise((resolve, reject) => {
    const timer = setTimeout(() => reject(new Error(`${path.basename(file)} printed nothing`)), 30000);
    child.once('exit', (code) => reject(new Error(`${path.basename(file)} ended with ${code}`)));
    lines.once('line', (line) => {
      clearTimeout(timer);
      resolve(line.trim());
    });
  });
}

async function shot(name) {
  await page.waitForTimeout(300);
  // The set-up box fades in over three seconds when the page opens.
  await page.waitForFunction(() => {
    const stage = document.querySelector('.setup-stage');
    return !stage || getComputedStyle(stage).opacity === '1';
  });
  await page.screenshot({ path: path.join(shots, `${name}.png`) });
}

// One App operation through the page's own connection.
function callApp(method, ...args) {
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

// Controls that lie partly outside the window, are cut off by a box that hides what overflows, or
// overlap another control.
async function layoutFaults() {
  return page.evaluate(() => {
    const visible = (el) => {
      const style = getComputedStyle(el);
      const r = el.getBoundingClientRect();
      return style.visibility !== 'hidden' && style.display !== 'none' && r.width > 0 && r.height > 0;
    };
    const controls = Array.from(
      document.querySelectorAll('button, a[href], input, .dropdown-toggle, .card, h1, h2, img, .form-check, p'),
    ).filter(visible);
    const faults = [];
    const name = (el) => `${el.tagName.toLowerCase()}.${el.className}:"${(el.textContent || el.getAttribute('alt') || '').trim().slice(0, 30)}"`;
    for (const el of controls) {
      const r = el.getBoundingClientRect();
      if (r.left < -0.5 || r.top < -0.5 || r.right > innerWidth + 0.5 || r.bottom > innerHeight + 0.5) {
        // Inside a scrolling list that may run on below the fold is fine; elsewhere it is cut off.
        const scroller = el.closest('.page-body, .mappings-table, .dropdown-menu');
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

async function checkSmallWindow(label) {
  await page.setViewportSize({ width: 1000, height: 700 });
  await page.waitForTimeout(200);
  assert.deepEqual(await layoutFaults(), [], `layout of ${label} at 1000 x 700`);
  await page.screenshot({ path: path.join(shots, `${label}-1000x700.png`) });
  await page.setViewportSize({ width: 1100, height: 720 });
}

const hash = () => new URL(page.url()).hash;

async function openMenu(item) {
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.getByRole('button', { name: item }).click();
}

before(async () => {
  fs.mkdirSync(shots, { recursive: true });
  for (const dir of ['home', 'config', 'data', 'state', 'cache']) fs.mkdirSync(path.join(work, dir), { mode: 0o700 });
  await start(vendorService, [certificates, '{"lux":{"latest":{"version":"99.1","url":""}}}']);
  const address = await start(program, ['--serve']);
  assert.match(address, /^http:\/\/127\.0\.0\.1:\d+\/#token=[0-9a-f]+$/);
  browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update'],
  });
  page = await browser.newPage({ viewport: { width: 1100, height: 720 } });
  page.on('dialog', (dialog) => {
    messages.push(dialog.message());
    void dialog.dismiss();
  });
  await page.goto(address);
});

after(async () => {
  await browser?.close();
  for (const child of children) {
    child.stdin.end();
    child.kill('SIGTERM');
  }
  fs.rmSync(work, { recursive: true, force: true });
});

test('a first start sets up both courts and comes back to the splash, which stays', async () => {
  await page.getByRole('heading', { name: 'Welcome' }).waitFor();
  assert.equal(hash(), '#/setup');
  await shot('01-setup-welcome');
  await page.getByRole('button', { name: 'Next' }).click();

  for (const [title, file] of [
    ['District Court', '02-setup-district'],
    ['Appellate Court', '03-setup-appellate'],
  ]) {
    await page.getByRole('heading', { name: title }).waitFor();
    assert.equal(await page.getByRole('button', { name: 'Next' }).isDisabled(), true);
    await page.getByRole('button', { name: 'Choose a court' }).click();
    await page.locator('.dropdown-menu.show .dropdown-item').first().click();
    await shot(file);
    await page.getByRole('button', { name: 'Next' }).click();
  }
  await page.getByRole('heading', { name: 'Thank you' }).waitFor();
  await page.getByRole('button', { name: 'Next' }).click();

  await page.getByRole('heading', { name: 'Data Security Notice' }).waitFor();
  await page.waitForFunction(() => document.querySelector('.version-button')?.textContent?.trim() !== '');
  await page.waitForTimeout(1000);
  assert.equal(hash(), '#/splash');
  await shot('04-splash');
  await checkSmallWindow('04-splash');
});

test('the empty bills list offers the first bill, and a CJA 21 bill appears in it', async () => {
  await page.getByRole('button', { name: 'Continue' }).click();
  const first = page.getByRole('button', { name: 'Add Your First Bill' });
  await first.waitFor();
  await shot('05-bills-empty');
  await checkSmallWindow('05-bills-empty');
  await first.click();
  await page.getByRole('button', { name: 'CJA 21' }).click();
  const row = page.locator('.bill-row').first();
  await row.waitFor();
  const text = await row.textContent();
  for (const expected of ['CJA 21', 'In Progress', 'Voucher Not Assigned', '0 Slips', '$0.00']) assert.ok(text.includes(expected), `${expected} in ${text}`);
  await shot('06-bills-one');
  await checkSmallWindow('06-bills-one');
});

test('the settings page shows and deletes a mapping and switches diagnostics on', async () => {
  assert.deepEqual(await callApp('UpdateMappings', 'Service', { 'Court Hearing': 'IC' }), { result: null });
  await openMenu('Settings');
  await page.getByRole('cell', { name: 'Court Hearing', exact: true }).waitFor();
  await shot('07-settings-mapping');
  await checkSmallWindow('07-settings');
  await page.getByRole('button', { name: 'Delete mapping Court Hearing' }).click();
  await page.getByText('No Mappings Found').waitFor();
  const after = await callApp('GetApplicationSettings');
  assert.equal(Object.keys(after.result.userSettings.mappings?.Service ?? {}).length, 0);

  await page.getByLabel('Enable diagnostics mode').click();
  await page.getByText('Caution!').waitFor();
  await shot('08-settings-caution');
  await page.getByRole('button', { name: 'Accept' }).click();
  await page.getByText('Caution!').waitFor({ state: 'detached' });
  assert.equal(await page.getByLabel('Enable diagnostics mode').isChecked(), true);
  await page.waitForFunction(() => true);
  const settings = await callApp('GetApplicationSettings');
  assert.equal(settings.result.userSettings.enableDiagnostics, true);
});

test('the update page offers the newer version of the vendor service and "No thank you" goes home', async () => {
  await openMenu('Check for Updates');
  await page.getByText(/^Version v?99\.1(\.0)? is now available\. Would you like to install it\?$/).waitFor();
  await shot('09-update-offered');
  await checkSmallWindow('09-update-offered');
  await page.getByRole('button', { name: 'No thank you' }).click();
  await page.locator('.bill-row').first().waitFor();
  assert.equal(hash(), '#/home');
});

test('no call failed along the way', () => {
  assert.deepEqual(messages, []);
});
