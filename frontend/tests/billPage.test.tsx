import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  GetBill: vi.fn(),
  GetBillSummary: vi.fn(() =>
    Promise.resolve({
      VoucherType: 'CJA-20',
      Rows: [{ Section: 'Total', Kind: 'Total', Category: 'GrandTotal', Label: 'Grand total', Hours: null, Amount: 1234.5, Slips: 6 }],
    }),
  ),
  GetCJACodes: vi.fn(),
  SetCJACodes: vi.fn(),
  UpdateSlip: vi.fn(),
  MoveSlip: vi.fn(),
  DeleteSlip: vi.fn(),
  DeleteAllSlips: vi.fn(),
  DeleteBill: vi.fn(),
  OpenVoucher: vi.fn(),
  on: vi.fn(() => () => undefined),
}));
vi.mock('../src/api', () => api);

// The import panel is a page of its own kind; here only what the bill page hands it matters.
vi.mock('../src/components/ImportPanel', () => ({
  ImportPanel: (props: {
    billId: string;
    voucherType: string;
    open: boolean;
    onOpenChange: (open: boolean) => void;
    onImportStart: (file: string) => void;
    onSlipsImported: (result: {
      imported: number | null;
      services?: number | null;
      expenses?: number | null;
      skipped?: number | null;
      leftOut: number;
    }) => void;
    onImportFailed: () => void;
  }) =>
    props.open ? (
      <aside aria-label="Import panel" data-bill-id={props.billId} data-voucher-type={props.voucherType}>
        <button type="button" onClick={() => props.onImportStart('activities.csv')}>
          Start
        </button>
        <button type="button" onClick={() => props.onSlipsImported({ imported: null, leftOut: 0 })}>
          Imported
        </button>
        <button type="button" onClick={() => props.onSlipsImported({ imported: 3, leftOut: 12 })}>
          Imported, 12 left out
        </button>
        <button
          type="button"
          onClick={() => props.onSlipsImported({ imported: 13, services: 6, expenses: 6, skipped: 1, leftOut: 0 })}
        >
          Imported 6 and 6
        </button>
        <button type="button" onClick={props.onImportFailed}>
          Failed
        </button>
        <button type="button" onClick={() => props.onOpenChange(false)}>
          Close panel
        </button>
      </aside>
    ) : null,
}));

import { BillPage, mileagePricingNote, movePrompt } from '../src/pages/BillPage';
import { renderAt } from './render';

const slip = (Type: string, Category: string, extra: object = {}) => ({
  Date: '2024-01-30T00:00:00-05:00',
  Type,
  Category,
  CJACode: '',
  Units: 2.5,
  Rate: 164,
  Description: `${Type} work`,
  ValidationErrors: [],
  ...extra,
});

function bill(counts: { services?: number; expenses?: number; skipped?: number } = {}, status = 'IN-PROGRESS') {
  const many = (n: number, type: string) => Array.from({ length: n }, (_, i) => slip(type, `${type} ${i}`));
  return {
    Created: '2024-02-01T10:00:00-05:00',
    Summary: { VoucherType: 'CJA-20', Status: status },
    Appointment: { CaseTitle: 'USA v. Doe', CourtType: 'district-court' },
    Account: { Name: 'Jane Counsel' },
    Period: '',
    ServiceSlips: many(counts.services ?? 3, 'Service'),
    ExpenseSlips: many(counts.expenses ?? 2, 'Expense'),
    SkippedSlips: many(counts.skipped ?? 1, 'Skipped'),
  };
}

const codes = ['Fax', 'Long Distance Charges', 'Other Expenses'].map((DisplayText, i) => ({ Code: `C${i}`, DisplayText }));
const where = () => screen.getByTestId('where').textContent;
const checkbox = (id: string) => document.getElementById(id) as HTMLInputElement;
const rowOf = (table: string, slipId: number) =>
  document.querySelector(`.${table}-table tr[data-slip-id="${slipId}"]`) as HTMLElement;

async function showBill(record: object, address = '/bills/0') {
  api.GetBill.mockResolvedValue(record);
  for (const call of [api.SetCJACodes, api.UpdateSlip, api.MoveSlip, api.DeleteSlip, api.DeleteAllSlips, api.DeleteBill])
    call.mockResolvedValue(null);
  api.GetCJACodes.mockResolvedValue(codes);
  renderAt(address, <BillPage />, address.split('?')[0].replace(/^\/bills\/0/, '/bills/:id'));
  await screen.findByRole('heading', { name: 'CJA 20' });
}

const dialog = () => screen.getByRole('dialog');
const yes = () => fireEvent.click(within(dialog()).getByRole('button', { name: 'Yes' }));
const reloaded = (times: number) => waitFor(() => expect(api.GetBill).toHaveBeenCalledTimes(times));

