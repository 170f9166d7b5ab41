/*
 * Edits the slips of a stored bill and checks both the resulting lists and the bytes of the bills
 * file. Every test of the fixture starts from the same six slips on bill 0, changes them through
 * App directly or through callOperation with JSON, and reads the bill back from the app. Slips are
 * addressed by list name and position, so deleting or moving one shifts those after it. Refused
 * requests are compared with a copy of the file taken just before, which shows that nothing was
 * stored.
 */
#include <time.h>

#include <cstdlib>
#include <string>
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

Slip slip(const char* type, const char* description, TimePoint date, float units, float rate,
          const char* code = "", const char* category = "") {
  Slip s;
  s.Date = date;
  s.Type = type;
  s.Category = category;
  s.CJACode = code;
  s.Units = units;
  s.Rate = rate;
  s.Description = description;
  return s;
}

// Descriptions are unique within the fixture's bill, so comparing them checks which slips are left
// and in what order.
std::vector<std::string> descriptions(const List<Slip>& slips) {
  std::vector<std::string> out;
  for (const Slip& s : slips) out.push_back(s.Description);
  return out;
}

using Texts = std::vector<std::string>;

// Returns a reference into the bill, which must therefore be kept in a variable while the list is
// used. Any type other than the two named gives the skipped list.
const List<Slip>& listOf(const Bill& bill, std::string_view type) {
  if (type == "Service") return bill.ServiceSlips;
  if (type == "Expense") return bill.ExpenseSlips;
  return bill.SkippedSlips;
}

// One CJA-20 bill (position 0) with three service, two expense and one skipped slip, all dated in
// 2023, when the built-in tables price an hour at 164 and a mile at 0.655.
class SlipEditing : public ::testing::Test {
 protected:
  void SetUp() override {
    Bill bill = newBill("CJA-20");
    const TimePoint day = TimePoint::local(2023, 9, 15);
    // Only s0, e1 and k0 carry a code and a category; the tests that move slips rely on both kinds
    // being present.
    bill.ServiceSlips = {slip("Service", "s0", day, 1, 164, "ServicesMotionHours", "Court"),
                         slip("Service", "s1", day, 2, 164), slip("Service", "s2", day, 3, 164)};
    bill.ExpenseSlips = {slip("Expense", "e0", day, 10, 1), slip("Expense", "e1", day, 20, 0.655f, "ExpensesTravelMiles", "Mileage")};
    bill.SkippedSlips = {slip("Skipped", "k0", day, 5, 2, "ExpensesPostage", "Postage")};
    // CreateBill makes the entry at position 0, and UpdateBill then replaces it with the prepared
    // bill.
    ASSERT_TRUE(app.CreateBill({"CJA-20"}));
    ASSERT_TRUE(app.UpdateBill({0, bill}));
  }

  Bill bill() { return app.GetBill({0}).value(); }
  // The raw bytes reveal any change in the stored text, even one that would read back as an equal
  // bill.
  std::string billsBytes() { return readFile(home.settingsFile("bills")); }
  // Takes the route by operation name and JSON argument, so the reading of requests and the text
  // of errors are tested along with the operation.
  Result<std::string> call(std::string_view name, const char* json) {
    std::vector<Json> args{Json::parse(json)};
    return callOperation(app, name, args);
  }

  TempHome home;
  // Declared before app, so the zone is set when the app is built. The fixture's slip dates are
  // local ones.
  ScopedTimeZone zone{"America/New_York"};
  App app;
};

TEST_F(SlipEditing, DeleteAllSlipsThroughTheRegistry) {
  struct Case {
    const char* request;
    Texts service, expense, skipped;
  };
  const Case cases[] = {
      // Both lists absent, or null: everything goes, skipped slips included.
      {R"({"billid":0})", {}, {}, {}},
      {R"({"BILLID":0,"serviceslipids":null,"EXPENSESLIPIDS":null})", {}, {}, {}},
      // One list given: only its slips go; skipped slips stay.
      {R"({"billId":0,"serviceSlipIds":[0,2]})", {"s1"}, {"e0", "e1"}, {"k0"}},
      {R"({"billId":0,"expenseSlipIds":[1]})", {"s0", "s1", "s2"}, {"e0"}, {"k0"}},
      // Repeated indexes and indexes past the end change nothing more.
      {R"({"billId":0,"serviceSlipIds":[1,1,7],"expenseSlipIds":[0,2]})", {"s0", "s2"}, {"e1"}, {"k0"}},
      // Both present but empty: nothing is removed.
      {R"({"billId":0,"serviceSlipIds":[],"expenseSlipIds":[]})", {"s0", "s1", "s2"}, {"e0", "e1"}, {"k0"}},
  };
  const Bill original = bill();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    // Puts all six slips back, since the case before may have deleted some.
    ASSERT_TRUE(app.UpdateBill({0, original}));
    ASSERT_EQ(call("DeleteAllSlips", c.request).value(), "null");
    const Bill after = bill();
    EXPECT_EQ(descriptions(after.ServiceSlips), c.service);
    EXPECT_EQ(descriptions(after.ExpenseSlips), c.expense);
    EXPECT_EQ(descriptions(after.SkippedSlips), c.skipped);
    // An emptied list stays a list, never absent.
    EXPECT_FALSE(after.ServiceSlips.isNull());
    EXPECT_FALSE(after.SkippedSlips.isNull());
  }
}

