// Fuzz entry for the settings files' reader: the input is read as the JSON text of each settings
// record in turn. Nothing may crash, hang or grow without bound, and whatever reads must write
// back to text that reads again to the same record and writes to the same bytes.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/settings.hpp"

using namespace quorvel;

namespace {

template <typename T>
void roundTrip(const std::string& text) {
  // First as a caller hands over a text of its own, with no room to spare past its end.
  std::string owned(text);
  owned.shrink_to_fit();
  auto read = fromOwnedJson<T>(std::move(owned));
  if (!read) return;
  const std::string written = toJson(*read);
  auto again = fromJson<T>(written);
  if (!again || !(*again == *read) || toJson(*again) != written) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  roundTrip<BillsSettings>(text);
  roundTrip<UserSettings>(text);
  roundTrip<SystemSettings>(text);
  roundTrip<RateSettings>(text);
  roundTrip<Bill>(text);
  return 0;
}
