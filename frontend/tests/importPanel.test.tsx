import { act, fireEvent, render, screen, waitFor } from '@testing-library/react';
import { useState } from 'react';
import { describe, expect, it, vi } from 'vitest';

const api = vi.hoisted(() => ({
  SelectSlipFile: vi.fn(),
  CountSlips: vi.fn(),
  ImportSlips: vi.fn(),
  DownloadExcelTemplate: vi.fn(),
  on: vi.fn(() => () => undefined),
}));
vi.mock('../src/api', () => api);

import { CollapsibleSection } from '../src/components/CollapsibleSection';
import { importSummary } from '../src/components/ImportFilePicker';
import { ImportPanel } from '../src/components/ImportPanel';
import { SourceChooser } from '../src/components/SourceChooser';

// The side panel asks for media queries, which the test window does not answer.
window.matchMedia ??= ((query: string) => ({
  matches: false,
  media: query,
  onchange: null,
  addListener: () => undefined,
  removeListener: () => undefined,
  addEventListener: () => undefined,
  removeEventListener: () => undefined,
  dispatchEvent: () => false,
})) as unknown as typeof window.matchMedia;

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (error: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

// The panel as the bill page holds it: mounted all the time, shown while `open` is set.
function BillPageStandIn({ onSlipsImported }: { onSlipsImported: () => void }) {
  const [open, setOpen] = useState(true);
  return (
    <>
      <button type="button" onClick={() => setOpen(true)}>
        Import Slips
      </button>
      <span data-testid="open">{String(open)}</span>
      <ImportPanel billId="2" voucherType="CJA-21" open={open} onOpenChange={setOpen} onSlipsImported={onSlipsImported} />
    </>
  );
}

function renderPanel() {
  const onSlipsImported = vi.fn();
  render(<BillPageStandIn onSlipsImported={onSlipsImported} />);
  return { onSlipsImported };
}

const card = (name: string) => screen.getByRole('button', { name });
const sectionHeader = () => document.querySelector('.collapsible-header') as HTMLButtonElement;
const pathField = () => screen.getByLabelText('Export file') as HTMLInputElement;
const importButton = () => screen.getByRole('button', { name: 'Import' }) as HTMLButtonElement;
const status = () => document.querySelector('.import-status')?.textContent ?? null;
// The plain answer why the file cannot be imported, and the detail kept for support.
const problem = () => document.querySelector('.import-problem-text')?.textContent ?? null;
const problemDetail = () => document.querySelector('.import-problem-detail .data')?.textContent ?? null;
const isOpen = () => screen.getByTestId('open').textContent === 'true';

async function chooseFile(answer: Promise<unknown>) {
  api.SelectSlipFile.mockReturnValueOnce(answer);
  fireEvent.click(screen.getByRole('button', { name: 'Select Export File' }));
  await act(async () => {
    await answer.catch(() => undefined);
  });
}

describe('ImportPanel sources and guide', () => {
  it('opens with Excel chosen, its guide closed, and names the chosen program in the guide heading', () => {
    renderPanel();
    expect(screen.getByText('Import Slips', { selector: 'h2' })).toBeTruthy();
    expect(card('Excel').getAttribute('aria-pressed')).toBe('true');
    expect(card('Clio').getAttribute('aria-pressed')).toBe('false');
    expect(sectionHeader().textContent).toBe('How to export slips from Excel');
    expect(sectionHeader().getAttribute('aria-expanded')).toBe('false');

    fireEvent.click(card('Sage Timeslips'));
    expect(card('Sage Timeslips').getAttribute('aria-pressed')).toBe('true');
    expect(card('Excel').getAttribute('aria-pressed')).toBe('false');
    expect(sectionHeader().textContent).toBe('How to export slips from Sage Timeslips');
    expect(screen.getByText(/Export column titles/, { selector: 'p' })).toBeTruthy();
    fireEvent.click(sectionHeader());
    expect(sectionHeader().getAttribute('aria-expanded')).toBe('true');
  });

  it('keeps the program, the chosen file and the open guide when closed and opened again', async () => {
    renderPanel();
    fireEvent.click(card('TimeSolv'));
    fireEvent.click(sectionHeader());
    await chooseFile(Promise.resolve({ Filename: '/home/a/report.csv', NumSlips: 4 }));

    fireEvent.click(screen.getByRole('button', { name: 'Close' }));
    expect(isOpen()).toBe(false);
    await waitFor(() => expect(screen.queryByLabelText('Export file')).toBeNull());
    fireEvent.click(screen.getByRole('button', { name: 'Import Slips' }));

    expect(card('TimeSolv').getAttribute('aria-pressed')).toBe('true');
    expect(sectionHeader().textContent).toBe('How to export slips from TimeSolv');
    expect(sectionHeader().getAttribute('aria-expanded')).toBe('true');
    expect(pathField().value).toBe('report.csv');
    expect(pathField().title).toBe('/home/a/report.csv');
    expect(status()).toBe('4 Slips');
    expect(importButton().disabled).toBe(false);
  });
});

describe('SourceChooser and CollapsibleSection on their own', () => {
  it('the chooser reports Excel once when created, then each card clicked, by position and key', () => {
    const changed = vi.fn();
    render(<SourceChooser onSourceChanged={changed} />);
    expect(changed.mock.calls).toEqual([[4, 'excel']]);
    fireEvent.click(card('Billings Pro'));
    fireEvent.click(card('TimeSolv'));
    expect(changed.mock.calls.slice(1)).toEqual([
      [0, 'billings-pro'],
      [3, 'timesolv'],
    ]);
    expect(card('TimeSolv').getAttribute('aria-pressed')).toBe('true');
    expect(card('Excel').getAttribute('aria-pressed')).toBe('false');
  });

  it('the section starts closed and its sign follows the open state', () => {
    render(<CollapsibleSection headerText="Guide">content</CollapsibleSection>);
    const sign = () => sectionHeader().querySelector('.bi')?.className;
    expect(sectionHeader().getAttribute('aria-expanded')).toBe('false');
    expect(sign()).toContain('bi-plus-lg');
    fireEvent.click(sectionHeader());
    expect(sectionHeader().getAttribute('aria-expanded')).toBe('true');
    expect(sign()).toContain('bi-dash-lg');
    fireEvent.click(sectionHeader());
    expect(sectionHeader().getAttribute('aria-expanded')).toBe('false');
  });
});

describe('ImportFilePicker', () => {
  const notClio = 'This file is not a Clio export: it has no Clio column headings (Type, Date, Quantity, \u2026)';
  it.each([
    ['one slip', 'one.csv', '1 Slip', true, null, null, () => Promise.resolve({ Filename: '/x/one.csv', NumSlips: 1 })],
    ['three slips', 'three.csv', '3 Slips', true, null, null, () => Promise.resolve({ Filename: '/x/three.csv', NumSlips: 3 })],
    ['12,000 slips', 'big.csv', '12,000 Slips', true, null, null, () => Promise.resolve({ Filename: '/x/big.csv', NumSlips: 12000 })],
    [
      'a picture',
      'photo.png',
      null,
      false,
      notClio,
      'row on line 5, column 132: a quote inside an unquoted field',
      () =>
        Promise.resolve({
          Filename: '/x/photo.png',
          NumSlips: 0,
          Problem: notClio,
          ProblemDetail: 'row on line 5, column 132: a quote inside an unquoted field',
        }),
    ],
    ['no slips, unexplained', 'empty.csv', null, false, 'This file has no slips', null, () => Promise.resolve({ Filename: '/x/empty.csv', NumSlips: 0 })],
    ['a cancelled dialog', '', null, false, null, null, () => Promise.resolve({ Filename: '', NumSlips: 0 })],
    ['no answer at all', '', null, false, null, null, () => Promise.resolve(null)],
    [
      'a failed count',
      '',
      null,
      false,
      'The slips of this file could not be counted',
      'failed to load rates from disk',
      () => Promise.reject('failed to load rates from disk'),
    ],
  ])('after %s shows the file %j, status %j, import enabled %s and the problem %j (%j)', async (_, path, text, enabled, said, detail, answer) => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderPanel();
    // A file chosen before must not survive a later choice that brings nothing usable.
    await chooseFile(Promise.resolve({ Filename: '/x/before.csv', NumSlips: 2 }));
    await chooseFile(answer());
    expect(api.SelectSlipFile).toHaveBeenLastCalledWith('excel', 'CJA-21', 2);
    expect(pathField().value).toBe(path);
    expect(status()).toBe(text);
    expect(importButton().disabled).toBe(!enabled);
    expect(problem()).toBe(said);
    expect(problemDetail()).toBe(detail);
    if (said) expect(screen.getByRole('alert').textContent).toContain(said);
  });

  it('forgets the problem of a file once another file is chosen', async () => {
    renderPanel();
    await chooseFile(Promise.resolve({ Filename: '/x/a.txt', NumSlips: 0, Problem: 'This file has no slips: it is empty', ProblemDetail: 'x' }));
    expect(problem()).toBe('This file has no slips: it is empty');
    await chooseFile(Promise.resolve({ Filename: '/x/b.csv', NumSlips: 2 }));
    expect(problem()).toBeNull();
    expect(screen.queryByRole('alert')).toBeNull();
    expect(importButton().disabled).toBe(false);
  });

  it('shows the name of a file kept in a Windows folder', async () => {
    renderPanel();
    await chooseFile(Promise.resolve({ Filename: 'C:\\Users\\a\\AppData\\Local\\Temp\\quorvel-files\\3\\May export.csv', NumSlips: 2 }));
    expect(pathField().value).toBe('May export.csv');
  });

  it('shows Loading while the dialog is open and cannot import meanwhile', async () => {
    renderPanel();
    await chooseFile(Promise.resolve({ Filename: '/x/before.csv', NumSlips: 2 }));
    const answer = deferred<unknown>();
    api.SelectSlipFile.mockReturnValueOnce(answer.promise);
    fireEvent.click(screen.getByRole('button', { name: 'Select Export File' }));
    expect(pathField().value).toBe('Loading');
    expect(importButton().disabled).toBe(true);
    await act(async () => answer.resolve({ Filename: '/x/after.csv', NumSlips: 5 }));
    expect(pathField().value).toBe('after.csv');
    expect(status()).toBe('5 Slips');
    expect(importButton().disabled).toBe(false);
  });
});

