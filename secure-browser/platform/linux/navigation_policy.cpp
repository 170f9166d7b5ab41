// WebKitGTK 6: the view's "decide-policy" signal comes before every navigation of any frame,
// including server redirects, and before every request for a new window.
#include "platform/navigation_policy.hpp"

#include <webkit/webkit.h>

namespace quorvel::securebrowser::platform {
namespace {

using LoadFilter = std::function<bool(const std::string& address)>;

// Returning TRUE tells WebKit that the decision was made here; FALSE leaves it to the default
// handling, which lets the load go on. A refusal therefore has to ignore the decision and also
// return TRUE. Decisions about responses pass through untouched.
gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto& mayLoad = *static_cast<LoadFilter*>(data);
  // A request without an address is put to the filter as an empty string, since a std::string must
  // not be built from null.
  if (mayLoad(uri != nullptr ? uri : "")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void deleteFilter(gpointer data, GClosure*) { delete static_cast<LoadFilter*>(data); }

void* browserController(webview_t view) {
  return view != nullptr ? webview_get_native_handle(view, WEBVIEW_NATIVE_HANDLE_KIND_BROWSER_CONTROLLER) : nullptr;
}

}  // namespace

void FilterLoads(webview_t view, LoadFilter mayLoad) {
  void* controller = browserController(view);
  if (controller == nullptr) return;
  // The filter moves to the heap because the signal fires long after this call has returned. The
  // connection owns it: GLib runs deleteFilter when the handler goes away, at the latest with the
  // view.
  g_signal_connect_data(WEBKIT_WEB_VIEW(controller), "decide-policy", G_CALLBACK(decidePolicy),
                        new LoadFilter(std::move(mayLoad)), deleteFilter, GConnectFlags{});
}

std::string MainFrameAddress(webview_t view) {
  void* controller = browserController(view);
  if (controller == nullptr) return {};
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(controller));
  return uri != nullptr ? uri : "";
}

}  // namespace quorvel::securebrowser::platform
