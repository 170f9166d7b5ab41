// The eVoucher pages as the controller sees them: addresses it builds, locations it compares, the
// navigation tracker, and the records it reads out of page events.
#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "securebrowser/addresses.hpp"
#include "securebrowser/navigation.hpp"
#include "securebrowser/page_records.hpp"

namespace quorvel::securebrowser {
namespace {

using sites::parseUrl;
using sites::Url;

// A failed parse is recorded against the address text but does not stop the test: the caller gets
// a default Url, so an empty optional is not dereferenced and the later comparisons still run.
Url url(std::string_view text) {
  auto parsed = parseUrl(text);
  EXPECT_TRUE(parsed) << text;
  return parsed.value_or(Url{});
}

TEST(Addresses, PagesAreJoinedToTheDistrictBaseAddress) {
  Addresses addresses;
  addresses.SetDistrictBaseUrl(url("https://ecf.example.uscourts.gov/cjaevoucher"));
  // The appellate base has a different host from the district one, so choosing a base by court
  // type would show up in the "federal-appeals" check below.
  addresses.SetAppellateBaseUrl(url("https://appeals.example.gov/cjaevoucher"));
  EXPECT_EQ(toString(addresses.GetLoginUrl("district-court")), "https://ecf.example.uscourts.gov/cjaevoucher/Logon.aspx");
  EXPECT_EQ(toString(addresses.GetHomeUrl("federal-appeals")),
            "https://ecf.example.uscourts.gov/cjaevoucher/Pages/Home.aspx")
      << "the court type does not change the address";
  EXPECT_EQ(toString(addresses.GetAppointmentUrl("district-court", "12345")),
            "https://ecf.example.uscourts.gov/cjaevoucher/Pages/Vouchering/Appointment.aspx?AppointmentID=12345");
  // The voucher type selects the page name: "CJA-31" loses its hyphen and gains "Detail". An
  // unknown type such as "CJA-99" raises no error and leaves the name empty, which gives "/.aspx".
  EXPECT_EQ(toString(addresses.GetNewVoucherUrl("district-court", "CJA-31", "7")),
            "https://ecf.example.uscourts.gov/cjaevoucher/Pages/Vouchering/CJA31Detail.aspx?AppointmentID=7");
  EXPECT_EQ(toString(addresses.GetNewVoucherUrl("district-court", "CJA-99", "7")),
            "https://ecf.example.uscourts.gov/cjaevoucher/Pages/Vouchering/.aspx?AppointmentID=7");
}

TEST(Addresses, QueriesAreSortedAndEncoded) {
  Addresses addresses;
  // The base path is normalized before pages are joined to it: the double slash collapses, "."
  // disappears, "c/.." cancels out and the trailing slash does not double up. The base's own query
  // survives and is merged with AppointmentID, sorted with capitals first, so the order is
  // AppointmentID, a, z. Values are decoded and encoded again, so "x%20y" becomes "x+y", while the
  // "&" inside the ID becomes "%26" and cannot split the query.
  addresses.SetDistrictBaseUrl(url("http://127.0.0.1:8123/a//b/./c/../cjaevoucher/?z=1&a=x%20y"));
  EXPECT_EQ(toString(addresses.GetAppointmentUrl("district-court", "1 2&3")),
            "http://127.0.0.1:8123/a/b/cjaevoucher/Pages/Vouchering/Appointment.aspx?AppointmentID=1+2%263&a=x+y&z=1");
}

TEST(Locations, CanonicalFormAndLoggedOutPages) {
  struct Case {
    const char* location;
    const char* canonical;
    bool loggedOut;
  };
  // The canonical form is lower-cased, loses query and fragment, and drops the leading
  // "/cjaevoucher", even when it appears twice. The login.gov row matches despite capitals and an
  // explicit port, and its path is replaced by "/logon.aspx", so both login sites compare alike.
  // Pages outside the site and unreadable text give an empty form, which does not count as logged
  // out.
  for (const Case& c : std::vector<Case>{
           {"https://x.uscourts.gov/CJAEVoucher/Pages/Home.aspx?a=1#top", "/pages/home.aspx", false},
           {"https://x.uscourts.gov/cjaevoucher/Logon.aspx", "/logon.aspx", true},
           {"https://x.uscourts.gov/cjaevoucher/cjaevoucher/Login.aspx", "/login.aspx", true},
           {"https://SECURE.LOGIN.GOV:443/openid", "/logon.aspx", true},
           {"https://x.uscourts.gov/other/page", "", false},
           {"not an address", "", false},
           {"", "", false},
       }) {
    EXPECT_EQ(canonicalizeLocation(c.location), c.canonical) << c.location;
    EXPECT_EQ(isLoggedOutLocation(c.location), c.loggedOut) << c.location;
  }
}

TEST(NavigationTracker, FollowsLoadsLoginsAndSurprises) {
  std::vector<NavigationState> changes;
  // The callback holds a reference to changes, which is declared first and therefore outlives the
  // tracker.
  NavigationStateMachine tracker([&](NavigationState s) { changes.push_back(s); });
  const std::string site = "https://x.uscourts.gov/cjaevoucher";

  EXPECT_EQ(tracker.OnNavigating(site + "/Pages/Home.aspx"), NavigationState::Navigating);
  // The requested and loaded addresses differ in letter case, yet count as the same page.
  EXPECT_EQ(tracker.OnContentLoaded(site + "/pages/home.aspx"), NavigationState::Succeeded);
  tracker.OnNavigating(site + "/Pages/Vouchering/Appointment.aspx");
  // Landing on a login page instead of the requested one means LoggingIn, not Failed.
  EXPECT_EQ(tracker.OnContentLoaded(site + "/Logon.aspx"), NavigationState::LoggingIn);
  EXPECT_EQ(tracker.OnNavigating("https://secure.login.gov/"), NavigationState::LoggingIn)
      << "a login keeps its state while pages change";
  // Leaving the login counts as LoggedIn although the last address navigated to was login.gov, so
  // the loaded page need not match it.
  EXPECT_EQ(tracker.OnContentLoaded(site + "/Pages/Home.aspx"), NavigationState::LoggedIn);
  tracker.OnNavigating(site + "/Logon.aspx");
  // Here the login page itself was requested; arriving at an ordinary page gives LoggedIn rather
  // than a mismatch.
  EXPECT_EQ(tracker.OnContentLoaded(site + "/Pages/Home.aspx"), NavigationState::LoggedIn);
  tracker.OnNavigating(site + "/Pages/Home.aspx");
  // Neither address is a login page and they differ, so this is a real failure.
  EXPECT_EQ(tracker.OnContentLoaded(site + "/Pages/Other.aspx"), NavigationState::Failed);
  EXPECT_EQ(navigationStateName(tracker.Current()), "NavigationStateFailed");
  EXPECT_EQ(navigationStateName(static_cast<NavigationState>(9)), "");
  // Ten calls produce nine entries, because the step to login.gov stays in LoggingIn.
  EXPECT_EQ(changes, (std::vector<NavigationState>{NavigationState::Navigating, NavigationState::Succeeded,
                                                   NavigationState::Navigating, NavigationState::LoggingIn,
                                                   NavigationState::LoggedIn, NavigationState::Navigating,
                                                   NavigationState::LoggedIn, NavigationState::Navigating,
                                                   NavigationState::Failed}))
      << "the callback runs on changes only";
}

TEST(PageRecords, ValueReaders) {
  // IDs are read from numbers and rounded, not truncated: 875.6 gives "876". Text gives an empty
  // ID, even when it holds digits.
  EXPECT_EQ(getArgumentAsID(Json(876.0)), "876");
  EXPECT_EQ(getArgumentAsID(Json(875.6)), "876");
  EXPECT_EQ(getArgumentAsID(Json("876")), "");
  // Dates arrive wrapped in an array. The date 1900-01-01 is read as no date, just like an empty
  // array.
  EXPECT_EQ(getDate(Json::array({"2024-03-07T00:00:00"})), (CalendarDate{2024, 3, 7}));
  EXPECT_EQ(getDate(Json::array({"1900-01-01T00:00:00"})), std::nullopt);
  EXPECT_EQ(getDate(Json("2024-03-07")), std::nullopt) << "a bare text is not read";
  EXPECT_EQ(getDate(Json::array()), std::nullopt);
  // "0090" is matched as a whole code, an "AC" ending gives district-appeals, and the remaining
  // codes here, including the empty one, fall back to district-court.
  for (auto [code, type] : std::vector<std::pair<const char*, const char*>>{{"0090", "federal-appeals"},
                                                                            {"09AC", "district-appeals"},
                                                                            {"0976", "district-court"},
                                                                            {"", "district-court"},
                                                                            {"x-123AC", "district-appeals"}}) {
    EXPECT_EQ(getCourtType(code), type) << code;
  }
}

TEST(PageRecords, RowsBecomeRecordsAndOddValuesStayEmpty) {
  const Json appointments = Json::parse(R"({"values": [
      {"appointmentID": "A-1", "appointmentIDValue": [432, "x"], "caseTitle": "US v. Doe",
       "divisionalCode": "09AC", "orderDate": ["2024-03-07T00:00:00"], "defendantNumber": [2],
       "caseNumber": 17},
      "not a row",
      {"appointmentIDValue": [], "defendantNumber": "3"}]})");
  List<Appointment> got = readAppointments(appointments);
  // Three values give two records because the bare string is skipped. The assertion ends the test
  // on a wrong size, before got is indexed.
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].AppointmentID, "A-1");
  // The first element of the array is taken; the "x" after it is ignored.
  EXPECT_EQ(got[0].AppointmentIDValue, 432);
  EXPECT_EQ(got[0].CourtType, "district-appeals");
  EXPECT_EQ(got[0].OrderDate, (CalendarDate{2024, 3, 7}));
  EXPECT_EQ(got[0].DefendantNumber, 2);
  EXPECT_EQ(got[0].CaseNumber, "") << "a number where text belongs stays empty";
  EXPECT_EQ(got[0].Id, "");
  EXPECT_EQ(got[1].AppointmentIDValue, std::nullopt);
  // The text "3" is not wrapped in an array and is not converted, so the number stays unset.
  EXPECT_EQ(got[1].DefendantNumber, std::nullopt);
  // Without a divisionalCode the court type still gets the fallback value.
  EXPECT_EQ(got[1].CourtType, "district-court");

  const Json vouchers = Json::parse(R"({"values": [{"documentID": 876.0, "ownerID": "5", "defendantNumber": "2",
      "documentLink": "/Pages/Vouchering/CJA20Detail.aspx?DocumentID=876", "claimedAmount": [1250.5],
      "status": "VOUCHER-ENTRY", "serviceStart": ["2024-01-02T00:00:00"]}]})");
  List<Voucher> vs = readVouchers(vouchers);
  ASSERT_EQ(vs.size(), 1u);
  EXPECT_EQ(vs[0].DocumentID, "876");
  // The owner ID follows the same number rule as the document ID, so the text "5" is dropped,
  // whereas a voucher's defendant number is itself text and is kept.
  EXPECT_EQ(vs[0].OwnerID, "");
  EXPECT_EQ(vs[0].DefendantNumber, "2");
  EXPECT_EQ(vs[0].ClaimedAmount, 1250.5);
  EXPECT_EQ(vs[0].ServiceStart, (CalendarDate{2024, 1, 2}));

  EXPECT_EQ(readProfiles(Json::parse(R"({"values": [{"id": "p1", "name": "Jane Doe", "href": "/p/1"}, 3]})")),
            (List<Profile>{Profile{"p1", "Jane Doe", "/p/1"}}));
  // These cover a list of the wrong type, a missing list, and a root that is an array or null.
  for (const char* odd : {R"({"values": "x"})", R"({})", R"([])", R"(null)"}) {
    List<Profile> none = readProfiles(Json::parse(odd));
    EXPECT_TRUE(none.empty()) << odd;
    // A List can be null as well as empty, so both properties are checked.
    EXPECT_FALSE(none.isNull()) << "an absent list still gives an empty list";
  }
}

}  // namespace
}  // namespace quorvel::securebrowser