TEST_F(SlipEditing, DeleteAllSlipsWithEmptyListsStillWritesTheFile) {
  // Store the same bills in a spaced-out form: only a rewrite turns it back into compact JSON.
  const std::string spaced = " " + toJson(BillsSettings{List<Bill>{bill()}}) + " ";
  ASSERT_TRUE(writeSettingsBytes("bills", spaced));
  DeleteAllSlipsRequest request;
  // The lists must be present and empty: leaving both absent would mean deleting every slip.
  request.ServiceSlipIds = List<SlipId>::makeEmpty();
  request.ExpenseSlipIds = List<SlipId>::makeEmpty();
  ASSERT_TRUE(app.DeleteAllSlips(request));
  // The expected text is the stored one without its first and last character, the two added
  // spaces.
  EXPECT_EQ(readSettingsBytes("bills").value(), spaced.substr(1, spaced.size() - 2));
}

TEST_F(SlipEditing, DeletingASlipMovesTheLaterOnesUp) {
  ASSERT_TRUE(app.DeleteSlip({0, 0, "Service"}));
  EXPECT_EQ(descriptions(bill().ServiceSlips), (Texts{"s1", "s2"}));
  // The former slip 1 is now slip 0.
  ASSERT_TRUE(app.DeleteSlip({0, 0, "Service"}));
  EXPECT_EQ(descriptions(bill().ServiceSlips), (Texts{"s2"}));
  ASSERT_TRUE(app.DeleteSlip({0, 0, "Skipped"}));
  ASSERT_TRUE(app.DeleteSlip({0, 1, "Expense"}));
  const Bill after = bill();
  EXPECT_TRUE(after.SkippedSlips.empty());
  // The skipped list had a single slip; removing it leaves an empty list and not a null one.
  EXPECT_FALSE(after.SkippedSlips.isNull());
  EXPECT_EQ(descriptions(after.ExpenseSlips), (Texts{"e0"}));
}

