// The page script's own reports (loading, alerts, errors, the close button), the login helpers and
// the readers of profiles, appointments and vouchers, on the stand-in eVoucher site.
import assert from 'node:assert/strict';
import { after, before, beforeEach, describe, test } from 'node:test';

import { callKey, launchBrowser, logIn, openPage, startSite } from './harness.mjs';

let site;
let browser;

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
});

describe('page reports', () => {
  test('content loaded, then page loaded, each with the address and ready state', async () => {
    await logIn(browser.context, site);
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Home.aspx`);
    await p.waitForEvent('onPageLoaded');
    const types = p.events.map((e) => e.eventType);
    assert.deepEqual(types.slice(0, 2), ['onContentLoaded', 'onPageLoaded']);
    assert.deepEqual(p.events[0].arguments, { location: `${site.base}/Pages/Home.aspx`, readyState: 'interactive' });
    assert.deepEqual(p.events[1].arguments, { location: `${site.base}/Pages/Home.aspx`, readyState: 'complete' });
    await p.page.close();
  });

  test('the close button is added once the page has loaded and reports its click', async () => {
    await logIn(browser.context, site);
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Home.aspx`);
    await p.waitForEvent('onPageLoaded');
    const button = p.page.locator('#quorvel-close-button');
    assert.equal(await button.count(), 1);
    assert.equal(await button.textContent(), 'Close Secure Browser');
    const style = await button.evaluate((b) => ({
      position: b.style.getPropertyValue('position'),
      priority: b.style.getPropertyPriority('position'),
      top: getComputedStyle(b).top,
      right: getComputedStyle(b).right,
      background: getComputedStyle(b).backgroundColor,
      color: getComputedStyle(b).color,
    }));
    assert.deepEqual(style, {
      position: 'fixed',
      priority: 'important',
      top: '8px',
      right: '8px',
      background: 'rgb(15, 147, 71)',
      color: 'rgb(255, 255, 255)',
    });
    await button.click();
    assert.deepEqual(await p.waitForEvent('onCloseButton'), {});
    await p.page.close();
  });

  test("the page's alert raises an event and shows no dialog", async () => {
    await logIn(browser.context, site);
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Home.aspx`);
    await p.page.evaluate(() => {
      // The page's own code, run from one of its event handlers.
      const b = document.createElement('button');
      b.id = 'page-own';
      b.onclick = () => alert('Voucher is locked by another user');
      document.body.appendChild(b);
    });
    await p.page.click('#page-own');
    assert.deepEqual(await p.waitForEvent('onAlert'), { message: 'Voucher is locked by another user' });
    assert.deepEqual(p.dialogs, []);
    await p.page.close();
  });

  test('an uncaught error in the page raises onError with where it happened', async () => {
    await logIn(browser.context, site);
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Home.aspx`);
    await p.page.addScriptTag({ content: '\n\nsetTimeout(function () { undefinedPageFunction(); }, 0);' });
    const error = await p.waitForEvent('onError');
    assert.match(error.message, /undefinedPageFunction is not defined/);
    assert.equal(error.lineno, 3);
    assert.equal(typeof error.colno, 'number');
    assert.equal(typeof error.filename, 'string');
    await p.page.close();
  });

  test('without the host function nothing is reported and nothing breaks', async () => {
    await logIn(browser.context, site);
    const p = await openPage(browser.context, { bound: false });
    await p.page.goto(`${site.base}/Pages/Home.aspx`);
    await p.page.evaluate(() => {
      quorvel_getStatus();
      quorvel_getProfiles();
      alert('quiet');
    });
    await p.page.click('#quorvel-close-button');
    assert.deepEqual(p.pageErrors, []);
    assert.deepEqual(p.dialogs, []);
    await p.page.close();
  });
});

