// Which slips of a bill the lines already on a voucher hold.
#include "app/voucher_lines.hpp"

#include <gtest/gtest.h>

#include "support/scoped.hpp"

namespace quorvel {
namespace {

Slip slip(int month, int day, const char* code, float units, float rate, const char* description) {
  Slip s;
  s.Date = TimePoint::local(2024, month, day);
  s.CJACode = code;
  s.Units = units;
  s.Rate = rate;
  s.Description = description;
  return s;
}

Json line(const char* code, const char* date, const char* description, const char* quantity, const char* rate,
          const char* amount, bool services = true) {
  return Json{{"CJACode", code}, {"Date", date},     {"Description", description},
              {services ? "Hours" : "Miles", quantity}, {"Rate", rate}, {"Amount", amount}};
}

class VoucherLines : public ::testing::Test {
 protected:
  testing::ScopedTimeZone zone{"America/New_York"};

  std::vector<bool> found(const VoucherType& type, const List<Slip>& slips, const Json& lines, bool services = true) {
    return slipsAlreadyOnVoucher(type, slips, voucherLinesFrom(lines, services), services);
  }
};

// A line shows what was typed its own way: leading zeros, numbers with or without decimals, line
// breaks as the grid renders them. Accents are kept as they are.
TEST_F(VoucherLines, ALineHoldsTheSlipTypedIntoIt) {
  const Slip typed = slip(1, 2, "ServicesTrialHours", 1.5f, 172, "Met the client at the caf\u00e9\r\nabout the plea");
  const Json shown = Json::array({line("ServicesTrialHours", "01/02/2024", "Met the client at the caf\u00e9 \n about the plea",
                                       "1.50", "$172.00", "$258.00")});
  EXPECT_EQ(found("CJA-20", {typed}, shown), std::vector<bool>{true});

  struct Case {
    const char* what;
    Json line;
  };
  const Case different[] = {
      {"another day", line("ServicesTrialHours", "1/3/2024", "Met the client at the caf\u00e9 about the plea", "1.5", "", "")},
      {"another code", line("ServicesMotionHours", "1/2/2024", "Met the client at the caf\u00e9 about the plea", "1.5", "", "")},
      {"other hours", line("ServicesTrialHours", "1/2/2024", "Met the client at the caf\u00e9 about the plea", "1.6", "", "")},
      {"another description", line("ServicesTrialHours", "1/2/2024", "Met the client at the cafe about the plea", "1.5", "", "")},
      {"no date", line("ServicesTrialHours", "", "Met the client at the caf\u00e9 about the plea", "1.5", "", "")},
      {"unreadable hours", line("ServicesTrialHours", "1/2/2024", "Met the client at the caf\u00e9 about the plea", "1.5h", "", "")},
  };
  for (const auto& c : different) {
    EXPECT_EQ(found("CJA-20", {typed}, Json::array({c.line})), std::vector<bool>{false}) << c.what;
  }
}

// The court sets the rate of CJA-20 and CJA-30 services, and CJA-21 and CJA-31 vouchers take no
// service type: only what is typed counts.
TEST_F(VoucherLines, OnlyWhatIsTypedIsCompared) {
  const Slip service = slip(3, 4, "ServicesRecordHours", 2, 99.9f, "Interview");
  const Json otherRate = Json::array({line("ServicesRecordHours", "3/4/2024", "Interview", "2", "175", "350")});
  EXPECT_EQ(found("CJA-30", {service}, otherRate), std::vector<bool>{true});
  EXPECT_EQ(found("CJA-21", {service}, otherRate), std::vector<bool>{false});
  const Json noType = Json::array({line("", "3/4/2024", "Interview", "2", "99.9", "199.80")});
  EXPECT_EQ(found("CJA-21", {service}, noType), std::vector<bool>{true});
  EXPECT_EQ(found("CJA-20", {service}, noType), std::vector<bool>{false});

  // Expenses: miles for travel by car, the amount (units times rate) for the rest.
  const Slip miles = slip(5, 6, "ExpensesTravelMiles", 42, 0.7f, "Court and back");
  const Slip copies = slip(5, 6, "ExpensesPhotocopies", 3, 411.5f, "Copies");
  const Json expenses = Json::array({line("ExpensesPhotocopies", "5/6/2024", "Copies", "", "", "$1,234.50", false),
                                     line("ExpensesTravelMiles", "5/6/2024", "Court and back", "42", "0.7", "29.40", false)});
  EXPECT_EQ(found("CJA-20", {miles, copies}, expenses, false), (std::vector<bool>{true, true}));
  const Json otherAmount = Json::array({line("ExpensesPhotocopies", "5/6/2024", "Copies", "", "", "1234.00", false)});
  EXPECT_EQ(found("CJA-20", {copies}, otherAmount, false), std::vector<bool>{false});
}

// Each line stands for one slip: of three equal slips, two equal lines hold two, and the third is
// entered; lines that hold no slip are left alone.
TEST_F(VoucherLines, EqualSlipsAreCountedOneLineEach) {
  const Slip research = slip(7, 8, "ServicesResearchWritingHours", 1, 172, "Research");
  const Json lines = Json::array({line("ServicesResearchWritingHours", "7/8/2024", "Research", "1", "", ""),
                                  line("ServicesInterviewHours", "7/8/2024", "Someone else's line", "3", "", ""),
                                  line("ServicesResearchWritingHours", "7/8/2024", "Research", "1.0", "", "")});
  EXPECT_EQ(found("CJA-20", {research, research, research}, lines), (std::vector<bool>{true, true, false}));
  EXPECT_EQ(found("CJA-20", {}, lines), std::vector<bool>{});
}

TEST_F(VoucherLines, AnswersThatAreNoLinesAreReadAsNone) {
  for (const Json& answer : {Json(), Json("lines"), Json::object(), Json::array({1, "x", nullptr})}) {
    EXPECT_TRUE(voucherLinesFrom(answer, true).empty()) << answer.dump();
  }
  const auto lines = voucherLinesFrom(Json::array({Json{{"Date", 5}, {"Miles", "12"}}}), false);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].date, "");
  EXPECT_EQ(lines[0].quantity, "12");
}

}  // namespace
}  // namespace quorvel
