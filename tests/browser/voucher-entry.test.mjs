// Entering a voucher through the page script: service and expense lines, descriptions, refused
// lines, the grid callback hooks, the period, the save and the readers of entered lines.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { after, before, beforeEach, describe, test } from 'node:test';

import { base64, launchBrowser, logIn, openPage, startSite } from './harness.mjs';

let site;
let browser;

// The stand-in's type lists, as its voucher pages' combo boxes hold them.
const siteData = JSON.parse(fs.readFileSync(new URL('../fixtures/evoucher-site/data.json', import.meta.url), 'utf8'));

before(async () => {
  site = await startSite();
  browser = await launchBrowser();
});
after(async () => {
  await browser?.close();
  site?.stop();
});
beforeEach(async () => {
  await site.reset();
  await browser.context.clearCookies();
  await logIn(browser.context, site);
});

// Opens an existing voucher (876 is a CJA-20 draft, 878 a CJA-21 draft) with both grids hooked.
async function openVoucher(documentId = 876, page = 'CJA20Detail') {
  const p = await openPage(browser.context);
  await p.page.goto(`${site.base}/Pages/Vouchering/${page}.aspx?DocumentID=${documentId}`);
  await p.waitForEvent('onPageLoaded');
  await p.page.evaluate(() => {
    quorvel_instrumentCallback('service');
    quorvel_instrumentCallback('expense');
  });
  return p;
}

// Sends one call the way the main program does, as script text, and waits for the grid's answer.
async function call(p, expression, answer) {
  const from = p.events.length;
  await p.page.evaluate(expression);
  return p.waitForEvent(answer, { from });
}

const added = (args) => args.event && args.event.command === 'ADDNEWROW';

