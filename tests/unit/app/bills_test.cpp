/*
 * Tests the stored list of bills through App's methods, through operations called by name with
 * JSON arguments, and through the command line. The bills live in a settings file under a
 * temporary home, so the tests check both what App reads back and the raw bytes on disk. A bill is
 * known by its zero-based position in the list, which shifts when an earlier bill is deleted.
 * Refused changes must return an exact error text and leave the file as it was. Where a test needs
 * file content that App would not produce, it writes the file itself before calling App.
 */
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "app/app.hpp"
#include "app/command_line.hpp"
#include "app/operations.hpp"
#include "support/temp_home.hpp"

namespace quorvel {
namespace {
using testing::readFile;
using testing::TempHome;

struct BillStore : ::testing::Test {
  // Declared before app, so the temporary home is built first and destroyed last. GoogleTest makes
  // a new fixture for each test, so positions start at 0 again.
  TempHome home;
  App app;

  // Returns the file as it lies on disk rather than the JSON read back from it, so comparing two
  // results reveals any changed byte.
  std::string billsBytes() { return readFile(home.settingsFile("bills")); }
  // value() presumes success, so this suits accepted voucher types only. Refusals go through
  // app.CreateBill directly, where the error can be examined.
  BillId create(const char* type = "CJA-20") { return app.CreateBill({type}).value().BillId; }
  // Takes the route through name lookup and JSON conversion instead of calling the method itself.
  // A successful answer is JSON text, which is "null" for operations that return nothing.
  Result<std::string> call(std::string_view name, std::vector<Json> args) { return callOperation(app, name, args); }
};

TEST_F(BillStore, CreatedBillsTakeTheNextPositionAndReadBackComplete) {
  EXPECT_EQ(create("CJA-20"), 0u);
  EXPECT_EQ(create("CJA-31"), 1u);
  auto bill = app.GetBill({1});
  ASSERT_TRUE(bill);
  EXPECT_EQ(bill->Summary.VoucherType, "CJA-31");
  EXPECT_EQ(bill->Summary.Status, "IN-PROGRESS");
  EXPECT_EQ(bill->Appointment.CourtType, "district-court");
  // The three slip lists must be present after the trip through the file. A null list is a
  // different state from an empty one, and the two are told apart when lists are written as JSON.
  EXPECT_FALSE(bill->ServiceSlips.isNull());
  EXPECT_FALSE(bill->ExpenseSlips.isNull());
  EXPECT_FALSE(bill->SkippedSlips.isNull());
}

TEST_F(BillStore, InvalidVoucherTypesAreRefusedWithoutTouchingTheFile) {
  create();
  std::string before = billsBytes();
  // The voucher type has to match exactly: a number not on offer, lower case, an empty text and a
  // trailing space are each refused.
  for (const char* type : {"CJA-22", "cja-20", "", "CJA-20 "}) {
    auto created = app.CreateBill({type});
    ASSERT_FALSE(created) << type;
    EXPECT_EQ(created.error().message, "invalid voucher type");
  }
  EXPECT_EQ(billsBytes(), before);
}

TEST_F(BillStore, DeletingMovesLaterBillsUp) {
  create("CJA-20");
  create("CJA-21");
  create("CJA-30");
  ASSERT_TRUE(app.DeleteBill({0}));
  auto bills = app.GetBills();
  ASSERT_TRUE(bills);
  ASSERT_EQ(bills->size(), 2u);
  // The list was CJA-20, CJA-21, CJA-30. With position 0 gone, CJA-21 moves from 1 to 0 and CJA-30
  // from 2 to 1.
  EXPECT_EQ((*bills)[0].Summary.VoucherType, "CJA-21");
  EXPECT_EQ((*bills)[1].Summary.VoucherType, "CJA-30");
  // The later position goes first. Deleting 0 first would move the remaining bill to 0, and the
  // call for position 1 would then find nothing.
  ASSERT_TRUE(app.DeleteBill({1}));
  ASSERT_TRUE(app.DeleteBill({0}));
  EXPECT_TRUE(app.GetBills()->empty());
  // The JSON text itself is 12 characters long, and the file on disk is 16 bytes longer than that
  // text. Tests that look at the JSON use readSettingsBytes for this reason.
  EXPECT_EQ(billsBytes().size(), 12u + 16u);  // {"bills":[]}
}

TEST_F(BillStore, PositionsAtOrPastTheEndAreNotFoundAndChangeNothing) {
  create();
  create();
  std::string before = billsBytes();
  EXPECT_EQ(app.GetBill({2}).error().message, "bill not found");
  // With two bills, position 2 is the first one past the end. The last call uses 4000000000, which
  // fits an unsigned 32-bit number but not a signed one, so a conversion to signed on the way
  // would show up here.
  for (auto r : {app.DeleteBill({2}), app.UpdateBill({2, Bill{}}), app.UpdateBillAccount({2, "a", "b", "c"}),
                 app.UpdateBillAppointment({2, "a", "b", "c", "d", ""}), app.UpdateBillVoucher({2, "x", ""}),
                 app.CompleteBill({4000000000u})}) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().message, "bill not found");
  }
  EXPECT_EQ(billsBytes(), before);
}

