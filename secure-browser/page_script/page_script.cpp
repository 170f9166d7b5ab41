#include "page_script/page_script.hpp"

#include <algorithm>
#include <map>

namespace quorvel {
namespace {

// The template file's bytes, written into this array at build time.
constexpr char kTemplate[] = {
#include "quorvel/page_script_template.inc"
};

// Names go into the script both as identifiers and inside quoted texts, so only plain names are
// accepted.
bool isScriptName(const std::string& value) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == '$'; };
  return !value.empty() && letter(value.front()) &&
         std::all_of(value.begin(), value.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// The key goes into a quoted text; hexadecimal digits need no escaping there.
bool isCallKey(std::string_view value) {
  return value.size() >= 32 && value.size() <= 128 && std::all_of(value.begin(), value.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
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
  // The values are checked first: they go into the script as names and inside quoted texts.
  std::map<std::string, std::string, std::less<>> values;
  for (const auto& [name, value] : templateEntries(arguments)) {
    if (!isScriptName(value)) {
      return fail("failed to execute initJs template with: value of {} is not a script name", name);
    }
    values.emplace(name, value);
  }
  if (!isCallKey(callKey)) {
    return fail("failed to execute initJs template with: the call key is not 32 to 128 hexadecimal digits");
  }
  values.emplace(std::string(kCallKeyPlaceholder), std::string(callKey));

  // The template holds nothing but plain {{Name}} placeholders of known entries, each replaced by
  // its value; anything else would leave a broken script. (So small a language needs no template
  // library: the values are plain names and hexadecimal digits, which no escaping would change.)
  std::string script;
  script.reserve(templateText.size());
  std::size_t from = 0, at = 0;
  while ((at = templateText.find("{{", from)) != std::string_view::npos) {
    const auto end = templateText.find("}}", at + 2);
    if (end == std::string_view::npos) {
      return fail("failed to parse initJs template with: unclosed placeholder at offset {}", at);
    }
    const auto name = templateText.substr(at + 2, end - at - 2);
    const auto value = values.find(name);
    if (value == values.end()) return fail("failed to parse initJs template with: unknown placeholder \"{}\"", name);
    script.append(templateText.substr(from, at - from));
    script.append(value->second);
    from = end + 2;
  }
  script.append(templateText.substr(from));
  return script;
}

Result<std::string> GetInitJs(std::string_view callKey) {
  return renderInitJs(pageScriptTemplate(), TemplateArguments{}, callKey);
}

}  // namespace quorvel
