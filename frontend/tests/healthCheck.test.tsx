import { fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  GetBill: vi.fn(),
  AuditBill: vi.fn(),
  RoundSlipsForEntry: vi.fn(),
  on: vi.fn(() => () => undefined),
}));
vi.mock('../src/api', () => api);

import { blocks, checkRows, descriptionStart, emptyBillMessage } from '../src/flow/checkRows';
import { HealthCheckPage } from '../src/pages/HealthCheckPage';
import { renderAt } from './render';

const where = () => screen.getByTestId('where').textContent;
const finding = (message: string, level = 'ERROR', fixMethod = 'SLIP') => ({ level, message, fixMethod });
const bill = { Summary: { VoucherType: 'CJA-20', Status: 'IN-PROGRESS' }, Appointment: { CaseTitle: 'US v. Doe' } };

function show(audit: unknown) {
  api.GetBill.mockResolvedValue(bill);
  if (audit instanceof Error) api.AuditBill.mockRejectedValue(audit.message);
  else api.AuditBill.mockResolvedValue(audit);
  return renderAt('/bills/3/audit', <HealthCheckPage />, '/bills/:id/audit');
}

describe('check rows', () => {
  it('verifies absent and empty entries, gives each finding its own row, services before expenses', () => {
    const rows = checkRows({
      expenseResults: [[], [finding('Missing date'), finding('Missing amount')]],
      serviceResults: [null as never, [finding('Unsupported code')], []],
    });
    expect(rows.map((r) => [r.identifier, r.verified, r.message ?? ''])).toEqual([
      ['Service slip 1', true, ''],
      ['Service slip 2', false, 'Unsupported code'],
      ['Service slip 3', true, ''],
      ['Expense slip 1', true, ''],
      ['Expense slip 2', false, 'Missing date'],
      ['Expense slip 2', false, 'Missing amount'],
    ]);
  });

  it('names each slip by its date and the start of its description, by its place when it has neither', () => {
    const rows = checkRows(
      { serviceResults: [[finding('Unsupported code')], []], expenseResults: [[], [finding('Missing date')]] },
      {
        ServiceSlips: [
          { Date: '2023-09-15T00:00:00-04:00', Description: 'Drafted the  motion to suppress\nthe evidence seized at the stop' },
          { Date: '0001-01-01T00:00:00Z', Description: 'Call' },
        ],
        ExpenseSlips: [{ Date: '2023-09-16T00:00:00-04:00', Description: '' }, { Description: '' }],
      },
    );
    expect(rows.map((r) => [r.identifier, r.position])).toEqual([
      ['Service \u00b7 Sep 15, 2023 \u00b7 Drafted the motion to suppress the\u2026', 0],
      ['Service \u00b7 Call', 1],
      ['Expense \u00b7 Sep 16, 2023', 0],
      ['Expense slip 2', 1],
    ]);
    expect(descriptionStart('x'.repeat(50))).toBe(`${'x'.repeat(40)}\u2026`);
  });

  it('puts the bill\'s own findings first, then all skipped slips as one row', () => {
    const skipped = (n: number) => Array.from({ length: n }, () => [finding('This slip is skipped and will not be entered', 'WARNING', 'SKIPPED')]);
    const rows = checkRows({
      serviceResults: [[finding('This slip may be a duplicate of another', 'WARNING', 'SLIP')]],
      expenseResults: [],
      skippedResults: skipped(2000),
      billResults: [finding('A bill finding', 'ERROR', 'NONE')],
    });
    expect(rows.map((r) => [r.kind, r.identifier, r.level, r.message, r.fix])).toEqual([
      ['bill', 'This bill', 'ERROR', 'A bill finding', 'NONE'],
      ['skipped', 'Skipped slips', 'WARNING', '2,000 slips are skipped and will not be entered', 'SKIPPED'],
      ['service', 'Service slip 1', 'WARNING', 'This slip may be a duplicate of another', 'SLIP'],
    ]);
    expect(checkRows({ serviceResults: [[]], skippedResults: skipped(1) })[0].message).toBe('1 slip is skipped and will not be entered');
  });

  it('reads a null answer as no rows, and one without slips as a bill with nothing to enter', () => {
    expect(checkRows(null)).toEqual([]);
    const rows = checkRows({ serviceResults: null, expenseResults: undefined, billResults: null });
    expect(rows.map((r) => [r.kind, r.level, r.message])).toEqual([['bill', 'ERROR', emptyBillMessage]]);
    expect(blocks(rows[0])).toBe(true);
  });
});

