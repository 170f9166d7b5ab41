// The lists the page script reads out of the eVoucher pages, turned into records. The rows come
// from the pages' grid controls unchanged; a value of the wrong kind, or a missing one, leaves its
// field empty, and a row that is not an object is skipped. Nothing here fails.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/json_codec.hpp"
#include "common/records.hpp"

namespace quorvel::securebrowser {

// A number written in decimal without fraction digits (rounded), or empty text for anything else.
std::string getArgumentAsID(const Json& value);

// The first yyyy-mm-dd in the first text of a non-empty list, for years after 1901; else nothing.
std::optional<CalendarDate> getDate(const Json& value);

// "federal-appeals" for the code 0090, "district-appeals" for two digits followed by "AC",
// "district-court" for anything else.
CourtType getCourtType(std::string_view divisionalCode);

// The records of the "values" list of a page event's arguments (anything but a list counts as an
// empty one).
List<Profile> readProfiles(const Json& eventArguments);
List<Appointment> readAppointments(const Json& eventArguments);
List<Voucher> readVouchers(const Json& eventArguments);

// The most characters of a page's message passed on.
inline constexpr std::size_t kMaxPageMessage = 500;

// The "message" text of a page event's arguments (an alert, a grid callback's error), as plain
// text fit to show: control and direction-changing characters become spaces, runs of white space
// one space, none at either end, bytes that are no UTF-8 U+FFFD, and at most kMaxPageMessage
// characters (a longer message is cut, ending in "…"). Empty when there is no such text.
std::string pageMessage(const Json& eventArguments);

}  // namespace quorvel::securebrowser
