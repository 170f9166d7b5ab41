// One bill's whole journey as a user makes it: the first-run set-up with the stand-in eVoucher
// site as district court, a CJA 20 bill filled from a Clio export of 25 slips, codes assigned, the
// health check passed, the log-in typed into the real secure browser (under the virtual display
// that ctest starts), profile, appointment and a new voucher chosen, every slip entered with live
// progress, the review, and back to the bills list with the bill uploaded. The stand-in site's
// record of what was entered must equal the bill. A second bill, two of whose lines the site refuses,
// lists them with the site's reasons; once the site takes them, they are entered again and the
// voucher holds every slip exactly once. Every page leaves a screenshot.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test as nodeTest } from 'node:test';
import assert from 'node:assert/strict';

import * as support from './support.mjs';

assert.ok(process.env.DISPLAY, 'the journey needs a display for the secure browser (run it under xvfb-run)');

// A refused line must not hold the run for the default two minutes.
const session = support.makeSession('quorvel-journey-', { QUORVEL_PAGE_ANSWER_TIMEOUT: '30' });
const test = support.walk(nodeTest, session);
let page;
let site;
let billId;
const shot = (name) => support.shot(page, `journey-${name}`);
const checkSmallWindow = (label) => support.checkSmallWindow(page, `journey-${label}`);
const hash = () => support.hash(page);
const atAddress = (suffix) => page.waitForFunction((want) => location.hash === want, `#/bills/${billId}${suffix}`);

async function call(method, ...args) {
  const answer = await support.callApp(page, method, ...args);
  assert.equal(answer.error, undefined, `${method}: ${answer.error}`);
  return answer.result;
}

const court = { id: 'standin-district', name: 'Stand-in District of Testing' };
const profileName = 'Robin Vale & Partners (Panel Attorney)';
const caseTitle = 'USA v. Harlan Mercer';

// Fifteen services in four categories (hours in tenths, as the courts take them) and ten expenses
// in three, as a Clio activities export.
const services = [
  ['09/03/2024', '1.5', 'Court Appearance', 'Initial appearance and detention hearing'],
  ['09/04/2024', '2', 'Client Conference', 'Met the client at the detention centre'],
  ['09/05/2024', '3.3', 'Discovery Review', 'Reviewed the first discovery production'],
  ['09/06/2024', '0.5', 'Client Conference', 'Call with the client\'s mother, "urgent"'],
  ['09/09/2024', '4', 'Legal Research', 'Research: suppression of the roadside statements'],
  ['09/10/2024', '2.7', 'Legal Research', 'Drafted the motion to suppress'],
  ['09/11/2024', '1', 'Court Appearance', 'Status conference'],
  ['09/12/2024', '0.8', 'Discovery Review', 'Reviewed body-camera footage index'],
  ['09/13/2024', '1.2', 'Client Conference', 'Went through the plea offer with the client'],
  ['09/16/2024', '2.5', 'Court Appearance', 'Hearing on the motion to suppress'],
  ['09/17/2024', '0.3', 'Client Conference', 'Short call about the hearing date'],
  ['09/18/2024', '1.7', 'Legal Research', 'Sentencing guidelines research, café meeting notes'],
  ['09/19/2024', '2', 'Discovery Review', 'Second discovery production'],
  ['09/20/2024', '1.1', 'Court Appearance', 'Change of plea hearing'],
  ['09/23/2024', '0.6', 'Client Conference', 'Debrief with the client'],
];
const expenses = [
  ['09/03/2024', '42', 'MILE', '', 'Drive to the courthouse and back'],
  ['09/04/2024', '36', 'MILE', '', 'Drive to the detention centre'],
  ['09/05/2024', '120', 'Copies', '0.25', 'Copies of the discovery'],
  ['09/09/2024', '1', 'Postage', '9.5', 'Certified mail to the prosecutor'],
  ['09/11/2024', '42', 'MILE', '', 'Drive to the status conference'],
  ['09/12/2024', '40', 'Copies', '0.25', 'Copies of the exhibits'],
  ['09/16/2024', '42', 'MILE', '', 'Drive to the hearing'],
  ['09/17/2024', '2', 'Postage', '4.75', 'Mail to the client'],
  ['09/20/2024', '42', 'MILE', '', 'Drive to the change of plea hearing'],
  ['09/23/2024', '1', 'Copies', '12.5', 'Transcript copy'],
];
const codes = {
  Service: [
    ['Court Appearance', 'In-Court - c. Motion Hearings', 'ServicesMotionHours'],
    ['Client Conference', 'Out of Court - a. Interviews and Conferences', 'ServicesInterviewHours'],
    ['Discovery Review', 'Out of Court - b. Obtaining and Reviewing Records', 'ServicesRecordHours'],
    ['Legal Research', 'Out of Court - c. Legal Research and Brief Writing', 'ServicesResearchWritingHours'],
  ],
  Expense: [
    ['Copies', 'Photocopies', 'ExpensesPhotocopies'],
    ['Postage', 'Postage', 'ExpensesPostage'],
  ],
};
const clioFile = path.join(session.work, 'matter-activities.csv');

