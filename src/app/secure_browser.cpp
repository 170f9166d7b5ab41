// Steering the secure browser through the eVoucher site (log in, home, profile, appointment,
// voucher, show, hide), entering a bill into a voucher, and the application settings that point
// the secure browser at the user's courts.
#include <cctype>

#include "app/app.hpp"
#include "app/entry_expressions.hpp"
#include "common/courts.hpp"
#include "quorvel/build_config.hpp"

namespace quorvel {

using logging::kv;
using securebrowser::PageStep;

namespace {

// The address a stored voucher link stands for: a full address unchanged; a link without scheme
// or host completed with https and the default eVoucher host.
std::string voucherTarget(const std::string& link) {
  if (auto full = securebrowser::parseUrl(link); full && !full->scheme.empty() && !full->host.empty()) return link;
  std::string completed = link.starts_with("//") ? "https:" + link
                          : "https://" + std::string(build::defaultEvoucherHost) + (link.starts_with("/") ? "" : "/") + link;
  return securebrowser::parseUrl(completed) ? completed : link;
}

}  // namespace

Result<securebrowser::SecureBrowser*> App::controller(std::string_view func) {
  if (!sb_) {
    log_.Error("Secure browser not initialized", kv("func", func));
    return fail("secure Browser is not initialized");
  }
  return sb_.get();
}

bool App::SecureBrowserIsLoggedIn() {
  log_.Debug("enter", kv("func", "App.SecureBrowserIsLoggedIn"));
  const bool result = sb_ && sb_->IsLoggedIn();
  log_.Debug("exit", kv("func", "App.SecureBrowserIsLoggedIn"), kv("result", result));
  return result;
}

Result<void> App::SecureBrowserLogin(const CourtType& courtType) {
  log_.Debug("enter", kv("func", "App.SecureBrowserLogin"), kv("courtType", courtType));
  auto sb = controller("App.SecureBrowserLogin");
  if (!sb) return std::unexpected(sb.error());
  const securebrowser::Url url = (*sb)->addresses().GetLoginUrl(courtType);
  if (url.empty()) {
    log_.Error("Failed to get login url", kv("courtType", courtType));
    return fail("failed to create login url");
  }
  log_.Debug("Navigating and showing", kv("url", toString(url)));
  (*sb)->Navigate(toString(url));
  (*sb)->Show();
  log_.Debug("exit", kv("func", "App.SecureBrowserLogin"));
  return {};
}

Result<void> App::SecureBrowserGoHome(const CourtType& courtType) {
  log_.Debug("enter", kv("func", "App.SecureBrowserGoHome"), kv("courtType", courtType));
  auto sb = controller("App.SecureBrowserGoHome");
  if (!sb) return std::unexpected(sb.error());
  const securebrowser::Url url = (*sb)->addresses().GetHomeUrl(courtType);
  if (url.empty()) {
    log_.Error("failed to create home url", kv("courtType", courtType));
    return fail("failed to create home url");
  }
  log_.Debug("Navigating", kv("url", toString(url)));
  (*sb)->Navigate(toString(url));
  log_.Debug("exit", kv("func", "App.SecureBrowserGoHome"));
  return {};
}

Result<void> App::SecureBrowserSelectProfile(const std::string& href) {
  log_.Debug("enter", kv("func", "App.SecureBrowserSelectProfile"), kv("href", href));
  auto sb = controller("App.SecureBrowserSelectProfile");
  if (!sb) return std::unexpected(sb.error());
  log_.Debug("Navigating", kv("href", href));
  (*sb)->Navigate(href);
  log_.Debug("exit", kv("func", "App.SecureBrowserSelectProfile"));
  return {};
}

Result<void> App::SecureBrowserSelectAppointment(const CourtType& courtType, const std::string& appointmentId) {
  log_.Debug("enter", kv("func", "App.SecureBrowserSelectAppointment"), kv("courtType", courtType),
             kv("appointmentId", appointmentId));
  auto sb = controller("App.SecureBrowserSelectAppointment");
  if (!sb) return std::unexpected(sb.error());
  const securebrowser::Url url = (*sb)->addresses().GetAppointmentUrl(courtType, appointmentId);
  if (url.empty()) {
    log_.Error("failed to create appointment url", kv("courtType", courtType));
    return fail("failed to create appointment url");
  }
  log_.Debug("Navigating", kv("url", toString(url)));
  (*sb)->Navigate(toString(url));
  log_.Debug("exit", kv("func", "App.SecureBrowserSelectAppointment"));
  return {};
}

Result<void> App::SecureBrowserSelectVoucher(const CourtType& courtType, const VoucherType& voucherType,
                                             const std::string& appointmentId, const std::string& documentLink) {
  log_.Debug("enter", kv("func", "App.SecureBrowserSelectVoucher"), kv("courtType", courtType),
             kv("voucherType", voucherType), kv("appointmentId", appointmentId), kv("documentLink", documentLink));
  auto sb = controller("App.SecureBrowserSelectVoucher");
  if (!sb) return std::unexpected(sb.error());
  const bool existing =
      std::any_of(documentLink.begin(), documentLink.end(), [](unsigned char c) { return !std::isspace(c); });
  std::string target;
  if (existing) {
    target = voucherTarget(documentLink);
  } else {
    const securebrowser::Url url = (*sb)->addresses().GetNewVoucherUrl(courtType, voucherType, appointmentId);
    if (url.empty()) {
      log_.Error("Failed to create new voucher url", kv("courtType", courtType), kv("voucherType", voucherType));
      return fail("failed to create new voucher url");
    }
    target = toString(url);
  }
  log_.Debug("Navigating", kv("url", target));
  (*sb)->Navigate(target);
  log_.Debug("exit", kv("func", "App.SecureBrowserSelectVoucher"));
  return {};
}

Result<void> App::SecureBrowserShow() {
  log_.Debug("enter", kv("func", "App.SecureBrowserShow"));
  auto sb = controller("App.SecureBrowserShow");
  if (!sb) return std::unexpected(sb.error());
  (*sb)->Show();
  return {};
}

Result<void> App::SecureBrowserHide() {
  log_.Debug("enter", kv("func", "App.SecureBrowserHide"));
  auto sb = controller("App.SecureBrowserHide");
  if (!sb) return std::unexpected(sb.error());
  (*sb)->Hide();
  return {};
}

void App::SecureBrowserReset() {
  log_.Debug("enter", kv("func", "App.SecureBrowserReset"));
  if (sb_) sb_->GoHome();
}

Result<void> App::OpenVoucher(const OpenVoucherRequest& request) {
  log_.Debug("enter", kv("func", "App.OpenVoucher"), kv("request", request));
  auto sb = controller("App.OpenVoucher");
  if (!sb) return std::unexpected(sb.error());
  auto bills = loadBills();
  if (!bills) {
    log_.Error("Failed to get bills", kv("error", bills.error()));
    return std::unexpected(bills.error());
  }
  if (request.BillId >= bills->size()) return fail("bill not found");
  const std::string& link = (*bills)[request.BillId].Voucher.DocumentLink;
  if (link.empty()) return fail("voucher not found");
  (*sb)->Navigate(link);
  (*sb)->Show();
  log_.Debug("exit", kv("func", "App.OpenVoucher"));
  return {};
}

Result<void> App::AddSlips(const Bill& bill) {
  log_.Debug("enter", kv("func", "App.AddSlips"), kv("bill", bill));
  if (!sb_) {
    log_.Debug("Secure browser not initialized");
    return fail("secure Browser is not initialized");
  }
  // The controller keeps one pending answer per kind of step, so two uploads would take each
  // other's answers.
  if (uploading_.exchange(true)) {
    log_.Error("An upload is already in progress", kv("func", "App.AddSlips"));
    return fail("an upload is already in progress");
  }
  struct Done {
    std::atomic<bool>& flag;
    ~Done() { flag = false; }
  } done{uploading_};
  securebrowser::SecureBrowser& sb = *sb_;

  log_.Debug("Instrumenting callbacks");
  sb.Evaluate("quorvel_instrumentCallback('service')");
  sb.Evaluate("quorvel_instrumentCallback('expense')");

  // One line: expect the page's answer, send the call, wait. After a rejected line, let the page
  // finish reporting on it before the next line is sent.
  auto line = [&](PageStep step, const std::string& expression) {
    sb.Expect(step);
    sb.Evaluate(expression);
    const bool added = sb.Await(step);
    if (!added) sb.Settle();
    return added;
  };

  for (std::size_t i = 0; i < bill.ServiceSlips.size(); ++i) {
    log_.Debug("Evaluating addService", kv("slipIndex", i));
    const std::string expression = buildAddServiceExpression(bill.Summary.VoucherType, bill.ServiceSlips[i]);
    log_.Debug("Awaiting service addition", kv("slipIndex", i));
    const bool added = line(PageStep::Service, expression);
    log_.Debug("Service processed. Emitting result", kv("result", added));
    emitEvent(added ? "serviceAdded" : "serviceFailed", std::to_string(i));
  }
  for (std::size_t i = 0; i < bill.ExpenseSlips.size(); ++i) {
    log_.Debug("Evaluating addExpense", kv("slipIndex", i));
    const std::string expression = buildAddExpenseExpression(bill.ExpenseSlips[i]);
    log_.Debug("Awaiting expense addition", kv("slipIndex", i));
    const bool added = line(PageStep::Expense, expression);
    log_.Debug("Expense processed. Emitting result", kv("result", added));
    emitEvent(added ? "expenseAdded" : "expenseFailed", std::to_string(i));
  }

  log_.Debug("Evaluating setPeriod");
  const std::string period = buildSetPeriodExpression(bill);
  log_.Debug("Awaiting period set");
  line(PageStep::Period, period);
  log_.Debug("Period set. Emitting result");
  emitEvent("periodSet");

  log_.Debug("Emitting saving event");
  emitEvent("saving", "true");
  log_.Debug("Evaluating saveVoucher");
  log_.Debug("Awaiting voucher saved");
  line(PageStep::Voucher, "quorvel_saveVoucher()");
  log_.Debug("Voucher saved. Emitting result");
  emitEvent("voucherSaved");
  log_.Debug("exit", kv("func", "App.AddSlips"));
  return {};
}

Result<ApplicationSettings> App::GetApplicationSettings() {
  log_.Debug("enter", kv("func", "App.GetApplicationSettings"));
  auto settings = CreateOrReadApplicationSettings();
  if (!settings.ok()) {
    log_.Error("Failed to load application settings", kv("err", *settings.error));
    return std::unexpected(*settings.error);
  }
  log_.Debug("exit", kv("func", "App.GetApplicationSettings"));
  return std::move(settings.value);
}

void App::setCourt(bool appellate, const Court& court) {
  const std::string_view func = appellate ? "App.SetAppellateCourt" : "App.SetDistrictCourt";
  log_.Debug("enter", kv("func", func), kv("court", court));
  {
    std::lock_guard lock(userMutex_);
    auto user = CreateOrReadUserSettings();
    if (!user.ok()) {
      log_.Error("Failed to load user settings", kv("func", func), kv("error", *user.error));
      return;
    }
    (appellate ? user.value.AppellateCourt : user.value.DistrictCourt) = court;
    if (auto written = writeSettings(std::string(settings_type::User), user.value); !written) {
      log_.Error("Failed to save user settings", kv("func", func), kv("error", written.error()));
      return;
    }
  }
  if (!sb_) return;
  auto base = securebrowser::parseBaseUrl(court.Url);
  if (!base) return;
  if (appellate) {
    log_.Info("Setting secure browser appellate base", kv("base", toString(*base)));
    sb_->addresses().SetAppellateBaseUrl(*base);
  } else {
    log_.Info("Setting secure browser district base", kv("base", toString(*base)));
    sb_->addresses().SetDistrictBaseUrl(*base);
  }
  log_.Debug("exit", kv("func", func));
}

void App::SetAppellateCourt(const Court& court) { setCourt(true, court); }
void App::SetDistrictCourt(const Court& court) { setCourt(false, court); }

void App::SetEnableDiagnostics(bool enable) {
  log_.Debug("enter", kv("func", "App.SetEnableDiagnostics"), kv("enable", enable));
  {
    std::lock_guard lock(userMutex_);
    auto user = CreateOrReadUserSettings();
    if (!user.ok()) {
      log_.Error("Failed to load user settings", kv("error", *user.error));
      return;
    }
    user.value.EnableDiagnostics = enable;
    if (auto written = writeSettings(std::string(settings_type::User), user.value); !written) {
      log_.Error("Failed to save user settings", kv("error", written.error()));
      return;
    }
  }
  logging::GetGlobalLogManager().SetDiagnostics(enable);
  log_.Debug("exit", kv("func", "App.SetEnableDiagnostics"));
}

}  // namespace quorvel
