// What a bills file of realistic size costs to read and write, and how much of that is JSON next to
// the AES-GCM sealing: 100 bills of 100 slips each (10,000 slips), every appointment and voucher
// field filled.
//
//   bills_file/read_and_decode   ReadBillsSettings(): read the file, open, parse, decode
//   bills_file/encode_and_write  WriteBillsSettings(): encode, seal, replace the file (with fsync)
//   cipher/seal, cipher/open     SettingsCipher alone on the same bytes, with the build's nonce
//   file/seal_and_replace        writeSettingsBytes() of the encoded text: seal, write, fsync,
//                                rename (the write path less the JSON work)
//   json/encode                  toJson alone
//   json/parse, json/decode      parseJson alone; decodeJson<BillsSettings> of the parsed tree alone
//   json/parse_and_decode        fromJson<BillsSettings>: the text read straight into records, as
//                                files are read (parse and decode above are the tree reader's)
//
// Every figure is wall-clock time, so the file benchmarks include waiting for the disk. After the
// run a summary gives the file size and the ratios read-and-decode / open and encode-and-write /
// seal from this same run, in wall-clock time and in CPU time, each beside its goal (at most 10).
// The goals are set in CPU time, the program's own work: the write's wait for the disk to keep the
// file (fsync) depends on the disk, and alone takes most of the wall-clock budget here. The
// settings folder is a private temporary one, removed at the end.
//
// The medians come from runs seconds apart, and this machine's speed drifts by up to a half
// between spells of some seconds, which slow memory-bound work more than the cipher. So the
// summary also gives each goal's ratio from paired rounds, in which the two sides are timed back
// to back, and prints the median of the rounds' ratios.
#include <cstdint>
#include <ctime>
#include <exception>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <unistd.h>

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include "common/json_codec.hpp"
#include "common/records.hpp"
#include "common/settings.hpp"
#include "common/settings_cipher.hpp"
#include "quorvel/build_config.hpp"
#include "support/temp_home.hpp"
#include "bill_corpus.hpp"
#include "repetitions.hpp"

namespace {
using namespace quorvel;
using namespace quorvel::bench;

// ---------------------------------------------------------------------------------------------
// What the benchmarks work on, made once before the run.

struct Corpus {
  BillsSettings settings;  // settings.Bills is what WriteBillsSettings takes
  std::string json;        // its stored JSON text
  std::string sealed;      // the file's bytes
};

const Corpus* corpus = nullptr;

void fileOrCipherFailed(benchmark::State& state, const Error& error) {
  state.SkipWithError(error.message.c_str());
}

void readAndDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto bills = ReadBillsSettings();
    if (!bills) return fileOrCipherFailed(state, bills.error());
    benchmark::DoNotOptimize(bills->data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus->sealed.size()));
}

void encodeAndWrite(benchmark::State& state) {
  for (auto _ : state) {
    auto written = WriteBillsSettings(corpus->settings.Bills);
    if (!written) return fileOrCipherFailed(state, written.error());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus->sealed.size()));
}

void sealAndReplace(benchmark::State& state) {
  for (auto _ : state) {
    auto written = writeSettingsBytes(std::string(settings_type::Bills), corpus->json);
    if (!written) return fileOrCipherFailed(state, written.error());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus->sealed.size()));
}

void sealOnly(benchmark::State& state) {
  auto cipher = createCipher();
  if (!cipher) return fileOrCipherFailed(state, cipher.error());
  for (auto _ : state) {
    auto sealed = cipher->seal(build::settingsNonceHex, corpus->json);
    if (!sealed) return fileOrCipherFailed(state, sealed.error());
    benchmark::DoNotOptimize(sealed->data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus->json.size()));
}

void openOnly(benchmark::State& state) {
  auto cipher = createCipher();
  if (!cipher) return fileOrCipherFailed(state, cipher.error());
  for (auto _ : state) {
    auto opened = cipher->open(build::settingsNonceHex, corpus->sealed);
    if (!opened) return fileOrCipherFailed(state, opened.error());
    benchmark::DoNotOptimize(opened->data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus->sealed.size()));
}

