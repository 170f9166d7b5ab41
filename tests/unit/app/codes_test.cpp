/*
 * Tests how CJA codes are assigned to the slips of a bill, how the choice is remembered as a
 * mapping from category to code, and how a bill is audited. A code is requested by its index in
 * the sorted list for the slip type, so the order of that list is part of the contract. Assigning
 * a code can change two files: the bills file with codes and rates, and the user settings file
 * with the mappings. The fixture prepares both, and the tests read them back to see what changed,
 * including after failures and overlapping calls.
 */
#include <time.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "support/scoped.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {
using testing::ScopedTimeZone;
using testing::readFile;
using testing::TempHome;

// The description is derived from the category, so a slip with an empty category still has some
// text.
Slip slip(const char* type, const char* category, TimePoint date, float units, float rate) {
  Slip s;
  s.Date = date;
  s.Type = type;
  s.Category = category;
  s.Units = units;
  s.Rate = rate;
  s.Description = std::string(category) + " work";
  return s;
}

// Keeps the order of the list, which is what the sorting test compares.
std::vector<std::string> texts(const List<CJACodeResult>& codes) {
  std::vector<std::string> out;
  for (const auto& c : codes) out.push_back(c.DisplayText);
  return out;
}

// A CJA-20 bill at position 0. In the built-in tables an hour costs 164 from 2023 on and 148 in
// 2019; a mile 0.655 in 2023 and 0.625 in the second half of 2022.
class CodeAssignment : public ::testing::Test {
 protected:
  void SetUp() override {
    // The user settings must exist first, because mapping changes are dropped when that file
    // cannot be read.
    ASSERT_TRUE(WriteUserSettings(NewDefaultUserSettings()));
    Bill bill = newBill("CJA-20");
    const TimePoint day = TimePoint::local(2023, 9, 15);
    // The rates of 99 match neither hourly rate in the tables, so a slip that has been priced is
    // easy to tell from one left alone.
    bill.ServiceSlips = {slip("Service", "Court", day, 1, 99),
                         slip("Service", "Research", TimePoint::local(2019, 6, 1), 2, 99)};
    // Tests refer to these by position: 0 and 2 are mileage from different rate periods, 1 is
    // postage, and 3 has no category.
    bill.ExpenseSlips = {slip("Expense", "Mileage", day, 30, 1), slip("Expense", "Postage", day, 1, 2),
                         slip("Expense", "Mileage", TimePoint::local(2022, 8, 1), 12, 1),
                         slip("Expense", "", day, 1, 3)};
    bill.SkippedSlips = {slip("Skipped", "Parking", day, 1, 5)};
    ASSERT_TRUE(app.CreateBill({"CJA-20"}));
    // CreateBill takes only a voucher type, so the slips are put in by replacing the new bill at
    // position 0.
    ASSERT_TRUE(app.UpdateBill({0, bill}));
  }

  Bill bill() { return app.GetBill({0}).value(); }
  // Reads the file anew on each call and returns a copy. Indexing the result with a missing slip
  // type therefore adds nothing to the stored settings.
  MappingsBySlipType mappings() { return ReadUserSettings().value().Mappings; }
  std::string billsBytes() { return readFile(home.settingsFile("bills")); }
  std::string userBytes() { return readFile(home.settingsFile("user")); }
  Result<std::string> call(std::string_view name, std::vector<Json> args) { return callOperation(app, name, args); }

  TempHome home;
  // Fixes what TimePoint::local means, so the dates do not depend on the machine. As a member it
  // is in place before SetUp builds the slips.
  ScopedTimeZone zone{"America/New_York"};
  App app;
};