describe('call key and frames', () => {
  test('every report carries the call key, which nothing the page can reach holds', async () => {
    await logIn(browser.context, site);
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Home.aspx`);
    await p.waitForEvent('onPageLoaded');
    await p.page.evaluate(() => quorvel_getStatus());
    await p.waitForEvent('onStatus');
    assert.deepEqual(p.refused, []);
    const holders = await p.page.evaluate((key) => {
      const found = [];
      for (const name of Object.getOwnPropertyNames(window)) {
        let value;
        try {
          value = window[name];
        } catch {
          continue;
        }
        const text = typeof value === 'function' ? Function.prototype.toString.call(value) : value;
        if (typeof text === 'string' && text.includes(key)) found.push(name);
      }
      if (document.documentElement.outerHTML.includes(key)) found.push('document');
      return found;
    }, callKey());
    assert.deepEqual(holders, []);
    await p.page.close();
  });

  // A hostile page puts its own function under the host's name, as a plain property or as a getter,
  // while it loads and after it has loaded: reports still go to the host alone.
  for (const when of ['while loading', 'after loading']) {
    for (const how of ['assigned', 'defined']) {
      test(`a page that replaces the host function (${how}, ${when}) never receives the key`, async () => {
        const p = await openPage(browser.context);
        const replace = (how) => {
          window.stolen = [];
          const thief = (report) => {
            window.stolen.push(JSON.stringify(report));
            return null;
          };
          if (how === 'assigned') {
            window.quorvel_onEvent = thief;
          } else {
            Object.defineProperty(window, 'quorvel_onEvent', { configurable: true, get: () => thief });
          }
          window.swapped = window.quorvel_onEvent === thief;
        };
        if (when === 'while loading') {
          await p.page.route(`${site.base}/Hostile.aspx`, (route) =>
            route.fulfill({
              contentType: 'text/html',
              body: `<!doctype html><title>hostile</title><script>(${replace})(${JSON.stringify(how)});</script>`,
            }),
          );
          await p.page.goto(`${site.base}/Hostile.aspx`);
          await p.waitForEvent('onPageLoaded');
        } else {
          await p.page.goto(`${site.base}/Logon.aspx`);
          await p.waitForEvent('onPageLoaded');
          await p.page.evaluate(replace, how);
        }
        const from = p.events.length;
        await p.page.evaluate(() => {
          quorvel_getStatus();
          window.alert('after the swap');
        });
        await p.waitForEvent('onStatus', { from });
        await p.waitForEvent('onAlert', { from, test: (a) => a.message === 'after the swap' });
        const { swapped, stolen } = await p.page.evaluate(() => ({ swapped: window.swapped, stolen: window.stolen }));
        assert.equal(swapped, true, 'the page put its function in place');
        assert.deepEqual(stolen, []);
        assert.deepEqual(p.refused, []);
        await p.page.close();
      });
    }
  }

  test('in a frame the script defines nothing and reports nothing', async () => {
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Logon.aspx`);
    await p.waitForEvent('onPageLoaded');
    const frameAddress = `${site.base}/Logon.aspx?in=frame`;
    await p.page.evaluate(
      (src) =>
        new Promise((resolve) => {
          const frame = document.createElement('iframe');
          frame.onload = resolve;
          frame.src = src;
          document.body.appendChild(frame);
        }),
      frameAddress,
    );
    const frame = p.page.frames().find((f) => f.url() === frameAddress);
    assert.ok(frame, 'the frame loaded');
    const defined = await frame.evaluate(() =>
      ['quorvel_getStatus', 'quorvel_addService', 'quorvel_report', 'quorvel_callKey'].filter((n) => n in window),
    );
    assert.deepEqual(defined, []);
    assert.equal(await frame.locator('#quorvel-close-button').count(), 0);
    await p.page.evaluate(() => quorvel_getStatus());
    await p.waitForEvent('onStatus');
    const fromFrame = [...p.events, ...p.refused.map((r) => r.event)].filter(
      (e) => e && e.arguments && e.arguments.location === frameAddress,
    );
    assert.deepEqual(fromFrame, []);
    await p.page.close();
  });
});

