// The text enumerations of the system. Each is a text type: values other than the listed ones can
// be stored and read back (and then match nothing).
#pragma once

#include <array>
#include <string>
#include <string_view>

namespace quorvel {

using VoucherType = std::string;
namespace voucher_type {
inline constexpr std::string_view CJA20 = "CJA-20";
inline constexpr std::string_view CJA21 = "CJA-21";
inline constexpr std::string_view CJA30 = "CJA-30";
inline constexpr std::string_view CJA31 = "CJA-31";
inline constexpr std::array<std::string_view, 4> all = {CJA20, CJA21, CJA30, CJA31};
}  // namespace voucher_type

using BillStatus = std::string;
namespace bill_status {
inline constexpr std::string_view InProgress = "IN-PROGRESS";
inline constexpr std::string_view Uploaded = "UPLOADED";
}  // namespace bill_status

using CourtType = std::string;
namespace court_type {
inline constexpr std::string_view DistrictCourt = "district-court";
inline constexpr std::string_view DistrictAppeals = "district-appeals";
inline constexpr std::string_view FederalAppeals = "federal-appeals";
}  // namespace court_type

using SlipType = std::string;
namespace slip_type {
inline constexpr std::string_view Service = "Service";
inline constexpr std::string_view Expense = "Expense";
inline constexpr std::string_view Skipped = "Skipped";
inline constexpr std::array<std::string_view, 3> all = {Service, Expense, Skipped};
}  // namespace slip_type

// Carried by every slip; nothing assigns it, so it stays empty.
using SlipStatus = std::string;

// The category of a slip as its source billing program names it.
using SourceCategory = std::string;

// One of the eVoucher service or expense codes, or empty for none.
using CJACode = std::string;

using SettingsType = std::string;
namespace settings_type {
inline constexpr std::string_view User = "user";
inline constexpr std::string_view System = "system";
inline constexpr std::string_view Network = "network";
inline constexpr std::string_view Bills = "bills";
inline constexpr std::string_view Rates = "rates";
}  // namespace settings_type

using AuditLevel = std::string;
namespace audit_level {
inline constexpr std::string_view Error = "ERROR";
}

using FixMethod = std::string;
namespace fix_method {
inline constexpr std::string_view Slip = "SLIP";
}

}  // namespace quorvel
