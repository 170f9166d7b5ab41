#include "page_script/page_script.hpp"

#include <exception>
#include <set>

#include <mstch/mstch.hpp>
#include <re2/re2.h>

namespace quorvel {
namespace {

// The template file's bytes, written into this array at build time.
constexpr char kTemplate[] = {
#include "quorvel/page_script_template.inc"
};

// Names go into the script both as identifiers and inside quoted texts, so only plain names are
// accepted.
bool isScriptName(const std::string& value) {
  static const RE2 name("[A-Za-z_$][A-Za-z0-9_$]*");
  return RE2::FullMatch(value, name);
}

// The key goes into a quoted text; hexadecimal digits need no escaping there.
bool isCallKey(std::string_view value) {
  static const RE2 key("[0-9A-Fa-f]{32,128}");
  return RE2::FullMatch(value, key);
}

}  // namespace

std::vector<std::pair<std::string, std::string>> templateEntries(const TemplateArguments& a) {
  return {
      {"AddExpense", a.AddExpense},
      {"AddService", a.AddService},
      {"ClickOn", a.ClickOn},
      {"GetAppointments", a.GetAppointments},
      {"GetExpenseSlips", a.GetExpenseSlips},
      {"GetProfiles", a.GetProfiles},
      {"GetServiceSlips", a.GetServiceSlips},
      {"GetStatus", a.GetStatus},
      {"GetValueForSelector", a.GetValueForSelector},
      {"GetVouchers", a.GetVouchers},
      {"InstrumentCallback", a.InstrumentCallback},
      {"SaveVoucher", a.SaveVoucher},
      {"SetEmailAddress", a.SetEmailAddress},
      {"SetPeriod", a.SetPeriod},
      {"OnAlert", a.OnAlert},
      {"OnAppointments", a.OnAppointments},
      {"OnCloseButton", a.OnCloseButton},
      {"OnContentLoaded", a.OnContentLoaded},
      {"OnError", a.OnError},
      {"OnEvent", a.OnEvent},
      {"OnExpenseAdded", a.OnExpenseAdded},
      {"OnExpenseError", a.OnExpenseError},
      {"OnExpenseSlips", a.OnExpenseSlips},
      {"OnPageLoaded", a.OnPageLoaded},
      {"OnPeriodSet", a.OnPeriodSet},
      {"OnProfiles", a.OnProfiles},
      {"OnStatus", a.OnStatus},
      {"OnServiceAdded", a.OnServiceAdded},
      {"OnServiceError", a.OnServiceError},
      {"OnServiceSlips", a.OnServiceSlips},
      {"OnValueForSelector", a.OnValueForSelector},
      {"OnVoucherSaved", a.OnVoucherSaved},
      {"OnVouchers", a.OnVouchers},
  };
}

std::string_view pageScriptTemplate() { return {kTemplate, sizeof kTemplate}; }

Result<std::string> renderInitJs(std::string_view templateText, const TemplateArguments& arguments,
                                 std::string_view callKey) {
  const auto entries = templateEntries(arguments);
  std::set<std::string, std::less<>> known;
  for (const auto& [name, value] : entries) known.insert(name);
  known.emplace(kCallKeyPlaceholder);

  // The template may hold nothing but plain {{Name}} placeholders of known entries; anything else
  // would be rendered as empty text and leave a broken script.
  std::size_t at = 0;
  while ((at = templateText.find("{{", at)) != std::string_view::npos) {
    const auto end = templateText.find("}}", at + 2);
    if (end == std::string_view::npos) {
      return fail("failed to parse initJs template with: unclosed placeholder at offset {}", at);
    }
    const auto name = templateText.substr(at + 2, end - at - 2);
    if (!known.contains(name)) {
      return fail("failed to parse initJs template with: unknown placeholder \"{}\"", name);
    }
    at = end + 2;
  }

  mstch::map context;
  for (const auto& [name, value] : entries) {
    if (!isScriptName(value)) {
      return fail("failed to execute initJs template with: value of {} is not a script name", name);
    }
    context.emplace(name, value);
  }
  if (!isCallKey(callKey)) {
    return fail("failed to execute initJs template with: the call key is not 32 to 128 hexadecimal digits");
  }
  context.emplace(std::string(kCallKeyPlaceholder), std::string(callKey));
  try {
    return mstch::render(std::string(templateText), context);
  } catch (const std::exception& error) {
    return fail("failed to execute initJs template with: {}", error.what());
  }
}

Result<std::string> GetInitJs(std::string_view callKey) {
  return renderInitJs(pageScriptTemplate(), TemplateArguments{}, callKey);
}

}  // namespace quorvel
