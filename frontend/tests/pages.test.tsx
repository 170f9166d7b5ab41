import { act, cleanup, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  GetApplicationSettings: vi.fn(),
  GetRatesAsOf: vi.fn(() => Promise.resolve('2025-01-01')),
  SetDistrictCourt: vi.fn(),
  SetAppellateCourt: vi.fn(),
  SetEnableDiagnostics: vi.fn(),
  AcknowledgeDataNotice: vi.fn(() => Promise.resolve(null)),
  DeleteMapping: vi.fn(),
  GetCJACodes: vi.fn((slipType: string) =>
    Promise.resolve(slipType === 'Service' ? [{ Code: 'ServicesMotionHours', DisplayText: 'In-Court - c. Motion Hearings' }] : []),
  ),
  GetBills: vi.fn(),
  CreateBill: vi.fn(),
  GetCurrentVersion: vi.fn(),
  GetLatestVersionAbove: vi.fn(),
  InstallVersion: vi.fn(),
  on: vi.fn(() => () => undefined),
}));
vi.mock('../src/api', () => api);

import { BillsPage } from '../src/pages/BillsPage';
import { billRow } from '../src/pages/billRows';
import { CheckForUpdatesPage } from '../src/pages/CheckForUpdatesPage';
import { FirstRunSetupPage, appellateReason } from '../src/pages/FirstRunSetupPage';
import { SettingsPage } from '../src/pages/SettingsPage';
import { SplashPage } from '../src/pages/SplashPage';
import { renderAt } from './render';

const districts = [
  { id: 'd1', name: 'District of Alpha', url: 'https://d1.example' },
  { id: 'd2', name: 'District of Beta', url: 'https://d2.example' },
];
const appellates = [{ id: 'a1', name: 'First Circuit', url: 'https://a1.example' }];
const court = (c: { id: string; name: string; url: string }) => ({ ...c });

function settings(user: object = {}) {
  return {
    systemSettings: { districtCourts: districts, appellateCourts: appellates },
    userSettings: { appellateCourt: court(appellates[0]), districtCourt: court(districts[1]), ...user },
  };
}

const where = () => screen.getByTestId('where').textContent;

describe('SplashPage', () => {
  it.each([
    ['both courts stored', {}, '/splash'],
    ['no appellate court', { appellateCourt: { id: 'a1', name: 'First Circuit', url: '' } }, '/setup'],
    ['no district court', { districtCourt: {} }, '/setup'],
  ])('with %s it ends at %s, and shows the version after the settings', async (_, user, address) => {
    api.GetApplicationSettings.mockResolvedValue(settings(user));
    api.GetCurrentVersion.mockResolvedValue('v1.2.0');
    renderAt('/splash', <SplashPage />, '/splash');
    await waitFor(() => expect(api.GetCurrentVersion).toHaveBeenCalled());
    expect(api.GetApplicationSettings.mock.invocationCallOrder[0]).toBeLessThan(
      api.GetCurrentVersion.mock.invocationCallOrder[0],
    );
    // The move to set-up comes before the version is asked for; its rendering may still wait.
    await act(async () => {});
    expect(where()).toBe(address);
  });

  it('is remembered once read: "Continue" says so, and a later start goes straight to the bills', async () => {
    api.GetApplicationSettings.mockResolvedValue(settings());
    api.GetCurrentVersion.mockResolvedValue('v1.2.0');
    const first = renderAt('/splash', <SplashPage />, '/splash');
    const heading = await screen.findByRole('heading', { name: 'Data Security Notice' });
    expect(api.AcknowledgeDataNotice).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Continue' }));
    expect(api.AcknowledgeDataNotice).toHaveBeenCalledTimes(1);
    expect(where()).toBe('/home');
    expect(heading.isConnected).toBe(false);
    first.unmount();

    api.GetApplicationSettings.mockResolvedValue(settings({ dataNoticeAcknowledged: true }));
    renderAt('/', <SplashPage />, '/');
    await waitFor(() => expect(where()).toBe('/home'));
    expect(api.AcknowledgeDataNotice).toHaveBeenCalledTimes(1);
  });

  it('never shows the notice, read or not, before the settings say which', async () => {
    let answer: (value: object) => void = () => undefined;
    api.GetApplicationSettings.mockImplementation(() => new Promise((resolve) => (answer = resolve)));
    api.GetCurrentVersion.mockResolvedValue('v1.2.0');
    renderAt('/splash', <SplashPage />, '/splash');
    expect(screen.queryByRole('heading', { name: 'Data Security Notice' })).toBeNull();
    await act(async () => answer(settings()));
    expect(await screen.findByRole('heading', { name: 'Data Security Notice' })).toBeTruthy();
  });

  it('still shows the version when the settings cannot be read', async () => {
    api.GetApplicationSettings.mockRejectedValue('unreadable');
    api.GetCurrentVersion.mockResolvedValue('v1.2.0');
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderAt('/splash', <SplashPage />);
    await screen.findByText('v1.2.0');
    expect(where()).toBe('/splash');
  });
});

