// The addresses the secure browser may load, and where their rules come from.
#include "sites/allowed_sites.hpp"

#include <fmt/format.h>

#include <cctype>
#include <gtest/gtest.h>

#include "common/settings.hpp"
#include "quorvel/build_config.hpp"
#include "support/temp_home.hpp"

namespace quorvel::sites {
namespace {

// Checks which addresses the browser may load by running RefusalOf and IsAllowedAddress over
// tables of addresses, and checks that the court lists built by SitesWithCourts and
// LoadAllowedSites feed those decisions. The built-in hosts come from the build configuration and
// stay allowed when no court is set. The last test works on user settings in a temporary home, so
// the TempHome has to exist before the first load. The helpers here put together the https
// addresses and the upper-case text that the tables use.
std::string on(std::string_view host, std::string_view rest = "/") { return fmt::format("https://{}{}", host, rest); }

std::string upper(std::string text) {
  // The cast to unsigned char is needed because std::toupper is undefined for negative values,
  // which a plain char outside ASCII can be.
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The refusal texts are compared exactly, so they also fix which check speaks first when an
// address breaks several rules.
TEST(AllowedSites, RefusesEveryAddressOutsideTheHostsAndCourts) {
  const AllowedSites sites =
      SitesWithCourts({"http://127.0.0.1:8123/CJA_pam_prod/CJAeVoucher", "https://ecf.court.example/cjaevoucher"});
  const std::string host1(build::evoucherHost1);
  struct Case {
    std::string address;
    std::optional<std::string> refusal;
  };
  // An example of that order: host1 + "@evil.example" makes everything before the "@" user info
  // and evil.example the host, and the expected answer names the user info, not the host. Port 443
  // written out equals no port for https, while 8443 is refused although the host is listed.
  const Case cases[] = {
      {on(build::evoucherHost1, "/CJA_pam_prod/Pages/Home.aspx?selected=1"), std::nullopt},
      {on(build::evoucherHost2), std::nullopt},
      {on(build::defaultEvoucherHost), std::nullopt},
      {on(build::signInHost, "/openid_connect/authorize"), std::nullopt},
      {"HTTPS://" + upper(host1) + "/x", std::nullopt},
      {on(host1 + ":443"), std::nullopt},
      {on(host1 + ":8443"), "scheme or port not allowed for this host"},
      {"http://" + host1 + "/", "scheme or port not allowed for this host"},
      {on(host1 + ".evil.example"), "host not allowed"},
      {on("evil.example"), "host not allowed"},
      // The courts: exactly their scheme, host and port; plain http only because the host is loopback.
      {"http://127.0.0.1:8123/CJA_pam_prod/CJAeVoucher/Logon.aspx", std::nullopt},
      {"http://127.0.0.1:8123/elsewhere", std::nullopt},
      {"http://127.0.0.1:8124/", "scheme or port not allowed for this host"},
      {"https://127.0.0.1:8123/", "scheme or port not allowed for this host"},
      {"http://localhost:8123/", "host not allowed"},
      {"https://ECF.court.example:443/cjaevoucher/Logon.aspx", std::nullopt},
      {"http://ecf.court.example/", "scheme or port not allowed for this host"},
      // Other schemes, user info, characters that browsers read differently, and non-addresses.
      {"file:///etc/hostname", "scheme not allowed"},
      {"javascript:alert(document.cookie)", "scheme not allowed"},
      {"JavaScript:alert(1)", "scheme not allowed"},
      {"data:text/html,<script>alert(1)</script>", "scheme not allowed"},
      {"blob:" + on(host1) + "0f3c", "scheme not allowed"},
      {"about:blank", "scheme not allowed"},
      {"ftp://" + host1 + "/", "scheme not allowed"},
      {on("user:password@" + host1), "user info not allowed"},
      {on(host1 + "@evil.example"), "user info not allowed"},
      {on("evil.example\\@" + host1), "address holds spaces, control characters or backslashes"},
      {on("evil.example\\." + host1), "address holds spaces, control characters or backslashes"},
      {" " + on(host1), "address holds spaces, control characters or backslashes"},
      {on(host1, "/a\tb"), "address holds spaces, control characters or backslashes"},
      {"", "empty address"},
      {"/Pages/Home.aspx", "not an absolute address"},
      {host1 + "/Pages/Home.aspx", "not an absolute address"},
      {"https:" + host1 + "/", "not an absolute address"},
      {on(host1 + ":99999"), "not a valid address"},
  };
  // Both functions are asked about each address, so the yes-or-no answer cannot drift away from
  // the reason.
  for (const auto& c : cases) {
    EXPECT_EQ(RefusalOf(c.address, sites), c.refusal) << c.address;
    EXPECT_EQ(IsAllowedAddress(c.address, sites), !c.refusal) << c.address;
  }
}

TEST(AllowedSites, CourtsCountByTheirOriginAndPlainHttpOnlyOnLoopback) {
  const AllowedSites sites = SitesWithCourts({
      "http://127.0.0.1:8123/CJA_pam_prod/CJAeVoucher",
      "http://LOCALHOST/cja",
      "http://[::1]:9000/",
      "https://ecf.court.example/cjaevoucher?x=1",
      "https://ecf.court.example:443/other",  // the same origin again
      "http://192.168.1.5:8080/cjaevoucher",  // plain http to another machine
      "http://127.0.0.1.evil.example/",
      "https://user@ecf.other.example/",
      "",
      "not an address",
  });
  // Sets scheme, host and port only; the other members keep their defaults, so a court that kept
  // its path or query would not compare equal.
  auto origin = [](const char* scheme, const char* host, const char* port) {
    Url url;
    url.scheme = scheme;
    url.host = host;
    url.port = port;
    return url;
  };
  const std::vector<Url> expected = {
      origin("http", "127.0.0.1", "8123"),
      origin("http", "localhost", "80"),
      origin("http", "[::1]", "9000"),
      origin("https", "ecf.court.example", "443"),
  };
  EXPECT_EQ(sites.courts, expected);
  EXPECT_TRUE(IsAllowedAddress("http://localhost:80/cja/Logon.aspx", sites));
  EXPECT_TRUE(IsAllowedAddress("http://[::1]:9000/x", sites));
  EXPECT_FALSE(IsAllowedAddress("http://192.168.1.5:8080/cjaevoucher", sites));
}

TEST(AllowedSites, LoopbackHosts) {
  for (const char* host : {"localhost", "LocalHost", "127.0.0.1", "127.255.3.9", "[::1]", "[0:0:0:0:0:0:0:1]"}) {
    EXPECT_TRUE(IsLoopbackHost(host)) << host;
  }
  for (const char* host : {"128.0.0.1", "10.0.0.1", "localhost.evil.example", "127.0.0.1.evil.example", "0x7f.0.0.1",
                           "[::ffff:127.0.0.1]", "[::2]", "::1", ""}) {
    EXPECT_FALSE(IsLoopbackHost(host)) << host;
  }
}

TEST(AllowedSites, CourtsComeFromTheUserSettingsReadAfreshWithoutCreatingThem) {
  quorvel::testing::TempHome home;
  EXPECT_TRUE(LoadAllowedSites().courts.empty());
  // Asked after the first load, to show that reading absent settings leaves the disk untouched.
  EXPECT_FALSE(std::filesystem::exists(home.settingsDir()));
  EXPECT_TRUE(IsAllowedAddress(on(build::evoucherHost1), LoadAllowedSites()));

  UserSettings settings;
  settings.DistrictCourt = Court{"district-court", "Stand-in", "http://127.0.0.1:8123/CJA_pam_prod/CJAeVoucher"};
  settings.AppellateCourt = Court{"appellate-court", "Appeals", "https://appeals.court.example/cja"};
  ASSERT_TRUE(WriteUserSettings(settings));
  // Taken before the next two loads and compared after them, because a load must not rewrite the
  // file.
  const std::string before = quorvel::testing::readFile(home.settingsFile("user"));
  EXPECT_TRUE(IsAllowedAddress("http://127.0.0.1:8123/CJA_pam_prod/CJAeVoucher/Logon.aspx", LoadAllowedSites()));
  EXPECT_TRUE(IsAllowedAddress("https://appeals.court.example/cja/Logon.aspx", LoadAllowedSites()));
  EXPECT_EQ(quorvel::testing::readFile(home.settingsFile("user")), before);

  // Only the port changes, from 8123 to 9999. The old address is then refused by the very next
  // load, which would fail if courts were remembered between calls.
  settings.DistrictCourt.Url = "http://127.0.0.1:9999/CJA_pam_prod/CJAeVoucher";
  ASSERT_TRUE(WriteUserSettings(settings));
  EXPECT_FALSE(IsAllowedAddress("http://127.0.0.1:8123/CJA_pam_prod/CJAeVoucher/Logon.aspx", LoadAllowedSites()));

  // A file that cannot be opened leaves only the built-in hosts.
  quorvel::testing::writeFile(home.settingsFile("user"), "not sealed");
  EXPECT_TRUE(LoadAllowedSites().courts.empty());
}

}  // namespace
}  // namespace quorvel::sites
