// How the bill page copes with a bill of 20,000 slips (16,000 services, 4,000 expenses), in browser
// mode with headless Chromium at the window's size: the time from asking for the bill's address
// until its first rows are drawn, a switch between its tabs and one tick of a row, each until the
// next frame has been painted. Each figure is printed beside its goal.
// usage: node bench/large_bill_bench.mjs PATH-TO-Quorvel [ROUNDS]
import fs from 'node:fs';
import path from 'node:path';

import * as support from '../frontend/e2e/support.mjs';

const [program, rounds = '7'] = process.argv.slice(2);
if (!program) {
  console.error('usage: node bench/large_bill_bench.mjs PATH-TO-Quorvel [ROUNDS]');
  process.exit(2);
}

const services = 16000;
const expenses = 4000;

function entries() {
  const day = (i) => {
    const date = new Date(Date.UTC(2024, 0, 2) + (i % 360) * 86400000);
    return `${String(date.getUTCMonth() + 1).padStart(2, '0')}/${String(date.getUTCDate()).padStart(2, '0')}/2024`;
  };
  const categories = ['Court Hearing', 'Client Meeting', 'Research', 'Drafting', 'Travel'];
  const list = [];
  for (let i = 0; i < services; i++) {
    list.push({ kind: 'service', date: day(i), hours: String((i % 40) / 10 + 0.1), category: categories[i % 5], description: `Work item ${i} on the case file` });
  }
  for (let i = 0; i < expenses; i++) {
    list.push({ kind: 'expense', date: day(i), units: String((i % 9) + 1), price: '0.1', category: 'Copies', description: `Copies set ${i}` });
  }
  return list;
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

// Runs `act` in the page and answers the milliseconds until the frame after it has been painted
// (a timer set in the next animation frame runs once that frame is on screen) and `ready` holds.
async function timed(page, act, ready, argument) {
  return page.evaluate(
    async ([actText, readyText, arg]) => {
      const act = new Function('arg', actText);
      const ready = new Function('arg', readyText);
      const start = performance.now();
      act(arg);
      for (;;) {
        await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
        if (ready(arg)) return performance.now() - start;
        if (performance.now() - start > 120000) throw new Error('the page never got there');
      }
    },
    [act, ready, argument],
  );
}

const session = support.makeSession('quorvel-large-bill-', { LOG_LEVEL: 'ERROR' });
try {
  const address = await support.start(session, program, ['--serve']);
  const page = await support.openInterface(session, address);
  page.setDefaultTimeout(180000);
  const call = async (method, ...args) => {
    const answer = await support.callApp(page, method, ...args);
    if (answer.error !== undefined) throw new Error(`${method}: ${answer.error}`);
    return answer.result;
  };
  // A user who has set up both courts already.
  const { systemSettings } = await call('GetApplicationSettings');
  await call('SetDistrictCourt', systemSettings.districtCourts[0]);
  await call('SetAppellateCourt', systemSettings.appellateCourts[0]);
  const { BillId: billId } = await call('CreateBill', { VoucherType: 'CJA-20' });
  const file = path.join(session.work, 'large.csv');
  fs.writeFileSync(file, support.clioExport(entries()));
  await call('ImportSlips', billId, file, 'clio', 'CJA-20');

  const bills = page.url().replace(/#.*$/, '#/bills');
  const opens = [];
  for (let i = 0; i < Number(rounds); i++) {
    await page.goto(bills);
    await page.locator('.bill-row').first().waitFor();
    opens.push(
      await timed(
        page,
        'location.hash = arg;',
        "return document.querySelector('.service-table tbody tr[data-slip-id]') !== null;",
        `#/bills/${billId}`,
      ),
    );
  }

  const switches = [];
  const ticks = [];
  for (let i = 0; i < Number(rounds); i++) {
    for (const tab of ['expenses', 'services']) {
      switches.push(
        await timed(
          page,
          "document.getElementById('bill-tabs-tab-' + arg).click();",
          "return document.getElementById('bill-tabs-tab-' + arg).getAttribute('aria-selected') === 'true';",
          tab,
        ),
      );
    }
    ticks.push(
      await timed(
        page,
        "const box = document.getElementById('serviceSlipSelection' + arg); window.quorvelTicked = !box.checked; box.click();",
        "return document.getElementById('serviceSlipSelection' + arg).checked === window.quorvelTicked;",
        i % 3,
      ),
    );
  }

  const line = (name, values, goal) =>
    console.log(`${name.padEnd(22)} ${median(values).toFixed(0).padStart(6)} ms median, ${Math.max(...values).toFixed(0).padStart(6)} ms worst of ${values.length}   (goal: under ${goal} ms)`);
  console.log(`bill of ${services} services and ${expenses} expenses, Chromium at 1100 x 720`);
  line('large-bill/open', opens, 1000);
  line('large-bill/tab_switch', switches, 100);
  line('large-bill/tick', ticks, 100);
} finally {
  await support.closeSession(session);
}
