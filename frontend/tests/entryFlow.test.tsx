import { act, fireEvent, screen, waitFor, within } from '@testing-library/react';
import { describe, expect, it, vi } from 'vitest';

// The api module with a small event bus in place of the program's events.
const api = vi.hoisted(() => {
  const handlers = new Map<string, Set<(payload: unknown) => void>>();
  return {
    handlers,
    emit(name: string, payload: unknown = null) {
      for (const handler of Array.from(handlers.get(name) ?? [])) handler(payload);
    },
    on: vi.fn((name: string, handler: (payload: unknown) => void) => {
      if (!handlers.has(name)) handlers.set(name, new Set());
      handlers.get(name)!.add(handler);
      return () => handlers.get(name)!.delete(handler);
    }),
    GetBill: vi.fn(),
    GetBillSummary: vi.fn(() => Promise.resolve({ VoucherType: 'CJA-20', Rows: [] })),
    SecureBrowserIsLoggedIn: vi.fn(),
    SecureBrowserLogin: vi.fn(() => Promise.resolve(null)),
    SecureBrowserGoHome: vi.fn(() => Promise.resolve(null)),
    SecureBrowserHide: vi.fn(() => Promise.resolve(null)),
    SecureBrowserShow: vi.fn(() => Promise.resolve(null)),
    SecureBrowserReset: vi.fn(() => Promise.resolve(null)),
    SecureBrowserSelectProfile: vi.fn(() => Promise.resolve(null)),
    SecureBrowserSelectAppointment: vi.fn(() => Promise.resolve(null)),
    SecureBrowserSelectVoucher: vi.fn(() => Promise.resolve(null)),
    UpdateBillAccount: vi.fn(() => Promise.resolve(null)),
    UpdateBillAppointment: vi.fn(() => Promise.resolve(null)),
    UpdateBillVoucher: vi.fn(() => Promise.resolve(null)),
    AddSlips: vi.fn(),
    CompleteBill: vi.fn(() => Promise.resolve(null)),
    RecordUploadOutcome: vi.fn(() => Promise.resolve(null)),
    GetCJACodes: vi.fn((slipType: string) =>
      Promise.resolve(
        slipType === 'Service'
          ? [{ Code: 'ServicesMotionHours', DisplayText: 'In-Court - c. Motion Hearings' }]
          : [{ Code: 'ExpensesPostage', DisplayText: 'Postage' }],
      ),
    ),
  };
});
vi.mock('../src/api', () => api);

import {
  failureReport,
  reasonText,
  skippedCount,
  slipCard,
  slipFailed,
  slipOutcomes,
  slipReported,
  slipSkipped,
  startCounters,
} from '../src/flow/counters';
import {
  dateEnteredText,
  decodeHtmlText,
  distinctLabels,
  sameVoucher,
  siteText,
  voucherChoice,
  voucherDocumentId,
} from '../src/flow/entries';
import { ChooseAccountPage } from '../src/pages/ChooseAccountPage';
import { ChooseAppointmentPage } from '../src/pages/ChooseAppointmentPage';
import { ChooseVoucherPage } from '../src/pages/ChooseVoucherPage';
import { ProcessSlipsPage } from '../src/pages/ProcessSlipsPage';
import { ReviewPage } from '../src/pages/ReviewPage';
import { renderAt } from './render';

const where = () => screen.getByTestId('where').textContent;
const emit = (name: string, payload?: unknown) => act(() => api.emit(name, payload));
const liveHandlers = () => Array.from(api.handlers.values()).reduce((n, set) => n + set.size, 0);

const detail = (id: string, form = '20') => `https://ecf.example.uscourts.gov/cja/pages/vouchering/cja${form}detail.aspx?DocumentID=${id}`;
const voucher = (over: object) => ({
  DocumentTypeID: 'CJA-20',
  Status: 'VOUCHER-ENTRY',
  PayeeName: 'Jane Roe',
  SpecialtyName: '',
  DateEntered: { year: 2024, month: 3, day: 7 },
  DocumentLink: detail('100'),
  ...over,
});

function bill(over: object = {}) {
  return {
    Created: '2024-03-01T09:00:00-05:00',
    Summary: { VoucherType: 'CJA-20', Status: 'IN-PROGRESS' },
    Appointment: { Id: 'A-17', CaseTitle: 'US v. Doe', CaseNumber: '1:24-cr-1', CourtType: 'district-appeals' },
    Account: { Id: 'p1', Name: 'Smith & Jones', Href: '/profile/1' },
    Voucher: { Id: '', DocumentLink: '' },
    ServiceSlips: [],
    ExpenseSlips: [],
    ...over,
  };
}

