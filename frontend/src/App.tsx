// The route table: one page per address.
import { HashRouter, Route, Routes } from 'react-router-dom';
import { BillPage } from './pages/BillPage';
import { BillsPage } from './pages/BillsPage';
import { BillStepPage } from './pages/BillStepPage';
import { CheckForUpdatesPage } from './pages/CheckForUpdatesPage';
import { FirstRunSetupPage } from './pages/FirstRunSetupPage';
import { SettingsPage } from './pages/SettingsPage';
import { SplashPage } from './pages/SplashPage';

export function AppRoutes() {
  return (
    <Routes>
      <Route path="/" element={<SplashPage />} />
      <Route path="/splash" element={<SplashPage />} />
      <Route path="/setup" element={<FirstRunSetupPage />} />
      <Route path="/bills" element={<BillsPage />} />
      <Route path="/home" element={<BillsPage />} />
      <Route path="/bills/:id" element={<BillPage />} />
      <Route path="/bills/:id/services" element={<BillPage />} />
      <Route path="/bills/:id/expenses" element={<BillPage />} />
      <Route path="/bills/:id/audit" element={<BillStepPage step={2} title="Health Check" />} />
      <Route path="/bills/:id/chooseaccount" element={<BillStepPage step={3} title="Profile" />} />
      <Route path="/bills/:id/chooseappointment" element={<BillStepPage step={4} title="Appointment" />} />
      <Route path="/bills/:id/choosevoucher" element={<BillStepPage step={4} title="Voucher" />} />
      <Route path="/bills/:id/processslips" element={<BillStepPage step={5} title="Process Slips" />} />
      <Route path="/bills/:id/review" element={<BillStepPage step={6} title="Review" />} />
      <Route path="/settings" element={<SettingsPage />} />
      <Route path="/checkforupdates" element={<CheckForUpdatesPage />} />
      <Route path="*" element={<SplashPage />} />
    </Routes>
  );
}

// Addresses live in the fragment, so every built-in page loads from the one index file.
export function App() {
  return (
    <HashRouter future={{ v7_startTransition: true, v7_relativeSplatPath: true }}>
      <AppRoutes />
    </HashRouter>
  );
}
