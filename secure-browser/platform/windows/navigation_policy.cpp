// WebView2 through the webview library's C API, which passes on no navigation event (the WebView2
// SDK's headers, needed to handle them, are not available to this build). Instead a script run
// first in every document reports the document's address with a secret of this run; a document
// that may not be shown is replaced at once by an empty page, and its address is never taken as
// the page's (the page reports are checked against MainFrameAddress). New windows are refused by
// the page guard, which takes window.open away.
#include "platform/navigation_policy.hpp"

#include <fmt/format.h>

#include "common/json_codec.hpp"
#include "platform/crypto.hpp"

namespace quorvel::securebrowser::platform {
namespace {

constexpr const char* kReportBinding = "__quorvelDocumentStarted";
constexpr const char* kBlankPage = "about:blank";

struct Filter {
  webview_t view = nullptr;
  std::string secret;
  std::function<bool(const std::string&)> mayLoad;
  std::string address;  // of the document shown, once allowed
};

Filter& filter() {
  static Filter one;  // one window per program
  return one;
}

void documentStarted(const char* id, const char* request, void*) {
  Filter& f = filter();
  std::string reported;
  bool genuine = false;
  if (auto arguments = parseJson(request != nullptr ? request : "[]");
      arguments && arguments->is_array() && arguments->size() == 2 && (*arguments)[0].is_string() &&
      (*arguments)[1].is_string()) {
    genuine = quorvel::platform::constantTimeEqual((*arguments)[0].get<std::string>(), f.secret);
    reported = (*arguments)[1].get<std::string>();
  }
  webview_return(f.view, id, 0, "null");
  if (!genuine) return;  // a page calling the binding itself
  if (reported == kBlankPage || (f.mayLoad && f.mayLoad(reported))) {
    f.address = reported;
    return;
  }
  f.address = kBlankPage;
  webview_navigate(f.view, kBlankPage);
}

}  // namespace

void FilterLoads(webview_t view, std::function<bool(const std::string& address)> mayLoad) {
  if (view == nullptr) return;
  auto secret = quorvel::platform::randomHex(16);
  if (!secret) return;
  Filter& f = filter();
  f.view = view;
  f.secret = *secret;
  f.mayLoad = std::move(mayLoad);
  webview_bind(view, kReportBinding, documentStarted, nullptr);
  const std::string guard = fmt::format(
      "(function () {{ var report = window.{0}; window.open = function () {{ return null; }};"
      " if (window.top === window && typeof report === 'function') report({1}, location.href); }})();",
      kReportBinding, Json(*secret).dump());
  webview_init(view, guard.c_str());
}

std::string MainFrameAddress(webview_t) { return filter().address; }

}  // namespace quorvel::securebrowser::platform