describe('voucher entries', () => {
  it.each([
    [{ year: 2024, month: 3, day: 7 }, '3/7/2024'],
    [{ year: 2024, month: 12, day: 31 }, '12/31/2024'],
    [{ year: 2024, month: 3 }, ''],
    [{}, ''],
    [null, ''],
    [{ year: 2024, month: 3.5, day: 7 }, ''],
  ])('date entered %j reads %j', (date, text) => {
    expect(dateEnteredText(date)).toBe(text);
  });

  it('lists open vouchers of the bill type, names them with the specialty, and offers a new CJA 20 last', () => {
    const { entries, missing } = voucherChoice(
      [
        voucher({ PayeeName: 'Dr. Ames', SpecialtyName: 'Psychiatry', DocumentLink: detail('1') }),
        voucher({ DocumentTypeID: 'CJA-21', DocumentLink: detail('2') }),
        voucher({ Status: 'SUBMITTED', DocumentLink: detail('3') }),
        voucher({ DateEntered: null, DocumentLink: detail('4') }),
      ],
      'CJA-20',
      { Id: '', DocumentLink: '' },
    );
    expect(missing).toBe(false);
    expect(entries.map((e) => [e.name, e.dateEntered, e.documentLink])).toEqual([
      ['Dr. Ames, Psychiatry', '3/7/2024', detail('1')],
      ['Jane Roe', '', detail('4')],
      ['Create a new CJA 20', '', ''],
    ]);
  });

  it('tells vouchers of one payee apart by document number, status, dates of service and what is claimed', () => {
    const { entries } = voucherChoice(
      [
        voucher({
          DocumentNumber: 'PAM 24 0876',
          StatusDesc: 'Voucher Entry',
          ServiceStart: { year: 2024, month: 2, day: 12 },
          ServiceEnd: { year: 2024, month: 3, day: 1 },
          ClaimedAmount: 1258.5,
          DocumentLink: detail('876'),
        }),
        voucher({ DocumentNumber: 'PAM 24 0901', ServiceStart: null, ClaimedAmount: 0, DocumentLink: detail('901') }),
        voucher({ ServiceEnd: { year: 2024, month: 5, day: 2 }, DocumentLink: detail('902') }),
        voucher({ DocumentLink: detail('903') }),
      ],
      'CJA-20',
      null,
    );
    expect(entries.map((e) => [e.documentNumber, e.status, e.servicePeriod, e.claimed])).toEqual([
      ['PAM 24 0876', 'Voucher Entry', 'Services 2/12/2024 to 3/1/2024', '$1,258.50 claimed so far'],
      ['PAM 24 0901', 'VOUCHER-ENTRY', 'No dates of service yet', 'Nothing claimed yet'],
      ['', 'VOUCHER-ENTRY', 'Services until 5/2/2024', ''],
      ['', 'VOUCHER-ENTRY', 'No dates of service yet', ''],
      ['', '', '', ''],
    ]);
    // Every choice has a name of its own, even two vouchers the site lists alike.
    expect(entries.map((e) => e.label)).toEqual([
      'Select Jane Roe, document PAM 24 0876',
      'Select Jane Roe, document PAM 24 0901',
      'Select Jane Roe, entered 3/7/2024',
      'Select Jane Roe, entered 3/7/2024 (2)',
      'Select Create a new CJA 20',
    ]);
  });

  it('takes the site\'s texts as bounded text of one line', () => {
    expect(siteText('PAM&nbsp;24 &amp; <b>0876</b>')).toBe('PAM 24 & <b>0876</b>');
    expect(siteText('two\nlines\u202e here')).toBe('two lines here');
    expect(siteText(876)).toBe('');
    expect(siteText(['PAM 1'])).toBe('');
    const long = siteText('x'.repeat(10000));
    expect(Array.from(long)).toHaveLength(80);
    expect(long.endsWith('\u2026')).toBe(true);
    const [entry] = voucherChoice([voucher({ DocumentNumber: { toString: () => 'evil' }, StatusDesc: 7 })], 'CJA-20', null).entries;
    expect([entry.documentNumber, entry.status]).toEqual(['', 'VOUCHER-ENTRY']);
    expect(distinctLabels(['A', 'A (2)', 'A', 'A'])).toEqual(['A', 'A (2)', 'A (3)', 'A (4)']);
  });

  it.each([
    ['CJA-20', true],
    ['CJA-30', true],
    ['CJA-21', false],
    ['CJA-31', false],
  ])('offers a new voucher for %s: %s', (type, offered) => {
    const { entries } = voucherChoice([], type, null);
    expect(entries.some((e) => e.createsNew)).toBe(offered);
  });

  it('keeps only the stored voucher when it is still listed, and marks it missing when it is not', () => {
    const listed = [voucher({ DocumentLink: detail('AbC') }), voucher({ DocumentLink: detail('other') })];
    const kept = voucherChoice(listed, 'CJA-20', { Id: 'abc', DocumentLink: detail('abc').toUpperCase() });
    expect(kept.missing).toBe(false);
    expect(kept.entries.map((e) => e.documentLink)).toEqual([detail('AbC'), '']);

    const gone = voucherChoice(listed, 'CJA-21', { Id: 'abc', DocumentLink: detail('abc', '21') });
    expect(gone).toEqual({ entries: [], missing: true });
  });

  it.each([
    [detail('42'), '42'],
    ['https://x/CJA/PAGES/VOUCHERING/CJA30DETAIL.ASPX?Mode=Edit&documentid=9F&tab=2', '9F'],
    ['https://x/pages/vouchering/cja20detail.aspx?DocumentID=77$ctl00', '77'],
    ['/pages/vouchering/cja21detail.aspx?DocumentID=5', '5'],
    ['https://x/pages/vouchering/cja20detail.aspx?DocumentID=&x=1', null],
    ['https://x/pages/vouchering/cja20detail.aspx?DocumentID=$1', null],
    ['https://x/pages/vouchering/cja2detail.aspx?DocumentID=5', null],
    ['https://x/pages/vouchering/cja20detail.aspxDocumentID=5', null],
    ['https://x/pages/appointments/list.aspx?DocumentID=5', null],
    [42, null],
  ])('the voucher detail address %j names document %j', (address, id) => {
    expect(voucherDocumentId(address)).toBe(id);
  });

  it('compares document ids without regard to case and only between detail addresses', () => {
    expect(sameVoucher(detail('AbC&x=1'), detail('abc'))).toBe(true);
    expect(sameVoucher(detail('abc'), detail('abcd'))).toBe(false);
    expect(sameVoucher('', '')).toBe(false);
  });

  it.each([
    ['Smith &amp; Jones', 'Smith & Jones'],
    ['&lt;b&gt;Law&lt;/b&gt; &quot;Group&quot; &#39;s &#x41;', '<b>Law</b> "Group" \'s A'],
    ['Already & decoded', 'Already & decoded'],
    ['&amp;amp; once only', '&amp; once only'],
    ['&bogus; &#0;', '&bogus; &#0;'],
  ])('decodes the escaped name %j as %j', (escaped, text) => {
    expect(decodeHtmlText(escaped)).toBe(text);
  });
});

