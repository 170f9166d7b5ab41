/*
 * Pins down the JSON form of the stored records: number formatting, escapes, dates, key order, and
 * the difference between null and empty lists. Most tests build a record, write it with toJson and
 * compare the text, then read it back with fromJson and compare the record. Reading is looser than
 * writing: keys match in any letter case and unknown or absent keys are accepted, but values of a
 * wrong type are errors. The last test sends the same writer's output through a sink in pieces and
 * expects the same text.
 */
#include "common/records.hpp"

#include <cmath>

#include <gtest/gtest.h>

#include "common/settings.hpp"

namespace quorvel {
namespace {

TEST(Float32Form, ShortestTextThatReadsBack) {
  struct Case {
    float value;
    const char* text;
  };
  // Plain notation runs from 0.000001 up to below 1e21, and beyond either end an exponent is used;
  // the float just under 1e-6 already falls outside. The digits are the fewest that read back:
  // floats near 33554512 lie 4 apart, so 33554510 is halfway between two of them and rounds to the
  // even one, 33554512.
  const Case cases[] = {
      {110.0f, "110"},       {0.555f, "0.555"},    {164.0f, "164"},     {0.1f, "0.1"},      {1.5f, "1.5"},
      {-2.25f, "-2.25"},     {0.0f, "0"},          {1e-6f, "0.000001"}, {1e-7f, "1e-7"},    {1.5e-7f, "1.5e-7"},
      {1e20f, "100000000000000000000"},            {1e21f, "1e+21"},    {123456.79f, "123456.79"},
      {16777216.0f, "16777216"}, {9999999.0f, "9999999"}, {1e7f, "10000000"},
      {33554512.0f, "33554510"}, {-0.000123f, "-0.000123"}, {std::nextafter(1e-6f, 0.0f), "9.999999e-7"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(formatFloat32(c.value), c.text);
    // The text also has to survive the real reader, so it is placed in a record whose other keys
    // are absent, which is no error.
    auto back = fromJson<RatePeriod>(std::string(R"({"rate":)") + c.text + "}");
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(back->Rate, c.value) << c.text;
  }
}

TEST(Float64Form, OptionalNumbersAreShortestOrNull) {
  Voucher v;
  v.ClaimedAmount = 1234.5;
  // The sum is not the double nearest to 0.3, and it takes 17 digits to tell the two apart.
  v.ApprovedAmount = 0.1 + 0.2;
  std::string json = toJson(v);
  EXPECT_NE(json.find(R"("ClaimedAmount":1234.5)"), std::string::npos);
  EXPECT_NE(json.find(R"("ApprovedAmount":0.30000000000000004)"), std::string::npos);
  // A number that is not set is written as null; its key is not left out.
  EXPECT_NE(json.find(R"("AdjustedAmount":null)"), std::string::npos);
}

TEST(JsonStrings, EscapesControlsAndReplacesBrokenUtf8) {
  // The name holds a valid two-byte character and then a lone 0xFF, which cannot occur in UTF-8.
  // The first must pass unchanged, and the second becomes the replacement character.
  Account a{"line\nbreak \"quoted\" \\ tab\t\x01", "caf\xC3\xA9 \xFF end", ""};
  EXPECT_EQ(toJson(a), R"({"Id":"line\nbreak \"quoted\" \\ tab\t\u0001","Name":"café � end","Href":""})");
  auto back = fromJson<Account>(toJson(a));
  ASSERT_TRUE(back);
  // Only the Id is compared: the replaced byte in the name is lost for good, so the name cannot
  // come back equal.
  EXPECT_EQ(back->Id, a.Id);
}

TEST(JsonStrings, ABrokenByteIsFoundWhereverItStands) {
  // Texts are read a word at a time, the last word overlapping: a byte at any place of a text of
  // any length up to a few words must still be seen, by the reader and by the writer.
  for (std::size_t length = 0; length <= 24; ++length) {
    const std::string ascii(length, 'a');
    EXPECT_TRUE(isAscii(ascii));
    EXPECT_TRUE(isValidUtf8(ascii));
    for (std::size_t at = 0; at < length; ++at) {
      SCOPED_TRACE(testing::Message() << "length " << length << ", byte " << at);
      std::string broken = ascii;
      broken[at] = '\xFF';
      EXPECT_FALSE(isAscii(broken));
      EXPECT_FALSE(isValidUtf8(broken));
      // The reader refuses broken UTF-8, unlike the writer, which replaces it.
      EXPECT_FALSE(fromJson<Account>(R"({"Name":")" + broken + R"("})"));
      // The writer finds a byte that needs an escape in the same way.
      for (char special : {'"', '\\', '\x01'}) {
        Account account;
        account.Name = ascii;
        account.Name[at] = special;
        auto back = fromJson<Account>(toJson(account));
        ASSERT_TRUE(back) << toJson(account);
        EXPECT_EQ(back->Name, account.Name);
      }
    }
  }
  // The two checks differ here: an accented letter is not ASCII but is well-formed UTF-8.
  EXPECT_FALSE(isAscii("caf\xC3\xA9"));
  EXPECT_TRUE(isValidUtf8("caf\xC3\xA9"));
}

TEST(CalendarDateForm, ZeroMembersAreLeftOutAndAbsentIsNull) {
  Appointment appt;
  // Three states are kept apart: a date with zero members loses just those keys, a date with only
  // zeros is written as {}, and an absent date is written as null.
  appt.OrderDate = CalendarDate{2023, 9, 15};
  EXPECT_NE(toJson(appt).find(R"("OrderDate":{"year":2023,"month":9,"day":15})"), std::string::npos);
  appt.OrderDate = CalendarDate{2023, 9, 0};
  EXPECT_NE(toJson(appt).find(R"("OrderDate":{"year":2023,"month":9})"), std::string::npos);
  appt.OrderDate = CalendarDate{};
  EXPECT_NE(toJson(appt).find(R"("OrderDate":{})"), std::string::npos);
  appt.OrderDate.reset();
  EXPECT_NE(toJson(appt).find(R"("OrderDate":null)"), std::string::npos);

  auto read = fromJson<Appointment>(R"({"orderdate":{"Year":2023,"DAY":15}})");
  ASSERT_TRUE(read);
  // The month was not given and stays 0, the same value that the writer leaves out.
  EXPECT_EQ(read->OrderDate, (CalendarDate{2023, 0, 15}));
}

TEST(BillForm, NewBillIsWrittenExactly) {
  Bill bill = newBill("CJA-20");
  // newBill stamps the current time, so a fixed one is put in its place to make the whole text
  // predictable. Six digits of fraction and the offset must both appear as given.
  bill.Created = *TimePoint::parseRfc3339("2024-03-05T10:11:12.345678-05:00");
  // The whole text is compared, so a new, renamed or reordered field fails here. The three slip
  // lists of a new bill are written as [] and not as null.
  EXPECT_EQ(toJson(bill),
            R"({"Created":"2024-03-05T10:11:12.345678-05:00",)"
            R"("Summary":{"VoucherType":"CJA-20","Status":"IN-PROGRESS"},)"
            R"("Appointment":{"Id":"","AppealCaseNumber":"","AppointmentID":"","AppointmentIDValue":null,)"
            R"("AttorneyName":"","CaseNumber":"","CaseTitle":"","CourtType":"district-court","CivilCaseNumber":"",)"
            R"("CriminalCaseNumber":"","DefendantNumber":null,"DivisionalCode":"","MagistrateCaseNumber":"",)"
            R"("MagistrateJudge":"","OrderDate":null,"OrderType":"","OtherCaseNumber":"","PersonRepresented":"",)"
            R"("PresidingJudge":"","RepresentationID":"","RepresentationIDValue":null,"RepresentationType":""},)"
            R"("Account":{"Id":"","Name":"","Href":""},)"
            R"("Voucher":{"Id":"","AdjustedAmount":null,"ApprovedAmount":null,"CaseNumber":"","ClaimedAmount":null,)"
            R"("ClaimStatus":"","DateEntered":null,"Deactivated":"","Decision":"","DefendantName":"",)"
            R"("DefendantNumber":"","DocumentID":"","DocumentLink":"","DocumentNumber":"","DocumentTypeID":"",)"
            R"("OrderDate":null,"OwnerID":"","PayeeName":"","PaymentNumber":"","PaymentStatus":"","Returned":"",)"
            R"("ServiceEnd":null,"ServiceStart":null,"SpecialtyName":"","Status":"","StatusDesc":"","StatusIcon":""},)"
            R"("Period":"","ServiceSlips":[],"ExpenseSlips":[],"SkippedSlips":[]})");
}

TEST(BillForm, NewBillCarriesTheCreationTimeWithItsZone) {
  Bill bill = newBill("CJA-30");
  auto back = fromJson<Bill>(toJson(bill));
  ASSERT_TRUE(back);
  // Checked with identical() because the offset has to survive the round trip along with the
  // instant.
  EXPECT_TRUE(back->Created.identical(bill.Created));
  EXPECT_FALSE(bill.Created.isZero());
}

TEST(SlipForm, KeysInOrderWithZeroDateAndNullList) {
  Slip slip;
  slip.Type = "Service";
  slip.Units = 1.5f;
  slip.Rate = 164;
  slip.Description = "Review discovery";
  // The date and the list of errors were never set, so they appear as the zero date and as null.
  EXPECT_EQ(toJson(slip),
            R"({"Date":"0001-01-01T00:00:00Z","Type":"Service","Status":"","Category":"","CJACode":"",)"
            R"("Units":1.5,"Rate":164,"Description":"Review discovery","ValidationErrors":null})");
  // Units times rate: 1.5 * 164 = 246, which a float holds exactly.
  EXPECT_EQ(slipAmount(slip), 246.0f);
  // A refusal is written, last, only when the slip has one, and read back.
  slip.Refusal = "Hours exceed the daily limit.";
  const std::string refused = toJson(slip);
  EXPECT_TRUE(refused.ends_with(R"("ValidationErrors":null,"Refusal":"Hours exceed the daily limit."})")) << refused;
  auto read = fromJson<Slip>(refused);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, slip);
}

TEST(CJACodeValue, CatalogueCodesAndOtherTextsBehaveAsTheirText) {
  // Near misses of catalogue codes are other texts, kept byte for byte.
  const std::string_view texts[] = {"ExpensesTravelMiles", "ExpensesTravelMile", "ExpensesTravelMilesX",
                                    "expensestravelmiles", "ServicesOtherHours", "",
                                    std::string_view("ExpensesPostage\0", 16)};
  for (std::string_view text : texts) {
    SCOPED_TRACE(std::string(text));
    CJACode code = "InCourtHearings";  // each assignment replaces what was there before
    code = text;
    EXPECT_EQ(code.view(), text);
    EXPECT_EQ(code.empty(), text.empty());
    // The right side is built from a temporary string, so equality has to rest on the text and not
    // on where it is stored.
    EXPECT_EQ(code, CJACode(std::string(text)));
    CJACode copy = code;  // a copy keeps its own text
    copy = "Changed";
    EXPECT_EQ(code.view(), text);
    // Assigns over a value that already holds text, then changes the source, to show that the two
    // share nothing that can be altered.
    copy = code;
    code = "Changed";
    EXPECT_EQ(copy.view(), text);
    code = std::move(copy);
    EXPECT_EQ(code.view(), text);
    for (std::string_view other : texts) {
      // Equality and order must agree with those of the plain texts for every pair, whichever way
      // each side is stored.
      EXPECT_EQ(code == CJACode(other), text == other);
      EXPECT_EQ(code < CJACode(other), text < other);
    }
    code.clear();
    EXPECT_EQ(code, CJACode());
  }
  // This compares addresses, not text: a known code points at the catalogue's own characters and
  // makes no copy. The catalogue must therefore outlive the codes that refer to it.
  for (std::string_view known : cja_code::all) EXPECT_EQ(CJACode(known).view().data(), known.data());
}

TEST(ListForm, NullAndEmptyAreKeptApartAndBothReadAsEmpty) {
  auto fromNull = fromJson<Bill>(R"({"ServiceSlips":null,"ExpenseSlips":[]})");
  ASSERT_TRUE(fromNull);
  EXPECT_TRUE(fromNull->ServiceSlips.empty());
  EXPECT_TRUE(fromNull->ExpenseSlips.empty());
  std::string again = toJson(*fromNull);
  EXPECT_NE(again.find(R"("ServiceSlips":null)"), std::string::npos);
  EXPECT_NE(again.find(R"("ExpenseSlips":[])"), std::string::npos);
  // The key was absent from the input, and such a list is written as null, just like one that was
  // read as null.
  EXPECT_NE(again.find(R"("SkippedSlips":null)"), std::string::npos);
}

TEST(Reading, KeysMatchWithoutRegardToCaseAndUnknownKeysAreIgnored) {
  auto bill = fromJson<Bill>(R"({"summary":{"vouchertype":"CJA-21","STATUS":"UPLOADED"},"extra":{"x":[1,2]},)"
                             R"("serviceslips":[{"date":"2023-09-15T00:00:00-04:00","units":2,"RATE":0.5,)"
                             R"("cjacode":"InCourtHearings","unknown":true}]})");
  ASSERT_TRUE(bill) << bill.error().message;
  EXPECT_EQ(bill->Summary.VoucherType, "CJA-21");
  EXPECT_EQ(bill->Summary.Status, "UPLOADED");
  // Fatal on purpose, since the lines below index the first slip.
  ASSERT_EQ(bill->ServiceSlips.size(), 1u);
  EXPECT_EQ(bill->ServiceSlips[0].Units, 2.0f);
  EXPECT_EQ(bill->ServiceSlips[0].Rate, 0.5f);
  EXPECT_EQ(bill->ServiceSlips[0].CJACode, "InCourtHearings");
  EXPECT_EQ(bill->ServiceSlips[0].Date.offsetSeconds(), -4 * 3600);
}

TEST(Reading, AnExactKeyWinsOverAFoldedOne) {
  // The key of a Court is written id in lower case, so ID matches it only by folding.
  auto court = fromJson<Court>(R"({"ID":"folded","id":"exact"})");
  ASSERT_TRUE(court);
  EXPECT_EQ(court->Id, "exact");
}

TEST(Reading, WrongTypesAndBrokenJsonAreErrors) {
  // In order: text for a number, a date that is no timestamp, a number for a date, an object for a
  // list, a number beyond the float range of about 3.4e38, an array for the record, a cut-off text
  // and no text at all.
  const char* bad[] = {
      R"({"Units":"1.5"})", R"({"Date":"yesterday"})", R"({"Date":12})", R"({"ValidationErrors":{}})",
      R"({"Units":1e40})",  R"([1,2])",               R"({"Type":)",   "",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(fromJson<Slip>(text));
  }
  // 3000000000 does not fit a signed 32-bit integer. It must be refused and not wrapped, just as
  // the fraction below must not be rounded.
  auto outOfRange = fromJson<Appointment>(R"({"OrderDate":{"year":3000000000}})");
  EXPECT_FALSE(outOfRange);
  auto fraction = fromJson<Appointment>(R"({"OrderDate":{"day":1.5}})");
  EXPECT_FALSE(fraction);
}

TEST(MapForm, KeysAreWrittenInByteOrder) {
  UserSettings user;
  // Entries are added out of order to show that the writer sorts them. Byte order puts B before b,
  // and Zoo before a key that starts with the byte 0xC3. A mapping without a value is written as
  // null.
  user.Mappings["Service"] = Mappings{{"b-cat", "InCourtHearings"}, {"B-cat", "Other"}};
  user.Mappings["Expense"] = Mappings{{"\xC3\xA9t\xC3\xA9", "ExpensesOther"}, {"Zoo", "ExpensesTravelMiles"}};
  user.Mappings["Skipped"] = std::nullopt;
  EXPECT_EQ(toJson(user.Mappings),
            R"({"Expense":{"Zoo":"ExpensesTravelMiles","été":"ExpensesOther"},)"
            R"("Service":{"B-cat":"Other","b-cat":"InCourtHearings"},"Skipped":null})");
  auto back = fromJson<UserSettings>(toJson(user));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Mappings, user.Mappings);
}