describe('the focus after the dialog', () => {
  // A browser takes the focus from a button as it is disabled, and the panel then takes it, which
  // the test window does not do: the click here comes with the focus on the panel, as it is once
  // the dialog opens.
  async function chooseWithFocusTaken(answer: unknown) {
    const pending = deferred<unknown>();
    api.SelectSlipFile.mockReturnValueOnce(pending.promise);
    const folder = screen.getByRole('button', { name: 'Select Export File' });
    fireEvent.click(folder);
    expect(document.activeElement?.contains(folder)).toBe(true);
    await act(async () => pending.resolve(answer));
  }

  it.each([
    ['a file to import', 'button', 'Import', { Filename: '/x/a.csv', NumSlips: 4 }],
    ['a file partly on the bill', 'button', 'Import', { Filename: '/x/a.csv', NumSlips: 4, AlreadyOnBill: 3 }],
    ['a file wholly on the bill', 'checkbox', 'Import them anyway', { Filename: '/x/a.csv', NumSlips: 4, AlreadyOnBill: 4 }],
    ['a cancelled dialog', 'button', 'Select Export File', { Filename: '', NumSlips: 0 }],
    ["another program's file", 'button', 'Switch to Clio', { Filename: '/x/a.csv', NumSlips: 0, LooksLike: 'clio' }],
  ] as const)('after %s it goes to the %s %j', async (_, role, name, answer) => {
    renderPanel();
    await chooseWithFocusTaken(answer);
    expect(document.activeElement).toBe(screen.getByRole(role, { name }));
  });

  it('stays where the user put it meanwhile', async () => {
    renderPanel();
    const folder = screen.getByRole('button', { name: 'Select Export File' });
    const pending = deferred<unknown>();
    api.SelectSlipFile.mockReturnValueOnce(pending.promise);
    fireEvent.click(folder);
    card('Clio').focus();
    await act(async () => pending.resolve({ Filename: '/x/a.csv', NumSlips: 4 }));
    expect(document.activeElement).toBe(card('Clio'));
  });
});