TEST_F(CodeAssignment, CodeListsAreSortedByDisplayText) {
  const std::vector<std::string> expense = {"Fax",         "Long Distance Charges", "Other Expenses", "Photocopies",
                                            "Postage",     "Travel Miles",          "Travel Misc."};
  EXPECT_EQ(texts(app.GetCJACodes("Expense")), expense);
  EXPECT_EQ(app.GetCJACodes("Skipped"), app.GetCJACodes("Expense"));
  // Index 5 is the mileage code, and the tests below pass 5 for it, 4 for postage and 6 for
  // miscellaneous travel. A new expense code that sorts earlier would shift these numbers.
  EXPECT_EQ(app.GetCJACodes("Expense")[5].Code, "ExpensesTravelMiles");

  const List<CJACodeResult> service = app.GetCJACodes("Service");
  std::vector<std::string> codes;
  for (const auto& c : service) codes.push_back(c.Code.str());
  const std::vector<std::string> expected = {
      "ServicesArraignmentPleaHours", "ServicesBailDetentionHours",   "ServicesMotionHours",
      "ServicesTrialHours",           "ServicesSentencingHours",      "ServicesRevocationHours",
      "ServicesAppealsCourtHours",    "ServicesOtherHours",           "ServicesInterviewHours",
      "ServicesRecordHours",          "ServicesResearchWritingHours", "ServicesTravelHours",
      "ServicesInvestigativeOtherHours"};
  EXPECT_EQ(codes, expected);
  // The thirteen service codes split here: indexes 0 to 7 are in court, letters a to h, and 8 to
  // 12 are out of court, where the letters start again at a.
  EXPECT_TRUE(service[7].DisplayText.starts_with("In-Court - h."));
  EXPECT_TRUE(service[8].DisplayText.starts_with("Out of Court - a."));

  // Slip types without a catalogue get no list at all (null), not an empty one.
  for (const char* type : {"service", "", "Expenses"}) {
    EXPECT_TRUE(app.GetCJACodes(type).isNull()) << type;
    EXPECT_EQ(call("GetCJACodes", {Json(type)}).value(), "null") << type;
  }
  EXPECT_TRUE(call("GetCJACodes", {Json("Skipped")})
                  .value()
                  .starts_with(R"([{"Code":"ExpensesFacSimile","DisplayText":"Fax"},)"));
}

