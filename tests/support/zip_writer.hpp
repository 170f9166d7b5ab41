// Zip archives put together in memory, for the workbook tests and the xlsx fuzz inputs: one disk,
// no ZIP64, no data descriptors, every entry stored or deflated with zlib.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace quorvel::testing {

struct ZipEntry {
  std::string name;
  std::string content;
  bool deflate = true;  // else stored
  int level = -1;       // zlib's compression level; -1 its default
};

// The bytes of an archive holding these entries in this order, and the comment at its end.
std::string writeZip(const std::vector<ZipEntry>& entries, std::string_view comment = {});

}  // namespace quorvel::testing
