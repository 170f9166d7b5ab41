/*
 * Checks the look-up of hourly and mileage rates by time, the built-in tables it searches, and the
 * settings file in which those tables are kept. A time goes through Find over a list of periods,
 * which GetServiceRates picks by voucher type and GetMileageRates takes directly. The tables are
 * built in the process's local time zone, so the fixture pins the zone and tests that need another
 * one nest a second ScopedTimeZone inside it. Tests that touch the file go from creation or an
 * explicit write to RefreshRatesSettings and then read the result back.
 */
#include "common/rates.hpp"

#include <time.h>

#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/logging.hpp"
#include "support/scoped.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {
using testing::ScopedTimeZone;
using testing::CapturingWriter;
using testing::TempHome;

// Every look-up logs on the "Rates" logger, whose first use reads (and may create) the user
// settings file: keep that in a private home. Times are local to New York.
class Rates : public ::testing::Test {
 protected:
  TempHome home;
  ScopedTimeZone zone{"America/New_York"};
};

// The last two arguments are nanoseconds and the offset in seconds, so these instants do not
// depend on the zone the fixture sets.
TimePoint utc(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) { return TimePoint::withOffset(y, mo, d, h, mi, s, 0, 0); }

// The unit is fixed, even where the result stands in a mileage list, because the tests that use it
// tell periods apart by their rate.
RatePeriod period(TimePoint start, TimePoint end, float rate) { return RatePeriod{"Hourly", start, end, rate}; }

TEST_F(Rates, FindInTheBuiltInTables) {
  // This object must stay alive for the whole test: the cases below refer to its lists and do not
  // copy them.
  const RateSettings rates = NewDefaultRatesSettings();
  struct Case {
    const char* what;
    const RatePeriods& table;
    TimePoint t;
    float rate;
  };
  const RatePeriods& nonCapital = rates.NonCapitalCases;
  const RatePeriods& capital = rates.CapitalCases;
  const RatePeriods& mileage = rates.TravelByAutomobile;
  // Three rules are covered: a period holds both its first and its last second, a time before all
  // periods takes the one that starts earliest, and a time in a gap or after all periods takes the
  // one that ends latest. So 4 May 2017 23:59:59 gives 129, half a second later gives 175, the
  // rate of the last period, and 5 May 00:00:00 gives 132.
  const Case cases[] = {
      {"last day of a period", nonCapital, TimePoint::local(2017, 5, 4), 129},
      {"last second of a period", nonCapital, TimePoint::local(2017, 5, 4, 23, 59, 59), 129},
      {"first second of the next", nonCapital, TimePoint::local(2017, 5, 5), 132},
      {"capital, last day", capital, TimePoint::local(2017, 5, 4), 183},
      {"capital, next day", capital, TimePoint::local(2017, 5, 5), 185},
      {"before all, non-capital", nonCapital, TimePoint::local(2010, 1, 1), 110},
      {"before all, capital", capital, TimePoint::local(2010, 1, 1), 163},
      {"before all, mileage", mileage, TimePoint::local(2010, 1, 1), 0.555f},
      {"after all, non-capital", nonCapital, TimePoint::local(2150, 6, 1), 175},
      {"after all, capital", capital, TimePoint::local(2150, 6, 1), 223},
      {"after all, mileage", mileage, TimePoint::local(2150, 6, 1), 0.725f},
      // Both sides of each boundary since 2023.
      {"last second of 2023", nonCapital, TimePoint::local(2023, 12, 31, 23, 59, 59), 164},
      {"capital, last second of 2023", capital, TimePoint::local(2023, 12, 31, 23, 59, 59), 210},
      {"first day of 2024", nonCapital, TimePoint::local(2024, 1, 1), 172},
      {"capital, first day of 2024", capital, TimePoint::local(2024, 1, 1), 220},
      {"last day of 2024", nonCapital, TimePoint::local(2024, 12, 31, 12), 172},
      {"capital, last day of 2024", capital, TimePoint::local(2024, 12, 31, 12), 220},
      {"first day of 2025", nonCapital, TimePoint::local(2025, 1, 1), 175},
      {"capital, first day of 2025", capital, TimePoint::local(2025, 1, 1), 223},
      {"mileage, last day of 2024", mileage, TimePoint::local(2024, 12, 31, 23, 59, 59), 0.67f},
      {"mileage, first day of 2025", mileage, TimePoint::local(2025, 1, 1), 0.70f},
      {"mileage, last day of 2025", mileage, TimePoint::local(2025, 12, 31, 23, 59, 59), 0.70f},
      {"mileage, first day of 2026", mileage, TimePoint::local(2026, 1, 1), 0.725f},
      {"mileage mid-year", mileage, TimePoint::local(2013, 6, 15), 0.565f},
      {"mileage, period ending in January", mileage, TimePoint::local(2020, 1, 7, 23, 59, 59), 0.58f},
      {"mileage, period starting in January", mileage, TimePoint::local(2020, 1, 8), 0.575f},
      // Half a second after 23:59:59 of a last day lies in no period: the latest-ending one applies.
      {"gap after a last second", nonCapital, TimePoint::local(2017, 5, 4, 23, 59, 59, 500'000'000), 175},
      {"mileage gap", mileage, TimePoint::local(2020, 1, 7, 23, 59, 59, 500'000'000), 0.725f},
      // 03:30 UTC on 5 May is still 4 May in New York: instants count, not the written dates.
      {"instant given in another zone", nonCapital, utc(2017, 5, 5, 3, 30), 129},
      {"instant given in another zone, after", nonCapital, utc(2017, 5, 5, 4, 0), 132},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto found = Find(c.table, c.t);
    // The assertion stops the test here, because the next line dereferences the result.
    ASSERT_TRUE(found.has_value());
    // Exact comparison works for rates such as 0.555 because both sides are the same float
    // constant; the expected values need their f suffix for that.
    EXPECT_EQ(found->Rate, c.rate);
  }
}