describe('BillPage loading', () => {
  it.each([
    [{ services: 1, expenses: 0, skipped: 0 }, ['Service (1 slip)', 'Expense (0 slips)', 'Skipped (0 slips)', 'Summary']],
    [{ services: 3, expenses: 1, skipped: 2 }, ['Service (3 slips)', 'Expense (1 slip)', 'Skipped (2 slips)', 'Summary']],
  ])('labels the tabs by count for %j', async (counts, labels) => {
    await showBill(bill(counts));
    expect(screen.getAllByRole('tab').map((tab) => tab.textContent)).toEqual(labels);
    expect(api.GetBill).toHaveBeenCalledWith({ BillId: 0 });
  });

  it.each([
    ['/bills/0', 'Service (3 slips)'],
    ['/bills/0/services', 'Service (3 slips)'],
    ['/bills/0/expenses', 'Expense (2 slips)'],
    ['/bills/0/skipped', 'Skipped (1 slip)'],
    ['/bills/0/summary', 'Summary'],
  ])('opens %s at the tab %s', async (address, open) => {
    await showBill(bill(), address);
    expect(screen.getByRole('tab', { selected: true }).textContent).toBe(open);
  });

  it('adds up the bill in its Summary tab only once the tab is opened', async () => {
    await showBill(bill());
    expect(api.GetBillSummary).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('tab', { name: 'Summary' }));
    await screen.findByRole('cell', { name: '$1,234.50' });
    expect(api.GetBillSummary).toHaveBeenCalledWith({ BillId: 0 });
  });

  it('offers only "Import Slips" for a bill without slips', async () => {
    await showBill(bill({ services: 0, expenses: 0, skipped: 0 }));
    expect(screen.getByRole('button', { name: 'Import Slips' })).toBeTruthy();
    expect(screen.getByRole('img', { name: 'Nothing here yet' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Remove all' })).toBeNull();
    expect(screen.queryByRole('tab')).toBeNull();
  });

  it('shows a failed load in the message box', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    api.GetBill.mockRejectedValue('bill not found');
    renderAt('/bills/7', <BillPage />, '/bills/:id');
    await waitFor(() => expect(alert).toHaveBeenCalledWith('bill not found'));
    expect(api.GetBill).toHaveBeenCalledWith({ BillId: 7 });
    expect(screen.getByRole('heading', { name: 'Bill' })).toBeTruthy();
  });

  it('shows the skipped slips with every validation error and only move and delete', async () => {
    await showBill({ ...bill(), SkippedSlips: [slip('Skipped', 'Mileage', { ValidationErrors: ['Invalid date', 'Invalid units'] })] });
    const row = rowOf('skipped', 0);
    expect(Array.from(row.querySelectorAll('.slip-errors div')).map((e) => e.textContent)).toEqual(['Invalid date', 'Invalid units']);
    expect(within(row).getByText('Mileage')).toBeTruthy();
    expect(within(row).queryByRole('button', { name: /^Edit slip of/ })).toBeNull();
    expect(within(row).queryByRole('checkbox')).toBeNull();
  });
});

describe('BillPage refused slips', () => {
  function refusedBill() {
    const record = bill({ services: 3, expenses: 8, skipped: 0 });
    Object.assign(record.ServiceSlips[1], { Refusal: 'Hours exceed the <i>daily</i> limit.' });
    record.ExpenseSlips.forEach((expense, i) => {
      if (i > 0) Object.assign(expense, { Refusal: `Reason ${i}`, Description: `Expense ${i}` });
    });
    Object.assign(record.ExpenseSlips[0], { Refusal: '   ' });
    return record;
  }

  it('names the refused slips with their reasons and leads to each', async () => {
    await showBill(refusedBill());
    const notice = document.getElementById('bill-refused') as HTMLElement;
    expect(within(notice).getByText('8 slips refused by eVoucher')).toBeTruthy();
    expect(Array.from(notice.querySelectorAll('li'), (item) => item.textContent)).toEqual([
      'Service \u00b7 Jan 30, 2024 \u00b7 Service work: Hours exceed the <i>daily</i> limit.',
      'Expense \u00b7 Jan 30, 2024 \u00b7 Expense 1: Reason 1',
      'Expense \u00b7 Jan 30, 2024 \u00b7 Expense 2: Reason 2',
      'Expense \u00b7 Jan 30, 2024 \u00b7 Expense 3: Reason 3',
      'Expense \u00b7 Jan 30, 2024 \u00b7 Expense 4: Reason 4',
    ]);
    expect(notice.querySelector('i:not(.bi)')).toBeNull();
    expect(within(notice).getByText('3 more marked in the tables')).toBeTruthy();
    fireEvent.click(within(notice).getByRole('button', { name: 'Expense \u00b7 Jan 30, 2024 \u00b7 Expense 2' }));
    expect(where()).toBe('/bills/0/expenses?slip=2');
  });

  it('marks each refused row, its reason read out and shown on focus', async () => {
    await showBill(refusedBill());
    const marks = (table: string) =>
      Array.from(document.querySelectorAll(`.${table}-table .refusal-mark`), (mark) => mark.closest('tr')?.dataset.slipId);
    expect(marks('service')).toEqual(['1']);
    const mark = within(rowOf('service', 1)).getByRole('img', { name: 'Refused by eVoucher: Hours exceed the <i>daily</i> limit.' });
    expect(rowOf('service', 1).classList.contains('slip-refused')).toBe(true);
    fireEvent.focus(mark);
    expect((await screen.findByRole('tooltip')).textContent).toBe('Refused by eVoucher: Hours exceed the <i>daily</i> limit.');
    fireEvent.click(screen.getByRole('tab', { name: 'Expense (8 slips)' }));
    await waitFor(() => expect(marks('expense')).toEqual(['1', '2', '3', '4', '5', '6', '7']));
  });

  it('shows no notice for a bill nothing was refused of', async () => {
    await showBill(bill());
    expect(document.getElementById('bill-refused')).toBeNull();
    expect(document.querySelector('.refusal-mark')).toBeNull();
  });
});

describe('BillPage amounts', () => {
  // The amount column shows what the voucher will hold; a skipped slip is not entered.
  it.each([
    ['CJA-20', 'service', { Units: 2.25, Rate: 172 }, '$395.60'],
    ['CJA-21', 'service', { Units: 1, Rate: 172.25 }, '$172.30'],
    ['CJA-20', 'expense', { CJACode: 'ExpensesTravelMiles', Units: 42.25, Rate: 0.67 }, '$28.34'],
    ['CJA-20', 'expense', { CJACode: 'ExpensesPostage', Units: 3, Rate: Math.fround(0.655) }, '$1.97'],
    ['CJA-20', 'skipped', { Units: 2.25, Rate: 172 }, '$387.00'],
  ])('a %s %s slip %j shows %s', async (voucherType, table, figures, amount) => {
    const record = { ...bill({ services: 1, expenses: 1, skipped: 1 }), Summary: { VoucherType: voucherType, Status: 'IN-PROGRESS' } };
    const list = table === 'service' ? record.ServiceSlips : table === 'expense' ? record.ExpenseSlips : record.SkippedSlips;
    Object.assign(list[0], figures);
    api.GetBill.mockResolvedValue(record);
    api.GetCJACodes.mockResolvedValue(codes);
    renderAt('/bills/0', <BillPage />, '/bills/:id');
    await screen.findByRole('tab', { name: 'Service (1 slip)' });
    const cells = Array.from(rowOf(table, 0).querySelectorAll('td.slip-figure'), (cell) => cell.textContent);
    expect(cells[2]).toBe(amount);
  });
});

describe('BillPage ticking and code assignment', () => {
  it('assigns a code to the ticked rows, remembers the checkbox and starts each opening unselected', async () => {
    await showBill(bill());
    fireEvent.click(checkbox('serviceSlipSelection0'));
    fireEvent.click(checkbox('serviceSlipSelection2'));
    expect(checkbox('allServiceSlipSelections').checked).toBe(false);
    fireEvent.click(screen.getByRole('button', { name: 'Assign CJA Code to 2 services' }));
    expect(api.GetCJACodes).toHaveBeenCalledWith('Service');

    await screen.findByText('Please choose a CJA Code for these Service Slips');
    const save = () => within(dialog()).getByRole('button', { name: 'Save' }) as HTMLButtonElement;
    expect(save().disabled).toBe(true);
    const remember = within(dialog()).getByLabelText('Automatically map the selected billing codes to this CJA code') as HTMLInputElement;
    expect(remember.checked).toBe(true);
    fireEvent.click(remember);
    fireEvent.click(within(dialog()).getByRole('radio', { name: 'Long Distance Charges' }));
    expect(save().disabled).toBe(false);
    fireEvent.click(save());
    expect(api.SetCJACodes).toHaveBeenCalledWith({
      BillId: 0,
      SlipIds: [0, 2],
      SlipType: 'Service',
      CJACodeIndex: 1,
      automaticallyMap: false,
    });
    await reloaded(2);
    // The ticks stay after an assignment.
    expect(document.getElementById('btn-service-multi')?.textContent).toBe('Assign CJA Code to 2 services');

    // The expense row's own target box: one slip, the checkbox as it was left, nothing selected.
    fireEvent.click(within(rowOf('expense', 1)).getByRole('button', { name: 'Assign CJA Code' }));
    await screen.findByText('Please choose a CJA Code for this Expense Slip');
    expect(api.GetCJACodes).toHaveBeenLastCalledWith('Expense');
    await waitFor(() => expect(within(dialog()).queryByRole('radio', { checked: true })).toBeNull());
    expect(save().disabled).toBe(true);
    expect((within(dialog()).getByRole('checkbox') as HTMLInputElement).checked).toBe(false);
    fireEvent.click(within(dialog()).getByRole('radio', { name: 'Fax' }));
    fireEvent.click(save());
    expect(api.SetCJACodes).toHaveBeenLastCalledWith({
      BillId: 0,
      SlipIds: [1],
      SlipType: 'Expense',
      CJACodeIndex: 0,
      automaticallyMap: false,
    });
  });

  it("shows a slip's code by the catalogue's text, the whole text on hover", async () => {
    const record = bill({ services: 1, expenses: 2 });
    record.ExpenseSlips[0].CJACode = 'C1';
    record.ExpenseSlips[1].CJACode = 'RetiredCode';
    await showBill(record);
    const target = () => rowOf('expense', 0).querySelector('.mapping-target') as HTMLElement;
    await waitFor(() => expect(target().textContent).toBe('Long Distance Charges'));
    expect(target().title).toBe('Long Distance Charges');
    // A code the catalogue no longer lists still shows, as stored.
    expect(rowOf('expense', 1).querySelector('.mapping-target')?.textContent).toBe('RetiredCode');
  });

  it('says at what rate the mileage code priced the slips', async () => {
    const record = bill();
    await showBill(record);
    api.GetCJACodes.mockResolvedValue([...codes, { Code: 'ExpensesTravelMiles', DisplayText: 'Travel Miles' }]);
    const priced = {
      ...record,
      ExpenseSlips: record.ExpenseSlips.map((s, i) => (i === 1 ? { ...s, CJACode: 'ExpensesTravelMiles', Rate: Math.fround(0.67) } : s)),
    };
    api.GetBill.mockResolvedValue(priced);
    fireEvent.click(within(rowOf('expense', 1)).getByRole('button', { name: 'Assign CJA Code' }));
    fireEvent.click(await screen.findByRole('radio', { name: 'Travel Miles' }));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Save' }));
    expect(await screen.findByText('Priced at the mileage rate for that date: $0.67 a mile')).toBeTruthy();

    // Another code says nothing of rates, and the note goes.
    fireEvent.click(within(rowOf('expense', 0)).getByRole('button', { name: 'Assign CJA Code' }));
    fireEvent.click(await screen.findByRole('radio', { name: 'Fax' }));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Save' }));
    await waitFor(() => expect(screen.queryByText(/Priced at the mileage rate/)).toBeNull());

    expect(mileagePricingNote([0.67, Math.fround(0.67)])).toBe('Priced at the mileage rate for that date: $0.67 a mile');
    expect(mileagePricingNote([0.67, 0.7])).toBe("Priced at the mileage rate of each slip's date");
    expect(mileagePricingNote([])).toBe('');
  });

  it('opens no dialog when the code list cannot be had, and still reloads after a failed assignment', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await showBill(bill());
    api.GetCJACodes.mockRejectedValueOnce('unavailable');
    fireEvent.click(within(rowOf('service', 0)).getByRole('button', { name: 'Assign CJA Code' }));
    await waitFor(() => expect(error).toHaveBeenCalled());
    expect(screen.queryByRole('dialog')).toBeNull();

    api.SetCJACodes.mockRejectedValueOnce('code index not found');
    fireEvent.click(within(rowOf('service', 0)).getByRole('button', { name: 'Assign CJA Code' }));
    fireEvent.click(await screen.findByRole('radio', { name: 'Fax' }));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Save' }));
    await reloaded(2);
  });

  it('select-all ticks and unticks every row of its own table only', async () => {
    await showBill(bill());
    fireEvent.click(checkbox('allServiceSlipSelections'));
    expect([0, 1, 2].map((i) => checkbox(`serviceSlipSelection${i}`).checked)).toEqual([true, true, true]);
    expect(checkbox('expenseSlipSelection0').checked).toBe(false);
    expect(screen.getByRole('button', { name: 'Assign CJA Code to 3 services' })).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Assign CJA Code to .* expense/ })).toBeNull();
    fireEvent.click(checkbox('serviceSlipSelection1'));
    expect(checkbox('allServiceSlipSelections').checked).toBe(false);
    fireEvent.click(checkbox('serviceSlipSelection0'));
    fireEvent.click(checkbox('serviceSlipSelection2'));
    expect(screen.queryByRole('button', { name: /Assign CJA Code to .* service/ })).toBeNull();
    fireEvent.click(checkbox('allServiceSlipSelections'));
    fireEvent.click(checkbox('allServiceSlipSelections'));
    expect([0, 1, 2].map((i) => checkbox(`serviceSlipSelection${i}`).checked)).toEqual([false, false, false]);
  });
});

