// Writes the rendered page script to a file, for the browser tests that load it into pages. The
// call key is the tests' own fixed one: the program makes a new one on every run.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "page_script/page_script.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: render_page_script OUTPUT-FILE CALL-KEY\n");
    return 2;
  }
  auto script = quorvel::GetInitJs(argv[2]);
  if (!script) {
    std::fprintf(stderr, "%s\n", script.error().text().c_str());
    return 1;
  }
  const std::filesystem::path path(argv[1]);
  std::error_code ignored;
  if (path.has_parent_path()) std::filesystem::create_directories(path.parent_path(), ignored);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << *script;
  out.close();
  if (!out) {
    std::fprintf(stderr, "cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
