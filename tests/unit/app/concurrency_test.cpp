// Operations called from many threads at once: no read-change-write may lose another's change.
#include <set>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {

TEST(AppConcurrency, OverlappingBillOperationsLoseNoUpdate) {
  testing::TempHome home;
  App app;
  constexpr int threads = 4, billsPerThread = 6, updatesPerBill = 3;

  // One inner vector per thread, sized before any thread starts: each worker appends to its own
  // and the outer vector never reallocates, so no lock is needed.
  std::vector<std::vector<BillId>> created(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    // t is copied because the loop goes on changing it; the rest is captured by reference and
    // stays alive until the joins below.
    workers.emplace_back([&, t] {
      for (int b = 0; b < billsPerThread; ++b) {
        auto response = app.CreateBill({t % 2 == 0 ? "CJA-20" : "CJA-30"});
        ASSERT_TRUE(response) << response.error().message;
        BillId id = response->BillId;
        created[t].push_back(id);
        for (int u = 0; u < updatesPerBill; ++u) {
          std::string name = "thread " + std::to_string(t) + " bill " + std::to_string(b);
          // The account id runs 0, 1, 2, so a lost last update would leave something other than
          // "2".
          ASSERT_TRUE(app.UpdateBillAccount({id, std::to_string(u), name, ""}));
        }
        ASSERT_TRUE(app.CompleteBill({id}));
      }
    });
  }
  for (auto& w : workers) w.join();

  auto bills = app.GetBills();
  ASSERT_TRUE(bills);
  ASSERT_EQ(bills->size(), static_cast<std::size_t>(threads * billsPerThread));
  std::set<BillId> ids;
  for (int t = 0; t < threads; ++t) {
    for (int b = 0; b < billsPerThread; ++b) {
      BillId id = created[t][b];
      ids.insert(id);
      // A BillId is the bill's position in the list, so it indexes the result directly.
      const Bill& bill = (*bills)[id];
      EXPECT_EQ(bill.Account.Name, "thread " + std::to_string(t) + " bill " + std::to_string(b));
      EXPECT_EQ(bill.Account.Id, std::to_string(updatesPerBill - 1));
      EXPECT_EQ(bill.Summary.Status, "UPLOADED");
    }
  }
  // Two bills given the same id would collapse in the set and leave fewer than 24.
  EXPECT_EQ(ids.size(), bills->size());
}

}  // namespace
}  // namespace quorvel
