/*
 * Builds the default system settings from two court tables compiled into the program, and loads
 * the settings handed to the interface. Each table row becomes a Court with its address worked out
 * from the row's id and host number, while host names and the template base come from the build
 * configuration. The defaults serve as the fallback for the stored system settings, which are
 * loaded before the user settings and joined with them in one record.
 */
#include "common/courts.hpp"

#include <array>
#include <string>
#include <string_view>

#include "quorvel/build_config.hpp"

namespace quorvel {
namespace {

// One court of the built-in lists; host is 1 or 2, the eVoucher host the court's site runs on.
struct CourtRow {
  // Goes unchanged into the path of the court's address, so a changed id also changes where the
  // court is reached.
  std::string_view id;
  std::string_view name;
  int host;
};

constexpr std::array<CourtRow, 12> appellateRows{{
    {"c01", "First Circuit Court of Appeals", 1},
    {"c02", "Second Circuit Court of Appeals", 1},
    {"c03", "Third Circuit Court of Appeals", 1},
    {"c04", "Fourth Circuit Court of Appeals", 1},
    {"c05", "Fifth Circuit Court of Appeals", 2},
    {"c06", "Sixth Circuit Court of Appeals", 1},
    {"c07", "Seventh Circuit Court of Appeals", 2},
    {"c08", "Eighth Circuit Court of Appeals", 2},
    {"c09", "Ninth Circuit Court of Appeals", 2},
    {"c10", "Tenth Circuit Court of Appeals", 2},
    {"c11", "Eleventh Circuit Court of Appeals", 1},
    {"cdc", "DC Circuit Court of Appeals", 1},
}};

// The size is written out: a surplus row does not compile, and a missing one leaves a zeroed row
// at the end, whose host 0 fails the static_assert below.
constexpr std::array<CourtRow, 93> districtRows{{
    {"aln", "Alabama Northern", 1},
    {"alm", "Alabama Middle", 1},
    {"als", "Alabama Southern", 1},
    {"akx", "Alaska", 2},
    {"azx", "Arizona", 2},
    {"arw", "Arkansas Western", 2},
    {"are", "Arkansas Eastern", 2},
    {"can", "California Northern", 2},
    {"cac", "California Central", 2},
    {"cae", "California Eastern", 2},
    {"cas", "California Southern", 2},
    {"cox", "Colorado", 2},
    {"ctx", "Connecticut", 1},
    {"dex", "Delaware", 1},
    {"dcx", "District of Columbia", 1},
    {"fln", "Florida Northern", 1},
    {"flm", "Florida Middle", 1},
    {"fls", "Florida Southern", 1},
    {"gan", "Georgia Northern", 1},
    {"gam", "Georgia Middle", 1},
    {"gas", "Georgia Southern", 1},
    {"gux", "Guam", 2},
    {"hix", "Hawaii", 2},
    {"idx", "Idaho", 2},
    {"iln", "Illinois Northern", 2},
    {"ilc", "Illinois Central", 2},
    {"ils", "Illinois Southern", 2},
    {"inn", "Indiana Northern", 2},
    {"ins", "Indiana Southern", 2},
    {"ian", "Iowa Northern", 2},
    {"ias", "Iowa Southern", 2},
    {"ksx", "Kansas", 2},
    {"kyw", "Kentucky Western", 1},
    {"kye", "Kentucky Eastern", 1},
    {"law", "Louisiana Western", 2},
    {"lam", "Louisiana Middle", 2},
    {"lae", "Louisiana Eastern", 2},
    {"mex", "Maine", 1},
    {"mdx", "Maryland", 1},
    {"max", "Massachusetts", 1},
    {"miw", "Michigan Western", 1},
    {"mie", "Michigan Eastern", 1},
    {"mnx", "Minnesota", 2},
    {"msn", "Mississippi Northern", 2},
    {"mss", "Mississippi Southern", 2},
    {"moe", "Missouri Eastern", 2},
    {"mow", "Missouri Western", 2},
    {"mtx", "Montana", 2},
    {"nex", "Nebraska", 2},
    {"nvx", "Nevada", 2},
    {"nhx", "New Hampshire", 1},
    {"njx", "New Jersey", 1},
    {"nmx", "New Mexico", 2},
    {"nyn", "New York Northern", 1},
    {"nyw", "New York Western", 1},
    {"nye", "New York Eastern", 1},
    {"nys", "New York Southern", 1},
    {"ncw", "North Carolina Western", 1},
    {"ncm", "North Carolina Middle", 1},
    {"nce", "North Carolina Eastern", 1},
    {"ndx", "North Dakota", 2},
    {"ohn", "Ohio Northern", 1},
    {"ohs", "Ohio Southern", 1},
    {"okn", "Oklahoma Northern", 2},
    {"okw", "Oklahoma Western", 2},
    {"oke", "Oklahoma Eastern", 2},
    {"orx", "Oregon", 2},
    {"paw", "Pennsylvania Western", 1},
    {"pam", "Pennsylvania Middle", 1},
    {"pae", "Pennsylvania Eastern", 1},
    {"prx", "Puerto Rico", 1},
    {"rix", "Rhode Island", 1},
    {"scx", "South Carolina", 1},
    {"sdx", "South Dakota", 2},
    {"tnw", "Tennessee Western", 1},
    {"tnm", "Tennessee Middle", 1},
    {"tne", "Tennessee Eastern", 1},
    {"txn", "Texas Northern", 2},
    {"txw", "Texas Western", 2},
    {"txe", "Texas Eastern", 2},
    {"txs", "Texas Southern", 2},
    {"utx", "Utah", 2},
    {"vtx", "Vermont", 1},
    {"vix", "Virgin Islands", 1},
    {"vaw", "Virginia Western", 1},
    {"vae", "Virginia Eastern", 1},
    {"waw", "Washington Western", 2},
    {"wae", "Washington Eastern", 2},
    {"wvn", "West Virginia Northern", 1},
    {"wvs", "West Virginia Southern", 1},
    {"wiw", "Wisconsin Western", 2},
    {"wie", "Wisconsin Eastern", 2},
    {"wyx", "Wyoming", 2},
}};

// A template because the two tables differ in length; constexpr so that the check costs nothing at
// run time.
template <std::size_t N>
constexpr bool hostsAreKnown(const std::array<CourtRow, N>& rows) {
  for (const auto& row : rows) {
    if (row.host != 1 && row.host != 2) return false;
  }
  return true;
}
// courtUrl takes any host but 2 for host 1, so a mistyped number would silently give a wrong
// address if the build did not stop here.
static_assert(hostsAreKnown(appellateRows) && hostsAreKnown(districtRows), "every court runs on host 1 or 2");

// For example, the row "can" with host 2 gives build::evoucherHost2 followed by
// "/CJA_can_prod/CJAeVoucher", and "nys" with host 1 gives build::evoucherHost1 followed by
// "/CJA_nys_prod/CJAeVoucher".
std::string courtUrl(const CourtRow& row) {
  std::string_view host = row.host == 2 ? build::evoucherHost2 : build::evoucherHost1;
  std::string url = "https://";
  url += host;
  url += "/CJA_";
  url += row.id;
  url += "_prod/CJAeVoucher";
  return url;
}

// Keeps the order of the table, and copies id and name into strings, so the list does not depend
// on the table's views.
template <std::size_t N>
List<Court> courtList(const std::array<CourtRow, N>& rows) {
  List<Court> courts = List<Court>::makeEmpty();
  courts.reserve(N);
  for (const auto& row : rows) courts.push_back(Court{std::string(row.id), std::string(row.name), courtUrl(row)});
  return courts;
}

// Adds the slash itself, so the configured base must not end in one. The file name is appended
// without any escaping and has to be fit for a URL as it stands.
std::string templateUrl(std::string_view fileName) {
  std::string url(build::templateBaseUrl);
  url += '/';
  url += fileName;
  return url;
}

}  // namespace

SystemSettings NewDefaultSystemSettings() {
  SystemSettings settings;
  settings.AppellateCourts = courtList(appellateRows);
  settings.DistrictCourts = courtList(districtRows);
  // The addresses are passed by position, in the order CJA-20, 21, 30, 31; swapping two would
  // still compile but hand out the wrong template.
  settings.ExcelTemplates = ExcelTemplates{templateUrl("nembra-CJA20-template.xlsx"),
                                           templateUrl("nembra-CJA21-template.xlsx"),
                                           templateUrl("nembra-CJA30-template.xlsx"),
                                           templateUrl("nembra-CJA31-template.xlsx")};
  return settings;
}

// Passes the function itself rather than a finished record, leaving it to createOrReadSettings to
// build the defaults. As a stored file is read as it is, a change to the tables above does not
// reach settings already saved.
Partial<SystemSettings> CreateOrReadSystemSettings() {
  return createOrReadSettings<SystemSettings>(std::string(settings_type::System), NewDefaultSystemSettings);
}

Partial<ApplicationSettings> CreateOrReadApplicationSettings() {
  auto system = CreateOrReadSystemSettings();
  // The error is passed on unchanged beside an empty record, so a caller must check it before
  // using the value.
  if (system.error) return {ApplicationSettings{}, std::move(system.error)};
  auto user = CreateOrReadUserSettings();
  if (user.error) return {ApplicationSettings{}, std::move(user.error)};
  // Both records are moved out of locals that are not used again, which spares copying the court
  // lists.
  return {ApplicationSettings{std::move(system.value), std::move(user.value)}, std::nullopt};
}

}  // namespace quorvel
