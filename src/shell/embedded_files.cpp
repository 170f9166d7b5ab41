/*
 * Answers request paths from the sorted table of built-in files by binary search, with the index
 * page as the answer for an unmatched path whose last segment has no dot.
 */
#include "shell/embedded_files.hpp"

#include <algorithm>

namespace quorvel::shell {
namespace {

const EmbeddedFile* exact(std::string_view path) {
  auto files = embeddedFiles();
  auto it = std::lower_bound(files.begin(), files.end(), path,
                             [](const EmbeddedFile& file, std::string_view p) { return file.path < p; });
  return it != files.end() && it->path == path ? &*it : nullptr;
}

}  // namespace

const EmbeddedFile* findInterfaceFile(std::string_view path) {
  if (path.empty() || path.front() != '/') return nullptr;
  if (path.find("/..") != std::string_view::npos || path.find("//") != std::string_view::npos ||
      path.find('\\') != std::string_view::npos) {
    return nullptr;
  }
  if (const EmbeddedFile* file = exact(path)) return file;
  std::string_view last = path.substr(path.rfind('/') + 1);
  // "/notes/12" ends in "12" and gets the index page; "/assets/gone.js" has a dot and gets null.
  if (last.find('.') == std::string_view::npos) return exact("/index.html");
  return nullptr;
}

}  // namespace quorvel::shell