describe('BillPage long bills', () => {
  // jsdom lays nothing out: the tab box is given a height and scrolls when told to.
  function layOut() {
    const height = vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('tab-content') ? 660 : 0;
    });
    const scrollHeight = vi.spyOn(HTMLElement.prototype, 'scrollHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.classList.contains('tab-content') ? 1e6 : 0;
    });
    const rowHeight = vi.spyOn(HTMLElement.prototype, 'offsetHeight', 'get').mockImplementation(function (this: HTMLElement) {
      return this.matches('tr[data-index]') ? 33 : 0;
    });
    const scrollTo = vi.fn(function (this: HTMLElement, options: ScrollToOptions) {
      this.scrollTop = options.top ?? 0;
      this.dispatchEvent(new Event('scroll'));
    });
    Element.prototype.scrollTo = scrollTo as unknown as Element['scrollTo'];
    return () => {
      height.mockRestore();
      rowHeight.mockRestore();
      scrollHeight.mockRestore();
      delete (Element.prototype as Partial<Element>).scrollTo;
    };
  }
  const drawn = (table: string) =>
    Array.from(document.querySelectorAll(`.${table}-table tbody tr[data-index]`), (row) => Number(row.getAttribute('data-index')));

  it('draws only the rows in view, follows the scrolling, and ticks every row', async () => {
    const restore = layOut();
    try {
      await showBill(bill({ services: 5000, expenses: 3000, skipped: 150 }));
      await waitFor(() => expect(drawn('service').length).toBeGreaterThan(0));
      const first = drawn('service');
      expect(first[0]).toBe(0);
      expect(first.length).toBeLessThan(60);
      // The hidden tabs draw nothing of their long lists.
      expect(drawn('expense')).toEqual([]);
      expect(drawn('skipped')).toEqual([]);
      // The blank space below stands for the rest, so the box scrolls the whole list's height.
      const space = document.querySelector('.service-table tbody tr.row-space:last-child') as HTMLElement;
      expect(parseFloat(space.style.height)).toBeGreaterThan(4900 * 33);

      const box = document.querySelector('.tab-content') as HTMLElement;
      box.scrollTop = 33 * 2500;
      fireEvent.scroll(box);
      await waitFor(() => expect(drawn('service')).toContain(2500));
      expect(drawn('service')).not.toContain(0);
      // Stripes follow the slip's place in the list, not the drawn rows'.
      expect(rowOf('service', 2500).classList.contains('stripe')).toBe(true);
      expect(rowOf('service', 2501).classList.contains('stripe')).toBe(false);

      fireEvent.click(checkbox('allServiceSlipSelections'));
      expect(document.getElementById('btn-service-multi')?.textContent).toBe('Assign CJA Code to 5,000 services');
      fireEvent.click(checkbox('serviceSlipSelection2500'));
      expect(document.getElementById('btn-service-multi')?.textContent).toBe('Assign CJA Code to 4,999 services');
      expect(checkbox('allServiceSlipSelections').indeterminate).toBe(true);

      fireEvent.click(screen.getByRole('tab', { name: 'Expense (3,000 slips)' }));
      await waitFor(() => expect(drawn('expense').length).toBeGreaterThan(0));
      expect(drawn('service')).toEqual([]);
    } finally {
      restore();
    }
  });

  it('opens on the slip a finding names: its tab, scrolled to and highlighted, until the slips change', async () => {
    const restore = layOut();
    try {
      await showBill(bill({ services: 10, expenses: 3000 }), '/bills/0/expenses?slip=2400');
      await waitFor(() => expect(drawn('expense')).toContain(2400));
      const row = rowOf('expense', 2400);
      expect(row.classList.contains('slip-focused')).toBe(true);
      expect(row.getAttribute('aria-current')).toBe('true');
      expect(document.querySelectorAll('.slip-focused')).toHaveLength(1);
      // A deletion moves the slips up: the highlight would point at another slip, so it goes.
      fireEvent.click(within(row).getByRole('button', { name: 'Delete slip of Jan 30, 2024' }));
      yes();
      await reloaded(2);
      expect(document.querySelector('.slip-focused')).toBeNull();
    } finally {
      restore();
    }
  });
});

