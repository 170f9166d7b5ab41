// Shared set-up of the page-script tests: the stand-in eVoucher site in a child process, headless
// Chromium with a fresh profile, and pages that carry the rendered page script and record every
// event it reports.
import { spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

import { chromium } from 'playwright-core';

const here = path.dirname(fileURLToPath(import.meta.url));
const siteServer = path.resolve(here, '../fixtures/evoucher-site/server.js');

// The rendered script: named by QUORVEL_PAGE_SCRIPT (ctest sets it), else the one the default build
// renders for its tests.
export function pageScriptPath() {
  const file = process.env.QUORVEL_PAGE_SCRIPT || path.resolve(here, '../../build/page_script/page_script.rendered.js');
  if (!fs.existsSync(file)) {
    throw new Error('QUORVEL_PAGE_SCRIPT must name the rendered page script (written by render_page_script)');
  }
  return file;
}

// The call key the script was rendered with: named by QUORVEL_PAGE_SCRIPT_KEY (ctest sets it), else
// the fixed key of the default build (tests/browser/CMakeLists.txt).
export function callKey() {
  return process.env.QUORVEL_PAGE_SCRIPT_KEY || '5c0ffee15a7e57ca11c0de0f7e57ab1e';
}

// Starts the stand-in site on a free port; the first line it prints is the port.
export async function startSite() {
  const child = spawn(process.execPath, [siteServer, '--port', '0'], { stdio: ['ignore', 'pipe', 'inherit'] });
  const lines = readline.createInterface({ input: child.stdout });
  const port = await new Promise((resolve, reject) => {
    child.once('exit', (code) => reject(new Error(`stand-in site ended with ${code}`)));
    lines.once('line', (line) => resolve(Number(line)));
  });
  const origin = `http://127.0.0.1:${port}`;
  const base = `${origin}/CJA_pam_prod/CJAeVoucher`;
  async function hook(method, name, body) {
    const response = await fetch(`${origin}/${name}`, {
      method,
      headers: { 'Content-Type': 'application/json' },
      body: body === undefined ? undefined : JSON.stringify(body),
    });
    const answer = await response.json();
    if (!response.ok) throw new Error(`${name}: ${JSON.stringify(answer)}`);
    return answer;
  }
  return {
    origin,
    base,
    record: () => hook('GET', '__record'),
    configure: (changes) => hook('POST', '__config', changes),
    reset: () => hook('POST', '__reset', {}),
    stop: () => {
      child.kill('SIGTERM');
    },
  };
}

// Headless Chromium from the system, with a new empty profile that is removed afterwards.
export async function launchBrowser() {
  const profile = fs.mkdtempSync(path.join(os.tmpdir(), 'quorvel-chromium-'));
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    args: ['--no-sandbox', '--disable-background-networking', '--disable-component-update'],
  });
  return {
    context,
    close: async () => {
      await context.close();
      fs.rmSync(profile, { recursive: true, force: true });
    },
  };
}

// A page with the page script injected ahead of the page's own scripts (in every frame, as some web
// engines do). Unless `bound` is false, the host function is there and, as the host does, takes
// only reports that carry the call key: those land in `events` as {eventType, arguments} (in the
// order the page sent them), anything else in `refused` with the frame that sent it.
export async function openPage(context, { bound = true } = {}) {
  const page = await context.newPage();
  const events = [];
  const refused = [];
  const dialogs = [];
  const consoleLines = [];
  const pageErrors = [];
  if (bound) {
    await page.exposeBinding('quorvel_onEvent', (source, event) => {
      if (event && event.key === callKey()) {
        events.push({ eventType: event.eventType, arguments: event.arguments });
      } else {
        refused.push({ event, frameUrl: source.frame.url() });
      }
      return null;
    });
  }
  // Playwright runs init scripts inside a function of their own; the host runs the page script as a
  // classic script in the global scope. An indirect eval gives the same scope here.
  const script = fs.readFileSync(pageScriptPath(), 'utf8');
  await page.addInitScript({ content: `(0, eval)(${JSON.stringify(script)});` });
  page.on('dialog', (dialog) => {
    dialogs.push(dialog.message());
    dialog.dismiss().catch(() => {});
  });
  page.on('console', (message) => consoleLines.push(message.text()));
  page.on('pageerror', (error) => pageErrors.push(error.message));

  // Waits for the first event of the type (after `from`, an index into `events`) that passes the test.
  async function waitForEvent(type, { from = 0, test = () => true, timeout = 5000 } = {}) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const found = events.slice(from).find((e) => e.eventType === type && test(e.arguments));
      if (found) return found.arguments;
      if (Date.now() > deadline) {
        throw new Error(`no ${type} event; seen: ${events.map((e) => e.eventType).join(', ')}`);
      }
      await new Promise((resolve) => setTimeout(resolve, 20));
    }
  }
  // Events of one type, after a round trip to the page so that earlier reports have arrived.
  async function eventsOf(type, from = 0) {
    await page.evaluate(() => 0);
    await page.evaluate(() => 0);
    return events.slice(from).filter((e) => e.eventType === type).map((e) => e.arguments);
  }
  return { page, events, refused, dialogs, consoleLines, pageErrors, waitForEvent, eventsOf };
}

// Logs in through the site's own form (the browser context keeps the session cookie).
export async function logIn(context, site, email = 'pat@example.org') {
  const response = await context.request.post(`${site.base}/Logon.aspx`, {
    form: { 'ucEnterEmail$txtEmailAddress': email },
  });
  if (!response.ok()) throw new Error(`log-in failed with ${response.status()}`);
}

export function base64(text) {
  return Buffer.from(text, 'utf8').toString('base64');
}