// A moved slip keeps every field but its type and perhaps its code: its own code when the new list
// offers it, else the one the user's mappings remember for its category in that list, else none.
TEST_F(SlipEditing, MovedSlipsChangeTypeAndTakeACodeTheNewListOffers) {
  struct Case {
    const char* name;
    const char* from;
    SlipId id;
    const char* to;  // the list the slip lands at the end of
    std::vector<std::pair<const char*, Mappings>> mappings;
    const char* code;  // the code it carries there
  };
  // The code column is what decides each case. For example e1 has the code ExpensesTravelMiles and
  // the category "Mileage": moved to the services it loses the code, unless the Service mappings
  // hold "Mileage" with a code that list offers.
  const Case cases[] = {
      {"a skipped slip's expense code is an expense code", "Skipped", 0, "Expense", {}, "ExpensesPostage"},
      {"the code it had is kept over a mapping", "Skipped", 0, "Expense",
       {{"Expense", {{"Postage", "ExpensesOtherExpenses"}}}}, "ExpensesPostage"},
      {"no service code for an expense code, nothing remembered", "Expense", 1, "Service", {}, ""},
      {"the category's service mapping", "Expense", 1, "Service",
       {{"Service", {{"Mileage", "ServicesMotionHours"}}}}, "ServicesMotionHours"},
      {"the category's expense mapping", "Service", 0, "Expense",
       {{"Expense", {{"Court", "ExpensesTravelMisc"}}}, {"Service", {{"Court", "ServicesMotionHours"}}}},
       "ExpensesTravelMisc"},
      {"a mapping of the old list does not apply", "Service", 0, "Expense",
       {{"Service", {{"Court", "ServicesMotionHours"}}}}, ""},
      {"a remembered code the list does not offer is no code", "Service", 0, "Expense",
       {{"Expense", {{"Court", "ServicesMotionHours"}}}}, ""},
      {"a slip without a category takes no mapping", "Service", 1, "Expense",
       {{"Expense", {{"", "ExpensesTravelMisc"}}}}, ""},
  };
  const Bill original = bill();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_TRUE(app.UpdateBill({0, original}));
    UserSettings user = CreateOrReadUserSettings().value;
    // The settings outlive a case, so the mappings of the one before must be cleared first.
    user.Mappings.clear();
    for (const auto& [type, table] : c.mappings) user.Mappings[type] = table;
    ASSERT_TRUE(WriteUserSettings(user));
    const Slip moving = listOf(original, c.from)[c.id];
    ASSERT_TRUE(app.MoveSlip({0, c.id, c.from}));
    const Bill after = bill();
    const List<Slip>& target = listOf(after, c.to);
    ASSERT_FALSE(target.empty());
    Slip expected = moving;
    expected.Type = c.to;
    expected.CJACode = c.code;  // the rate is not recomputed: a mileage rate stays as it was
    // The whole slip is compared, so a change to its date, units, rate or any other field would
    // fail as well.
    EXPECT_EQ(target.back(), expected);
    // Still 3 + 2 + 1 = 6 slips: the moved one was neither lost nor left behind as a copy.
    const std::size_t total = after.ServiceSlips.size() + after.ExpenseSlips.size() + after.SkippedSlips.size();
    EXPECT_EQ(total, 6u);
  }
}

TEST_F(SlipEditing, MovingDropsTheSlipFromItsListInOrder) {
  ASSERT_TRUE(app.MoveSlip({0, 1, "Service"}));
  const Bill after = bill();
  EXPECT_EQ(descriptions(after.ServiceSlips), (Texts{"s0", "s2"}));
  EXPECT_EQ(descriptions(after.ExpenseSlips), (Texts{"e0", "e1", "s1"}));
}

TEST_F(SlipEditing, UpdateSlipStoresTheFieldsAndKeepsAnUnreadableDate) {
  const TimePoint oldDate = bill().ExpenseSlips[0].Date;
  // The field names are written in lower case on purpose; requests are read without regard to
  // case, though the list name "Expense" is not.
  ASSERT_EQ(call("UpdateSlip",
                 R"({"billid":0,"slipid":0,"sliptype":"Expense","date":"not a date","units":3.5,"rate":12.25,
                     "description":"Copies"})")
                .value(),
            "null");
  Slip edited = bill().ExpenseSlips[0];
  EXPECT_EQ(edited.Date, oldDate);
  EXPECT_EQ(edited.Units, 3.5f);
  EXPECT_EQ(edited.Rate, 12.25f);  // not a mileage slip: the rate typed in stays
  EXPECT_EQ(edited.Description, "Copies");
  EXPECT_EQ(edited.Type, "Expense");

  // A date written out in words is accepted too and stands for that day in the local zone.
  ASSERT_TRUE(app.UpdateSlip({0, 0, "Expense", "March 3, 2022", 1, 2, "Copies"}));
  edited = bill().ExpenseSlips[0];
  EXPECT_TRUE(edited.Date.identical(TimePoint::local(2022, 3, 3)));
}

