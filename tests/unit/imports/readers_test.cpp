// The four delimited-export readers, and validation and automatic mapping over their slips.
#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cstdint>
#include <random>

#include "common/logging.hpp"
#include "common/rates.hpp"
#include "imports/csv_readers.hpp"
#include "imports/import.hpp"
#include "support/scoped.hpp"
#include "support/temp_home.hpp"

namespace quorvel::imports {
namespace {

using quorvel::testing::TempHome;
using quorvel::testing::writeFile;

// Shared ground for the reader tests: a fixed time zone, the rates of one service and of mileage,
// and a temporary directory for the exports. A test builds its text with row(), and slips() writes
// it to disk through file() and drains a reader over it, so the readers run on real files.
class Readers : public ::testing::Test {
 protected:
  // The 164 and 0.655 expected further down come from these default tables for dates in September
  // 2023. A change to the default rates for that month has to be carried into those expectations.
  Readers() : zone_("America/New_York") {
    const RateSettings rates = NewDefaultRatesSettings();
    service_ = GetServiceRates(rates, "CJA-20");
    mileage_ = GetMileageRates(rates);
  }

  // The counter goes up before each use, giving export1.csv, export2.csv and so on, so a test that
  // writes several files does not overwrite an earlier one.
  std::string file(const std::string& content) {
    const auto path = home_.root() / ("export" + std::to_string(++files_) + ".csv");
    writeFile(path, content);
    return path.string();
  }

  // Every slip of a file (empty rows skipped); fails the test on a read error.
  std::vector<Slip> slips(std::string_view format, const std::string& content) {
    auto reader = NewReader(file(content), format, service_, mileage_);
    // EXPECT rather than ASSERT, because a fatal assertion needs a function returning void. That
    // is why the missing reader is checked again below, before it is dereferenced.
    EXPECT_TRUE(reader) << reader.error().message;
    std::vector<Slip> out;
    if (!reader) return out;
    for (;;) {
      auto slip = (*reader)->Read();
      if (slip) {
        out.push_back(*slip);
      } else if (slip.error().kind == ReadStop::EmptyRow) {
        continue;
      } else {
        // Whatever stops the reading here ends the loop, expected or not. A real read error fails
        // the test yet cannot make the loop spin, and the slips read so far are still returned.
        EXPECT_EQ(slip.error().kind, ReadStop::EndOfInput) << slip.error().error.message;
        break;
      }
    }
    EXPECT_TRUE((*reader)->Close());
    EXPECT_TRUE((*reader)->Close()) << "closing twice is harmless";
    return out;
  }

  // The first ten characters of an RFC 3339 time are its YYYY-MM-DD part. A zero date becomes an
  // empty string, so a date that was not read cannot pass for a real one.
  static std::string date(const Slip& slip) { return slip.Date.isZero() ? "" : slip.Date.toRfc3339().substr(0, 10); }

  // A row with `fields` empty fields, then some set by position.
  static std::string row(std::size_t fields, std::initializer_list<std::pair<std::size_t, std::string>> values,
                         char separator = ',') {
    // Positions count from 0 and must be below `fields`, as the indexing is unchecked. Values are
    // written as given, without quoting, so a value holding a separator or a line break must bring
    // its own quotes, as "\"1,250.00\"" does.
    std::vector<std::string> cells(fields);
    for (const auto& [i, v] : values) cells[i] = v;
    std::string line;
    // Separators go between cells, not after the last: 17 empty fields make a line of 16 commas.
    for (std::size_t i = 0; i < cells.size(); ++i) line += (i ? std::string(1, separator) : "") + cells[i];
    return line + "\n";
  }