// Guards edits to the built-in tables. Adding a period means raising the size below, and the new
// period must start one second after the end of its predecessor.
TEST_F(Rates, BuiltInTablesAreContiguousFromFirstToLastDay) {
  const RateSettings rates = NewDefaultRatesSettings();
  struct Table {
    const char* name;
    const RatePeriods& periods;
    std::size_t size;
    const char* unit;
    TimePoint firstStart;
  };
  const Table tables[] = {
      {"non-capital", rates.NonCapitalCases, 13, "Hourly", TimePoint::local(2013, 9, 1)},
      {"capital", rates.CapitalCases, 13, "Hourly", TimePoint::local(2013, 9, 1)},
      {"mileage", rates.TravelByAutomobile, 16, "Travel", TimePoint::local(2012, 4, 17)},
  };
  for (const auto& table : tables) {
    SCOPED_TRACE(table.name);
    // A fatal check, since front() and back() need a list that is not empty and the comparison of
    // the two hourly tables at the end relies on both having 13 entries.
    ASSERT_EQ(table.periods.size(), table.size);
    EXPECT_TRUE(table.periods.front().Start.identical(table.firstStart));
    // The last period stays open until the end of 2099, so present dates fall inside a period and
    // not past the end of the table. The offset is -05:00 because New York is on standard time in
    // December.
    EXPECT_EQ(table.periods.back().End.toRfc3339(), "2099-12-31T23:59:59-05:00");
    for (std::size_t i = 0; i < table.periods.size(); ++i) {
      const RatePeriod& p = table.periods[i];
      SCOPED_TRACE(i);
      EXPECT_EQ(p.Unit, table.unit);
      // None of the three parts can be negative, so a sum of zero means that each is zero and the
      // period starts at local midnight.
      EXPECT_EQ(p.Start.civil().hour + p.Start.civil().minute + p.Start.civil().second, 0);
      EXPECT_LT(p.Start, p.End);
      if (i > 0) {
        // Each period starts the second after the previous one ended.
        EXPECT_EQ(p.Start.unixSeconds(), table.periods[i - 1].End.unixSeconds() + 1);
      }
    }
  }
  // Both hourly tables must change rates on the same days, with the same offsets; only their rates
  // may differ.
  for (std::size_t i = 0; i < rates.NonCapitalCases.size(); ++i) {
    EXPECT_TRUE(rates.NonCapitalCases[i].Start.identical(rates.CapitalCases[i].Start));
    EXPECT_TRUE(rates.NonCapitalCases[i].End.identical(rates.CapitalCases[i].End));
  }
}

