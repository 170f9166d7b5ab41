// A new user's first session with the real program in browser mode (`Quorvel --serve`), in headless
// Chromium at the window's size, with a fresh configuration folder and the stand-in vendor service.
// Every stage leaves a screenshot in QUORVEL_SCREENSHOTS; at the smallest window size every page is
// checked for controls that overlap or are cut off.
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test } from 'node:test';
import assert from 'node:assert/strict';

import * as support from './support.mjs';

const vendorService = support.required('QUORVEL_VENDOR_SERVICE');
const certificates = support.required('QUORVEL_VENDOR_CERTIFICATES');
const session = support.makeSession('quorvel-interface-', { QUORVEL_EXTRA_CA_FILE: path.join(certificates, 'ca.pem') });
let page;
let address;
const shot = (name) => support.shot(page, name);
const callApp = (method, ...args) => support.callApp(page, method, ...args);
const checkSmallWindow = (label) => support.checkSmallWindow(page, label);
const hash = () => support.hash(page);
const messages = session.messages;

async function openMenu(item) {
  await page.getByRole('button', { name: 'Menu' }).click();
  await page.getByRole('button', { name: item }).click();
}

before(async () => {
  await support.start(session, vendorService, [certificates, '{"lux":{"latest":{"version":"99.1","url":""}}}']);
  address = await support.start(session, support.required('QUORVEL_PROGRAM'), ['--serve']);
  page = await support.openInterface(session, address);
});

after(() => support.closeSession(session));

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
    if (title === 'District Court') {
      // From the keyboard: typing opens the menu at the first court that begins with the letters.
      await page.getByRole('button', { name: 'Choose a court' }).focus();
      await page.keyboard.type('florida m');
      await page.locator('.dropdown-menu.show .dropdown-item:focus').filter({ hasText: 'Florida Middle' }).waitFor();
      await support.shotBothSizes(page, '02-setup-district-typed');
      await page.keyboard.press('Enter');
      await page.getByRole('button', { name: 'Florida Middle' }).waitFor();
    } else {
      await page.getByRole('button', { name: 'Choose a court' }).click();
      await page.locator('.dropdown-menu.show .dropdown-item').first().click();
    }
    await shot(file);
    await page.getByRole('button', { name: 'Next' }).click();
  }
  await page.getByRole('heading', { name: 'Thank you' }).waitFor();
  await page.getByRole('button', { name: 'Next' }).click();

  await page.getByRole('heading', { name: 'Data Security Notice' }).waitFor();
  await page.waitForFunction(() => document.querySelector('.version-button')?.textContent?.trim() !== '');
  await page.waitForTimeout(1000);
  assert.equal(hash(), '#/splash');
  // A long paragraph is set in the plain face, not in small capitals.
  assert.match(await page.locator('.notice').evaluate((el) => getComputedStyle(el).fontFamily), /^"?Montserrat/);
  await shot('04-splash');
  await checkSmallWindow('04-splash');
});

test('until its stylesheet and script have arrived the page shows that it is loading, and then the splash', async () => {
  const loading = await session.browser.newPage({ viewport: { width: 1100, height: 720 } });
  try {
    let release;
    const held = new Promise((resolve) => (release = resolve));
    await loading.route(/\/assets\/index-[\w-]+\.(js|css)$/, async (route) => {
      await held;
      await route.continue();
    });
    await loading.goto(address, { waitUntil: 'commit' });
    await loading.getByRole('status').filter({ hasText: 'Loading Quorvel' }).waitFor();
    // Drawn, not merely there: nothing the index waits for holds back its first paint.
    await loading.waitForFunction(() => performance.getEntriesByType('paint').some((e) => e.name === 'first-contentful-paint'));
    await support.shot(loading, '00-loading');
    await support.checkSmallWindow(loading, '00-loading');
    release();
    await loading.getByRole('heading', { name: 'Data Security Notice' }).waitFor();
    assert.equal(await loading.locator('.boot-loading').count(), 0);
  } finally {
    await loading.close();
  }
});

