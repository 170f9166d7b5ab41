// The streaming reader of settings files: it reads what the writer wrote before it to the byte,
// it agrees with the tree reader on every record shape, and it stays bounded on hostile text.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "common/records.hpp"
#include "common/settings.hpp"

namespace quorvel {
namespace {

// A bills file as the program wrote it before the streaming reader came (two bills, one filled in
// by hand through UpdateBill, one by a Clio import with escapes, non-ASCII text, an unreadable date,
// mileage and a skipped row).
const std::string olderBillsFile =
    R"json({"bills":[{"Created":"2026-12-16T09:16:14.214097784Z","Summary":{"VoucherType":"CJA-20","Status")json"
    R"json(:"IN-PROGRESS"},"Appointment":{"Id":"","AppealCaseNumber":"","AppointmentID":"","AppointmentIDVa)json"
    R"json(lue":null,"AttorneyName":"","CaseNumber":"","CaseTitle":"","CourtType":"district-court","CivilCa)json"
    R"json(seNumber":"","CriminalCaseNumber":"","DefendantNumber":null,"DivisionalCode":"","MagistrateCaseN)json"
    R"json(umber":"","MagistrateJudge":"","OrderDate":null,"OrderType":"","OtherCaseNumber":"","PersonRepre)json"
    R"json(sented":"","PresidingJudge":"","RepresentationID":"","RepresentationIDValue":null,"Representatio)json"
    R"json(nType":""},"Account":{"Id":"","Name":"","Href":""},"Voucher":{"Id":"","AdjustedAmount":null,"App)json"
    R"json(rovedAmount":null,"CaseNumber":"","ClaimedAmount":null,"ClaimStatus":"","DateEntered":null,"Deac)json"
    R"json(tivated":"","Decision":"","DefendantName":"","DefendantNumber":"","DocumentID":"","DocumentLink")json"
    R"json(:"","DocumentNumber":"","DocumentTypeID":"","OrderDate":null,"OwnerID":"","PayeeName":"","Paymen)json"
    R"json(tNumber":"","PaymentStatus":"","Returned":"","ServiceEnd":null,"ServiceStart":null,"SpecialtyNam)json"
    R"json(e":"","Status":"","StatusDesc":"","StatusIcon":""},"Period":"","ServiceSlips":[{"Date":"2023-09-)json"
    R"json(15T00:00:00Z","Type":"Service","Status":"","Category":"Court","CJACode":"","Units":1.5,"Rate":16)json"
    R"json(4,"Description":"Hearing on the \"motion\", day one","ValidationErrors":[]},{"Date":"2024-02-29T)json"
    R"json(00:00:00Z","Type":"Service","Status":"","Category":"Research","CJACode":"","Units":0.1,"Rate":17)json"
    R"json(2,"Description":"Café — résumé ☃ review","ValidationErrors":[]}],"ExpenseSlips":[{"Date":"2024-0)json"
    R"json(3-01T00:00:00Z","Type":"Expense","Status":"","Category":"MILE","CJACode":"ExpensesTravelMiles",")json"
    R"json(Units":42,"Rate":0.67,"Description":"Drive to court","ValidationErrors":[]},{"Date":"2024-03-02T)json"
    R"json(00:00:00Z","Type":"Expense","Status":"","Category":"Copies","CJACode":"","Units":3,"Rate":12.345)json"
    R"json(,"Description":"Copies","ValidationErrors":[]}],"SkippedSlips":[{"Date":"0001-01-01T00:00:00Z",")json"
    R"json(Type":"Skipped","Status":"","Category":"Interview","CJACode":"","Units":2,"Rate":110,"Descriptio)json"
    R"json(n":"Line one\nline two\ttabbed","ValidationErrors":["Invalid date"]},{"Date":"2024-03-03T00:00:0)json"
    R"json(0Z","Type":"Skipped","Status":"","Category":"Other","CJACode":"","Units":1,"Rate":0,"Description)json"
    R"json(":"Nothing owed","ValidationErrors":["Invalid rate"]},{"Date":"2024-03-04T00:00:00Z","Type":"Ski)json"
    R"json(pped","Status":"","Category":"","CJACode":"","Units":0,"Rate":0,"Description":"Not a slip kind",)json"
    R"json("ValidationErrors":["Invalid units","Invalid rate"]}]},{"Created":"2022-12-31T23:59:59.999999999)json"
    R"json(+14:00","Summary":{"VoucherType":"CJA-31","Status":"UPLOADED"},"Appointment":{"Id":"A1","AppealC)json"
    R"json(aseNumber":"","AppointmentID":"123456","AppointmentIDValue":123456,"AttorneyName":"","CaseNumber)json"
    R"json(":"2:23-cr-42","CaseTitle":"USA v. Roe","CourtType":"federal-appeals","CivilCaseNumber":"","Crim)json"
    R"json(inalCaseNumber":"","DefendantNumber":2,"DivisionalCode":"","MagistrateCaseNumber":"","Magistrate)json"
    R"json(Judge":"","OrderDate":{"year":2021,"month":2},"OrderType":"","OtherCaseNumber":"","PersonReprese)json"
    R"json(nted":"","PresidingJudge":"","RepresentationID":"","RepresentationIDValue":1e-7,"RepresentationT)json"
    R"json(ype":""},"Account":{"Id":"p1","Name":"Profile \"One\"","Href":"https://example.test/p1?a=1&b=2"})json"
    R"json(,"Voucher":{"Id":"42","AdjustedAmount":null,"ApprovedAmount":1e+21,"CaseNumber":"","ClaimedAmoun)json"
    R"json(t":1590.55,"ClaimStatus":"","DateEntered":{},"Deactivated":"","Decision":"","DefendantName":"",")json"
    R"json(DefendantNumber":"","DocumentID":"","DocumentLink":"/CJA_pam_prod/CJAeVoucher/Document.aspx?Docu)json"
    R"json(mentID=42","DocumentNumber":"","DocumentTypeID":"","OrderDate":null,"OwnerID":"","PayeeName":"",)json"
    R"json("PaymentNumber":"","PaymentStatus":"","Returned":"","ServiceEnd":null,"ServiceStart":{"year":202)json"
    R"json(3,"month":1,"day":1},"SpecialtyName":"","Status":"VOUCHER-ENTRY","StatusDesc":"","StatusIcon":"")json"
    R"json(},"Period":"Jan–Mar 2023","ServiceSlips":[{"Date":"2023-01-05T08:30:00.5-05:00","Type":"Service")json"
    R"json(,"Status":"","Category":"Court","CJACode":"ServicesInCourtHours","Units":0.1,"Rate":172.5,"Descr)json"
    R"json(iption":"\u0001 control and \\ backslash","ValidationErrors":null}],"ExpenseSlips":[],"SkippedSl)json"
    R"json(ips":null}]})json";