// The list is out of order on purpose, so that an implementation that sorts first, searches by
// halves or lets a later match win gives a wrong rate. The rates 1 to 6 are simply the positions
// in the list.
TEST_F(Rates, FindWalksInListOrderAndBreaksTiesByListOrder) {
  // Deliberately unsorted and overlapping.
  const RatePeriods periods{
      // Starts at 19:00 UTC on 29 February: written as 1 March at +05:00.
      period(TimePoint::withOffset(2020, 3, 1, 0, 0, 0, 0, 5 * 3600), utc(2020, 3, 31, 23, 59, 59), 1),
      period(utc(2020, 1, 1), utc(2020, 12, 31, 23, 59, 59), 2),
      period(utc(2019, 1, 1), utc(2019, 6, 30, 23, 59, 59), 3),
      period(utc(2019, 1, 1), utc(2019, 3, 31, 23, 59, 59), 4),      // same start as the one above
      period(utc(2021, 6, 1), utc(2021, 12, 31, 23, 59, 59), 5),
      period(utc(2021, 7, 1), utc(2021, 12, 31, 23, 59, 59), 6),     // same end as the one above
  };
  struct Case {
    const char* what;
    TimePoint t;
    float rate;
  };
  // For example, 15 March 2020 lies in periods 1 and 2 and gives 1, while 1 August 2019 lies in
  // none and falls back to the latest end, 31 December 2021, which 5 and 6 share, so 5 wins. For 1
  // January 2018 the earliest start is shared by 3 and 4, so 3 wins.
  const Case cases[] = {
      {"contained in two: the first in the list", utc(2020, 3, 15), 1},
      {"start of the first, as an instant", utc(2020, 2, 29, 19, 0, 0), 1},
      {"just before it", utc(2020, 2, 29, 18, 59, 59), 2},
      {"contained in one", utc(2020, 6, 1), 2},
      {"exactly a start", utc(2019, 1, 1), 3},
      {"before all: earliest start, first of equals", utc(2018, 1, 1), 3},
      {"gap between periods: latest end, first of equals", utc(2019, 8, 1), 5},
      {"another gap", utc(2021, 3, 1), 5},
      {"exactly the latest end", utc(2021, 12, 31, 23, 59, 59), 5},
      {"after all: latest end, first of equals", utc(2022, 1, 1), 5},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto found = Find(periods, c.t);
    ASSERT_TRUE(found.has_value());
    EXPECT_EQ(found->Rate, c.rate);
  }

  // The period is returned whole.
  auto found = Find(periods, utc(2018, 1, 1));
  ASSERT_TRUE(found.has_value());
  // Index 2 is the period with rate 3. Comparing the whole record shows that unit, start and end
  // come back with the rate.
  EXPECT_EQ(*found, periods[2]);

  // Without any period there is no earliest or latest one to fall back on, so both a
  // default-constructed list and one from makeEmpty() give no result.
  EXPECT_FALSE(Find(RatePeriods{}, utc(2020, 1, 1)).has_value());
  EXPECT_FALSE(Find(RatePeriods::makeEmpty(), utc(2020, 1, 1)).has_value());
}

TEST_F(Rates, ServiceRatesFollowTheVoucherTypeExactly) {
  RateSettings rates;
  rates.NonCapitalCases = RatePeriods{period(utc(2020, 1, 1), utc(2020, 12, 31), 1)};
  rates.CapitalCases = RatePeriods{period(utc(2020, 1, 1), utc(2020, 12, 31), 2)};
  rates.TravelByAutomobile = RatePeriods{period(utc(2020, 1, 1), utc(2020, 12, 31), 3)};
  struct Case {
    const char* voucherType;
    const RatePeriods* expected;  // null: an empty list
  };
  // The match is on the exact text: a lower-case letter, a trailing space or an unlisted number
  // gives no rates. There is no fallback to the non-capital list.
  const Case cases[] = {
      {"CJA-20", &rates.NonCapitalCases}, {"CJA-21", &rates.NonCapitalCases}, {"CJA-30", &rates.CapitalCases},
      {"CJA-31", &rates.CapitalCases},    {"cja-20", nullptr},                {"CJA-21 ", nullptr},
      {"", nullptr},                      {"CJA-22", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.voucherType);
    RatePeriods got = GetServiceRates(rates, c.voucherType);
    if (c.expected != nullptr) {
      EXPECT_EQ(got, *c.expected);
    } else {
      // The text is compared because a list can also be written as null; an unknown voucher type
      // must give a list that is written as [].
      EXPECT_EQ(toJson(got), "[]");
    }
  }
  EXPECT_EQ(GetMileageRates(rates), rates.TravelByAutomobile);
}

