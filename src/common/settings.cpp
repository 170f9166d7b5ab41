/*
 * Keeps each kind of settings in one encrypted file and offers typed calls to read it, write it,
 * or create it when missing. A write turns the record into JSON, checks its size, seals it and
 * replaces the file; a read checks the file's size, loads it, opens it and parses the text. The
 * first step that fails ends the chain, and its error is returned. The CreateOrRead calls return a
 * record together with an optional error, so the caller has a value in either case.
 */
#include "common/settings.hpp"

#include "common/settings_cipher.hpp"
#include "platform/files.hpp"
#include "quorvel/build_config.hpp"

namespace quorvel {

Result<std::filesystem::path> getSettingsFilePath(const SettingsType& type) {
  auto base = platform::configDirectory();
  if (!base) return std::unexpected(base.error());
  std::filesystem::path dir = *base / "Quorvel";
  if (auto made = platform::createPrivateDirectory(dir); !made) return std::unexpected(made.error());
  return dir / (type + ".qvl");
}

Result<bool> SettingsFileExists(const SettingsType& type) {
  auto path = getSettingsFilePath(type);
  if (!path) return std::unexpected(path.error());
  return platform::fileMayExist(*path);
}

Result<void> checkSettingsSize(const SettingsType& type, std::size_t bytes) {
  if (bytes <= kMaxSettingsFileBytes) return {};
  constexpr std::size_t mb = 1u << 20;
  // The size is rounded up, so that text one byte past the limit is reported as 129 MB; rounded
  // down, the message would say 128 MB is more than 128 MB.
  return fail("the {} would take {} MB, more than the {} MB the file may hold; nothing was saved", type,
              (bytes + mb - 1) / mb, kMaxSettingsFileBytes / mb);
}

// The size is checked before the path is asked for, so refused text does not even create the
// folder. The file is touched only after sealing has succeeded, which leaves the earlier content
// in place when a step before that fails.
Result<void> writeSettingsBytes(const SettingsType& type, std::string json) {
  if (auto fits = checkSettingsSize(type, json.size()); !fits) return fits;
  auto path = getSettingsFilePath(type);
  if (!path) return std::unexpected(path.error());
  auto cipher = createCipher();
  if (!cipher) return std::unexpected(cipher.error());
  // Sealed where it stands: the bills file can be tens of megabytes.
  if (auto sealed = cipher->sealInPlace(build::settingsNonceHex, json); !sealed) return sealed;
  return platform::replaceFileAtomically(*path, json);
}

namespace {
Result<std::string> openSettingsFile(const std::filesystem::path& path) {
  // No file past what a write may leave is read: its text would be refused anyway, after costing
  // its whole size in memory. A size that cannot be learnt is left to the read to report.
  std::error_code unknown;
  // On failure file_size returns the largest possible number along with the error code. The test
  // of `unknown` must therefore stay in the condition, or a missing file would be reported as far
  // too large.
  const std::uintmax_t size = std::filesystem::file_size(path, unknown);
  // Sealing adds a tag to the JSON, so a file holding text of exactly the permitted size is longer
  // than the limit by tagSize and must still be readable.
  if (!unknown && size > kMaxSettingsFileBytes + SettingsCipher::tagSize) {
    constexpr std::uintmax_t mb = 1u << 20;
    return fail("{} holds {} MB, more than the {} MB a settings file may hold", path.filename().string(),
                (size + mb - 1) / mb, kMaxSettingsFileBytes / mb);
  }
  auto text = platform::readWholeFile(path);
  if (!text) return std::unexpected(text.error());
  auto cipher = createCipher();
  if (!cipher) return std::unexpected(cipher.error());
  // Opened where it was read: the bills file can be tens of megabytes.
  if (auto opened = cipher->openInPlace(build::settingsNonceHex, *text); !opened) return std::unexpected(opened.error());
  // The string lives inside the Result, so a plain return of *text would copy it; the move hands
  // over the buffer.
  return std::move(*text);
}
}  // namespace

Result<std::string> readSettingsBytes(const SettingsType& type) {
  auto path = getSettingsFilePath(type);
  if (!path) return std::unexpected(path.error());
  return openSettingsFile(*path);
}

Result<UserSettings> ReadUserSettings() { return readSettings<UserSettings>(std::string(settings_type::User)); }

// The folder name and the suffix are repeated from getSettingsFilePath, and a change there has to
// be made here too. A missing file, a failed opening and unparsable JSON all give the same empty
// answer.
std::optional<UserSettings> ReadUserSettingsIfPresent() {
  auto base = platform::configDirectory();
  if (!base) return std::nullopt;
  // The path is made here: getSettingsFilePath would create the folder.
  const auto path = *base / "Quorvel" / (std::string(settings_type::User) + ".qvl");
  if (!platform::fileMayExist(path)) return std::nullopt;
  auto json = openSettingsFile(path);
  if (!json) return std::nullopt;
  auto settings = fromOwnedJson<UserSettings>(std::move(*json));
  if (!settings) return std::nullopt;
  return std::move(*settings);
}
Result<void> WriteUserSettings(const UserSettings& s) { return writeSettings(std::string(settings_type::User), s); }

Result<SystemSettings> ReadSystemSettings() {
  return readSettings<SystemSettings>(std::string(settings_type::System));
}
Result<void> WriteSystemSettings(const SystemSettings& s) {
  return writeSettings(std::string(settings_type::System), s);
}

Result<NetworkSettings> ReadNetworkSettings() {
  return readSettings<NetworkSettings>(std::string(settings_type::Network));
}
Result<void> WriteNetworkSettings(const NetworkSettings& s) {
  return writeSettings(std::string(settings_type::Network), s);
}

Result<List<Bill>> ReadBillsSettings() {
  auto stored = readSettings<BillsSettings>(std::string(settings_type::Bills));
  if (!stored) return std::unexpected(stored.error());
  return std::move(stored->Bills);
}
// Writes the object by hand to avoid building a BillsSettings around a copy of the list. The
// assertion stops the build if that record gains a second field, which this function would
// otherwise leave out.
std::string billsSettingsJson(const List<Bill>& bills) {
  // The field table of BillsSettings, written over the caller's list.
  static_assert(std::tuple_size_v<decltype(JsonRecord<BillsSettings>::fields)> == 1);
  JsonWriter w;
  // More than a bill and a slip take as written, for the text to be made in one buffer.
  std::size_t slips = 0;
  for (const Bill& bill : bills) slips += bill.ServiceSlips.size() + bill.ExpenseSlips.size() + bill.SkippedSlips.size();
  // Two bills with ten slips between them reserve 64 + 8192 + 5120 = 13376 bytes.
  w.reserve(64 + bills.size() * 4096 + slips * 512);
  w.beginObject();
  // The key comes from the table the reader uses, so the two cannot drift apart.
  w.key(std::get<0>(JsonRecord<BillsSettings>::fields).key);
  writeJson(w, bills);
  w.endObject();
  return w.take();
}

Result<void> WriteBillsSettings(const List<Bill>& bills) {
  return writeSettingsBytes(std::string(settings_type::Bills), billsSettingsJson(bills));
}

Result<RateSettings> ReadRatesSettings() { return readSettings<RateSettings>(std::string(settings_type::Rates)); }
Result<void> WriteRatesSettings(const RateSettings& s) { return writeSettings(std::string(settings_type::Rates), s); }

UserSettings NewDefaultUserSettings() { return UserSettings{}; }

// The build's values serve only to create the file. Once it exists, CreateOrReadNetworkSettings
// uses what is stored, even if a later build has other values.
NetworkSettings NewDefaultNetworkSettings() {
  return NetworkSettings{std::string(build::vendorBaseUrl), std::string(build::vendorSharedSecret)};
}

BillsSettings NewDefaultBillsSettings() {
  BillsSettings s;
  s.Bills = List<Bill>::makeEmpty();
  return s;
}

Partial<UserSettings> CreateOrReadUserSettings() {
  return createOrReadSettings<UserSettings>(std::string(settings_type::User), NewDefaultUserSettings);
}

Partial<NetworkSettings> CreateOrReadNetworkSettings() {
  return createOrReadSettings<NetworkSettings>(std::string(settings_type::Network), NewDefaultNetworkSettings);
}

// When an existing file cannot be read, the list is that of a default BillsSettings and the error
// is set. Look at the error before writing the list back, since a write replaces the whole file.
Partial<List<Bill>> CreateOrReadBillsSettings() {
  auto s = createOrReadSettings<BillsSettings>(std::string(settings_type::Bills), NewDefaultBillsSettings);
  return {std::move(s.value.Bills), std::move(s.error)};
}

}  // namespace quorvel