// The byte comparison makes the reader keep apart what looks alike: the second bill has an empty
// ExpenseSlips list but null SkippedSlips, and a DateEntered of {} beside a null OrderDate.
// Folding null into empty would change the written text. Number forms such as 1e-7 and 1e+21 and
// the +14:00 offset have to survive in the same way.
TEST(StreamingReader, ReadsAFileOfTheEarlierWriterAndWritesItAgainToTheByte) {
  auto read = fromJson<BillsSettings>(olderBillsFile);
  ASSERT_TRUE(read) << read.error().message;
  // Both bills are indexed or compared below, so a wrong count has to stop the test here.
  ASSERT_EQ(read->Bills.size(), 2u);
  EXPECT_EQ(read->Bills[0].ServiceSlips.size(), 2u);
  EXPECT_EQ(read->Bills[0].SkippedSlips.size(), 3u);
  // Two ways of writing have to agree: one is given the list of bills, the other the whole record
  // around it.
  EXPECT_EQ(billsSettingsJson(read->Bills), olderBillsFile);
  EXPECT_EQ(toJson(*read), olderBillsFile);
  // The tree reader reads the same records.
  auto tree = parseJson(olderBillsFile);
  ASSERT_TRUE(tree);
  EXPECT_EQ(decodeJson<BillsSettings>(*tree), *read);
}

