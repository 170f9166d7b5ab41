/*
 * Makes and takes apart .xlsx archives as byte strings, so that tests can hand them to the reader
 * without keeping files. Workbooks come either from libxlsxwriter, by way of a scratch file that
 * is read back and removed, or from XML parts that are wrapped and zipped in memory. Existing
 * archives are opened with the import code's own zip reader, and a changed one is written anew
 * from all its entries. A step that fails throws std::runtime_error, so a broken fixture does not
 * pass for a reader's result.
 */
#include "xlsx_test_support.hpp"

#include <atomic>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include <unistd.h>

#include "imports/zip_archive.hpp"
#include "support/zip_writer.hpp"

namespace quorvel::testing {

namespace {

// The process id keeps test programs running side by side apart, and the atomic counter keeps
// calls within one process apart, also across threads. Process 4711 gets names ending in
// 4711-0.xlsx, then 4711-1.xlsx. Just the path is made, not the file.
std::filesystem::path scratchFile(const char* suffix) {
  static std::atomic<int> counter{0};
  return std::filesystem::temp_directory_path() /
         ("quorvel-xlsx-test-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) + suffix);
}

// Throws because the helpers return values, and GoogleTest's ASSERT macros work only in functions
// returning void.
void check(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// The first piece ends in a space that separates the two attributes. The r prefix has to be
// declared for the r:id of the sheet in xl/workbook.xml.
constexpr const char* kNamespaces =
    R"(xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main" )"
    R"(xmlns:r="http://schemas.openxmlformats.org/officeDocument/2006/relationships")";

}  // namespace

// Binary mode keeps line-end bytes as they are. A file that cannot be opened gives an empty
// string, not an error.
std::string readBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries) {
  std::vector<ZipEntry> zipEntries;
  for (const auto& [name, content] : entries) zipEntries.push_back({name, content});
  return writeZip(zipEntries);
}

// The other entries keep their order and their way of storage. A name the archive lacks is added
// at the end.
std::string replaceEntry(const std::string& zipBytes, const std::string& name, const std::string& content) {
  auto archive = imports::zip::Archive::open(zipBytes);
  check(archive.has_value(), "replaceEntry: not a zip archive");
  std::vector<ZipEntry> entries;
  bool replaced = false;
  for (const auto& entry : archive->entries()) {
    if (entry.name == name) {
      // The fastest level: some tests put hundreds of megabytes of zeros into an archive.
      entries.push_back({name, content, true, 1});
      replaced = true;
    } else {
      // The second argument is a limit of 1 GiB on what the entry may inflate to.
      auto existing = archive->read(entry, std::size_t{1} << 30);
      check(existing.has_value(), "replaceEntry: cannot read " + entry.name);
      // Method 8 is deflate in the zip format, so an entry that was stored uncompressed stays so.
      entries.push_back({entry.name, std::move(*existing), entry.method == 8});
    }
  }
  if (!replaced) entries.push_back({name, content, true, 1});
  return writeZip(entries);
}

std::string entryOf(const std::string& zipBytes, const std::string& name) {
  auto archive = imports::zip::Archive::open(zipBytes);
  check(archive.has_value(), "entryOf: not a zip archive");
  const auto* entry = archive->find(name);
  check(entry != nullptr, "entryOf: no entry " + name);
  auto content = archive->read(*entry, std::size_t{1} << 30);
  check(content.has_value(), "entryOf: cannot read " + name);
  // The move is needed to avoid a copy, since *content is not a local variable that return would
  // move by itself.
  return std::move(*content);
}

std::string writeWorkbook(const std::function<void(lxw_workbook*)>& build) {
  auto path = scratchFile(".xlsx");
  lxw_workbook* workbook = workbook_new(path.c_str());
  check(workbook != nullptr, "workbook_new");
  build(workbook);
  // libxlsxwriter writes the file on closing and frees the workbook with its sheets and formats.
  // The bytes can therefore be read only after this, and build must not keep pointers for later
  // use.
  check(workbook_close(workbook) == LXW_NO_ERROR, "workbook_close");
  std::string bytes = readBytes(path);
  std::filesystem::remove(path);
  return bytes;
}

// The XML pieces go in unescaped and unchecked, so a caller can also make parts that are
// malformed.
std::string handMadeWorkbook(const std::string& sheetData, const std::string& sharedStrings, const std::string& styles,
                             const std::string& workbookPr) {
  // The relationships name shared strings and styles even when those parts are left out. The
  // styles target is absolute and the other two are relative to xl/, so both forms get resolved.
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
