import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { fireEvent, render, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({ GetBillSummary: vi.fn(), ExportBillStatement: vi.fn() }));
vi.mock('../src/api', () => api);

import { BillSummary, SaveStatement, SummaryView, type BillSummaryRecord, type SummaryRow } from '../src/components/BillSummary';
import { enteredTotal, type EntrySlip } from '../src/flow/entryFigures';

const row = (Section: string, Kind: string, Category: string, Label: string, Hours: number | null, Amount: number, Slips: number): SummaryRow => ({
  Section,
  Kind,
  Category,
  Label,
  Hours,
  Amount,
  Slips,
});

// A CJA-20 bill of two in-court lines, one out-of-court line, a service without a code and two
// kinds of expense, as the program answers it.
const cja20: BillSummaryRecord = {
  VoucherType: 'CJA-20',
  Rows: [
    row('InCourt', 'Category', 'ServicesArraignmentPleaHours', 'a. Arraignment and/or Plea', 1, 164, 1),
    row('InCourt', 'Category', 'ServicesTrialHours', 'd. Trial', 7.5, 1230, 2),
    row('InCourt', 'Subtotal', 'InCourtTotal', 'Total in court', 8.5, 1394, 3),
    row('OutOfCourt', 'Category', 'ServicesResearchWritingHours', 'c. Legal Research and Brief Writing', 10, 1640, 1),
    row('OutOfCourt', 'Subtotal', 'OutOfCourtTotal', 'Total out of court', 10, 1640, 1),
    row('Services', 'Category', 'ServicesWithoutCode', 'Services with no CJA code yet', 0.3, 49.2, 1),
    row('Services', 'Total', 'ServicesTotal', 'Services total', 18.8, 3083.2, 5),
    row('Expenses', 'Category', 'TravelExpenses', 'Travel expenses', null, 46.27, 2),
    row('Expenses', 'Category', 'OtherExpenses', 'Other expenses', null, 1270.53, 1200),
    row('Expenses', 'Total', 'ExpensesTotal', 'Expenses total', null, 1316.8, 1202),
    row('Total', 'Total', 'GrandTotal', 'Grand total', null, 4400, 1207),
  ],
  ServicesTotal: 3083.2,
  ExpensesTotal: 1316.8,
  GrandTotal: 4400,
  Maximum: null,
};

const cells = (category: string, container: HTMLElement) =>
  Array.from(container.querySelector(`tr[data-category="${category}"]`)!.children).map((cell) => cell.textContent);

describe('SummaryView', () => {
  it('lists every form line with its slips, hours and amount, and shows the split in words as well as bars', async () => {
    const { container } = render(<SummaryView summary={cja20} />);
    expect(cells('ServicesTrialHours', container)).toEqual(['d. Trial', '2', '7.5', '$1,230.00']);
    expect(cells('InCourtTotal', container)).toEqual(['Total in court', '3', '8.5', '$1,394.00']);
    expect(cells('OtherExpenses', container)).toEqual(['Other expenses', '1,200', '', '$1,270.53']);
    expect(cells('GrandTotal', container)).toEqual(['Grand total', '1,207', '', '$4,400.00']);
    expect(container.querySelector('tr[data-category="InCourtTotal"]')!.className).toContain('summary-total');
    // Sections are named once, above their lines.
    expect(screen.getAllByRole('columnheader').map((cell) => cell.textContent)).toEqual(
      expect.arrayContaining(['Category', 'In court', 'Out of court', 'Expenses']),
    );

    // The uncoded service is on a line of its own and said so.
    expect(cells('ServicesWithoutCode', container)).toEqual(['Services with no CJA code yet', '1', '0.3', '$49.20']);
    expect(screen.getByText('1 slip has no CJA code yet; it is counted on a line of its own.')).toBeTruthy();

    // The bar is one image whose name carries every figure; its parts are sized by their share.
    const bar = screen.getByRole('img', { name: /^How the bill splits/ });
    expect(bar.getAttribute('aria-label')).toBe(
      'How the bill splits: In court $1,394.00 (32%), Out of court $1,640.00 (37%), Services with no CJA code yet $49.20 (1%), Expenses $1,316.80 (30%)',
    );
    const widths = Array.from(bar.children).map((part) => parseFloat((part as HTMLElement).style.width));
    expect(widths.reduce((a, b) => a + b, 0)).toBeCloseTo(100, 5);
    expect(widths[0]).toBeCloseTo((1394 / 4400) * 100, 5);
    expect(within(container.querySelector('.summary-legend') as HTMLElement).getByText(/^Expenses \$1,316\.80/)).toBeTruthy();

    // No maximum, no maximum bar.
    expect(screen.queryByRole('img', { name: /maximum/ })).toBeNull();

    const axe = (await import('axe-core')).default;
    const result = await axe.run(container, { rules: { 'color-contrast': { enabled: false } }, resultTypes: ['violations'] });
    expect(result.violations.map((v) => `${v.impact} ${v.id}: ${v.nodes.map((n) => n.target.join(' ')).join(' | ')}`)).toEqual([]);
  });

  it('holds the services total to the maximum the summary gives', () => {
    const { rerender } = render(<SummaryView summary={{ ...cja20, Maximum: 12000 }} />);
    expect(screen.getByRole('img', { name: 'Services $3,083.20 of the $12,000.00 maximum (26%)' })).toBeTruthy();
    expect(screen.queryByText(/over the case compensation maximum/)).toBeNull();

    rerender(<SummaryView summary={{ ...cja20, Maximum: 3000 }} />);
    expect(screen.getByRole('img', { name: 'Services $3,083.20 of the $3,000.00 maximum (103%)' })).toBeTruthy();
    expect(screen.getByText('The services are $83.20 over the case compensation maximum.')).toBeTruthy();

    // The program's maximum holds the services of every bill of the appointment to it.
    rerender(
      <SummaryView summary={{ ...cja20, Maximum: 13600, MaximumFor: 'a felony', CountedServicesTotal: 14210, CountedBills: 2 }} />,
    );
    expect(
      screen.getByRole('img', { name: 'Services $14,210.00 across 2 bills of this appointment of the $13,600.00 maximum for a felony (104%)' }),
    ).toBeTruthy();
    expect(screen.getByText('The services are $610.00 over the case compensation maximum.')).toBeTruthy();
  });

  it('gives a bill without form lines its services and expenses, and an empty bill says it claims nothing', () => {
    const cja21: BillSummaryRecord = {
      VoucherType: 'CJA-21',
      Rows: [
        row('Services', 'Total', 'ServicesTotal', 'Services total', 3.1, 410, 2),
        row('Expenses', 'Total', 'ExpensesTotal', 'Expenses total', null, 6.55, 1),
        row('Total', 'Total', 'GrandTotal', 'Grand total', null, 416.55, 3),
      ],
    };
    const { rerender } = render(<SummaryView summary={cja21} />);
    expect(screen.getByRole('img').getAttribute('aria-label')).toBe('How the bill splits: Services $410.00 (98%), Expenses $6.55 (2%)');
    expect(screen.queryByRole('columnheader', { name: 'In court' })).toBeNull();

    rerender(<SummaryView summary={{ VoucherType: 'CJA-21', Rows: cja21.Rows!.map((r) => ({ ...r, Amount: 0, Hours: r.Hours === null ? null : 0, Slips: 0 })) }} />);
    expect(screen.getByText('Nothing is claimed on this bill yet.')).toBeTruthy();
    expect(screen.queryByRole('img')).toBeNull();
  });
});

