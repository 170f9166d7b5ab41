// One fuzz input: opened as a workbook (every row of every sheet read), read by the Excel slip
// reader to its end, and its first bytes used as a number format. An input that starts with '<'
// is taken as the XML of a sheet and packed into a workbook first, so that mutations reach the
// sheet reading without having to keep a zip archive intact.
#include <zip.h>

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
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* buffer = zip_source_buffer_create(nullptr, 0, 0, &error);
  zip_t* zip = buffer ? zip_open_from_source(buffer, ZIP_TRUNCATE, &error) : nullptr;
  if (zip == nullptr) {
    if (buffer) zip_source_free(buffer);
    return {};
  }
  zip_source_keep(buffer);
  auto add = [&](const char* name, std::string_view content) {
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    zip_int64_t index = source ? zip_file_add(zip, name, source, 0) : -1;
    if (index >= 0) zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_STORE, 0);
  };
  for (const auto& [name, content] : fixedParts) add(name, content);
  add("xl/worksheets/sheet1.xml", sheetXml);
  std::string packed;
  if (zip_close(zip) == 0 && zip_source_open(buffer) == 0) {
    char chunk[8192];
    for (zip_int64_t got; (got = zip_source_read(buffer, chunk, sizeof chunk)) > 0;)
      packed.append(chunk, static_cast<std::size_t>(got));
    zip_source_close(buffer);
  } else {
    zip_discard(zip);
  }
  zip_source_free(buffer);
  return packed;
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