TEST_F(SlipEditing, UpdateSlipPricesFromTheRateTables) {
  struct Case {
    const char* what;
    const char* type;
    SlipId id;
    const char* date;
    float requested;
    float stored;
  };
  // The requested rate of 99 for services differs from any expected result, so the stored one must
  // come from the tables: 164 for a day in 2023, 148 for one in 2019. "someday" cannot be read, so
  // the slip's old date in 2023 picks the rate.
  const Case cases[] = {
      {"service inside a period takes its rate", "Service", 1, "2023-09-20", 99, 164},
      {"service moved into an earlier period", "Service", 1, "9/15/2019", 99, 148},
      {"service with an unreadable date, period of its old date", "Service", 2, "someday", 99, 164},
      {"mileage expense takes the mileage rate", "Expense", 1, "2022-08-01", 1, 0.625f},
      {"other expense keeps the rate typed in", "Expense", 0, "2022-08-01", 1.5f, 1.5f},
      {"skipped slip with another code keeps its rate", "Skipped", 0, "2022-08-01", 3, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // The bill is not restored between cases, so earlier edits remain. Each case therefore checks
    // only the slip it has just changed.
    ASSERT_TRUE(app.UpdateSlip({0, c.id, c.type, c.date, 2, c.requested, "edited"}));
    const Bill after = bill();
    const List<Slip>& slips = listOf(after, c.type);
    EXPECT_EQ(slips[c.id].Rate, c.stored);
    EXPECT_EQ(slips[c.id].Units, 2.0f);
  }
}

TEST_F(SlipEditing, UpdateSlipRepricesTheWholeServiceList) {
  Bill edited = bill();
  // Slips 0 and 2 get wrong rates, and only slip 1 is then edited; all three must come out at 164.
  edited.ServiceSlips[0].Rate = 10;
  edited.ServiceSlips[2].Rate = 20;
  ASSERT_TRUE(app.UpdateBill({0, edited}));
  ASSERT_TRUE(app.UpdateSlip({0, 1, "Service", "2023-09-15", 1, 1, "s1"}));
  for (const Slip& s : bill().ServiceSlips) EXPECT_EQ(s.Rate, 164.0f) << s.Description;
}

TEST_F(SlipEditing, RoundingForTheEntryChangesOnlyTheChosenSlipsAndPricesThemAgain) {
  Bill b = bill();
  b.ServiceSlips[1].Units = 2.25f;
  b.ServiceSlips[1].Rate = 1;  // priced by hand
  b.ServiceSlips[2].Units = 0.05f;
  b.ExpenseSlips[0].Units = 3;
  // Makes an amount of 3 x 0.655 = 1.965, which does not end on a whole cent.
  b.ExpenseSlips[0].Rate = 0.655f;
  ASSERT_TRUE(app.UpdateBill({0, b}));
  const std::string before = billsBytes();
  // Index 1 is valid and 9 is not. The request is refused as a whole, so slip 1 must not be
  // rounded either.
  EXPECT_EQ(call("RoundSlipsForEntry", R"({"BillId":0,"SlipType":"Service","SlipIds":[1,9]})").error().message,
            "slip not found");
  EXPECT_EQ(call("RoundSlipsForEntry", R"({"BillId":0,"SlipType":"Skipped","SlipIds":[0]})").error().message,
            "unsupported slip type");
  EXPECT_EQ(billsBytes(), before);

  ASSERT_TRUE(call("RoundSlipsForEntry", R"({"BillId":0,"SlipType":"Service","SlipIds":[1]})"));
  ASSERT_TRUE(call("RoundSlipsForEntry", R"({"BillId":0,"SlipType":"Expense","SlipIds":[0]})"));
  const Bill after = bill();
  // 2.25 goes up to 2.3 here, not to the even digit 2.2.
  EXPECT_FLOAT_EQ(after.ServiceSlips[1].Units, 2.3f);
  EXPECT_FLOAT_EQ(after.ServiceSlips[1].Rate, 164) << "priced from the tables again";
  EXPECT_FLOAT_EQ(after.ServiceSlips[2].Units, 0.05f) << "a slip not chosen stays";
  // An amount is rounded to cents and held as one unit at that price.
  EXPECT_FLOAT_EQ(after.ExpenseSlips[0].Units, 1);
  // 1.965 becomes 1.97, so 3 units at 0.655 turn into 1 unit at 1.97.
  EXPECT_FLOAT_EQ(after.ExpenseSlips[0].Rate, 1.97f);
  EXPECT_EQ(after.ExpenseSlips[1], b.ExpenseSlips[1]);
}

TEST_F(SlipEditing, ARefusalIsRememberedUntilALaterUploadEntersTheSlip) {
  // Service 1 and expense 0 are not mentioned, and slips left out of the outcome keep the refusal
  // they had. Expense 1 is refused without a reason and gets a standard sentence.
  ASSERT_TRUE(call("RecordUploadOutcome",
                   R"({"BillId":0,"ServiceSlips":[{"Index":0,"Entered":true},
                       {"Index":2,"Entered":false,"Refusal":"Hours exceed the daily limit."}],
                       "ExpenseSlips":[{"Index":1,"Entered":false}]})"));
  Bill b = bill();
  EXPECT_EQ(b.ServiceSlips[2].Refusal, "Hours exceed the daily limit.");
  EXPECT_EQ(b.ExpenseSlips[1].Refusal, "eVoucher refused the line without giving a reason");
  EXPECT_EQ(b.ServiceSlips[0].Refusal, "");
  EXPECT_EQ(b.ServiceSlips[1].Refusal, "");

  // The next upload entered service 2 and never reached expense 1; a site's long reason is cut.
  const std::string longReason(2000, 'x');
  // Each entry holds the index, whether the slip was entered, and the refusal. The accented letter
  // takes two bytes, so 2002 bytes are sent and at most 510 may be stored.
  ASSERT_TRUE(app.RecordUploadOutcome({0, {{2, true, ""}, {1, false, "\xC3\xA9" + longReason}}, {}}));
  b = bill();
  EXPECT_EQ(b.ServiceSlips[2].Refusal, "");
  EXPECT_EQ(b.ExpenseSlips[1].Refusal, "eVoucher refused the line without giving a reason");
  EXPECT_LE(b.ServiceSlips[1].Refusal.size(), 510u);
  EXPECT_TRUE(b.ServiceSlips[1].Refusal.starts_with("\xC3\xA9xxx"));

  const std::string before = billsBytes();
  // The refusal for service 0 would be valid by itself, but expense 5 does not exist, so neither
  // is recorded.
  EXPECT_EQ(app.RecordUploadOutcome({0, {{0, false, "no"}}, {{5, true, ""}}}).error().message, "slip not found");
  EXPECT_EQ(app.RecordUploadOutcome({4, {}, {}}).error().message, "bill not found");
  EXPECT_EQ(billsBytes(), before);
}

