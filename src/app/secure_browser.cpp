// Steering the secure browser through the eVoucher site (log in, home, profile, appointment,
// voucher, show, hide), entering a bill into a voucher, and the application settings that point
// the secure browser at the user's courts.
#include <cctype>

#include "app/app.hpp"
#include "app/entry_expressions.hpp"
#include "app/voucher_lines.hpp"
#include "bills/entry_rules.hpp"
#include "common/courts.hpp"
#include "quorvel/build_config.hpp"
#include "sites/allowed_sites.hpp"

namespace quorvel {

using logging::kv;
using securebrowser::PageStep;

namespace {

// The address a stored voucher link stands for: a full address unchanged; a link without scheme
// or host completed with https and the default eVoucher host.
std::string voucherTarget(const std::string& link) {
  if (auto full = sites::parseUrl(link); full && !full->scheme.empty() && !full->host.empty()) return link;
  std::string completed = link.starts_with("//") ? "https:" + link
                          : "https://" + std::string(build::defaultEvoucherHost) + (link.starts_with("/") ? "" : "/") + link;
  return sites::parseUrl(completed) ? completed : link;
}

// An address built on the court's base address: without a base address (no court chosen, or one
// without an address) it has no scheme or host, and is no page at all.
Result<std::string> courtPage(const sites::Url& url, std::string_view what) {
  if (url.empty()) return fail("failed to create {} url", what);
  if (url.scheme.empty() || url.host.empty()) return fail("no eVoucher address is set for the court");
  return toString(url);
}

}  // namespace

Result<void> App::openPage(securebrowser::SecureBrowser& sb, std::string_view func, const std::string& address,
                           bool show) {
  // The secure browser refuses such addresses as well; asking for one is a fault of ours or of the
  // data the address came from, and is told here instead of failing silently there.
  const auto allowed = sites::SitesWithCourts(sb.addresses().baseUrls());
  if (auto refusal = sites::RefusalOf(address, allowed)) {
    log_.Error("Refused to open a page that is no eVoucher page", kv("func", func), kv("url", address),
               kv("reason", *refusal));
    return fail("the secure browser may not open {}: {}", address, *refusal);
  }
  log_.Debug(show ? "Navigating and showing" : "Navigating", kv("url", address));
  sb.Navigate(address);
  if (show) sb.Show();
  return {};
}

std::shared_ptr<securebrowser::SecureBrowser> App::currentController() const {
  std::lock_guard lock(sbMutex_);
  return sb_;
}

Result<std::shared_ptr<securebrowser::SecureBrowser>> App::startController() {
  if (stopping_) return fail("secure Browser is not initialized");
  if (auto previous = currentController()) {
    log_.Info("The secure browser has gone; starting it again");
    (void)previous->Close();
  }
  auto started = sbStarter_.start(stopping_);
  std::lock_guard lock(sbMutex_);
  if (!started) {
    sb_.reset();
    std::string reason = started.error().message;
    while (!reason.empty() && (reason.back() == '\n' || reason.back() == ' ')) reason.pop_back();
    log_.Error("Failed to create Secure Browser", kv("error", reason));
    return fail("{}", reason);
  }
  sb_ = *started;
  return sb_;
}

Result<std::shared_ptr<securebrowser::SecureBrowser>> App::controller(std::string_view func) {
  if (sbStarter_.start) {
    std::lock_guard start(sbStartMutex_);
    if (auto sb = currentController(); sb && sb->Usable()) return sb;
    return startController();
  }
  if (auto sb = currentController()) return sb;
  log_.Error("Secure browser not initialized", kv("func", func));
  return fail("secure Browser is not initialized");
}

bool App::SecureBrowserIsLoggedIn() {
  log_.Debug("enter", kv("func", "App.SecureBrowserIsLoggedIn"));
  // A secure browser that has gone is logged in nowhere; the next operation starts a fresh one.
  auto sb = currentController();
  const bool result = sb && sb->Usable() && sb->IsLoggedIn();
  log_.Debug("exit", kv("func", "App.SecureBrowserIsLoggedIn"), kv("result", result));
  return result;
}

Result<void> App::SecureBrowserLogin(const CourtType& courtType) {
  log_.Debug("enter", kv("func", "App.SecureBrowserLogin"), kv("courtType", courtType));
  auto sb = controller("App.SecureBrowserLogin");
  if (!sb) return std::unexpected(sb.error());
  auto url = courtPage((*sb)->addresses().GetLoginUrl(courtType), "login");
  if (!url) {
    log_.Error("Failed to get login url", kv("courtType", courtType), kv("error", url.error()));
    return std::unexpected(url.error());
  }
  if (auto opened = openPage(**sb, "App.SecureBrowserLogin", *url, true); !opened) return opened;
  log_.Debug("exit", kv("func", "App.SecureBrowserLogin"));
  return {};
}

Result<void> App::SecureBrowserGoHome(const CourtType& courtType) {
  log_.Debug("enter", kv("func", "App.SecureBrowserGoHome"), kv("courtType", courtType));
  auto sb = controller("App.SecureBrowserGoHome");
  if (!sb) return std::unexpected(sb.error());
  auto url = courtPage((*sb)->addresses().GetHomeUrl(courtType), "home");
  if (!url) {
    log_.Error("failed to create home url", kv("courtType", courtType), kv("error", url.error()));
    return std::unexpected(url.error());
  }
  if (auto opened = openPage(**sb, "App.SecureBrowserGoHome", *url, false); !opened) return opened;
  log_.Debug("exit", kv("func", "App.SecureBrowserGoHome"));
  return {};
}

Result<void> App::SecureBrowserSelectProfile(const std::string& href) {
  log_.Debug("enter", kv("func", "App.SecureBrowserSelectProfile"), kv("href", href));
  auto sb = controller("App.SecureBrowserSelectProfile");
  if (!sb) return std::unexpected(sb.error());
  // The profile's address was read out of a page: it is checked like any other.
  if (auto opened = openPage(**sb, "App.SecureBrowserSelectProfile", href, false); !opened) return opened;
  log_.Debug("exit", kv("func", "App.SecureBrowserSelectProfile"));
  return {};
}

Result<void> App::SecureBrowserSelectAppointment(const CourtType& courtType, const std::string& appointmentId) {
  log_.Debug("enter", kv("func", "App.SecureBrowserSelectAppointment"), kv("courtType", courtType),
             kv("appointmentId", appointmentId));
  auto sb = controller("App.SecureBrowserSelectAppointment");
  if (!sb) return std::unexpected(sb.error());
  auto url = courtPage((*sb)->addresses().GetAppointmentUrl(courtType, appointmentId), "appointment");
  if (!url) {
    log_.Error("failed to create appointment url", kv("courtType", courtType), kv("error", url.error()));
    return std::unexpected(url.error());
  }
  if (auto opened = openPage(**sb, "App.SecureBrowserSelectAppointment", *url, false); !opened) return opened;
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
    auto url = courtPage((*sb)->addresses().GetNewVoucherUrl(courtType, voucherType, appointmentId), "new voucher");
    if (!url) {
      log_.Error("Failed to create new voucher url", kv("courtType", courtType), kv("voucherType", voucherType),
                 kv("error", url.error()));
      return std::unexpected(url.error());
    }
    target = *url;
  }
  if (auto opened = openPage(**sb, "App.SecureBrowserSelectVoucher", target, false); !opened) return opened;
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
  if (auto sb = currentController()) sb->GoHome();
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
  if (auto opened = openPage(**sb, "App.OpenVoucher", voucherTarget(link), true); !opened) return opened;
  log_.Debug("exit", kv("func", "App.OpenVoucher"));
  return {};
}

