// The bill editor with the real program in browser mode: slips imported through the import panel
// from a Clio export and an Excel workbook, codes assigned with automatic mapping, a slip edited,
// slips moved and deleted, the health check with findings that lead back to the slips and hours
// rounded to tenths in one click, a slip eVoucher refused marked, and the bill deleted. Every page
// leaves a screenshot; at the smallest window size it is checked for controls that overlap or are
// cut off.
import fs from 'node:fs';
import path from 'node:path';
import { after, before, test as nodeTest } from 'node:test';
import assert from 'node:assert/strict';

import * as support from './support.mjs';

const session = support.makeSession('quorvel-bill-editor-');
const test = support.walk(nodeTest, session);
let page;
let billId;
const shot = (name) => support.shot(page, `bill-${name}`);
const checkSmallWindow = (label) => support.checkSmallWindow(page, `bill-${label}`);
const hash = () => support.hash(page);

async function call(method, ...args) {
  const answer = await support.callApp(page, method, ...args);
  assert.equal(answer.error, undefined, `${method}: ${answer.error}`);
  return answer.result;
}
const bill = () => call('GetBill', { BillId: billId });

// Eight service entries in three categories (one without a description), four expenses (one of
// them mileage, which comes coded) and one note, which the bill keeps as a skipped slip.
const clioFile = path.join(session.work, 'activities.csv');
const clioEntries = [
  { kind: 'service', date: '09/12/2024', hours: '1.5', category: 'Court Hearing', description: 'Detention hearing' },
  { kind: 'service', date: '09/13/2024', hours: '2', category: 'Client Meeting', description: 'Met client at the jail' },
  { kind: 'service', date: '09/16/2024', hours: '0.7', category: 'Court Hearing', description: 'Status conference' },
  { kind: 'service', date: '09/17/2024', hours: '3.2', category: 'Research', description: 'Suppression research' },
  { kind: 'service', date: '09/18/2024', hours: '1', category: 'Client Meeting', description: '' },
  { kind: 'service', date: '09/19/2024', hours: '2.5', category: 'Research', description: 'Drafted the motion' },
  { kind: 'service', date: '09/20/2024', hours: '1.1', category: 'Court Hearing', description: 'Motion hearing' },
  { kind: 'service', date: '09/23/2024', hours: '0.4', category: 'Client Meeting', description: 'Call with client' },
  { kind: 'expense', date: '09/12/2024', units: '42', category: 'MILE', description: 'Drive to the courthouse' },
  { kind: 'expense', date: '09/13/2024', units: '120', price: '0.1', category: 'Copies', description: 'Discovery copies' },
  { kind: 'expense', date: '09/16/2024', units: '1', price: '9.5', category: 'Postage', description: 'Certified mail' },
  { kind: 'expense', date: '09/20/2024', units: '1', price: '25', category: 'Copies', description: 'Transcript copies' },
  { kind: 'note', date: '09/20/2024', description: 'Remember to call the clerk' },
];

before(async () => {
  fs.writeFileSync(clioFile, support.clioExport(clioEntries));
  page = await support.openInterface(session, await support.start(session, support.required('QUORVEL_PROGRAM'), ['--serve']));
  // A user who has set up both courts already.
  const { systemSettings } = await call('GetApplicationSettings');
  await call('SetDistrictCourt', systemSettings.districtCourts[0]);
  await call('SetAppellateCourt', systemSettings.appellateCourts[0]);
});

after(() => support.closeSession(session));

const tab = (name) => page.locator(`#bill-tabs-tab-${name}`);
const rows = (table) => page.locator(`.${table}-table tbody tr`);

async function openPanelAndImport(source, file, expectedStatus) {
  const panel = page.getByRole('dialog', { name: 'Import Slips' });
  await panel.waitFor();
  await panel.getByRole('button', { name: source, exact: true }).click();
  await panel.getByRole('button', { name: 'Select Export File' }).click();
  await support.pickFile(page, file);
  await panel.locator('.import-status').filter({ hasText: expectedStatus }).waitFor();
  return panel;
}

