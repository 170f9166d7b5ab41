// One fuzz input: opened as a workbook (every row of every sheet read), read by the Excel slip
// reader to its end, and its first bytes used as a number format.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "common/logging.hpp"
#include "common/rates.hpp"
#include "imports/excel_reader.hpp"
#include "imports/xlsx_workbook.hpp"

namespace {

class Discard final : public quorvel::logging::Writer {
 public:
  void writeLine(std::string_view) override {}
};

struct Setup {
  quorvel::RatePeriods serviceRates, mileageRates;
  Setup() {
    quorvel::logging::LogManager::Options options;
    options.standardOutput = std::make_shared<Discard>();
    options.logFilePath = []() -> quorvel::Result<std::filesystem::path> { return quorvel::fail("no log file"); };
    options.diagnosticsAtStart = [] { return false; };
    options.normalLevel = quorvel::logging::Level::None;
    quorvel::logging::SetGlobalLogManagerOptions(std::move(options));
    auto settings = quorvel::NewDefaultRatesSettings();
    serviceRates = quorvel::GetServiceRates(settings, "CJA-20");
    mileageRates = quorvel::GetMileageRates(settings);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace quorvel::imports;
  static const Setup setup;
  std::string bytes(reinterpret_cast<const char*>(data), size);

  if (size >= sizeof(double)) {
    double value = 0;
    std::memcpy(&value, data, sizeof value);
    std::string_view code(bytes.data() + sizeof value, std::min<std::size_t>(size - sizeof value, 64));
    (void)xlsx::formatNumber(value, code, (data[0] & 1) != 0);
  }

  if (auto workbook = xlsx::Workbook::open(bytes)) {
    for (std::size_t sheet = 0; sheet < workbook->sheetNames().size(); ++sheet) (void)workbook->rows(sheet);
  }
  if (auto reader = NewExcelReaderFromBytes(bytes, setup.serviceRates, setup.mileageRates)) {
    for (;;) {
      auto slip = (*reader)->Read();
      if (!slip && slip.error().kind != ReadStop::EmptyRow) break;
    }
    (void)(*reader)->Close();
    (void)(*reader)->Close();
  }
  return 0;
}
