/*
 * Converts CalendarDate to and from JSON by hand, so that unknown parts can be left out, and
 * builds the starting state of a bill. The writer drops each zero member and the reader leaves a
 * member without a key as it was, so a date read into a fresh object comes back equal.
 */
#include "common/records.hpp"

namespace quorvel {

void writeJson(JsonWriter& w, const CalendarDate& date) {
  w.beginObject();
  if (date.Year != 0) {
    w.plainKey("year");
    w.integer(date.Year);
  }
  if (date.Month != 0) {
    w.plainKey("month");
    w.integer(date.Month);
  }
  if (date.Day != 0) {
    w.plainKey("day");
    w.integer(date.Day);
  }
  w.endObject();
}

void readJson(const Json& j, CalendarDate& date, const JsonPath& where) {
  // Null is accepted and changes nothing: the date keeps whatever the caller had in it.
  if (j.is_null()) return;
  if (!j.is_object()) json_detail::mismatch(j, "object", where);
  for (const auto& [key, value] : j.items()) {
    if (json_detail::keyMatchesFolded(key, "year")) {
      readJson(value, date.Year, JsonPath{"CalendarDate", "year"});
    } else if (json_detail::keyMatchesFolded(key, "month")) {
      readJson(value, date.Month, JsonPath{"CalendarDate", "month"});
    } else if (json_detail::keyMatchesFolded(key, "day")) {
      readJson(value, date.Day, JsonPath{"CalendarDate", "day"});
    }
  }
}

Bill newBill(const VoucherType& voucherType) {
  Bill bill;
  bill.Created = TimePoint::now();
  bill.Summary.VoucherType = voucherType;
  bill.Summary.Status = std::string(bill_status::InProgress);
  bill.Appointment.CourtType = std::string(court_type::DistrictCourt);
  bill.ServiceSlips = List<Slip>::makeEmpty();
  bill.ExpenseSlips = List<Slip>::makeEmpty();
  bill.SkippedSlips = List<Slip>::makeEmpty();
  return bill;
}

}  // namespace quorvel
