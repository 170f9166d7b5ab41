// WebKitGTK 6: the view's "decide-policy" signal comes before every navigation of any frame,
// including server redirects, and before every request for a new window.
#include "platform/navigation_policy.hpp"

#include <webkit/webkit.h>

namespace quorvel::securebrowser::platform {
namespace {

using LoadFilter = std::function<bool(const std::string& address)>;

gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type, gpointer data) {
  if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
    webkit_policy_decision_ignore(decision);
    return TRUE;
  }
  if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
  auto* action = webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
  const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
  const auto& mayLoad = *static_cast<LoadFilter*>(data);
  if (mayLoad(uri != nullptr ? uri : "")) return FALSE;
  webkit_policy_decision_ignore(decision);
  return TRUE;
}

void deleteFilter(gpointer data, GClosure*) { delete static_cast<LoadFilter*>(data); }

}  // namespace

void FilterLoads(void* browserController, LoadFilter mayLoad) {
  if (browserController == nullptr) return;
  g_signal_connect_data(WEBKIT_WEB_VIEW(browserController), "decide-policy", G_CALLBACK(decidePolicy),
                        new LoadFilter(std::move(mayLoad)), deleteFilter, GConnectFlags{});
}

std::string MainFrameAddress(void* browserController) {
  if (browserController == nullptr) return {};
  const char* uri = webkit_web_view_get_uri(WEBKIT_WEB_VIEW(browserController));
  return uri != nullptr ? uri : "";
}

}  // namespace quorvel::securebrowser::platform
