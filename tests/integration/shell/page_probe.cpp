// Test helper: opens a plain web view (no program bindings) on a browser-mode address, as a web
// browser would, makes the interface run its self-test there, and writes the report to a file.
// usage: shell_page_probe ADDRESS REPORT-FILE [ROUNDS]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "webview_api.h"

namespace {
webview_t view = nullptr;
std::string reportPath;
}  // namespace

int main(int argc, char** argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: shell_page_probe ADDRESS REPORT-FILE [ROUNDS]\n");
    return 2;
  }
  reportPath = argv[2];
  view = webview_create(0, nullptr);
  if (view == nullptr) {
    std::fprintf(stderr, "cannot open a web view\n");
    return 1;
  }
  int rounds = argc == 4 ? std::max(1, std::atoi(argv[3])) : 20;
  webview_init(view, ("window.__quorvelSelfTest = {rounds: " + std::to_string(rounds) + "};").c_str());
  webview_bind(
      view, "quorvel__selfTestReport",
      [](const char* id, const char* request, void*) {
        std::ofstream(reportPath) << request << "\n";
        webview_return(view, id, 0, "null");
        webview_terminate(view);
      },
      nullptr);
  webview_navigate(view, argv[1]);
  webview_run(view);
  webview_destroy(view);
  return 0;
}
