// The route table: one page per address.
import { HashRouter, Route, Routes } from 'react-router-dom';
import { BillPage } from './pages/BillPage';
import { BillsPage } from './pages/BillsPage';
import { CheckForUpdatesPage } from './pages/CheckForUpdatesPage';
import { ChooseAccountPage } from './pages/ChooseAccountPage';
import { ChooseAppointmentPage } from './pages/ChooseAppointmentPage';
import { ChooseVoucherPage } from './pages/ChooseVoucherPage';
import { FirstRunSetupPage } from './pages/FirstRunSetupPage';
import { HealthCheckPage } from './pages/HealthCheckPage';
import { ProcessSlipsPage } from './pages/ProcessSlipsPage';
import { ReviewPage } from './pages/ReviewPage';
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
      <Route path="/bills/:id/skipped" element={<BillPage />} />
      <Route path="/bills/:id/audit" element={<HealthCheckPage />} />
      <Route path="/bills/:id/chooseaccount" element={<ChooseAccountPage />} />
      <Route path="/bills/:id/chooseappointment" element={<ChooseAppointmentPage />} />
      <Route path="/bills/:id/choosevoucher" element={<ChooseVoucherPage />} />
      <Route path="/bills/:id/processslips" element={<ProcessSlipsPage />} />
      <Route path="/bills/:id/review" element={<ReviewPage />} />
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