TEST(StreamingReader, LongListsReadBackWholeWithRoomKeptInBounds) {
  // A bill of many slips first, then one whose long description makes the rest of the text look
  // like many more slips of the first: room taken for them is given back.
  std::vector<Bill> bills(2, newBill("CJA-20"));
  // The running number makes the descriptions differ, so a lost, doubled or misplaced slip shows
  // in the comparison below.
  for (int i = 0; i < 3000; ++i) {
    Slip slip;
    slip.Type = "Service";
    slip.Description = "Slip " + std::to_string(i);
    bills[0].ServiceSlips.push_back(slip);
  }
  Slip longOne;
  // A short slip takes less than 200 bytes of text, so these 2,000,000 characters could pass for
  // 10,000 or more further slips. Room kept on such a guess would be over the 6,000 that the
  // capacity check allows for 3,000 slips.
  longOne.Description = std::string(2'000'000, 'x');
  bills[1].ExpenseSlips.push_back(longOne);
  const std::string text = billsSettingsJson(List<Bill>(bills));

  auto read = fromJson<BillsSettings>(text);
  ASSERT_TRUE(read) << read.error().message;
  ASSERT_EQ(read->Bills.size(), 2u);
  EXPECT_EQ(read->Bills[0].ServiceSlips, bills[0].ServiceSlips);
  EXPECT_LE(read->Bills[0].ServiceSlips.capacity(), 2 * read->Bills[0].ServiceSlips.size());
  EXPECT_EQ(billsSettingsJson(read->Bills), text);

  // Elements of two bytes each, the fewest a text can give: all read, none invented.
  std::string zeros = "[";
  // The first element goes without a comma: 5,000 zeros, 4,999 commas and two brackets make 10,001
  // characters, so half the length of the text is the true count.
  for (int i = 0; i < 5000; ++i) zeros += i == 0 ? "0" : ",0";
  zeros += "]";
  auto list = fromJson<std::vector<int>>(zeros);
  ASSERT_TRUE(list) << list.error().message;
  EXPECT_EQ(list->size(), 5000u);
  EXPECT_LE(list->capacity(), 2 * list->size());
}

// Both readers on one text: the same records, or both refusing.
template <typename T>
void expectSameAsTree(const std::string& text) {
  // Works only for valid JSON: parseJson must succeed, as otherwise there is no tree to compare
  // with, so broken text belongs in the test of refused texts. Refusal by both readers passes,
  // provided their messages are the same.
  SCOPED_TRACE(text);
  auto stream = fromJson<T>(text);
  auto tree = parseJson(text);
  ASSERT_TRUE(tree) << tree.error().message;
  auto decoded = decodeJson<T>(*tree);
  // On a mismatch just one side holds an error, so the message is taken from the side that
  // refused.
  ASSERT_EQ(stream.has_value(), decoded.has_value())
      << (stream ? decoded.error().message : stream.error().message);
  if (stream) {
    EXPECT_EQ(*stream, *decoded);
    // The written text is compared as well, because values can be equal as numbers and still be
    // written differently, as -0 and 0 are.
    EXPECT_EQ(toJson(*stream), toJson(*decoded));
  } else {
    EXPECT_EQ(stream.error().message, decoded.error().message);
  }
}

TEST(StreamingReader, AgreesWithTheTreeReaderOnEveryShape) {
  // The texts are judged by agreement alone; whether one is accepted is not stated here. They
  // cover null against an empty list, keys in other letter case, wrong types at several depths,
  // unknown keys with nested values to skip, and numbers at the edges of their types, such as
  // 1e-50, which is below the smallest float.
  for (const char* text : {
           "null", "5", "[]", R"({"bills":null})", R"({"bills":[]})", R"({"bills":[null,{}]})",
           R"({"bills":[5]})", R"({"bills":{}})", R"({"BILLS":[{"summary":{"VOUCHERTYPE":"CJA-21"}}]})",
           R"({"bills":[{"ServiceSlips":[{"Units":"1.5"}]}]})", R"({"bills":[{"Created":5}]})",
           R"({"bills":[{"Created":"2024-02-30T00:00:00Z"}]})",
           R"({"bills":[{"ExpenseSlips":[{"units":1.5,"RATE":0.655,"validationerrors":["a",null]}]}]})",
           R"({"bills":[{"ExpenseSlips":[{"ValidationErrors":[1]}]}]})",
           R"({"bills":[{"Appointment":{"OrderDate":{"year":-5,"MONTH":12}}}]})",
           R"({"bills":[{"Appointment":{"OrderDate":{"year":3000000000}}}]})",
           R"({"bills":[{"Appointment":{"OrderDate":{"day":1.0}}}]})",
           R"({"bills":[{"Appointment":{"OrderDate":{"day":-0}}}]})",
           R"({"bills":[{"Appointment":{"OrderDate":[]}}]})",
           R"({"bills":[{"Appointment":{"DefendantNumber":1e308,"AppointmentIDValue":-1e-320}}]})",
           R"({"bills":[{"Voucher":{"ClaimedAmount":"12"}}]})",
           R"({"bills":[{"Unknown":{"deep":[[[{"x":[true,false,null,1e5,"s"]}]]]},"Period":"p"}]})",
           R"({"bills":[{"ServiceSlips":[{"Units":1e-50,"Rate":3.4028234e38}]}]})",
       }) {
    expectSameAsTree<BillsSettings>(text);
  }
  // User settings bring in a map with free keys and a true-or-false flag, shapes that the bills
  // file above does not have.
  for (const char* text : {
           R"({"mappings":{"Service":{"a":"b"},"Expense":null}})", R"({"mappings":{"Service":{"a":5}}})",
           R"({"mappings":null,"enableDiagnostics":true})", R"({"enableDiagnostics":1})",
           R"({"districtCourt":{"ID":"pam","Url":"https://x.test"}})", R"({"mappings":[]})",
       }) {
    expectSameAsTree<UserSettings>(text);
  }
  expectSameAsTree<RateSettings>(
      R"({"nonCapitalCases":[{"unit":"Hourly","start":"2023-01-01T00:00:00Z","end":"2023-12-31T23:59:59.5+05:30","rate":164}]})");
}

