import { fireEvent, screen, waitFor } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  GetBill: vi.fn(),
  AuditBill: vi.fn(),
  on: vi.fn(() => () => undefined),
}));
vi.mock('../src/api', () => api);

import { checkRows, descriptionStart } from '../src/flow/checkRows';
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

  it('reads a missing or null answer as no rows', () => {
    expect(checkRows(null)).toEqual([]);
    expect(checkRows({ serviceResults: null, expenseResults: undefined })).toEqual([]);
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

  it.each(['ERROR', 'WARNING', 'INFO'])('blocks the way forward on a single %s finding', async (level) => {
    show({ serviceResults: [[finding('Check the hours', level)]], expenseResults: [] });
    expect(await screen.findByText('There are some issues to fix...')).toBeTruthy();
    expect(screen.queryByRole('button', { name: /Continue/ })).toBeNull();
    expect(screen.queryByText(level)).toBeNull();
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