TEST_F(CodeAssignment, AutomaticMappingCodesTheCategoryAndRemembersIt) {
  // A mapping for another category is stored first, to show that the automatic one is added beside
  // it and does not replace the table.
  app.UpdateMappings("Expense", {{"Postage", "ExpensesPostage"}});
  // The keys are in mixed case on purpose, since requests match them in any case. Only slip 0 is
  // selected, and index 5 is the mileage code.
  auto done = call("SetCJACodes", {Json::parse(
                                      R"({"billid":0,"slipIds":[0],"SLIPTYPE":"Expense","cjacodeindex":5,
                                          "automaticallyMap":true})")});
  ASSERT_EQ(done.value(), "null");

  const Bill after = bill();
  EXPECT_EQ(after.ExpenseSlips[0].CJACode, "ExpensesTravelMiles");
  EXPECT_EQ(after.ExpenseSlips[2].CJACode, "ExpensesTravelMiles");  // not selected, same category
  // The category Postage already has a stored mapping, yet this slip stays uncoded: the call codes
  // the category of the selected slip and does not apply older mappings.
  EXPECT_EQ(after.ExpenseSlips[1].CJACode, "");
  EXPECT_EQ(after.ExpenseSlips[3].CJACode, "");
  // Both mileage slips are priced from the mileage table of their own date.
  EXPECT_EQ(after.ExpenseSlips[0].Rate, 0.655f);
  EXPECT_EQ(after.ExpenseSlips[2].Rate, 0.625f);
  // This slip keeps the rate it was given, because it did not receive the mileage code.
  EXPECT_EQ(after.ExpenseSlips[1].Rate, 2.0f);

  const MappingsBySlipType stored = mappings();
  ASSERT_TRUE(stored.contains("Expense"));
  EXPECT_EQ(stored.at("Expense"), (Mappings{{"Mileage", "ExpensesTravelMiles"}, {"Postage", "ExpensesPostage"}}));
  EXPECT_FALSE(stored.contains("Service"));
}

TEST_F(CodeAssignment, SelectedSlipsOnlyWithoutAutomaticMapping) {
  const std::string userBefore = userBytes();
  // The fields are bill 0, slip 0, the slip type, code index 5, and no automatic mapping.
  SetCJACodesRequest request{0, {0}, "Expense", 5, false};
  ASSERT_TRUE(app.SetCJACodes(request));
  const Bill after = bill();
  EXPECT_EQ(after.ExpenseSlips[0].CJACode, "ExpensesTravelMiles");
  EXPECT_EQ(after.ExpenseSlips[0].Rate, 0.655f);
  // Slip 2 has the same category as slip 0 but was not selected. Without automatic mapping it must
  // keep both its empty code and its rate of 1.
  EXPECT_EQ(after.ExpenseSlips[2].CJACode, "");
  EXPECT_EQ(after.ExpenseSlips[2].Rate, 1.0f);
  EXPECT_EQ(userBytes(), userBefore);
}

TEST_F(CodeAssignment, ASlipWithoutCategoryIsCodedButNotMapped) {
  // There are four expense slips, so 99 matches none of them; it is passed over and the call still
  // succeeds. Index 4 is the postage code.
  ASSERT_TRUE(app.SetCJACodes({0, {3, 99}, "Expense", 4, true}));
  const Bill after = bill();
  EXPECT_EQ(after.ExpenseSlips[3].CJACode, "ExpensesPostage");
  EXPECT_EQ(after.ExpenseSlips[3].Rate, 3.0f);  // only the mileage code is priced from a table
  EXPECT_EQ(after.ExpenseSlips[1].CJACode, "");  // "Postage" the category is not "Postage" the code
  // An empty category must not become a mapping key, or later slips without a category would share
  // one code. The table may be absent, null or empty here.
  EXPECT_TRUE(mappings()["Expense"].value_or(Mappings{}).empty());
}

TEST_F(CodeAssignment, CodingServiceSlipsPricesTheWholeList) {
  // Index 12 is the last service code.
  ASSERT_TRUE(app.SetCJACodes({0, {0}, "Service", 12, false}));
  const Bill after = bill();
  EXPECT_EQ(after.ServiceSlips[0].CJACode, "ServicesInvestigativeOtherHours");
  EXPECT_EQ(after.ServiceSlips[0].Rate, 164.0f);
  EXPECT_EQ(after.ServiceSlips[1].CJACode, "");
  // Slip 1 was not selected and gets no code, but its rate still changes from 99 to 148, the
  // hourly rate for its 2019 date.
  EXPECT_EQ(after.ServiceSlips[1].Rate, 148.0f);
}

TEST_F(CodeAssignment, SkippedSlipsAreOfferedTheExpenseCodes) {
  ASSERT_TRUE(app.SetCJACodes({0, {0}, "Skipped", 6, true}));
  EXPECT_EQ(bill().SkippedSlips[0].CJACode, "ExpensesTravelMisc");
  // The code comes from the expense list, while the mapping is filed under the slip's own type,
  // Skipped.
  EXPECT_EQ(mappings()["Skipped"], (Mappings{{"Parking", "ExpensesTravelMisc"}}));
}

TEST_F(CodeAssignment, FailuresLeaveBothFilesAsTheyWere) {
  struct Case {
    const char* request;
    const char* error;
  };
  // 13 and 7 are one past the last index of the service and expense lists. Lower-case "service"
  // has no list, so index 0 fails as well. Automatic mapping is on in each request, so a mapping
  // saved before the failure was noticed would change the user file.
  const Case cases[] = {
      {R"({"BillId":0,"SlipIds":[0],"SlipType":"Service","CJACodeIndex":13,"AutomaticallyMap":true})",
       "code index not found"},
      {R"({"BillId":0,"SlipIds":[0],"SlipType":"Expense","CJACodeIndex":7,"AutomaticallyMap":true})",
       "code index not found"},
      {R"({"BillId":0,"SlipIds":[0],"SlipType":"service","CJACodeIndex":0,"AutomaticallyMap":true})",
       "code index not found"},
      {R"({"BillId":1,"SlipIds":[0],"SlipType":"Expense","CJACodeIndex":0,"AutomaticallyMap":true})",
       "bill not found"},
  };
  const std::string bills = billsBytes();
  const std::string user = userBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    auto result = call("SetCJACodes", {Json::parse(c.request)});
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(billsBytes(), bills);
    EXPECT_EQ(userBytes(), user);
  }
  ASSERT_TRUE(writeSettingsBytes("bills", R"({"bills":null})"));
  // One request serves both operations, because AuditBill ignores the slip type it does not know.
  for (const char* operation : {"SetCJACodes", "AuditBill"}) {
    auto result = call(operation, {Json::parse(R"({"BillId":0,"SlipType":"Expense"})")});
    ASSERT_FALSE(result) << operation;
    EXPECT_EQ(result.error().message, "failed to load bills from disk") << operation;
  }
}