  // Declared first, so the zone is set before the other members are built and is destroyed after
  // them.
  quorvel::testing::ScopedTimeZone zone_;
  TempHome home_;
  int files_ = 0;
  RatePeriods service_, mileage_;
};

TEST_F(Readers, ClioServicesAndExpenses) {
  // The heading row and seven data rows cover a service, expenses with the mileage code in both
  // spellings, two amounts that are no plain number and an unknown type. The final line has 16
  // commas, the same 17 fields as the rest.
  const std::string content = row(17, {{0, "Type"}}) +
                              row(17, {{0, "TimeEntry"}, {1, "09/15/2023"}, {2, "1.5"}, {3, "Court"}, {6, "Hearing"}}) +
                              row(17, {{0, "ExpenseEntry"}, {1, "9/15/2023"}, {2, "42"}, {8, "9.99"}, {16, "MILE"}}) +
                              row(17, {{0, "ExpenseEntry"}, {1, "9/15/2023"}, {2, "42"}, {8, "0.5"}, {16, "Mile"}}) +
                              row(17, {{0, "ExpenseEntry"}, {1, "2023-09-15"}, {2, "1"}, {8, "$25.00"}, {16, "Postage"}}) +
                              row(17, {{0, "ExpenseEntry"}, {1, "2023-09-15"}, {2, "1"}, {8, "\"1,250.00\""}, {16, "Copies"}}) +
                              row(17, {{0, "Note"}, {1, "2023-09-15"}, {6, "a note"}}) + ",,,,,,,,,,,,,,,,\n";
  auto got = slips("clio", content);
  ASSERT_EQ(got.size(), 6u) << "the all-separator row is an empty row";
  EXPECT_EQ(got[0].Type, "Service");
  EXPECT_EQ(date(got[0]), "2023-09-15");
  EXPECT_FLOAT_EQ(got[0].Units, 1.5f);
  // The row names no rate: 164 is the service rate in force on the slip's date.
  EXPECT_FLOAT_EQ(got[0].Rate, 164);
  EXPECT_EQ(got[0].Category, "Court");
  EXPECT_EQ(got[0].Description, "Hearing");

  EXPECT_EQ(got[1].Type, "Expense");
  EXPECT_FLOAT_EQ(got[1].Units, 42);
  EXPECT_EQ(got[1].CJACode, "ExpensesTravelMiles");
  EXPECT_FLOAT_EQ(got[1].Rate, 0.655f) << "mileage is priced from the table, not column 8";

  EXPECT_EQ(got[2].CJACode, "") << "Mile is not MILE";
  EXPECT_FLOAT_EQ(got[2].Rate, 0.5f);
  EXPECT_FLOAT_EQ(got[3].Rate, 0) << "a dollar sign does not parse";
  EXPECT_FLOAT_EQ(got[4].Rate, 0) << "a thousands separator does not parse";
  // An unknown type does not drop the row. It becomes a slip marked Skipped that keeps its
  // description, so it still counts towards the six.
  EXPECT_EQ(got[5].Type, "Skipped");
  EXPECT_EQ(got[5].Description, "a note");
}

TEST_F(Readers, HeaderOnlyAndEmptyFilesGiveNoSlips) {
  EXPECT_TRUE(slips("clio", row(17, {{0, "Type"}})).empty());
  // A file of no bytes has no heading row either, and that counts as a plain end of input, not as
  // a read error.
  EXPECT_TRUE(slips("timesolv", "").empty());
  EXPECT_TRUE(slips("sage-timeslips", "").empty());
}

// Every import ends at the end of its file: that is logged for diagnostics, never as an error, so
// that real errors are not hidden among false ones.
TEST_F(Readers, TheEndOfAFileIsNoError) {
  // One writer is shared by all the loggers set up below, so the records of the three imports can
  // be checked together.
  auto writer = std::make_shared<quorvel::testing::CapturingWriter>();
  for (const char* name : {"Import", "ClioReaderLogger", "TimeSolvReader", "BillingsProReaderLogger", "SageTimeslipsReader"}) {
    logging::GetLogger(name).configure(
        std::make_shared<logging::ContextualHandler>(
            name, std::make_shared<logging::JSONLinesHandler>(writer, logging::Level::Debug)),
        logging::Level::Debug);
  }
  // Each file holds a heading and one row, so one slip apiece makes the three counted below. The
  // Sage logger is configured as well, but no Sage file is read, which is why three ends are
  // expected and not four.
  const auto clio = slips("clio", row(17, {{0, "Type"}}) + row(17, {{0, "TimeEntry"}, {1, "09/15/2023"}, {2, "1"}}));
  const auto timesolv = slips("timesolv", row(15, {{0, "Kind"}}) + row(15, {{0, "Time"}, {3, "09-15-2023"}, {11, "2"}}));
  const auto billingsPro = slips("billings-pro", row(20, {{0, "header"}}, '\t') + row(20, {{8, "Timed"}, {18, "1:00"}}, '\t'));
  logging::GetGlobalLogManager().SetDiagnostics(false);  // back to the process's own handlers
  EXPECT_EQ(clio.size() + timesolv.size() + billingsPro.size(), 3u);
  std::size_t ends = 0;
  for (const Json& record : writer->records()) {
    EXPECT_NE(record["level"], "ERROR") << record.dump();
    if (record["msg"] == "End of file") ++ends;
  }
  EXPECT_EQ(ends, 3u) << "each reader tells where its file ended";
}

TEST_F(Readers, LoneCarriageReturnFilesReadLikeCrLfFiles) {
  // The text is built with bare line feeds, and both variants are derived from it, so they differ
  // in their line breaks alone, including the break inside the quoted description.
  std::string crlf = row(17, {{0, "Type"}}) + row(17, {{0, "TimeEntry"}, {1, "09/15/2023"}, {2, "2"}, {6, "a\nb"}}) +
                     row(17, {{0, "TimeEntry"}, {1, "09/16/2023"}, {2, "3"}});
  // Put the line break of the description inside quotes.
  crlf.replace(crlf.find("a\nb"), 3, "\"a\nb\"");
  std::string cr = crlf, withCrLf = crlf;
  // Replacing in place keeps the length, so the next search can start at the same index, which no
  // longer holds a line feed.
  for (std::size_t i = 0; (i = cr.find('\n', i)) != std::string::npos;) cr[i] = '\r';
  // The insertion pushes the line feed one place to the right, so the step of 2 passes the whole
  // pair. A smaller step would find the same line feed again and the loop would never end.
  for (std::size_t i = 0; (i = withCrLf.find('\n', i)) != std::string::npos; i += 2) withCrLf.insert(i, "\r");
  auto a = slips("clio", cr), b = slips("clio", withCrLf);
  ASSERT_EQ(a.size(), 2u);
  EXPECT_EQ(a, b);
  // The break inside the quotes was a lone \r in one file and \r\n in the other. Both come out as
  // \n, so a description does not depend on the line ending of its export.
  EXPECT_EQ(a[0].Description, "a\nb");
}

TEST_F(Readers, TimeSolv) {
  const std::string content = row(15, {{0, "Kind"}}) +
                              row(15, {{0, "Time"}, {3, "09-15-2023"}, {6, "Research"}, {11, "2.25"}, {14, "Memo"}}) +
                              row(15, {{0, "Expense"}, {3, "09-15-2023"}, {6, "Mileage"}, {8, "0.5"}, {11, "10"}}) +
                              ",,,,,,,,,,,,,,\n";
  auto got = slips("timesolv", content);
  // The closing row of 14 commas is an empty row here, as it is for Clio, and gives no slip.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(date(got[0]), "2023-09-15");
  EXPECT_FLOAT_EQ(got[0].Units, 2.25f);
  EXPECT_FLOAT_EQ(got[0].Rate, 164);
  EXPECT_EQ(got[0].Category, "Research");
  EXPECT_EQ(got[0].Description, "Memo");
  EXPECT_EQ(got[1].Type, "Expense");
  EXPECT_EQ(got[1].CJACode, "") << "TimeSolv assigns no codes";
  EXPECT_FLOAT_EQ(got[1].Units, 10);
  // The rate is the 0.5 of column 8. Without a code the row is not priced from the mileage table,
  // although its category is Mileage.
  EXPECT_FLOAT_EQ(got[1].Rate, 0.5f);
}

TEST_F(Readers, BillingsPro) {
  auto tsv = [](std::initializer_list<std::pair<std::size_t, std::string>> values, std::size_t fields = 20) {
    return row(fields, values, '\t');
  };
  // Column 8 holds the kind, 10 the category, 14 the date, 18 the clock time of a service, and 17
  // and 19 the units and rate of an expense. The spaces around 2:45 do not matter: 2 + 45/60 gives
  // 2.75 hours.
  const std::string content =
      tsv({{0, "header"}}) + tsv({{7, "Call"}, {8, "Timed"}, {10, "Phone"}, {14, "9/15/2023"}, {18, " 2:45 "}}) +
      tsv({{8, "Timed"}, {14, "9/15/2023"}, {18, "1.5"}}) +
      tsv({{8, "Mileage"}, {10, "Mileage"}, {14, "9/15/2023"}, {17, "12"}, {19, "3"}}) +
      tsv({{8, "Mileage"}, {10, "Parking"}, {14, "9/15/2023"}, {17, "1"}, {19, "8"}}) + tsv({});
  auto got = slips("billings-pro", content);
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got[0].Type, "Service");
  EXPECT_FLOAT_EQ(got[0].Units, 2.75f);
  EXPECT_FLOAT_EQ(got[0].Rate, 164);
  EXPECT_EQ(got[0].Description, "Call");
  EXPECT_FLOAT_EQ(got[1].Units, 0) << "a decimal time is no clock time";
  // A service whose time cannot be read gets no rate either, although its date lies within the
  // period that prices the row before it at 164.
  EXPECT_FLOAT_EQ(got[1].Rate, 0);
  EXPECT_EQ(got[2].CJACode, "ExpensesTravelMiles");
  // The category in column 10 decides. Mileage is coded and priced at 0.655 in place of the 3 in
  // column 19, while Parking, with the same kind in column 8, keeps its own rate of 8.
  EXPECT_FLOAT_EQ(got[2].Rate, 0.655f);
  EXPECT_EQ(got[3].CJACode, "");
  EXPECT_FLOAT_EQ(got[3].Rate, 8);
  EXPECT_EQ(got[4].Type, "Skipped") << "a row of empty fields is a skipped slip";
  EXPECT_TRUE(got[4].Date.isZero());
}

TEST_F(Readers, SageTimeslipsFindsColumnsByHeaderName) {
  // "Transaction Date" moved to column 2; everything else at its default position.
  std::string header = row(22, {{2, "Transaction Date"}, {9, "Not a date"}});
  // The date stands in column 2 in these rows, and column 9, where it is looked for by default, is
  // left empty. A reader that ignored the headings would find no date at all.
  const std::string content =
      header + row(22, {{1, "Time"}, {2, "09/15/2023"}, {4, "01:30:59"}, {12, "Court"}, {21, "Plea"}}) +
      row(22, {{1, "TIME"}, {2, "09/15/2023"}, {4, "1:30"}}) + row(22, {{1, "Exp"}, {2, "9/15/2023"}, {6, "2"}, {7, "4.5"}}) +
      row(22, {{1, "Expense"}, {2, "9/15/2023"}}) + row(22, {{1, "Service"}, {2, "9/15/2023"}}) +
      row(9, {{1, "Time"}, {2, "09/15/2023"}, {4, "02:00:00"}}) + row(22, {});
  auto got = slips("sage-timeslips", content);
  // All seven data rows give a slip, the one of empty fields included: it arrives as Skipped, as
  // in Billings Pro and unlike Clio and TimeSolv.
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(got[0].Type, "Service");
  EXPECT_EQ(date(got[0]), "2023-09-15");
  EXPECT_FLOAT_EQ(got[0].Units, 1.5f) << "seconds are ignored";
  EXPECT_FLOAT_EQ(got[0].Rate, 164);
  EXPECT_EQ(got[0].Category, "Court");
  EXPECT_EQ(got[0].Description, "Plea");
  EXPECT_EQ(got[1].Type, "Service");
  EXPECT_FLOAT_EQ(got[1].Units, 0) << "a time without seconds does not match";
  EXPECT_EQ(got[2].Type, "Expense");
  EXPECT_FLOAT_EQ(got[2].Units, 2);
  EXPECT_FLOAT_EQ(got[2].Rate, 4.5f);
  // The full word Expense is not recognised, although Exp is. Service in full is accepted just
  // like Time, whose letter case does not matter.
  EXPECT_EQ(got[3].Type, "Skipped");
  EXPECT_EQ(got[4].Type, "Service");
  // A short row (9 fields) is read, but its date needs a row longer than 9 fields.
  EXPECT_EQ(got[5].Type, "Service");
  EXPECT_TRUE(got[5].Date.isZero());
  EXPECT_FLOAT_EQ(got[5].Units, 2);
  EXPECT_EQ(got[6].Type, "Skipped");
}

TEST_F(Readers, SageTimeslipsHeaderDetection) {
  // Headings that match no known name leave the default positions untouched.
  EXPECT_EQ(sniffColumnIndexes({"x", "y"}), ColumnIndexes{});
  // A byte-order mark stays part of the first name, so that column keeps its default.
  ColumnIndexes withMark = sniffColumnIndexes({"\xEF\xBB\xBFTransaction Date", "Description", "Description"});
  EXPECT_EQ(withMark.Date, 9u);
  EXPECT_EQ(withMark.Description, 2u) << "a later match wins";
}

TEST(ClockTimes, TheFirstClockTimeInTheTextCounts) {
  const auto& log = logging::GetLogger("test");
  struct Case {
    const char* text;
    bool withSeconds;
    std::optional<float> hours;
  };
  // Hours are the first number plus the second over 60: 7:3:9 gives 7 + 3/60 = 7.05. In "a:1 2:15"
  // the first colon has no digit before it, so 2:15 counts. Minutes are not held below 60: 0:90
  // gives 1.5.
  const Case cases[] = {
      {" 1:30 ", false, 1.5f},        {"took 12:45h", false, 12.75f}, {"01:30:59", true, 1.5f},
      {"1:30", true, std::nullopt},   {"12:", false, std::nullopt},   {"1.5", false, std::nullopt},
      {"a:1 2:15", false, 2.25f},     {"7:3:9", false, 7.05f},        {"", false, std::nullopt},
      {"1::2 3:6", false, 3.1f},      {"0:90", false, 1.5f},
  };
  for (const auto& c : cases) {
    const auto got = hoursFromClockTime(c.text, c.withSeconds, log);
    // Fatal, because the comparison below dereferences both optionals.
    ASSERT_EQ(got.has_value(), c.hours.has_value()) << c.text;
    if (got) {
      EXPECT_FLOAT_EQ(*got, *c.hours) << c.text;
    }
  }
}

// The short-decimal path must give the very float the full conversion gives, and every other
// text must take the full path or be refused as before.
TEST(Numbers, ReadAsTheCorrectlyRoundedFloat) {
  const auto exact = [](std::string_view text) {
    // std::from_chars refuses a leading plus sign, while parseNumber accepts one, so the sign is
    // removed before the reference conversion.
    const std::string_view digits = text.starts_with('+') ? text.substr(1) : text;
    float value = 0;
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
    EXPECT_TRUE(ec == std::errc() && end == digits.data() + digits.size()) << text;
    return value;
  };
  // These texts sit at the edges of a float: signed zero, a point at either end, exponents, a
  // value close to the largest float, and 16777217, which is 2^24 + 1 and the first whole number a
  // float cannot hold.
  for (std::string_view text : {"0", "-0", "+5", "1.", ".5", "12.50", "0.1", "9999999", "0.000001", "16777217",
                                "1.0000001", "3.4028235e38", "1e-3", "-2.5E+2", "00000000.1"}) {
    const auto got = parseNumber(text);
    ASSERT_TRUE(got) << text;
    // The bits are compared because == takes -0 and 0 for equal and would hide a lost sign.
    EXPECT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(exact(text))) << text;
  }
  // The fixed seed gives the same texts on every run, so a failure can be repeated.
  std::mt19937 random(7);
  for (int i = 0; i < 200000; ++i) {
    const int digits = 1 + static_cast<int>(random() % 7);
    std::string text = std::to_string(random() % 10'000'000).substr(0, static_cast<std::size_t>(digits));
    // The point may land anywhere, both ends included, and at least one digit always stands beside
    // it. With 1234567 cut to three digits and the point put at 1, the text is "1.23". The sign is
    // added afterwards so that it comes first.
    text.insert(random() % (text.size() + 1), ".");
    if (random() % 2) text.insert(0, "-");
    const auto got = parseNumber(text);
    ASSERT_TRUE(got) << text;
    ASSERT_EQ(std::bit_cast<std::uint32_t>(*got), std::bit_cast<std::uint32_t>(exact(text))) << text;
  }
  // The whole text must be a number: surrounding spaces, a currency sign, an unfinished exponent
  // or a single trailing letter each refuse it, with no part of it read.
  for (std::string_view text : {"", "-", ".", "1..2", "1.2.3", "$25.00", "1,250.00", " 3", "3 ", "1e", "1e+", "0x10",
                                "12345678.5x", "--1"}) {
    EXPECT_FALSE(parseNumber(text)) << text;
  }
}