describe('slip counters', () => {
  it('counts four services down to complete, and changes nothing on repeats or unknown positions', () => {
    let services = startCounters(4);
    expect(slipCard(services, 'Services', true)).toMatchObject({
      title: '4 Services',
      progressMessage: '4 of 4 Pending',
      progress: '0%',
      spinning: true,
    });
    for (const i of [0, 1, 2]) services = slipReported(services, i, false);
    const afterThree = services;
    for (const repeat of [2, 2, 7, -1, '3', null]) services = slipReported(services, repeat, false);
    services = slipReported(services, 1, true);
    expect(services).toBe(afterThree);
    expect(slipCard(services, 'Services', true)).toMatchObject({ progressMessage: '1 of 4 Pending', progress: '75%', state: '' });

    services = slipReported(services, 3, false);
    expect(slipCard(services, 'Services', true)).toMatchObject({
      progressMessage: 'Complete',
      progress: '100%',
      state: 'done',
      spinning: false,
      failedMessage: '',
    });
  });

  it('shows an empty list as 0 of 0 pending with no percentage', () => {
    expect(slipCard(startCounters(0), 'Expenses', true)).toEqual({
      title: '0 Expenses',
      progressMessage: '0 of 0 Pending',
      failedMessage: '',
      skippedMessage: '',
      spinning: false,
      progress: '',
      state: '',
    });
  });

  it('counts slips already on the voucher as done, once each, apart from the entered ones', () => {
    let services = startCounters(3);
    for (const i of [0, 0, 5, '1']) services = slipSkipped(services, i);
    services = slipReported(services, 0, false);
    expect(slipCard(services, 'Services', true)).toMatchObject({
      progressMessage: '2 of 3 Pending',
      skippedMessage: '1 already on the voucher',
      progress: '33%',
    });
    services = slipReported(slipSkipped(services, 1), 2, false);
    expect(slipCard(services, 'Services', true)).toMatchObject({ progressMessage: 'Complete', state: 'done' });
    expect(skippedCount(services, slipSkipped(startCounters(1), 0))).toBe(3);
  });

  it('rounds the percentage and counts a failed position once', () => {
    let expenses = startCounters(3);
    expenses = slipReported(expenses, 0, true);
    expenses = slipReported(expenses, 0, true);
    expect(slipCard(expenses, 'Expenses', true)).toMatchObject({
      progressMessage: '2 of 3 Pending',
      failedMessage: '1 Failed',
      progress: '33%',
      state: 'failed',
    });
  });
});

describe('upload reports', () => {
  it.each([
    [3, { index: 3, message: 'eVoucher gave no reason' }],
    [{ index: 2, message: 'Hours exceed the daily limit.' }, { index: 2, message: 'Hours exceed the daily limit.' }],
    [{ index: 0, message: '  two\nlines\u0000 ' }, { index: 0, message: 'two lines' }],
    [{ index: 1 }, { index: 1, message: 'eVoucher gave no reason' }],
    [{ index: 1, message: 42 }, { index: 1, message: 'eVoucher gave no reason' }],
    [{ message: 'no index' }, null],
    ['3', null],
    [null, null],
  ])('reads the failure report %j', (payload, report) => {
    expect(failureReport(payload)).toEqual(report);
  });

  it('bounds a long reason and keeps it whole when it fits', () => {
    expect(reasonText('x'.repeat(300))).toBe('x'.repeat(300));
    expect(reasonText('x'.repeat(5000))).toBe(`${'x'.repeat(299)}\u2026`);
  });

  it('reports entered, already present and refused slips, leaving out those without a report', () => {
    let services = startCounters(5);
    services = slipReported(services, 0, false);
    services = slipSkipped(services, 2);
    services = slipFailed(services, { index: 3, message: 'Duplicate line.' });
    services = slipFailed(services, { index: 3, message: 'again' });
    expect(slipOutcomes(services)).toEqual([
      { Index: 0, Entered: true, Refusal: '' },
      { Index: 2, Entered: true, Refusal: '' },
      { Index: 3, Entered: false, Refusal: 'Duplicate line.' },
    ]);
  });
});