TEST_F(Rates, RatesFileIsCreatedWithLocalOffsetsAndShortestRates) {
  // The private home has no rates file yet, so this first call writes the defaults and returns
  // them.
  auto created = CreateOrReadRatesSettings();
  ASSERT_TRUE(created.ok()) << created.error->message;
  EXPECT_EQ(created.value, NewDefaultRatesSettings());

  auto json = readSettingsBytes("rates");
  ASSERT_TRUE(json) << json.error().message;
  // Rates must appear in their shortest form, 110 and 0.555, without digits left over from the
  // float. The two offsets of one period differ because it starts in daylight time and ends in
  // standard time.
  EXPECT_NE(json->find(R"({"nonCapitalCases":[{"unit":"Hourly","start":"2013-09-01T00:00:00-04:00",)"
                       R"("end":"2014-02-28T23:59:59-05:00","rate":110},)"),
            std::string::npos)
      << *json;
  EXPECT_NE(json->find(R"("travelByAutomobile":[{"unit":"Travel","start":"2012-04-17T00:00:00-04:00",)"
                       R"("end":"2012-12-31T23:59:59-05:00","rate":0.555},)"),
            std::string::npos)
      << *json;

  // Read back as stored, offsets included.
  auto again = CreateOrReadRatesSettings();
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(again.value, created.value);
}

// The tables the previous version wrote: the current ones up to 2023 (hourly) and 2024
// (mileage), the last of them open to the end of 2099.
RateSettings previousVersionTables() {
  // The times come from TimePoint::local, so the result depends on the zone in force at the call.
  // The test below uses this to produce tables as another machine would have written them.
  RateSettings rates = NewDefaultRatesSettings();
  for (RatePeriods* table : {&rates.NonCapitalCases, &rates.CapitalCases, &rates.TravelByAutomobile}) {
    // The hourly tables have 13 periods and drop those of 2024 and 2025; the mileage table has 16
    // and drops those of 2025 and 2026. When a period is added to the built-in tables, these
    // counts still select the same old ones.
    const std::size_t kept = table == &rates.TravelByAutomobile ? 14 : 11;
    table->erase(table->begin() + kept, table->end());
    // Cutting the list leaves its last period with the end it has in the current tables, so the
    // open end has to be put back.
    table->back().End = TimePoint::local(2099, 12, 31, 23, 59, 59);
  }
  return rates;
}

TEST_F(Rates, TheTablesOfAnEarlierVersionAreReplacedAndOthersKept) {
  // A refresh without a file only reports that, and the next check shows that it does not create
  // one.
  EXPECT_EQ(RefreshRatesSettings(), RatesRefresh::Missing);
  EXPECT_FALSE(std::filesystem::exists(home.settingsFile("rates")));

  // Written by the previous version on a machine in Tokyo, found here in New York.
  {
    // The tables are both built and written inside this scope, so their midnights carry +09:00.
    // The refresh runs after the scope has ended and must recognise them although the same dates
    // are other instants in New York.
    ScopedTimeZone tokyo("Asia/Tokyo");
    ASSERT_TRUE(WriteRatesSettings(previousVersionTables()));
  }
  EXPECT_EQ(RefreshRatesSettings(), RatesRefresh::Replaced);
  EXPECT_EQ(ReadRatesSettings().value(), NewDefaultRatesSettings());
  auto nonCapital = GetServiceRates(ReadRatesSettings().value(), "CJA-20");
  // The old tables would have answered 164 here, as their 2023 period ran until 2099.
  EXPECT_EQ(Find(nonCapital, TimePoint::local(2025, 3, 1))->Rate, 175);
  // A second refresh finds the tables it has just written and has nothing to do.
  EXPECT_EQ(RefreshRatesSettings(), RatesRefresh::Current);

  // Tables that match no version are the user's: kept byte for byte.
  RateSettings own = previousVersionTables();
  // One changed rate, 0.67 to 0.7, is enough to make the tables the user's own.
  own.TravelByAutomobile.back().Rate = 0.7f;
  ASSERT_TRUE(WriteRatesSettings(own));
  const std::string before = testing::readFile(home.settingsFile("rates"));
  EXPECT_EQ(RefreshRatesSettings(), RatesRefresh::Kept);
  EXPECT_EQ(testing::readFile(home.settingsFile("rates")), before);
  EXPECT_EQ(LatestHourlyRatesStart(own), TimePoint::local(2023, 1, 1));
  // Only the hourly tables count: the newest mileage period starts in 2026, yet the answer is
  // 2025.
  EXPECT_EQ(LatestHourlyRatesStart(NewDefaultRatesSettings()), TimePoint::local(2025, 1, 1));
}