TEST_F(CodeAssignment, MappingsAreMergedAndDeletedPerSlipType) {
  ASSERT_EQ(call("UpdateMappings", {Json("Expense"), Json::parse(R"({"Mileage":"ExpensesTravelMisc","Fax":"ExpensesFacSimile"})")})
                .value(),
            "null");
  // Updating merges key by key: Mileage takes the new code and Fax stays. The table for Service is
  // separate and is not touched by changes to Expense.
  app.UpdateMappings("Expense", {{"Mileage", "ExpensesTravelMiles"}});
  app.UpdateMappings("Service", {{"Court", "ServicesMotionHours"}});
  EXPECT_EQ(mappings()["Expense"], (Mappings{{"Fax", "ExpensesFacSimile"}, {"Mileage", "ExpensesTravelMiles"}}));

  DeleteMappingResponse deleted = app.DeleteMapping("Expense", "Fax");
  EXPECT_EQ(deleted.Mappings["Expense"], (Mappings{{"Mileage", "ExpensesTravelMiles"}}));
  EXPECT_EQ(deleted.Mappings["Service"], (Mappings{{"Court", "ServicesMotionHours"}}));
  // The answer must equal what a fresh read of the file gives, so the caller can show it without
  // loading the settings again.
  EXPECT_EQ(mappings(), deleted.Mappings);

  // A slip type without a table is left present with none (null), in the answer and in the file.
  auto answer = call("DeleteMapping", {Json("Skipped"), Json("Parking")});
  EXPECT_EQ(answer.value(),
            R"({"mappings":{"Expense":{"Mileage":"ExpensesTravelMiles"},)"
            R"("Service":{"Court":"ServicesMotionHours"},"Skipped":null}})");
  const MappingsBySlipType stored = mappings();
  ASSERT_TRUE(stored.contains("Skipped"));
  EXPECT_FALSE(stored.at("Skipped").has_value());

  // A null table takes new entries.
  app.UpdateMappings("Skipped", {{"Parking", "ExpensesTravelMisc"}});
  EXPECT_EQ(mappings()["Skipped"], (Mappings{{"Parking", "ExpensesTravelMisc"}}));
}

TEST_F(CodeAssignment, MappingsNeedAReadableUserSettingsFile) {
  std::filesystem::remove(home.settingsFile("user"));
  // UpdateMappings returns nothing, so a failed read can be noticed only by its effect. Creating a
  // file here would store mappings without the other user settings.
  app.UpdateMappings("Expense", {{"Mileage", "ExpensesTravelMiles"}});
  EXPECT_FALSE(std::filesystem::exists(home.settingsFile("user")));
  DeleteMappingResponse deleted = app.DeleteMapping("Expense", "Mileage");
  // With no readable file the answer is an empty table, written as {} and not as null.
  EXPECT_TRUE(deleted.Mappings.empty());
  EXPECT_EQ(toJson(deleted), R"({"mappings":{}})");
  EXPECT_FALSE(std::filesystem::exists(home.settingsFile("user")));
}

// The user settings file also remembers that the data-security notice was read. A file written
// before that key existed reads as not yet read, and acknowledging keeps everything else it holds.
TEST_F(CodeAssignment, TheDataNoticeIsRememberedBesideTheOtherUserSettings) {
  // Holds non-default courts and a mapping, so the comparison below would reveal anything lost
  // when the file is rewritten.
  const std::string older =
      R"({"appellateCourt":{"id":"c03","name":"Third Circuit","url":"https://example.test/ca3"},)"
      R"("districtCourt":{"id":"pam","name":"Pennsylvania Middle","url":"https://example.test/pam"},)"
      R"("enableDiagnostics":false,"mappings":{"Expense":{"Mileage":"ExpensesTravelMiles"}}})";
  ASSERT_TRUE(writeSettingsBytes("user", older));
  const UserSettings before = ReadUserSettings().value();
  EXPECT_FALSE(before.DataNoticeAcknowledged);
  EXPECT_FALSE(Json::parse(call("GetApplicationSettings", {}).value())["userSettings"]["dataNoticeAcknowledged"].get<bool>());

  ASSERT_EQ(call("AcknowledgeDataNotice", {}).value(), "null");
  // Comparing the complete settings, with one field changed, proves that acknowledging altered
  // nothing else.
  UserSettings expected = before;
  expected.DataNoticeAcknowledged = true;
  EXPECT_EQ(ReadUserSettings().value(), expected);
  EXPECT_TRUE(Json::parse(call("GetApplicationSettings", {}).value())["userSettings"]["dataNoticeAcknowledged"].get<bool>());
  // Later changes of the file keep it.
  app.SetEnableDiagnostics(false);
  app.UpdateMappings("Service", {{"Court", "ServicesMotionHours"}});
  EXPECT_TRUE(ReadUserSettings().value().DataNoticeAcknowledged);
}

