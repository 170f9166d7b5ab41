// The text enumerations of the system. Each is a text type: values other than the listed ones can
// be stored and read back (and then match nothing).
#pragma once

#include <array>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <memory>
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
// Counsel's vouchers (CJA-20, CJA-30): services by the lines of the form and a kind of
// representation. The others are service providers' (CJA-21, CJA-31).
inline bool isCounsel(std::string_view voucherType) { return voucherType == CJA20 || voucherType == CJA30; }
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

// The eVoucher service and expense lines a slip can be entered on.
namespace cja_code {
// Service lines, in court.
inline constexpr std::string_view ServicesArraignmentPleaHours = "ServicesArraignmentPleaHours";
inline constexpr std::string_view ServicesBailDetentionHours = "ServicesBailDetentionHours";
inline constexpr std::string_view ServicesMotionHours = "ServicesMotionHours";
inline constexpr std::string_view ServicesTrialHours = "ServicesTrialHours";
inline constexpr std::string_view ServicesSentencingHours = "ServicesSentencingHours";
inline constexpr std::string_view ServicesRevocationHours = "ServicesRevocationHours";
inline constexpr std::string_view ServicesAppealsCourtHours = "ServicesAppealsCourtHours";
inline constexpr std::string_view ServicesOtherHours = "ServicesOtherHours";
// Service lines, out of court.
inline constexpr std::string_view ServicesInterviewHours = "ServicesInterviewHours";
inline constexpr std::string_view ServicesRecordHours = "ServicesRecordHours";
inline constexpr std::string_view ServicesResearchWritingHours = "ServicesResearchWritingHours";
inline constexpr std::string_view ServicesTravelHours = "ServicesTravelHours";
inline constexpr std::string_view ServicesInvestigativeOtherHours = "ServicesInvestigativeOtherHours";
// Expense lines. Slips on the mileage line count miles and are priced from the mileage table.
inline constexpr std::string_view ExpensesTravelMiles = "ExpensesTravelMiles";
inline constexpr std::string_view ExpensesTravelMisc = "ExpensesTravelMisc";
inline constexpr std::string_view ExpensesFacSimile = "ExpensesFacSimile";
inline constexpr std::string_view ExpensesLongDistanceCharges = "ExpensesLongDistanceCharges";
inline constexpr std::string_view ExpensesPhotocopies = "ExpensesPhotocopies";
inline constexpr std::string_view ExpensesPostage = "ExpensesPostage";
inline constexpr std::string_view ExpensesOtherExpenses = "ExpensesOtherExpenses";
// Every code, services first.
inline constexpr std::array<std::string_view, 20> all = {
    ServicesArraignmentPleaHours, ServicesBailDetentionHours, ServicesMotionHours,
    ServicesTrialHours, ServicesSentencingHours, ServicesRevocationHours,
    ServicesAppealsCourtHours, ServicesOtherHours, ServicesInterviewHours,
    ServicesRecordHours, ServicesResearchWritingHours, ServicesTravelHours,
    ServicesInvestigativeOtherHours, ExpensesTravelMiles, ExpensesTravelMisc,
    ExpensesFacSimile, ExpensesLongDistanceCharges, ExpensesPhotocopies,
    ExpensesPostage, ExpensesOtherExpenses,
};

// The place of `text` in `all` counted from 1, or 0 when it is none of the codes.
constexpr std::uint8_t place(std::string_view text) {
  for (std::size_t i = 0; i < all.size(); ++i) {
    if (all[i].size() == text.size() && all[i] == text) return static_cast<std::uint8_t>(i + 1);
  }
  return 0;
}
}  // namespace cja_code

// One of the eVoucher service or expense codes, or empty for none. Other texts are kept as they
// are (and then match no line). A code of the catalogue is held as its place in it: the code of a
// slip then costs no memory beyond its 16 bytes, however many slips there are.
class CJACode {
 public:
  CJACode() = default;
  CJACode(std::string_view text) { assign(text); }
  CJACode(const std::string& text) : CJACode(std::string_view(text)) {}
  CJACode(const char* text) : CJACode(std::string_view(text)) {}
  CJACode(const CJACode& code) : other_(copyOf(code.other_)), known_(code.known_) {}
  CJACode(CJACode&&) noexcept = default;

