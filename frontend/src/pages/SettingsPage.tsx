import { useEffect, useState, type ReactNode } from 'react';
import { Button, Form, Modal, Table } from 'react-bootstrap';
import {
  DeleteMapping,
  GetApplicationSettings,
  GetRatesAsOf,
  SetAppellateCourt,
  SetDistrictCourt,
  SetEnableDiagnostics,
} from '../api';
import { formatCalendarDay } from '../display';
import { supportEmail } from '../buildConfig';
import { ConfirmDialog } from '../components/ConfirmDialog';
import { CourtDropdown } from '../components/CourtDropdown';
import { EmptyStateImage } from '../components/EmptyStateImage';
import { PageFooter } from '../components/PageFooter';
import { PageHeader } from '../components/PageHeader';
import { problemOf, SavedNoticeAlert, type SavedNotice } from '../components/SupportDetail';
import { codeName, useCodeNames } from '../codeNames';
import { useMounted } from '../hooks';
import { mappingRows, type ApplicationSettings, type Court, type MappingRow } from '../settings';

export function SettingsCard({ title, children }: { title: string; children?: ReactNode }) {
  return (
    <div className="card settings-card">
      <div className="card-header">
        <span className="brand-gradient">{title}</span>
      </div>
      <div className="card-body">{children}</div>
    </div>
  );
}

export function ToggleSwitch(props: { icon?: string; label: string; checked: boolean; onChanged: (on: boolean) => void }) {
  return (
    <Form.Check
      type="switch"
      id="toggle-switch"
      checked={props.checked}
      onChange={(event) => props.onChanged(event.target.checked)}
      label={
        <>
          {props.icon && <i aria-hidden="true" className={`bi bi-${props.icon} me-2`} />}
          {props.label}
        </>
      }
    />
  );
}

// Asks before diagnostics are switched on; answers true on "Accept" and false on "Deny", once.
export function CautionDialog({ show, onAnswer }: { show: boolean; onAnswer: (accepted: boolean) => void }) {
  return (
    <Modal show={show} size="lg" centered backdrop="static" keyboard={false} aria-labelledby="caution-title">
      <Modal.Body className="text-center caution">
        <h2 className="h4 fw-bold" id="caution-title">
          Caution!
        </h2>
        <hr />
        <p>
          Please turn on diagnostics mode only if you are having problems with the software, and only after you have
          first written to us at <u>{supportEmail}</u>. By clicking &quot;Accept&quot; you agree that information about
          your work with Quorvel, which may include billing data, is stored in an encrypted file on this computer, and
          that the makers of Quorvel may use that file to diagnose and repair the problems. We will advise you how to
          send us the file.
        </p>
        <hr />
        <div className="d-flex justify-content-center gap-2">
          <Button variant="primary" onClick={() => onAnswer(true)}>
            Accept
          </Button>
          <Button variant="outline-primary" onClick={() => onAnswer(false)}>
            Deny
          </Button>
        </div>
      </Modal.Body>
    </Modal>
  );
}

function positionOf(courts: Court[], id: unknown): number | null {
  const i = courts.findIndex((court) => court.id === id);
  return i < 0 ? null : i;
}