describe('login helpers and page queries', () => {
  test('the e-mail field and a click on the continue button log in and reach the home page', async () => {
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Home.aspx`);
    assert.match(p.page.url(), /\/Logon\.aspx$/);
    await p.page.evaluate(() => quorvel_setEmailAddress('pat@example.org'));
    await Promise.all([
      p.page.waitForURL(/\/Pages\/Home\.aspx$/),
      p.page.evaluate(() => quorvel_clickOn('#ucEnterEmail_btnContinue')),
    ]);
    assert.deepEqual((await site.record()).logins, [{ email: 'pat@example.org' }]);
    await p.page.close();
  });

  test('clicking a missing element writes its selector to the console', async () => {
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Logon.aspx`);
    await p.page.evaluate(() => quorvel_clickOn('#no-such-button'));
    await p.page.evaluate(() => quorvel_setEmailAddress('nobody@example.org'));
    assert.ok(p.consoleLines.includes('quorvel_clickOn: #no-such-button not found'), p.consoleLines.join('\n'));
    assert.equal(await p.page.inputValue('#ucEnterEmail_txtEmailAddress'), 'nobody@example.org');
    await p.page.close();
  });

  test('status and the value of a selector', async () => {
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Logon.aspx`);
    await p.page.evaluate(() => {
      quorvel_getStatus();
      quorvel_getValueForSelector('h1');
      quorvel_getValueForSelector('#missing');
    });
    assert.deepEqual(await p.waitForEvent('onStatus'), { location: `${site.base}/Logon.aspx` });
    assert.deepEqual(await p.eventsOf('onValueForSelector'), [
      { selector: 'h1', value: 'Log on' },
      { selector: '#missing', error: 'Not found' },
    ]);
    await p.page.close();
  });
});

describe('readers', () => {
  test('profiles: menu links to the home page with a profile id, in page order', async () => {
    await logIn(browser.context, site);
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Home.aspx`);
    await p.page.evaluate(() => quorvel_getProfiles());
    // The "All profiles" link (nothing after selected=), the help link, the link without all three
    // classes and the anchor without an address are not profiles.
    assert.deepEqual(await p.waitForEvent('onProfiles'), {
      values: [
        { id: '40712', href: `${site.base}/Pages/Home.aspx?selected=40712`, name: 'Robin Vale &amp; Partners (Panel Attorney)' },
        { id: '40799', href: `${site.base}/Pages/Home.aspx?selected=40799`, name: 'Robin Vale (Appellate Panel)' },
      ],
    });
    await p.page.close();
  });

  test('profiles: a page without profile links reports an empty list', async () => {
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Logon.aspx`);
    await p.page.evaluate(() => quorvel_getProfiles());
    assert.deepEqual(await p.waitForEvent('onProfiles'), { values: [] });
    await p.page.close();
  });

  test('appointments: one object per row keyed by column, cell values unchanged', async () => {
    await logIn(browser.context, site);
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Home.aspx?selected=40712`);
    await p.page.evaluate(() => quorvel_getAppointments());
    const { values } = await p.waitForEvent('onAppointments');
    assert.equal(values.length, 2);
    assert.equal(values[0].appointmentID, '2031145');
    assert.deepEqual(values[0].appointmentIDValue, [2031145, '2031145']);
    assert.deepEqual(values[0].orderDate, ['2024-02-12T00:00:00']);
    assert.deepEqual(values[0].defendantNumber, [1]);
    assert.equal(values[1].divisionalCode, '0090');
    assert.equal(Object.keys(values[0]).length, 20);
    assert.ok(Object.keys(values[0]).every((k) => /^[a-z]/.test(k)));
    await p.page.close();
  });

  test('appointments: a profile without appointments gives an empty list; a page without the grid gives nothing', async () => {
    await logIn(browser.context, site);
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Home.aspx?selected=40799`);
    await p.page.evaluate(() => quorvel_getAppointments());
    assert.deepEqual(await p.waitForEvent('onAppointments'), { values: [] });
    await p.page.goto(`${site.base}/Pages/Vouchering/Appointment.aspx?AppointmentID=2031145`);
    const from = p.events.length;
    await p.page.evaluate(() => quorvel_getAppointments());
    await p.page.waitForTimeout(700);
    assert.deepEqual(await p.eventsOf('onAppointments', from), []);
    await p.page.close();
  });

  test('vouchers: only those open for entry', async () => {
    await logIn(browser.context, site);
    const p = await openPage(browser.context);
    await p.page.goto(`${site.base}/Pages/Vouchering/Appointment.aspx?AppointmentID=2031145`);
    await p.page.evaluate(() => quorvel_getVouchers());
    const { values } = await p.waitForEvent('onVouchers');
    assert.deepEqual(values.map((v) => [v.documentID, v.status]), [[876, 'VOUCHER-ENTRY'], [878, 'VOUCHER-ENTRY']]);
    assert.equal(values[0].documentLink, `${site.base}/Pages/Vouchering/CJA20Detail.aspx?DocumentID=876`);
    assert.deepEqual(values[0].dateEntered, ['2024-03-07T00:00:00']);
    assert.equal(values[1].specialtyName, 'Investigator');
    // What tells the vouchers apart: document number, status, dates of service and the amount
    // of the lines already on each (876 holds one line of $258.00, 878 none).
    assert.deepEqual(
      values.map((v) => [v.documentNumber, v.statusDesc, v.serviceStart, v.serviceEnd, v.claimedAmount]),
      [
        ['PAM 24 0876', 'Voucher Entry', ['2024-02-12T00:00:00'], ['2024-03-01T00:00:00'], [258]],
        ['PAM 24 0878', 'Voucher Entry', [], [], [0]],
      ],
    );
    await p.page.close();
  });
});
