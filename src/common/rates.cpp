#include "common/rates.hpp"

#include <array>
#include <string_view>

#include "common/logging.hpp"

namespace quorvel {
namespace {

const logging::Logger& ratesLog() {
  static const logging::Logger& log = logging::GetLogger("Rates");
  return log;
}

struct Day {
  int year, month, day;
};

struct HourlyRow {
  Day first, last;
  float nonCapital, capital;
};

struct MileageRow {
  Day first, last;
  float rate;
};

// The last period of each table stays open (to the end of 2099) until the next rates are known.
constexpr Day openEnd{2099, 12, 31};

constexpr std::array<HourlyRow, 13> hourlyRows{{
    {{2013, 9, 1}, {2014, 2, 28}, 110, 163},
    {{2014, 3, 1}, {2014, 12, 31}, 126, 180},
    {{2015, 1, 1}, {2015, 12, 31}, 127, 181},
    {{2016, 1, 1}, {2017, 5, 4}, 129, 183},
    {{2017, 5, 5}, {2018, 3, 22}, 132, 185},
    {{2018, 3, 23}, {2019, 2, 14}, 140, 188},
    {{2019, 2, 15}, {2019, 12, 31}, 148, 190},
    {{2020, 1, 1}, {2020, 12, 31}, 152, 195},
    {{2021, 1, 1}, {2021, 12, 31}, 155, 197},
    {{2022, 1, 1}, {2022, 12, 31}, 158, 202},
    {{2023, 1, 1}, {2023, 12, 31}, 164, 210},
    {{2024, 1, 1}, {2024, 12, 31}, 172, 220},
    {{2025, 1, 1}, openEnd, 175, 223},
}};

constexpr std::array<MileageRow, 16> mileageRows{{
    {{2012, 4, 17}, {2012, 12, 31}, 0.555f},
    {{2013, 1, 1}, {2013, 12, 31}, 0.565f},
    {{2014, 1, 1}, {2014, 12, 31}, 0.56f},
    {{2015, 1, 1}, {2015, 12, 31}, 0.575f},
    {{2016, 1, 1}, {2016, 12, 31}, 0.54f},
    {{2017, 1, 1}, {2017, 12, 31}, 0.535f},
    {{2018, 1, 1}, {2018, 12, 31}, 0.545f},
    {{2019, 1, 1}, {2020, 1, 7}, 0.58f},
    {{2020, 1, 8}, {2020, 12, 31}, 0.575f},
    {{2021, 1, 1}, {2021, 12, 31}, 0.56f},
    {{2022, 1, 1}, {2022, 6, 30}, 0.585f},
    {{2022, 7, 1}, {2022, 12, 31}, 0.625f},
    {{2023, 1, 1}, {2023, 12, 31}, 0.655f},
    {{2024, 1, 1}, {2024, 12, 31}, 0.67f},
    {{2025, 1, 1}, {2025, 12, 31}, 0.70f},
    {{2026, 1, 1}, openEnd, 0.725f},
}};

// The tables earlier versions of the program wrote, by how many rows of the lists above they
// held (the last one open): a stored table equal to one of these was never the user's own.
struct Edition {
  std::size_t hourly, mileage;
};
constexpr std::array<Edition, 1> earlierEditions{{{11, 14}}};
constexpr Edition currentEdition{hourlyRows.size(), mileageRows.size()};

constexpr std::string_view hourlyUnit = "Hourly";
constexpr std::string_view travelUnit = "Travel";

// From local midnight of the first day to local 23:59:59 of the last day.
RatePeriod localPeriod(std::string_view unit, Day first, Day last, float rate) {
  return RatePeriod{std::string(unit), TimePoint::local(first.year, first.month, first.day, 0, 0, 0),
                    TimePoint::local(last.year, last.month, last.day, 23, 59, 59), rate};
}

// The walk over the periods in list order: the first period containing t ends it; meanwhile the
// periods with the earliest start and the latest end are kept for the case that none contains t.
const RatePeriod* search(const RatePeriods& periods, const TimePoint& t) {
  const auto& log = ratesLog();
  log.Debug("enter", logging::kv("func", "RatePeriods.search"), logging::kv("ratePeriod", periods),
            logging::kv("time", t));

  const RatePeriod* earliestStart = nullptr;
  const RatePeriod* latestEnd = nullptr;
  const RatePeriod* chosen = nullptr;
  for (const RatePeriod& period : periods) {
    if (period.Start <= t && t <= period.End) {
      chosen = &period;
      break;
    }
    // Strict comparisons: among equal starts or ends the first in the list stays.
    if (earliestStart == nullptr || period.Start < earliestStart->Start) earliestStart = &period;
    if (latestEnd == nullptr || period.End > latestEnd->End) latestEnd = &period;
  }
  if (chosen == nullptr && earliestStart != nullptr) {
    chosen = t < earliestStart->Start ? earliestStart : latestEnd;
  }

  if (log.Enabled(logging::Level::Debug)) {
    std::optional<RatePeriod> found;
    if (chosen != nullptr) found = *chosen;
    log.Debug("exit", logging::kv("func", "RatePeriods.search"), logging::kv("found", found));
  }
  return chosen;
}

// The first rows of the lists, the last of them open-ended.
template <typename Row, std::size_t N>
std::vector<Row> editionRows(const std::array<Row, N>& rows, std::size_t count) {
  std::vector<Row> chosen(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(count));
  chosen.back().last = openEnd;
  return chosen;
}

RateSettings tablesOf(Edition edition) {
  RateSettings settings;
  settings.NonCapitalCases = RatePeriods::makeEmpty();
  settings.CapitalCases = RatePeriods::makeEmpty();
  settings.TravelByAutomobile = RatePeriods::makeEmpty();
  for (const auto& row : editionRows(hourlyRows, edition.hourly)) {
    settings.NonCapitalCases.push_back(localPeriod(hourlyUnit, row.first, row.last, row.nonCapital));
    settings.CapitalCases.push_back(localPeriod(hourlyUnit, row.first, row.last, row.capital));
  }
  for (const auto& row : editionRows(mileageRows, edition.mileage)) {
    settings.TravelByAutomobile.push_back(localPeriod(travelUnit, row.first, row.last, row.rate));
  }
  return settings;
}

// The wall-clock text of a time in the offset it carries: "2023-01-01T00:00:00".
std::string wallClock(const TimePoint& t) { return t.toRfc3339().substr(0, 19); }

// Whether two tables hold the same periods: units, rates and the days as written, each end read
// in the offset stored with it (a table written in another time zone still matches).
bool sameTable(const RatePeriods& a, const RatePeriods& b) {
  if (a.isNull() != b.isNull() || a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].Unit != b[i].Unit || a[i].Rate != b[i].Rate || wallClock(a[i].Start) != wallClock(b[i].Start) ||
        wallClock(a[i].End) != wallClock(b[i].End)) {
      return false;
    }
  }
  return true;
}

