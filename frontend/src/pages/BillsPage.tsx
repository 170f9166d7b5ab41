import { useCallback, useEffect, useState } from 'react';
import { Button } from 'react-bootstrap';
import { useNavigate } from 'react-router-dom';
import { CreateBill, GetApplicationSettings, GetBills } from '../api';
import { EmptyStateImage } from '../components/EmptyStateImage';
import { PageFooter } from '../components/PageFooter';
import { PageHeader } from '../components/PageHeader';
import { VoucherTypeMenu } from '../components/VoucherTypeMenu';
import { countOf, formatMoney } from '../display';
import { showError, useMounted } from '../hooks';
import { courtsSet, type ApplicationSettings } from '../settings';
import { billRow, refusedText, type BillRecord, type BillRow } from './billRows';

export function BillStatusCard({ voucherType, billStatus }: { voucherType: string; billStatus: string }) {
  return (
    <div className="bill-status-card">
      <div className="brand-gradient voucher-type">{voucherType}</div>
      <div className="bill-status">{billStatus}</div>
    </div>
  );
}

export function BillSummaryCard(props: {
  caseName: string;
  accountName: string;
  created: string;
  period: string;
  slipDays?: string;
  // How many slips eVoucher refused at the bill's last upload.
  refused?: number;
}) {
  return (
    <div className="bill-summary-card">
      <h2 className="brand-gradient case-title">{props.caseName || 'Voucher Not Assigned'}</h2>
      {props.accountName && (
        <div>
          <span className="field-label">Account:</span> <span className="data">{props.accountName}</span>
        </div>
      )}
      <div>
        <span className="field-label">Created:</span> <span className="data">{props.created}</span>
      </div>
      {props.period && (
        <div>
          <span className="field-label">Period:</span> <span className="data">{props.period}</span>
        </div>
      )}
      {props.slipDays && (
        <div>
          <span className="field-label">Slips:</span> <span className="data slip-days">{props.slipDays}</span>
        </div>
      )}
      {(props.refused ?? 0) > 0 && (
        <div className="bill-refused">
          <i aria-hidden="true" className="bi bi-exclamation-octagon" /> {refusedText(props.refused ?? 0)}
        </div>
      )}
    </div>
  );
}

export function SlipsSummaryCard(props: { title: string; slipCount: number; slipTotal: number }) {
  return (
    <div className="card slips-summary-card">
      <div className="card-header">{props.title}</div>
      <div className="card-body text-center data">
        <div className="slip-count">{countOf(props.slipCount, 'Slip')}</div>
        <div className="slip-total">{formatMoney(props.slipTotal)}</div>
      </div>
    </div>
  );
}

// The home page: every bill with its totals, and new bills of a chosen voucher type.
export function BillsPage() {
  const navigate = useNavigate();
  const mounted = useMounted();
  const [haveCourts, setHaveCourts] = useState(false);
  const [loaded, setLoaded] = useState(false);
  const [rows, setRows] = useState<BillRow[]>([]);

  const load = useCallback(() => {
    setLoaded(false);
    setRows([]);
    GetBills<BillRecord[]>()
      .then((bills) => {
        if (mounted.current) setRows((bills ?? []).map(billRow));
      })
      .catch(showError)
      .finally(() => {
        if (mounted.current) setLoaded(true);
      });
  }, [mounted]);

  useEffect(() => {
    GetApplicationSettings<ApplicationSettings>()
      .then((settings) => {
        if (!mounted.current || !courtsSet(settings)) return;
        setHaveCourts(true);
        load();
      })
      .catch((error) => console.error('GetApplicationSettings failed', error));
  }, [load, mounted]);

  const create = (voucherType: string) => {
    CreateBill({ VoucherType: voucherType }).then(
      () => {
        if (mounted.current) load();
      },
      showError,
    );
  };

  const showList = haveCourts && loaded && rows.length > 0;
  return (
    <div className="page">
      <PageHeader showlogo>{showList && <VoucherTypeMenu toggleicon="plus-lg" onSelected={create} />}</PageHeader>
      <main className="page-body">
        {showList ? (
          <div className="bills-list">
            {rows.map((row, id) => (
              <div className="row bill-row align-items-center g-3" key={id} data-bill-id={id}>
                <div className="col-2">
                  <BillStatusCard voucherType={row.voucherType} billStatus={row.status} />
                </div>
                <div className="col-5">
                  <BillSummaryCard
                    caseName={row.caseName}
                    accountName={row.accountName}
                    created={row.created}
                    period={row.period}
                    slipDays={row.slipDays}
                    refused={row.refusedCount}
                  />
                </div>
                <div className="col-2">
                  <SlipsSummaryCard title="Services" slipCount={row.serviceCount} slipTotal={row.serviceTotal} />
                </div>
                <div className="col-2">
                  <SlipsSummaryCard title="Expenses" slipCount={row.expenseCount} slipTotal={row.expenseTotal} />
                </div>
                <div className="col-1 text-end">
                  <button
                    type="button"
                    className="icon-button open-bill"
                    aria-label={`Open bill ${id + 1}`}
                    onClick={() => navigate(`/bills/${id}`)}
                  >
                    <i aria-hidden="true" className="bi bi-arrow-right-circle-fill" />
                  </button>
                </div>
              </div>
            ))}
          </div>
        ) : (
          <div className="empty-view">
            {haveCourts ? (
              <>
                <EmptyStateImage />
                <VoucherTypeMenu toggletext="Add Your First Bill" onSelected={create} />
              </>
            ) : (
              <>
                <h2 className="brand-gradient">Welcome. Let&apos;s head over to settings, to set up your default courts...</h2>
                <Button variant="outline-primary" onClick={() => navigate('/settings')}>
                  Settings
                </Button>
              </>
            )}
          </div>
        )}
      </main>
      <PageFooter />
    </div>
  );
}