describe('BillSummary', () => {
  it('reads the bill when shown, again when the bill changes, and says why when it cannot', async () => {
    api.GetBillSummary.mockResolvedValue(cja20);
    const { rerender } = render(<BillSummary billId={4} shown={false} reloadKey={1} />);
    expect(api.GetBillSummary).not.toHaveBeenCalled();

    rerender(<BillSummary billId={4} shown reloadKey={1} />);
    await screen.findByText('$4,400.00');
    expect(api.GetBillSummary).toHaveBeenCalledWith({ BillId: 4 });

    api.GetBillSummary.mockRejectedValue(new Error('bill not found'));
    rerender(<BillSummary billId={4} shown reloadKey={2} />);
    await waitFor(() => expect(screen.getByText('The summary could not be made: bill not found')).toBeTruthy());
    expect(api.GetBillSummary).toHaveBeenCalledTimes(2);
  });
});

describe('SaveStatement', () => {
  it('saves once at a time, says where the statement went, and says why it could not', async () => {
    let finish: (path: string) => void = () => {};
    api.ExportBillStatement.mockReturnValue(new Promise<string>((resolve) => (finish = resolve)));
    render(<SaveStatement billId={3} />);
    fireEvent.click(screen.getByRole('button', { name: 'Save itemized statement' }));
    const saving = screen.getByRole('button', { name: 'Saving the statement…' }) as HTMLButtonElement;
    expect(saving.disabled).toBe(true);
    expect(api.ExportBillStatement).toHaveBeenCalledWith({ BillId: 3 });

    finish('/home/ann/Downloads/Itemized statement 1-24-cr-00012 CJA-20 (2).xlsx');
    const status = await screen.findByRole('status');
    expect(status.textContent).toContain('The itemized statement was saved as /home/ann/Downloads/Itemized statement 1-24-cr-00012 CJA-20 (2).xlsx');
    fireEvent.click(within(status).getByRole('button', { name: 'Dismiss' }));
    expect(screen.queryByRole('status')).toBeNull();

    api.ExportBillStatement.mockRejectedValue(
      new Error('The statement could not be saved in your Downloads folder (/home/ann/Downloads)\nopen /home/ann/Downloads: Permission denied'),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Save itemized statement' }));
    const alert = await screen.findByRole('alert');
    expect(within(alert).getByText('The statement could not be saved in your Downloads folder (/home/ann/Downloads)')).toBeTruthy();
    expect(alert.textContent).toContain('Details for support: open /home/ann/Downloads: Permission denied');
    expect((screen.getByRole('button', { name: 'Save itemized statement' }) as HTMLButtonElement).disabled).toBe(false);
  });
});

// The program's summary is checked against the same bills (tests/unit/bills/form_totals_test.cpp):
// the totals of the bills list and the summary agree on slips whose numbers need rounding.
describe('the bills list totals', () => {
  it('are the totals of the bills whose slips need rounding', () => {
    const fixture = JSON.parse(readFileSync(join(__dirname, '../../tests/fixtures/entry-totals/bills.json'), 'utf8')) as {
      bills: { VoucherType: string; ServiceSlips: EntrySlip[]; ExpenseSlips: EntrySlip[]; ServicesTotal: number; ExpensesTotal: number }[];
    };
    expect(fixture.bills.length).toBeGreaterThan(0);
    for (const bill of fixture.bills) {
      expect(enteredTotal(bill.ServiceSlips, 'service', bill.VoucherType)).toBe(bill.ServicesTotal);
      expect(enteredTotal(bill.ExpenseSlips, 'expense', bill.VoucherType)).toBe(bill.ExpensesTotal);
    }
  });
});
