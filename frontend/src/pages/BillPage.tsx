import { useCallback, useEffect, useRef, useState } from 'react';
import { Alert, Button, Tab, Tabs } from 'react-bootstrap';
import { useLocation, useNavigate, useParams, useSearchParams } from 'react-router-dom';
import {
  DeleteAllSlips,
  DeleteBill,
  DeleteSlip,
  GetBill,
  GetCJACodes,
  MoveSlip,
  OpenVoucher,
  SetCJACodes,
  UpdateSlip,
} from '../api';
import { BillContextBar, type BillView } from '../components/BillContextBar';
import { AllStepsDone } from '../components/StepIndicator';
import { useCodeNames } from '../codeNames';
import { CjaCodeDialog } from '../components/CjaCodeDialog';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { EditSlipDialog } from '../components/EditSlipDialog';
import { EmptyStateImage } from '../components/EmptyStateImage';
import { IconButton } from '../components/IconButton';
import { importSummary, leftOutText } from '../components/ImportFilePicker';
import type { ImportResult } from '../components/ImportPanel';
import { ImportPanel } from '../components/ImportPanel';
import { PageFooter } from '../components/PageFooter';
import { PageHeader } from '../components/PageHeader';
import { BillStatuses, SlipTypes, SubjectOperations, SubjectTypes, type PendingAction } from '../constants';
import { countOf, formatCount, formatMoney, formatQuantity, formatRate, voucherTypeText } from '../display';
import { descriptionStart } from '../flow/checkRows';
import { billView, type FlowBill } from '../flow/records';
import { showError, useMounted } from '../hooks';
import { refusedText } from './billRows';
import { BillSummary } from '../components/BillSummary';
import { SkippedTable, SlipTable } from './SlipTables';
import { slipRow, tabLabel, type SlipRecord, type SlipRow } from './slipRows';

type TabKey = 'services' | 'expenses' | 'skipped' | 'summary';

interface BillState {
  voucherType: string;
  uploaded: boolean;
  view: BillView;
  services: SlipRow[];
  expenses: SlipRow[];
  skipped: SlipRow[];
}

type FullBillRecord = FlowBill & {
  ServiceSlips?: SlipRecord[] | null;
  ExpenseSlips?: SlipRecord[] | null;
  SkippedSlips?: SlipRecord[] | null;
};

function billState(record: FullBillRecord): BillState {
  const voucherType = record.Summary?.VoucherType ?? '';
  return {
    voucherType,
    uploaded: record.Summary?.Status === BillStatuses.Uploaded,
    view: billView(record),
    services: (record.ServiceSlips ?? []).map((slip) => slipRow(slip, 'service', voucherType)),
    expenses: (record.ExpenseSlips ?? []).map((slip) => slipRow(slip, 'expense', voucherType)),
    skipped: (record.SkippedSlips ?? []).map((slip) => slipRow(slip)),
  };
}

// The question before a bill is deleted names it and what it holds, so that the right one goes.
export function deleteBillPrompt(bill: Pick<BillState, 'voucherType' | 'view' | 'services' | 'expenses' | 'skipped'> | null): string {
  const question = 'Are you sure you want to delete this Bill?';
  if (!bill) return question;
  const name = [voucherTypeText(bill.voucherType), bill.view.caseName || 'Voucher Not Assigned'].filter(Boolean).join(' \u00b7 ');
  const held = [
    countOf(bill.services.length, 'service slip'),
    countOf(bill.expenses.length, 'expense slip'),
    countOf(bill.skipped.length, 'skipped slip'),
  ].join(', ');
  return `${question} ${name} holds ${held}.`;
}

// The tab an address opens: /bills/N/expenses, /bills/N/skipped, else the services.
function tabOf(pathname: string): TabKey {
  if (pathname.endsWith('/expenses')) return 'expenses';
  if (pathname.endsWith('/skipped')) return 'skipped';
  if (pathname.endsWith('/summary')) return 'summary';
  return 'services';
}