TEST_F(BillStore, UpdatesSetTheirFieldsAndKeepTheRest) {
  create();
  // The whole bill is stored before the narrower updates. In the other order this replacement
  // would overwrite the account, appointment and voucher fields they set.
  Bill replaced = newBill("CJA-21");
  replaced.Period = "March";
  replaced.Appointment.AttorneyName = "J. Doe";
  replaced.Voucher.ClaimedAmount = 12.5;
  ASSERT_TRUE(app.UpdateBill({0, replaced}));
  ASSERT_TRUE(app.UpdateBillAccount({0, "p7", "Profile Seven", "/profile/7"}));
  ASSERT_TRUE(app.UpdateBillAppointment({0, "A-9", "1:23-cr-00042", "USA v. Roe", "district-appeals", ""}));
  ASSERT_TRUE(app.UpdateBillVoucher({0, "https://h/CJA_pam_prod/Doc.aspx?documentid=4711&x=1", "PAM 24 0876"}));
  ASSERT_TRUE(app.CompleteBill({0}));

  Bill bill = app.GetBill({0}).value();
  EXPECT_EQ(bill.Period, "March");
  EXPECT_EQ(bill.Voucher.ClaimedAmount, 12.5);
  EXPECT_EQ(bill.Account, (Account{"p7", "Profile Seven", "/profile/7"}));
  EXPECT_EQ(bill.Appointment.Id, "A-9");
  EXPECT_EQ(bill.Appointment.CaseNumber, "1:23-cr-00042");
  EXPECT_EQ(bill.Appointment.CaseTitle, "USA v. Roe");
  EXPECT_EQ(bill.Appointment.CourtType, "district-appeals");
  // The attorney came with the replaced bill and is not part of the appointment update, so it has
  // to survive that update.
  EXPECT_EQ(bill.Appointment.AttorneyName, "J. Doe");
  // The request held only a link and a number; the id 4711 is taken from the documentid value in
  // the link.
  EXPECT_EQ(bill.Voucher.Id, "4711");
  EXPECT_EQ(bill.Voucher.DocumentLink, "https://h/CJA_pam_prod/Doc.aspx?documentid=4711&x=1");
  EXPECT_EQ(bill.Voucher.DocumentNumber, "PAM 24 0876");
  EXPECT_EQ(bill.Summary.Status, "UPLOADED");

  // The same document told again without its number keeps it; another document drops it.
  ASSERT_TRUE(app.UpdateBillVoucher({0, "https://h/CJA_pam_prod/Doc.aspx?documentid=4711", ""}));
  // The link differs from the stored one by the missing x=1, but its document id is still 4711. It
  // is the id that decides whether the number is kept.
  EXPECT_EQ(app.GetBill({0})->Voucher.DocumentNumber, "PAM 24 0876");
  ASSERT_TRUE(app.UpdateBillVoucher({0, "https://h/CJA_pam_prod/Doc.aspx?documentid=4712", ""}));
  EXPECT_EQ(app.GetBill({0})->Voucher.DocumentNumber, "");
}