  CJACode& operator=(const CJACode& code) {
    if (this != &code) {
      other_ = copyOf(code.other_);
      known_ = code.known_;
    }
    return *this;
  }
  CJACode& operator=(CJACode&&) noexcept = default;
  CJACode& operator=(std::string_view text) {
    assign(text);
    return *this;
  }
  CJACode& operator=(const std::string& text) { return *this = std::string_view(text); }
  CJACode& operator=(const char* text) { return *this = std::string_view(text); }

  void assign(std::string_view text) {
    known_ = cja_code::place(text);
    if (known_ != 0 || text.empty()) {
      other_.reset();
    } else if (other_) {
      other_->assign(text);
    } else {
      other_ = std::make_unique<std::string>(text);
    }
  }
  void clear() {
    known_ = 0;
    other_.reset();
  }

  std::string_view view() const {
    if (known_ != 0) return cja_code::all[known_ - 1];
    return other_ ? std::string_view(*other_) : std::string_view();
  }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  bool empty() const { return view().empty(); }
  std::size_t size() const { return view().size(); }

  friend bool operator==(const CJACode& a, const CJACode& b) { return a.view() == b.view(); }
  friend bool operator==(const CJACode& code, std::string_view text) { return code.view() == text; }
  friend bool operator==(const CJACode& code, const std::string& text) { return code.view() == text; }
  friend bool operator==(const CJACode& code, const char* text) { return code.view() == text; }
  friend std::strong_ordering operator<=>(const CJACode& a, const CJACode& b) { return a.view() <=> b.view(); }

 private:
  static std::unique_ptr<std::string> copyOf(const std::unique_ptr<std::string>& text) {
    return text ? std::make_unique<std::string>(*text) : nullptr;
  }

  std::unique_ptr<std::string> other_;  // a text outside the catalogue, never empty
  std::uint8_t known_ = 0;              // the place in cja_code::all counted from 1, or 0
};

// The kind of representation a CJA-20 or CJA-30 bill is for, which sets its case compensation
// maximum; empty until the user chooses one.
using RepresentationKind = std::string;
namespace representation_kind {
// A felony, or a non-capital habeas petition.
inline constexpr std::string_view Felony = "felony";
inline constexpr std::string_view Misdemeanor = "misdemeanor";
inline constexpr std::string_view Appeal = "appeal";
// A parole proceeding (18 U.S.C. 4106A).
inline constexpr std::string_view Parole = "parole";
inline constexpr std::string_view ParoleAppeal = "parole-appeal";
inline constexpr std::string_view Other = "other";
inline constexpr std::array<std::string_view, 6> all = {Felony, Misdemeanor, Appeal, Parole, ParoleAppeal, Other};
}  // namespace representation_kind

using SettingsType = std::string;
namespace settings_type {
inline constexpr std::string_view User = "user";
inline constexpr std::string_view System = "system";
inline constexpr std::string_view Network = "network";
inline constexpr std::string_view Bills = "bills";
inline constexpr std::string_view Rates = "rates";
// The case compensation maximums.
inline constexpr std::string_view Maximums = "maximums";
}  // namespace settings_type

using AuditLevel = std::string;
namespace audit_level {
inline constexpr std::string_view Error = "ERROR";
// Worth the user's look; only some warnings stand in the way of an upload (see bills/audit.hpp).
inline constexpr std::string_view Warning = "WARNING";
// For the user to know; never stands in the way of an upload.
inline constexpr std::string_view Info = "INFO";
}

using FixMethod = std::string;
namespace fix_method {
// Open the slip and edit it.
inline constexpr std::string_view Slip = "SLIP";
// Round the slip's numbers to what eVoucher takes, in one step (RoundSlipsForEntry).
inline constexpr std::string_view Round = "ROUND";
// Look at the bill's skipped slips.
inline constexpr std::string_view Skipped = "SKIPPED";
// Nothing of a slip to fix (the bill as a whole).
inline constexpr std::string_view None = "NONE";
}

}  // namespace quorvel
