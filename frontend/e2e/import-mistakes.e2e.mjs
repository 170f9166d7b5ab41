// The mistakes a user makes with import files, with the real program in browser mode: a picture, a
// letter, an empty file, a file of headings only and one with a short row picked as Clio exports, a
// CJA 20 template picked for a CJA 21 bill, and a template download that cannot reach its server.
// Each is answered in plain words in the import panel, the program's own reason beneath; the panel
// showing an error is checked for accessibility.
import fs from 'node:fs';
import path from 'node:path';
import { execFileSync } from 'node:child_process';
import { after, before, test as nodeTest } from 'node:test';
import assert from 'node:assert/strict';

import * as support from './support.mjs';

const session = support.makeSession('quorvel-import-mistakes-');
const test = support.walk(nodeTest, session);
let page;
let panel;

async function call(method, ...args) {
  const answer = await support.callApp(page, method, ...args);
  assert.equal(answer.error, undefined, `${method}: ${answer.error}`);
  return answer.result;
}

const file = (name, content) => {
  const where = path.join(session.work, name);
  fs.writeFileSync(where, content);
  return where;
};
// A one-pixel PNG picture.
const picture = Buffer.from(
  'iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNkYPhfDwAChwGA60e6kgAAAABJRU5ErkJggg==',
  'base64',
);
const entry = { kind: 'service', date: '09/12/2024', hours: '1.5', category: 'Court Hearing', description: 'Hearing' };
const notClio = 'This file is not a Clio export: it has no Clio column headings (Type, Date, Quantity, \u2026)';

before(async () => {
  // The CJA 21 template is fetched from a port where nothing listens.
  execFileSync(support.required('QUORVEL_SET_TEMPLATE_URL'), ['CJA-21', 'https://127.0.0.1:1/nembra-CJA21-template.xlsx'], {
    env: session.env,
    stdio: 'inherit',
  });
  page = await support.openInterface(session, await support.start(session, support.required('QUORVEL_PROGRAM'), ['--serve']));
  const { systemSettings } = await call('GetApplicationSettings');
  await call('SetDistrictCourt', systemSettings.districtCourts[0]);
  await call('SetAppellateCourt', systemSettings.appellateCourts[0]);
});

after(() => support.closeSession(session));

// Picks a file in the panel and waits for the plain answer; answers the detail shown beneath it.
async function pick(where, plain) {
  await panel.getByRole('button', { name: 'Select Export File' }).click();
  await support.pickFile(page, where);
  const alert = panel.getByRole('alert').filter({ hasText: plain });
  await alert.waitFor();
  assert.equal(await alert.locator('.import-problem-text').textContent(), plain);
  assert.equal(await panel.getByRole('button', { name: 'Import', exact: true }).isDisabled(), true, 'nothing to import');
  assert.equal(await panel.getByLabel('Export file', { exact: true }).inputValue(), path.basename(where), 'the file stays named');
  return (await alert.locator('.import-problem-detail .data').textContent()) ?? '';
}

test('a CJA 21 bill opens its import panel, with Clio chosen', async () => {
  const created = await call('CreateBill', { voucherType: 'CJA-21' });
  await page.goto(page.url().replace(/#.*$/, `#/bills/${created.BillId}`));
  await page.getByRole('button', { name: 'Import Slips' }).click();
  panel = page.getByRole('dialog', { name: 'Import Slips' });
  await panel.waitFor();
  await panel.getByRole('button', { name: 'Clio', exact: true }).click();
});

test('a picture and a letter are not Clio exports, and say so before anything is counted', async () => {
  const pictureDetail = await pick(file('photo.png', picture), notClio);
  assert.ok(pictureDetail.length > 0, 'the reason for support is shown beneath');
  assert.equal(await panel.locator('.import-status').count(), 0, 'no count is shown');
  await support.shot(page, 'import-mistakes-picture');
  assert.deepEqual(await support.accessibilityFaults(page), [], 'the panel showing an error');

  const letterDetail = await pick(file('letter.txt', 'Dear court,\nplease find my bill attached.\n'), notClio);
  assert.match(letterDetail, /line 2/);
});

test('an empty file and a file of headings only have no slips', async () => {
  await pick(file('empty.csv', ''), 'This file has no slips: it is empty');
  await pick(file('headings.csv', support.clioExport([])), 'This file has no slips: it holds only column headings');
});

test('a short row is named as a spreadsheet numbers it, with what to do', async () => {
  const short = support.clioExport([entry]) + 'TimeEntry,09/13/2024,2,Research,,,Memo,,,,,,,,,\r\n';
  const detail = await pick(file('short.csv', short), 'row 3 has 16 columns, the headings have 17: export the file again from Clio');
  assert.match(detail, /16 fields, not 17/);
  // A good file afterwards is counted as usual, and the mistake is forgotten.
  await panel.getByRole('button', { name: 'Select Export File' }).click();
  await support.pickFile(page, file('good.csv', support.clioExport([entry])));
  await panel.locator('.import-status').filter({ hasText: '1 Slip' }).waitFor();
  assert.equal(await panel.getByRole('alert').count(), 0);
});

test('a CJA 20 template is refused for a CJA 21 bill, both types named', async () => {
  await panel.getByRole('button', { name: 'Excel', exact: true }).click();
  await pick(
    path.join(support.required('QUORVEL_TEMPLATES'), 'nembra-CJA20-template.xlsx'),
    'This is a CJA 20 template and this bill is a CJA 21 voucher: download the CJA 21 template (in the Excel guide below), fill it in and import that',
  );
});

test('a template download that cannot reach its server says so on screen', async () => {
  await panel.getByRole('button', { name: 'How to export slips from Excel' }).click();
  await panel.getByRole('button', { name: 'CJA 21 Excel Template' }).click();
  const notice = panel.locator('.template-notice').filter({ hasText: 'could not be downloaded' });
  await notice.waitFor();
  assert.equal(await notice.getAttribute('role'), 'alert');
  assert.equal(
    await notice.locator('.template-notice-text').textContent(),
    'The template could not be downloaded: no connection to the template server',
  );
  assert.match(await notice.locator('.template-notice-detail .data').textContent(), /^download failed with: /);
  await notice.scrollIntoViewIfNeeded();
  await support.shot(page, 'import-mistakes-template-download');
});
