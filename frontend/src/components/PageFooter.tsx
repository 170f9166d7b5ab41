import { Dropdown } from 'react-bootstrap';
import { useNavigate } from 'react-router-dom';

// The bar at the bottom of a page with the gear menu; pages in the middle of an upload disable it.
export function PageFooter({ disabled = false }: { disabled?: boolean }) {
  const navigate = useNavigate();
  return (
    <footer className="page-footer">
      {!disabled && (
        <Dropdown drop="up">
          <Dropdown.Toggle className="gear-button" variant="light" aria-label="Menu">
            <i aria-hidden="true" className="bi bi-gear" />
          </Dropdown.Toggle>
          <Dropdown.Menu>
            <Dropdown.Item onClick={() => navigate('/bills')}>Bills</Dropdown.Item>
            <Dropdown.Item onClick={() => navigate('/settings')}>Settings</Dropdown.Item>
            <Dropdown.Divider />
            <Dropdown.Item onClick={() => navigate('/checkforupdates')}>Check for Updates</Dropdown.Item>
          </Dropdown.Menu>
        </Dropdown>
      )}
    </footer>
  );
}