describe('ChooseAccountPage', () => {
  it('fetches the profiles straight away when already logged in, shown decoded and sent decoded', async () => {
    api.GetBill.mockResolvedValue(bill());
    api.SecureBrowserIsLoggedIn.mockResolvedValue(true);
    renderAt('/bills/2/chooseaccount', <ChooseAccountPage />, '/bills/:id/chooseaccount');

    expect(await screen.findByText('Fetching profiles from CJA eVoucher. Please wait...')).toBeTruthy();
    expect(screen.queryByText('Launch Secure Browser')).toBeNull();
    await waitFor(() => expect(api.SecureBrowserGoHome).toHaveBeenCalledWith('district-appeals'));

    emit('profiles', [
      { Id: 'p1', Name: 'Smith &amp; Jones &lt;i&gt;LLP&lt;/i&gt;', Href: '/p/1' },
      { Id: 'p2', Name: 'Solo', Href: '/p/2' },
    ]);
    expect(screen.getByText('2 Profiles found.')).toBeTruthy();
    const name = screen.getByText('Smith & Jones <i>LLP</i>');
    expect(name.querySelector('i')).toBeNull();

    // The next page reads the profile from the bill: it opens only once the choice is stored.
    let stored: (value: null) => void = () => undefined;
    api.UpdateBillAccount.mockImplementationOnce(() => new Promise((resolve) => (stored = resolve)));
    fireEvent.click(screen.getByRole('button', { name: 'Select Smith & Jones <i>LLP</i>' }));
    expect(api.UpdateBillAccount).toHaveBeenCalledWith({
      BillId: 2,
      AccountId: 'p1',
      AccountName: 'Smith & Jones <i>LLP</i>',
      AccountHref: '/p/1',
    });
    await act(async () => undefined);
    expect(where()).toBe('/bills/2/chooseaccount');
    await act(async () => stored(null));
    await waitFor(() => expect(where()).toBe('/bills/2/chooseappointment'));
    expect(api.SecureBrowserGoHome).toHaveBeenCalledTimes(1);
  });

  it('asks for a login, hides the secure browser on login, and moves on when there are no profiles', async () => {
    api.GetBill.mockResolvedValue(bill());
    api.SecureBrowserIsLoggedIn.mockResolvedValue(false);
    renderAt('/bills/2/chooseaccount', <ChooseAccountPage />, '/bills/:id/chooseaccount');

    const launch = await screen.findByRole('button', { name: /Launch Secure Browser/ });
    expect(document.body.textContent).toContain('Once you are logged in, the window will close and you will move on to the Assign Voucher step.');
    await waitFor(() => expect((launch as HTMLButtonElement).disabled).toBe(false));
    fireEvent.click(launch);
    expect(api.SecureBrowserLogin).toHaveBeenCalledWith('district-appeals');

    emit('login');
    expect(api.SecureBrowserHide).toHaveBeenCalled();
    expect(screen.getByText('0 Profiles found.')).toBeTruthy();
    expect(api.SecureBrowserGoHome).not.toHaveBeenCalled();

    emit('profiles', []);
    expect(where()).toBe('/bills/2/chooseappointment');
    expect(liveHandlers()).toBe(0);
  });

  it('shows the login prompt when the login state cannot be read', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    api.GetBill.mockResolvedValue(bill());
    api.SecureBrowserIsLoggedIn.mockRejectedValue('secure Browser is not initialized');
    renderAt('/bills/2/chooseaccount', <ChooseAccountPage />, '/bills/:id/chooseaccount');
    expect(await screen.findByText('Secure CJA Login')).toBeTruthy();
  });
});

