import { render, screen, waitFor } from '@testing-library/react';
import userEvent from '@testing-library/user-event';
import { beforeEach, describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  SetRepresentationKind: vi.fn(),
  SetPriorAuthorisation: vi.fn(),
}));
vi.mock('../src/api', () => api);

import { BillContextBar, type BillView } from '../src/components/BillContextBar';
import { AuditLevels, FixMethods } from '../src/constants';
import { allGood, blocks, canContinue, checkRows } from '../src/flow/checkRows';
import { billView } from '../src/flow/records';

beforeEach(() => {
  api.SetRepresentationKind.mockReset().mockResolvedValue(null);
  api.SetPriorAuthorisation.mockReset().mockResolvedValue(null);
});

const view = (summary: { VoucherType: string; RepresentationKind?: string; PriorAuthorisation?: string }): BillView =>
  billView({ Summary: summary });

describe('the case compensation maximum choice in the bill context bar', () => {
  it.each([
    { type: 'CJA-20', summary: { RepresentationKind: 'appeal' }, label: 'Kind of representation', shown: 'Appeal' },
    { type: 'CJA-20', summary: {}, label: 'Kind of representation', shown: 'Kind of representation…' },
    { type: 'CJA-30', summary: { RepresentationKind: 'felony' }, label: 'Kind of representation', shown: 'Felony (or non-capital habeas)' },
    { type: 'CJA-21', summary: {}, label: 'Prior authorisation of the services', shown: 'Without prior authorisation' },
    { type: 'CJA-21', summary: { PriorAuthorisation: 'yes' }, label: 'Prior authorisation of the services', shown: 'With prior authorisation' },
  ])('shows the stored choice of a $type bill ($shown)', ({ type, summary, label, shown }) => {
    render(<BillContextBar bill={view({ VoucherType: type, ...summary })} activeStep={1} maximum={{ billId: 2, onStored: vi.fn() }} />);
    const select = screen.getByRole('combobox', { name: label }) as HTMLSelectElement;
    expect(select.selectedOptions[0].textContent).toBe(shown);
  });

  it('offers nothing on a capital service provider bill, nor where the page gives no choice', () => {
    const { rerender } = render(<BillContextBar bill={view({ VoucherType: 'CJA-31' })} activeStep={1} maximum={{ billId: 0, onStored: vi.fn() }} />);
    expect(screen.queryByRole('combobox')).toBeNull();
    rerender(<BillContextBar bill={view({ VoucherType: 'CJA-20' })} activeStep={2} />);
    expect(screen.queryByRole('combobox')).toBeNull();
  });

  it('stores the chosen kind and prior authorisation, then lets the page read the bill again', async () => {
    const onStored = vi.fn();
    const { rerender } = render(<BillContextBar bill={view({ VoucherType: 'CJA-20' })} activeStep={1} maximum={{ billId: 4, onStored }} />);
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Kind of representation' }), 'Parole proceeding (18 U.S.C. \u00a7 4106A)');
    expect(api.SetRepresentationKind).toHaveBeenCalledWith({ BillId: 4, Kind: 'parole' });
    await waitFor(() => expect(onStored).toHaveBeenCalledTimes(1));

    rerender(<BillContextBar bill={view({ VoucherType: 'CJA-21' })} activeStep={1} maximum={{ billId: 5, onStored }} />);
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Prior authorisation of the services' }), 'With prior authorisation');
    expect(api.SetPriorAuthorisation).toHaveBeenCalledWith({ BillId: 5, PriorAuthorisation: true });
    await waitFor(() => expect(onStored).toHaveBeenCalledTimes(2));
  });

  it('says why a choice was not stored and keeps the bill as it was', async () => {
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => {});
    api.SetRepresentationKind.mockRejectedValue('failed to save bills to disk');
    const onStored = vi.fn();
    render(<BillContextBar bill={view({ VoucherType: 'CJA-20' })} activeStep={1} maximum={{ billId: 0, onStored }} />);
    await userEvent.selectOptions(screen.getByRole('combobox', { name: 'Kind of representation' }), 'Misdemeanor');
    await waitFor(() => expect(alert).toHaveBeenCalledWith('failed to save bills to disk'));
    expect(onStored).not.toHaveBeenCalled();
    alert.mockRestore();
  });

  it('is not offered while the bill is uploaded', () => {
    render(<BillContextBar bill={view({ VoucherType: 'CJA-20' })} activeStep={1} maximum={{ billId: 0, disabled: true, onStored: vi.fn() }} />);
    expect((screen.getByRole('combobox', { name: 'Kind of representation' }) as HTMLSelectElement).disabled).toBe(true);
  });
});

describe('notes of the health check', () => {
  const answer = (level: string) => ({
    serviceResults: [null],
    billResults: [{ level, message: 'Services total $11,000.00 are 81% of the $13,600.00 case compensation maximum for a felony', fixMethod: FixMethods.None }],
  });

  it.each([
    { level: AuditLevels.Info, blocking: false, good: true },
    { level: AuditLevels.Warning, blocking: false, good: false },
    { level: AuditLevels.Error, blocking: true, good: false },
  ])('a bill finding at level $level blocks: $blocking, all good: $good', ({ level, blocking, good }) => {
    const rows = checkRows(answer(level), { ServiceSlips: [{}] });
    expect(blocks(rows[0])).toBe(blocking);
    expect(canContinue(rows)).toBe(!blocking);
    expect(allGood(rows)).toBe(good);
  });
});