// The appointment's representation type sets the kind of a bill that has none; a kind the user
// chose stays, and bills of service providers get none.
TEST_F(BillStore, TheAppointmentNamesTheKindOfRepresentationUntilTheUserChoosesOne) {
  create("CJA-20");
  create("CJA-20");
  create("CJA-21");
  auto appoint = [&](BillId id, const char* type) {
    return call("UpdateBillAppointment",
                {Json{{"BillId", id}, {"AppointmentId", "A-1"}, {"CaseNumber", "1:24-cr-1"}, {"RepresentationType", type}}});
  };
  ASSERT_TRUE(appoint(0, "Felony"));
  EXPECT_EQ(app.GetBill({0})->Summary.RepresentationKind, "felony");
  EXPECT_EQ(app.GetBill({0})->Appointment.RepresentationType, "Felony");

  // The kind is chosen before the appointment arrives, so the Felony of the appointment must not
  // replace misdemeanor.
  ASSERT_TRUE(call("SetRepresentationKind", {Json{{"BillId", 1}, {"Kind", "misdemeanor"}}}));
  ASSERT_TRUE(appoint(1, "Felony"));
  EXPECT_EQ(app.GetBill({1})->Summary.RepresentationKind, "misdemeanor");

  ASSERT_TRUE(appoint(2, "Felony"));
  EXPECT_EQ(app.GetBill({2})->Summary.RepresentationKind, "");

  // A caller that gives no type (or a type that names no kind) leaves the kind to the user.
  ASSERT_TRUE(call("SetRepresentationKind", {Json{{"BillId", 0}, {"Kind", ""}}}));
  // The kind had to be cleared above because bill 0 still held felony from its first appointment.
  // This request omits RepresentationType, and the kind must stay empty.
  ASSERT_TRUE(call("UpdateBillAppointment", {Json{{"BillId", 0}, {"AppointmentId", "A-2"}}}));
  EXPECT_EQ(app.GetBill({0})->Summary.RepresentationKind, "");
}

TEST_F(BillStore, DocumentIdIsTheLastDocumentIdValueTakenAsWritten) {
  // The key matches in any case, and the value ends at the next ampersand. When the key occurs
  // twice the later one wins, so 1 loses to 3. Percent escapes stay undecoded, and a link without
  // the key gives an empty id.
  const std::pair<const char*, const char*> cases[] = {
      {"Doc.aspx?DocumentID=42", "42"},
      {"https://h/p?documentid=4711&x=1", "4711"},
      {"a?DocumentID=1&b=2&DOCUMENTID=3", "3"},
      {"a?DocumentID=%34%32", "%34%32"},
      {"a?DocumentID=&x=1", ""},
      {"https://h/p?x=1", ""},
      {"", ""},
  };
  for (const auto& [link, id] : cases) EXPECT_EQ(app.extractDocumentId(link), id) << link;
}

TEST_F(BillStore, AStoredNullListFailsButAnEmptyListIsNoBills) {
  ASSERT_TRUE(writeSettingsBytes("bills", R"({"bills":null})"));
  auto bills = app.GetBills();
  ASSERT_FALSE(bills);
  EXPECT_EQ(bills.error().message, "failed to load bills from disk");
  // Creating has to read the list first, so it fails with the load error instead of replacing the
  // null list by a new one.
  EXPECT_EQ(app.CreateBill({"CJA-20"}).error().message, "failed to load bills from disk");

  ASSERT_TRUE(writeSettingsBytes("bills", R"({"bills":[]})"));
  EXPECT_TRUE(app.GetBills().value().empty());
}

TEST_F(BillStore, AnUnwritableStoreFailsWithTheSaveErrorAndKeepsTheOldContent) {
  create();
  std::string before = billsBytes();
  Result<CreateBillResponse> created;
  {
    // The limit leaves 50 bytes beyond the present file. The inner block ends the limit's lifetime
    // before the checks below, and created is declared outside so that it outlives the block.
    testing::FileSizeLimit limit(before.size() + 50);  // the longer list no longer fits
    created = app.CreateBill({"CJA-20"});
  }
  ASSERT_FALSE(created);
  EXPECT_EQ(created.error().message, "failed to save bills to disk");
  EXPECT_EQ(billsBytes(), before);
}

// Every operation reads the whole file, so bills past what it may hold are refused with the
// bound named, and the file keeps its content.
TEST_F(BillStore, BillsPastTheFileBoundAreRefusedAndNotWritten) {
  create();
  const std::string before = billsBytes();
  Bill big = app.GetBill({0}).value();
  Slip slip;
  slip.Type = "Service";
  // Two descriptions of half the bound fill the 128 MB by themselves, and the remaining JSON takes
  // the file just past it. That is why the message speaks of 129 MB: the size is rounded up.
  slip.Description.assign(kMaxSettingsFileBytes / 2, 'x');
  big.ServiceSlips = List<Slip>{slip, slip};
  auto refused = app.UpdateBill({0, big});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().message, "the bills would take 129 MB, more than the 128 MB the file may hold; nothing was saved");
  EXPECT_EQ(billsBytes(), before);

  // One slip of about 64 MB remains, which shows that the refusal came from the total size and not
  // from a long description.
  big.ServiceSlips.pop_back();
  EXPECT_TRUE(app.UpdateBill({0, big})) << "half of it fits";
}

