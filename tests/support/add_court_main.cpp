// Adds a court to the system settings of the configuration folder that XDG_CONFIG_HOME names, so
// that a browser test can offer a local stand-in site as a court in the first-run set-up.
//
//   quorvel_add_court district|appellate ID NAME URL
#include <cstdio>
#include <string_view>

#include "common/courts.hpp"
#include "common/settings.hpp"

int main(int argc, char** argv) {
  if (argc != 5 || (std::string_view(argv[1]) != "district" && std::string_view(argv[1]) != "appellate")) {
    std::fprintf(stderr, "usage: %s district|appellate ID NAME URL\n", argv[0]);
    return 2;
  }
  auto system = quorvel::CreateOrReadSystemSettings();
  if (!system) {
    std::fprintf(stderr, "cannot read the system settings: %s\n", system.error->message.c_str());
    return 1;
  }
  auto& courts = std::string_view(argv[1]) == "district" ? system.value.DistrictCourts : system.value.AppellateCourts;
  courts.push_back(quorvel::Court{argv[2], argv[3], argv[4]});
  if (auto written = quorvel::WriteSystemSettings(system.value); !written) {
    std::fprintf(stderr, "cannot write the system settings: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}
