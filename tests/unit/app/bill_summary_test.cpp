/*
 * Exercises the bill summary and the statement export by operation name, with JSON arguments in
 * and JSON text out, against an App whose folders lie in a temporary home. Each test first stores
 * its bills through the App's own methods, then calls the operation and checks the parsed answer
 * or, for the export, the saved workbook. GoogleTest builds a new fixture for each test, so bill
 * ids start from 0 every time.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "imports/xlsx_workbook.hpp"
#include "platform/files.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {
using testing::TempHome;

// Trial hours at $164 on 2 January 2025, under the maximums in force from 2025.
Slip trialHours(float units) {
  Slip service;
  service.Type = "Service";
  service.CJACode = "ServicesTrialHours";
  service.Units = units;
  service.Rate = 164;
  service.Date = TimePoint::withOffset(2025, 1, 2, 12, 0, 0, 0, 0);
  return service;
}

// The order of the members matters: the home is built first, so the environment already points
// into the temporary folder when the App is constructed, and it is torn down only after the App is
// gone.
struct BillSummaryOperation : ::testing::Test {
  TempHome home;
  App app;
  Result<std::string> call(std::string_view name, std::vector<Json> args) { return callOperation(app, name, args); }
};

TEST_F(BillSummaryOperation, AnswersTheStoredBillsTotalsAndRefusesAnUnknownBill) {
  ASSERT_TRUE(app.CreateBill({"CJA-20"}));
  Bill bill = app.GetBill({0}).value();
  Slip service;
  service.CJACode = "ServicesTrialHours";
  // A quarter hour shows the rounding: 2.25 hours count as 2.3, and 2.3 × 164 = 377.20. Unrounded
  // hours would give 369.00, so the totals below hold only if the hours are rounded before they
  // are multiplied.
  service.Units = 2.25f;
  service.Rate = 164;
  // A skipped slip worth $99 must leave the totals alone; if it counted, the grand total would be
  // 476.20 instead of 377.20.
  Slip skipped;
  skipped.Units = 1;
  skipped.Rate = 99;
  bill.ServiceSlips = {service};
  bill.SkippedSlips = {skipped};
  ASSERT_TRUE(app.UpdateBill({0, bill}));

  auto answer = call("GetBillSummary", {Json{{"BillId", 0}}});
  ASSERT_TRUE(answer) << answer.error().message;
  auto json = parseJson(*answer);
  ASSERT_TRUE(json);
  EXPECT_EQ((*json)["VoucherType"], "CJA-20");
  EXPECT_DOUBLE_EQ((*json)["ServicesTotal"].get<double>(), 377.2);
  EXPECT_DOUBLE_EQ((*json)["GrandTotal"].get<double>(), 377.2);
  EXPECT_TRUE((*json)["Maximum"].is_null());
  // The index fixes the place of trial hours among the rows, so reordering the categories of the
  // summary breaks this test even when the amounts stay right.
  const Json& trial = (*json)["Rows"][3];
  EXPECT_EQ(trial["Category"], "ServicesTrialHours");
  EXPECT_DOUBLE_EQ(trial["Hours"].get<double>(), 2.3);

  // Only bill 0 was created, so id 1 is the first that does not exist.
  auto missing = call("GetBillSummary", {Json{{"BillId", 1}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "bill not found");
}

// With a kind of representation the summary holds the services of the bill and of the other bills
// of its appointment to the maximum in force on their latest day of work, as the health check does.
TEST_F(BillSummaryOperation, AnswersTheMaximumAndTheServicesOfTheAppointmentHeldToIt) {
  const Slip service = trialHours(50);
  // Two bills with the same slip, 50 × 164 = 8,200 each, are tied together by nothing but the
  // appointment id they share.
  for (BillId id : {0u, 1u}) {
    ASSERT_TRUE(app.CreateBill({"CJA-20"}));
    Bill bill = app.GetBill({id}).value();
    bill.Appointment.Id = "4711";
    bill.ServiceSlips = {service};
    ASSERT_TRUE(app.UpdateBill({id, bill}));
  }

  auto without = parseJson(call("GetBillSummary", {Json{{"BillId", 0}}}).value());
  ASSERT_TRUE(without);
  EXPECT_TRUE((*without)["Maximum"].is_null()) << "no kind of representation, nothing to hold the services to";

  // Setting the kind on bill 0 is the only change between the two summaries, so the maximum that
  // now appears comes from it.
  ASSERT_TRUE(call("SetRepresentationKind", {Json{{"BillId", 0}, {"Kind", "felony"}}}));
  auto with = parseJson(call("GetBillSummary", {Json{{"BillId", 0}}}).value());
  ASSERT_TRUE(with);
  EXPECT_DOUBLE_EQ((*with)["Maximum"].get<double>(), 13600);
  EXPECT_EQ((*with)["MaximumFor"], "a felony");
  EXPECT_DOUBLE_EQ((*with)["ServicesTotal"].get<double>(), 8200);
  // The bill's own 8,200 lies under the maximum of 13,600, but both bills of the appointment
  // together make 16,400 and exceed it. The two totals are therefore separate fields, and the
  // count of bills tells how many went into the larger one.
  EXPECT_DOUBLE_EQ((*with)["CountedServicesTotal"].get<double>(), 16400);
  EXPECT_EQ((*with)["CountedBills"], 2);
}

// The statement goes to the Downloads folder under a new name each time: an earlier statement (or
// any file of that name) is never replaced.
TEST_F(BillSummaryOperation, SavesTheStatementInDownloadsWithoutReplacingAnything) {
  ASSERT_TRUE(app.CreateBill({"CJA-20"}));
  Bill bill = app.GetBill({0}).value();
  // The colon in this case number shows how the file name is built: the names expected below have
  // a hyphen in its place.
  bill.Appointment.CaseNumber = "1:24-cr-00012";
  bill.ServiceSlips = {trialHours(2)};
  ASSERT_TRUE(app.UpdateBill({0, bill}));

  // On Linux this is the folder XDG_DOWNLOAD_DIR names for the test; TempHome sets the variable
  // without making the folder.
  const auto downloads = home.root() / "downloads";
  std::vector<std::string> names;
  // The same bill is exported twice with no change between, so both statements ask for the same
  // name and the second has to take the " (2)" form.
  for (int i = 0; i < 2; ++i) {
    auto answer = call("ExportBillStatement", {Json{{"BillId", 0}}});
    ASSERT_TRUE(answer) << answer.error().message;
    auto path = parseJson(*answer);
    ASSERT_TRUE(path && path->is_string());
    const std::filesystem::path saved(path->get<std::string>());
    EXPECT_EQ(saved.parent_path(), downloads);
    names.push_back(saved.filename().string());
    auto workbook = imports::xlsx::Workbook::open(platform::readWholeFile(saved).value_or(""));
    ASSERT_TRUE(workbook) << workbook.error().message;
    EXPECT_EQ(workbook->sheetNames(), (std::vector<std::string>{"Summary", "Services", "Expenses"}));
    auto services = workbook->rows(1);
    // Sheets count from 0, so this is "Services". The size is asserted first because the next
    // check reads the sixth row directly.
    ASSERT_TRUE(services && services->size() > 5);
    // Two hours at $164 make $328.00, compared as the text the cell shows and not as a number.
    EXPECT_EQ((*services)[5][5], "$328.00");
  }
  EXPECT_EQ(names, (std::vector<std::string>{"Itemized statement 1-24-cr-00012 CJA-20.xlsx",
                                             "Itemized statement 1-24-cr-00012 CJA-20 (2).xlsx"}));

  auto missing = call("ExportBillStatement", {Json{{"BillId", 1}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "bill not found");

  // A Downloads folder that cannot be made is a plain failure, not a file saved elsewhere.
  std::filesystem::remove_all(downloads);
  // A plain file now holds the folder's name, so the folder can be neither found nor created. The
  // folder and both statements had to be removed first, as a file cannot replace a folder that has
  // contents.
  ASSERT_TRUE(platform::replaceFileAtomically(downloads, "in the way"));
  auto blocked = call("ExportBillStatement", {Json{{"BillId", 0}}});
  ASSERT_FALSE(blocked);
  // Only the opening of the message is fixed, since the reason in the brackets may differ between
  // systems.
  EXPECT_TRUE(blocked.error().message.starts_with("The statement could not be saved in your Downloads folder ("))
      << blocked.error().message;
  EXPECT_NE(blocked.error().message.find("\n"), std::string::npos) << "the reason for support follows the sentence";
}

}  // namespace
}  // namespace quorvel