TEST(Validation, MarksAndSkipsInAFixedOrder) {
  Slip noDate;
  noDate.Type = "Service";
  noDate.Rate = 164;
  Slip credit;
  credit.Type = "Expense";
  credit.Date = TimePoint::now();
  credit.Units = 1;
  credit.Rate = -5;
  Slip good = credit;
  good.Rate = 5;
  Slip nothing;
  nothing.Type = "Expense";
  List<Slip> slips{noDate, credit, good, nothing};
  // The list holds copies, and the loop goes by reference so that the errors and the changed type
  // land in them. The named slips above stay as they were.
  for (Slip& slip : slips) validate(slip);
  // The units were never set, so they are refused along with the date, while the rate of 164
  // passes. The errors come in the order date, units, rate, which the last slip shows in full.
  EXPECT_EQ(slips[0].ValidationErrors, (List<std::string>{"Invalid date", "Invalid units"}));
  EXPECT_EQ(slips[0].Type, "Skipped");
  EXPECT_EQ(slips[1].ValidationErrors, (List<std::string>{"Invalid rate"}));
  EXPECT_TRUE(slips[2].ValidationErrors.empty());
  EXPECT_FALSE(slips[2].ValidationErrors.isNull()) << "a valid slip carries an empty list";
  EXPECT_EQ(slips[2].Type, "Expense");
  EXPECT_EQ(slips[3].ValidationErrors, (List<std::string>{"Invalid date", "Invalid units", "Invalid rate"}));
}