describe('BillPage confirmed actions', () => {
  it.each([
    ['nothing ticked', [], 'Remove all Slips', 'Are you sure you want to remove all of the Slips from this Bill?', { BillId: 0 }],
    [
      'one expense row ticked',
      ['expenseSlipSelection1'],
      'Remove selected Slips',
      'Are you sure you want to remove the selected Slips from this Bill?',
      { BillId: 0, ExpenseSlipIds: [1] },
    ],
    [
      'rows of both tables ticked',
      ['serviceSlipSelection2', 'serviceSlipSelection0', 'expenseSlipSelection0'],
      'Remove selected Slips',
      'Are you sure you want to remove the selected Slips from this Bill?',
      { BillId: 0, ServiceSlipIds: [0, 2], ExpenseSlipIds: [0] },
    ],
  ])('"Remove all" with %s', async (_, ticks, title, prompt, request) => {
    await showBill(bill());
    for (const id of ticks) fireEvent.click(checkbox(id));
    fireEvent.click(screen.getByRole('button', { name: 'Remove all' }));
    expect(within(dialog()).getByText(title)).toBeTruthy();
    expect(within(dialog()).getByText(prompt)).toBeTruthy();
    yes();
    expect(api.DeleteAllSlips.mock.calls).toEqual([[request]]);
    await reloaded(2);
  });

  it.each([
    [
      'service',
      'Move',
      'Move Service Slip',
      '2.5 hours at $164.00 becomes an expense of $410.00. Are you sure you want to move this Service Slip to Expenses?',
      'MoveSlip',
      'Service',
    ],
    ['expense', 'Move', 'Move Expense Slip', 'Are you sure you want to move this Expense Slip to Services?', 'MoveSlip', 'Expense'],
    ['skipped', 'Move', 'Move Skipped Slip', 'Are you sure you want to move this Skipped Slip to Expenses?', 'MoveSlip', 'Skipped'],
    ['service', 'Delete', 'Delete Service Slip', 'Are you sure you want to delete this Service Slip?', 'DeleteSlip', 'Service'],
    ['expense', 'Delete', 'Delete Expense Slip', 'Are you sure you want to delete this Expense Slip?', 'DeleteSlip', 'Expense'],
    ['skipped', 'Delete', 'Delete Skipped Slip', 'Are you sure you want to delete this Skipped Slip?', 'DeleteSlip', 'Skipped'],
  ] as const)('%s row: %s asks "%s", calls once and empties every tick', async (table, tool, title, prompt, call, slipType) => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await showBill(bill({ skipped: 2 }));
    api[call].mockRejectedValueOnce('slip not found');
    fireEvent.click(checkbox('allServiceSlipSelections'));
    fireEvent.click(checkbox('expenseSlipSelection1'));
    const tab = { service: 'Service', expense: 'Expense', skipped: 'Skipped' }[table];
    fireEvent.click(screen.getByRole('tab', { name: new RegExp(`^${tab}`) }));
    fireEvent.click(within(rowOf(table, 1)).getByRole('button', { name: `${tool} slip of Jan 30, 2024` }));
    expect(within(dialog()).getByText(title)).toBeTruthy();
    expect(within(dialog()).getByText(prompt)).toBeTruthy();
    yes();
    expect(api[call].mock.calls).toEqual([[{ BillId: 0, SlipId: 1, SlipType: slipType }]]);
    const ticks = Array.from(document.querySelectorAll<HTMLInputElement>('input[type=checkbox]'));
    expect(ticks.length).toBeGreaterThan(0);
    expect(ticks.filter((box) => box.checked)).toEqual([]);
    expect(screen.queryByRole('button', { name: /Assign CJA Code to / })).toBeNull();
    await reloaded(2);
    expect(error).toHaveBeenCalled();
  });

  it.each([
    [1.5, 164, '1.5 hours at $164.00 becomes an expense of $246.00.'],
    [1, 0.575, '1 hour at $0.575 becomes an expense of $0.58.'],
    [100, 172, '100 hours at $172.00 becomes an expense of $17,200.00.'],
  ])('moving a service of %s hours at %s says what the expense will claim', (units, rate, sentence) => {
    expect(movePrompt('Service', { units, rate })).toBe(`${sentence} Are you sure you want to move this Service Slip to Expenses?`);
  });

  it('"No" drops the pending action', async () => {
    await showBill(bill());
    fireEvent.click(checkbox('serviceSlipSelection0'));
    fireEvent.click(within(rowOf('service', 0)).getByRole('button', { name: /^Delete slip of/ }));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'No' }));
    expect(api.DeleteSlip).not.toHaveBeenCalled();
    expect(checkbox('serviceSlipSelection0').checked).toBe(true);
  });

  it('deletes the bill and returns to the list even when deleting failed', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    await showBill(bill({ services: 1200, expenses: 1, skipped: 0 }));
    api.DeleteBill.mockRejectedValueOnce('failed to save bills to disk');
    fireEvent.click(screen.getByRole('button', { name: 'Delete Bill' }));
    // The bill is named, with what it holds.
    expect(
      within(dialog()).getByText(
        'Are you sure you want to delete this Bill? CJA 20 \u00b7 USA v. Doe holds 1,200 service slips, 1 expense slip, 0 skipped slips.',
      ),
    ).toBeTruthy();
    yes();
    expect(api.DeleteBill).toHaveBeenCalledWith({ BillId: 0 });
    await waitFor(() => expect(where()).toBe('/bills'));
  });

  it('"Check the bill" leads to the health check of the bill, with the bill at its first step', async () => {
    await showBill(bill());
    expect(screen.getByRole('listitem', { current: 'step' }).textContent).toContain('Add Slips');
    fireEvent.click(screen.getByRole('button', { name: 'Check the bill' }));
    expect(where()).toBe('/bills/0/audit');
  });
});