test('a new CJA 20 bill opens empty, and a Clio export comes in through the import panel', async () => {
  await page.goto(page.url().replace(/#.*$/, '#/bills'));
  await page.getByRole('button', { name: 'Add Your First Bill' }).click();
  await page.getByRole('button', { name: 'CJA 20' }).click();
  await page.locator('.bill-row .open-bill').first().click();
  await page.getByRole('button', { name: 'Import Slips' }).waitFor();
  billId = Number(/#\/bills\/(\d+)/.exec(hash())[1]);
  assert.equal(await page.locator('h1').textContent(), 'CJA 20');
  assert.equal(await page.getByRole('button', { name: 'Check the bill' }).count(), 0, 'no button strip without slips');
  await shot('01-empty');
  await checkSmallWindow('01-empty');

  await page.getByRole('button', { name: 'Import Slips' }).click();
  const panel = page.getByRole('dialog', { name: 'Import Slips' });
  await panel.waitFor();
  assert.equal(await panel.getByRole('button', { name: 'Excel', exact: true }).getAttribute('aria-pressed'), 'true');
  await panel.getByRole('button', { name: 'How to export slips from Excel' }).waitFor();
  // The Clio export picked while Excel is chosen: the panel names it and switches to Clio.
  await panel.getByRole('button', { name: 'Select Export File' }).click();
  await page.locator('[data-quorvel-file-dialog]').waitFor();
  await shot('03-file-dialog');
  await support.pickFile(page, clioFile);
  await panel.getByText('This looks like a Clio export').waitFor();
  assert.equal(await panel.getByLabel('Export file', { exact: true }).inputValue(), 'activities.csv');
  await shot('03b-import-panel-looks-like-clio');
  await panel.getByRole('button', { name: 'Switch to Clio' }).click();
  await panel.locator('.import-status').filter({ hasText: '13 Slips' }).waitFor();
  assert.equal(await panel.getByRole('button', { name: 'Clio', exact: true }).getAttribute('aria-pressed'), 'true');
  await panel.getByRole('button', { name: 'How to export slips from Clio' }).click();
  await shot('02-import-panel-clio-guide');
  await shot('04-import-panel-file-chosen');
  await panel.getByRole('button', { name: 'Import', exact: true }).click();
  await panel.waitFor({ state: 'hidden' });
  await page.getByRole('status').filter({ hasText: '12 slips imported (8 services, 4 expenses), 1 skipped' }).waitFor();

  await page.getByText('Service (8 slips)').waitFor();
  assert.equal(await tab('expenses').textContent(), 'Expense (4 slips)');
  assert.equal(await tab('skipped').textContent(), 'Skipped (1 slip)');
  assert.equal(await rows('service').count(), 8);
  await shot('05-services');
  await checkSmallWindow('05-services');

  await tab('skipped').click();
  const skipped = rows('skipped').first();
  await skipped.waitFor();
  const errors = await skipped.locator('td').nth(1).textContent();
  assert.ok(errors.trim().length > 0, 'the skipped slip shows why it was skipped');
  assert.ok((await skipped.textContent()).includes('Remember to call the clerk'));
  await shot('06-skipped');
});

test('the file picker takes the keyboard, Escape cancels it alone, and a reload brings back no picker', async () => {
  const panel = page.getByRole('dialog', { name: 'Import Slips' });
  const picker = page.locator('[data-quorvel-file-dialog]');
  const focusInPicker = () => page.evaluate(() => document.activeElement?.closest('[data-quorvel-file-dialog]') !== null);
  const askForFile = async () => {
    await page.getByRole('button', { name: 'Import', exact: true }).click();
    await panel.waitFor();
    await panel.getByRole('button', { name: 'Select Export File' }).click();
    await picker.waitFor();
    return picker.getAttribute('data-quorvel-file-dialog');
  };

  await askForFile();
  assert.equal(await focusInPicker(), true, 'the picker has the focus');
  for (let i = 0; i < 4; i++) {
    await page.keyboard.press('Tab');
    assert.equal(await focusInPicker(), true, `Tab ${i + 1} stays in the picker`);
  }
  await page.keyboard.press('Escape');
  await picker.waitFor({ state: 'detached' });
  // The panel behind is still open: its button asks again once the cancelled request has answered.
  await panel.getByRole('button', { name: 'Select Export File' }).click();
  await picker.waitFor();
  const before = await picker.getAttribute('data-quorvel-file-dialog');

  // Reloaded with the picker open: the page that asked is gone, and so is its request.
  await page.reload();
  await page.getByRole('button', { name: 'Import', exact: true }).waitFor();
  assert.equal(await picker.count(), 0, 'no picker after the reload');
  // Events reach the page in order: once its own new request shows, an old one would have too.
  const after = await askForFile();
  assert.equal(await picker.count(), 1);
  assert.notEqual(after, before);
  const settled = await page.evaluate(async (id) => {
    const response = await fetch(`/api/file/cancel?id=${id}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json', 'X-Quorvel-Token': sessionStorage.getItem('quorvel.token') },
      body: '{}',
    });
    return response.status;
  }, before);
  assert.equal(settled, 404, 'the request of the page before the reload was cancelled when it went');
  await page.keyboard.press('Escape');
  await picker.waitFor({ state: 'detached' });
  assert.equal(await panel.isVisible(), true);
  // With no picker open, Escape closes the panel as before.
  await page.keyboard.press('Escape');
  await panel.waitFor({ state: 'hidden' });
});

test('an Excel workbook made from the CJA 20 template adds its slips to the bill', async () => {
  const before = await bill();
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  const panel = await openPanelAndImport('Excel', path.join(support.required('QUORVEL_TEMPLATES'), 'nembra-CJA20-template.xlsx'), /\d+ Slips?/);
  await panel.getByRole('button', { name: 'How to export slips from Excel' }).waitFor();
  const status = await panel.locator('.import-status').textContent();
  const count = Number(/(\d+)/.exec(status)[1]);
  await shot('07-import-panel-excel');
  await panel.getByRole('button', { name: 'Import', exact: true }).click();
  await panel.waitFor({ state: 'hidden' });
  await page.waitForFunction(
    ([s, e, k, total]) => {
      const n = (id) => Number(/\((\d+) slips?\)/.exec(document.querySelector(`#bill-tabs-tab-${id}`)?.textContent ?? '')?.[1] ?? -1);
      return n('services') + n('expenses') + n('skipped') === s + e + k + total;
    },
    [before.ServiceSlips.length, before.ExpenseSlips.length, (before.SkippedSlips ?? []).length, count],
  );
  const after = await bill();
  assert.equal(after.ServiceSlips.length + after.ExpenseSlips.length + (after.SkippedSlips ?? []).length,
    before.ServiceSlips.length + before.ExpenseSlips.length + (before.SkippedSlips ?? []).length + count);
  // Keep the rest of the walk to the Clio slips alone.
  await call('DeleteAllSlips', { BillId: billId });
  await call('ImportSlips', billId, clioFile, 'clio', 'CJA-20');
  await page.reload();
  await page.getByText('Service (8 slips)').waitFor();
});

test('the same export chosen again: the panel says which slips the bill holds, and only the rest come in', async () => {
  const already = (panel) => panel.locator('.already-on-bill [role=status]');
  const importButton = (panel) => panel.getByRole('button', { name: 'Import', exact: true });
  const count = (b) => b.ServiceSlips.length + b.ExpenseSlips.length + (b.SkippedSlips ?? []).length;

  // Every slip of the file is on the bill: nothing to import unless told to.
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  let panel = await openPanelAndImport('Clio', clioFile, '13 Slips');
  await already(panel).filter({ hasText: '13 slips are already on this bill and will not be imported again' }).waitFor();
  assert.equal(await importButton(panel).isDisabled(), true);
  await panel.getByRole('checkbox', { name: 'Import them anyway' }).check();
  assert.equal(await importButton(panel).isDisabled(), false);
  await shot('07b-import-panel-already-on-bill');
  await page.keyboard.press('Escape');
  await panel.waitFor({ state: 'hidden' });

  // The last service gone from the bill: it alone comes in again.
  await call('DeleteSlip', { BillId: billId, SlipId: 7, SlipType: 'Service' });
  await page.reload();
  await page.getByText('Service (7 slips)').waitFor();
  const before = await bill();
  await page.getByRole('button', { name: 'Import', exact: true }).click();
  panel = await openPanelAndImport('Clio', clioFile, '13 Slips');
  await already(panel).filter({ hasText: '12 slips are already on this bill and will not be imported again' }).waitFor();
  assert.equal(await panel.getByRole('checkbox', { name: 'Import them anyway' }).isChecked(), false);
  await importButton(panel).click();
  await panel.waitFor({ state: 'hidden' });
  await page.locator('.import-notice').getByText('12 slips were already on this bill and were not imported again').waitFor();
  await page.getByText('Service (8 slips)').waitFor();
  await shot('07c-import-left-out');
  const after = await bill();
  assert.equal(count(after), count(before) + 1);
  assert.equal(after.ServiceSlips[7].Description, 'Call with client');
});

// Where the columns of a slip table begin, left to right.
const columnStarts = (table) =>
  page.locator(`.${table}-table thead th`).evaluateAll((cells) => cells.map((cell) => Math.round(cell.getBoundingClientRect().left)));

test('a code assigned with automatic mapping codes every slip of that category', async () => {
  await tab('services').click();
  const columnsBefore = await columnStarts('service');
  await rows('service').first().locator('.mapping-target').click();
  const dialog = page.getByRole('dialog', { name: 'Please choose a CJA Code for this Service Slip' });
  await dialog.waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Save' }).isDisabled(), true);
  assert.equal(await dialog.locator('#automatically-map').isChecked(), true);
  // From the keyboard: the codes are one Tab stop, the arrows move the choice, Tab goes on to Save.
  await dialog.locator('#automatically-map').focus();
  await page.keyboard.press('Tab');
  assert.equal(await dialog.getByRole('radio', { name: 'In-Court - a. Arraignment and/or Plea' }).evaluate((el) => el === document.activeElement), true);
  await page.keyboard.press('ArrowDown');
  await page.keyboard.press('ArrowDown');
  assert.equal(await dialog.getByRole('radio', { name: 'In-Court - c. Motion Hearings' }).isChecked(), true);
  await support.shotBothSizes(page, 'bill-08-code-dialog');
  await page.keyboard.press('Tab');
  assert.equal(await dialog.getByRole('button', { name: 'Save' }).evaluate((el) => el === document.activeElement), true);
  await page.keyboard.press('Enter');
  await dialog.waitFor({ state: 'hidden' });
  const coded = async () => (await bill()).ServiceSlips.map((s) => [s.Category, s.CJACode]);
  let services = [];
  for (let i = 0; i < 50; i++) {
    services = await coded();
    if (services.filter(([c]) => c === 'Court Hearing').every(([, code]) => code === 'ServicesMotionHours')) break;
    await page.waitForTimeout(100);
  }
  for (const [category, code] of services) {
    assert.equal(code, category === 'Court Hearing' ? 'ServicesMotionHours' : '', `${category}`);
  }
  const courtRows = rows('service').filter({ hasText: 'Court Hearing' });
  await page.waitForFunction(() =>
    Array.from(document.querySelectorAll('.service-table tbody tr'))
      .filter((row) => row.textContent.includes('Court Hearing'))
      .every((row) => row.querySelector('.mapping-target')?.textContent === 'In-Court - c. Motion Hearings'),
  );
  assert.equal(await courtRows.count(), 3);
  assert.deepEqual(await columnStarts('service'), columnsBefore, 'assigning a code moves no column');
  // The code's whole name is the button's name, however the badge cuts it on the screen.
  assert.equal(await courtRows.first().getByRole('button', { name: 'In-Court - c. Motion Hearings', exact: true }).count(), 1);

  // Two ticked rows, the strip's button, and the box unticked: both positions, no mapping.
  await page.locator('#serviceSlipSelection1').check();
  await page.locator('#serviceSlipSelection4').check();
  await page.locator('#btn-service-multi').filter({ hasText: 'Assign CJA Code to 2 services' }).click();
  const many = page.getByRole('dialog', { name: 'Please choose a CJA Code for these Service Slips' });
  await many.waitFor();
  assert.equal(await many.getByRole('button', { name: 'Save' }).isDisabled(), true, 'no code chosen after the last save');
  await many.locator('#automatically-map').uncheck();
  await many.getByRole('radio', { name: 'Out of Court - a. Interviews and Conferences' }).click();
  await many.getByRole('button', { name: 'Save' }).click();
  await many.waitFor({ state: 'hidden' });
  await page.waitForFunction(() => document.querySelectorAll('.service-table .mapping-target')[4]?.textContent === 'Out of Court - a. Interviews and Conferences');
  const after = (await bill()).ServiceSlips;
  assert.equal(after[1].CJACode, 'ServicesInterviewHours');
  assert.equal(after[4].CJACode, 'ServicesInterviewHours');
  assert.equal(after[7].CJACode, '', 'no mapping was remembered for the other client meeting');
  const { userSettings } = await call('GetApplicationSettings');
  assert.equal(userSettings.mappings.Service['Court Hearing'], 'ServicesMotionHours');
  assert.equal(userSettings.mappings.Service['Client Meeting'], undefined);
  await shot('09-codes-assigned');
});

test('an edited slip keeps its new hours and description and gets the rate of its date back', async () => {
  const before = (await bill()).ServiceSlips[3];
  await rows('service').nth(3).getByRole('button', { name: /^Edit slip of/ }).click();
  const dialog = page.getByRole('dialog', { name: 'Edit Slip' });
  await dialog.waitFor();
  assert.equal(await dialog.locator('#edit-slip-date').inputValue(), '09/17/2024');
  await dialog.locator('#edit-slip-units').fill('0');
  await dialog.getByText('Invalid hours').waitFor();
  assert.equal(await dialog.getByRole('button', { name: 'Save' }).isDisabled(), true);
  await dialog.locator('#edit-slip-units').fill('4.25');
  await dialog.locator('#edit-slip-rate').fill('1');
  await dialog.locator('#edit-slip-description').fill('Research for the suppression motion');
  assert.equal(await dialog.locator('#edit-slip-amount').inputValue(), '4.25');
  await shot('10-edit-slip');
  await dialog.getByRole('button', { name: 'Save' }).click();
  await dialog.waitFor({ state: 'hidden' });
  await rows('service').nth(3).filter({ hasText: 'Research for the suppression motion' }).waitFor();
  const after = (await bill()).ServiceSlips[3];
  assert.equal(after.Units, 4.25);
  assert.equal(after.Rate, before.Rate, 'the rate of the slip date is applied again');
  assert.ok(before.Rate > 1);
  assert.equal(after.Date, before.Date);
  const text = await rows('service').nth(3).textContent();
  assert.ok(text.includes('4.25') && text.includes(`$${before.Rate.toFixed(2)}`), text);
});

test('slips move between the lists and are deleted, one by one and as a selection', async () => {
  // The last client meeting becomes an expense, the skipped note becomes an expense too.
  // The question says what the hours at their rate become as an expense.
  const leaving = (await bill()).ServiceSlips[7];
  const hours = Number(leaving.Units.toFixed(2));
  await rows('service').nth(7).getByRole('button', { name: /^Move slip of/ }).click();
  const confirm = page.getByRole('dialog', { name: 'Move Service Slip' });
  await confirm
    .getByText(
      `${hours} hours at $${leaving.Rate.toFixed(2)} becomes an expense of $${(hours * leaving.Rate).toFixed(2)}. ` +
        'Are you sure you want to move this Service Slip to Expenses?',
      { exact: true },
    )
    .waitFor();
  await shot('11-confirm-move');
  await confirm.getByRole('button', { name: 'Yes' }).click();
  await page.getByText('Service (7 slips)').waitFor();
  assert.equal(await tab('expenses').textContent(), 'Expense (5 slips)');

  await tab('skipped').click();
  await rows('skipped').first().getByRole('button', { name: /^Move slip of/ }).click();
  await page.getByRole('dialog', { name: 'Move Skipped Slip' }).getByRole('button', { name: 'Yes' }).click();
  await page.getByText('Skipped (0 slips)').waitFor();
  assert.equal(await tab('expenses').textContent(), 'Expense (6 slips)');

  // Delete the moved slips again: tick them and remove the selection.
  await tab('expenses').click();
  const expenses = (await bill()).ExpenseSlips;
  const moved = expenses.map((s, i) => [s, i]).filter(([s]) => s.Description === 'Call with client' || s.Description === 'Remember to call the clerk').map(([, i]) => i);
  assert.equal(moved.length, 2);
  for (const i of moved) await page.locator(`#expenseSlipSelection${i}`).check();
  await page.getByRole('button', { name: 'Remove all' }).click();
  const remove = page.getByRole('dialog', { name: 'Remove selected Slips' });
  await remove.getByText('Are you sure you want to remove the selected Slips from this Bill?').waitFor();
  await remove.getByRole('button', { name: 'Yes' }).click();
  await page.getByText('Expense (4 slips)').waitFor();
  assert.equal(await page.locator('.expense-table input[type=checkbox]:checked').count(), 0, 'ticks are cleared after a removal');
  const left = (await bill()).ExpenseSlips.map((s) => s.Description);
  assert.deepEqual(left, ['Drive to the courthouse', 'Discovery copies', 'Certified mail', 'Transcript copies']);

  // One service deleted by its own icon.
  await tab('services').click();
  await rows('service').nth(6).getByRole('button', { name: /^Delete slip of/ }).click();
  await page.getByRole('dialog', { name: 'Delete Service Slip' }).getByRole('button', { name: 'Yes' }).click();
  await page.getByText('Service (6 slips)').waitFor();
  assert.ok(!(await bill()).ServiceSlips.some((s) => s.Description === 'Motion hearing'));
});

test('the health check lists its findings, leads back to the slips, and passes once they are fixed', async () => {
  await page.getByRole('button', { name: 'Check the bill' }).click();
  await page.locator('#health-check-issues').waitFor();
  assert.match(hash(), new RegExp(`^#/bills/${billId}/audit$`));
  assert.equal(await page.locator('#health-check-continue').count(), 0);
  const findings = page.locator('[id^=check-row-][data-verified=false]');
  const texts = await findings.allTextContents();
  // Uncoded: the two research slips; without description: the fifth service; uncoded expenses: copies, postage, copies.
  // Each finding names its slip by date and the start of its description.
  const { ServiceSlips: services, ExpenseSlips: expenses } = await bill();
  const named = (text, slip) => text.includes(slip.Description.slice(0, 15)) && text.includes(slip.Date.startsWith('2024-09-') ? `Sep ${Number(slip.Date.slice(8, 10))}, 2024` : '?');
  assert.equal(services[4].Description, '');
  assert.ok(texts.some((t) => t.startsWith('Service \u00b7 Sep 18, 2024') && t.includes('This slip does not have a description')), texts.join('\n'));
  assert.ok(texts.some((t) => named(t, services[3]) && t.includes('This slip does not have a CJA code')), texts.join('\n'));
  assert.ok(texts.some((t) => named(t, expenses[1]) && t.includes('This slip does not have a CJA code')), texts.join('\n'));
  assert.ok(!texts.some((t) => named(t, expenses[0])), 'the mileage slip came coded');
  assert.ok(!texts.some((t) => /slip \d/.test(t)), 'every slip has a date or a description');
  await shot('12-health-check-issues');
  await checkSmallWindow('12-health-check-issues');

  // A finding of an expense leads to that slip in the expenses tab, highlighted.
  await findings.filter({ hasText: expenses[1].Description }).first().click();
  await page.waitForFunction((id) => location.hash === `#/bills/${id}/expenses?slip=1`, billId);
  assert.equal(await tab('expenses').getAttribute('aria-selected'), 'true');
  const focused = page.locator('.expense-table tr.slip-focused');
  assert.equal(await focused.getAttribute('data-slip-id'), '1');
  assert.ok(await focused.isVisible());
  await shot('12b-finding-opened');

  // Fix everything: codes for the remaining categories (remembered), and the missing description.
  for (const [index, code] of [[1, 'Photocopies'], [2, 'Postage']]) {
    await rows('expense').nth(index).locator('.mapping-target').click();
    const dialog = page.getByRole('dialog', { name: 'Please choose a CJA Code for this Expense Slip' });
    await dialog.getByRole('radio', { name: code, exact: true }).click();
    await dialog.getByRole('button', { name: 'Save' }).click();
    await dialog.waitFor({ state: 'hidden' });
  }
  await tab('services').click();
  await rows('service').nth(3).locator('.mapping-target').click();
  const research = page.getByRole('dialog', { name: 'Please choose a CJA Code for this Service Slip' });
  await research.getByRole('radio', { name: 'Out of Court - c. Legal Research and Brief Writing' }).click();
  await research.getByRole('button', { name: 'Save' }).click();
  await research.waitFor({ state: 'hidden' });
  await rows('service').nth(4).getByRole('button', { name: /^Edit slip of/ }).click();
  const edit = page.getByRole('dialog', { name: 'Edit Slip' });
  await edit.locator('#edit-slip-description').fill('   ');
  await edit.getByText('Invalid description').waitFor();
  await edit.locator('#edit-slip-description').fill('Reviewed the discovery with the client');
  await edit.getByRole('button', { name: 'Save' }).click();
  await edit.waitFor({ state: 'hidden' });
  await rows('service').nth(4).filter({ hasText: 'Reviewed the discovery' }).waitFor();
  await shot('13-fixed');

  // Left: the hours of the edited slip (4.25), which eVoucher takes only in tenths: a warning that
  // still stands in the way, put right in one click.
  await page.getByRole('button', { name: 'Check the bill' }).click();
  await page.locator('#health-check-issues').waitFor();
  const rounding = page.locator('[id^=check-row-][data-verified=false]');
  assert.equal(await rounding.count(), 1, (await rounding.allTextContents()).join('\n'));
  assert.equal(await rounding.getAttribute('data-level'), 'WARNING');
  assert.ok((await rounding.textContent()).includes('eVoucher takes hours in tenths'), await rounding.textContent());
  assert.equal(await page.locator('#health-check-continue').count(), 0);
  await shot('13b-health-check-rounding');
  await checkSmallWindow('13b-health-check-rounding');
  await rounding.getByRole('button', { name: /^Round/ }).click();
  await page.locator('#health-check-passed').filter({ hasText: 'Everything looks great!' }).waitFor();
  assert.ok(Math.abs((await bill()).ServiceSlips[3].Units - 4.3) < 1e-6, 'the hours are rounded half up to a tenth');
  assert.equal(await page.locator('[id^=check-row-][data-verified=false]').count(), 0);
  await shot('14-health-check-passed');
  await checkSmallWindow('14-health-check-passed');
  await page.locator('#health-check-continue').click();
  await page.waitForFunction((id) => location.hash === `#/bills/${id}/chooseaccount`, billId);
});

test('the kind of representation chosen on the bill sets the case compensation maximum the health check compares with', async () => {
  await page.goto(page.url().replace(/#.*$/, `#/bills/${billId}`));
  const kind = page.getByRole('combobox', { name: 'Kind of representation' });
  await kind.selectOption({ label: 'Felony (or non-capital habeas)' });
  await page.waitForFunction(() => document.querySelector('#representation-kind')?.value === 'felony' && !document.querySelector('#representation-kind').disabled);
  assert.equal((await bill()).Summary.RepresentationKind, 'felony');
  await shot('14b-representation-kind');
  // A hundred hours more than the bill holds: past the maximum for the 2024 work.
  const before = await bill();
  const heavier = structuredClone(before);
  heavier.ServiceSlips[0].Units += 100;
  await call('UpdateBill', { BillId: billId, Bill: heavier });
  await page.getByRole('button', { name: 'Check the bill' }).click();
  await page.locator('#health-check-warnings').waitFor();
  const finding = page.locator('[id^=check-row-][data-level=WARNING]').filter({ hasText: 'case compensation maximum' });
  const text = await finding.textContent();
  assert.match(text, /^This bill.*Services total \$[\d,]+\.\d\d pass the \$13,400\.00 case compensation maximum for a felony: the voucher needs a waiver/, text);
  assert.equal(await page.locator('#health-check-continue').count(), 1);
  await shot('14c-health-check-maximum');
  await call('UpdateBill', { BillId: billId, Bill: before });
});

test('a slip eVoucher refused is marked in the bill with the reason, and counted in the bills list', async () => {
  const reason = 'A receipt is required for copies.';
  await call('RecordUploadOutcome', {
    BillId: billId,
    ServiceSlips: [],
    ExpenseSlips: [{ Index: 0, Entered: true, Refusal: '' }, { Index: 1, Entered: false, Refusal: reason }],
  });
  await page.goto(page.url().replace(/#.*$/, `#/bills/${billId}`));
  const notice = page.locator('#bill-refused');
  await notice.getByText('1 slip refused by eVoucher').waitFor();
  assert.ok((await notice.locator('li').textContent()).endsWith(`: ${reason}`));
  // The notice leads to the slip, and the slip's row carries the reason.
  await notice.getByRole('button').first().click();
  await page.waitForFunction((id) => location.hash === `#/bills/${id}/expenses?slip=1`, billId);
  const mark = page.locator('.expense-table tr[data-slip-id="1"]').getByRole('img', { name: `Refused by eVoucher: ${reason}` });
  await mark.focus();
  await page.getByRole('tooltip').filter({ hasText: reason }).waitFor();
  await shot('16-refused-slip');
  await checkSmallWindow('16-refused-slip');

  await page.goto(page.url().replace(/#.*$/, '#/bills'));
  await page.locator('.bill-row .bill-refused').filter({ hasText: '1 slip refused by eVoucher' }).waitFor();
  await shot('17-bills-refused');
});

test('the Summary adds the bill up by form category to the totals the bills list shows', async () => {
  await page.goto(page.url().replace(/#.*$/, '#/bills'));
  await page.locator('.bill-row .slip-total').first().waitFor();
  const listed = await page.locator('.bill-row .slip-total').allTextContents();
  assert.equal(listed.length, 2, listed.join(' '));
  await page.goto(page.url().replace(/#.*$/, `#/bills/${billId}`));
  await tab('summary').click();
  const summary = page.locator('.bill-summary');
  const amount = (category) => summary.locator(`tr[data-category="${category}"] td`).last().textContent();
  await summary.locator('tr[data-category="GrandTotal"]').waitFor();
  assert.equal(await amount('ServicesTotal'), listed[0]);
  assert.equal(await amount('ExpensesTotal'), listed[1]);
  // Every in-court and out-of-court line of the form is there, coded slips or not.
  assert.equal(await summary.locator('tbody.section-InCourt tr[data-category^="Services"]').count(), 8);
  assert.equal(await summary.locator('tbody.section-OutOfCourt tr[data-category^="Services"]').count(), 5);
  const answer = await call('GetBillSummary', { BillId: billId });
  const grand = answer.Rows.find((row) => row.Category === 'GrandTotal');
  assert.equal(Math.round(grand.Amount * 100), Math.round((answer.ServicesTotal + answer.ExpensesTotal) * 100));
  const split = await summary.getByRole('img', { name: /^How the bill splits: / }).getAttribute('aria-label');
  assert.ok(split.includes('In court $') && split.includes('Expenses $'), split);
  await shot('18-summary');
  await checkSmallWindow('18-summary');

  // The statement is saved in the Downloads folder as a workbook, and the page says where.
  await summary.getByRole('button', { name: 'Save itemized statement' }).click();
  const saved = summary.getByRole('status').filter({ hasText: 'The itemized statement was saved as ' });
  await saved.waitFor();
  const where = (await saved.locator('.statement-notice-text').textContent()).replace('The itemized statement was saved as ', '');
  assert.equal(path.dirname(where), path.join(session.work, 'downloads'));
  assert.ok(path.basename(where).startsWith('Itemized statement') && where.endsWith('.xlsx'), where);
  assert.equal(fs.readFileSync(where).subarray(0, 2).toString(), 'PK');
  await shot('19-statement-saved');
});

test('the bill is deleted from its own page and leaves the list', async () => {
  await page.goto(page.url().replace(/#.*$/, `#/bills/${billId}`));
  await page.getByRole('button', { name: 'Delete Bill' }).click();
  const confirm = page.getByRole('dialog', { name: 'Delete Bill' });
  await confirm.getByText('Are you sure you want to delete this Bill?').waitFor();
  await shot('15-confirm-delete-bill');
  await confirm.getByRole('button', { name: 'Yes' }).click();
  await page.getByRole('button', { name: 'Add Your First Bill' }).waitFor();
  assert.equal(hash(), '#/bills');
  assert.deepEqual(await call('GetBills'), []);
});

nodeTest('no call failed along the way', () => {
  assert.deepEqual(session.messages, []);
});
