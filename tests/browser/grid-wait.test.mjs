// Waiting for a grid's client control before reading it, on a fake page clock: checks every half
// second, reads as soon as the control is loaded, reads an unloaded control after ten seconds, and
// keeps waiting while the table has no control at all.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';

import { launchBrowser, logIn, openPage, startSite } from './harness.mjs';

let site;
let browser;
const start = new Date('2024-03-01T09:00:00Z').getTime();

before(async () => {
  site = await startSite();
  browser = await launchBrowser();
  // The clock belongs to the whole browser context, so these tests have a browser of their own.
  await browser.context.clock.install({ time: start });
});
after(async () => {
  await browser?.close();
  site?.stop();
});
beforeEach(async () => {
  await site.reset();
  // The site's controls never report themselves loaded unless a test says so.
  await site.configure({ gridLoadDelayMs: -1 });
  await browser.context.clearCookies();
  await logIn(browser.context, site);
});

// Opens the page and stops the page clock, so time moves only when a test runs it.
async function openPaused(address) {
  const p = await openPage(browser.context);
  await p.page.goto(address);
  await p.waitForEvent('onPageLoaded');
  const now = await p.page.evaluate(() => Date.now());
  await p.page.clock.pauseAt(now + 1000);
  return p;
}

describe('grid wait', () => {
  test('a control that never reports loaded is read ten seconds after the wait began', async () => {
    const p = await openPaused(`${site.base}/Pages/Home.aspx`);
    await p.page.evaluate(() => quorvel_getAppointments());
    await p.page.clock.runFor(9999);
    assert.deepEqual(await p.eventsOf('onAppointments'), []);
    await p.page.clock.runFor(1);
    const { values } = await p.waitForEvent('onAppointments');
    assert.equal(values.length, 2);
    await p.page.close();
  });

  test('a control that reports loaded is read at the next half-second check', async () => {
    const p = await openPaused(`${site.base}/Pages/Vouchering/Appointment.aspx?AppointmentID=2031145`);
    await p.page.evaluate(() => quorvel_getVouchers());
    await p.page.clock.runFor(1200);
    await p.page.evaluate(() => {
      document.querySelector('table[id*=gridVouchers]').control.Loaded = true;
    });
    await p.page.clock.runFor(299);
    assert.deepEqual(await p.eventsOf('onVouchers'), []);
    await p.page.clock.runFor(1);
    assert.equal((await p.waitForEvent('onVouchers')).values.length, 2);
    await p.page.close();
  });

  test('a control already loaded is read at once', async () => {
    const p = await openPaused(`${site.base}/Pages/Home.aspx`);
    await p.page.evaluate(() => {
      document.querySelector('table[id*=gridAppointments]').control.Loaded = true;
      quorvel_getAppointments();
    });
    assert.equal((await p.waitForEvent('onAppointments')).values.length, 2);
    await p.page.close();
  });

  test('a table without a control is waited on past the limit, and read once the control appears', async () => {
    const p = await openPaused(`${site.base}/Pages/Home.aspx`);
    await p.page.evaluate(() => {
      const table = document.querySelector('table[id*=gridAppointments]');
      window.heldControl = table.control;
      delete table.control;
      quorvel_getAppointments();
    });
    await p.page.clock.runFor(60000);
    assert.deepEqual(await p.eventsOf('onAppointments'), []);
    // Unloaded, but the wait began more than ten seconds ago.
    await p.page.evaluate(() => {
      document.querySelector('table[id*=gridAppointments]').control = window.heldControl;
    });
    await p.page.clock.runFor(500);
    assert.equal((await p.waitForEvent('onAppointments')).values.length, 2);
    await p.page.close();
  });
});
