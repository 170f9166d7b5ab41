#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/operations.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {
using testing::TempHome;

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
  service.Units = 2.25f;
  service.Rate = 164;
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
  const Json& trial = (*json)["Rows"][3];
  EXPECT_EQ(trial["Category"], "ServicesTrialHours");
  EXPECT_DOUBLE_EQ(trial["Hours"].get<double>(), 2.3);

  auto missing = call("GetBillSummary", {Json{{"BillId", 1}}});
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "bill not found");
}

}  // namespace
}  // namespace quorvel
