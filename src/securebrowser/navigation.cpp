/*
 * Reduces page addresses to a short canonical form and follows a browser session by comparing
 * those forms. OnNavigating records the canonical target, and OnContentLoaded compares the page
 * that arrived with it to tell a plain success, a redirect to the sign-in page, a finished login
 * and a failure apart. Each state change goes through setCurrent, which informs the callback. The
 * machine holds no lock, so its calls must not overlap.
 */
#include "securebrowser/navigation.hpp"

#include <algorithm>
#include <cctype>

#include "common/logging.hpp"
#include "quorvel/build_config.hpp"
#include "sites/url.hpp"

namespace quorvel::securebrowser {

using logging::kv;
using sites::parseUrl;
using sites::Url;

namespace {

const logging::Logger& log() { return logging::GetLogger("NavigationStateMachine"); }

// The cast to unsigned char is needed because std::tolower is undefined for negative values, which
// a plain char can hold for non-ASCII bytes.
std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

bool isSignInHost(const Url& url) { return lower(url.host) == lower(build::signInHost); }

}  // namespace

std::string_view navigationStateName(NavigationState state) {
  switch (state) {
    case NavigationState::Start: return "NavigationStateStart";
    case NavigationState::Navigating: return "NavigationStateNavigating";
    case NavigationState::Succeeded: return "NavigationStateSucceeded";
    case NavigationState::LoggingIn: return "NavigationStateLoggingIn";
    case NavigationState::LoggedIn: return "NavigationStateLoggedIn";
    case NavigationState::Failed: return "NavigationStateFailed";
  }
  return {};
}

std::string canonicalizeLocation(std::string_view location) {
  // For example, a path of "/x/CJAeVoucher/Pages/Home.aspx" is lower-cased, the last marker is
  // found at 2, and "/pages/home.aspx" is returned. OnContentLoaded compares against such
  // lower-case literals, so the lowering must stay.
  auto url = parseUrl(location);
  if (!url) return {};
  if (isSignInHost(*url)) return "/logon.aspx";
  const std::string path = lower(url->path);
  const std::string_view marker = "/cjaevoucher";
  const std::size_t at = path.rfind(marker);
  if (at == std::string::npos) return {};
  return path.substr(at + marker.size());
}

bool isLoggedOutLocation(std::string_view location) {
  auto url = parseUrl(location);
  if (!url) return false;
  if (isSignInHost(*url)) return true;
  const std::string canonical = canonicalizeLocation(location);
  // A substring match, so the login page may sit in any folder below the marker. A path without
  // the marker has an empty canonical form and counts as not logged out.
  return canonical.find("login.aspx") != std::string::npos || canonical.find("logon.aspx") != std::string::npos;
}

NavigationStateMachine::NavigationStateMachine(std::function<void(NavigationState)> onStateChange)
    : onStateChange_(std::move(onStateChange)) {}

void NavigationStateMachine::setCurrent(NavigationState next) {
  const NavigationState previous = current_;
  // Assigned before the callback runs, so a callback that asks Current() gets the new state.
  // Setting the same state again is silent.
  current_ = next;
  if (previous != next && onStateChange_) onStateChange_(next);
}

void NavigationStateMachine::reset() {
  // Cleared before setCurrent, so the callback for Start already finds no target.
  lastAttemptedLocation_.clear();
  setCurrent(NavigationState::Start);
}

NavigationState NavigationStateMachine::OnNavigating(std::string_view location) {
  const std::string canonical = canonicalizeLocation(location);
  log().Debug("Navigating to", kv("location", canonical));
  // During a login the original target is kept, so the sign-in pages' own navigations do not
  // replace it. Only a loaded page, an error or a reset leaves LoggingIn; from any other state,
  // Failed included, a new navigation starts afresh.
  if (current_ != NavigationState::LoggingIn) {
    lastAttemptedLocation_ = canonical;
    setCurrent(NavigationState::Navigating);
  }
  return current_;
}

NavigationState NavigationStateMachine::OnContentLoaded(std::string_view location) {
  const std::string canonical = canonicalizeLocation(location);
  log().Debug("Content loaded", kv("location", canonical), kv("lastAttemptedLocation", lastAttemptedLocation_));
  // Both flags are taken before setCurrent can change the state they describe. The second covers a
  // request for the logon page that the site answers directly with home.
  const bool loggingInToHome = current_ == NavigationState::LoggingIn;
  const bool navigatingFromLogonToHome =
      current_ == NavigationState::Navigating && lastAttemptedLocation_ == "/logon.aspx";
  // Tested first, so reaching the requested page is Succeeded even after a login: with home as the
  // target, loading home gives Succeeded, and with another target it gives LoggedIn.
  if (canonical == lastAttemptedLocation_) {
    log().Debug("Navigation successful");
    setCurrent(NavigationState::Succeeded);
  } else if (canonical == "/logon.aspx") {
    log().Debug("The user has been logged out and redirected, so enter the logging in state");
    setCurrent(NavigationState::LoggingIn);
  } else if (canonical == "/pages/home.aspx" && (loggingInToHome || navigatingFromLogonToHome)) {
    log().Debug("Login succeeded, so enter the logged in state", kv("loggingInToHome", loggingInToHome),
                kv("navigatingFromLogonToHome", navigatingFromLogonToHome));
    setCurrent(NavigationState::LoggedIn);
  } else {
    log().Error("Unexpected navigation", kv("state", navigationStateName(current_)), kv("location", canonical),
                kv("lastAttemptedLocation", lastAttemptedLocation_));
    setCurrent(NavigationState::Failed);
  }
  return current_;
}

NavigationState NavigationStateMachine::OnError() {
  setCurrent(NavigationState::Failed);
  return current_;
}

}  // namespace quorvel::securebrowser
