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

// The page's service types: the codes of data.json's list and their names.
Json serviceTypes() {
  return Json::array({Json{{"value", "ServicesInterviewHours"}, {"text", "Interviews and Conferences"}},
                      Json{{"value", "ServicesTrialHours"}, {"text", "Trial"}},
                      Json{{"value", "ServicesMotionHours"}, {"text", "Motion Hearings"}}});
}

class VoucherLines : public ::testing::Test {
 protected:
  testing::ScopedTimeZone zone{"America/New_York"};

  std::vector<SlipOnVoucher> matched(const VoucherType& type, const List<Slip>& slips, const Json& lines,
                                     const Json& types = serviceTypes(), bool services = true) {
    auto grid = voucherGridFrom(Json{{"values", lines}, {"types", types}}, services);
    EXPECT_TRUE(grid.has_value());
    return grid ? slipsAlreadyOnVoucher(type, slips, *grid, services) : std::vector<SlipOnVoucher>();
  }
  std::vector<bool> found(const VoucherType& type, const List<Slip>& slips, const Json& lines, bool services = true) {
    std::vector<bool> out;
    for (const auto& slip : matched(type, slips, lines, services ? serviceTypes() : Json::array(), services)) {
      out.push_back(slip.found);
    }
    return out;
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
  // Where a type is chosen, a line of another type holds nothing (an empty cell names no type:
  // there the rest decides, see below).
  const Json otherType = Json::array({line("ServicesTrialHours", "3/4/2024", "Interview", "2", "99.9", "199.80")});
  EXPECT_EQ(found("CJA-21", {service}, otherType), std::vector<bool>{true});
  EXPECT_EQ(found("CJA-20", {service}, otherType), std::vector<bool>{false});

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

// A grid shows the type by its code or by the page's name for it, in any case and spacing. A cell
// that names another type holds nothing; a cell that names no type at all is passed over for the
// type, and the rest decides.
TEST_F(VoucherLines, ALineNamesItsTypeByCodeOrByThePagesName) {
  const Slip interview = slip(4, 5, "ServicesInterviewHours", 0.5f, 172, "Called the client");
  struct Case {
    const char* cell;
    bool found;
    bool typeUnread;
  };
  const Case cases[] = {
      {"ServicesInterviewHours", true, false},
      {"  servicesinterviewHOURS ", true, false},
      {"Interviews and Conferences", true, false},
      {"interviews\n  AND\u00a0conferences ", true, false},
      {"Trial", false, false},                  // another type's name
      {"ServicesTrialHours", false, false},     // another type's code
      {"ServicesSentencingHours", false, false},  // a code the page does not list is still a code
      {"Interviews & Conferences", true, true},  // no type the page lists: recognised by the rest
      {"", true, true},
  };
  for (const auto& c : cases) {
    const Json lines = Json::array({line(c.cell, "4/5/2024", "Called the client", "0.5", "172", "86.00")});
    const auto result = matched("CJA-20", {interview}, lines);
    ASSERT_EQ(result.size(), 1u);
    EXPECT_EQ(result[0].found, c.found) << "'" << c.cell << "'";
    EXPECT_EQ(result[0].unreadType.has_value(), c.typeUnread) << "'" << c.cell << "'";
  }
  // A cell naming no type holds a slip only when everything else matches.
  const Json otherHours = Json::array({line("Interviews & Conferences", "4/5/2024", "Called the client", "0.6", "", "")});
  EXPECT_FALSE(matched("CJA-20", {interview}, otherHours)[0].found);
  const Json otherDay = Json::array({line("Interviews & Conferences", "4/6/2024", "Called the client", "0.5", "", "")});
  EXPECT_FALSE(matched("CJA-20", {interview}, otherDay)[0].found);
  // Without the page's list only codes can be read, and names are passed over for the type.
  const Json named = Json::array({line("Trial", "4/5/2024", "Called the client", "0.5", "", "")});
  const auto withoutList = matched("CJA-20", {interview}, named, Json::array());
  EXPECT_TRUE(withoutList[0].found);
  EXPECT_EQ(withoutList[0].unreadType, "Trial");
  EXPECT_FALSE(matched("CJA-20", {interview}, named)[0].found) << "with the list, Trial is another type";

  // Expenses are named the same way, by the expense list.
  const Slip postage = slip(4, 5, "ExpensesPostage", 1, 12.5f, "Stamps");
  const Json postageTypes = Json::array({Json{{"value", "ExpensesPostage"}, {"text", "Postage"}}});
  const Json postageLine = Json::array({line("POSTAGE", "4/5/2024", "Stamps", "", "", "12.50", false)});
  const auto expense = matched("CJA-20", {postage}, postageLine, postageTypes, false);
  EXPECT_TRUE(expense[0].found);
  EXPECT_FALSE(expense[0].unreadType);
}

// Lines whose type was read go to their slips first; only the slips left over are given lines
// whose type could not be read, and each line still stands for one slip.
TEST_F(VoucherLines, LinesWithAReadTypeAreGivenOutFirst) {
  const Slip interview = slip(6, 7, "ServicesInterviewHours", 1, 172, "Same words");
  const Slip motion = slip(6, 7, "ServicesMotionHours", 1, 172, "Same words");
  // Taken in order, the interview would take the unreadable line and the motion would find none.
  const Json lines = Json::array({line("Interviews/Conf.", "6/7/2024", "Same words", "1", "", ""),
                                  line("Interviews and Conferences", "6/7/2024", "Same words", "1", "", "")});
  const auto result = matched("CJA-20", {interview, motion}, lines);
  ASSERT_EQ(result.size(), 2u);
  EXPECT_TRUE(result[0].found);
  EXPECT_FALSE(result[0].unreadType);
  EXPECT_TRUE(result[1].found);
  EXPECT_EQ(result[1].unreadType, "Interviews/Conf.");

  // Two equal slips, one line each.
  const Json one = Json::array({line("Interviews/Conf.", "6/7/2024", "Same words", "1", "", "")});
  EXPECT_EQ(found("CJA-20", {interview, interview}, one), (std::vector<bool>{true, false}));
  // Where no type is chosen (CJA-21), the type cell is never looked at.
  const Slip investigator = slip(6, 7, "ServicesInterviewHours", 1, 95.5f, "Same words");
  const Json rated = Json::array({line("whatever", "6/7/2024", "Same words", "1", "95.5", "")});
  const auto unrated = matched("CJA-21", {investigator}, rated);
  EXPECT_TRUE(unrated[0].found);
  EXPECT_FALSE(unrated[0].unreadType);
}

// The reader's answer comes from the page: a list of lines must be there, and the type list is
// taken only as far as it is well formed and within bounds. Hostile texts stay plain texts.
TEST_F(VoucherLines, AnswersAreReadWithinBounds) {
  for (const Json& answer : {Json(), Json::array(), Json::object(), Json{{"values", "lines"}}, Json{{"types", serviceTypes()}}}) {
    EXPECT_FALSE(voucherGridFrom(answer, true)) << answer.dump();
  }
  const auto noTypes = voucherGridFrom(Json{{"values", Json::array()}, {"types", "Trial"}}, true);
  ASSERT_TRUE(noTypes);
  EXPECT_TRUE(noTypes->types.empty());

  const std::string markup = "<img src=x onerror=alert(1)>";
  Json types = Json::array({Json{{"value", "ServicesTrialHours"}, {"text", std::string(kMaxVoucherTypeText + 1, 'T')}},
                            Json{{"value", ""}, {"text", "No value"}},
                            Json{{"value", 17}, {"text", markup}},
                            Json{{"value", Json::object()}, {"text", "Object"}},
                            "not an item",
                            Json{{"value", "ServicesMotionHours"}, {"text", Json::array({"Motion"})}}});
  for (std::size_t i = 0; i < kMaxVoucherTypes; ++i) types.push_back(Json{{"value", fmt::format("Extra{}", i)}, {"text", "x"}});
  const auto grid = voucherGridFrom(Json{{"values", Json::array()}, {"types", types}}, true);
  ASSERT_TRUE(grid);
  ASSERT_EQ(grid->types.size(), kMaxVoucherTypes);
  EXPECT_EQ(grid->types[0].value, "ServicesTrialHours");
  EXPECT_EQ(grid->types[0].text, "") << "an overlong name names nothing";
  EXPECT_EQ(grid->types[1].value, "17");
  EXPECT_EQ(grid->types[1].text, markup);
  EXPECT_EQ(grid->types[2].value, "ServicesMotionHours");
  EXPECT_EQ(grid->types[2].text, "");
  EXPECT_EQ(grid->types.back().value, fmt::format("Extra{}", kMaxVoucherTypes - 4));

  // An overlong type cell is reported cut, between characters.
  const Slip trial = slip(1, 2, "ServicesTrialHours", 1, 172, "Trial");
  std::string cell = "x";
  while (cell.size() < 3 * kMaxVoucherTypeText) cell += "\u00e9";
  const auto result = matched("CJA-20", {trial}, Json::array({line(cell.c_str(), "1/2/2024", "Trial", "1", "", "")}));
  ASSERT_TRUE(result[0].unreadType);
  EXPECT_LE(result[0].unreadType->size(), kMaxVoucherTypeText);
  EXPECT_TRUE(cell.starts_with(*result[0].unreadType));
  EXPECT_NO_THROW((void)Json(*result[0].unreadType).dump()) << "the cut ends inside a character";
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
