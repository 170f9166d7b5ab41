import { StrictMode } from 'react';
import { createRoot } from 'react-dom/client';
import 'bootstrap/dist/css/bootstrap.min.css';
import 'bootstrap-icons/font/bootstrap-icons.min.css';
import './fonts';
import './styles.css';
import { App } from './App';
import { runSelfTest } from './selfTest';

createRoot(document.getElementById('app')!).render(
  <StrictMode>
    <App />
  </StrictMode>,
);

// Set only by the program's window test (QUORVEL_TEST_SELF_TEST); never in normal runs.
const selfTest = (window as unknown as { __quorvelSelfTest?: { rounds?: number; openFile?: string } }).__quorvelSelfTest;
if (selfTest) void runSelfTest(selfTest);