describe('BillPage slip editor', () => {
  const openEditor = async (record = bill(), slipId = 1) => {
    await showBill(record);
    fireEvent.click(within(rowOf('service', slipId)).getByRole('button', { name: /^Edit slip of/ }));
    await screen.findByText('Edit Slip');
  };
  const field = (label: string) => within(dialog()).getByLabelText(label) as HTMLInputElement;
  const save = () => within(dialog()).getByRole('button', { name: 'Save' }) as HTMLButtonElement;

  it.each([
    ['Hours', '0', 'Invalid hours'],
    ['Hours', '', 'Invalid hours'],
    ['Hours', '-1', 'Invalid hours'],
    ['Rate', '0', 'Invalid rate'],
    ['Rate', 'abc', 'Invalid rate'],
    ['Description', '   ', 'Invalid description'],
  ])('%s "%s" shows "%s" and keeps Save disabled', async (label, value, message) => {
    await openEditor();
    expect(save().disabled).toBe(false);
    expect(within(dialog()).getByText('Quorvel will apply the correct rate before you upload')).toBeTruthy();
    fireEvent.change(field(label), { target: { value } });
    expect(within(dialog()).getByText(message)).toBeTruthy();
    expect(save().disabled).toBe(true);
    if (label !== 'Description') expect(field('Amount').value).toBe('');
  });

  it('saves on Enter in a field, and only valid values; Enter in the description is a new line', async () => {
    await openEditor();
    fireEvent.keyDown(field('Description'), { key: 'Enter' });
    expect(api.UpdateSlip).not.toHaveBeenCalled();
    fireEvent.change(field('Rate'), { target: { value: '0' } });
    fireEvent.keyDown(field('Rate'), { key: 'Enter' });
    expect(api.UpdateSlip).not.toHaveBeenCalled();
    fireEvent.change(field('Rate'), { target: { value: '150' } });
    fireEvent.keyDown(field('Rate'), { key: 'Enter' });
    expect(api.UpdateSlip).toHaveBeenCalledWith(expect.objectContaining({ SlipId: 1, Rate: 150, Units: 2.5 }));
    await waitFor(() => expect(screen.queryByText('Edit Slip')).toBeNull());
  });

  it('shows a rate with the decimals it has and the amount in US form', async () => {
    const record = bill();
    record.ServiceSlips = record.ServiceSlips.map((s) => ({ ...s, Units: 10, Rate: Math.fround(159.125) }));
    await openEditor(record);
    expect(field('Rate').value).toBe('159.125');
    expect(field('Amount').value).toBe('1,591.25');
  });

  it('fills in the slip, shows the amount and sends the picked day as UTC text with numbers', async () => {
    await openEditor();
    expect(field('Date').value).toBe('01/30/2024');
    expect(field('Hours').value).toBe('2.5');
    expect(field('Amount').value).toBe('410.00');
    fireEvent.change(field('Hours'), { target: { value: '1.5' } });
    fireEvent.change(field('Description'), { target: { value: 'Sentencing memo' } });
    expect(field('Amount').value).toBe('246.00');

    // Text that is no date puts the last day back; a whole day typed counts at once (Save without
    // leaving the field), at local midnight.
    fireEvent.change(field('Date'), { target: { value: '02/30/2024' } });
    fireEvent.blur(field('Date'));
    expect(field('Date').value).toBe('01/30/2024');
    fireEvent.change(field('Date'), { target: { value: '1/31/2024' } });
    expect(field('Date').value).toBe('1/31/2024');

    fireEvent.click(save());
    expect(api.UpdateSlip).toHaveBeenCalledWith({
      BillId: 0,
      SlipId: 1,
      SlipType: 'Service',
      Date: '2024-01-31T05:00:00.000Z',
      Units: 1.5,
      Rate: 164,
      Description: 'Sentencing memo',
    });
    await reloaded(2);
  });

  it('picks a day from the calendar, across a month and a change of daylight saving time', async () => {
    await openEditor({ ...bill(), ServiceSlips: [slip('Service', '', { Date: '2024-02-28T00:00:00-05:00' })] }, 0);
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Choose date' }));
    expect(within(dialog()).getByRole('group', { name: 'Calendar' })).toBeTruthy();
    expect(within(dialog()).getByText('February 2024')).toBeTruthy();
    fireEvent.click(within(dialog()).getByRole('button', { name: 'Next month' }));
    fireEvent.click(within(dialog()).getByRole('button', { name: 'March 15, 2024' }));
    expect(within(dialog()).queryByRole('group', { name: 'Calendar' })).toBeNull();
    expect(field('Date').value).toBe('03/15/2024');
    fireEvent.click(save());
    expect(api.UpdateSlip.mock.calls[0][0].Date).toBe('2024-03-15T04:00:00.000Z');
  });

  it('starts from the current day for a slip without a date and opens empty fields as invalid', async () => {
    const record = bill();
    record.ServiceSlips[0] = { ...slip('Service', ''), Date: '0001-01-01T00:00:00Z', Units: undefined, Rate: undefined, Description: undefined } as never;
    await openEditor(record, 0);
    const today = new Date();
    const two = (n: number) => String(n).padStart(2, '0');
    expect(field('Date').value).toBe(`${two(today.getMonth() + 1)}/${two(today.getDate())}/${today.getFullYear()}`);
    expect(field('Hours').value).toBe('0');
    expect(field('Rate').value).toBe('0');
    expect(field('Description').value).toBe('');
    expect(save().disabled).toBe(true);
    // The zero point in time stands for no date: nothing is shown for it.
    expect(rowOf('service', 0).querySelector('.slip-date')?.textContent).toBe('');
    expect(rowOf('service', 1).querySelector('.slip-date')?.textContent).toBe('Jan 30, 2024');
  });

  it('edits an expense as an expense, and the next opening shows the next slip', async () => {
    await showBill(bill());
    fireEvent.click(screen.getByRole('tab', { name: /^Expense/ }));
    fireEvent.click(within(rowOf('expense', 0)).getByRole('button', { name: /^Edit slip of/ }));
    await screen.findByText('Edit Slip');
    fireEvent.click(save());
    expect(api.UpdateSlip).toHaveBeenCalledWith(expect.objectContaining({ SlipId: 0, SlipType: 'Expense', Description: 'Expense work' }));
    await reloaded(2);
    fireEvent.click(within(rowOf('service', 2)).getByRole('button', { name: /^Edit slip of/, hidden: true }));
    await waitFor(() => expect(field('Description').value).toBe('Service work'));
  });
});

