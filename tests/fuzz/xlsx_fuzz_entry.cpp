// One fuzz input: opened as a workbook (every row of every sheet read), read by the Excel slip
// reader to its end, and its first bytes used as a number format. An input that starts with '<'
// is taken as the XML of a sheet and packed into a workbook first, so that mutations reach the
// sheet reading without having to keep a zip archive intact.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "common/logging.hpp"
#include "common/rates.hpp"
#include "imports/excel_reader.hpp"
#include "imports/xlsx_workbook.hpp"
#include "support/zip_writer.hpp"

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

// A workbook whose only sheet is `sheetXml`, with a few shared strings and number formats.
std::string packSheet(std::string_view sheetXml) {
  static const std::pair<const char*, std::string_view> fixedParts[] = {
      {"_rels/.rels",
       R"(<Relationships><Relationship Id="r1" Type="x/officeDocument" Target="xl/workbook.xml"/></Relationships>)"},
      {"xl/workbook.xml",
       R"(<workbook><workbookPr date1904="0"/><sheets><sheet name="S" r:id="r1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels",
       R"(<Relationships><Relationship Id="r1" Type="x/worksheet" Target="worksheets/sheet1.xml"/>)"
       R"(<Relationship Id="r2" Type="x/sharedStrings" Target="sharedStrings.xml"/>)"
       R"(<Relationship Id="r3" Type="x/styles" Target="styles.xml"/></Relationships>)"},
      {"xl/sharedStrings.xml",
       R"(<sst><si><t>CJA20 Template</t></si><si><t>Service</t></si><si><r><t>Travel </t></r><r><t>Miles</t></r></si>)"
       R"(<si><t>Expense</t></si><si><t>CJA21 Template</t></si></sst>)"},
      {"xl/styles.xml",
       R"(<styleSheet><numFmts><numFmt numFmtId="164" formatCode="m/d/yyyy"/><numFmt numFmtId="165" formatCode="0.00"/>)"
       R"(<numFmt numFmtId="166" formatCode="[h]:mm:ss.00;@"/></numFmts><cellXfs><xf numFmtId="0"/><xf numFmtId="164"/>)"
       R"(<xf numFmtId="165"/><xf numFmtId="166"/><xf numFmtId="15"/><xf numFmtId="10"/></cellXfs></styleSheet>)"},
  };
  std::vector<quorvel::testing::ZipEntry> entries;
  for (const auto& [name, content] : fixedParts) entries.push_back({name, std::string(content), false});
  entries.push_back({"xl/worksheets/sheet1.xml", std::string(sheetXml), false});
  return quorvel::testing::writeZip(entries);
}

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

  if (!bytes.empty() && bytes[0] == '<') bytes = packSheet(bytes);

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