describe('a file of another program', () => {
  it('names the program the file looks like, switches to it and counts the same file as its export', async () => {
    renderPanel();
    await chooseFile(Promise.resolve({ Filename: '/x/activities.csv', NumSlips: 0, LooksLike: 'clio' }));
    expect(screen.getByText('This looks like a Clio export')).toBeTruthy();
    expect(pathField().value).toBe('activities.csv');
    expect(importButton().disabled).toBe(true);

    api.CountSlips.mockResolvedValueOnce({ Filename: '/x/activities.csv', NumSlips: 13, LooksLike: '' });
    fireEvent.click(screen.getByRole('button', { name: 'Switch to Clio' }));
    await waitFor(() => expect(status()).toBe('13 Slips'));
    expect(api.CountSlips).toHaveBeenCalledWith('/x/activities.csv', 'clio', 'CJA-21', 2);
    expect(card('Clio').getAttribute('aria-pressed')).toBe('true');
    expect(screen.queryByText(/looks like/)).toBeNull();

    api.ImportSlips.mockResolvedValueOnce(null);
    fireEvent.click(importButton());
    expect(api.ImportSlips).toHaveBeenCalledWith(2, '/x/activities.csv', 'clio', 'CJA-21', false);
  });

  it('keeps the file named when it cannot be read as the program switched to', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined);
    renderPanel();
    await chooseFile(Promise.resolve({ Filename: '/x/book.xlsx', NumSlips: 0, LooksLike: 'excel' }));
    fireEvent.click(card('Clio'));
    api.CountSlips.mockResolvedValueOnce({
      Filename: '/x/book.xlsx',
      NumSlips: 0,
      Problem: 'This file is not an Excel template: cell A6 of its first sheet holds no template title',
      ProblemDetail: 'the workbook is not an Excel slip template: cell A6 holds "invoice"',
    });
    fireEvent.click(screen.getByRole('button', { name: 'Switch to Excel' }));
    await waitFor(() => expect(problem()).toBe('This file is not an Excel template: cell A6 of its first sheet holds no template title'));
    expect(problemDetail()).toBe('the workbook is not an Excel slip template: cell A6 holds "invoice"');
    expect(status()).toBeNull();
    expect(pathField().value).toBe('book.xlsx');
    expect(importButton().disabled).toBe(true);
  });
});

