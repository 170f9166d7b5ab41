// Round-trip time of a trivial call (GetCJACodes "Expense") through browser mode: an HTTP POST to
// /api/call on a kept-alive connection, the call's own thread, the JSON answer. The baseline is
// the same call made directly through the operation registry; the summary prints the ratio.
// The page's own calls (native bridge and browser mode) are measured by page_call_bench.sh.
#include <benchmark/benchmark.h>
#include <fmt/core.h>
#include <httplib.h>

#include <map>
#include <thread>

#include "shell/browser_shell.hpp"
#include "shell/call_bridge.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {

App* app = nullptr;
httplib::Client* client = nullptr;
httplib::Headers headers;

void directCall(benchmark::State& state) {
  for (auto _ : state) {
    auto result = shell::callWithJsonArguments(*app, "GetCJACodes", R"(["Expense"])");
    if (!result) state.SkipWithError(result.error().message.c_str());
    benchmark::DoNotOptimize(result);
  }
}

void browserModeCall(benchmark::State& state) {
  const std::string body = R"({"method":"GetCJACodes","args":["Expense"]})";
  for (auto _ : state) {
    auto response = client->Post("/api/call", headers, body, "application/json");
    if (!response || response->status != 200) state.SkipWithError("the call failed");
    benchmark::DoNotOptimize(response);
  }
}

class Collector : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> times;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const auto& run : runs) {
      if (run.run_type == Run::RT_Iteration && run.iterations > 0) times[run.run_name.function_name] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

}  // namespace
}  // namespace quorvel

int main(int argc, char** argv) {
  using namespace quorvel;
  testing::TempHome home;
  logging::GetGlobalLogManager();
  App instance;
  app = &instance;
  auto shell = std::make_shared<shell::BrowserShell>(instance, logging::ShellLogger(), shell::findInterfaceFile);
  if (auto listening = shell->listen(0); !listening) {
    fmt::print(stderr, "cannot listen: {}\n", listening.error().message);
    return 1;
  }
  std::string address = shell->address();
  headers = {{"X-Quorvel-Token", address.substr(address.find("#token=") + 7)}};
  instance.startup(shell);
  std::thread server([&] { (void)shell->serve(); });
  httplib::Client http("127.0.0.1", shell->port());
  http.set_keep_alive(true);
  http.set_tcp_nodelay(true);
  client = &http;

  benchmark::RegisterBenchmark("call/direct", directCall)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("call/browser_mode", browserModeCall)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::Initialize(&argc, argv);
  Collector reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  benchmark::Shutdown();

  shell->Quit();
  server.join();
  shell->finish();

  auto direct = reporter.times.find("call/direct"), browser = reporter.times.find("call/browser_mode");
  if (direct != reporter.times.end() && browser != reporter.times.end() && direct->second > 0) {
    fmt::print("\ncall/browser_mode / call/direct: {:.1f} ({:.0f} us per round trip)\n", browser->second / direct->second,
               browser->second);
  }
  return 0;
}
