// Points the template download of one voucher type at another address in the system settings of
// the configuration folder that XDG_CONFIG_HOME names, so that a browser test can make a download
// fail without reaching beyond this machine.
//
//   quorvel_set_template_url CJA-20|CJA-21|CJA-30|CJA-31 URL
#include <cstdio>
#include <string_view>

#include "common/courts.hpp"
#include "common/settings.hpp"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s VOUCHER-TYPE URL\n", argv[0]);
    return 2;
  }
  auto system = quorvel::CreateOrReadSystemSettings();
  if (!system) {
    std::fprintf(stderr, "cannot read the system settings: %s\n", system.error->message.c_str());
    return 1;
  }
  auto& templates = system.value.ExcelTemplates;
  const std::string_view type = argv[1];
  std::string* url = type == "CJA-20"   ? &templates.CJA20Url
                     : type == "CJA-21" ? &templates.CJA21Url
                     : type == "CJA-30" ? &templates.CJA30Url
                     : type == "CJA-31" ? &templates.CJA31Url
                                        : nullptr;
  if (url == nullptr) {
    std::fprintf(stderr, "unknown voucher type %s\n", argv[1]);
    return 2;
  }
  *url = argv[2];
  if (auto written = quorvel::WriteSystemSettings(system.value); !written) {
    std::fprintf(stderr, "cannot write the system settings: %s\n", written.error().message.c_str());
    return 1;
  }
  return 0;
}
