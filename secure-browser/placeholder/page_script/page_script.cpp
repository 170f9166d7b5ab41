// A minimal page script that reports page loads, alerts and errors and answers a status call;
// the full eVoucher automation replaces it.
#include "page_script/page_script.hpp"

namespace quorvel::securebrowser {

Result<std::string> GetInitJs() {
  return std::string(R"JS(
(function () {
  function report(eventType, args) {
    if (typeof window.quorvel_onEvent === "function") window.quorvel_onEvent({eventType: eventType, arguments: args});
  }
  window.alert = function (message) { report("onAlert", {message: String(message)}); };
  window.addEventListener("load", function () {
    report("onPageLoaded", {location: window.location.href, readyState: document.readyState});
  });
  window.addEventListener("error", function (e) {
    report("onError", {message: e.message, filename: e.filename, lineno: e.lineno, colno: e.colno});
    return false;
  });
  window.quorvel_getStatus = function () {
    report("onStatus", {location: window.location ? window.location.href : "window location not found"});
  };
})();
)JS");
}

}  // namespace quorvel::securebrowser