TEST_F(Rates, DefaultsAreBuiltInTheZoneInForceAtEachCall) {
  struct Case {
    const char* zone;
    const char* firstStart;
    const char* firstEnd;
  };
  // Tokyo keeps one offset all year, UTC is written as Z, and New York changes from -04:00 to
  // -05:00 within the first period.
  const Case cases[] = {
      {"Asia/Tokyo", "2013-09-01T00:00:00+09:00", "2014-02-28T23:59:59+09:00"},
      {"UTC", "2013-09-01T00:00:00Z", "2014-02-28T23:59:59Z"},
      {"America/New_York", "2013-09-01T00:00:00-04:00", "2014-02-28T23:59:59-05:00"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.zone);
    // Takes the place of the fixture's zone for one iteration only.
    ScopedTimeZone here(c.zone);
    if (!here.inForce()) continue;  // a zone this system cannot switch to
    RateSettings rates = NewDefaultRatesSettings();
    EXPECT_EQ(rates.CapitalCases.front().Start.toRfc3339(), c.firstStart);
    EXPECT_EQ(rates.CapitalCases.front().End.toRfc3339(), c.firstEnd);
  }
}

TEST_F(Rates, LookUpsLogOnTheRatesLoggerAtDebugLevel) {
  auto writer = std::make_shared<CapturingWriter>();
  logging::Logger& logger = logging::GetLogger("Rates");
  // The handler and the logger are both set to Debug, the level at which the look-ups log.
  logger.configure(std::make_shared<logging::ContextualHandler>(
                       "Rates", std::make_shared<logging::JSONLinesHandler>(writer, logging::Level::Debug)),
                   logging::Level::Debug);

  RateSettings rates;
  rates.NonCapitalCases = RatePeriods{period(utc(2020, 1, 1), utc(2020, 12, 31), 152)};
  RatePeriods service = GetServiceRates(rates, "CJA-20");
  GetMileageRates(rates);
  Find(service, utc(2020, 6, 1));
  Find(RatePeriods::makeEmpty(), utc(2020, 6, 1));
  // Done before the first assertion, so a failed check cannot leave this test's writer attached to
  // the logger for later tests.
  logging::GetGlobalLogManager().SetDiagnostics(false);  // back to the process's own handlers

  const Json periods = Json::parse(toJson(rates.NonCapitalCases));
  const Json when = "2020-06-01T00:00:00Z";
  // Nine records in call order: two from GetServiceRates, one from GetMileageRates, which logs no
  // exit, and three from each Find. The search records carry the whole list under the singular key
  // ratePeriod, and a search without a result logs null.
  const std::vector<Json> expected = {
      {{"msg", "enter"}, {"func", "RateSettings.GetServiceRates"}, {"voucherType", "CJA-20"}},
      {{"msg", "exit"}, {"func", "RateSettings.GetServiceRates"}, {"ratePeriods", periods}},
      {{"msg", "enter"}, {"func", "RateSettings.GetMileageRates"}},
      {{"msg", "enter"}, {"func", "RatePeriods.Find"}, {"time", when}},
      {{"msg", "enter"}, {"func", "RatePeriods.search"}, {"ratePeriod", periods}, {"time", when}},
      {{"msg", "exit"}, {"func", "RatePeriods.search"}, {"found", periods[0]}},
      {{"msg", "enter"}, {"func", "RatePeriods.Find"}, {"time", when}},
      {{"msg", "enter"}, {"func", "RatePeriods.search"}, {"ratePeriod", Json::array()}, {"time", when}},
      {{"msg", "exit"}, {"func", "RatePeriods.search"}, {"found", nullptr}},
  };
  std::vector<Json> got = writer->records();
  ASSERT_EQ(got.size(), expected.size());
  for (std::size_t i = 0; i < got.size(); ++i) {
    SCOPED_TRACE(got[i].dump());
    EXPECT_EQ(got[i]["level"], "DEBUG");
    EXPECT_EQ(got[i]["component"], "Rates");
    // Only the keys listed above are compared, so a record may carry further ones.
    for (const auto& [key, value] : expected[i].items()) EXPECT_EQ(got[i][key], value) << key;
  }
}

}  // namespace
}  // namespace quorvel