TEST(RoundTrip, EveryFieldOfABillSurvivesAWriteAndARead) {
  Bill bill = newBill("CJA-31");
  // Nanoseconds and an offset of +14:00 test the full precision of the time.
  bill.Created = *TimePoint::parseRfc3339("2022-12-31T23:59:59.999999999+14:00");
  bill.Appointment.Id = "A1";
  bill.Appointment.AppointmentIDValue = 123456;
  bill.Appointment.OrderDate = CalendarDate{2021, 2, 0};
  bill.Account = Account{"p1", "Profile One", "https://example.test/p1"};
  bill.Voucher.DocumentLink = "/CJA_pam_prod/CJAeVoucher/Document.aspx?DocumentID=42";
  bill.Voucher.ServiceStart = CalendarDate{2023, 1, 1};
  bill.Voucher.ClaimedAmount = 1e-9;
  bill.Period = "Jan 2023";
  Slip slip;
  // This is midnight of 15 September 2023 at -04:00, plus 7 nanoseconds.
  slip.Date = TimePoint::fromUnix(1694750400, 7, -4 * 3600);
  slip.Type = "Expense";
  slip.Category = "Mileage";
  slip.CJACode = "ExpensesTravelMiles";
  slip.Units = 12.3f;
  slip.Rate = 0.655f;
  slip.ValidationErrors = {"Invalid date", "Invalid units"};
  bill.ExpenseSlips.push_back(slip);

  auto back = fromJson<Bill>(toJson(bill));
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, bill);
  EXPECT_TRUE(back->Created.identical(bill.Created));
  EXPECT_TRUE(back->ExpenseSlips[0].Date.identical(slip.Date));
  // Writing the result again must give the same text, so repeated saves do not alter a stored
  // bill.
  EXPECT_EQ(toJson(*back), toJson(bill));
}