before(async () => {
  fs.writeFileSync(
    clioFile,
    support.clioExport([
      ...services.map(([date, hours, category, description]) => ({ kind: 'service', date, hours, category, description })),
      ...expenses.map(([date, units, category, price, description]) => ({ kind: 'expense', date, units, category, price, description })),
    ]),
  );
  site = await support.startEvoucherSite(session);
  support.addCourt(session, 'district', court.id, court.name, site.base);
  page = await support.openInterface(session, await support.start(session, support.required('QUORVEL_PROGRAM'), ['--serve']));
});

after(() => support.closeSession(session));

// The secure browser's window on the virtual display, once it shows.
async function secureBrowserWindow() {
  for (let i = 0; i < 100; i++) {
    try {
      const ids = execFileSync('xdotool', ['search', '--onlyvisible', '--name', '^Quorvel Secure Browser$'], { env: session.env })
        .toString()
        .trim()
        .split('\n')
        .filter(Boolean);
      if (ids.length > 0) return ids[ids.length - 1];
    } catch {
      // xdotool answers 1 while no window matches.
    }
    await page.waitForTimeout(100);
  }
  throw new Error('the secure browser window did not show');
}

const waitUntil = (condition, timeoutMs, what) => support.waitUntil(page, condition, timeoutMs, what);

// Keys typed into the secure browser as a user would.
async function typeIntoSecureBrowser(...steps) {
  const window = await secureBrowserWindow();
  execFileSync('xdotool', ['windowfocus', '--sync', window], { env: session.env });
  for (const step of steps) {
    if (step.type) execFileSync('xdotool', ['type', '--delay', '15', step.type], { env: session.env });
    if (step.key) execFileSync('xdotool', ['key', step.key], { env: session.env });
  }
}

const record = () => site.hook('__record');

test('the first-run set-up offers the stand-in site as district court', async () => {
  await page.getByRole('heading', { name: 'Welcome' }).waitFor();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('heading', { name: 'District Court' }).waitFor();
  await page.getByRole('button', { name: 'Choose a court' }).click();
  await page.locator('.dropdown-menu.show .dropdown-item', { hasText: court.name }).click();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('heading', { name: 'Appellate Court' }).waitFor();
  await page.getByRole('button', { name: 'Choose a court' }).click();
  await page.locator('.dropdown-menu.show .dropdown-item').first().click();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('button', { name: 'Next' }).click();
  await page.getByRole('button', { name: 'Continue' }).click();
  const { userSettings } = await call('GetApplicationSettings');
  assert.equal(userSettings.districtCourt.url, site.base);
});