describe('BillPage import', () => {
  it.each(['Import', 'Import Slips'])('"%s" opens the panel for this bill, which reloads it after an import', async (button) => {
    await showBill(bill(button === 'Import' ? {} : { services: 0, expenses: 0, skipped: 0 }));
    fireEvent.click(screen.getByRole('button', { name: button }));
    const panel = screen.getByRole('complementary', { name: 'Import panel' });
    expect(panel.dataset.billId).toBe('0');
    expect(panel.dataset.voucherType).toBe('CJA-20');
    api.GetBill.mockResolvedValue(bill({ services: 4 }));
    fireEvent.click(within(panel).getByRole('button', { name: 'Imported' }));
    await screen.findByRole('tab', { name: 'Service (4 slips)' });
    fireEvent.click(within(panel).getByRole('button', { name: 'Close panel' }));
    expect(screen.queryByRole('complementary', { name: 'Import panel' })).toBeNull();
  });

  it('shows that an import runs, then what it brought in; a failed one leaves no notice', async () => {
    await showBill(bill({ services: 3, expenses: 2, skipped: 1 }));
    fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    const panel = () => screen.getByRole('complementary', { name: 'Import panel' });
    fireEvent.click(within(panel()).getByRole('button', { name: 'Start' }));
    expect(screen.getByText('Importing the slips of activities.csv\u2026')).toBeTruthy();
    api.GetBill.mockResolvedValue(bill({ services: 11, expenses: 6, skipped: 2 }));
    fireEvent.click(within(panel()).getByRole('button', { name: 'Imported' }));
    // Measured by what the bill gained, when the import did not say: slips imported are those
    // added to the services and expenses, the skipped ones are counted apart.
    expect(await screen.findByText('12 slips imported (8 services, 4 expenses), 1 skipped')).toBeTruthy();
    expect(screen.queryByText(/Importing the slips/)).toBeNull();

    fireEvent.click(within(panel()).getByRole('button', { name: 'Start' }));
    expect(screen.queryByText(/slips imported/)).toBeNull();
    fireEvent.click(within(panel()).getByRole('button', { name: 'Failed' }));
    expect(screen.queryByText(/Importing the slips/)).toBeNull();
    expect(screen.queryByText(/imported/)).toBeNull();

    fireEvent.click(within(panel()).getByRole('button', { name: 'Start' }));
    api.GetBill.mockResolvedValue(bill({ services: 14, expenses: 6, skipped: 2 }));
    fireEvent.click(within(panel()).getByRole('button', { name: 'Imported, 12 left out' }));
    await screen.findByText('3 slips imported (3 services)');
    const notice = document.querySelector('.import-notice') as HTMLElement;
    expect(Array.from(notice.querySelectorAll('div'), (line) => line.textContent)).toEqual([
      '3 slips imported (3 services)',
      '12 slips were already on this bill and were not imported again',
    ]);
  });

  it("says what the import counted, and forgets it once every slip is removed", async () => {
    await showBill(bill({ services: 3, expenses: 2, skipped: 1 }));
    fireEvent.click(screen.getByRole('button', { name: 'Import' }));
    fireEvent.click(within(screen.getByRole('complementary', { name: 'Import panel' })).getByRole('button', { name: 'Start' }));
    // The bill gained other numbers (slips it held were removed meanwhile): the import's own count holds.
    api.GetBill.mockResolvedValue(bill({ services: 7, expenses: 8, skipped: 2 }));
    fireEvent.click(screen.getByRole('button', { name: 'Imported 6 and 6' }));
    expect(await screen.findByText('12 slips imported (6 services, 6 expenses), 1 skipped')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Close panel' }));

    fireEvent.click(screen.getByRole('button', { name: 'Remove all' }));
    api.GetBill.mockResolvedValue(bill({ services: 0, expenses: 0, skipped: 0 }));
    fireEvent.click(within(screen.getByRole('dialog')).getByRole('button', { name: 'Yes' }));
    expect(api.DeleteAllSlips).toHaveBeenCalledWith({ BillId: 0 });
    await waitFor(() => expect(screen.queryByText(/slips imported/)).toBeNull());
  });
});

describe('BillPage uploaded bill', () => {
  it('offers only "Open Voucher" and the code dialog', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    await showBill(bill({}, 'UPLOADED'));
    expect(document.querySelectorAll('input[type=checkbox]')).toHaveLength(0);
    for (const name of ['Import', 'Remove all', 'Check the bill', 'Move', 'Edit', 'Delete'])
      expect(screen.queryByRole('button', { name, hidden: true })).toBeNull();
    // Every step is behind it: none is current, each is ticked off.
    const steps = within(screen.getByRole('list', { name: 'Steps' })).getAllByRole('listitem');
    expect(steps.map((step) => step.dataset.state)).toEqual(Array(6).fill('passed'));
    expect(within(rowOf('service', 0)).getByText('Jan 30, 2024')).toBeTruthy();

    api.OpenVoucher.mockRejectedValueOnce('no voucher');
    fireEvent.click(screen.getByRole('button', { name: 'Open Voucher' }));
    expect(api.OpenVoucher).toHaveBeenCalledWith({ BillId: 0 });
    await waitFor(() => expect(alert).toHaveBeenCalledWith('no voucher'));

    fireEvent.click(within(rowOf('service', 0)).getByRole('button', { name: 'Assign CJA Code' }));
    await screen.findByText('Please choose a CJA Code for this Service Slip');
  });
});

describe('BillPage reloads', () => {
  it('shows the answer of the latest load when answers arrive out of order', async () => {
    await showBill(bill({ services: 3 }));
    let answerFirst: (value: unknown) => void = () => undefined;
    api.GetBill.mockImplementationOnce(() => new Promise((resolve) => (answerFirst = resolve)));
    api.GetBill.mockResolvedValueOnce(bill({ services: 1 }));
    fireEvent.click(within(rowOf('service', 0)).getByRole('button', { name: /^Delete slip of/ }));
    yes();
    await reloaded(2);
    fireEvent.click(within(rowOf('service', 0)).getByRole('button', { name: /^Delete slip of/, hidden: true }));
    yes();
    await waitFor(() => expect(screen.getByRole('tab', { name: 'Service (1 slip)' })).toBeTruthy());
    await act(async () => answerFirst(bill({ services: 2 })));
    expect(screen.getByRole('tab', { name: 'Service (1 slip)' })).toBeTruthy();
  });
});