void encode(benchmark::State& state) {
  for (auto _ : state) {
    std::string json = toJson(corpus->settings);
    benchmark::DoNotOptimize(json.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus->json.size()));
}

void parse(benchmark::State& state) {
  for (auto _ : state) {
    auto parsed = parseJson(corpus->json);
    if (!parsed) return fileOrCipherFailed(state, parsed.error());
    benchmark::DoNotOptimize(&*parsed);
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus->json.size()));
}

// The parsed tree into records, without the parse.
void decode(benchmark::State& state) {
  auto parsed = parseJson(corpus->json);
  if (!parsed) return fileOrCipherFailed(state, parsed.error());
  for (auto _ : state) {
    auto decoded = decodeJson<BillsSettings>(*parsed);
    if (!decoded) return fileOrCipherFailed(state, decoded.error());
    benchmark::DoNotOptimize(decoded->Bills.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus->json.size()));
}

void parseAndDecode(benchmark::State& state) {
  for (auto _ : state) {
    auto decoded = fromJson<BillsSettings>(corpus->json);
    if (!decoded) return fileOrCipherFailed(state, decoded.error());
    benchmark::DoNotOptimize(decoded->Bills.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(corpus->json.size()));
}

constexpr const char* readName = "bills_file/read_and_decode";
constexpr const char* writeName = "bills_file/encode_and_write";
constexpr const char* replaceName = "file/seal_and_replace";
constexpr const char* sealName = "cipher/seal";
constexpr const char* openName = "cipher/open";

// A reporter of our own replaces the library's, so --benchmark_format and --benchmark_color do not
// apply to the screen (--benchmark_out still writes its file); colours are used on a terminal only.
class CollectingReporter : public MedianReporter {
 public:
  CollectingReporter() : MedianReporter(::isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}
};

// A ratio in wall-clock time, then in CPU time: the two differ by the time spent waiting, for the
// disk above all.
void printRatio(const CollectingReporter& reporter, const char* label, const char* whole, const char* part,
                const char* goal) {
  auto a = reporter.secondsPerOperation(whole), b = reporter.secondsPerOperation(part);
  auto cpuA = reporter.cpuSecondsPerOperation(whole), cpuB = reporter.cpuSecondsPerOperation(part);
  if (!a || !b || *b <= 0 || !cpuA || !cpuB || *cpuB <= 0) {
    fmt::print("{:<34} not measured in this run\n", label);
    return;
  }
  fmt::print("{:<34} {:7.1f}x   ({:.3f} ms / {:.3f} ms)   CPU {:5.1f}x   ({:.3f} ms / {:.3f} ms)   {}\n", label,
             *a / *b, *a * 1e3, *b * 1e3, *cpuA / *cpuB, *cpuA * 1e3, *cpuB * 1e3, goal);
}

// The process's CPU time so far, in seconds.
double cpuSeconds() { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; }

// What paired rounds measured: the median of the rounds' ratios of CPU time, and the median CPU
// time of each side.
struct Paired {
  double ratio;
  double whole;
  double part;
};

// Rounds of `whole` and `part` back to back. Each side runs once untimed just before it is timed,
// so that both are timed with their data in the caches, as in the repeated runs of the benchmarks.
// Nothing when either side fails or the clock does not move.
template <typename Whole, typename Part>
std::optional<Paired> pairedRatio(Whole whole, Part part, int rounds) {
  std::vector<double> ratios, wholes, parts;
  for (int i = 0; i < rounds; ++i) {
    if (!whole()) return std::nullopt;
    const double start = cpuSeconds();
    if (!whole()) return std::nullopt;
    const double middle = cpuSeconds();
    if (!part()) return std::nullopt;
    const double partStart = cpuSeconds();
    if (!part()) return std::nullopt;
    const double end = cpuSeconds();
    if (end <= partStart) continue;
    ratios.push_back((middle - start) / (end - partStart));
    wholes.push_back(middle - start);
    parts.push_back(end - partStart);
  }
  if (ratios.empty()) return std::nullopt;
  return Paired{median(std::move(ratios)), median(std::move(wholes)), median(std::move(parts))};
}

void printPaired(const char* label, std::optional<Paired> paired, const char* goal) {
  if (!paired) {
    fmt::print("{:<34} not measured in this run\n", label);
    return;
  }
  fmt::print("{:<34} {:>35}CPU {:5.1f}x   ({:.3f} ms / {:.3f} ms)   {}\n", label, "", paired->ratio,
             paired->whole * 1e3, paired->part * 1e3, goal);
}

constexpr int pairedRounds = 100;

int run() {
  Corpus made;
  made.settings.Bills = List<Bill>::makeEmpty();
  for (int n = 0; n < billCount; ++n) made.settings.Bills.push_back(makeBenchBill(n));
  made.json = toJson(made.settings);

  // The file every read benchmark opens; reading it back checks that the benchmarks measure a
  // working round trip and not an early failure.
  if (auto written = WriteBillsSettings(made.settings.Bills); !written) {
    fmt::print(stderr, "settings_bench: writing the bills file failed: {}\n", written.error().message);
    return 1;
  }
  auto path = getSettingsFilePath(std::string(settings_type::Bills));
  auto readBack = ReadBillsSettings();
  if (!path || !readBack || *readBack != made.settings.Bills) {
    fmt::print(stderr, "settings_bench: the bills file does not read back as written\n");
    return 1;
  }
  auto cipher = createCipher();
  auto sealed = cipher ? cipher->seal(build::settingsNonceHex, made.json) : std::unexpected(cipher.error());
  if (!sealed) {
    fmt::print(stderr, "settings_bench: sealing failed: {}\n", sealed.error().message);
    return 1;
  }
  made.sealed = std::move(*sealed);
  std::uintmax_t fileSize = std::filesystem::file_size(*path);
  corpus = &made;

  // Wall-clock time throughout, so that the file benchmarks count the wait for the disk and the
  // ratios set like against like.
  auto add = [](const char* name, void (*fn)(benchmark::State&)) {
    benchmark::RegisterBenchmark(name, fn)->Unit(benchmark::kMillisecond)->UseRealTime();
  };
  add(readName, readAndDecode);
  add(writeName, encodeAndWrite);
  add(replaceName, sealAndReplace);
  add(sealName, sealOnly);
  add(openName, openOnly);
  add("json/encode", encode);
  add("json/parse", parse);
  add("json/decode", decode);
  add("json/parse_and_decode", parseAndDecode);

  CollectingReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  fmt::print("\nbills file: {} bills x {} slips, {} bytes ({} bytes of JSON + {}-byte tag)\n", billCount,
             slipsPerBill, fileSize, made.json.size(), SettingsCipher::tagSize);
  const auto read = [] { return ReadBillsSettings().has_value(); };
  const auto open = [&] { return cipher->open(build::settingsNonceHex, made.sealed).has_value(); };
  const auto write = [&] { return WriteBillsSettings(made.settings.Bills).has_value(); };
  const auto seal = [&] { return cipher->seal(build::settingsNonceHex, made.json).has_value(); };
  printRatio(reporter, "read-and-decode / open", readName, openName, "(goal <= 10 in CPU time)");
  printPaired("  the same, in paired rounds", pairedRatio(read, open, pairedRounds), "(goal <= 10 in CPU time)");
  printRatio(reporter, "encode-and-write / seal", writeName, sealName, "(goal <= 10 in CPU time)");
  printPaired("  the same, in paired rounds", pairedRatio(write, seal, pairedRounds), "(goal <= 10 in CPU time)");
  // The disk's share: the same write without the JSON work.
  printRatio(reporter, "  of which seal-and-replace / seal", replaceName, sealName, "(the file's write, fsync, rename)");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  bench::RepeatedRuns repeated(argc, argv);
  argc = repeated.argc();
  argv = repeated.argv();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  int status = 1;
  try {
    quorvel::testing::TempHome home;  // private HOME and configuration folder, removed on return
    status = run();
  } catch (const std::exception& e) {
    fmt::print(stderr, "settings_bench: {}\n", e.what());
  }
  benchmark::Shutdown();
  return status;
}
