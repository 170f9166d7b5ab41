// The page automation script that the secure browser registers for every document it opens.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"

namespace quorvel {

// The names of the script's global functions and of the page events it raises. The template's
// placeholders carry the field names; the values are what the page, the host and the main program
// call each function and event.
struct TemplateArguments {
  std::string AddExpense = "quorvel_addExpense";
  std::string AddService = "quorvel_addService";
  std::string ClickOn = "quorvel_clickOn";
  std::string GetAppointments = "quorvel_getAppointments";
  std::string GetExpenseSlips = "quorvel_getExpenseSlips";
  std::string GetProfiles = "quorvel_getProfiles";
  std::string GetServiceSlips = "quorvel_getServiceSlips";
  std::string GetStatus = "quorvel_getStatus";
  std::string GetValueForSelector = "quorvel_getValueForSelector";
  std::string GetVouchers = "quorvel_getVouchers";
  std::string InstrumentCallback = "quorvel_instrumentCallback";
  std::string SaveVoucher = "quorvel_saveVoucher";
  std::string SetEmailAddress = "quorvel_setEmailAddress";
  std::string SetPeriod = "quorvel_setPeriod";
  std::string OnAlert = "onAlert";
  std::string OnAppointments = "onAppointments";
  std::string OnCloseButton = "onCloseButton";
  std::string OnContentLoaded = "onContentLoaded";
  std::string OnError = "onError";
  std::string OnEvent = "quorvel_onEvent";
  std::string OnExpenseAdded = "onExpenseAdded";
  std::string OnExpenseError = "onExpenseError";
  std::string OnExpenseSlips = "onExpenseSlips";
  std::string OnPageLoaded = "onPageLoaded";
  std::string OnPeriodSet = "onPeriodSet";
  std::string OnProfiles = "onProfiles";
  std::string OnStatus = "onStatus";
  std::string OnServiceAdded = "onServiceAdded";
  std::string OnServiceError = "onServiceError";
  std::string OnServiceSlips = "onServiceSlips";
  std::string OnValueForSelector = "onValueForSelector";
  std::string OnVoucherSaved = "onVoucherSaved";
  std::string OnVouchers = "onVouchers";
};

// Field name and value of every entry, in field order.
std::vector<std::pair<std::string, std::string>> templateEntries(const TemplateArguments& arguments);

// The script template as built into the program.
std::string_view pageScriptTemplate();

// The placeholder of the call key: the secret of one run that the script adds to every report, so
// that the host can tell the script's reports from anything else that reaches it.
inline constexpr std::string_view kCallKeyPlaceholder = "CallKey";

// Fills a template's placeholders with the entries of the record and the call key. A placeholder
// that names no entry, or an unclosed one, fails with "failed to parse initJs template with: ...";
// a value that is not a plain script name, a call key that is not 32 to 128 hexadecimal digits, or
// a failure of the template engine, fails with "failed to execute initJs template with: ...". The
// host treats either failure as fatal.
Result<std::string> renderInitJs(std::string_view templateText, const TemplateArguments& arguments,
                                 std::string_view callKey);

// The built-in template rendered with the default names and the call key.
Result<std::string> GetInitJs(std::string_view callKey);

}  // namespace quorvel
