import type { ReactNode } from 'react';
import { useNavigate } from 'react-router-dom';
import logo from '../assets/logo.jpg';

// The bar at the top of a page: logo, back control, title and the page's own controls.
export function PageHeader(props: {
  title?: string;
  showlogo?: boolean;
  showback?: boolean;
  backPath?: string;
  children?: ReactNode;
}) {
  const navigate = useNavigate();
  const back = () => (props.backPath ? navigate(props.backPath) : navigate(-1));
  return (
    <header className="page-header">
      {props.showlogo && <img className="header-logo" src={logo} width={240} alt="Quorvel" draggable={false} />}
      {props.showback && (
        <button type="button" className="icon-button back-button" aria-label="Back" onClick={back}>
          <i aria-hidden="true" className="bi bi-arrow-left-circle" />
        </button>
      )}
      {props.title && <h1 className="page-title brand-gradient">{props.title}</h1>}
      <div className="header-controls">{props.children}</div>
    </header>
  );
}