TEST(StreamingReader, ReadsEveryNumberAsTheNearestDouble) {
  // The short decimals of the quick path, the longest it takes and the first beyond it, and
  // random ones of every length and point position, each against the C library's conversion.
  std::vector<std::string> texts{"0",     "-0",    "0.1",  "164",  "12.345", "0.000000000000001",
                                 "123456789012345", "1234567890123456", "9007199254740993",
                                 "0.30000000000000004", "1e5", "-2.5E-3", "1.7976931348623157e308"};
  // The fixed seed gives the same texts on every run, so a failure can be repeated; the C++
  // standard fixes the output of this engine.
  std::mt19937_64 random(20261216);
  for (int i = 0; i < 20000; ++i) {
    // At most 18 digits, cut to a random length from 1 up to all of them. The cut keeps the front,
    // so a number other than 0 gets no leading zero, which JSON does not allow.
    std::string digits = std::to_string(random() % 1000000000000000000u);
    digits.resize(1 + random() % digits.size());
    // The point can fall in any of size + 1 places. With the digits 4821, point 0 gives 0.4821,
    // point 2 gives 48.21, and point 4 gives 4821 with no point written.
    const std::size_t point = random() % (digits.size() + 1);
    std::string text = (random() % 2 ? "-" : "") + digits.substr(0, point);
    if (point == 0) text += '0';
    if (point < digits.size()) text += "." + digits.substr(point);
    texts.push_back(text);
  }
  // Among the fixed texts, 9007199254740993 is 2^53 + 1, which no double holds: it lies halfway
  // between two of them and goes to the even one, 9007199254740992.
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    const double read = json_stream::toDouble(text, {});
    const double expected = std::strtod(text.c_str(), nullptr);
    // Bits are compared because == takes -0 for 0, and a comparison with tolerance would pass a
    // result one step away from the nearest double.
    EXPECT_EQ(std::bit_cast<std::uint64_t>(read), std::bit_cast<std::uint64_t>(expected));
  }
}

TEST(StreamingReader, TheLargestFloatReadsBackAfterAWrite) {
  // A number just under the largest float reads as the largest float, which is written in its
  // shortest form, 3.4028235e+38: just above it. That text must read again, or a store holding
  // such a rate could be written once and never read after. Only from halfway to 2^128 up does a
  // number stand for no float.
  const auto rate = [](std::string number) { return R"({"bills":[{"ServiceSlips":[{"Rate":)" + number + "}]}]}"; };
  // Floats just below the largest are 2^104 apart, about 2.03e31, so a number less than half of
  // that away from the largest rounds to it. 3.4028234e38 is about 6.6e30 below it and
  // 3.4028235e+38 about 3.4e30 above. The third number stops just short of halfway, with a minus
  // sign to cover the negative end; fabs below lets one check serve both signs.
  for (const char* number : {"3.4028234e38", "3.4028235e+38", "-3.4028235677973362e38"}) {
    SCOPED_TRACE(number);
    expectSameAsTree<BillsSettings>(rate(number));
    auto read = fromJson<BillsSettings>(rate(number));
    ASSERT_TRUE(read) << read.error().message;
    EXPECT_EQ(std::fabs(read->Bills[0].ServiceSlips[0].Rate), std::numeric_limits<float>::max());
    auto again = fromJson<BillsSettings>(toJson(*read));
    ASSERT_TRUE(again) << again.error().message;
    EXPECT_EQ(*again, *read);
  }
  // 3.4028235677973366e+38 reads as the halfway point itself, so that point belongs to the refused
  // side. Only the last digit and the sign part it from the accepted number above.
  for (const char* number : {"3.4028235677973366e+38", "-1e+39"}) {
    SCOPED_TRACE(number);
    expectSameAsTree<BillsSettings>(rate(number));
    auto read = fromJson<BillsSettings>(rate(number));
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error().message, std::string("json: number ") + number + " out of range for Slip.Rate");
  }
}

