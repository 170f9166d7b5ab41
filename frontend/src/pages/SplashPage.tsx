import { useEffect, useState } from 'react';
import { Button } from 'react-bootstrap';
import { useNavigate } from 'react-router-dom';
import { AcknowledgeDataNotice, GetApplicationSettings, GetCurrentVersion } from '../api';
import logo from '../assets/logo.jpg';
import { useMounted } from '../hooks';
import { courtsSet, type ApplicationSettings } from '../settings';

// The first page: the data-security notice, and set-up first when the default courts are missing.
// Once the notice has been read (and the courts are set) the program opens on the bills.
export function SplashPage() {
  const navigate = useNavigate();
  const mounted = useMounted();
  const [version, setVersion] = useState('');
  // Hidden until the settings tell whether it was read, so that it does not flash up on the way to
  // the bills.
  const [noticeShown, setNoticeShown] = useState(false);

  useEffect(() => {
    void (async () => {
      try {
        const settings = await GetApplicationSettings<ApplicationSettings>();
        if (!mounted.current) return;
        if (!courtsSet(settings)) {
          navigate('/setup');
        } else if (settings?.userSettings?.dataNoticeAcknowledged === true) {
          navigate('/home', { replace: true });
          return;
        }
      } catch (error) {
        console.error('GetApplicationSettings failed', error);
      }
      if (mounted.current) setNoticeShown(true);
      try {
        const current = await GetCurrentVersion();
        if (mounted.current) setVersion(current);
      } catch (error) {
        console.error('GetCurrentVersion failed', error);
      }
    })();
  }, [navigate, mounted]);

  // The notice is read: it is remembered (a failure only means it shows again next time).
  const carryOn = () => {
    AcknowledgeDataNotice().catch((error) => console.error('AcknowledgeDataNotice failed', error));
    navigate('/home');
  };

  return (
    <main className="centered-page" hidden={!noticeShown}>
      <img src={logo} width={320} alt="Quorvel" draggable={false} />
      <h1 className="brand-gradient display-heading mt-4">Data Security Notice</h1>
      <p className="notice">
        We understand how crucial the confidentiality of your billing data is. This app only transmits your billing
        data directly to eVoucher. No billing data is ever transmitted to any other server or stored outside your
        computer. Your data stays with you, your computer, and the government&apos;s servers, just as though you&apos;d
        painstakingly typed it in yourself; <em>only faster</em>.
      </p>
      <Button variant="outline-primary" onClick={carryOn}>
        Continue <i aria-hidden="true" className="bi bi-arrow-right ms-1" />
      </Button>
      <Button variant="outline-secondary" className="version-button" onClick={() => navigate('/checkforupdates')}>
        {version} <i aria-hidden="true" className="bi bi-download ms-1" />
      </Button>
    </main>
  );
}