describe('FirstRunSetupPage', () => {
  it('moves forward only with a court chosen, saves each court as received, even when saving fails', async () => {
    api.GetApplicationSettings.mockResolvedValue(settings({ appellateCourt: {}, districtCourt: {} }));
    api.SetDistrictCourt.mockRejectedValue('disk full');
    api.SetAppellateCourt.mockResolvedValue(null);
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderAt('/setup', <FirstRunSetupPage />);

    expect(screen.getByRole('heading').textContent).toBe('Welcome');
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(screen.getByRole('heading').textContent).toBe('District Court');
    const arrow = screen.getByRole('button', { name: 'Next' }) as HTMLButtonElement;
    expect(arrow.disabled).toBe(true);
    fireEvent.click(arrow);
    expect(api.SetDistrictCourt).not.toHaveBeenCalled();

    await waitFor(() => expect(screen.getByRole('button', { name: 'Choose a court' })).toHaveProperty('disabled', false));
    fireEvent.click(screen.getByRole('button', { name: 'Choose a court' }));
    fireEvent.click(await screen.findByText('District of Beta'));
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(api.SetDistrictCourt).toHaveBeenCalledWith(districts[1]);
    await screen.findByText('Appellate Court');
    expect(error).toHaveBeenCalled();

    expect(screen.getByRole('button', { name: 'Next' })).toHaveProperty('disabled', true);
    fireEvent.click(screen.getByRole('button', { name: 'Choose a court' }));
    fireEvent.click(await screen.findByText('First Circuit'));
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(api.SetAppellateCourt).toHaveBeenCalledWith(appellates[0]);
    await screen.findByText('Thank you');
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    expect(where()).toBe('/splash');
    error.mockRestore();
  });

  it('goes back a stage at a time, keeping the courts chosen, and says why it asks for the court of appeals', async () => {
    api.GetApplicationSettings.mockResolvedValue(settings({ appellateCourt: {}, districtCourt: {} }));
    api.SetDistrictCourt.mockResolvedValue(null);
    api.SetAppellateCourt.mockResolvedValue(null);
    renderAt('/setup', <FirstRunSetupPage />);
    expect(screen.queryByRole('button', { name: 'Back' })).toBeNull();
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByRole('heading').textContent).toBe('Welcome');

    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await waitFor(() => expect(screen.getByRole('button', { name: 'Choose a court' })).toHaveProperty('disabled', false));
    fireEvent.click(screen.getByRole('button', { name: 'Choose a court' }));
    fireEvent.click(await screen.findByText('District of Beta'));
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('Appellate Court');
    expect(screen.getByText(appellateReason)).toBeTruthy();
    expect(appellateReason).toMatch(/court of appeals for your circuit/);

    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByRole('heading').textContent).toBe('District Court');
    expect(screen.getByRole('button', { name: 'District of Beta' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('Appellate Court');
    fireEvent.click(screen.getByRole('button', { name: 'Choose a court' }));
    fireEvent.click(await screen.findByText('First Circuit'));
    fireEvent.click(screen.getByRole('button', { name: 'Next' }));
    await screen.findByText('Thank you');
    fireEvent.click(screen.getByRole('button', { name: 'Back' }));
    expect(screen.getByRole('heading').textContent).toBe('Appellate Court');
    expect(screen.getByRole('button', { name: 'First Circuit' })).toBeTruthy();
    expect(api.SetDistrictCourt.mock.calls).toEqual([[districts[1]], [districts[1]]]);
  });
});

describe('BillsPage', () => {
  const slip = (Units: number, Rate: number, Date = '2024-03-05T00:00:00-05:00') => ({ Units, Rate, Date });
  const bills = [
    {
      Summary: { VoucherType: 'CJA-20', Status: 'IN-PROGRESS' },
      Appointment: { CaseTitle: 'USA v. Doe' },
      Account: { Name: 'Jane Counsel' },
      Created: '2024-01-31T10:00:00-05:00',
      ServiceSlips: [slip(2.5, 164)],
      ExpenseSlips: [slip(1, 12.345, '2024-01-02T00:00:00-05:00'), slip(2, 0.1, '0001-01-01T00:00:00Z')],
      SkippedSlips: [slip(100, 100, '2023-06-01T00:00:00-04:00')],
    },
    { Summary: { VoucherType: 'CJA-21', Status: 'UPLOADED' }, ServiceSlips: [slip(1, 1)], ExpenseSlips: null },
    { Summary: { VoucherType: 'CJA-30', Status: 'IN-PROGRESS' } },
  ];

  it('shows one row per bill with counts and totals, skipped slips left out', async () => {
    api.GetApplicationSettings.mockResolvedValue(settings());
    api.GetBills.mockResolvedValue(bills);
    renderAt('/bills', <BillsPage />);
    const rows = await waitFor(() => {
      const found = document.querySelectorAll('.bill-row');
      expect(found).toHaveLength(3);
      return Array.from(found) as HTMLElement[];
    });
    const first = rows[0].textContent ?? '';
    for (const text of ['CJA 20', 'In Progress', 'USA v. Doe', 'Jane Counsel', 'Jan 31, 2024', '$410.00', '$12.55'])
      expect(first).toContain(text);
    expect(Array.from(rows[0].querySelectorAll('.slip-count'), (count) => count.textContent)).toEqual(['1 Slip', '2 Slips']);
    // The days of the services and expenses tell bills apart; skipped slips and missing dates do not count.
    expect(rows[0].querySelector('.slip-days')?.textContent).toBe('Jan 2, 2024 \u2013 Mar 5, 2024');
    expect(rows[1].querySelector('.slip-days')?.textContent).toBe('Mar 5, 2024');
    expect(rows[2].querySelector('.slip-days')).toBeNull();
    expect(rows[1].textContent).toContain('Uploaded');
    expect(rows[1].textContent).toContain('Voucher Not Assigned');
    expect(rows[1].textContent).toContain('$1.00');
    expect(rows[1].textContent).not.toContain('Account:');
    fireEvent.click(screen.getByRole('button', { name: 'Open bill 3' }));
    expect(where()).toBe('/bills/2');
  });

  // Totals are those the voucher will hold: hours and miles in tenths (halves up, single-precision
  // halves included), CJA 21 and 31 service rates in tenths, other expenses in cents.
  it.each([
    ['CJA-20', [{ Units: 2.25, Rate: 172 }], [], 395.6, 0],
    ['CJA-20', [{ Units: Math.fround(0.35), Rate: 100 }, { Units: 0.04, Rate: 100 }], [], 40, 0],
    ['CJA-21', [{ Units: 1, Rate: 172.25 }], [], 172.3, 0],
    ['CJA-20', [{ Units: 1, Rate: 172.25 }], [], 172.25, 0],
    ['CJA-20', [], [{ CJACode: 'ExpensesTravelMiles', Units: 42.25, Rate: 0.67 }], 0, 28.34],
    ['CJA-20', [], [{ CJACode: 'ExpensesPostage', Units: 3, Rate: Math.fround(0.655) }, { CJACode: 'ExpensesPostage', Units: 0.25, Rate: 1.1 }], 0, 2.25],
  ])('totals a %s bill as entered: services %j, expenses %j', (VoucherType, ServiceSlips, ExpenseSlips, services, expenses) => {
    const row = billRow({ Summary: { VoucherType }, ServiceSlips, ExpenseSlips });
    expect(row.serviceTotal).toBeCloseTo(services, 9);
    expect(row.expenseTotal).toBeCloseTo(expenses, 9);
  });

  it('writes a bill of thousands of slips with thousands separators', async () => {
    api.GetApplicationSettings.mockResolvedValue(settings());
    api.GetBills.mockResolvedValue([{ ...bills[0], ServiceSlips: Array.from({ length: 12000 }, () => slip(1, 1)), ExpenseSlips: [] }]);
    renderAt('/bills', <BillsPage />);
    await waitFor(() =>
      expect(Array.from(document.querySelectorAll('.slip-count'), (count) => count.textContent)).toEqual(['12,000 Slips', '0 Slips']),
    );
  });

  it('says how many slips eVoucher refused at the last upload', async () => {
    const refused = (Refusal: string) => ({ ...slip(1, 1), Refusal });
    api.GetApplicationSettings.mockResolvedValue(settings());
    api.GetBills.mockResolvedValue([
      { ...bills[0], ServiceSlips: [refused('Hours exceed the daily limit.'), refused('')], ExpenseSlips: [refused('No receipt.'), refused('Duplicate.')] },
      { ...bills[1], ServiceSlips: [refused('Rate too high.'), refused('  ')] },
      bills[2],
    ]);
    renderAt('/bills', <BillsPage />);
    await waitFor(() => expect(document.querySelectorAll('.bill-row')).toHaveLength(3));
    expect(Array.from(document.querySelectorAll('.bill-row'), (row) => row.querySelector('.bill-refused')?.textContent?.trim() ?? '')).toEqual([
      '3 slips refused by eVoucher',
      '1 slip refused by eVoucher',
      '',
    ]);
  });

  it('creates a bill of the chosen type and loads the list again', async () => {
    api.GetApplicationSettings.mockResolvedValue(settings());
    api.GetBills.mockResolvedValueOnce([]).mockResolvedValueOnce([bills[1]]);
    api.CreateBill.mockResolvedValue(null);
    renderAt('/bills', <BillsPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Add Your First Bill' }));
    fireEvent.click(await screen.findByText('CJA 21'));
    expect(api.CreateBill).toHaveBeenCalledWith({ VoucherType: 'CJA-21' });
    await waitFor(() => expect(document.querySelectorAll('.bill-row')).toHaveLength(1));
    expect(api.GetBills).toHaveBeenCalledTimes(2);
  });

  it('sends the user to the settings while a default court is missing', async () => {
    api.GetApplicationSettings.mockResolvedValue(settings({ appellateCourt: { id: '', name: '', url: '' } }));
    renderAt('/bills', <BillsPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Settings' }));
    expect(api.GetBills).not.toHaveBeenCalled();
    expect(where()).toBe('/settings');
  });
});

describe('SettingsPage', () => {
  it('sends false once when diagnostics are denied and true once when accepted', async () => {
    api.GetApplicationSettings.mockResolvedValue(settings());
    api.SetEnableDiagnostics.mockResolvedValue(null);
    renderAt('/settings', <SettingsPage />);
    const toggle = (await screen.findByLabelText('Enable diagnostics mode')) as HTMLInputElement;
    await waitFor(() => expect(screen.getAllByText('No Mappings Found')).toHaveLength(1));

    fireEvent.click(toggle);
    expect(api.SetEnableDiagnostics).not.toHaveBeenCalled();
    fireEvent.click(await screen.findByRole('button', { name: 'Deny' }));
    expect(api.SetEnableDiagnostics.mock.calls).toEqual([[false]]);
    expect(toggle.checked).toBe(false);

    fireEvent.click(toggle);
    fireEvent.click(await screen.findByRole('button', { name: 'Accept' }));
    expect(api.SetEnableDiagnostics.mock.calls).toEqual([[false], [true]]);
    expect(toggle.checked).toBe(true);

    fireEvent.click(toggle);
    expect(api.SetEnableDiagnostics.mock.calls).toEqual([[false], [true], [false]]);
    expect(screen.getByText('support@quorvel.com')).toBeTruthy();
    expect(screen.getByText('Rates as of January 1, 2025')).toBeTruthy();
  });

  it('lists the mappings, deletes one and shows what remains; an unknown stored court shows none chosen', async () => {
    api.GetApplicationSettings.mockResolvedValue(
      settings({
        districtCourt: { id: 'gone', name: 'Old Court', url: 'https://old.example' },
        mappings: { Service: { 'Court Time': 'ServicesMotionHours', Research: 'OR' }, Expense: null },
      }),
    );
    let answer: (value: unknown) => void = () => undefined;
    api.DeleteMapping.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    renderAt('/settings', <SettingsPage />);
    await screen.findByText('Court Time');
    expect(screen.getByText('Research')).toBeTruthy();
    // The catalogue's text stands for a known code; an unknown one shows as stored.
    expect((await screen.findByText('In-Court - c. Motion Hearings')).getAttribute('title')).toBe('In-Court - c. Motion Hearings');
    expect(screen.getByText('OR')).toBeTruthy();
    expect(screen.getByRole('button', { name: 'First Circuit' })).toBeTruthy();
    expect(screen.getByRole('button', { name: 'Choose a court' })).toBeTruthy();
    // Forgetting a code asks first, naming what is forgotten; "No" keeps it.
    fireEvent.click(screen.getByRole('button', { name: 'Delete mapping Research' }));
    const question = await screen.findByRole('dialog');
    expect(
      within(question).getByText(
        'Forget that service slips of the category "Research" get the CJA code "OR"? Later imports will leave them without a code.',
      ),
    ).toBeTruthy();
    fireEvent.click(within(question).getByRole('button', { name: 'No' }));
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(api.DeleteMapping).not.toHaveBeenCalled();
    fireEvent.click(screen.getByRole('button', { name: 'Delete mapping Research' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Yes' }));
    expect(api.DeleteMapping).toHaveBeenCalledWith('Service', 'Research');
    // Until the program answers, the list stays as it was and says nothing of being empty.
    await waitFor(() => expect(screen.queryByRole('dialog')).toBeNull());
    expect(screen.getByText('Research')).toBeTruthy();
    expect(screen.queryByText('No Mappings Found')).toBeNull();
    expect((screen.getByRole('button', { name: 'Delete mapping Court Time' }) as HTMLButtonElement).disabled).toBe(true);
    answer({ mappings: { Service: {}, Expense: null } });
    await screen.findByText('No Mappings Found');
  });
});

describe('SettingsPage when a save fails', () => {
  const refused = 'The settings could not be saved\nwrite settings.qvl: No space left on device';
  const alertText = async () => (await screen.findByRole('alert')).textContent;

  it('puts the court back as stored and says why', async () => {
    api.GetApplicationSettings.mockResolvedValue(settings());
    api.SetDistrictCourt.mockRejectedValue(new Error(refused));
    renderAt('/settings', <SettingsPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'District of Beta' }));
    fireEvent.click(await screen.findByText('District of Alpha'));
    expect(api.SetDistrictCourt).toHaveBeenCalledWith(districts[0]);
    expect(await alertText()).toBe('The settings could not be savedDetails for support: write settings.qvl: No space left on device');
    expect(screen.getByRole('button', { name: 'District of Beta' })).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    await waitFor(() => expect(screen.queryByRole('alert')).toBeNull());
  });

  it('puts diagnostics back off when switching them on was not saved', async () => {
    api.GetApplicationSettings.mockResolvedValue(settings());
    api.SetEnableDiagnostics.mockRejectedValue('settings.qvl is read-only');
    renderAt('/settings', <SettingsPage />);
    const toggle = (await screen.findByLabelText('Enable diagnostics mode')) as HTMLInputElement;
    fireEvent.click(toggle);
    fireEvent.click(await screen.findByRole('button', { name: 'Accept' }));
    expect(await alertText()).toBe('The diagnostics setting could not be savedDetails for support: settings.qvl is read-only');
    expect(toggle.checked).toBe(false);
  });

  it('keeps a mapping listed when it could not be deleted', async () => {
    api.GetApplicationSettings.mockResolvedValue(settings({ mappings: { Service: { Research: 'OR' }, Expense: null } }));
    api.DeleteMapping.mockRejectedValue(new Error(refused));
    renderAt('/settings', <SettingsPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Delete mapping Research' }));
    fireEvent.click(within(await screen.findByRole('dialog')).getByRole('button', { name: 'Yes' }));
    expect(await alertText()).toMatch(/^The settings could not be saved/);
    expect(screen.getByText('Research')).toBeTruthy();
    expect(screen.queryByText('No Mappings Found')).toBeNull();
    await waitFor(() =>
      expect((screen.getByRole('button', { name: 'Delete mapping Research' }) as HTMLButtonElement).disabled).toBe(false),
    );
  });
});

describe('CheckForUpdatesPage', () => {
  it.each([
    ['', 'You are already running the latest version of Quorvel (1.2.0)', 'STATE_ALREADY_ON_LATEST'],
    ['1.3.0', 'Version 1.3.0 is now available. Would you like to install it?', 'STATE_OFFERING_UPDATE'],
    [null, 'Update check failed', 'STATE_UPDATE_CHECK_FAILED'],
  ])('answer %j leads to "%s"', async (answer, text, state) => {
    api.GetCurrentVersion.mockResolvedValue('1.2.0');
    if (answer === null) api.GetLatestVersionAbove.mockRejectedValue('no network');
    else api.GetLatestVersionAbove.mockResolvedValue(answer);
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderAt('/checkforupdates', <CheckForUpdatesPage />);
    await screen.findByText(text);
    expect(api.GetLatestVersionAbove).toHaveBeenCalledWith('1.2.0');
    expect(document.querySelector('[data-state]')?.getAttribute('data-state')).toBe(state);
  });

  it('says why a check failed and tries again on request; a slow check can be cancelled', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    api.GetCurrentVersion.mockResolvedValue('1.2.0');
    api.GetLatestVersionAbove.mockRejectedValueOnce('the update service could not be reached');
    api.GetLatestVersionAbove.mockResolvedValueOnce('');
    renderAt('/checkforupdates', <CheckForUpdatesPage />);
    await screen.findByText('Update check failed');
    expect(screen.getByText('the update service could not be reached')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: /Try again/ }));
    await screen.findByText('You are already running the latest version of Quorvel (1.2.0)');
    expect(api.GetLatestVersionAbove).toHaveBeenCalledTimes(2);

    let answer: (value: string) => void = () => undefined;
    api.GetLatestVersionAbove.mockReturnValueOnce(new Promise((resolve) => (answer = resolve)));
    cleanup();
    renderAt('/checkforupdates', <CheckForUpdatesPage />);
    fireEvent.click(await screen.findByRole('button', { name: 'Cancel' }));
    expect(where()).toBe('/home');
    await act(async () => answer('9.9.9'));
    expect(where()).toBe('/home');
  });

  it('installs on "Yes please" without waiting, and "No thank you" goes home', async () => {
    api.GetCurrentVersion.mockResolvedValue('1.2.0');
    api.GetLatestVersionAbove.mockResolvedValue('1.3.0');
    api.InstallVersion.mockReturnValue(new Promise(() => undefined));
    const first = renderAt('/checkforupdates', <CheckForUpdatesPage />);
    fireEvent.click(await screen.findByRole('button', { name: /Yes please/ }));
    expect(api.InstallVersion).toHaveBeenCalledWith('1.3.0');
    expect(screen.getByText('Installing Quorvel 1.3.0')).toBeTruthy();
    first.unmount();

    renderAt('/checkforupdates', <CheckForUpdatesPage />);
    await act(async () => undefined);
    fireEvent.click(await screen.findByRole('button', { name: /No thank you/ }));
    expect(where()).toBe('/home');
    expect(api.InstallVersion).toHaveBeenCalledTimes(1);
  });
});
