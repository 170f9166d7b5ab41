// What a bills file of realistic size costs to read and write, and how much of that is JSON next to
// the AES-GCM sealing: 100 bills of 100 slips each (10,000 slips), every appointment and voucher
// field filled.
//
//   bills_file/read_and_decode   ReadBillsSettings(): read the file, open, parse, decode
//   bills_file/encode_and_write  WriteBillsSettings(): encode, seal, replace the file (with fsync)
//   cipher/seal, cipher/open     SettingsCipher alone on the same bytes, with the build's nonce
//   json/encode                  toJson alone
//   json/parse, json/decode      parseJson alone; decodeJson<BillsSettings> of the parsed tree alone
//   json/parse_and_decode        fromJson<BillsSettings>: both
//
// Every figure is wall-clock time, so the file benchmarks include waiting for the disk. After the
// run a summary gives the file size and the ratios read-and-decode / open and
// encode-and-write / seal from this same run. The settings folder is a private temporary one,
// removed at the end.
#include <cstdint>
#include <exception>
#include <filesystem>
#include <map>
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

namespace {
using namespace quorvel;

constexpr int billCount = 100;
constexpr int slipsPerBill = 100;
constexpr int serviceSlipsPerBill = 70;
constexpr int expenseSlipsPerBill = 25;  // the rest are skipped slips

// ---------------------------------------------------------------------------------------------
// The bills. Deterministic, so every run measures the same bytes.

constexpr const char* lastNames[] = {"Alvarez", "Brennan", "Castillo", "Dawson", "Eckert", "Fontaine", "Garrity",
                                     "Hollis",  "Ingram",  "Jablonski", "Keller", "Lindqvist", "Moreau"};
constexpr const char* firstNames[] = {"Marcus", "Denise", "Tyrell", "Rosa", "Gavin", "Nadia", "Curtis"};
constexpr const char* judges[] = {"Hon. Karen M. Whitfield", "Hon. Robert J. Okafor", "Hon. Ellen T. Brandt"};

struct SlipKind {
  const char* category;
  const char* code;
  const char* description;  // about 60 characters once the number is in
};

constexpr SlipKind serviceKinds[] = {
    {"Court", "InCourtHearings", "Attended detention hearing before the magistrate judge, doc {}"},
    {"Conference", "InterviewsAndConferences", "Telephone conference with client re plea offer, call no. {}"},
    {"Review", "ObtainingAndReviewingRecords", "Reviewed discovery production vol. {} from AUSA; noted exhibits"},
    {"Research", "LegalResearchAndBriefWriting", "Drafted motion to suppress evidence from vehicle search, v{}"},
    {"Travel", "TravelTime", "Travel to county jail for client meeting, round trip leg {}"},
    {"Investigation", "InvestigativeAndOtherWork", "Met with investigator re witness interviews, follow-up {}"},
};
constexpr SlipKind expenseKinds[] = {
    {"Mileage", "Mileage", "Mileage to detention center and back for client visit, trip {}"},
    {"Copies", "Photocopies", "Photocopies of discovery for client review, batch {} of pages"},
    {"Postage", "Postage", "Postage for mailing discovery and correspondence, packet {}"},
};
constexpr SlipKind skippedKind = {"Admin", "", "Internal staff meeting re case calendar, not billable, item {}"};

constexpr const char* validationMessages[] = {
    "Units must be greater than zero",
    "Date is outside the period of the bill",
    "Description is longer than the eVoucher form allows",
};

// Day n (0..121) of September to December 2023, at local midnight in US Eastern time.
TimePoint slipDate(int n) {
  constexpr int monthDays[] = {30, 31, 30, 31};
  int month = 9, day = n % 122;
  for (int length : monthDays) {
    if (day < length) break;
    day -= length;
    ++month;
  }
  ++day;
  bool daylight = month < 11 || (month == 11 && day < 5);
  return TimePoint::withOffset(2023, month, day, 0, 0, 0, 0, (daylight ? -4 : -5) * 3600);
}

Slip makeSlip(int bill, int index, const SlipKind& kind, bool expense) {
  Slip slip;
  slip.Date = slipDate(bill * 3 + index);
  slip.Type = std::string(kind.code[0] == '\0' ? slip_type::Skipped : expense ? slip_type::Expense : slip_type::Service);
  slip.Category = kind.category;
  slip.CJACode = kind.code;
  if (expense) {
    slip.Units = static_cast<float>(12 + (bill * 31 + index * 17) % 90) + 0.5f;  // miles, pages, stamps
    slip.Rate = index % 3 == 0 ? 0.655f : 0.1f;
  } else {
    slip.Units = static_cast<float>(1 + (bill + index * 7) % 35) / 10.0f;  // tenths of an hour
    slip.Rate = 164.0f;
  }
  slip.Description = fmt::format(fmt::runtime(kind.description), 100 + (bill * 13 + index) % 900);
  slip.ValidationErrors = List<std::string>::makeEmpty();
  if (index % 9 == 4) slip.ValidationErrors.push_back(validationMessages[(bill + index) % 3]);
  if (index % 27 == 13) slip.ValidationErrors.push_back(validationMessages[(bill + index + 1) % 3]);
  return slip;
}

Bill makeBill(int n) {
  std::string client = fmt::format("{} {}", firstNames[n % 7], lastNames[n % 13]);
  std::string caseNumber = fmt::format("1:23-cr-{:05}", 140 + n * 3);
  std::string appointmentId = fmt::format("{}", 2023000140 + n);
  std::string representationId = fmt::format("{}", 88100 + n * 11);

  Bill bill = newBill(std::string(voucher_type::all[n % 4]));
  bill.Created = TimePoint::withOffset(2023, 12, 1 + n % 28, 9 + n % 8, n % 60, (n * 7) % 60, 120000000 + n * 1013,
                                       -5 * 3600);
  if (n % 5 == 0) bill.Summary.Status = std::string(bill_status::Uploaded);

  Appointment& a = bill.Appointment;
  a.Id = fmt::format("appt-{:04}", n);
  a.AppealCaseNumber = fmt::format("23-{:04}", 3100 + n);
  a.AppointmentID = appointmentId;
  a.AppointmentIDValue = static_cast<double>(2023000140 + n);
  a.AttorneyName = "Jordan P. Ashworth";
  a.CaseNumber = caseNumber;
  a.CaseTitle = fmt::format("USA v. {}", lastNames[n % 13]);
  a.CourtType = std::string(court_type::DistrictCourt);
  a.CivilCaseNumber = fmt::format("1:23-cv-{:05}", 900 + n);
  a.CriminalCaseNumber = caseNumber;
  a.DefendantNumber = 1 + n % 4;
  a.DivisionalCode = "1";
  a.MagistrateCaseNumber = fmt::format("1:23-mj-{:05}", 300 + n);
  a.MagistrateJudge = judges[(n + 1) % 3];
  a.OrderDate = CalendarDate{2023, 8 + n % 2, 1 + n % 28};
  a.OrderType = "Appointing Counsel";
  a.OtherCaseNumber = fmt::format("CP-22-{:04}", 500 + n);
  a.PersonRepresented = client;
  a.PresidingJudge = judges[n % 3];
  a.RepresentationID = representationId;
  a.RepresentationIDValue = static_cast<double>(88100 + n * 11);
  a.RepresentationType = "Felony";

  bill.Account = Account{fmt::format("acct-{}", 7000 + n), "Jordan P. Ashworth, Esq.",
                         fmt::format("https://evoucher.example.test/accounts/{}", 7000 + n)};

  Voucher& v = bill.Voucher;
  v.Id = fmt::format("vch-{:05}", 41000 + n);
  v.AdjustedAmount = 0.0;
  v.ApprovedAmount = 5120.25 + n;
  v.CaseNumber = caseNumber;
  v.ClaimedAmount = 5347.8 + n * 2.5;
  v.ClaimStatus = "Submitted";
  v.DateEntered = CalendarDate{2023, 12, 1 + n % 28};
  v.Deactivated = "N";
  v.Decision = n % 5 == 0 ? "Approved" : "Pending";
  v.DefendantName = client;
  v.DefendantNumber = fmt::format("{}", 1 + n % 4);
  v.DocumentID = fmt::format("{}", 9912000 + n);
  v.DocumentLink = fmt::format("https://evoucher.example.test/documents/{}", 9912000 + n);
  v.DocumentNumber = fmt::format("{}", 57 + n);
  v.DocumentTypeID = "20";
  v.OrderDate = a.OrderDate;
  v.OwnerID = fmt::format("{}", 310 + n % 9);
  v.PayeeName = "Jordan P. Ashworth";
  v.PaymentNumber = fmt::format("P{:07}", 120000 + n);
  v.PaymentStatus = "Not Paid";
  v.Returned = "N";
  v.ServiceEnd = CalendarDate{2023, 12, 31};
  v.ServiceStart = CalendarDate{2023, 9, 1};
  v.SpecialtyName = "Panel Attorney";
  v.Status = "AUD";
  v.StatusDesc = "Under audit review";
  v.StatusIcon = "status-audit";

  bill.Period = "Interim 1: 09/01/2023 - 12/31/2023";

  for (int i = 0; i < slipsPerBill; ++i) {
    if (i < serviceSlipsPerBill) {
      bill.ServiceSlips.push_back(makeSlip(n, i, serviceKinds[(n + i) % 6], false));
    } else if (i < serviceSlipsPerBill + expenseSlipsPerBill) {
      bill.ExpenseSlips.push_back(makeSlip(n, i, expenseKinds[(n + i) % 3], true));
    } else {
      bill.SkippedSlips.push_back(makeSlip(n, i, skippedKind, false));
    }
  }
  return bill;
}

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
constexpr const char* sealName = "cipher/seal";
constexpr const char* openName = "cipher/open";

// The console report, keeping each benchmark's wall-clock time per operation for the summary: the
// mean over its runs, or the "mean" aggregate when only aggregates are reported. A reporter of our
// own replaces the library's, so --benchmark_format and --benchmark_color do not apply to the
// screen (--benchmark_out still writes its file); colours are used on a terminal only.
class CollectingReporter : public benchmark::ConsoleReporter {
 public:
  CollectingReporter() : ConsoleReporter(::isatty(STDOUT_FILENO) != 0 ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      Times& t = times_[run.run_name.function_name];
      if (run.run_type == Run::RT_Iteration) {
        t.seconds += run.real_accumulated_time;
        t.iterations += run.iterations;
      } else if (run.aggregate_name == "mean") {
        t.mean = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
      }
    }
  }