TEST_F(SlipEditing, FailuresLeaveTheFileAsItWas) {
  struct Case {
    const char* operation;
    const char* request;
    const char* error;
  };
  // The missing indexes are the first ones past the end: 3 of three services, 2 of two expenses, 1
  // of one skipped slip. List names must match in case, so "service" and "SKIPPED" are refused.
  const Case cases[] = {
      {"DeleteAllSlips", R"({"BillId":1})", "bill not found"},
      {"DeleteSlip", R"({"BillId":1,"SlipId":0,"SlipType":"Service"})", "bill not found"},
      {"DeleteSlip", R"({"BillId":0,"SlipId":0,"SlipType":"service"})", "unsupported slip type"},
      {"DeleteSlip", R"({"BillId":0,"SlipId":3,"SlipType":"Service"})", "slip not found"},
      {"DeleteSlip", R"({"BillId":0,"SlipId":1,"SlipType":"Skipped"})", "slip not found"},
      {"MoveSlip", R"({"BillId":0,"SlipId":0,"SlipType":"service"})", "unsupported slip type"},
      {"MoveSlip", R"({"BillId":0,"SlipId":0,"SlipType":""})", "unsupported slip type"},
      {"MoveSlip", R"({"BillId":0,"SlipId":2,"SlipType":"Expense"})", "slip not found"},
      {"MoveSlip", R"({"BillId":5,"SlipId":0,"SlipType":"Expense"})", "bill not found"},
      {"UpdateSlip", R"({"BillId":0,"SlipId":0,"SlipType":"SKIPPED","Date":"2023-01-01"})", "unsupported slip type"},
      {"UpdateSlip", R"({"BillId":0,"SlipId":9,"SlipType":"Service","Date":"2023-01-01"})", "slip not found"},
      {"UpdateSlip", R"({"BillId":1,"SlipId":0,"SlipType":"Service"})", "bill not found"},
  };
  const std::string before = billsBytes();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.operation) + " " + c.request);
    auto result = call(c.operation, c.request);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().message, c.error);
    EXPECT_EQ(billsBytes(), before);
  }
}

TEST_F(SlipEditing, AStoreWithoutAListOfBillsIsNotOverwritten) {
  // This is valid JSON whose list of bills is null. Taking it for an empty list would give "bill
  // not found" instead of the load error expected below.
  ASSERT_TRUE(writeSettingsBytes("bills", R"({"bills":null})"));
  const std::string before = billsBytes();
  for (const char* operation : {"DeleteAllSlips", "DeleteSlip", "MoveSlip", "UpdateSlip"}) {
    auto result = call(operation, R"({"BillId":0,"SlipType":"Service"})");
    ASSERT_FALSE(result) << operation;
    EXPECT_EQ(result.error().message, "failed to load bills from disk") << operation;
  }
  // Checked once after all four operations: a write by any of them would have changed the bytes.
  EXPECT_EQ(billsBytes(), before);
}

}  // namespace
}  // namespace quorvel
