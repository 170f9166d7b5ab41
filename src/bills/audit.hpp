// The audit run before a bill is entered into eVoucher: everything that would stop a slip from
// being entered correctly, slip by slip. Skipped slips are not entered, so they are not audited.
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
// slip's position. A list without slips is never filled, so it is written null.
struct SlipAudit {
  List<AuditResults> ServiceResults;
  List<AuditResults> ExpenseResults;
};

SlipAudit AuditSlips(const Bill& bill);

}  // namespace quorvel