test('the empty bills list offers the first bill, and a CJA 21 bill appears in it', async () => {
  await page.getByRole('button', { name: 'Continue' }).click();
  const first = page.getByRole('button', { name: 'Add Your First Bill' });
  await first.waitFor();
  await shot('05-bills-empty');
  await checkSmallWindow('05-bills-empty');
  await first.click();
  await page.getByRole('button', { name: 'CJA 21' }).waitFor();
  assert.deepEqual(await support.accessibilityFaults(page), [], 'accessibility of the open voucher-type menu');
  await page.getByRole('button', { name: 'CJA 21' }).click();
  const row = page.locator('.bill-row').first();
  await row.waitFor();
  const text = await row.textContent();
  for (const expected of ['CJA 21', 'In Progress', 'Voucher Not Assigned', '0 Slips', '$0.00']) assert.ok(text.includes(expected), `${expected} in ${text}`);
  await shot('06-bills-one');
  await checkSmallWindow('06-bills-one');
  await page.getByRole('button', { name: 'New bill' }).click();
  await page.getByRole('button', { name: 'CJA 31' }).waitFor();
  assert.deepEqual(await support.accessibilityFaults(page), [], 'accessibility of the open "+" menu');
  await page.keyboard.press('Escape');
  await page.getByRole('button', { name: 'CJA 31' }).waitFor({ state: 'hidden' });
});

test('the settings page shows and deletes a mapping and switches diagnostics on', async () => {
  assert.deepEqual(await callApp('UpdateMappings', 'Service', { 'Court Hearing': 'IC' }), { result: null });
  await openMenu('Settings');
  await page.getByRole('cell', { name: 'Court Hearing', exact: true }).waitFor();
  await shot('07-settings-mapping');
  await checkSmallWindow('07-settings');
  await page.getByRole('button', { name: 'Delete mapping Court Hearing' }).click();
  await page.getByRole('dialog').getByRole('button', { name: 'Yes' }).click();
  await page.getByText('No Mappings Found').waitFor();
  const after = await callApp('GetApplicationSettings');
  assert.equal(Object.keys(after.result.userSettings.mappings?.Service ?? {}).length, 0);

  await page.getByLabel('Enable diagnostics mode').click();
  await page.getByText('Caution!').waitFor();
  assert.match(await page.locator('.caution p').first().evaluate((el) => getComputedStyle(el).fontFamily), /^"?Montserrat/);
  await shot('08-settings-caution');
  await page.getByRole('button', { name: 'Accept' }).click();
  await page.getByText('Caution!').waitFor({ state: 'detached' });
  assert.equal(await page.getByLabel('Enable diagnostics mode').isChecked(), true);
  // The switch is saved without the page waiting for the answer.
  const diagnosticsOn = async () => (await callApp('GetApplicationSettings')).result.userSettings.enableDiagnostics === true;
  await support.waitUntil(page, diagnosticsOn, 10000, 'diagnostics to be saved as on');
});

test('the update page offers the newer version of the vendor service and "No thank you" goes home', async () => {
  await openMenu('Check for Updates');
  await page.getByText(/^Version v?99\.1(\.0)? is now available\. Would you like to install it\?$/).waitFor();
  // The version running is the one the build gives the program.
  const built = /project\(Quorvel VERSION (\S+)/.exec(fs.readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8'))[1];
  await page.getByText(`You are running ${built}.`, { exact: true }).waitFor();
  await shot('09-update-offered');
  await checkSmallWindow('09-update-offered');
  await page.getByRole('button', { name: 'No thank you' }).click();
  await page.locator('.bill-row').first().waitFor();
  assert.equal(hash(), '#/home');
});

test('no call failed along the way', () => {
  assert.deepEqual(messages, []);
});