// Default courts, remembered CJA code mappings and the diagnostics switch.
export function SettingsPage() {
  const mounted = useMounted();
  const [appellateCourts, setAppellateCourts] = useState<Court[] | null>(null);
  const [districtCourts, setDistrictCourts] = useState<Court[] | null>(null);
  const [appellate, setAppellate] = useState<number | null>(null);
  const [district, setDistrict] = useState<number | null>(null);
  const [diagnostics, setDiagnostics] = useState(false);
  const [caution, setCaution] = useState(false);
  const [rows, setRows] = useState<MappingRow[]>([]);
  const [mappingsLoaded, setMappingsLoaded] = useState(false);
  const [ratesAsOf, setRatesAsOf] = useState('');
  const codeNames = useCodeNames();

  useEffect(() => {
    GetApplicationSettings<ApplicationSettings>()
      .then((settings) => {
        if (!mounted.current) return;
        const appellates = settings?.systemSettings?.appellateCourts ?? [];
        const districts = settings?.systemSettings?.districtCourts ?? [];
        setAppellateCourts(appellates);
        setDistrictCourts(districts);
        setAppellate(positionOf(appellates, settings?.userSettings?.appellateCourt?.id));
        setDistrict(positionOf(districts, settings?.userSettings?.districtCourt?.id));
        setDiagnostics(settings?.userSettings?.enableDiagnostics === true);
        setRows(mappingRows(settings?.userSettings?.mappings));
        setMappingsLoaded(true);
      })
      .catch((error) => console.error('GetApplicationSettings failed', error));
    GetRatesAsOf()
      .then((day) => {
        if (mounted.current) setRatesAsOf(formatCalendarDay(day));
      })
      .catch((error) => console.error('GetRatesAsOf failed', error));
  }, [mounted]);

  // A setting that could not be saved goes back to what it was, unless the user has changed it again
  // meanwhile, and the page says why.
  const [problem, setProblem] = useState<SavedNotice | null>(null);
  const saveOrUndo = (promise: Promise<unknown>, what: string, undo: () => void): Promise<void> =>
    promise.then(
      () => undefined,
      (error) => {
        console.error(`${what} failed`, error);
        if (!mounted.current) return;
        undo();
        const { problem: text, problemDetail } = problemOf(error, what);
        setProblem({ failed: true, text, detail: problemDetail });
      },
    );

  const chooseAppellate = (position: number) => {
    if (!appellateCourts) return;
    const before = appellate;
    setAppellate(position);
    void saveOrUndo(SetAppellateCourt(appellateCourts[position]), 'The appellate court could not be saved', () =>
      setAppellate((now) => (now === position ? before : now)),
    );
  };
  const chooseDistrict = (position: number) => {
    if (!districtCourts) return;
    const before = district;
    setDistrict(position);
    void saveOrUndo(SetDistrictCourt(districtCourts[position]), 'The district court could not be saved', () =>
      setDistrict((now) => (now === position ? before : now)),
    );
  };

  // A remembered code is forgotten only once the user has said yes.
  const [forgetting, setForgetting] = useState<MappingRow | null>(null);

  // The rows stay as they are until the program answers what remains: a failed delete leaves the mapping listed.
  const [deleting, setDeleting] = useState(false);
  const deleteMapping = (row: MappingRow) => {
    setDeleting(true);
    const deleted = DeleteMapping<{ mappings?: Record<string, Record<string, string> | null> }>(row.slipType, row.category).then(
      (answer) => {
        if (mounted.current) setRows(mappingRows(answer?.mappings));
      },
    );
    void saveOrUndo(deleted, 'The mapping could not be deleted', () => undefined).finally(() => {
      if (mounted.current) setDeleting(false);
    });
  };

  const saveDiagnostics = (on: boolean, before: boolean) =>
    void saveOrUndo(SetEnableDiagnostics(on), 'The diagnostics setting could not be saved', () =>
      setDiagnostics((now) => (now === on ? before : now)),
    );
  const switchDiagnostics = (on: boolean) => {
    setDiagnostics(on);
    if (on) setCaution(true);
    else saveDiagnostics(false, true);
  };
  // The caution is asked only as diagnostics are switched on, so they were off before it.
  const answerCaution = (accepted: boolean) => {
    setCaution(false);
    setDiagnostics(accepted);
    saveDiagnostics(accepted, false);
  };

  return (
    <div className="page">
      <PageHeader showback title="Settings" />
      <main className="page-body settings-grid">
        {problem && <SavedNoticeAlert notice={problem} className="settings-problem" onDismiss={() => setProblem(null)} />}
        <div className="settings-row">
          <div>
            <SettingsCard title="Default Appellate">
              <p>Please choose your default appellate court.</p>
              <CourtDropdown id="appellate-court" courts={appellateCourts} chosen={appellate} onChosen={chooseAppellate} />
            </SettingsCard>
          </div>
          <div>
            <SettingsCard title="Default District">
              <p>Please choose your default district court.</p>
              <CourtDropdown id="district-court" courts={districtCourts} chosen={district} onChosen={chooseDistrict} scroll />
            </SettingsCard>
          </div>
        </div>
        <div className="settings-row settings-lower">
          <div>
            <SettingsCard title="Mappings">
              {!mappingsLoaded || rows.length === 0 ? (
                <div className="text-center">
                  <EmptyStateImage />
                  <div className="secondary-text">No Mappings Found</div>
                </div>
              ) : (
                <div className="mappings-table">
                  <Table size="sm" hover>
                    <thead>
                      <tr>
                        <th>Category</th>
                        <th>Type</th>
                        <th>CJA Code</th>
                        <th>
                          <span className="visually-hidden">Delete</span>
                        </th>
                      </tr>
                    </thead>
                    <tbody>
                      {rows.map((row) => (
                        <tr key={`${row.slipType}\u0000${row.category}`}>
                          <td>{row.category}</td>
                          <td>{row.slipType}</td>
                          <td className="mapping-code" title={codeName(codeNames, row.code)}>
                            {codeName(codeNames, row.code)}
                          </td>
                          <td className="text-end">
                            <button
                              type="button"
                              className="icon-button trash"
                              aria-label={`Delete mapping ${row.category}`}
                              disabled={deleting}
                              onClick={() => setForgetting(row)}
                            >
                              <i aria-hidden="true" className="bi bi-trash" />
                            </button>
                          </td>
                        </tr>
                      ))}
                    </tbody>
                  </Table>
                </div>
              )}
            </SettingsCard>
          </div>
          <div>
            <SettingsCard title="Help Center">
              <ToggleSwitch icon="bug" label="Enable diagnostics mode" checked={diagnostics} onChanged={switchDiagnostics} />
              {ratesAsOf && <p className="rates-as-of secondary-text">Rates as of {ratesAsOf}</p>}
            </SettingsCard>
          </div>
        </div>
      </main>
      <CautionDialog show={caution} onAnswer={answerCaution} />
      <ConfirmDialog
        isOpen={forgetting !== null}
        title="Delete mapping"
        prompt={
          forgetting
            ? `Forget that ${forgetting.slipType.toLowerCase()} slips of the category "${forgetting.category}" get the CJA code ` +
              `"${codeName(codeNames, forgetting.code)}"? Later imports will leave them without a code.`
            : ''
        }
        onToggle={() => setForgetting(null)}
        onYes={() => {
          if (forgetting) deleteMapping(forgetting);
        }}
      />
      <PageFooter />
    </div>
  );
}
