// The audit run before a bill is entered into eVoucher: everything that would stop a slip from
// being entered correctly, slip by slip, and what the user should know before entering the bill
// (numbers eVoucher would take otherwise than the bill shows them, slips that look entered twice,
// slips that will not be entered, a bill with nothing to enter).
#pragma once

#include "common/records.hpp"
#include "common/time_point.hpp"

namespace quorvel {

// The findings of one slip, in this order, each at level "ERROR" with fix method "SLIP":
//  1. date before 2013-09-01T00:00:00Z (an instant; the zero time counts as before) or after now;
//  2. type neither "Service" nor "Expense";
//  3. at most one of: no code; for an expense, a code outside the expense catalogue, a mileage slip
//     without miles, or another expense without units or rate; for a service, a code outside the
//     service catalogue or no hours (for any other type with a code nothing more is looked at);
//  4. an empty description (spaces count as a description).
// A clean slip gives a list never filled, written null.
AuditResults Audit(const CJACodes& serviceCodes, const CJACodes& expenseCodes, const Slip& slip);
// The same against a given current moment.
AuditResults Audit(const CJACodes& serviceCodes, const CJACodes& expenseCodes, const Slip& slip,
                   const TimePoint& now);

// The findings of every service slip and every expense slip of a bill, one entry per slip at the
// slip's position. A list without slips is never filled, so it is written null. After the
// findings of `Audit`, a slip may have, at level "WARNING":
//  - fix method "ROUND": hours, miles or a CJA-21/31 rate that are not whole tenths, or an amount
//    that is not whole cents ("eVoucher takes hours in tenths: ..."); such a bill is not entered
//    until they are rounded;
//  - fix method "SLIP": another slip of the same list is the same work ("This slip may be a
//    duplicate of ..."), which may be meant and does not stop the entry.
// Skipped slips get one "WARNING" each (fix method "SKIPPED"): they will not be entered. A bill
// without service and expense slips gets one bill finding ("ERROR", fix method "NONE").
struct SlipAudit {
  List<AuditResults> ServiceResults;
  List<AuditResults> ExpenseResults;
  List<AuditResults> SkippedResults;
  AuditResults BillResults;
};

SlipAudit AuditSlips(const Bill& bill);

}  // namespace quorvel
