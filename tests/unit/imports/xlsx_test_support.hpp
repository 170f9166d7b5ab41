// Workbooks for the import tests: written with libxlsxwriter, or put together part by part.
#pragma once

#include <xlsxwriter.h>

#include <filesystem>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "support/zip_writer.hpp"

namespace quorvel::testing {

std::string readBytes(const std::filesystem::path& path);

// A zip archive holding these entries (name, content), deflated, in this order (writeZip in
// support/zip_writer.hpp gives more choices).
std::string makeZip(const std::vector<std::pair<std::string, std::string>>& entries);

// The archive with one entry's content replaced.
std::string replaceEntry(const std::string& zip, const std::string& name, const std::string& content);

// The content of one entry of an archive.
std::string entryOf(const std::string& zip, const std::string& name);

// The bytes of a workbook that `build` fills in (it adds sheets, formats and cells).
std::string writeWorkbook(const std::function<void(lxw_workbook*)>& build);

// A workbook of one sheet from the XML of its parts; shared strings and styles are left out when
// empty. `sheetXml` is the content of <sheetData>.
std::string handMadeWorkbook(const std::string& sheetData, const std::string& sharedStrings = "",
                             const std::string& styles = "", const std::string& workbookPr = "");

}  // namespace quorvel::testing