TEST_F(BillStore, TheRegistryMatchesKeysInAnyCaseAndPassesErrorTextsExactly) {
  // The unknown key is ignored and the lower-case key is matched to VoucherType.
  EXPECT_EQ(call("CreateBill", {Json::parse(R"({"vouchertype":"CJA-30","unknown":1})")}).value(), R"({"BillId":0})");
  EXPECT_EQ(call("UpdateBillAccount", {Json::parse(R"({"BILLID":0,"accountid":"x"})")}).value(), "null");
  EXPECT_EQ(app.GetBill({0})->Account.Id, "x");
  EXPECT_EQ(call("GetBill", {Json::parse(R"({"billid":9})")}).error().message, "bill not found");
  EXPECT_EQ(call("CreateBill", {Json::parse(R"({"VoucherType":"CJA-99"})")}).error().message, "invalid voucher type");

  auto wrongType = call("GetBill", {Json::parse(R"({"BillId":"zero"})")});
  ASSERT_FALSE(wrongType);
  // A conversion error must name both the operation and the argument, so that the caller can tell
  // which input was wrong. Errors from App itself, as above, pass through with nothing added.
  EXPECT_NE(wrongType.error().message.find("GetBill"), std::string::npos);
  EXPECT_NE(wrongType.error().message.find("request"), std::string::npos);
  auto negative = call("GetBill", {Json::parse(R"({"BillId":-1})")});
  ASSERT_FALSE(negative);
  // GetBills takes no arguments, so a surplus one is an error. extractDocumentId can be called on
  // App, as an earlier test does, yet it is not reachable by name.
  EXPECT_FALSE(call("GetBills", {Json(1)}));
  EXPECT_FALSE(call("startup", {}));
  EXPECT_FALSE(call("extractDocumentId", {Json("a?DocumentID=1")}));
  EXPECT_FALSE(call("NoSuchOperation", {}));
}

TEST_F(BillStore, TheKindOfRepresentationIsStoredOnlyWhenChosenAndOldFilesStillRead) {
  // A bills file written before bills had a kind of representation.
  ASSERT_TRUE(writeSettingsBytes(
      "bills", R"({"bills":[{"Created":"2024-05-01T09:00:00-04:00","Summary":{"VoucherType":"CJA-20","Status":)"
               R"("IN-PROGRESS"},"ServiceSlips":[],"ExpenseSlips":[],"SkippedSlips":[]}]})"));
  auto billsJson = [] { return readSettingsBytes("bills").value(); };
  ASSERT_TRUE(app.GetBill({0}));
  EXPECT_EQ(app.GetBill({0})->Summary.RepresentationKind, "");
  create("CJA-21");
  create("CJA-30");
  // Creating a bill writes the whole list again, so the old bill has been rewritten too. Unset
  // values must leave no key behind, neither on it nor on the two new bills.
  EXPECT_EQ(billsJson().find("RepresentationKind"), std::string::npos);
  EXPECT_EQ(billsJson().find("PriorAuthorisation"), std::string::npos);

  ASSERT_TRUE(call("SetRepresentationKind", {Json::parse(R"({"BillId":0,"Kind":"felony"})")}));
  ASSERT_TRUE(call("SetRepresentationKind", {Json::parse(R"({"BillId":2,"Kind":"appeal"})")}));
  ASSERT_TRUE(call("SetPriorAuthorisation", {Json::parse(R"({"BillId":1,"PriorAuthorisation":true})")}));
  EXPECT_EQ(app.GetBill({0})->Summary.RepresentationKind, "felony");
  EXPECT_EQ(app.GetBill({2})->Summary.RepresentationKind, "appeal");
  EXPECT_EQ(app.GetBill({1})->Summary.PriorAuthorisation, "yes");
  // Matching the complete Summary object also proves that no other key, such as
  // PriorAuthorisation, was written for this bill.
  EXPECT_NE(billsJson().find(R"("Summary":{"VoucherType":"CJA-20","Status":"IN-PROGRESS","RepresentationKind":"felony"})"),
            std::string::npos);

  // Refused, and nothing changed: an unknown kind, a kind on a service provider's bill, prior
  // authorisation on counsel's bill, a bill that is not there.
  const std::string before = billsBytes();
  struct Refused {
    const char* operation;
    const char* request;
    const char* error;
  };
  // Kinds are matched in exact case here, so "Felony" is refused even though an appointment's
  // representation type of "Felony" yields the kind felony.
  for (const Refused& r : std::vector<Refused>{
           {"SetRepresentationKind", R"({"BillId":0,"Kind":"Felony"})", "invalid representation kind"},
           {"SetRepresentationKind", R"({"BillId":1,"Kind":"felony"})",
            "a kind of representation is chosen on CJA-20 and CJA-30 bills only"},
           {"SetPriorAuthorisation", R"({"BillId":0,"PriorAuthorisation":true})",
            "prior authorisation is chosen on CJA-21 and CJA-31 bills only"},
           {"SetRepresentationKind", R"({"BillId":7,"Kind":"felony"})", "bill not found"}}) {
    SCOPED_TRACE(r.request);
    auto answer = call(r.operation, {Json::parse(r.request)});
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().message, r.error);
  }
  EXPECT_EQ(billsBytes(), before);

  // Cleared again, the key is gone.
  ASSERT_TRUE(call("SetRepresentationKind", {Json::parse(R"({"BillId":0,"Kind":""})")}));
  ASSERT_TRUE(call("SetPriorAuthorisation", {Json::parse(R"({"BillId":1,"PriorAuthorisation":false})")}));
  EXPECT_EQ(billsJson().find("\"felony\""), std::string::npos);
  EXPECT_EQ(billsJson().find("PriorAuthorisation"), std::string::npos);
}

