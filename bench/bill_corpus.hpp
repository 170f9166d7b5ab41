// A deterministic store of realistic bills for the benchmarks: 100 bills of 100 slips each
// (70 service, 25 expense, 5 skipped), every appointment and voucher field filled.
#pragma once

#include "common/records.hpp"

namespace quorvel::bench {

constexpr int billCount = 100;
constexpr int slipsPerBill = 100;
constexpr int serviceSlipsPerBill = 70;
constexpr int expenseSlipsPerBill = 25;  // the rest are skipped slips

// Bill number n of the store.
Bill makeBenchBill(int n);
// The whole store.
List<Bill> makeBenchBills();

}  // namespace quorvel::bench