test('a CJA 20 bill takes the 25 slips of a Clio export through the import panel', async () => {
  await page.getByRole('button', { name: 'Add Your First Bill' }).click();
  await page.getByRole('button', { name: 'CJA 20' }).click();
  await page.locator('.bill-row .open-bill').first().click();
  await page.getByRole('button', { name: 'Import Slips' }).click();
  billId = Number(/#\/bills\/(\d+)/.exec(hash())[1]);
  const panel = page.getByRole('dialog', { name: 'Import Slips' });
  await panel.getByRole('button', { name: 'Clio', exact: true }).click();
  await panel.getByRole('button', { name: 'Select Export File' }).click();
  await support.pickFile(page, clioFile);
  await panel.locator('.import-status').filter({ hasText: '25 Slips' }).waitFor();
  await panel.getByRole('button', { name: 'Import', exact: true }).click();
  await page.getByText('Service (15 slips)').waitFor();
  assert.equal(await page.locator('#bill-tabs-tab-expenses').textContent(), 'Expense (10 slips)');
  assert.equal(await page.locator('#bill-tabs-tab-skipped').textContent(), 'Skipped (0 slips)');
  await shot('01-bill-imported');
});

test('one code per category, mapped automatically, codes every slip', async () => {
  for (const [type, table, tab] of [['Service', 'service', 'services'], ['Expense', 'expense', 'expenses']]) {
    await page.locator(`#bill-tabs-tab-${tab}`).click();
    for (const [category, text] of codes[type]) {
      await page.locator(`.${table}-table tbody tr`, { hasText: category }).first().locator('.mapping-target').click();
      const dialog = page.getByRole('dialog', { name: `Please choose a CJA Code for this ${type} Slip` });
      await dialog.getByRole('radio', { name: text, exact: true }).click();
      await dialog.getByRole('button', { name: 'Save' }).click();
      await dialog.waitFor({ state: 'hidden' });
    }
    await page.waitForFunction((t) => !document.querySelector(`.${t}-table`)?.textContent?.includes('Assign CJA Code'), table);
  }
  const bill = await call('GetBill', { BillId: billId });
  const want = Object.fromEntries([...codes.Service, ...codes.Expense].map(([category, , code]) => [category, code]));
  for (const slip of [...bill.ServiceSlips, ...bill.ExpenseSlips]) {
    assert.equal(slip.CJACode, slip.Category === 'MILE' ? 'ExpensesTravelMiles' : want[slip.Category], slip.Description);
  }
  await shot('02-bill-coded');
  await checkSmallWindow('02-bill-coded');
});

test('the health check passes and leads to the log-in', async () => {
  await page.getByRole('button', { name: 'Check the bill' }).click();
  await page.locator('#health-check-passed').waitFor();
  await shot('03-health-check');
  await page.locator('#health-check-continue').click();
  await atAddress('/chooseaccount');
  await page.getByText('Secure CJA Login').waitFor();
  await shot('04-login');
  await checkSmallWindow('04-login');
});

test('the log-in is typed into the secure browser, which hides and reports the profiles', async () => {
  await page.locator('#launch-secure-browser').click();
  // The window shows before the log-on page has loaded in it: keys sent then are lost, so type
  // only once the page says its address field has the focus, and again until the site saw it.
  await waitUntil(async () => (await record()).logonFocused > 0, 30000, 'the log-on page to take the focus');
  for (let attempt = 0; attempt < 20 && (await record()).logins.length === 0; attempt++) {
    await typeIntoSecureBrowser({ key: 'ctrl+a' }, { type: 'robin.vale@example.com' }, { key: 'Return' });
    await page.waitForTimeout(1000);
  }
  const select = page.getByRole('button', { name: `Select ${profileName}` });
  await select.waitFor({ timeout: 30000 });
  assert.deepEqual((await record()).logins, [{ email: 'robin.vale@example.com' }]);
  await shot('05-profiles');
  await checkSmallWindow('05-profiles');
  await select.click();
  await atAddress('/chooseappointment');
});

test('the appointment and a new voucher are chosen', async () => {
  const appointment = page.getByRole('button', { name: `Select ${caseTitle}` });
  await appointment.waitFor({ timeout: 30000 });
  await page.getByText('3:24-CR-00117-1').waitFor();
  await shot('06-appointments');
  await checkSmallWindow('06-appointments');
  await appointment.click();
  await atAddress('/choosevoucher');

  const fresh = page.getByRole('button', { name: 'Select Create a new CJA 20' });
  await fresh.waitFor({ timeout: 30000 });
  // The voucher already in entry for this appointment is offered; the submitted one is not.
  assert.equal(await page.getByText('PAM 24 0877').count(), 0);
  // Each voucher shows what tells it apart, read from the site's list, under a name of its own.
  const open = page.getByRole('listitem').filter({ has: page.getByRole('button', { name: 'Select Robin Vale, document PAM 24 0876', exact: true }) });
  for (const text of ['Document PAM 24 0876', 'Voucher Entry', 'Services 2/12/2024 to 3/1/2024', '$258.00 claimed so far']) {
    await open.getByText(text, { exact: true }).waitFor();
  }
  await shot('07-vouchers');
  await checkSmallWindow('07-vouchers');
  await fresh.click();
  await atAddress('/processslips');
  const bill = await call('GetBill', { BillId: billId });
  assert.equal(bill.Account.Name, profileName);
  assert.equal(bill.Appointment.CaseTitle, caseTitle);
  // The site names the appointment's representation a felony: the bill starts as one.
  assert.equal(bill.Appointment.RepresentationType, 'Felony');
  assert.equal(bill.Summary.RepresentationKind, 'felony');
});

// What the stand-in must have been sent for a slip: the fields as the page script fills them in.
function enteredDate(isoDate) {
  const date = new Date(isoDate);
  return `${date.getMonth() + 1}/${date.getDate()}/${date.getFullYear()}`;
}
// Hours and miles go in tenths, amounts in cents (the export's values need no rounding beyond that).
const numberText = (n, decimals) => String(Number(n.toFixed(decimals)));
function expectedLines(bill, documentId) {
  return {
    services: bill.ServiceSlips.map((s) => ({
      documentId,
      voucherType: 'CJA-20',
      date: enteredDate(s.Date),
      code: s.CJACode,
      hours: numberText(s.Units, 1),
      rate: '',
      description: s.Description,
    })),
    expenses: bill.ExpenseSlips.map((s) => ({
      documentId,
      voucherType: 'CJA-20',
      date: enteredDate(s.Date),
      code: s.CJACode,
      miles: s.CJACode === 'ExpensesTravelMiles' ? numberText(s.Units, 1) : '',
      amount: s.CJACode === 'ExpensesTravelMiles' ? '' : numberText(s.Units * s.Rate, 2),
      description: s.Description,
    })),
  };
}

test('every slip is entered with live progress and the voucher saved', async () => {
  const start = page.locator('#process-start');
  await start.waitFor({ timeout: 30000 });
  await page.getByText('Ready to process your slips').waitFor();
  await page.locator('.progress-card', { hasText: '15 Services' }).getByText('15 of 15 Pending').waitFor();
  await shot('08-ready-to-process');
  await checkSmallWindow('08-ready-to-process');
  // Slow each line down a little so that the progress can be seen part way.
  await site.hook('__config', { callbackDelayMs: 120 });
  await start.click();
  // Part way: some services entered, some still pending.
  await page.waitForFunction(() => {
    const pending = /(\d+) of 15 Pending/.exec(document.querySelector('.progress-card')?.textContent ?? '');
    return pending !== null && Number(pending[1]) > 0 && Number(pending[1]) < 15;
  });
  await shot('09-processing');
  await page.locator('#process-continue').waitFor({ timeout: 60000 });
  await page.locator('.progress-card', { hasText: '15 Services' }).getByText('Complete').waitFor();
  await page.locator('.progress-card', { hasText: '10 Expenses' }).getByText('Complete').waitFor();
  await page.locator('.progress-card', { hasText: 'Voucher' }).getByText('Done').waitFor();
  await page.getByText('Your slips are on the voucher').waitFor();
  await shot('10-processed');
  await checkSmallWindow('10-processed');

  const bill = await call('GetBill', { BillId: billId });
  const entered = await record();
  assert.equal(entered.rejected.length, 0, JSON.stringify(entered.rejected));
  assert.equal(entered.saves.length, 1);
  const documentId = entered.saves[0].documentId;
  assert.ok(/DocumentID=/i.test(bill.Voucher.DocumentLink), bill.Voucher.DocumentLink);
  const want = expectedLines(bill, documentId);
  assert.deepEqual(entered.services, want.services);
  assert.deepEqual(entered.expenses, want.expenses);
  // The slips as the export had them, in the same order.
  assert.deepEqual(entered.services.map((l) => l.description), services.map((s) => s[3]));
  assert.deepEqual(entered.expenses.map((l) => l.description), expenses.map((e) => e[4]));
  assert.deepEqual(entered.periods, [{ documentId, startDate: '9/3/2024', endDate: '9/23/2024' }]);
});

test('the review shows the voucher, and closing the secure browser lands on the bills list', async () => {
  await page.locator('#process-continue').click();
  await atAddress('/review');
  const review = page.locator('#review-voucher');
  await review.waitFor();
  await page.waitForFunction(() => !document.querySelector('#review-voucher')?.disabled, null, { timeout: 30000 });
  await shot('11-review');
  await checkSmallWindow('11-review');
  await review.click();
  await page.getByText('After careful review, if you are satisfied with your voucher').waitFor();
  await shot('12-reviewing');
  // The user presses the close button that sits on every eVoucher page (the last control there).
  await typeIntoSecureBrowser({ key: 'shift+Tab' }, { key: 'Return' });
  await page.waitForFunction(() => location.hash === '#/bills', null, { timeout: 30000 });
  const row = page.locator('.bill-row').first();
  await row.getByText('Uploaded').waitFor();
  assert.ok((await row.textContent()).includes(caseTitle));
  await shot('13-bills-uploaded');
  await checkSmallWindow('13-bills-uploaded');
  const bill = await call('GetBill', { BillId: billId });
  assert.equal(bill.Summary.Status, 'UPLOADED');
});

// The voucher's id in the bill's link to it.
const documentIdOf = (link) => decodeURIComponent(/DocumentID=([^&$]+)/i.exec(link ?? '')?.[1] ?? '');

test('lines the site refuses are listed with its reasons, and entered once again when it takes them', async () => {
  const refusals = [
    { kind: 'service', description: 'Drafted the motion to suppress', how: 'callbackError', message: 'Hours exceed the daily limit.' },
    { kind: 'expense', description: 'Certified mail to the prosecutor', how: 'callbackError', message: 'A receipt is required for <b>postage</b>.' },
  ];
  // Lines still take a moment each, so the refused line's state shows before the run ends.
  await site.hook('__config', { callbackDelayMs: 150, rejections: refusals });
  // A second bill with the same export; the codes come from the remembered mappings.
  ({ BillId: billId } = await call('CreateBill', { VoucherType: 'CJA-20' }));
  await call('ImportSlips', billId, clioFile, 'clio', 'CJA-20');
  const audit = await call('AuditBill', { BillId: billId });
  assert.ok([...audit.serviceResults, ...audit.expenseResults].every((r) => !r || r.length === 0), JSON.stringify(audit));

  await page.goto(page.url().replace(/#.*$/, `#/bills/${billId}/chooseaccount`));
  // Still logged in: the profiles come without a log-in.
  await page.getByRole('button', { name: `Select ${profileName}` }).click({ timeout: 30000 });
  await page.getByRole('button', { name: `Select ${caseTitle}` }).click({ timeout: 30000 });
  await page.getByRole('button', { name: 'Select Create a new CJA 20' }).click({ timeout: 30000 });
  await page.locator('#process-start').click({ timeout: 30000 });
  await page.locator('.progress-circle[data-state=failed]').first().waitFor({ timeout: 60000 });
  await page.locator('.progress-card', { hasText: '15 Services' }).getByText('1 Failed').waitFor();
  await shot('14-processing-with-failure');

  // The refused slips, each with what the site said of it, shown as text.
  const list = page.getByRole('region', { name: 'Refused slips' });
  await list.waitFor({ timeout: 60000 });
  await page.getByRole('heading', { name: '2 slips refused by eVoucher' }).waitFor();
  assert.equal(await page.getByText('Ah, hooey!').count(), 0);
  const rows = await list.locator('tbody tr').evaluateAll((trs) => trs.map((tr) => Array.from(tr.cells, (td) => td.textContent)));
  assert.deepEqual(rows, [
    ['Service', 'Sep 10, 2024', 'Out of Court - c. Legal Research and Brief Writing', '2.7 hours', 'Drafted the motion to suppress', 'Hours exceed the daily limit.'],
    ['Expense', 'Sep 9, 2024', 'Postage', '$9.50', 'Certified mail to the prosecutor', 'A receipt is required for <b>postage</b>.'],
  ]);
  assert.equal(await list.locator('b').count(), 0);
  await shot('15-refused-slips');
  await checkSmallWindow('15-refused-slips');
  assert.deepEqual((await record()).rejected.map((r) => r.description), refusals.map((r) => r.description));

  // The bill keeps what was refused and why.
  const refusedOf = (bill) =>
    [...bill.ServiceSlips, ...bill.ExpenseSlips].filter((s) => s.Refusal).map((s) => [s.Description, s.Refusal]);
  await waitUntil(async () => refusedOf(await call('GetBill', { BillId: billId })).length === 2, 10000, 'the refusals to be recorded');
  assert.deepEqual(refusedOf(await call('GetBill', { BillId: billId })), refusals.map((r) => [r.description, r.message]));

  // The site takes the lines now: they are entered, the others are found already on the voucher.
  await site.hook('__config', { rejections: [] });
  await page.getByRole('button', { name: 'Enter the refused slips again' }).click();
  await page.locator('#process-continue').waitFor({ timeout: 60000 });
  await page.locator('.progress-card', { hasText: '15 Services' }).getByText('14 already on the voucher').waitFor();
  await page.locator('.progress-card', { hasText: '10 Expenses' }).getByText('9 already on the voucher').waitFor();
  await shot('16-refused-entered-again');
  await checkSmallWindow('16-refused-entered-again');

  const bill = await call('GetBill', { BillId: billId });
  const voucher = await site.hook(`__document?id=${encodeURIComponent(documentIdOf(bill.Voucher.DocumentLink))}`);
  const sortedTexts = (lines) => lines.map((l) => l.description).sort();
  assert.deepEqual(sortedTexts(voucher.services), sortedTexts(services.map((s) => ({ description: s[3] }))));
  assert.deepEqual(sortedTexts(voucher.expenses), sortedTexts(expenses.map((e) => ({ description: e[4] }))));
  await waitUntil(async () => refusedOf(await call('GetBill', { BillId: billId })).length === 0, 10000, 'the refusals to be cleared');
});

nodeTest('no call failed along the way', () => {
  assert.deepEqual(session.messages, []);
});