  std::optional<double> secondsPerOperation(const std::string& name) const {
    auto found = times_.find(name);
    if (found == times_.end()) return std::nullopt;
    const Times& t = found->second;
    if (t.iterations > 0) return t.seconds / static_cast<double>(t.iterations);
    return t.mean;
  }

 private:
  struct Times {
    double seconds = 0;
    benchmark::IterationCount iterations = 0;
    std::optional<double> mean;
  };
  std::map<std::string, Times> times_;
};

void printRatio(const CollectingReporter& reporter, const char* label, const char* whole, const char* part) {
  auto a = reporter.secondsPerOperation(whole), b = reporter.secondsPerOperation(part);
  if (!a || !b || *b <= 0) {
    fmt::print("{:<26} not measured in this run\n", label);
    return;
  }
  fmt::print("{:<26} {:7.1f}x   ({:.3f} ms / {:.3f} ms)\n", label, *a / *b, *a * 1e3, *b * 1e3);
}

int run() {
  Corpus made;
  made.settings.Bills = List<Bill>::makeEmpty();
  for (int n = 0; n < billCount; ++n) made.settings.Bills.push_back(makeBill(n));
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
  printRatio(reporter, "read-and-decode / open", readName, openName);
  printRatio(reporter, "encode-and-write / seal", writeName, sealName);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
