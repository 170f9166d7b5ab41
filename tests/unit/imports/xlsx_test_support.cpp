#include "xlsx_test_support.hpp"

#include <zip.h>

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

namespace quorvel::testing {

namespace {

std::filesystem::path scratchFile(const char* suffix) {
  static std::atomic<int> counter{0};
  return std::filesystem::temp_directory_path() /
         ("quorvel-xlsx-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix);
}

void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

constexpr const char* kNamespaces =
    R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

}  // namespace

std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  auto path = scratchFile(".zip");
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  check(zip != nullptr, "zip_open");
  for (const auto& [name, content] : entries) {
    zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
    check(source != nullptr && zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE) >= 0, "zip_file_add");
  }
  check(zip_close(zip) == 0, "zip_close");
  std::string bytes = readBytes(path);
  std::filesystem::remove(path);
  return bytes;
}

std::string replaceEntry(const std::string& zipBytes, const std::string& name, const std::string& content) {
  auto path = scratchFile(".zip");
  { std::ofstream(path, std::ios::binary) << zipBytes; }
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), 0, &error);
  check(zip != nullptr, "zip_open");
  zip_source_t* source = zip_source_buffer(zip, content.data(), content.size(), 0);
  zip_int64_t index = source == nullptr ? -1 : zip_file_add(zip, name.c_str(), source, ZIP_FL_OVERWRITE);
  check(index >= 0, "zip_file_add");
  // The fastest level: some tests put hundreds of megabytes of zeros into an archive.
  zip_set_file_compression(zip, static_cast<zip_uint64_t>(index), ZIP_CM_DEFLATE, 1);
  check(zip_close(zip) == 0, "zip_close");
  std::string bytes = readBytes(path);
  std::filesystem::remove(path);
  return bytes;
}

std::string entryOf(const std::string& zipBytes, const std::string& name) {
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(zipBytes.data(), zipBytes.size(), 0, &error);
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  check(zip != nullptr, "zip_open_from_source");
  zip_file_t* file = zip_fopen(zip, name.c_str(), 0);
  check(file != nullptr, "zip_fopen " + name);
  std::string content;
  char buffer[4096];
  for (zip_int64_t got; (got = zip_fread(file, buffer, sizeof buffer)) > 0;) content.append(buffer, static_cast<std::size_t>(got));
  zip_fclose(file);
  zip_discard(zip);
  return content;
}

std::string writeWorkbook(const std::function<void(lxw_workbook*)>& build) {
  auto path = scratchFile(".xlsx");
  lxw_workbook* workbook = workbook_new(path.c_str());
  check(workbook != nullptr, "workbook_new");
  build(workbook);
  check(workbook_close(workbook) == LXW_NO_ERROR, "workbook_close");
  std::string bytes = readBytes(path);
  std::filesystem::remove(path);
  return bytes;
}

std::string handMadeWorkbook(const std::string& sheetData, const std::string& sharedStrings, const std::string& styles,
                             const std::string& workbookPr) {
  std::string rels = R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
                     R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/worksheet" Target="worksheets/sheet1.xml"/>)"
                     R"(<Relationship Id="rId2" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/sharedStrings" Target="sharedStrings.xml"/>)"
                     R"(<Relationship Id="rId3" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/styles" Target="/xl/styles.xml"/>)"
                     R"(</Relationships>)";
  std::vector<std::pair<std::string, std::string>> entries = {
      {"_rels/.rels",
       R"(<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">)"
       R"(<Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="xl/workbook.xml"/>)"
       R"(</Relationships>)"},
      {"xl/workbook.xml", std::string("<?xml version=\"1.0\"?><workbook ") + kNamespaces + ">" + workbookPr +
                              R"(<sheets><sheet name="Data" sheetId="1" r:id="rId1"/></sheets></workbook>)"},
      {"xl/_rels/workbook.xml.rels", rels},
      {"xl/worksheets/sheet1.xml",
       std::string("<?xml version=\"1.0\"?><worksheet ") + kNamespaces + "><sheetData>" + sheetData + "</sheetData></worksheet>"},
  };
  if (!sharedStrings.empty())
    entries.emplace_back("xl/sharedStrings.xml", std::string("<?xml version=\"1.0\"?><sst ") + kNamespaces + ">" +
                                                     sharedStrings + "</sst>");
  if (!styles.empty())
    entries.emplace_back("xl/styles.xml",
                         std::string("<?xml version=\"1.0\"?><styleSheet ") + kNamespaces + ">" + styles + "</styleSheet>");
  return makeZip(entries);
}

}  // namespace quorvel::testing