bool sameTables(const RateSettings& a, const RateSettings& b) {
  return sameTable(a.NonCapitalCases, b.NonCapitalCases) && sameTable(a.CapitalCases, b.CapitalCases) &&
         sameTable(a.TravelByAutomobile, b.TravelByAutomobile);
}

}  // namespace

RateSettings NewDefaultRatesSettings() { return tablesOf(currentEdition); }

Result<RatesRefresh> RefreshRatesSettings() {
  const auto& log = ratesLog();
  const SettingsType type(settings_type::Rates);
  auto exists = SettingsFileExists(type);
  if (!exists) return std::unexpected(exists.error());
  if (!*exists) return RatesRefresh::Missing;
  auto stored = readSettings<RateSettings>(type);
  if (!stored) return std::unexpected(stored.error());
  if (sameTables(*stored, NewDefaultRatesSettings())) return RatesRefresh::Current;
  for (const Edition& edition : earlierEditions) {
    if (!sameTables(*stored, tablesOf(edition))) continue;
    if (auto written = WriteRatesSettings(NewDefaultRatesSettings()); !written) return std::unexpected(written.error());
    log.Info("Replaced the rate tables of an earlier version with the current ones");
    return RatesRefresh::Replaced;
  }
  log.Info("Kept the stored rate tables: they are not a table of this or an earlier version");
  return RatesRefresh::Kept;
}

std::optional<TimePoint> LatestHourlyRatesStart(const RateSettings& settings) {
  std::optional<TimePoint> latest;
  for (const RatePeriods* table : {&settings.NonCapitalCases, &settings.CapitalCases}) {
    for (const RatePeriod& period : *table) {
      if (!latest || period.Start > *latest) latest = period.Start;
    }
  }
  return latest;
}

Partial<RateSettings> CreateOrReadRatesSettings() {
  return createOrReadSettings<RateSettings>(std::string(settings_type::Rates), NewDefaultRatesSettings);
}

RatePeriods GetServiceRates(const RateSettings& settings, const VoucherType& voucherType) {
  const auto& log = ratesLog();
  log.Debug("enter", logging::kv("func", "RateSettings.GetServiceRates"), logging::kv("voucherType", voucherType));
  RatePeriods periods = RatePeriods::makeEmpty();
  if (voucherType == voucher_type::CJA20 || voucherType == voucher_type::CJA21) {
    periods = settings.NonCapitalCases;
  } else if (voucherType == voucher_type::CJA30 || voucherType == voucher_type::CJA31) {
    periods = settings.CapitalCases;
  }
  log.Debug("exit", logging::kv("func", "RateSettings.GetServiceRates"), logging::kv("ratePeriods", periods));
  return periods;
}

RatePeriods GetMileageRates(const RateSettings& settings) {
  ratesLog().Debug("enter", logging::kv("func", "RateSettings.GetMileageRates"));
  return settings.TravelByAutomobile;
}

std::optional<RatePeriod> Find(const RatePeriods& periods, const TimePoint& t) {
  ratesLog().Debug("enter", logging::kv("func", "RatePeriods.Find"), logging::kv("time", t));
  const RatePeriod* found = search(periods, t);
  return found != nullptr ? std::optional<RatePeriod>(*found) : std::nullopt;
}

std::optional<float> FindRate(const RatePeriods& periods, const TimePoint& t) {
  ratesLog().Debug("enter", logging::kv("func", "RatePeriods.FindRate"), logging::kv("time", t));
  const RatePeriod* found = search(periods, t);
  return found != nullptr ? std::optional<float>(found->Rate) : std::nullopt;
}

}  // namespace quorvel