interface Refused {
  kind: 'service' | 'expense';
  position: number;
  name: string;
  reason: string;
}

// The slips eVoucher refused at the last upload, services first, each named as the health check
// names slips.
function refusedSlips(services: SlipRow[], expenses: SlipRow[]): Refused[] {
  const of = (kind: Refused['kind'], rows: SlipRow[]) =>
    rows.flatMap((row, position) => {
      if (!row.refusal) return [];
      const word = kind === 'service' ? 'Service' : 'Expense';
      const parts = [row.date, descriptionStart(row.description)].filter(Boolean);
      return [{ kind, position, name: parts.length > 0 ? [word, ...parts].join(' \u00b7 ') : `${word} slip ${position + 1}`, reason: row.refusal }];
    });
  return [...of('service', services), ...of('expense', expenses)];
}

// How many refused slips the notice names; the tables mark every one.
const refusedListed = 5;

// The list a single-slip action applies to, as App names it.
const slipTypeOf: Partial<Record<PendingAction['type'], string>> = {
  [SubjectTypes.ServiceSlip]: SlipTypes.Service,
  [SubjectTypes.ServiceSlips]: SlipTypes.Service,
  [SubjectTypes.ExpenseSlip]: SlipTypes.Expense,
  [SubjectTypes.ExpenseSlips]: SlipTypes.Expense,
  [SubjectTypes.SkippedSlip]: SlipTypes.Skipped,
  [SubjectTypes.SkippedSlips]: SlipTypes.Skipped,
};

const singleSlip = { Service: SubjectTypes.ServiceSlip, Expense: SubjectTypes.ExpenseSlip, Skipped: SubjectTypes.SkippedSlip } as const;
const moveTargets = { Service: 'Expenses', Expense: 'Services', Skipped: 'Expenses' } as const;

// The question before a slip moves to the other list. A service's hours times its rate become an
// expense's units times its rate, so the question says what amount the expense will claim.
export function movePrompt(kind: keyof typeof singleSlip, service?: Pick<SlipRow, 'units' | 'rate'>): string {
  const question = `Are you sure you want to move this ${kind} Slip to ${moveTargets[kind]}?`;
  if (kind !== 'Service' || !service) return question;
  const hours = `${formatQuantity(service.units).replace(/\.?0+$/, '')} hour${service.units === 1 ? '' : 's'}`;
  return `${hours} at ${formatRate(service.rate)} becomes an expense of ${formatMoney(service.units * service.rate)}. ${question}`;
}

// The display text of the mileage code: choosing it prices a slip from the mileage table.
const travelMiles = 'Travel Miles';

// What the page says once slips were priced at the mileage rate of their dates.
export function mileagePricingNote(rates: number[]): string {
  const distinct = Array.from(new Set(rates.map((rate) => formatRate(rate))));
  if (distinct.length === 0) return '';
  if (distinct.length === 1) return `Priced at the mileage rate for that date: ${distinct[0]} a mile`;
  return "Priced at the mileage rate of each slip's date";
}


const sorted = (set: ReadonlySet<number>) => Array.from(set).sort((a, b) => a - b);
const logFailure = (what: string) => (error: unknown) => console.error(`${what} failed`, error);

interface Confirmation {
  open: boolean;
  title: string;
  prompt: string;
  action: PendingAction | null;
}

interface CodeChoice {
  open: boolean;
  title: string;
  codes: string[];
  selected: number;
  action: PendingAction | null;
}

interface SlipEdit {
  open: boolean;
  kind?: 'Service' | 'Expense';
  date: Date;
  units: number;
  rate: number;
  description: string;
  action: PendingAction | null;
}

const blankEdit = (): Omit<SlipEdit, 'open' | 'action'> => ({ date: new Date(), units: 0, rate: 0, description: '' });