Result<void> App::AddSlips(const Bill& bill) {
  log_.Debug("enter", kv("func", "App.AddSlips"), kv("bill", bill));
  // A bill eVoucher would take changed, or an empty one, is never entered: the secure browser is
  // not even asked.
  if (auto refusal = entryRefusal(bill)) {
    log_.Warn("The bill cannot be entered", kv("func", "App.AddSlips"), kv("reason", *refusal));
    return fail("{}", *refusal);
  }
  // A secure browser started now would show no voucher, so the one that opened it must be there.
  auto current = currentController();
  if (!current || !current->Usable()) {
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
  securebrowser::SecureBrowser& sb = *current;
  using securebrowser::WaitFailure;

  log_.Debug("Instrumenting callbacks");
  sb.Evaluate("quorvel_instrumentCallback('service')");
  sb.Evaluate("quorvel_instrumentCallback('expense')");

  // One step: expect the page's answer, send the call, wait, and report the outcome at once (a
  // step that ran out of time is reported failed when its limit is reached). After a failure, let
  // the page finish reporting on it before the next call is sent.
  using Outcome = std::expected<Json, WaitFailure>;
  auto step = [&](PageStep kind, const std::string& expression, const std::function<void(const Outcome&)>& report) {
    // Once the secure browser has gone, the steps left fail at once instead of each waiting.
    if (!sb.Usable()) {
      report(std::unexpected(WaitFailure{WaitFailure::Kind::Gone, {}}));
      return false;
    }
    sb.Expect(kind);
    sb.Evaluate(expression);
    const Outcome outcome = sb.AwaitOutcome(kind);
    report(outcome);
    if (!outcome) sb.Settle();
    return outcome.has_value();
  };
  // The page may have been loaded again since the hooks were set (a save, a session renewal):
  // each line hooks the grid of the page that is current when it is sent. Hooking is idempotent.
  auto hooked = [](std::string_view slipType, const std::string& expression) {
    return fmt::format("quorvel_instrumentCallback('{}');{}", slipType, expression);
  };
  // A line's outcome for the interface: added, or failed with the index and why.
  auto reportLine = [&](std::string_view kind, std::size_t index, const Outcome& outcome) {
    if (outcome) {
      emitEvent(fmt::format("{}Added", kind), std::to_string(index));
      return;
    }
    std::string message;
    switch (outcome.error().kind) {
      case WaitFailure::Kind::Refused:
        message = outcome.error().message.empty() ? "eVoucher refused the line without giving a reason"
                                                  : outcome.error().message;
        break;
      case WaitFailure::Kind::TimedOut: message = "eVoucher did not answer in time"; break;
      case WaitFailure::Kind::Gone: message = "the secure browser closed before this slip was entered"; break;
    }
    log_.Warn("A line was not entered", kv("kind", kind), kv("slipIndex", index), kv("reason", message));
    emitEvent(fmt::format("{}Failed", kind), Json{{"index", index}, {"message", message}}.dump());
  };

  // The lines already on the voucher, read before anything is entered: a slip one of them holds
  // was entered before (an upload that stopped part way) and is skipped. Without them nothing is
  // entered, as every slip might be entered twice.
  auto alreadyOnVoucher = [&](PageStep kind, const char* reader, const List<Slip>& slips,
                              bool services) -> std::optional<std::vector<SlipOnVoucher>> {
    if (slips.empty()) return std::vector<SlipOnVoucher>();
    sb.Expect(kind);
    sb.Evaluate(reader);
    auto answer = sb.AwaitValue(kind);
    if (!answer) {
      sb.Settle();
      return std::nullopt;
    }
    const auto grid = voucherGridFrom(*answer, services);
    if (!grid) return std::nullopt;
    auto found = slipsAlreadyOnVoucher(bill.Summary.VoucherType, slips, *grid, services);
    for (std::size_t i = 0; i < found.size(); ++i) {
      if (!found[i].unreadType) continue;
      log_.Warn("The type of a line on the voucher could not be read; the slip was recognised by its other fields",
                kv("kind", services ? "service" : "expense"), kv("slipIndex", i), kv("shownType", *found[i].unreadType));
    }
    return found;
  };
  const auto servicesThere = alreadyOnVoucher(PageStep::ServiceLines, "quorvel_getServiceSlips()", bill.ServiceSlips, true);
  const auto expensesThere =
      servicesThere ? alreadyOnVoucher(PageStep::ExpenseLines, "quorvel_getExpenseSlips()", bill.ExpenseSlips, false)
                    : std::nullopt;
  if (!servicesThere || !expensesThere) {
    log_.Error("The lines already on the voucher could not be read", kv("func", "App.AddSlips"));
    return fail("the lines already on the voucher could not be read; nothing was entered");
  }

  for (std::size_t i = 0; i < bill.ServiceSlips.size(); ++i) {
    if ((*servicesThere)[i].found) {
      log_.Debug("Service already on the voucher", kv("slipIndex", i));
      emitEvent("serviceSkipped", std::to_string(i));
      continue;
    }
    log_.Debug("Evaluating addService", kv("slipIndex", i));
    const std::string expression = buildAddServiceExpression(bill.Summary.VoucherType, bill.ServiceSlips[i]);
    log_.Debug("Awaiting service addition", kv("slipIndex", i));
    step(PageStep::Service, hooked("service", expression), [&](const Outcome& outcome) {
      log_.Debug("Service processed. Emitting result", kv("result", outcome.has_value()));
      reportLine("service", i, outcome);
    });
  }
  for (std::size_t i = 0; i < bill.ExpenseSlips.size(); ++i) {
    if ((*expensesThere)[i].found) {
      log_.Debug("Expense already on the voucher", kv("slipIndex", i));
      emitEvent("expenseSkipped", std::to_string(i));
      continue;
    }
    log_.Debug("Evaluating addExpense", kv("slipIndex", i));
    const std::string expression = buildAddExpenseExpression(bill.ExpenseSlips[i]);
    log_.Debug("Awaiting expense addition", kv("slipIndex", i));
    step(PageStep::Expense, hooked("expense", expression), [&](const Outcome& outcome) {
      log_.Debug("Expense processed. Emitting result", kv("result", outcome.has_value()));
      reportLine("expense", i, outcome);
    });
  }

  log_.Debug("Evaluating setPeriod");
  const std::string period = buildSetPeriodExpression(bill);
  log_.Debug("Awaiting period set");
  const bool periodSet = step(PageStep::Period, period, [&](const Outcome&) {
    log_.Debug("Period set. Emitting result");
    emitEvent("periodSet");
  });

  log_.Debug("Emitting saving event");
  emitEvent("saving", "true");
  log_.Debug("Evaluating saveVoucher");
  log_.Debug("Awaiting voucher saved");
  // The save posts the voucher form back and the site answers with the page again: the upload
  // ends once that page has loaded, so that whatever comes next talks to the new page, not to the
  // one being replaced. A site that saves without loading the page again is waited for only so long.
  const std::uint64_t loadsBeforeSave = sb.PageLoads();
  const bool saved = step(PageStep::Voucher, "quorvel_saveVoucher()", [&](const Outcome& outcome) {
    if (outcome && !sb.AwaitPageLoad(loadsBeforeSave, std::min<std::chrono::milliseconds>(sb.answerTimeout(), std::chrono::seconds(30)))) {
      log_.Warn("The voucher page did not load again after the save");
    }
    log_.Debug("Voucher saved. Emitting result");
    emitEvent("voucherSaved");
  });
  // The events above tell the interface that each step has ended; a step the page did not carry
  // out (its controls missing, an error in the page, no answer) must not pass for success.
  if (!sb.Usable()) {
    log_.Error("The secure browser went away during the upload");
    return fail("the secure browser closed before the upload ended");
  }
  if (!periodSet || !saved) {
    log_.Error("The voucher was not completed", kv("periodSet", periodSet), kv("saved", saved));
    return fail(!saved ? "the voucher draft could not be saved" : "the claim period could not be set");
  }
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
  auto sb = currentController();
  if (!sb) return;
  auto base = sites::parseBaseUrl(court.Url);
  if (!base) return;
  if (appellate) {
    log_.Info("Setting secure browser appellate base", kv("base", toString(*base)));
    sb->addresses().SetAppellateBaseUrl(*base);
  } else {
    log_.Info("Setting secure browser district base", kv("base", toString(*base)));
    sb->addresses().SetDistrictBaseUrl(*base);
  }
  log_.Debug("exit", kv("func", func));
}

void App::SetAppellateCourt(const Court& court) { setCourt(true, court); }
void App::SetDistrictCourt(const Court& court) { setCourt(false, court); }

void App::AcknowledgeDataNotice() {
  log_.Debug("enter", kv("func", "App.AcknowledgeDataNotice"));
  std::lock_guard lock(userMutex_);
  auto user = CreateOrReadUserSettings();
  if (!user.ok()) {
    log_.Error("Failed to load user settings", kv("func", "App.AcknowledgeDataNotice"), kv("error", *user.error));
    return;
  }
  if (user.value.DataNoticeAcknowledged) return;
  user.value.DataNoticeAcknowledged = true;
  if (auto written = writeSettings(std::string(settings_type::User), user.value); !written) {
    log_.Error("Failed to save user settings", kv("func", "App.AcknowledgeDataNotice"), kv("error", written.error()));
    return;
  }
  log_.Debug("exit", kv("func", "App.AcknowledgeDataNotice"));
}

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
