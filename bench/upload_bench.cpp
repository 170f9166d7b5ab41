// Upload of a 200-slip bill through App, the real secure browser and the stand-in eVoucher site.
//
// With the site answering at once, the time per slip is the pipeline's own cost: the expression,
// the link both ways, the page script, the site's form handling and the controller's wait. With the
// site taking 200 ms over every line, the upload may take at most 10% longer than those 200 ms a
// line. Run under a display (make bench starts xvfb-run).
#include <chrono>
#include <cstdio>

#include "app/new_app.hpp"
#include "common/logging.hpp"
#include "support/evoucher_run.hpp"
#include "support/temp_home.hpp"

using namespace std::chrono_literals;
using namespace quorvel;

namespace {

constexpr std::size_t kServices = 150;
constexpr std::size_t kExpenses = 50;
constexpr std::size_t kSlips = kServices + kExpenses;
constexpr double kDelayMs = 200;
constexpr double kTarget = 1.10;

struct Bench {
  testing::TempHome home;
  testing::StandInSite site{QUORVEL_EVOUCHER_SITE};
  std::shared_ptr<testing::RecordingContext> context = std::make_shared<testing::RecordingContext>();
  std::unique_ptr<App> app;

  bool start() {
    if (!site.running() || !site.configure(Json{{"requireLogin", false}})) {
      std::fprintf(stderr, "the stand-in site did not start\n");
      return false;
    }
    NewAppOptions options;
    options.secureBrowser.program = QUORVEL_SECURE_BROWSER_PATH;
    options.secureBrowser.port = testing::freeLoopbackPort();
    options.secureBrowser.answerTimeout = 20s;
    app = NewApp(std::move(options));
    app->startup(context);
    app->SetDistrictCourt(Court{"district-court", "Stand-in district court", site.base()});
    return true;
  }

  // Opens a new voucher and uploads the bill into it; the upload's wall time in milliseconds, or
  // a negative number when a line failed or the site did not take every line.
  double upload(int delayMs) {
    if (!site.configure(Json{{"callbackDelayMs", delayMs}})) return -1;
    std::size_t from = context->mark();
    if (!app->SecureBrowserSelectVoucher("district-court", "CJA-20", "2031145", "")) return -1;
    auto ready = context->waitFor("ready", from, [](const std::string& payload) {
      return payload.find("CJA20Detail.aspx?DocumentID=") != std::string::npos;
    });
    if (!ready) {
      std::fprintf(stderr, "the new voucher did not open\n");
      return -1;
    }
    const Bill bill = testing::makeBill(kServices, kExpenses);
    const Json before = site.record();
    from = context->mark();
    const auto started = std::chrono::steady_clock::now();
    if (!app->AddSlips(bill)) return -1;
    const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    std::size_t added = 0, failed = 0;
    for (const auto& event : context->since(from)) {
      if (event.name == "serviceAdded" || event.name == "expenseAdded") ++added;
      if (event.name == "serviceFailed" || event.name == "expenseFailed") ++failed;
    }
    // Let the save's page load finish before the next run opens another voucher.
    context->waitFor("ready", from, [](const std::string& payload) { return payload.find("DocumentID=") != std::string::npos; });
    const Json after = site.record();
    const std::size_t entered = after["services"].size() + after["expenses"].size() -
                                before["services"].size() - before["expenses"].size();
    if (added != kSlips || failed != 0 || entered != kSlips) {
      std::fprintf(stderr, "upload incomplete: %zu added, %zu failed, %zu entered\n", added, failed, entered);
      return -1;
    }
    return elapsed;
  }
};

}  // namespace

int main() {
  auto logOptions = logging::LogManager::processOptions();
  logOptions.diagnosticsAtStart = [] { return false; };
  logging::SetGlobalLogManagerOptions(std::move(logOptions));

  Bench bench;
  if (!bench.start()) return 2;
  // A first small upload warms the web engine and the site.
  (void)bench.upload(0);

  const double direct = bench.upload(0);
  const double delayed = bench.upload(static_cast<int>(kDelayMs));
  bench.app->shutdown();
  if (direct < 0 || delayed < 0) {
    std::printf("upload_bench: FAIL (an upload did not complete)\n");
    return 1;
  }
  const double ratio = delayed / (static_cast<double>(kSlips) * kDelayMs);
  std::printf("upload_bench: %zu slips (%zu services, %zu expenses), voucher entry through App and the secure browser\n",
              kSlips, kServices, kExpenses);
  std::printf("  no added latency:      %8.1f ms total, %6.2f ms/slip pipeline overhead\n", direct,
              direct / static_cast<double>(kSlips));
  std::printf("  site answers in %3.0f ms: %8.1f ms total, ratio %.3f of %zu x %.0f ms (target < %.2f): %s\n",
              kDelayMs, delayed, ratio, kSlips, kDelayMs, kTarget, ratio < kTarget ? "PASS" : "FAIL");
  return ratio < kTarget ? 0 : 1;
}