describe('ChooseAppointmentPage', () => {
  it("opens the bill's profile, lists the appointments once ready, and stores the one chosen", async () => {
    api.GetBill.mockResolvedValue(bill());
    renderAt('/bills/4/chooseappointment', <ChooseAppointmentPage />, '/bills/:id/chooseappointment');
    await waitFor(() => expect(api.SecureBrowserSelectProfile).toHaveBeenCalledWith('/profile/1'));
    expect(screen.getByText('Fetching appointments from CJA eVoucher. Please wait...')).toBeTruthy();

    emit('appointments', [
      { AppointmentID: '991', CaseNumber: '2:23-cr-5', CaseTitle: 'US v. Poe', CourtType: 'district-court', RepresentationType: 'Felony' },
    ]);
    emit('ready', 'https://x/home');
    expect(screen.getByText('1 Appointment found.')).toBeTruthy();
    expect(screen.getByText('2:23-cr-5')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Select US v. Poe, 2:23-cr-5' }));
    expect(api.UpdateBillAppointment).toHaveBeenCalledWith({
      BillId: 4,
      AppointmentId: '991',
      CaseNumber: '2:23-cr-5',
      CaseTitle: 'US v. Poe',
      CourtType: 'district-court',
      RepresentationType: 'Felony',
    });
    await waitFor(() => expect(where()).toBe('/bills/4/choosevoucher'));
  });
});

describe('ChooseVoucherPage', () => {
  it('tells a CJA 21 bill its stored voucher is missing and lists nothing', async () => {
    api.GetBill.mockResolvedValue(
      bill({ Summary: { VoucherType: 'CJA-21' }, Voucher: { Id: 'gone', DocumentLink: detail('gone', '21') } }),
    );
    renderAt('/bills/1/choosevoucher', <ChooseVoucherPage />, '/bills/:id/choosevoucher');
    expect(await screen.findByText("Fetching CJA 21's from CJA eVoucher. Please wait...")).toBeTruthy();
    await waitFor(() => expect(api.SecureBrowserSelectAppointment).toHaveBeenCalledWith('district-appeals', 'A-17'));

    emit('vouchers', [voucher({ DocumentTypeID: 'CJA-21', DocumentLink: detail('other', '21') })]);
    expect(
      screen.getByText('The CJA 21 previously assigned to this Bill is now missing from eVoucher. Please select a new one.'),
    ).toBeTruthy();
    expect(screen.getByText("0 CJA 21's found.")).toBeTruthy();
    expect(screen.queryAllByRole('button', { name: /^Select/ })).toHaveLength(0);
  });

  it('creates a new CJA 20 by sending an empty link', async () => {
    api.GetBill.mockResolvedValue(bill());
    renderAt('/bills/1/choosevoucher', <ChooseVoucherPage />, '/bills/:id/choosevoucher');
    await waitFor(() => expect(api.SecureBrowserSelectAppointment).toHaveBeenCalled());
    emit('vouchers', [voucher({})]);
    expect(screen.queryByText(/already assigned/)).toBeNull();
    // The choice that creates a voucher is no voucher found.
    expect(screen.getByText('1 CJA 20 found.')).toBeTruthy();
    expect(screen.getByText('Entered 3/7/2024')).toBeTruthy();

    fireEvent.click(screen.getByRole('button', { name: 'Select Create a new CJA 20' }));
    expect(api.UpdateBillVoucher).toHaveBeenCalledWith({ BillId: 1, DocumentLink: '', DocumentNumber: '' });
    await waitFor(() => expect(where()).toBe('/bills/1/processslips'));
  });
});

describe('ChooseVoucherPage choices', () => {
  it('shows what tells two vouchers of one payee apart and stores the one chosen by its own name', async () => {
    api.GetBill.mockResolvedValue(bill());
    renderAt('/bills/1/choosevoucher', <ChooseVoucherPage />, '/bills/:id/choosevoucher');
    await waitFor(() => expect(api.SecureBrowserSelectAppointment).toHaveBeenCalled());
    emit('vouchers', [
      voucher({
        DocumentNumber: 'PAM 24 0876',
        StatusDesc: 'Voucher Entry',
        ServiceStart: { year: 2024, month: 2, day: 12 },
        ServiceEnd: { year: 2024, month: 3, day: 1 },
        ClaimedAmount: 258,
        DocumentLink: detail('876'),
      }),
      voucher({ DocumentNumber: 'PAM 24 0901', StatusDesc: 'Voucher Entry', ClaimedAmount: 0, DocumentLink: detail('901') }),
    ]);
    expect(screen.getByText('2 CJA 20\'s found.')).toBeTruthy();
    const items = screen.getAllByRole('listitem').filter((item) => item.classList.contains('entity-item'));
    expect(items.map((item) => within(item).getByRole('button').getAttribute('aria-label'))).toEqual([
      'Select Jane Roe, document PAM 24 0876',
      'Select Jane Roe, document PAM 24 0901',
      'Select Create a new CJA 20',
    ]);
    expect(within(items[0]).getByText('Document PAM 24 0876')).toBeTruthy();
    expect(within(items[0]).getByText('Voucher Entry')).toBeTruthy();
    expect(within(items[0]).getByText('Services 2/12/2024 to 3/1/2024')).toBeTruthy();
    expect(within(items[0]).getByText('$258.00 claimed so far')).toBeTruthy();
    expect(within(items[1]).getByText('No dates of service yet')).toBeTruthy();
    expect(within(items[1]).getByText('Nothing claimed yet')).toBeTruthy();
    expect(within(items[2]).queryByText(/claimed|Services|Document/)).toBeNull();

    fireEvent.click(screen.getByRole('button', { name: 'Select Jane Roe, document PAM 24 0901' }));
    expect(api.UpdateBillVoucher).toHaveBeenCalledWith({ BillId: 1, DocumentLink: detail('901'), DocumentNumber: 'PAM 24 0901' });
  });
});

describe('ProcessSlipsPage', () => {
  const card = (title: string) => screen.getByText(title).closest('.progress-card') as HTMLElement;
  const circle = (title: string) => card(title).querySelector('.progress-circle') as HTMLElement;
  const slips = (n: number) => Array.from({ length: n }, (_, i) => ({ Units: 1, Rate: 100, Description: `slip ${i}` }));

  async function openPage(record = bill({ ServiceSlips: slips(4), Voucher: { Id: '', DocumentLink: detail('55') } })) {
    api.GetBill.mockResolvedValue(record);
    renderAt('/bills/6/processslips', <ProcessSlipsPage />, '/bills/:id/processslips');
    await waitFor(() =>
      expect(api.SecureBrowserSelectVoucher).toHaveBeenCalledWith('district-appeals', 'CJA-20', 'A-17', detail('55')),
    );
    expect(screen.getByText('Selecting CJA eVoucher. Please wait...')).toBeTruthy();
    emit('ready', 'https://x/pages/home.aspx');
    expect(screen.getByText('Selecting CJA eVoucher. Please wait...')).toBeTruthy();
    emit('ready', detail('55'));
    expect(api.UpdateBillVoucher).toHaveBeenCalledWith({ BillId: 6, DocumentLink: detail('55') });
    return record;
  }

  it('counts the slips as they are entered, saves the voucher, and completes the bill', async () => {
    let answer: (value: null) => void = () => undefined;
    api.AddSlips.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    const record = await openPage();
    expect(within(card('4 Services')).getByText('4 of 4 Pending')).toBeTruthy();
    const heading = () => document.querySelector('.process-title')?.textContent;
    expect(heading()).toBe('Ready to process your slips');

    fireEvent.click(screen.getByRole('button', { name: 'Start processing slips' }));
    expect(heading()).toBe('Entering your slips into the voucher');
    expect(api.AddSlips).toHaveBeenCalledWith(record);
    expect((screen.getByRole('button', { name: 'Start processing slips' }) as HTMLButtonElement).disabled).toBe(true);

    for (const i of [0, 1, 2, 2, 1]) emit('serviceAdded', i);
    expect(within(card('4 Services')).getByText('1 of 4 Pending')).toBeTruthy();
    expect(within(card('4 Services')).getByText('75%')).toBeTruthy();
    expect(within(card('0 Expenses')).getByText('0 of 0 Pending')).toBeTruthy();
    expect(circle('0 Expenses').textContent).toBe('');
    expect(circle('4 Services').dataset.spinning).toBe('true');

    emit('serviceAdded', 3);
    expect(within(card('4 Services')).getByText('Complete')).toBeTruthy();
    expect(circle('4 Services').dataset.state).toBe('done');
    expect(circle('4 Services').querySelector('.bi-check2-square')).not.toBeNull();

    emit('periodSet');
    emit('saving', true);
    expect(within(card('Voucher')).getByText('Saving')).toBeTruthy();
    expect(circle('Voucher').dataset.spinning).toBe('true');
    emit('voucherSaved');
    emit('voucherSaved');
    expect(within(card('Voucher')).getByText('Done')).toBeTruthy();
    await act(async () => answer(null));
    expect(screen.queryByText('Ah, hooey!')).toBeNull();
    expect(heading()).toBe('Your slips are on the voucher');

    fireEvent.click(screen.getByRole('button', { name: /Continue/ }));
    await waitFor(() => expect(where()).toBe('/bills/6/review'));
    expect(api.CompleteBill).toHaveBeenCalledWith({ BillId: 6 });
  });

  it('counts slips already on the voucher as done and tells the review how many there were', async () => {
    api.AddSlips.mockResolvedValue(null);
    api.GetBill.mockResolvedValue(bill({ ServiceSlips: slips(3), Voucher: { Id: '', DocumentLink: detail('55') } }));
    renderAt('/bills/6/processslips', <ProcessSlipsPage />, '/bills/:id/processslips', { '/bills/:id/review': <ReviewPage /> });
    await waitFor(() => expect(api.SecureBrowserSelectVoucher).toHaveBeenCalled());
    emit('ready', detail('55'));
    fireEvent.click(screen.getByRole('button', { name: 'Start processing slips' }));
    emit('serviceSkipped', 0);
    emit('serviceSkipped', 1);
    emit('serviceAdded', 2);
    expect(within(card('3 Services')).getByText('Complete')).toBeTruthy();
    expect(within(card('3 Services')).getByText('2 already on the voucher')).toBeTruthy();
    emit('voucherSaved');
    fireEvent.click(await screen.findByRole('button', { name: /Continue/ }));
    await waitFor(() => expect(where()).toBe('/bills/6/review'));
    // The secure browser reports ready only after the review page has selected the voucher again.
    await waitFor(() => expect(api.SecureBrowserSelectVoucher).toHaveBeenCalledTimes(2));
    emit('ready', detail('55'));
    expect(await screen.findByText('2 slips were already on the voucher and were not entered again.')).toBeTruthy();
  });

  it('marks a refused slip at once, then lists every refused slip with the reason the site gave', async () => {
    let answer: (value: null) => void = () => undefined;
    api.AddSlips.mockReturnValue(new Promise((resolve) => (answer = resolve)));
    await openPage(
      bill({
        ServiceSlips: [
          ...slips(3),
          { Date: '2024-09-10T00:00:00-04:00', CJACode: 'ServicesMotionHours', Units: 2.25, Rate: 172, Description: 'Drafted the motion to suppress the roadside statements and the search' },
        ],
        ExpenseSlips: [{ Date: '2024-09-11T00:00:00-04:00', CJACode: 'ExpensesPostage', Units: 3, Rate: 0.655, Description: 'Certified mail' }],
        Voucher: { Id: '', DocumentLink: detail('55') },
      }),
    );
    fireEvent.click(screen.getByRole('button', { name: 'Start processing slips' }));
    emit('serviceAdded', 0);
    emit('serviceFailed', { index: 3, message: '<b>Hours</b> exceed the daily limit.' });
    emit('serviceFailed', { index: 3, message: 'a second report of the same line' });
    expect(circle('4 Services').dataset.state).toBe('failed');
    expect(circle('4 Services').querySelector('.bi-exclamation-triangle')).not.toBeNull();
    expect(within(card('4 Services')).getByText('1 Failed')).toBeTruthy();
    emit('serviceSkipped', 1);
    emit('serviceAdded', 2);
    emit('expenseFailed', { index: 0, message: 'eVoucher did not answer in time' });
    emit('voucherSaved');
    expect(screen.queryByRole('button', { name: /Continue/ })).toBeNull();
    expect(screen.queryByText('Your slips are on the voucher')).toBeNull();
    await act(async () => answer(null));
    expect(screen.queryByText('Your slips are on the voucher')).toBeNull();

    expect(screen.queryByText('Ah, hooey!')).toBeNull();
    expect(document.activeElement).toBe(screen.getByRole('heading', { name: '2 slips refused by eVoucher' }));
    const table = within(screen.getByRole('region', { name: 'Refused slips' }));
    const cells = table.getAllByRole('row').slice(1).map((row) => within(row).getAllByRole('cell').map((cell) => cell.textContent));
    expect(cells).toEqual([
      ['Service', 'Sep 10, 2024', 'In-Court - c. Motion Hearings', '2.3 hours', 'Drafted the motion to suppress the\u2026', '<b>Hours</b> exceed the daily limit.'],
      ['Expense', 'Sep 11, 2024', 'Postage', '$1.97', 'Certified mail', 'eVoucher did not answer in time'],
    ]);
    expect(document.querySelector('.refused-reason b')).toBeNull();
    expect(api.RecordUploadOutcome).toHaveBeenCalledTimes(1);
    expect(api.RecordUploadOutcome).toHaveBeenCalledWith({
      BillId: 6,
      ServiceSlips: [
        { Index: 0, Entered: true, Refusal: '' },
        { Index: 1, Entered: true, Refusal: '' },
        { Index: 2, Entered: true, Refusal: '' },
        { Index: 3, Entered: false, Refusal: '<b>Hours</b> exceed the daily limit.' },
      ],
      ExpenseSlips: [{ Index: 0, Entered: false, Refusal: 'eVoucher did not answer in time' }],
    });
    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(where()).toBe('/bills');
  });

  it('enters the refused slips again into the same voucher, counting the others as already there', async () => {
    let finish: (value: null) => void = () => undefined;
    api.AddSlips.mockResolvedValueOnce(null).mockReturnValueOnce(new Promise((resolve) => (finish = resolve)));
    const record = await openPage(bill({ ServiceSlips: slips(3), Voucher: { Id: '', DocumentLink: detail('55') } }));
    fireEvent.click(screen.getByRole('button', { name: 'Start processing slips' }));
    emit('serviceAdded', 0);
    emit('serviceFailed', { index: 1, message: 'Rate is not allowed.' });
    emit('serviceFailed', 2);
    emit('voucherSaved');
    const retry = await screen.findByRole('button', { name: 'Enter the refused slips again' });
    expect(screen.getByText('eVoucher gave no reason')).toBeTruthy();

    fireEvent.click(retry);
    expect(api.AddSlips).toHaveBeenCalledTimes(2);
    expect(api.AddSlips).toHaveBeenLastCalledWith(record);
    expect(within(card('3 Services')).getByText('3 of 3 Pending')).toBeTruthy();
    emit('serviceSkipped', 0);
    emit('serviceAdded', 1);
    emit('serviceAdded', 2);
    emit('voucherSaved');
    await act(async () => finish(null));
    expect(within(card('3 Services')).getByText('1 already on the voucher')).toBeTruthy();
    expect(screen.queryByRole('region', { name: 'Refused slips' })).toBeNull();
    expect(api.RecordUploadOutcome).toHaveBeenLastCalledWith({
      BillId: 6,
      ServiceSlips: [0, 1, 2].map((Index) => ({ Index, Entered: true, Refusal: '' })),
      ExpenseSlips: [],
    });
    fireEvent.click(screen.getByRole('button', { name: /Continue/ }));
    await waitFor(() => expect(where()).toBe('/bills/6/review'));
  });

  it('shows the failure notice when the upload call itself fails, and records what was reported', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    let fail: (error: string) => void = () => undefined;
    api.AddSlips.mockReturnValue(new Promise((_, reject) => (fail = reject)));
    await openPage();
    fireEvent.click(screen.getByRole('button', { name: 'Start processing slips' }));
    emit('serviceAdded', 0);
    emit('serviceFailed', { index: 1, message: 'the secure browser closed before this slip was entered' });
    await act(async () => fail('the secure browser closed before the upload ended'));
    expect(await screen.findByText('Ah, hooey!')).toBeTruthy();
    expect(screen.getByText('It looks as if CJA eVoucher had a problem: some of your slips could not be entered.')).toBeTruthy();
    expect(screen.queryByRole('button', { name: 'Enter the refused slips again' })).toBeNull();
    expect(api.RecordUploadOutcome).toHaveBeenCalledWith({
      BillId: 6,
      ServiceSlips: [
        { Index: 0, Entered: true, Refusal: '' },
        { Index: 1, Entered: false, Refusal: 'the secure browser closed before this slip was entered' },
      ],
      ExpenseSlips: [],
    });
  });

  it.each([
    ['secure Browser is not initialized', 'Ah, hooey!'],
    ['the bill has no slips to enter', 'Nothing was entered: the bill has no slips to enter.'],
    [
      '2 slips have hours that eVoucher cannot take (it takes tenths of an hour): round them in the health check first',
      'Nothing was entered: 2 slips have hours that eVoucher cannot take (it takes tenths of an hour): round them in the health check first.',
    ],
  ])('tells apart a site out of reach from the program refusing to start (%s)', async (error, shown) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    api.AddSlips.mockRejectedValue(error);
    await openPage();
    fireEvent.click(screen.getByRole('button', { name: 'Start processing slips' }));
    expect(await screen.findByText(shown)).toBeTruthy();
    expect(api.RecordUploadOutcome).not.toHaveBeenCalled();
  });

  it('cannot start for a bill without service or expense slips, and says why', async () => {
    await openPage(bill({ ServiceSlips: [], ExpenseSlips: [], Voucher: { Id: '', DocumentLink: detail('55') } }));
    const start = screen.getByRole('button', { name: 'Start processing slips' }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    expect(document.getElementById(start.getAttribute('aria-describedby') ?? '')?.textContent).toBe(
      'This bill has no service or expense slips: there is nothing to enter',
    );
    fireEvent.click(start);
    expect(api.AddSlips).not.toHaveBeenCalled();
  });

  it('keeps the start button disabled while the upload runs, even when the voucher page reloads', async () => {
    api.AddSlips.mockReturnValue(new Promise(() => undefined));
    await openPage();
    fireEvent.click(screen.getByRole('button', { name: 'Start processing slips' }));
    emit('ready', detail('55'));
    const start = screen.getByRole('button', { name: 'Start processing slips' }) as HTMLButtonElement;
    expect(start.disabled).toBe(true);
    fireEvent.click(start);
    expect(api.AddSlips).toHaveBeenCalledTimes(1);
  });

  it('reports a bill without an appointment as a selection error', async () => {
    api.GetBill.mockResolvedValue(bill({ Appointment: { Id: '', CourtType: 'district-court' } }));
    renderAt('/bills/6/processslips', <ProcessSlipsPage />, '/bills/:id/processslips');
    expect(await screen.findByText('There was an error selecting your CJA eVoucher')).toBeTruthy();
    expect(api.SecureBrowserSelectVoucher).not.toHaveBeenCalled();
    expect(screen.queryByRole('button', { name: 'Start processing slips' })).toBeNull();
  });

  it('stops listening once the page is left', async () => {
    api.GetBill.mockResolvedValue(bill());
    const { unmount } = renderAt('/bills/6/processslips', <ProcessSlipsPage />, '/bills/:id/processslips');
    await waitFor(() => expect(api.SecureBrowserSelectVoucher).toHaveBeenCalled());
    expect(liveHandlers()).toBeGreaterThan(0);
    unmount();
    expect(liveHandlers()).toBe(0);
    api.emit('ready', detail('55'));
    expect(api.UpdateBillVoucher).not.toHaveBeenCalled();
  });
});

describe('ReviewPage', () => {
  it('shows the voucher on request, and on close sends the secure browser home, hides it and returns to the bills', async () => {
    api.GetBill.mockResolvedValue(bill({ Voucher: { Id: '55', DocumentLink: detail('55') } }));
    renderAt('/bills/6/review', <ReviewPage />, '/bills/:id/review');
    await waitFor(() => expect(api.SecureBrowserSelectVoucher).toHaveBeenCalledWith('district-appeals', 'CJA-20', 'A-17', detail('55')));
    emit('ready', detail('55'));

    expect(screen.getByText('Review your voucher')).toBeTruthy();
    fireEvent.click(screen.getByRole('button', { name: 'Review' }));
    expect(api.SecureBrowserShow).toHaveBeenCalled();
    expect(screen.getByText('Reviewing')).toBeTruthy();
    expect(api.GetBillSummary).toHaveBeenCalledWith({ BillId: 6 });

    emit('closed');
    expect(where()).toBe('/bills');
    await waitFor(() => expect(api.SecureBrowserHide).toHaveBeenCalled());
    expect(api.SecureBrowserReset.mock.invocationCallOrder[0]).toBeLessThan(api.SecureBrowserHide.mock.invocationCallOrder[0]);
  });
});