describe('new voucher', () => {
  test('the new-voucher address opens a draft and moves to its address with DocumentID', async () => {
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Vouchering/CJA20Detail.aspx?AppointmentID=2031145`);
    assert.match(p.page.url(), /\/Pages\/Vouchering\/CJA20Detail\.aspx\?DocumentID=9001$/);
    assert.deepEqual((await site.record()).drafts, [{ documentId: '9001', appointmentId: '2031145', voucherType: 'CJA-20' }]);
    await p.page.goto(`${site.base}/Pages/Vouchering/Appointment.aspx?AppointmentID=2031145`);
    await p.page.evaluate(() => quorvel_getVouchers());
    const { values } = await p.waitForEvent('onVouchers');
    assert.deepEqual(values.map((v) => v.documentID), [876, 878, 9001]);
    await p.page.close();
  });
});

describe('service lines', () => {
  test('CJA-20 chooses the service type and leaves the rate alone', async () => {
    const p = await openVoucher();
    await p.page.fill('input[name*=txtServiceRate]', 'untouched');
    const answer = await call(p, `quorvel_addService('CJA-20', '1/2/2024', 'ServicesTrialHours', 1.5, 158.0, '${base64('Trial')}')`, 'onServiceAdded');
    assert.deepEqual(answer, { event: { command: 'ADDNEWROW' } });
    const { services } = await site.record();
    assert.deepEqual(services, [{
      documentId: '876', voucherType: 'CJA-20', date: '1/2/2024', code: 'ServicesTrialHours', hours: '1.5', rate: 'untouched', description: 'Trial',
    }]);
    await p.page.close();
  });

  test('CJA-21 fills the rate and leaves the service type alone', async () => {
    const p = await openVoucher(878, 'CJA21Detail');
    await call(p, `quorvel_addService('CJA-21', '3/4/2024', 'ServicesTrialHours', 2.0, 95.5, '${base64('Surveillance')}')`, 'onServiceAdded');
    const { services } = await site.record();
    assert.deepEqual(services, [{
      documentId: '878', voucherType: 'CJA-21', date: '3/4/2024', code: '', hours: '2', rate: '95.5', description: 'Surveillance',
    }]);
    await p.page.close();
  });

  test('a service type the combo does not list leaves it unchanged and still clicks the add button', async () => {
    const p = await openVoucher();
    await p.page.evaluate(() => cbxServiceType.HandleClick(undefined, window, 2));
    const refused = await call(p, `quorvel_addService('CJA-20', '1/2/2024', 'ServicesNoSuchHours', 1.0, 158.0, '')`, 'onServiceAdded');
    // The add button sent the line with the type chosen before.
    assert.deepEqual(refused, { event: { command: 'ADDNEWROW' } });
    assert.equal((await site.record()).services[0].code, 'ServicesMotionHours');

    const before = p.events.length;
    const error = await call(p, `quorvel_addService('CJA-20', '1/3/2024', 'ServicesNoSuchHours', 1.0, 158.0, '')`, 'onServiceError');
    assert.deepEqual(error, { handled: false, message: 'Choose a service type.' });
    assert.deepEqual(await p.eventsOf('onServiceAdded', before), []);
    await p.page.close();
  });
});

describe('expense lines', () => {
  const cases = [
    { name: 'miles given: miles field only', expression: `quorvel_addExpense('1/5/2024', 'ExpensesTravelMiles', null, 12.5, '${base64('Court')}')`, miles: '12.5', amount: '' },
    { name: 'miles null: amount field with the total', expression: `quorvel_addExpense('1/5/2024', 'ExpensesPostage', 12.50, null, '${base64('Stamps')}')`, miles: '', amount: '12.5' },
    { name: 'total and miles omitted: amount field left empty', expression: `quorvel_addExpense('1/5/2024', 'ExpensesPostage')`, miles: '', amount: '' },
  ];
  for (const c of cases) {
    test(c.name, async () => {
      const p = await openVoucher();
      // Watch the two fields at the moment the add button is pressed.
      await p.page.evaluate(() => {
        window.seen = null;
        document.querySelector('input[id*=btnAddExpenseItem]').addEventListener('click', () => {
          window.seen = {
            miles: document.querySelector('input[name*=txtTravelMiles]').value,
            amount: document.querySelector('input[name*=txtExpenseAmount]').value,
            type: cbxExpenseType.GetValue(),
          };
        }, { capture: true });
      });
      await p.page.evaluate(c.expression);
      const seen = await p.page.evaluate(() => window.seen);
      assert.equal(seen.miles, c.miles);
      assert.equal(seen.amount, c.amount);
      assert.match(seen.type, /^Expenses/);
      await p.page.close();
    });
  }

  test('a mileage line and an amount line reach the site', async () => {
    const p = await openVoucher();
    await call(p, `quorvel_addExpense('1/5/2024', 'ExpensesTravelMiles', null, 42.3, '${base64('Courthouse')}')`, 'onExpenseAdded');
    await call(p, `quorvel_addExpense('1/6/2024', 'ExpensesPhotocopies', 1.96, null, '${base64('Copies')}')`, 'onExpenseAdded');
    const { expenses } = await site.record();
    assert.deepEqual(expenses.map((e) => [e.code, e.miles, e.amount, e.description]), [
      ['ExpensesTravelMiles', '42.3', '', 'Courthouse'],
      ['ExpensesPhotocopies', '', '1.96', 'Copies'],
    ]);
    await p.page.close();
  });
});

describe('descriptions', () => {
  const texts = [
    ['plain text', 'Trial preparation'],
    ['accented letters', 'Meeting at the café'],
    ['typographic apostrophe', 'Call with O’Brien'],
    ['quotes, markup and line breaks stay text', `He said "it's <b>done</b>";\nnext line \\ end`],
    ['characters beyond the basic plane', 'Exhibit 📎 list'],
  ];
  for (const [name, text] of texts) {
    test(`decoded as UTF-8: ${name}`, async () => {
      const p = await openVoucher();
      await call(p, `quorvel_addService('CJA-20', '1/2/2024', 'ServicesInterviewHours', 0.5, 158.0, '${base64(text)}')`, 'onServiceAdded');
      assert.equal((await site.record()).services[0].description, text);
      assert.deepEqual(await p.eventsOf('onAlert'), []);
      assert.equal(await p.page.locator('b').count(), 0);
      await p.page.close();
    });
  }

  test('text that is not Base64, or bytes that are not UTF-8, become the empty text with a console note', async () => {
    const p = await openVoucher();
    const watch = () => p.page.evaluate(() => {
      window.described = null;
      document.querySelector('input[id*=btnAddServiceItem]').addEventListener('click', () => {
        window.described = document.querySelector('textarea[name*=txtServiceDescription]').value;
      }, { capture: true, once: true });
    });
    await watch();
    await p.page.evaluate(`quorvel_addService('CJA-20', '1/2/2024', 'ServicesInterviewHours', 0.5, 158.0, 'not base64!')`);
    assert.equal(await p.page.evaluate(() => window.described), '');
    await watch();
    await p.page.evaluate(`quorvel_addService('CJA-20', '1/2/2024', 'ServicesInterviewHours', 0.5, 158.0, '${Buffer.from([0x63, 0xe9]).toString('base64')}')`);
    assert.equal(await p.page.evaluate(() => window.described), '');
    assert.ok(p.consoleLines.some((l) => l.startsWith('Failed to decode Base64 text: not base64!')), p.consoleLines.join('\n'));
    await p.page.close();
  });
});

describe('refused lines', () => {
  const modes = [
    { how: 'callbackError', events: ['onServiceError'] },
    { how: 'alert', events: ['onAlert'] },
    { how: 'both', events: ['onAlert', 'onServiceError'] },
  ];
  for (const mode of modes) {
    test(`refused by ${mode.how}`, async () => {
      await site.configure({ rejections: [{ kind: 'service', description: 'Refuse me', how: mode.how, message: 'Date is outside the appointment.' }] });
      const p = await openVoucher();
      const from = p.events.length;
      await p.page.evaluate(`quorvel_addService('CJA-20', '1/2/2024', 'ServicesTrialHours', 1.0, 158.0, '${base64('Refuse me')}')`);
      await p.waitForEvent(mode.events[mode.events.length - 1], { from });
      const kinds = p.events.slice(from).map((e) => e.eventType).filter((t) => t !== 'onServiceAdded');
      assert.deepEqual(kinds, mode.events);
      assert.deepEqual(await p.eventsOf('onServiceAdded', from), []);
      if (mode.events.includes('onAlert')) {
        assert.deepEqual(await p.waitForEvent('onAlert', { from }), { message: 'Date is outside the appointment.' });
      }
      assert.deepEqual(p.dialogs, []);
      const record = await site.record();
      assert.equal(record.services.length, 0);
      assert.equal(record.rejected[0].how, mode.how);
      // The next line goes through.
      await call(p, `quorvel_addService('CJA-20', '1/3/2024', 'ServicesTrialHours', 1.0, 158.0, '${base64('Fine')}')`, 'onServiceAdded');
      await p.page.close();
    });
  }

  test('the site\'s message is passed on as text of at most 500 characters', async () => {
    const long = `<b>Refused</b> ${'z'.repeat(1000)}`;
    await site.configure({ rejections: [{ kind: 'service', description: 'Refuse me', how: 'both', message: long }] });
    const p = await openVoucher();
    const from = p.events.length;
    await p.page.evaluate(`quorvel_addService('CJA-20', '1/2/2024', 'ServicesTrialHours', 1.0, 158.0, '${base64('Refuse me')}')`);
    const error = await p.waitForEvent('onServiceError', { from });
    const alert = await p.waitForEvent('onAlert', { from });
    assert.equal(error.message, long.slice(0, 500));
    assert.equal(alert.message, long.slice(0, 500));
    assert.equal(await p.page.locator('b').count(), 0);
    await p.page.close();
  });

  test('expense grid errors are reported as expense errors', async () => {
    await site.configure({ rejections: [{ kind: 'expense', code: 'ExpensesPostage', how: 'callbackError', message: 'No postage on this voucher.' }] });
    const p = await openVoucher();
    const error = await call(p, `quorvel_addExpense('1/5/2024', 'ExpensesPostage', 3.00, null, '')`, 'onExpenseError');
    assert.deepEqual(error, { handled: false, message: 'No postage on this voucher.' });
    await p.page.close();
  });
});

describe('callback hooks', () => {
  test('hooking a grid again changes nothing: one completed callback is reported once', async () => {
    const p = await openVoucher(); // hooked once for each grid
    await p.page.evaluate(() => {
      quorvel_instrumentCallback('service');
      quorvel_instrumentCallback('service');
      quorvel_instrumentCallback('neither');
    });
    const from = p.events.length;
    await p.page.evaluate(`quorvel_instrumentCallback('service');quorvel_addService('CJA-20', '1/2/2024', 'ServicesTrialHours', 1.0, 158.0, '')`);
    await p.waitForEvent('onServiceAdded', { from, test: added });
    await p.page.waitForTimeout(200);
    assert.equal((await p.eventsOf('onServiceAdded', from)).length, 1);
    assert.deepEqual(await p.eventsOf('onExpenseAdded', from), []);
    await p.page.close();
  });

  test('hooks end with the page; a page without grids is left alone', async () => {
    const p = await openVoucher();
    const mark = p.events.length;
    await p.page.reload();
    await p.waitForEvent('onPageLoaded', { from: mark });
    const from = p.events.length;
    await p.page.evaluate(`quorvel_addService('CJA-20', '1/2/2024', 'ServicesTrialHours', 1.0, 158.0, '')`);
    await p.page.waitForFunction(() => document.querySelectorAll('#ctl00_Content_gridServices_DXMainTable tbody tr').length === 2);
    assert.deepEqual(await p.eventsOf('onServiceAdded', from), []);
    await p.page.goto(`${site.base}/Pages/Home.aspx`);
    await p.page.evaluate(() => quorvel_instrumentCallback('service'));
    assert.deepEqual(p.pageErrors, []);
    await p.page.close();
  });
});

describe('period and save', () => {
  test('the period is filled, the draft saved, and both kept by the site', async () => {
    const p = await openVoucher();
    await call(p, `quorvel_setPeriod('2/2/2024', '4/1/2024')`, 'onPeriodSet');
    assert.equal(await p.page.inputValue('input[name*=txtStartDate]'), '2/2/2024');
    const from = p.events.length;
    await Promise.all([
      p.page.waitForNavigation(),
      p.page.evaluate(() => quorvel_saveVoucher()),
    ]);
    await p.waitForEvent('onVoucherSaved', { from });
    const record = await site.record();
    assert.deepEqual(record.periods, [{ documentId: '876', startDate: '2/2/2024', endDate: '4/1/2024' }]);
    assert.equal(record.saves.length, 1);
    assert.equal(await p.page.inputValue('input[name*=txtEndDate]'), '4/1/2024');
    await p.page.close();
  });

  test('the voucher list shows the lines added and the period saved', async () => {
    await site.configure({ serviceRate: 150 });
    const p = await openVoucher();
    await call(p, `quorvel_addService('CJA-20', '2/20/2024', 'ServicesTrialHours', 2, 0, '${base64('Trial')}')`, 'onServiceAdded');
    await call(p, `quorvel_addExpense('2/21/2024', 'ExpensesPostage', 12.5, null, '${base64('Postage')}')`, 'onExpenseAdded');
    await call(p, `quorvel_setPeriod('2/2/2024', '4/1/2024')`, 'onPeriodSet');
    await Promise.all([p.page.waitForNavigation(), p.page.evaluate(() => quorvel_saveVoucher())]);
    await p.page.goto(`${site.base}/Pages/Vouchering/Appointment.aspx?AppointmentID=2031145`);
    await p.page.evaluate(() => quorvel_getVouchers());
    const { values } = await p.waitForEvent('onVouchers');
    const listed = values.find((v) => v.documentID === 876);
    // The line already there ($258.00), two hours at the site's rate and the postage.
    assert.deepEqual(listed.claimedAmount, [570.5]);
    assert.deepEqual([listed.serviceStart, listed.serviceEnd], [['2024-02-02T00:00:00'], ['2024-04-01T00:00:00']]);
    await p.page.close();
  });

  test('on a page without the fields and button, both steps report an error', async () => {
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Home.aspx`);
    await p.page.evaluate(() => {
      quorvel_setPeriod('', '');
      quorvel_saveVoucher();
    });
    assert.deepEqual((await p.eventsOf('onError')).map((e) => e.message), [
      'The claim period fields were not found on this page',
      'The save button was not found on this page',
    ]);
    assert.deepEqual(await p.eventsOf('onPeriodSet'), []);
    assert.deepEqual(await p.eventsOf('onVoucherSaved'), []);
    assert.equal((await site.record()).saves.length, 0);
    await p.page.close();
  });
});