describe('importing', () => {
  it('imports the file chosen as Clio as Excel after switching, with the bill id as a number', async () => {
    const { onSlipsImported } = renderPanel();
    fireEvent.click(card('Clio'));
    await chooseFile(Promise.resolve({ Filename: '/x/matter.csv', NumSlips: 7 }));
    expect(api.SelectSlipFile).toHaveBeenLastCalledWith('clio', 'CJA-21', 2);
    fireEvent.click(card('Excel'));
    expect(pathField().value).toBe('matter.csv');

    const done = deferred<null>();
    api.ImportSlips.mockReturnValueOnce(done.promise);
    fireEvent.click(importButton());
    expect(isOpen()).toBe(false);
    expect(api.ImportSlips).toHaveBeenCalledWith(2, '/x/matter.csv', 'excel', 'CJA-21', false);
    expect(onSlipsImported).not.toHaveBeenCalled();
    await act(async () => done.resolve(null));
    expect(onSlipsImported).toHaveBeenCalledTimes(1);
    expect(onSlipsImported).toHaveBeenCalledWith({ imported: null, services: null, expenses: null, skipped: null, leftOut: 0 });

    // The choice is used up: opening the panel again starts with no file.
    fireEvent.click(screen.getByRole('button', { name: 'Import Slips' }));
    expect(pathField().value).toBe('');
    expect(status()).toBeNull();
    expect(importButton().disabled).toBe(true);
  });

  it.each([
    // slips in the file, already on the bill, ticked "Import them anyway", the answer, then what is said
    [13, 12, false, { Imported: 1, Services: 1, Expenses: 0, Skipped: 0, AlreadyOnBill: 12 }, '12 slips are already on this bill and will not be imported again', { imported: 1, services: 1, expenses: 0, skipped: 0, leftOut: 12 }],
    [13, 1, false, { Imported: 12, Services: 6, Expenses: 5, Skipped: 1, AlreadyOnBill: 1 }, '1 slip is already on this bill and will not be imported again', { imported: 12, services: 6, expenses: 5, skipped: 1, leftOut: 1 }],
    [13, 12, true, { Imported: 13, AlreadyOnBill: 12 }, '12 slips are already on this bill and will not be imported again', { imported: 13, services: null, expenses: null, skipped: null, leftOut: 0 }],
    [2500, 2000, false, { Imported: 500, Services: 500, Expenses: 0, Skipped: 0, AlreadyOnBill: 2000 }, '2,000 slips are already on this bill and will not be imported again', { imported: 500, services: 500, expenses: 0, skipped: 0, leftOut: 2000 }],
    [4, 0, false, { Imported: 4, Services: 2, Expenses: 2, Skipped: 0, AlreadyOnBill: 0 }, null, { imported: 4, services: 2, expenses: 2, skipped: 0, leftOut: 0 }],
  ])('a file of %i slips, %i already on the bill, imported anyway %s', async (count, already, anyway, answer, said, result) => {
    const { onSlipsImported } = renderPanel();
    await chooseFile(Promise.resolve({ Filename: '/x/again.csv', NumSlips: count, AlreadyOnBill: already }));
    expect(document.querySelector('.already-on-bill [role=status]')?.textContent ?? null).toBe(said);
    if (anyway) fireEvent.click(screen.getByRole('checkbox', { name: 'Import them anyway' }));
    api.ImportSlips.mockResolvedValueOnce(answer);
    fireEvent.click(importButton());
    expect(api.ImportSlips).toHaveBeenCalledWith(2, '/x/again.csv', 'excel', 'CJA-21', anyway);
    await waitFor(() => expect(onSlipsImported).toHaveBeenCalledWith(result));
  });

  it('imports a file whose every slip is on the bill only when told to, and forgets the choice with the file', async () => {
    renderPanel();
    await chooseFile(Promise.resolve({ Filename: '/x/same.csv', NumSlips: 3, AlreadyOnBill: 3 }));
    expect(importButton().disabled).toBe(true);
    const anyway = () => screen.getByRole('checkbox', { name: 'Import them anyway' }) as HTMLInputElement;
    fireEvent.click(anyway());
    expect(importButton().disabled).toBe(false);
    await chooseFile(Promise.resolve({ Filename: '/x/other.csv', NumSlips: 3, AlreadyOnBill: 3 }));
    expect(anyway().checked).toBe(false);
    expect(importButton().disabled).toBe(true);
  });

  it.each([
    [
      'a file problem',
      'This is a CJA 20 template and this bill is a CJA 21 voucher: download the CJA 21 template\ncell A6 names the CJA-20 template',
      'This is a CJA 20 template and this bill is a CJA 21 voucher: download the CJA 21 template',
      'cell A6 names the CJA-20 template',
    ],
    ['another failure', 'bill not found', 'The slips could not be imported', 'bill not found'],
  ])('does not reload the bill after a failed import, and opens again on the file saying why (%s)', async (_, error, said, detail) => {
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    const alert = vi.spyOn(window, 'alert').mockImplementation(() => undefined);
    const { onSlipsImported } = renderPanel();
    await chooseFile(Promise.resolve({ Filename: '/x/book.xlsx', NumSlips: 1 }));
    const failed = deferred<null>();
    api.ImportSlips.mockReturnValueOnce(failed.promise);
    fireEvent.click(importButton());
    expect(isOpen()).toBe(false);
    await act(async () => {
      failed.reject(error);
      await failed.promise.catch(() => undefined);
    });
    expect(logged).toHaveBeenCalled();
    expect(alert).not.toHaveBeenCalled();
    expect(isOpen()).toBe(true);
    expect(pathField().value).toBe('book.xlsx');
    expect(problem()).toBe(said);
    expect(problemDetail()).toBe(detail);
    expect(importButton().disabled).toBe(true);
    expect(onSlipsImported).not.toHaveBeenCalled();
  });
});