describe('HealthCheckPage', () => {
  it('lets a clean bill continue to the account step', async () => {
    show({ serviceResults: [[]], expenseResults: [] });
    expect(await screen.findByText('Everything looks great!')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('CJA 20 Health Check');
    expect(api.AuditBill).toHaveBeenCalledWith({ BillId: 3 });
    expect(api.GetBill.mock.invocationCallOrder[0]).toBeLessThan(api.AuditBill.mock.invocationCallOrder[0]);
    fireEvent.click(screen.getByRole('button', { name: /Continue/ }));
    expect(where()).toBe('/bills/3/chooseaccount');
  });

  const hoursFinding = finding('eVoucher takes hours in tenths: 2.25 would be entered as 2.3', 'WARNING', 'ROUND');
  const duplicate = finding('This slip may be a duplicate of the slip of Sep 15, 2023', 'WARNING', 'SLIP');
  const skippedFinding = [finding('This slip is skipped and will not be entered', 'WARNING', 'SKIPPED')];

  it.each([
    ['an error', finding('Check the hours'), false],
    ['an unknown level', finding('Check the hours', 'NOTICE'), false],
    ['numbers eVoucher cannot take', hoursFinding, false],
    ['a likely duplicate', duplicate, true],
  ])('with %s offers Continue: %s', async (_, found, offered) => {
    show({ serviceResults: [[found], []], expenseResults: [] });
    await screen.findByText(found.message);
    expect(screen.queryByRole('button', { name: /Continue/ }) !== null).toBe(offered);
    expect(screen.queryByText('There are some issues to fix...') === null).toBe(offered);
    expect(screen.queryByText('Everything looks great!')).toBeNull();
    expect(screen.queryByText(found.level)).toBeNull();
  });

  it('shows warnings as warnings and errors as errors, each named so for screen readers', async () => {
    show({ serviceResults: [[duplicate, finding('Unsupported code')]], expenseResults: [[hoursFinding]] });
    await screen.findByText('Unsupported code');
    const cell = (text: string) => screen.getByText(text).closest('td') as HTMLElement;
    expect([duplicate.message, 'Unsupported code', hoursFinding.message].map((text) => [cell(text).className, cell(text).textContent?.split(':')[0]])).toEqual([
      ['check-finding check-warning', 'Warning'],
      ['check-finding', 'Error'],
      ['check-finding check-warning', 'Warning'],
    ]);
  });

  it('rounds one slip in a click, checks the bill again and then lets it continue', async () => {
    show({ serviceResults: [[], [hoursFinding]], expenseResults: [] });
    api.RoundSlipsForEntry.mockResolvedValue(null);
    const button = await screen.findByRole('button', { name: 'Round Service slip 2' });
    expect(screen.queryByRole('button', { name: 'Round all' })).toBeNull();
    api.AuditBill.mockResolvedValue({ serviceResults: [[], []], expenseResults: [] });
    fireEvent.click(button);
    expect(await screen.findByText('Everything looks great!')).toBeTruthy();
    expect(api.RoundSlipsForEntry.mock.calls).toEqual([[{ BillId: 3, SlipType: 'Service', SlipIds: [1] }]]);
    expect(api.AuditBill).toHaveBeenCalledTimes(2);
    expect(api.RoundSlipsForEntry.mock.invocationCallOrder[0]).toBeLessThan(api.AuditBill.mock.invocationCallOrder[1]);
    expect(where()).toBe('/bills/3/audit');
  });

  it('rounds every slip at once, each list once and each slip once', async () => {
    show({
      serviceResults: [[hoursFinding, finding('eVoucher takes rates in tenths', 'WARNING', 'ROUND')], [], [hoursFinding]],
      expenseResults: [[finding('eVoucher takes amounts in whole cents', 'WARNING', 'ROUND')]],
    });
    api.RoundSlipsForEntry.mockResolvedValue(null);
    fireEvent.click(await screen.findByRole('button', { name: 'Round all' }));
    await waitFor(() => expect(api.AuditBill).toHaveBeenCalledTimes(2));
    expect(api.RoundSlipsForEntry.mock.calls).toEqual([
      [{ BillId: 3, SlipType: 'Service', SlipIds: [0, 2] }],
      [{ BillId: 3, SlipType: 'Expense', SlipIds: [0] }],
    ]);
  });

  it('says when the slips could not be rounded, and shows the bill as it now is', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    show({ serviceResults: [[hoursFinding]], expenseResults: [] });
    api.RoundSlipsForEntry.mockRejectedValue('bill not found');
    fireEvent.click(await screen.findByRole('button', { name: 'Round Service slip 1' }));
    expect(await screen.findByText('The slips could not be rounded: bill not found')).toBeTruthy();
    expect(api.AuditBill).toHaveBeenCalledTimes(2);
    expect(screen.getByText(hoursFinding.message)).toBeTruthy();
  });

  it.each([
    [2000, '2,000 slips are skipped and will not be entered'],
    [1, '1 slip is skipped and will not be entered'],
  ])('lists %i skipped slips as one warning row leading to the skipped tab, and still continues', async (count, text) => {
    show({ serviceResults: [[]], expenseResults: [], skippedResults: Array.from({ length: count }, () => skippedFinding) });
    const row = (await screen.findByText(text)).closest('tr') as HTMLElement;
    expect(document.querySelectorAll('tr.check-row')).toHaveLength(2);
    expect(screen.getByText('Your slips can be entered. Please look over the warnings below.')).toBeTruthy();
    expect(screen.getByRole('button', { name: /Continue/ })).toBeTruthy();
    fireEvent.keyDown(row, { key: 'Enter' });
    expect(where()).toBe('/bills/3/skipped');
  });

  it('says a bill without slips has nothing to enter, and goes no further', async () => {
    show({ serviceResults: [], expenseResults: [], skippedResults: [skippedFinding], billResults: [finding(emptyBillMessage, 'ERROR', 'NONE')] });
    expect(await screen.findAllByText(emptyBillMessage)).toHaveLength(2);
    expect(screen.queryByRole('button', { name: /Continue/ })).toBeNull();
    fireEvent.click(screen.getAllByText(emptyBillMessage)[1]);
    expect(where()).toBe('/bills/3/audit');
  });

  it('leads from a slip finding to the tab that holds the slip; other rows stay put', async () => {
    show({
      serviceResults: [[], [finding('Needs a network fix', 'ERROR', 'NETWORK')]],
      expenseResults: [[], [finding('Missing date'), finding('Missing amount')]],
    });
    await screen.findByText('Missing amount');
    expect(screen.getAllByText('Expense slip 2')).toHaveLength(2);

    fireEvent.click(screen.getAllByText('Verified')[0]);
    fireEvent.click(screen.getByText('Needs a network fix'));
    expect(where()).toBe('/bills/3/audit');

    fireEvent.click(screen.getByText('Missing amount'));
    expect(where()).toBe('/bills/3/expenses?slip=1');
  });

  it('opens the services tab for a service finding', async () => {
    show({ serviceResults: [[finding('Unsupported code')]] });
    fireEvent.click(await screen.findByText('Unsupported code'));
    expect(where()).toBe('/bills/3/services?slip=0');
  });

  it('still finishes loading when the bill cannot be read', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    api.GetBill.mockRejectedValue('bill not found');
    api.AuditBill.mockResolvedValue({ serviceResults: [[]] });
    renderAt('/bills/9/audit', <HealthCheckPage />, '/bills/:id/audit');
    expect(await screen.findByText('Verified')).toBeTruthy();
    expect(screen.getByRole('heading', { level: 1 }).textContent).toBe('Health Check');
  });

  it('ends loaded when the audit fails, without claiming the bill passed', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    show(new Error('bill not found'));
    expect(await screen.findByText(/The health check could not be run: bill not found/)).toBeTruthy();
    expect(screen.queryByText('Everything looks great!')).toBeNull();
    expect(screen.queryByRole('button', { name: /Continue/ })).toBeNull();
    await waitFor(() => expect(error).toHaveBeenCalled());
  });
});
