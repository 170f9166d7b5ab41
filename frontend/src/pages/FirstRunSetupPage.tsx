import { useEffect, useState } from 'react';
import { useNavigate } from 'react-router-dom';
import { GetApplicationSettings, SetAppellateCourt, SetDistrictCourt } from '../api';
import { CourtDropdown } from '../components/CourtDropdown';
import { useMounted } from '../hooks';
import type { ApplicationSettings, Court } from '../settings';

export const STAGE_WELCOME = 0;
export const STAGE_DISTRICT_COURT = 1;
export const STAGE_APPELLATE_COURT = 2;
export const STAGE_COMPLETE = 3;

const titles = ['Welcome', 'District Court', 'Appellate Court', 'Thank you'];

// Why the court of appeals is asked for: the secure browser opens only eVoucher sites of the
// courts the user chose (and the sign-in pages), and every voucher is entered on the district
// court's site.
export const appellateReason =
  "This is the court of appeals for your circuit, the court that hears appeals from your district: the secure browser will open its eVoucher site as well as your district court's, where Quorvel enters your vouchers.";

// Sets the default district and appellate courts on the first start, one stage after the other; Back
// returns to the stage before, with the courts chosen there still chosen.
export function FirstRunSetupPage() {
  const navigate = useNavigate();
  const mounted = useMounted();
  const [stage, setStage] = useState(STAGE_WELCOME);
  const [districtCourts, setDistrictCourts] = useState<Court[] | null>(null);
  const [appellateCourts, setAppellateCourts] = useState<Court[] | null>(null);
  const [district, setDistrict] = useState<number | null>(null);
  const [appellate, setAppellate] = useState<number | null>(null);
  const [saving, setSaving] = useState(false);

  useEffect(() => {
    GetApplicationSettings<ApplicationSettings>()
      .then((settings) => {
        if (!mounted.current) return;
        setDistrictCourts([...(settings?.systemSettings?.districtCourts ?? [])]);
        setAppellateCourts([...(settings?.systemSettings?.appellateCourts ?? [])]);
      })
      .catch((error) => console.error('GetApplicationSettings failed', error));
  }, [mounted]);

  const save = (set: (court: Court) => Promise<unknown>, court: Court, next: number) => {
    setSaving(true);
    set(court)
      .catch((error) => console.error('saving the court failed', error))
      .finally(() => {
        if (!mounted.current) return;
        setSaving(false);
        setStage(next);
      });
  };

  const forward = () => {
    if (saving) return;
    switch (stage) {
      case STAGE_WELCOME:
        setStage(STAGE_DISTRICT_COURT);
        break;
      case STAGE_DISTRICT_COURT:
        if (district !== null && districtCourts) save(SetDistrictCourt, districtCourts[district], STAGE_APPELLATE_COURT);
        break;
      case STAGE_APPELLATE_COURT:
        if (appellate !== null && appellateCourts) save(SetAppellateCourt, appellateCourts[appellate], STAGE_COMPLETE);
        break;
      default:
        navigate('/splash');
    }
  };

  const back = () => {
    if (!saving && stage > STAGE_WELCOME) setStage(stage - 1);
  };

  const ready =
    !saving &&
    (stage === STAGE_COMPLETE ||
      (stage === STAGE_DISTRICT_COURT && district !== null) ||
      (stage === STAGE_APPELLATE_COURT && appellate !== null));

  return (
    <main className="centered-page">
      <div className="setup-stage" data-stage={stage}>
        <div className="d-flex align-items-center justify-content-center gap-3">
          <h1 className="brand-gradient display-heading mb-0">{titles[stage]}</h1>
          {stage === STAGE_WELCOME && (
            <button type="button" className="icon-button stage-forward" aria-label="Next" onClick={forward}>
              <i aria-hidden="true" className="bi bi-chevron-right" />
            </button>
          )}
        </div>
        {stage === STAGE_DISTRICT_COURT && (
          <>
            <p className="mt-3">Please select your district court.</p>
            <CourtDropdown id="district-court" courts={districtCourts} chosen={district} onChosen={setDistrict} scroll />
          </>
        )}
        {stage === STAGE_APPELLATE_COURT && (
          <>
            <p className="mt-3">Please select your appellate court.</p>
            <p className="setup-reason secondary-text">{appellateReason}</p>
            <CourtDropdown id="appellate-court" courts={appellateCourts} chosen={appellate} onChosen={setAppellate} scroll />
          </>
        )}
        {stage === STAGE_COMPLETE && <p className="mt-3">You&apos;re all set! Now let&apos;s check out the app...</p>}
        {stage !== STAGE_WELCOME && (
          <div className="stage-controls mt-4">
            <button type="button" className="icon-button stage-back" aria-label="Back" disabled={saving} onClick={back}>
              <i aria-hidden="true" className="bi bi-arrow-left-circle" />
            </button>
            <button
              type="button"
              className="icon-button stage-arrow"
              aria-label="Next"
              aria-disabled={!ready}
              disabled={!ready}
              onClick={forward}
            >
              <i aria-hidden="true" className="bi bi-arrow-right-circle" />
            </button>
          </div>
        )}
      </div>
    </main>
  );
}
