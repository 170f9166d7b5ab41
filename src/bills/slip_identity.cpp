/*
 * Turns a slip into a comparable key and counts such keys, so that add and take match slips by
 * content.
 */
#include "bills/slip_identity.hpp"

#include <functional>

#include "bills/entry_rules.hpp"

namespace quorvel {

// Equal identities give equal hashes, since the fields compared are the ones mixed in; a field
// added to SlipIdentity belongs here too.
std::size_t SlipIdentityHash::operator()(const SlipIdentity& identity) const noexcept {
  std::size_t hash = std::hash<std::int64_t>{}(identity.seconds);
  auto mix = [&hash](std::size_t value) { hash ^= value + 0x9e3779b97f4a7c15ULL + (hash << 6) + (hash >> 2); };
  mix(std::hash<std::int32_t>{}(identity.nanos));
  mix(std::hash<float>{}(identity.units));
  mix(std::hash<float>{}(identity.rate));
  mix(std::hash<std::string_view>{}(identity.category));
  mix(std::hash<std::string_view>{}(identity.description));
  return hash;
}

SlipIdentity slipIdentity(const VoucherType& voucherType, const Slip& slip) {
  // Only the numbers are rounded, on a slip that holds nothing else.
  Slip numbers;
  numbers.CJACode = slip.CJACode;
  numbers.Units = slip.Units;
  numbers.Rate = slip.Rate;
  roundForEntry(voucherType, numbers, slip.Type == slip_type::Service);
  // The text views point into the caller's slip, not into the local copy, which ends here.
  return SlipIdentity{slip.Date.unixSeconds(), slip.Date.nanoseconds(), numbers.Units, numbers.Rate,
                      slip.Category,          slip.Description};
}

// The key views the first equal slip added, which must stay unchanged while counted.
void SlipTally::add(const Slip& slip) { ++counts_[slipIdentity(voucherType_, slip)]; }

bool SlipTally::take(const Slip& slip) {
  auto found = counts_.find(slipIdentity(voucherType_, slip));
  if (found == counts_.end()) return false;
  // Dropping a count at zero keeps empty() truthful.
  if (--found->second == 0) counts_.erase(found);
  return true;
}

}  // namespace quorvel