TEST_F(BillStore, TheHealthCheckComparesTheServicesOfTheAppointmentWithTheMaximum) {
  Bill first = newBill("CJA-20");
  first.Appointment.Id = "A-1";
  Slip work;
  // A fixed offset of minus five hours, in seconds, keeps the date independent of the time zone of
  // the machine running the test.
  work.Date = TimePoint::withOffset(2025, 2, 3, 0, 0, 0, 0, -5 * 3600);
  work.Type = "Service";
  work.CJACode = "ServicesTrialHours";
  work.Description = "Trial";
  work.Units = 40;
  work.Rate = 175;
  first.ServiceSlips = {work};
  // The copy keeps appointment A-1, which is what ties the two bills together. They differ in
  // hours alone: 40 and 41.
  Bill second = first;
  work.Units = 41;
  second.ServiceSlips = {work};
  for (const Bill& b : {first, second}) {
    create();
    // create appends, so the size less one is the position of the bill just added. The bills end
    // up at 0 and 1.
    ASSERT_TRUE(app.UpdateBill({static_cast<BillId>(app.GetBills()->size() - 1), b}));
  }
  auto billFindings = [&] {
    std::vector<std::string> out;
    const AuditBillResponse audit = app.AuditBill({1}).value();
    for (const AuditResult& f : audit.BillResults) out.push_back(f.Level + " " + f.Message);
    return out;
  };
  // Without a kind of representation there is no maximum to compare with, so the bill has no
  // findings yet.
  EXPECT_EQ(billFindings(), std::vector<std::string>{});
  // Bill 1 alone gets a kind. The hours of bill 0 count all the same: 40 x 175 = 7,000 and 41 x
  // 175 = 7,175 make 14,175, while neither bill passes 13,600 alone.
  ASSERT_TRUE(app.SetRepresentationKind({1, "felony"}));
  // 81 hours at $175 on the two bills.
  EXPECT_EQ(billFindings(),
            std::vector<std::string>{"WARNING Services total $14,175.00 across 2 bills of this appointment pass the "
                                     "$13,600.00 case compensation maximum for a felony: the voucher needs a waiver "
                                     "(the presiding judge's certification and the chief judge's approval)"});
  // The test does not write this file itself; it must exist once the audits have run.
  EXPECT_TRUE(std::filesystem::exists(home.settingsFile("maximums")));
}

TEST_F(BillStore, TheCommandLinePrintsResultsAndErrorsExactly) {
  // Uses new streams for each run, so out and err hold the text of the latest call only, and
  // returns the exit status.
  auto run = [&](std::vector<std::string> args, std::string& out, std::string& err) {
    std::ostringstream o, e;
    int status = runCall(app, args, o, e);
    out = o.str();
    err = e.str();
    return status;
  };
  std::string out, err;
  EXPECT_EQ(run({"CreateBill", R"({"VoucherType":"CJA-21"})"}, out, err), 0);
  EXPECT_EQ(out, "{\"BillId\":0}\n");
  EXPECT_EQ(run({"GetBill", R"({"BillId":3})"}, out, err), 1);
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "bill not found\n");
  // Text that is not JSON is reported as a bad argument, naming the operation, with status 1.
  EXPECT_EQ(run({"GetBill", "{not json"}, out, err), 1);
  EXPECT_NE(err.find("invalid argument request of operation GetBill"), std::string::npos);
  EXPECT_EQ(run({"GetBills"}, out, err), 0);
  EXPECT_EQ(out, callOperation(app, "GetBills", {}).value() + "\n");
}

}  // namespace
}  // namespace quorvel
