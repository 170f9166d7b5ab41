// Following what the secure browser shows: locations in a canonical form that strips the site's
// host and base path, whether a location means the user is logged out, and the navigation tracker
// whose state changes are written to the log.
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quorvel::securebrowser {

enum class NavigationState : int {
  Start = 0,
  Navigating = 1,
  Succeeded = 2,
  LoggingIn = 3,
  LoggedIn = 4,
  Failed = 5,
};

// "NavigationStateStart" ...; empty text for any other value.
std::string_view navigationStateName(NavigationState state);

// "/logon.aspx" for any page of the sign-in service; otherwise the lower-cased path after its last
// "/cjaevoucher" (possibly empty); empty text for a path without it or a text that is no address.
std::string canonicalizeLocation(std::string_view location);

// True for a page of the sign-in service and for the site's own login pages.
bool isLoggedOutLocation(std::string_view location);

class NavigationStateMachine {
 public:
  explicit NavigationStateMachine(std::function<void(NavigationState)> onStateChange = {});

  NavigationState Current() const { return current_; }
  const std::string& LastAttemptedLocation() const { return lastAttemptedLocation_; }

  NavigationState OnNavigating(std::string_view location);
  NavigationState OnContentLoaded(std::string_view location);
  NavigationState OnError();

  // Back to the start, forgetting the last target.
  void reset();

 private:
  void setCurrent(NavigationState next);

  NavigationState current_ = NavigationState::Start;
  std::string lastAttemptedLocation_;
  std::function<void(NavigationState)> onStateChange_;
};

}  // namespace quorvel::securebrowser