describe('Excel template downloads', () => {
  const notice = () => document.querySelector('.template-notice');
  const noticeText = () => document.querySelector('.template-notice-text')?.textContent ?? null;
  const link = (n: number) => document.getElementById(`download-cja${n}`) as HTMLElement;
  const settle = () => act(async () => {
    await Promise.resolve();
  });

  function openExcelGuide() {
    renderPanel();
    fireEvent.click(sectionHeader());
  }

  it('says where the template was saved until another download starts or the notice is dismissed', async () => {
    openExcelGuide();
    expect(link(20).textContent).toBe('CJA 20 Excel Template');
    api.DownloadExcelTemplate.mockResolvedValueOnce('/home/a/Downloads/nembra-CJA20-template.xlsx');
    fireEvent.click(link(20));
    await settle();
    expect(api.DownloadExcelTemplate).toHaveBeenLastCalledWith('CJA-20');
    expect(noticeText()).toBe('Your CJA 20 template was saved as /home/a/Downloads/nembra-CJA20-template.xlsx');
    expect(notice()?.getAttribute('role')).toBe('status');

    // A slower earlier download does not speak over a later one.
    const slow = deferred<string>();
    api.DownloadExcelTemplate.mockReturnValueOnce(slow.promise);
    fireEvent.click(link(21));
    expect(notice()).toBeNull();
    api.DownloadExcelTemplate.mockResolvedValueOnce('/home/a/Downloads/nembra-CJA30-template.xlsx');
    fireEvent.click(link(30));
    await settle();
    await act(async () => slow.resolve('/home/a/Downloads/nembra-CJA21-template.xlsx'));
    expect(noticeText()).toBe('Your CJA 30 template was saved as /home/a/Downloads/nembra-CJA30-template.xlsx');

    fireEvent.click(screen.getByRole('button', { name: 'Dismiss' }));
    expect(notice()).toBeNull();
  });

  it('says in plain words why a download failed, the reason for support beneath', async () => {
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined);
    openExcelGuide();
    api.DownloadExcelTemplate.mockRejectedValueOnce(
      'The template could not be downloaded: no connection to the template server\ndownload failed with: Could not resolve host',
    );
    fireEvent.click(link(31));
    await settle();
    await settle();
    expect(error).toHaveBeenCalled();
    expect(noticeText()).toBe('The template could not be downloaded: no connection to the template server');
    expect(document.querySelector('.template-notice-detail .data')?.textContent).toBe('download failed with: Could not resolve host');
    expect(screen.getByRole('alert').textContent).toContain('no connection to the template server');
    expect(screen.queryByText(/saved as/)).toBeNull();
  });
});

describe('what an import did', () => {
  it.each([
    [{ services: 6, expenses: 6, skipped: 1 }, '12 slips imported (6 services, 6 expenses), 1 skipped'],
    [{ services: 1, expenses: 0, skipped: 0 }, '1 slip imported (1 service)'],
    [{ services: 0, expenses: 0, skipped: 2 }, '0 slips imported, 2 skipped'],
    [{ services: 12000, expenses: 1, skipped: 1500 }, '12,001 slips imported (12,000 services, 1 expense), 1,500 skipped'],
  ])('%j reads %j', (counts, text) => {
    expect(importSummary(counts)).toBe(text);
  });
});
