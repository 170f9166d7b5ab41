#include "bills/entry_rules.hpp"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

#include "common/enums.hpp"

namespace quorvel {
namespace {

double scale(int decimals) { return decimals == 1 ? 10.0 : decimals == 2 ? 100.0 : std::pow(10.0, decimals); }

// A float carries about seven significant digits, and a product of two carries the error of both:
// a few units in the 2^-20 place of the scaled value are noise, not a fraction. Never more than an
// eighth of a unit, though: past 2^17 units the relative allowance would reach a half, and a whole
// number (820000 cents) would round up to the next.
double noise(double scaled) { return std::min(std::fabs(scaled) * 0x1p-20, 0.125) + 1e-9; }

}  // namespace

bool wholeDecimals(float value, int decimals) {
  if (!std::isfinite(value)) return false;
  const double scaled = static_cast<double>(value) * scale(decimals);
  return std::fabs(scaled - std::nearbyint(scaled)) <= noise(scaled);
}

std::int64_t wholeUnitsHalfUp(double value, int decimals) {
  if (!std::isfinite(value)) return 0;
  const double scaled = value * scale(decimals);
  const double magnitude = std::floor(std::fabs(scaled) + 0.5 + noise(scaled));
  return static_cast<std::int64_t>(std::copysign(magnitude, scaled));
}

float roundHalfUp(float value, int decimals) {
  if (!std::isfinite(value)) return value;
  return static_cast<float>(static_cast<double>(wholeUnitsHalfUp(value, decimals)) / scale(decimals));
}

EntryMismatch entryMismatch(const VoucherType& voucherType, const Slip& slip, bool service) {
  if (service) {
    if (!wholeDecimals(slip.Units, 1)) return EntryMismatch::Hours;
    const bool ratesTyped = voucherType == voucher_type::CJA21 || voucherType == voucher_type::CJA31;
    if (ratesTyped && !wholeDecimals(slip.Rate, 1)) return EntryMismatch::Rate;
    return EntryMismatch::None;
  }
  if (slip.CJACode == cja_code::ExpensesTravelMiles) {
    return wholeDecimals(slip.Units, 1) ? EntryMismatch::None : EntryMismatch::Miles;
  }
  return wholeDecimals(slipAmount(slip), 2) ? EntryMismatch::None : EntryMismatch::Amount;
}

void roundForEntry(const VoucherType& voucherType, Slip& slip, bool service) {
  switch (entryMismatch(voucherType, slip, service)) {
    case EntryMismatch::None: return;
    case EntryMismatch::Hours:
    case EntryMismatch::Miles: slip.Units = roundHalfUp(slip.Units, 1); break;
    case EntryMismatch::Rate: slip.Rate = roundHalfUp(slip.Rate, 1); break;
    case EntryMismatch::Amount:
      slip.Rate = roundHalfUp(slipAmount(slip), 2);
      slip.Units = 1;
      break;
  }
  // A service whose hours were rounded may also have a rate to round.
  if (entryMismatch(voucherType, slip, service) != EntryMismatch::None) roundForEntry(voucherType, slip, service);
}

std::optional<std::string> entryRefusal(const Bill& bill) {
  if (bill.ServiceSlips.empty() && bill.ExpenseSlips.empty()) return "the bill has no slips to enter";
  std::size_t hours = 0, miles = 0, rates = 0, amounts = 0;
  for (const Slip& slip : bill.ServiceSlips) {
    switch (entryMismatch(bill.Summary.VoucherType, slip, true)) {
      case EntryMismatch::Hours: ++hours; break;
      case EntryMismatch::Rate: ++rates; break;
      default: break;
    }
  }
  for (const Slip& slip : bill.ExpenseSlips) {
    switch (entryMismatch(bill.Summary.VoucherType, slip, false)) {
      case EntryMismatch::Miles: ++miles; break;
      case EntryMismatch::Amount: ++amounts; break;
      default: break;
    }
  }
  std::string reasons;
  auto add = [&](std::size_t count, std::string_view what, std::string_view takes) {
    if (count == 0) return;
    if (!reasons.empty()) reasons += "; ";
    reasons += fmt::format("{} slip{} {} {} that eVoucher cannot take (it takes {})", count, count == 1 ? "" : "s",
                           count == 1 ? "has" : "have", what, takes);
  };
  add(hours, "hours", "tenths of an hour");
  add(rates, "rates", "rates in tenths of a dollar");
  add(miles, "miles", "tenths of a mile");
  add(amounts, "amounts", "amounts in whole cents");
  if (reasons.empty()) return std::nullopt;
  return reasons + ": round them in the health check first";
}

}  // namespace quorvel
