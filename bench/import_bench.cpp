// Import throughput on a generated Clio export of 200,000 rows (services, expenses, mileage and
// an empty row now and then):
//
//   import/GetSlips     the whole import: read, parse fields and dates, price, validate, map
//   csv/parse_only      the baseline: the same file read and split into rows by the CSV parser alone
//
// The summary prints slips per second, the CPU time of one import, and the import's time as a
// ratio of the baseline's, both measured in this same run (the goal is at most 2), each the median
// of five repetitions.
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/logging.hpp"
#include "common/rates.hpp"
#include "imports/csv.hpp"
#include "imports/import.hpp"
#include "repetitions.hpp"
#include "support/temp_home.hpp"

namespace {
using namespace quorvel;

constexpr int rowCount = 200000;
std::string exportPath;
RatePeriods serviceRates, mileageRates;
MappingsBySlipType mappings{{"Service", Mappings{{"Court", "ServicesInCourtHours"}, {"Research", "ServicesResearchWritingHours"}}},
                            {"Expense", Mappings{{"Copies", "ExpensesDuplication"}}}};

std::string makeClioExport() {
  std::string text = "Type,Date,Quantity,Activity,User,Matter,Description,Note,Price,Total,Bill,Status,Created,"
                     "Updated,Rate,Non-billable,Expense Category\n";
  text.reserve(std::size_t(rowCount) * 120);
  const char* categories[] = {"Court", "Research", "Interview", "Travel"};
  for (int i = 0; i < rowCount; ++i) {
    const int month = 1 + i % 12, day = 1 + i % 28;
    if (i % 50 == 49) {
      text += ",,,,,,,,,,,,,,,,\n";
    } else if (i % 5 == 4) {
      const bool mile = i % 10 == 9;
      text += fmt::format("ExpenseEntry,{:02}/{:02}/2023,{},,jd,2023-CR-{},\"{}, receipt {}\",,{},,,,,,,,{}\n", month, day,
                          mile ? 42 : 3, i % 97, mile ? "Drive to court" : "Copies of discovery", i, mile ? "" : "12.50",
                          mile ? "MILE" : "Copies");
    } else {
      text += fmt::format("TimeEntry,{:02}/{:02}/2023,{}.{},{},jd,2023-CR-{},\"Work on the case, item {}\",,,,,,,,,,\n",
                          month, day, 1 + i % 7, (i % 4) * 25, categories[i % 4], i % 97, i);
    }
  }
  return text;
}

void getSlips(benchmark::State& state) {
  std::size_t slips = 0;
  for (auto _ : state) {
    auto got = imports::GetSlips(exportPath, "clio", serviceRates, mappings, mileageRates);
    if (!got) {
      state.SkipWithError(got.error().message.c_str());
      return;
    }
    slips = got->size();
    benchmark::DoNotOptimize(got);
  }
  state.counters["slips/s"] = benchmark::Counter(double(slips), benchmark::Counter::kIsIterationInvariantRate);
}

void parseOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto file = imports::ImportFile::open(exportPath);
    if (!file) {
      state.SkipWithError(file.error().message.c_str());
      return;
    }
    imports::CsvParser parser([f = file->get()](char* b, std::size_t n) { return f->read(b, n); }, ',', true);
    std::size_t rows = 0;
    for (;;) {
      auto row = parser.next();
      if (!row || !*row) break;
      rows += (*row)->size() > 0;
    }
    benchmark::DoNotOptimize(rows);
  }
}

}  // namespace

int main(int argc, char** argv) {
  testing::TempHome home;
  // The readers log the end of each file at error level; keep the benchmark's output readable.
  auto options = logging::LogManager::processOptions();
  options.normalLevel = logging::Level::None;
  logging::SetGlobalLogManagerOptions(options);
  const RateSettings rates = NewDefaultRatesSettings();
  serviceRates = GetServiceRates(rates, "CJA-20");
  mileageRates = GetMileageRates(rates);
  exportPath = (home.root() / "clio-200000.csv").string();
  testing::writeFile(exportPath, makeClioExport());

  benchmark::RegisterBenchmark("import/GetSlips", getSlips)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("csv/parse_only", parseOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
  bench::RepeatedRuns repeated(argc, argv);
  argc = repeated.argc();
  argv = repeated.argv();
  benchmark::Initialize(&argc, argv);
  bench::MedianReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto run = reporter.secondsPerOperation("import/GetSlips");
  auto runCpu = reporter.cpuSecondsPerOperation("import/GetSlips");
  auto baseCpu = reporter.cpuSecondsPerOperation("csv/parse_only");
  if (!run || !runCpu || !baseCpu) {
    fmt::print("\nimport / parse: not measured in this run\n");
    return 0;
  }
  fmt::print("\nimport of {} rows: {:.0f} ms CPU, {:.0f} slips/s\n", rowCount, *runCpu * 1e3, rowCount / *run);
  // CPU time, so that other work on the machine does not skew the comparison.
  fmt::print("import/GetSlips / csv/parse_only (CPU): {:.2f}   (goal <= 2)\n", *runCpu / *baseCpu);
  return 0;
}