// One bill's slips in three tabs, where the bill is made ready for upload: import, code, edit,
// move and delete slips, or delete the bill. Every change is one call followed by a reload.
export function BillPage() {
  const { id = '' } = useParams();
  const billId = Number(id);
  const navigate = useNavigate();
  const mounted = useMounted();
  const firstTab: TabKey = tabOf(useLocation().pathname);
  // The slip the page was opened to show (from the health check): its tab opens on it, highlighted,
  // until the bill's slips change.
  const slipParameter = useSearchParams()[0].get('slip');
  const [focus, setFocus] = useState<number | undefined>(undefined);
  useEffect(() => {
    const position = slipParameter === null ? NaN : Number(slipParameter);
    setFocus(Number.isInteger(position) && position >= 0 ? position : undefined);
  }, [slipParameter, billId]);

  const [bill, setBill] = useState<BillState | null>(null);
  const [tab, setTab] = useState<TabKey>(firstTab);
  const [serviceSelection, setServiceSelection] = useState<ReadonlySet<number>>(new Set());
  const [expenseSelection, setExpenseSelection] = useState<ReadonlySet<number>>(new Set());
  const [importOpen, setImportOpen] = useState(false);
  const [confirmation, setConfirmation] = useState<Confirmation>({ open: false, title: '', prompt: '', action: null });
  const [codeChoice, setCodeChoice] = useState<CodeChoice>({ open: false, title: '', codes: [], selected: -1, action: null });
  const [automaticallyMap, setAutomaticallyMap] = useState(true);
  const [edit, setEdit] = useState<SlipEdit>({ open: false, ...blankEdit(), action: null });
  const [pricingNote, setPricingNote] = useState('');
  // The file being imported (the page shows that it is under way), then what it brought in.
  const [importing, setImporting] = useState('');
  const [importNotice, setImportNotice] = useState('');
  // The slips the import left out as already on the bill.
  const [leftOut, setLeftOut] = useState(0);
  // The bill's counts when the import began; the reload after it compares against them.
  const countsAtImport = useRef({ services: 0, expenses: 0, skipped: 0 });
  const importBaseline = useRef<{ counts: typeof countsAtImport.current; result: ImportResult } | null>(null);
  // The expense slips just given the mileage code: the next load says at what rate they were priced.
  const pricedByMileage = useRef<number[] | null>(null);
  const codeNames = useCodeNames();

  useEffect(() => setTab(firstTab), [firstTab]);

  // Ticks belong to one bill.
  useEffect(() => {
    setServiceSelection(new Set());
    setExpenseSelection(new Set());
  }, [billId]);

  // Only the answer of the latest load is shown, whatever order the answers come back in.
  const latestLoad = useRef(0);
  const load = useCallback(() => {
    const mine = ++latestLoad.current;
    GetBill<FullBillRecord>({ BillId: billId }).then(
      (record) => {
        if (!mounted.current || mine !== latestLoad.current) return;
        const state = billState(record ?? {});
        setBill(state);
        const baseline = importBaseline.current;
        importBaseline.current = null;
        if (baseline) {
          setImporting('');
          // The import's own counts; a program that gave none is measured by what the bill gained.
          const { counts, result } = baseline;
          const told = (n: number | null | undefined, gained: number) => (typeof n === 'number' ? n : gained);
          setImportNotice(
            importSummary({
              services: told(result?.services, state.services.length - counts.services),
              expenses: told(result?.expenses, state.expenses.length - counts.expenses),
              skipped: told(result?.skipped, state.skipped.length - counts.skipped),
            }),
          );
        }
        const priced = pricedByMileage.current;
        pricedByMileage.current = null;
        if (priced) {
          const slips = record?.ExpenseSlips ?? [];
          setPricingNote(mileagePricingNote(priced.flatMap((i) => (typeof slips[i]?.Rate === 'number' ? [slips[i].Rate as number] : []))));
        }
      },
      (error) => {
        if (mounted.current) showError(error);
      },
    );
  }, [billId, mounted]);

  useEffect(load, [load]);

  const services = bill?.services ?? [];
  const expenses = bill?.expenses ?? [];
  const skipped = bill?.skipped ?? [];
  const slipsPresent = services.length + expenses.length + skipped.length > 0;
  const refused = refusedSlips(services, expenses);
  const uploaded = bill?.uploaded ?? false;
  const title = bill ? voucherTypeText(bill.voucherType) : 'Bill';
  // Ticks of rows that a reload no longer shows do not count.
  const tickedServices = sorted(serviceSelection).filter((i) => i < services.length);
  const tickedExpenses = sorted(expenseSelection).filter((i) => i < expenses.length);

  const reloadAfter = (what: string, call: Promise<unknown>) => {
    setFocus(undefined);
    call.catch(logFailure(what)).finally(() => {
      if (mounted.current) load();
    });
  };

  const clearSelections = () => {
    setServiceSelection(new Set());
    setExpenseSelection(new Set());
  };

  const confirm = (title: string, prompt: string, action: PendingAction) =>
    setConfirmation({ open: true, title, prompt, action });

  // "Yes": the one call of the pending action.
  const carryOut = () => {
    const action = confirmation.action;
    if (!action) return;
    const slipType = slipTypeOf[action.type];
    if (action.type === SubjectTypes.Bill && action.operation === SubjectOperations.Delete) {
      DeleteBill({ BillId: action.billId })
        .catch(logFailure('DeleteBill'))
        .finally(() => {
          if (mounted.current) navigate('/bills');
        });
    } else if (action.type === SubjectTypes.AllSlips && action.operation === SubjectOperations.Delete) {
      const request: Record<string, unknown> = { BillId: action.billId };
      if (action.serviceSlipIds?.length) request.ServiceSlipIds = action.serviceSlipIds;
      if (action.expenseSlipIds?.length) request.ExpenseSlipIds = action.expenseSlipIds;
      // With every slip gone, what the last import brought in is no longer on the bill.
      if (!action.serviceSlipIds?.length && !action.expenseSlipIds?.length) {
        setImportNotice('');
        setLeftOut(0);
      }
      reloadAfter('DeleteAllSlips', DeleteAllSlips(request));
    } else if (slipType && action.slipId !== undefined && action.operation === SubjectOperations.Move) {
      reloadAfter('MoveSlip', MoveSlip({ BillId: action.billId, SlipId: action.slipId, SlipType: slipType }));
    } else if (slipType && action.slipId !== undefined && action.operation === SubjectOperations.Delete) {
      reloadAfter('DeleteSlip', DeleteSlip({ BillId: action.billId, SlipId: action.slipId, SlipType: slipType }));
    } else {
      return;
    }
    // The remaining rows have new positions: no tick may point at another slip.
    clearSelections();
  };

  const askDeleteBill = () =>
    confirm('Delete Bill', deleteBillPrompt(bill), {
      type: SubjectTypes.Bill,
      operation: SubjectOperations.Delete,
      billId,
    });

  const askRemoveAll = () => {
    const action: PendingAction = { type: SubjectTypes.AllSlips, operation: SubjectOperations.Delete, billId };
    if (tickedServices.length > 0) action.serviceSlipIds = tickedServices;
    if (tickedExpenses.length > 0) action.expenseSlipIds = tickedExpenses;
    if (action.serviceSlipIds || action.expenseSlipIds) {
      confirm('Remove selected Slips', 'Are you sure you want to remove the selected Slips from this Bill?', action);
    } else {
      confirm('Remove all Slips', 'Are you sure you want to remove all of the Slips from this Bill?', action);
    }
  };

  const askMove = (kind: keyof typeof singleSlip) => (slipId: number) =>
    confirm(`Move ${kind} Slip`, movePrompt(kind, kind === 'Service' ? services[slipId] : undefined), {
      type: singleSlip[kind],
      operation: SubjectOperations.Move,
      billId,
      slipId,
    });

  const askDelete = (kind: keyof typeof singleSlip) => (slipId: number) =>
    confirm(`Delete ${kind} Slip`, `Are you sure you want to delete this ${kind} Slip?`, {
      type: singleSlip[kind],
      operation: SubjectOperations.Delete,
      billId,
      slipId,
    });

  // The code list comes fresh from App at every opening; without it the dialog stays shut.
  const chooseCode = (slipType: string, title: string, action: PendingAction) => {
    setCodeChoice((choice) => ({ ...choice, codes: [] }));
    GetCJACodes<{ Code: string; DisplayText: string }[] | null>(slipType).then(
      (codes) => {
        if (!mounted.current) return;
        setCodeChoice({ open: true, title, codes: (codes ?? []).map((code) => code.DisplayText), selected: -1, action });
      },
      logFailure('GetCJACodes'),
    );
  };

  const assignOne = (kind: 'Service' | 'Expense') => (slipId: number) =>
    chooseCode(kind, `Please choose a CJA Code for this ${kind} Slip`, {
      type: singleSlip[kind],
      operation: SubjectOperations.Assign,
      billId,
      slipId,
    });

  const assignTicked = (kind: 'Service' | 'Expense') =>
    chooseCode(kind, `Please choose a CJA Code for these ${kind} Slips`, {
      type: kind === 'Service' ? SubjectTypes.ServiceSlips : SubjectTypes.ExpenseSlips,
      operation: SubjectOperations.Assign,
      billId,
      slipIds: kind === 'Service' ? tickedServices : tickedExpenses,
    });

  const saveCode = (position: number, remember: boolean) => {
    const action = codeChoice.action;
    const slipType = action && slipTypeOf[action.type];
    if (!action || !slipType) return;
    const slipIds = action.slipId !== undefined ? [action.slipId] : (action.slipIds ?? []);
    const call = SetCJACodes({ BillId: action.billId, SlipIds: slipIds, SlipType: slipType, CJACodeIndex: position, automaticallyMap: remember });
    setPricingNote('');
    // The mileage code re-prices the slips: the reload after it says at what rate.
    const mileage = slipType === SlipTypes.Expense && codeChoice.codes[position] === travelMiles;
    const done = mileage
      ? call.then(() => {
          pricedByMileage.current = slipIds;
        })
      : call;
    reloadAfter('SetCJACodes', done);
  };

  const editSlip = (kind: 'Service' | 'Expense') => (slipId: number) => {
    const row = (kind === 'Service' ? bill?.services : bill?.expenses)?.[slipId];
    if (!row) return;
    setEdit({
      open: true,
      kind,
      date: row.rawDate ?? new Date(),
      units: row.units,
      rate: row.rate,
      description: row.description,
      action: { type: singleSlip[kind], operation: SubjectOperations.Edit, billId, slipId },
    });
  };

  const saveEdit = (date: Date, units: number, rate: number, description: string) => {
    const action = edit.action;
    setEdit({ open: false, ...blankEdit(), action });
    const slipType = action && slipTypeOf[action.type];
    if (!action || !slipType || action.slipId === undefined) return;
    reloadAfter(
      'UpdateSlip',
      UpdateSlip({
        BillId: action.billId,
        SlipId: action.slipId,
        SlipType: slipType,
        Date: date.toISOString(),
        Units: units,
        Rate: rate,
        Description: description,
      }),
    );
  };

  const openVoucher = () => {
    OpenVoucher({ BillId: billId }).catch(showError);
  };

  const tick = (setSelection: typeof setServiceSelection) => (slipId: number, ticked: boolean) =>
    setSelection((selection) => {
      const next = new Set(selection);
      if (ticked) next.add(slipId);
      else next.delete(slipId);
      return next;
    });

  const tickAll = (setSelection: typeof setServiceSelection, rows: SlipRow[]) => (ticked: boolean) =>
    setSelection(ticked ? new Set(rows.map((_, i) => i)) : new Set());

  return (
    <div className="page bill-page">
      <PageHeader showlogo showback backPath="/bills" title={title}>
        <IconButton icon="trash" label="Delete Bill" className="header-trash" onClick={askDeleteBill} />
      </PageHeader>
      <main className="page-body bill-page-body">
        <BillContextBar
          bill={bill?.view ?? billView(null)}
          activeStep={uploaded ? AllStepsDone : 1}
          maximum={bill ? { billId, disabled: uploaded, onStored: load } : undefined}
        />
        {bill && slipsPresent && (
          <div className="button-strip">
            <div className="strip-group">
              {!uploaded && (
                <>
                  <Button size="sm" variant="primary" onClick={() => setImportOpen(true)}>
                    <i aria-hidden="true" className="bi bi-receipt me-1" />
                    Import
                  </Button>
                  <Button size="sm" variant="secondary" onClick={askRemoveAll}>
                    <i aria-hidden="true" className="bi bi-trash me-1" />
                    Remove all
                  </Button>
                  {tickedServices.length > 0 && (
                    <Button id="btn-service-multi" size="sm" variant="secondary" onClick={() => assignTicked('Service')}>
                      <i aria-hidden="true" className="bi bi-arrow-right me-1" />
                      {`Assign CJA Code to ${countOf(tickedServices.length, 'service')}`}
                    </Button>
                  )}
                  {tickedExpenses.length > 0 && (
                    <Button id="btn-expense-multi" size="sm" variant="secondary" onClick={() => assignTicked('Expense')}>
                      <i aria-hidden="true" className="bi bi-arrow-right me-1" />
                      {`Assign CJA Code to ${countOf(tickedExpenses.length, 'expense')}`}
                    </Button>
                  )}
                </>
              )}
            </div>
            <div className="strip-group">
              {uploaded ? (
                <Button size="sm" variant="primary" onClick={openVoucher}>
                  Open Voucher
                  <i aria-hidden="true" className="bi bi-arrow-right ms-1" />
                </Button>
              ) : (
                <Button size="sm" variant="primary" onClick={() => navigate(`/bills/${id}/audit`)}>
                  Check the bill
                  <i aria-hidden="true" className="bi bi-arrow-right ms-1" />
                </Button>
              )}
            </div>
          </div>
        )}
        {importing && (
          <Alert variant="info" className="import-progress" role="status">
            <span className="spinner-border spinner-border-sm" aria-hidden="true" />
            {`Importing the slips of ${importing}\u2026`}
          </Alert>
        )}
        {importNotice && !importing && (
          <Alert variant="success" className="import-notice" role="status" dismissible onClose={() => setImportNotice('')}>
            <div>{importNotice}</div>
            {leftOut > 0 && <div className="import-left-out">{leftOutText(leftOut)}</div>}
          </Alert>
        )}
        {refused.length > 0 && (
          <Alert variant="warning" className="refused-notice bill-refused-notice" id="bill-refused">
            <p className="mb-1 fw-bold">
              <i aria-hidden="true" className="bi bi-exclamation-octagon" /> {refusedText(refused.length)}
            </p>
            <ul className="refused-list mb-0">
              {refused.slice(0, refusedListed).map((slip) => (
                <li key={`${slip.kind}-${slip.position}`}>
                  <Button
                    variant="link"
                    className="refused-slip p-0 align-baseline"
                    onClick={() => navigate(`/bills/${id}/${slip.kind === 'service' ? 'services' : 'expenses'}?slip=${slip.position}`)}
                  >
                    {slip.name}
                  </Button>
                  {`: ${slip.reason}`}
                </li>
              ))}
            </ul>
            {refused.length > refusedListed && (
              <p className="mb-0 mt-1">{`${formatCount(refused.length - refusedListed)} more marked in the tables`}</p>
            )}
          </Alert>
        )}
        {pricingNote && (
          <Alert variant="info" className="pricing-note" dismissible onClose={() => setPricingNote('')}>
            {pricingNote}
          </Alert>
        )}
        {bill && slipsPresent && (
          <Tabs id="bill-tabs" activeKey={tab} onSelect={(key) => key && setTab(key as TabKey)} className="bill-tabs">
            <Tab eventKey="services" title={tabLabel('Service', services.length)}>
              <SlipTable
                kind="service"
                rows={services}
                selection={serviceSelection}
                uploaded={uploaded}
                onTick={tick(setServiceSelection)}
                onTickAll={tickAll(setServiceSelection, services)}
                onAssign={assignOne('Service')}
                codeNames={codeNames}
                shown={tab === 'services'}
                focus={firstTab === 'services' ? focus : undefined}
                actions={{ onMove: askMove('Service'), onEdit: editSlip('Service'), onDelete: askDelete('Service') }}
              />
            </Tab>
            <Tab eventKey="expenses" title={tabLabel('Expense', expenses.length)}>
              <SlipTable
                kind="expense"
                rows={expenses}
                selection={expenseSelection}
                uploaded={uploaded}
                onTick={tick(setExpenseSelection)}
                onTickAll={tickAll(setExpenseSelection, expenses)}
                onAssign={assignOne('Expense')}
                codeNames={codeNames}
                shown={tab === 'expenses'}
                focus={firstTab === 'expenses' ? focus : undefined}
                actions={{ onMove: askMove('Expense'), onEdit: editSlip('Expense'), onDelete: askDelete('Expense') }}
              />
            </Tab>
            <Tab eventKey="skipped" title={tabLabel('Skipped', skipped.length)}>
              <SkippedTable
                rows={skipped}
                uploaded={uploaded}
                shown={tab === 'skipped'}
                actions={{ onMove: askMove('Skipped'), onDelete: askDelete('Skipped') }}
              />
            </Tab>
            <Tab eventKey="summary" title="Summary">
              <BillSummary billId={billId} shown={tab === 'summary'} reloadKey={bill} />
            </Tab>
          </Tabs>
        )}
        {bill && !slipsPresent && (
          <div className="empty-view bill-empty">
            <EmptyStateImage />
            <Button variant="primary" onClick={() => setImportOpen(true)}>
              <i aria-hidden="true" className="bi bi-receipt me-2" />
              Import Slips
            </Button>
          </div>
        )}
      </main>
      <PageFooter />
      <ImportPanel
        billId={id}
        voucherType={bill?.voucherType ?? ''}
        open={importOpen}
        onOpenChange={setImportOpen}
        onImportStart={(file) => {
          countsAtImport.current = { services: services.length, expenses: expenses.length, skipped: skipped.length };
          setImportNotice('');
          setLeftOut(0);
          setImporting(file || 'the file');
        }}
        onSlipsImported={(result) => {
          importBaseline.current = { counts: countsAtImport.current, result };
          setLeftOut(result?.leftOut ?? 0);
          load();
        }}
        onImportFailed={() => setImporting('')}
      />
      <ConfirmDialog
        isOpen={confirmation.open}
        title={confirmation.title}
        prompt={confirmation.prompt}
        onToggle={() => setConfirmation((c) => ({ ...c, open: false }))}
        onYes={carryOut}
      />
      <CjaCodeDialog
        isOpen={codeChoice.open}
        title={codeChoice.title}
        slipTypes={codeChoice.codes}
        selectedSlipType={codeChoice.selected}
        onSelect={(selected) => setCodeChoice((choice) => ({ ...choice, selected }))}
        automaticallyMap={automaticallyMap}
        onAutomaticallyMapChange={setAutomaticallyMap}
        onToggle={() => setCodeChoice((choice) => ({ ...choice, open: false }))}
        onSave={saveCode}
      />
      <EditSlipDialog
        isOpen={edit.open}
        date={edit.date}
        units={edit.units}
        rate={edit.rate}
        description={edit.description}
        unitsLabel={edit.kind === 'Service' ? 'Hours' : 'Units'}
        onToggle={() => setEdit((e) => ({ ...e, open: false }))}
        onSave={saveEdit}
      />
    </div>
  );
}