TEST_F(CodeAssignment, AuditReadsWithoutWriting) {
  Bill onlyService = newBill("CJA-20");
  onlyService.ServiceSlips = {slip("Service", "Court", TimePoint::local(2023, 9, 15), 1, 164)};
  onlyService.ServiceSlips[0].CJACode = "ServicesMotionHours";
  ASSERT_TRUE(app.UpdateBill({0, onlyService}));
  ASSERT_TRUE(app.CreateBill({"CJA-21"}));
  const std::string before = billsBytes();

  auto audited = call("AuditBill", {Json::parse(R"({"billid":0})")});
  // A list of slips gives one entry per slip, null where nothing was found. That is why one clean
  // service slip yields [null], while the lists without slips are null themselves.
  EXPECT_EQ(audited.value(), R"({"serviceResults":[null],"expenseResults":null,"skippedResults":null,"billResults":null})");
  // The second bill has no slips, so its finding belongs to the bill as a whole and no slip list
  // can carry it.
  EXPECT_EQ(call("AuditBill", {Json::parse(R"({"BILLID":1})")}).value(),
            R"({"serviceResults":null,"expenseResults":null,"skippedResults":null,"billResults":[{"level":"ERROR",)"
            R"("message":"This bill has no service or expense slips: there is nothing to enter","fixMethod":"NONE"}]})");
  EXPECT_EQ(billsBytes(), before);

  // An expense slip without a code is reported at its position.
  Bill withExpense = onlyService;
  withExpense.ExpenseSlips = {slip("Expense", "Postage", TimePoint::local(2023, 9, 15), 1, 2)};
  ASSERT_TRUE(app.UpdateBill({0, withExpense}));
  // The bytes are taken again because UpdateBill has just changed the file; the earlier copy no
  // longer applies.
  const std::string withExpenseBytes = billsBytes();
  auto response = app.AuditBill({0});
  ASSERT_TRUE(response);
  ASSERT_EQ(response->ExpenseResults.size(), 1u);
  EXPECT_FALSE(response->ExpenseResults[0].empty());
  EXPECT_EQ(billsBytes(), withExpenseBytes);

  auto missing = call("AuditBill", {Json::parse(R"({"billid":2})")});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "bill not found");
}

// Overlapping calls must not lose each other's change to either file.
TEST_F(CodeAssignment, OverlappingChangesAreAllKept) {
  Bill many = newBill("CJA-20");
  // Makes 40 slips in four categories, c0 to c3, ten of each.
  for (int i = 0; i < 40; ++i) {
    many.ExpenseSlips.push_back(slip("Expense", fmt::format("c{}", i % 4).c_str(), TimePoint::local(2023, 9, 15), 1, 1));
  }
  ASSERT_TRUE(app.UpdateBill({0, many}));
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // t is captured by value, since the loop goes on changing it while the threads run.
    threads.emplace_back([&, t] {
      for (int i = 0; i < 5; ++i) {
        // Position 0 exists throughout: 20 deletes from 40 slips leave at least 20. For the same
        // reason the slip positions 0 to 3 used below stay valid.
        EXPECT_TRUE(app.DeleteSlip({0, 0, "Expense"}));
        // Coding the category of this thread maps it; the deletes of the others must survive.
        EXPECT_TRUE(app.SetCJACodes({0, {static_cast<SlipId>(t)}, "Expense", 0, true}));
        app.UpdateMappings("Service", {{fmt::format("t{}-{}", t, i), "ServicesOtherHours"}});
      }
    });
  }
  // The threads must have finished before the files are read, or the counts would not be final.
  for (auto& thread : threads) thread.join();
  // Four threads with five deletes each take 20 of the 40 slips. A lost delete would leave more
  // than 20.
  EXPECT_EQ(bill().ExpenseSlips.size(), 20u);
  // The keys t0-0 to t3-4 are 20 different ones, so a smaller table would mean that one thread
  // overwrote another's entry.
  EXPECT_EQ(mappings()["Service"].value_or(Mappings{}).size(), 20u);
  EXPECT_FALSE(mappings()["Expense"].value_or(Mappings{}).empty());
}

}  // namespace
}  // namespace quorvel
