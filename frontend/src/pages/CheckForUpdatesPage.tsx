import { useCallback, useEffect, useRef, useState } from 'react';
import { Button, Spinner } from 'react-bootstrap';
import { useNavigate } from 'react-router-dom';
import { GetCurrentVersion, GetLatestVersionAbove, InstallVersion } from '../api';
import logo from '../assets/logo.jpg';
import { useMounted } from '../hooks';

export const STATE_GETTING_CURRENT_VERSION = 'STATE_GETTING_CURRENT_VERSION';
export const STATE_CHECKING_FOR_UPDATE = 'STATE_CHECKING_FOR_UPDATE';
export const STATE_ALREADY_ON_LATEST = 'STATE_ALREADY_ON_LATEST';
export const STATE_UPDATE_CHECK_FAILED = 'STATE_UPDATE_CHECK_FAILED';
export const STATE_OFFERING_UPDATE = 'STATE_OFFERING_UPDATE';
export const STATE_INSTALLING = 'STATE_INSTALLING';

// A version as a person reads it: "v3.3.0" is 3.3.0.
export function versionText(version: string): string {
  return /^v\d/.test(version) ? version.slice(1) : version;
}

// What a failed check tells the user: which step failed, in plain words, and the version running
// when it is known. The program's own reason is shown apart, for support.
export function updateFailureText(current: string): string {
  if (!current) return 'Could not tell which version of Quorvel is running.';
  return `Could not reach the update service. You are running ${versionText(current)}.`;
}

// Asks for a newer version and has it installed when the user agrees.
export function CheckForUpdatesPage() {
  const navigate = useNavigate();
  const mounted = useMounted();
  const [state, setState] = useState(STATE_GETTING_CURRENT_VERSION);
  const [current, setCurrent] = useState('');
  const [newer, setNewer] = useState('');
  const [reason, setReason] = useState('');
  // Each check has its own number: the answer of a check given up on (or tried again) is dropped.
  const latestCheck = useRef(0);

  const check = useCallback(() => {
    const mine = ++latestCheck.current;
    const live = () => mounted.current && mine === latestCheck.current;
    const failed = (what: string, error: unknown) => {
      console.error(`${what} failed`, error);
      if (!live()) return;
      setReason(typeof error === 'string' ? error : error instanceof Error ? error.message : '');
      setState(STATE_UPDATE_CHECK_FAILED);
    };
    setReason('');
    setCurrent('');
    setState(STATE_GETTING_CURRENT_VERSION);
    void (async () => {
      let version: string;
      try {
        version = await GetCurrentVersion();
      } catch (error) {
        failed('GetCurrentVersion', error);
        return;
      }
      if (!live()) return;
      setCurrent(version);
      setState(STATE_CHECKING_FOR_UPDATE);
      try {
        const latest = await GetLatestVersionAbove(version);
        if (!live()) return;
        if (latest) {
          setNewer(latest);
          setState(STATE_OFFERING_UPDATE);
        } else {
          setState(STATE_ALREADY_ON_LATEST);
        }
      } catch (error) {
        failed('GetLatestVersionAbove', error);
      }
    })();
  }, [mounted]);

  useEffect(check, [check]);

  // A slow check can be left: its answer, when it comes, changes nothing.
  const cancel = () => {
    latestCheck.current += 1;
    navigate('/home');
  };

  const install = () => {
    setState(STATE_INSTALLING);
    InstallVersion(newer).catch((error) => console.error('InstallVersion failed', error));
  };

  const running = current ? <p className="secondary-text update-running">{`You are running ${versionText(current)}.`}</p> : null;

  const proceed = (
    <Button variant="primary" onClick={() => navigate('/home')}>
      Continue <i aria-hidden="true" className="bi bi-arrow-right ms-1" />
    </Button>
  );

  return (
    <main className="centered-page" data-state={state}>
      <img src={logo} width={300} alt="Quorvel" draggable={false} />
      <h1 className="visually-hidden">Check for Updates</h1>
      <div className="update-state mt-4">
        {state === STATE_GETTING_CURRENT_VERSION && <Spinner animation="border" variant="primary" role="status" />}
        {state === STATE_CHECKING_FOR_UPDATE && (
          <>
            <p>Checking for updates</p>
            {running}
            <Spinner animation="border" variant="primary" role="status" />
            <div className="mt-3">
              <Button variant="outline-secondary" onClick={cancel}>
                Cancel
              </Button>
            </div>
          </>
        )}
        {state === STATE_ALREADY_ON_LATEST && (
          <>
            <p>{`You are already running the latest version of Quorvel (${current})`}</p>
            {proceed}
          </>
        )}
        {state === STATE_UPDATE_CHECK_FAILED && (
          <>
            <div role="alert">
              <p className="error-text mb-1">Update check failed</p>
              <p className="update-failure">{updateFailureText(current)}</p>
            </div>
            {reason && (
              <details className="update-failure-details secondary-text">
                <summary>Details for support</summary>
                <p className="update-failure-reason">{reason}</p>
              </details>
            )}
            <div className="d-flex justify-content-center gap-2">
              <Button variant="outline-primary" onClick={check}>
                <i aria-hidden="true" className="bi bi-arrow-clockwise me-1" /> Try again
              </Button>
              {proceed}
            </div>
          </>
        )}
        {state === STATE_OFFERING_UPDATE && (
          <>
            <p>{`Version ${newer} is now available. Would you like to install it?`}</p>
            {running}
            <div className="d-flex justify-content-center gap-2">
              <Button variant="primary" onClick={install}>
                <i aria-hidden="true" className="bi bi-check-circle me-1" /> Yes please
              </Button>
              <Button variant="secondary" onClick={() => navigate('/home')}>
                <i aria-hidden="true" className="bi bi-x-circle me-1" /> No thank you
              </Button>
            </div>
          </>
        )}
        {state === STATE_INSTALLING && (
          <>
            <p>{`Installing Quorvel ${newer}`}</p>
            <p className="secondary-text">The current version will close</p>
          </>
        )}
      </div>
    </main>
  );
}