// The cached rate of a date is the one the list gives: for dates met again, for instants a fraction
// of a second apart, for dates before or after every period, and once the cache is full.
TEST(RateCaches, PriceAsTheListDoes) {
  // The first two periods overlap from 1500 to 1999, where the earlier one in the list must win,
  // and nothing covers 3000 to 4999. A cache that reordered or merged periods would show up at
  // these points.
  const RatePeriods periods{RatePeriod{"Hourly", TimePoint::fromUnix(1000), TimePoint::fromUnix(1999), 10},
                            RatePeriod{"Hourly", TimePoint::fromUnix(1500), TimePoint::fromUnix(2999), 20},
                            RatePeriod{"Hourly", TimePoint::fromUnix(5000), TimePoint::fromUnix(5999), 30}};
  RateCache cache(periods);
  const auto priced = [&](const TimePoint& date, bool cached) {
    Slip slip;
    slip.Date = date;
    // Starting from -1, which no period holds, makes a path that leaves the rate untouched differ
    // from one that writes 0.
    slip.Rate = -1;
    if (cached) {
      cache.price(slip);
    } else {
      priceFrom(periods, slip);
    }
    return slip.Rate;
  };
  // The half second past 1999 is beyond the end of the first period and falls to the second, so 10
  // becomes 20 within one second. A cache keyed on whole seconds would give both instants the same
  // rate.
  std::vector<TimePoint> dates{TimePoint{}, TimePoint::fromUnix(1999), TimePoint::fromUnix(1999, 500'000'000),
                               TimePoint::fromUnix(2500), TimePoint::fromUnix(4000), TimePoint::fromUnix(9000),
                               TimePoint::fromUnix(253'402'300'799, 999'999'999)};
  // More dates than the cache's bound, two seconds apart, so the last ones arrive when it is full.
  // They run through the periods and the gaps alike.
  for (std::int64_t s = 0; s < std::int64_t{RateCache::maxDates} + 10; ++s) dates.push_back(TimePoint::fromUnix(s * 2));
  // The second pass meets each date again, so an answer that was stored wrongly is caught as well
  // as one computed wrongly.
  for (int pass = 0; pass < 2; ++pass) {
    for (const TimePoint& date : dates) ASSERT_EQ(priced(date, true), priced(date, false)) << date.unixSeconds();
  }
  EXPECT_EQ(priced(TimePoint::fromUnix(1999), true), 10) << "the first period that holds the date";
  EXPECT_EQ(priced(TimePoint::fromUnix(1999, 500'000'000), true), 20);
}

// A memo answers the computed value of every key, whether the hashes spread the keys or a hostile
// file makes them all collide, and holds no more keys than its bound.
TEST(BoundedMemos, AnswerTheComputedValueWhateverTheHashes) {
  for (const bool colliding : {false, true}) {
    BoundedMemo<std::string, int, 64> memo;
    int computed = 0;
    for (int pass = 0; pass < 2; ++pass) {
      for (int key = 0; key < 100; ++key) {
        const std::string text = "key " + std::to_string(key);
        const std::uint64_t hash = colliding ? 7 : mixBits(static_cast<std::uint64_t>(key));
        // The comma expression counts the call and then returns the value. The memo runs it for a
        // key it does not hold, so `computed` tells how often an answer was not remembered.
        ASSERT_EQ(memo.get(std::string_view(text), hash, [&] { return ++computed, key * 3; }), key * 3)
            << text << (colliding ? " (colliding)" : "");
      }
    }
    EXPECT_LE(memo.size(), 64u);
    if (colliding) {
      EXPECT_GT(computed, 100) << "keys past the probe bound are computed again";
    } else {
      // The first pass computes all 100 keys and keeps 64. The second finds those and computes the
      // other 36 again, 136 in all.
      EXPECT_EQ(computed, 100 + (100 - 64)) << "the first 64 keys are kept, the rest computed again";
    }
  }
}

TEST(AutoMapping, UsesTheTableOfTheSlipsTypeAndReplacesReaderCodes) {
  auto slip = [](std::string type, std::string category, std::string code = "") {
    Slip s;
    s.Type = std::move(type);
    s.Category = std::move(category);
    s.CJACode = std::move(code);
    return s;
  };
  List<Slip> slips{slip("Service", "Research"), slip("Expense", "Research"),
                   slip("Expense", "MILE", "ExpensesTravelMiles"), slip("Skipped", "")};
  MappingsBySlipType mappings{{"Service", Mappings{{"Research", "ServicesResearchWritingHours"}}},
                              {"Expense", Mappings{{"MILE", "ExpensesTravelMisc"}}},
                              {"Skipped", Mappings{{"", "ServicesOtherHours"}}}};
  // Inside this loop `slip` is the list element and hides the lambda of the same name, which is
  // used again below.
  for (Slip& slip : slips) autoMap(slip, mappings);
  EXPECT_EQ(slips[0].CJACode, "ServicesResearchWritingHours");
  EXPECT_EQ(slips[1].CJACode, "") << "the service table does not map expenses";
  EXPECT_EQ(slips[2].CJACode, "ExpensesTravelMisc");
  EXPECT_EQ(slips[3].CJACode, "ServicesOtherHours") << "an empty category is looked up like any text";

  List<Slip> again{slip("Expense", "MILE", "ExpensesTravelMiles")};
  // The expense table exists but lacks MILE, so the code set by the reader stays. A mapping
  // replaces a code when it has an entry for the category, and otherwise does not clear it.
  autoMap(again[0], MappingsBySlipType{{"Expense", Mappings{}}, {"Service", std::nullopt}});
  EXPECT_EQ(again[0].CJACode, "ExpensesTravelMiles");
}

TEST_F(Readers, GetSlipsValidatesMapsAndFailsWhole) {
  const std::string header = row(17, {{0, "Type"}});
  const std::string good = row(17, {{0, "TimeEntry"}, {1, "09/15/2023"}, {2, "1"}, {3, "Court"}});
  MappingsBySlipType mappings{{"Service", Mappings{{"Court", "ServicesInCourtHours"}}}};

  // The two blank lines give no slips. The last row has neither date nor units, so validation
  // marks it Skipped, but it stays in the result and makes the second slip.
  auto ok = GetSlips(file(header + good + "\n\n" + row(17, {{0, "TimeEntry"}})), "clio", service_, mappings, mileage_);
  ASSERT_TRUE(ok) << ok.error().message;
  ASSERT_EQ(ok->size(), 2u);
  EXPECT_EQ((*ok)[0].CJACode, "ServicesInCourtHours");
  EXPECT_EQ((*ok)[1].Type, "Skipped");

  // The quote opened on the fourth line is never closed. The two good rows before it are not
  // handed back: the result is the error alone.
  auto broken = GetSlips(file(header + good + good + "TimeEntry,\"bad\n"), "clio", service_, mappings, mileage_);
  ASSERT_FALSE(broken);
  EXPECT_NE(broken.error().message.find("line 4"), std::string::npos) << broken.error().message;

  auto capital = GetSlips(file(header), "Excel", service_, mappings, mileage_);
  ASSERT_FALSE(capital);
  // The message is compared whole, letter for letter, so its wording cannot change without this
  // test.
  EXPECT_EQ(capital.error().message, "failed to read file with: unsupported fprmat: Excel");

  auto missing = GetSlips((home_.root() / "nope.csv").string(), "clio", service_, mappings, mileage_);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().message.starts_with("The file could not be opened\nfailed to open file with: "))
      << missing.error().message;
}

// A row that cannot be read is named by its row in a spreadsheet (the heading row is row 1, a blank
// line is a row, a quoted line break is not), with what to do; the parser's message stays beneath.
TEST_F(Readers, ARowThatCannotBeReadIsNamedAsASpreadsheetShowsIt) {
  const std::string header = row(17, {{0, "Type"}});
  const std::string good = row(17, {{0, "TimeEntry"}, {1, "09/15/2023"}, {2, "1"}, {6, "\"two\nlines\""}});
  struct Case {
    std::string_view format;
    std::string content;
    std::string expected;
  };
  const Case cases[] = {
      {"clio", header + good + "\n" + row(16, {{0, "TimeEntry"}}),
       "row 4 has 16 columns, the headings have 17: export the file again from Clio\n"
       "row on line 5 has 16 fields, not 17 as the header"},
      {"timesolv", row(15, {{0, "Kind"}}) + row(15, {{0, "Time"}, {3, "x\"y"}}),
       "row 2 is not written the way TimeSolv writes its exports: export the file again from TimeSolv\n"
       "row on line 2, column 9: a quote inside an unquoted field"},
      {"billings-pro", row(20, {{0, "h"}}, '\t') + row(21, {{8, "Timed"}}, '\t'),
       "row 2 has 21 columns, the headings have 20: export the file again from Billings Pro\n"
       "row on line 2 has 21 fields, not 20 as the header"},
  };
  for (const auto& c : cases) {
    auto slips = GetSlips(file(c.content), c.format, service_, {}, mileage_);
    ASSERT_FALSE(slips) << c.format;
    EXPECT_EQ(slips.error().message, c.expected);
  }
}

// A description is counted in characters, not bytes; the slips of one file together hold at most
// 32 MB of text. Past either bound the whole file is refused with the bound named.
TEST_F(Readers, GetSlipsBoundsWhatOneImportAdds) {
  const std::string header = row(17, {{0, "Type"}});
  auto described = [&](const std::string& description) {
    return row(17, {{0, "TimeEntry"}, {1, "09/15/2023"}, {2, "1"}, {3, "Court"}, {6, description}});
  };
  std::string accented;
  for (std::size_t i = 0; i < kMaxDescriptionCharacters; ++i) accented += "\u00e9";  // two bytes each

  // Exactly at the bound in characters and at twice the bound in bytes, so a count of bytes would
  // refuse it.
  auto longest = GetSlips(file(header + described(accented)), "clio", service_, {}, mileage_);
  ASSERT_TRUE(longest) << longest.error().message;
  EXPECT_EQ(longest->front().Description, accented);

  // The short slip comes first to show that the message numbers slips from 1 and leaves the
  // heading out: the long one is slip 2, though it stands in row 3.
  auto tooLong = GetSlips(file(header + described("a") + described(std::string(kMaxDescriptionCharacters + 1, 'a'))),
                          "clio", service_, {}, mileage_);
  ASSERT_FALSE(tooLong);
  EXPECT_EQ(tooLong.error().message, "the description of slip 2 is longer than 10000 characters, the most one slip may hold");

  // Each description is just within its own bound, so the total alone can be at fault. The file
  // runs 1 MB past the limit because separators and line ends add to its size but not to the text
  // of the slips.
  std::string many = header;
  const std::string line = described(std::string(kMaxDescriptionCharacters, 'b'));
  while (many.size() < kMaxImportTextBytes + (1u << 20)) many += line;
  auto tooMuch = GetSlips(file(many), "clio", service_, {}, mileage_);
  ASSERT_FALSE(tooMuch);
  EXPECT_EQ(tooMuch.error().message, "the slips hold more than 32 MB of text, the most one import may add");

  // Two bytes a row name a slip each (of a single field, so skipped) within the text bound.
  std::string shortRows = "a\n";
  // The loop includes the bound itself and so writes one row more than is allowed. The heading "a"
  // is not a slip, and having one field like the rows it lets them pass the column check.
  for (std::size_t i = 0; i <= kMaxImportSlips; ++i) shortRows += "b\n";
  auto tooMany = GetSlips(file(shortRows), "billings-pro", service_, {}, mileage_);
  ASSERT_FALSE(tooMany);
  EXPECT_EQ(tooMany.error().message, "the file holds more than 1000000 slips, the most one import may add");
}

}  // namespace
}  // namespace quorvel::imports