describe('reading entered lines', () => {
  test('services and expenses on the page, cell by cell', async () => {
    const p = await openVoucher();
    await call(p, `quorvel_addService('CJA-20', '1/2/2024', 'ServicesTrialHours', 1.5, 158.0, '${base64('Trial day')}')`, 'onServiceAdded');
    await call(p, `quorvel_addExpense('1/5/2024', 'ExpensesTravelMiles', null, 10, '${base64('Drive')}')`, 'onExpenseAdded');
    await p.page.evaluate(() => {
      quorvel_getServiceSlips();
      quorvel_getExpenseSlips();
    });
    assert.deepEqual(await p.waitForEvent('onServiceSlips'), {
      values: [
        { CJACode: 'ServicesInterviewHours', Date: '2/12/2024', Description: 'First meeting with client', Hours: '1.5', Rate: '172', Amount: '258.00' },
        { CJACode: 'ServicesTrialHours', Date: '1/2/2024', Description: 'Trial day', Hours: '1.5', Rate: '172', Amount: '258.00' },
      ],
      types: siteData.serviceTypes,
    });
    assert.deepEqual(await p.waitForEvent('onExpenseSlips'), {
      values: [{ CJACode: 'ExpensesTravelMiles', Date: '1/5/2024', Description: 'Drive', Miles: '10', Rate: '0.67', Amount: '6.70' }],
      types: siteData.expenseTypes,
    });
    await p.page.close();
  });

  test('a grid that shows type names is read as it shows them, with the lists that name them', async () => {
    await site.configure({ gridTypeNames: true });
    const p = await openVoucher();
    await call(p, `quorvel_addExpense('1/5/2024', 'ExpensesPostage', 3.00, null, '')`, 'onExpenseAdded');
    await p.page.evaluate(() => {
      quorvel_getServiceSlips();
      quorvel_getExpenseSlips();
    });
    const services = await p.waitForEvent('onServiceSlips');
    assert.deepEqual(services.values.map((line) => line.CJACode), ['Interviews and Conferences']);
    assert.deepEqual(services.types, siteData.serviceTypes);
    const expenses = await p.waitForEvent('onExpenseSlips');
    assert.deepEqual(expenses.values.map((line) => line.CJACode), ['Postage']);
    // What was entered is still the code.
    assert.equal((await site.record()).expenses[0].code, 'ExpensesPostage');
    await p.page.close();
  });

  test('the type lists are read as plain data, within bounds', async () => {
    const p = await openVoucher();
    await p.page.evaluate(() => {
      const items = [
        [['Text', '<img src=x onerror="window.hacked=1">'], ['Value', 'ServicesTrialHours']],
        [['Text', 'x'.repeat(201)], ['Value', 'ServicesMotionHours']],
        [['Text', { toString() { window.hacked = 2; return 'object'; } }], ['Value', 7]],
        [['Text', 'No value']],
        'not an item',
        [null, ['Value', 'ServicesOtherHours'], ['Text', 'Other']],
      ];
      for (let i = 0; i < 1200; i++) items.push([['Text', 'Extra'], ['Value', `Extra${i}`]]);
      cbxServiceType.Data = items;
      quorvel_getServiceSlips();
    });
    const { types } = await p.waitForEvent('onServiceSlips');
    assert.equal(types.length, 1000);
    assert.deepEqual(types.slice(0, 4), [
      { value: 'ServicesTrialHours', text: '<img src=x onerror="window.hacked=1">' },
      { value: 'ServicesMotionHours', text: '' },
      { value: '7', text: '' },
      { value: 'ServicesOtherHours', text: 'Other' },
    ]);
    assert.equal(types[999].value, 'Extra995');
    assert.equal(await p.page.evaluate(() => window.hacked), undefined);
    assert.equal(await p.page.locator('img').count(), 0);
    await p.page.close();
  });

  test('a page without the type lists reports its lines with none', async () => {
    const p = await openVoucher();
    await p.page.evaluate(() => {
      delete window.cbxExpenseType;
      quorvel_getExpenseSlips();
    });
    assert.deepEqual(await p.waitForEvent('onExpenseSlips'), { values: [], types: [] });
    await p.page.close();
  });

  test('every page of the grid is read, in order, whichever page it shows', async () => {
    await site.configure({ pageSize: 2 });
    const p = await openVoucher();
    for (const day of [2, 3, 4, 5]) {
      await call(p, `quorvel_addService('CJA-20', '1/${day}/2024', 'ServicesTrialHours', 1.0, 158.0, '')`, 'onServiceAdded');
    }
    // The grid shows its second page when the reading starts.
    await p.page.evaluate(() => dxGridServices.GotoPage(1));
    await p.page.waitForFunction(() => dxGridServices.GetPageIndex() === 1);
    const from = p.events.length;
    await p.page.evaluate(() => quorvel_getServiceSlips());
    const { values } = await p.waitForEvent('onServiceSlips', { from });
    assert.deepEqual(values.map((line) => line.Date), ['2/12/2024', '1/2/2024', '1/3/2024', '1/4/2024', '1/5/2024']);
    // The upload goes on with the grid where the reading left it.
    await call(p, `quorvel_addService('CJA-20', '1/6/2024', 'ServicesTrialHours', 1.0, 158.0, '')`, 'onServiceAdded');
    assert.equal((await site.record()).services.length, 5);
    await p.page.close();
  });

  test('a page turn the site refuses reports an error instead of a partial list', async () => {
    await site.configure({ pageSize: 1 });
    const p = await openVoucher();
    await call(p, `quorvel_addService('CJA-20', '1/2/2024', 'ServicesTrialHours', 1.0, 158.0, '')`, 'onServiceAdded');
    await p.page.evaluate(() => {
      dxGridServices.GotoPage = function () {
        this.CallbackError.Fire(this, { handled: false, message: 'Session expired.' });
      };
      quorvel_getServiceSlips();
    });
    const error = await p.waitForEvent('onError');
    assert.equal(error.message, 'The lines on the voucher could not be read');
    assert.deepEqual(await p.eventsOf('onServiceSlips'), []);
    await p.page.close();
  });

  test('a page without the grids reports empty lists', async () => {
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Home.aspx`);
    await p.page.evaluate(() => {
      quorvel_getServiceSlips();
      quorvel_getExpenseSlips();
    });
    assert.deepEqual(await p.waitForEvent('onServiceSlips'), { values: [], types: [] });
    assert.deepEqual(await p.waitForEvent('onExpenseSlips'), { values: [], types: [] });
    await p.page.close();
  });
});
