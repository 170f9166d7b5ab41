import { useEffect, useRef, useState } from 'react';
import { Button } from 'react-bootstrap';
import { useNavigate, useParams } from 'react-router-dom';
import {
  GetBill,
  SecureBrowserGoHome,
  SecureBrowserHide,
  SecureBrowserIsLoggedIn,
  SecureBrowserLogin,
  UpdateBillAccount,
} from '../api';
import { EntitySelector, EntitySelectorItem } from '../components/EntitySelector';
import { SecureBrowserEvents } from '../constants';
import { distinctLabels, profileEntries, type ProfileEntry } from '../flow/entries';
import { asList, type FlowBill, type ProfileRecord } from '../flow/records';
import { storeThenGo, useEvent, useMounted } from '../hooks';
import { BillFlowFrame, WaitingLine } from './BillFlowFrame';

type Login = 'unknown' | 'in' | 'out';

const ignore = (name: string) => (error: unknown) => console.warn(`${name} failed`, error);

// Step 3: log in to eVoucher through the secure browser and choose the profile to bill under.
export function ChooseAccountPage() {
  const { id } = useParams();
  const navigate = useNavigate();
  const mounted = useMounted();
  const [bill, setBill] = useState<FlowBill | null>(null);
  const [login, setLogin] = useState<Login>('unknown');
  const [fetching, setFetching] = useState(false);
  const [profiles, setProfiles] = useState<ProfileEntry[]>([]);
  const wentHome = useRef(false);

  useEffect(() => {
    GetBill<FlowBill>({ BillId: Number(id) })
      .then((record) => {
        if (mounted.current) setBill(record ?? {});
      })
      .catch((error) => console.error('GetBill failed', error));
    SecureBrowserIsLoggedIn()
      .then((loggedIn) => {
        if (!mounted.current) return;
        if (loggedIn === true) {
          setLogin('in');
          setFetching(true);
        } else {
          setLogin('out');
        }
      })
      .catch((error) => {
        console.warn('SecureBrowserIsLoggedIn failed', error);
        if (mounted.current) setLogin('out');
      });
  }, [id, mounted]);

  // Already logged in: once the bill's court is known, the home page reports the profiles.
  useEffect(() => {
    if (!fetching || !bill || wentHome.current) return;
    wentHome.current = true;
    SecureBrowserGoHome(bill.Appointment?.CourtType ?? '').catch(ignore('SecureBrowserGoHome'));
  }, [fetching, bill]);

  useEvent(SecureBrowserEvents.SecureBrowserLoginCompleted, () => {
    SecureBrowserHide().catch(ignore('SecureBrowserHide'));
    setLogin('in');
  });

  useEvent(SecureBrowserEvents.SecureBrowserProfilesReceived, (payload) => {
    const entries = profileEntries(asList<ProfileRecord>(payload));
    setProfiles(entries);
    setFetching(false);
    if (entries.length === 0) navigate(`/bills/${id}/chooseappointment`);
  });

  const launch = () => {
    SecureBrowserLogin(bill?.Appointment?.CourtType ?? '').catch((error) => console.error('SecureBrowserLogin failed', error));
  };

  const select = (position: number) => {
    const profile = profiles[position];
    if (!profile) return;
    const stored = UpdateBillAccount({
      BillId: Number(id),
      AccountId: profile.id,
      AccountName: profile.name,
      AccountHref: profile.href,
    });
    storeThenGo(stored, () => navigate(`/bills/${id}/chooseappointment`), mounted);
  };

  let body;
  if (login === 'unknown') {
    body = <WaitingLine text="Checking your CJA eVoucher login..." />;
  } else if (login === 'out') {
    body = (
      <div className="secure-login">
        <h3 className="brand-gradient">Secure CJA Login</h3>
        <ul className="login-steps">
          <li>
            <i aria-hidden="true" className="bi bi-info-circle" /> When you click the button below, a secure window will open the CJA eVoucher
            Website.
          </li>
          <li>
            <i aria-hidden="true" className="bi bi-info-circle" /> Enter your credentials and click &quot;Log In&quot;.
          </li>
          <li>
            <i aria-hidden="true" className="bi bi-info-circle" /> Once you are logged in, the window will close and you will move on to the
            Assign Voucher step.
          </li>
        </ul>
        <Button id="launch-secure-browser" variant="primary" disabled={!bill} onClick={launch}>
          <i aria-hidden="true" className="bi bi-key" /> Launch Secure Browser
        </Button>
      </div>
    );
  } else if (fetching) {
    body = <WaitingLine text="Fetching profiles from CJA eVoucher. Please wait..." />;
  } else {
    const labels = distinctLabels(profiles.map((profile) => `Select ${profile.name}`));
    body = (
      <EntitySelector entityNameSingluar="Profile" entityNamePlural="Profiles" count={profiles.length}>
        {profiles.map((profile, position) => (
          <EntitySelectorItem key={position} id={position} name={profile.name} label={labels[position]} onSelected={select} />
        ))}
      </EntitySelector>
    );
  }

  return (
    <BillFlowFrame bill={bill} step={3}>
      {body}
    </BillFlowFrame>
  );
}
