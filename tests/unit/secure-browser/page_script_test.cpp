/*
 * Checks how the page script is rendered from a template whose {{Name}} placeholders are filled
 * from a record of names and a call key. GetInitJs needs only the key, while renderInitJs takes
 * template, names and key separately, so a test can break one and keep the others sound. The first
 * tests search the rendered text or the template, and the last one compares the start of each
 * error.
 */
#include "page_script/page_script.hpp"

#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace quorvel {
namespace {

using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::StartsWith;

// 32 hex digits, a form the renderer accepts; the refused keys further down are variations on it.
constexpr const char* kKey = "00112233445566778899aabbccddeeff";

TEST(PageScript, RendersEveryFunctionAndEventWithoutLeftoverPlaceholders) {
  auto script = GetInitJs(kKey);
  ASSERT_TRUE(script.has_value()) << script.error().text();
  EXPECT_THAT(*script, Not(HasSubstr("{{")));
  EXPECT_THAT(*script, Not(HasSubstr("}}")));

  // The expected names come from the record's defaults, so renaming one there needs no change
  // here.
  const TemplateArguments names;
  for (const auto& function :
       {names.AddExpense, names.AddService, names.ClickOn, names.GetAppointments, names.GetExpenseSlips,
        names.GetProfiles, names.GetServiceSlips, names.GetStatus, names.GetValueForSelector,
        names.GetVouchers, names.InstrumentCallback, names.SaveVoucher, names.SetEmailAddress,
        names.SetPeriod}) {
    // The opening parenthesis keeps a longer name with the same beginning from passing.
    EXPECT_THAT(*script, HasSubstr("function " + function + "(")) << function;
    EXPECT_THAT(*script, HasSubstr("window." + function + " = " + function + ";")) << function;
  }
  for (const auto& event :
       {names.OnAlert, names.OnAppointments, names.OnCloseButton, names.OnContentLoaded, names.OnError,
        names.OnExpenseAdded, names.OnExpenseError, names.OnExpenseSlips, names.OnPageLoaded,
        names.OnPeriodSet, names.OnProfiles, names.OnStatus, names.OnServiceAdded, names.OnServiceError,
        names.OnServiceSlips, names.OnValueForSelector, names.OnVoucherSaved, names.OnVouchers}) {
    EXPECT_THAT(*script, HasSubstr("'" + event + "'")) << event;
  }
  EXPECT_THAT(*script, HasSubstr("window['quorvel_onEvent']"));
  // The key once, as the closure's text.
  const auto at = script->find(kKey);
  ASSERT_NE(at, std::string::npos);
  // Searching again from one character further on shows that no second copy of the key exists.
  EXPECT_EQ(script->find(kKey, at + 1), std::string::npos);
  EXPECT_THAT(*script, HasSubstr(std::string("'") + kKey + "'"));
}

TEST(PageScript, EveryEntryIsAPlaceholderOfTheTemplate) {
  const auto entries = templateEntries(TemplateArguments{});
  // A fixed count, so adding a name to the record or removing one means changing it here.
  EXPECT_EQ(entries.size(), 33u);
  std::set<std::string> names;
  for (const auto& [name, value] : entries) {
    names.insert(name);
    EXPECT_THAT(std::string(pageScriptTemplate()), HasSubstr("{{" + name + "}}")) << name;
  }
  // The set drops repeats, so equal sizes mean that no placeholder name occurs twice.
  EXPECT_EQ(names.size(), entries.size());
  EXPECT_THAT(std::string(pageScriptTemplate()), HasSubstr("{{CallKey}}"));
}

TEST(PageScript, RendersTheNamesOfTheRecordGiven) {
  TemplateArguments names;
  names.AddService = "other_addService";
  names.OnAlert = "otherAlert";
  auto script = renderInitJs(pageScriptTemplate(), names, kKey);
  ASSERT_TRUE(script.has_value()) << script.error().text();
  EXPECT_THAT(*script, HasSubstr("function other_addService("));
  EXPECT_THAT(*script, HasSubstr("'otherAlert'"));
  // The default must be gone everywhere, not only from the function's declaration.
  EXPECT_THAT(*script, Not(HasSubstr("quorvel_addService")));
}

TEST(PageScript, RefusesBrokenTemplatesAndUnsafeNamesAndKeys) {
  struct Case {
    std::string templateText;
    std::string badName;
    std::string expected;
    // Only the cases about the key set this; the rest use the good one.
    std::string key = kKey;
  };
  const std::string notKey = "failed to execute initJs template with: the call key is not";
  // Triple braces and sections, known from Mustache, count as unknown placeholders. A name holding
  // a quote would end the script's string early and run what follows, and an empty name is refused
  // too. The bad keys are empty, 32 characters ending in g, 30 digits, and a good key with script
  // text after it.
  const Case cases[] = {
      {"function {{Nope}}() {}", "", "failed to parse initJs template with: unknown placeholder \"Nope\""},
      {"var a = '{{OnAlert';", "", "failed to parse initJs template with: unclosed placeholder"},
      {"{{{OnAlert}}}", "", "failed to parse initJs template with: unknown placeholder"},
      {"{{#OnAlert}}x{{/OnAlert}}", "", "failed to parse initJs template with: unknown placeholder"},
      {"report('{{OnAlert}}');", "x'); alert('gotcha", "failed to execute initJs template with: value of OnAlert"},
      {"report('{{OnAlert}}');", "", "failed to execute initJs template with: value of OnAlert"},
      {"var k = '{{CallKey}}';", "", notKey, ""},
      {"var k = '{{CallKey}}';", "", notKey, "0011223344556677889900aabbccddeg"},
      {"var k = '{{CallKey}}';", "", notKey, "00112233445566778899aabbccddee"},
      {"var k = '{{CallKey}}';", "", notKey, "00112233445566778899aabbccddeeff'; alert('gotcha"},
  };
  for (const auto& c : cases) {
    TemplateArguments names;
    // An empty badName normally means that the default stays. The case that wants an empty OnAlert
    // is told apart by its expected text, which contains "value of".
    if (!c.badName.empty() || c.expected.find("value of") != std::string::npos) names.OnAlert = c.badName;
    auto script = renderInitJs(c.templateText, names, c.key);
    ASSERT_FALSE(script.has_value()) << c.templateText;
    // Only the beginning is compared, because the table leaves out the rest of each message.
    EXPECT_THAT(script.error().text(), StartsWith(c.expected)) << c.templateText;
  }
}

}  // namespace
}  // namespace quorvel
