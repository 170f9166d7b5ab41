// What the App operations add on top of the bills file's own cost, on a store of 100 bills of 100
// slips each:
//
//   app/GetBill        one GetBill (the file is read and decoded whole)
//   app/SetCJACodes    one SetCJACodes on ten service slips of one bill (read, change, re-rate, write)
//   file/read_write    the bare cycle: ReadBillsSettings then WriteBillsSettings of the same list
//
// After the run a summary prints each operation's time as a ratio of the bare read or read-write
// cycle measured in this same run. The settings folder is a private temporary one.
#include <map>
#include <string>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "app/app.hpp"
#include "bill_corpus.hpp"
#include "common/logging.hpp"
#include "common/settings.hpp"
#include "support/temp_home.hpp"

namespace {
using namespace quorvel;

App* app = nullptr;

void getBill(benchmark::State& state) {
  for (auto _ : state) {
    auto bill = app->GetBill({50});
    if (!bill) state.SkipWithError(bill.error().message.c_str());
    benchmark::DoNotOptimize(bill);
  }
}

void readOnly(benchmark::State& state) {
  for (auto _ : state) {
    auto bills = ReadBillsSettings();
    if (!bills) state.SkipWithError(bills.error().message.c_str());
    benchmark::DoNotOptimize(bills);
  }
}

void setCJACodes(benchmark::State& state) {
  SetCJACodesRequest request;
  request.BillId = 50;
  request.SlipType = std::string(slip_type::Service);
  request.SlipIds = {0, 5, 10, 15, 20, 25, 30, 35, 40, 45};
  std::uint32_t index = 0;
  for (auto _ : state) {
    request.CJACodeIndex = index++ % 13;
    auto done = app->SetCJACodes(request);
    if (!done) state.SkipWithError(done.error().message.c_str());
  }
}

void readWrite(benchmark::State& state) {
  for (auto _ : state) {
    auto bills = ReadBillsSettings();
    if (!bills) state.SkipWithError(bills.error().message.c_str());
    auto written = WriteBillsSettings(*bills);
    if (!written) state.SkipWithError(written.error().message.c_str());
  }
}

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> millis;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) {
        millis[run.run_name.function_name] = run.GetAdjustedRealTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace

int main(int argc, char** argv) {
  testing::TempHome home;
  // Operations log at debug level only; keep the run in normal mode.
  logging::GetGlobalLogManager();
  if (auto written = WriteBillsSettings(bench::makeBenchBills()); !written) {
    fmt::print(stderr, "cannot write the bills file: {}\n", written.error().message);
    return 1;
  }
  App instance;
  app = &instance;

  benchmark::RegisterBenchmark("app/GetBill", getBill)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("file/read", readOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("app/SetCJACodes", setCJACodes)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::RegisterBenchmark("file/read_write", readWrite)->Unit(benchmark::kMillisecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  auto ratio = [&](const char* op, const char* base) {
    auto a = reporter.millis.find(op), b = reporter.millis.find(base);
    if (a == reporter.millis.end() || b == reporter.millis.end() || b->second <= 0) {
      fmt::print("{} / {}: not measured in this run\n", op, base);
      return;
    }
    fmt::print("{} / {}: {:.2f}\n", op, base, a->second / b->second);
  };
  fmt::print("\n");
  ratio("app/GetBill", "file/read");
  ratio("app/SetCJACodes", "file/read_write");
  return 0;
}
