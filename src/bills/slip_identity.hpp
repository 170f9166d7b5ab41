// When two slips stand for the same work: the same day and moment, the same category of the
// billing program, the same description, and the same numbers as eVoucher would be given them
// (hours, miles or rate rounded as the entry takes them, an amount to cents). A slip rounded for
// the entry is therefore still the slip its export holds, and an export imported again is known.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "common/records.hpp"

namespace quorvel {

struct SlipIdentity {
  std::int64_t seconds = 0;
  std::int32_t nanos = 0;
  float units = 0, rate = 0;
  std::string_view category, description;  // views into the slip: it must outlive the identity
  bool operator==(const SlipIdentity&) const = default;
};

struct SlipIdentityHash {
  std::size_t operator()(const SlipIdentity& identity) const noexcept;
};

// A slip in a service list is judged as a service, any other as an expense.
SlipIdentity slipIdentity(const VoucherType& voucherType, const Slip& slip);

// Slips counted with multiplicity: two equal slips need two equal slips to be matched.
class SlipTally {
 public:
  explicit SlipTally(VoucherType voucherType) : voucherType_(std::move(voucherType)) {}
  void add(const Slip& slip);
  // Takes one slip equal to this one out of the tally; false when none is left.
  bool take(const Slip& slip);
  bool empty() const { return counts_.empty(); }

 private:
  VoucherType voucherType_;
  std::unordered_map<SlipIdentity, std::size_t, SlipIdentityHash> counts_;
};

}  // namespace quorvel