TEST(StreamingReader, NamesWhatDoesNotFit) {
  // Messages name the record and field nearest to the value, not the path from the root: a bad
  // Units deep inside bills is Slip.Units. A list element that does not fit is named by its list,
  // as BillsSettings.bills, and the root by its type alone. A time that cannot be read gives a
  // message without the json: prefix.
  struct Case {
    const char* text;
    const char* error;
  } cases[] = {
      {R"({"bills":[5]})", "json: cannot read number into BillsSettings.bills (object expected)"},
      {"[]", "json: cannot read array into BillsSettings (object expected)"},
      {R"({"bills":[{"ServiceSlips":[{"Units":true}]}]})", "json: cannot read boolean into Slip.Units (number expected)"},
      {R"({"bills":[{"Appointment":{"OrderDate":{"day":1.5}}}]})",
       "json: cannot read number into CalendarDate.day (whole number expected)"},
      {R"({"bills":[{"Appointment":{"OrderDate":{"year":3000000000}}}]})",
       "json: number 3000000000 out of range for CalendarDate.year"},
      {R"({"bills":[{"ServiceSlips":[{"Units":1e39}]}]})", "json: number 1e39 out of range for Slip.Units"},
      {R"({"bills":[{"Created":"yesterday"}]})",
       "parsing time \"yesterday\": not in the form 2006-01-02T15:04:05Z07:00"},
  };
  for (const auto& c : cases) {
    auto read = fromJson<BillsSettings>(c.text);
    ASSERT_FALSE(read) << c.text;
    // The whole message is compared, so rewording it in the reader breaks this test. The tree
    // reader has to follow, since expectSameAsTree compares messages too.
    EXPECT_EQ(read.error().message, c.error);
  }
}

TEST(StreamingReader, RefusesHostileText) {
  // The root object, the bills array and the bill add three levels to the 300 arrays, 303 in all.
  // The brackets are balanced, so depth is the one thing wrong, and they stand under an unknown
  // key, so values that are skipped have to be counted as well.
  const std::string deep = R"({"bills":[{"x":)" + std::string(300, '[') + std::string(300, ']') + "}]}";
  auto tooDeep = fromJson<BillsSettings>(deep);
  ASSERT_FALSE(tooDeep);
  EXPECT_EQ(tooDeep.error().message, "json: nested deeper than 256 levels");
  // Exactly the limit is read.
  const std::string limit = std::string(254, '[') + std::string(254, ']');
  EXPECT_TRUE(fromJson<BillsSettings>(R"({"x":)" + limit + "}"));

  for (const std::string& text : {
           std::string(R"({"bills":[]})") + '\0' + "{}",  // a NUL byte ends no text early
           std::string(R"({"bills":[{"Period":"\xff"}]})"),     // no UTF-8
           std::string(R"({"bills":[{"Period":"\udc00"}]})"),   // a lone surrogate
           std::string(R"({"bills":[{"Period":"\ud800x"}]})"),
           std::string(R"({"b\xc0\xafills":[]})"),                // an overlong form in an unknown key
           std::string(R"({"bills":[]} {})"), std::string(R"({"bills":[],})"), std::string("{\"bills\":[NaN]}"),
           std::string("{\"bills\":[]} // note"), std::string(R"({"bills":[{"Period":"a)"),
           std::string(R"({"bills":[{"ServiceSlips":[{"Units":1e999}]}]})"),
       }) {
    SCOPED_TRACE(text);
    // Refusal is all that is checked, not the wording. The texts include a second value after the
    // first, a trailing comma, NaN, a comment, a string that never ends, and 1e999, which is
    // beyond the largest double.
    EXPECT_FALSE(fromJson<BillsSettings>(text));
  }
  // The raw string hands the escapes to the reader undecoded. The pair joins as 0x10000 + 0x3D *
  // 0x400 + 0x200 = 0x1F600, which takes four bytes in UTF-8, F0 9F 98 80; 00e9 takes two, C3 A9.
  // Encoding each half of the pair by itself would give six bytes that are not valid UTF-8.
  auto pair = fromJson<Account>(R"({"Name":"\ud83d\ude00 \u00e9"})");
  ASSERT_TRUE(pair) << pair.error().message;
  EXPECT_EQ(pair->Name, "\xF0\x9F\x98\x80 \xC3\xA9");
}

}  // namespace
}  // namespace quorvel