TEST(StreamedForm, APassedOnTextJoinsToTheWholeAndNeverPilesUp) {
  Bill bill = newBill("CJA-20");
  for (int i = 0; i < 400; ++i) {
    Slip slip;
    slip.Type = "Service";
    // Every seventh slip is 300 characters longer, so the ends of slips fall at changing places
    // within a chunk.
    slip.Description = "Slip number " + std::to_string(i) + (i % 7 == 0 ? std::string(300, 'x') : "");
    slip.Units = static_cast<float>(i) / 4;
    bill.ServiceSlips.push_back(slip);
  }
  const std::string whole = toJson(bill);
  constexpr std::size_t chunk = 1024;
  std::vector<std::string> pieces;
  JsonWriter w;
  // The sink has to be set before anything is written, so that text is passed on as it grows. Each
  // piece is copied into a string of its own.
  w.streamTo([&](std::string_view piece) { pieces.emplace_back(piece); }, chunk);
  writeJson(w, bill);
  // The 600 leaves room for one long slip on top of a full chunk: about 300 characters of filler
  // plus its keys and other values.
  EXPECT_LT(w.text().size(), chunk + 600);  // at most a chunk and a slip wait
  // What is still waiting reaches the sink only through this call; without it the joined text
  // would lack its end.
  w.flush();
  EXPECT_EQ(w.text(), "");
  std::string joined;
  for (const auto& piece : pieces) {
    EXPECT_LT(piece.size(), chunk + 600);
    joined += piece;
  }
  // This rules out an empty collection and a single large piece: the text of 400 slips is many
  // times the largest piece allowed.
  EXPECT_GT(pieces.size(), whole.size() / (chunk + 600));
  EXPECT_EQ(joined, whole);
}

}  // namespace
}  // namespace quorvel
