// The settings files: one sealed JSON record per settings type, in the folder "Quorvel" of the
// per-user configuration folder. Every operation reads or writes the whole file; nothing is cached.
#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "common/error.hpp"
#include "common/partial.hpp"
#include "common/records.hpp"

namespace quorvel {

struct ExcelTemplates {
  std::string CJA20Url;
  std::string CJA21Url;
  std::string CJA30Url;
  std::string CJA31Url;
  bool operator==(const ExcelTemplates&) const = default;
};

// The remembered codes of each slip type. A slip type can be present without a table (null).
using MappingsBySlipType = std::map<SlipType, std::optional<Mappings>>;

struct UserSettings {
  Court AppellateCourt;
  Court DistrictCourt;
  bool EnableDiagnostics = false;
  MappingsBySlipType Mappings;
  // Whether the user has read the data-security notice; a file written before the key existed
  // reads as not yet.
  bool DataNoticeAcknowledged = false;
  bool operator==(const UserSettings&) const = default;
};

struct SystemSettings {
  List<Court> AppellateCourts;
  List<Court> DistrictCourts;
  quorvel::ExcelTemplates ExcelTemplates;
  bool operator==(const SystemSettings&) const = default;
};

struct NetworkSettings {
  std::string BaseUrl;
  std::string SharedSecret;
  bool operator==(const NetworkSettings&) const = default;
};

struct BillsSettings {
  List<Bill> Bills;
  bool operator==(const BillsSettings&) const = default;
};

struct RateSettings {
  RatePeriods NonCapitalCases;
  RatePeriods CapitalCases;
  RatePeriods TravelByAutomobile;
  bool operator==(const RateSettings&) const = default;
};

// What the interface receives of the settings; no file of its own.
struct ApplicationSettings {
  quorvel::SystemSettings SystemSettings;
  quorvel::UserSettings UserSettings;
  bool operator==(const ApplicationSettings&) const = default;
};

template <>
struct JsonRecord<ExcelTemplates> {
  static constexpr std::string_view name = "ExcelTemplates";
  static constexpr auto fields =
      std::tuple{Field{"cja20Url", &ExcelTemplates::CJA20Url}, Field{"cja21Url", &ExcelTemplates::CJA21Url},
                 Field{"cja30Url", &ExcelTemplates::CJA30Url}, Field{"cja31Url", &ExcelTemplates::CJA31Url}};
};

template <>
struct JsonRecord<UserSettings> {
  static constexpr std::string_view name = "UserSettings";
  static constexpr auto fields = std::tuple{
      Field{"appellateCourt", &UserSettings::AppellateCourt}, Field{"districtCourt", &UserSettings::DistrictCourt},
      Field{"enableDiagnostics", &UserSettings::EnableDiagnostics}, Field{"mappings", &UserSettings::Mappings},
      Field{"dataNoticeAcknowledged", &UserSettings::DataNoticeAcknowledged}};
};

template <>
struct JsonRecord<SystemSettings> {
  static constexpr std::string_view name = "SystemSettings";
  static constexpr auto fields = std::tuple{Field{"appellateCourts", &SystemSettings::AppellateCourts},
                                            Field{"districtCourts", &SystemSettings::DistrictCourts},
                                            Field{"excelTemplates", &SystemSettings::ExcelTemplates}};
};

template <>
struct JsonRecord<NetworkSettings> {
  static constexpr std::string_view name = "NetworkSettings";
  static constexpr auto fields =
      std::tuple{Field{"baseUrl", &NetworkSettings::BaseUrl}, Field{"sharedSecret", &NetworkSettings::SharedSecret}};
};

template <>
struct JsonRecord<BillsSettings> {
  static constexpr std::string_view name = "BillsSettings";
  static constexpr auto fields = std::tuple{Field{"bills", &BillsSettings::Bills}};
};

template <>
struct JsonRecord<RateSettings> {
  static constexpr std::string_view name = "RateSettings";
  static constexpr auto fields = std::tuple{Field{"nonCapitalCases", &RateSettings::NonCapitalCases},
                                            Field{"capitalCases", &RateSettings::CapitalCases},
                                            Field{"travelByAutomobile", &RateSettings::TravelByAutomobile}};
};

template <>
struct JsonRecord<ApplicationSettings> {
  static constexpr std::string_view name = "ApplicationSettings";
  static constexpr auto fields = std::tuple{Field{"systemSettings", &ApplicationSettings::SystemSettings},
                                            Field{"userSettings", &ApplicationSettings::UserSettings}};
};

// ---------------------------------------------------------------------------------------------
// Files

// "<configuration folder>/Quorvel/<type>.qvl"; creates the folder "Quorvel" (owner-only) when needed.
Result<std::filesystem::path> getSettingsFilePath(const SettingsType& type);

// False only when the file system says the file is not there; a path error is returned as the error.
Result<bool> SettingsFileExists(const SettingsType& type);

// The largest settings file written. Years of a user's bills take a few tens of megabytes, and
// every operation reads the whole file, so text past this is refused rather than written.
inline constexpr std::size_t kMaxSettingsFileBytes = 128u << 20;

// Fails with "the <type> would take N MB, more than the 128 MB the file may hold; nothing was
// saved" when `bytes` of JSON are past kMaxSettingsFileBytes.
Result<void> checkSettingsSize(const SettingsType& type, std::size_t bytes);

// Seals the bytes and replaces the file's whole content in one step; text past the size above is
// refused and the file left as it was.
Result<void> writeSettingsBytes(const SettingsType& type, std::string json);
// The opened (authenticated, decrypted) JSON text of a file.
Result<std::string> readSettingsBytes(const SettingsType& type);

template <typename T>
Result<void> writeSettings(const SettingsType& type, const T& record) {
  return writeSettingsBytes(type, toJson(record));
}

template <typename T>
Result<T> readSettings(const SettingsType& type) {
  auto json = readSettingsBytes(type);
  if (!json) return std::unexpected(json.error());
  return fromOwnedJson<T>(std::move(*json));
}

// The create-or-read algorithm: an existing file is read and used as stored (its errors are
// returned with an empty record, and the file is left alone); a missing file is created from the
// defaults, which are returned even when writing them failed.
template <typename T, typename MakeDefault>
Partial<T> createOrReadSettings(const SettingsType& type, MakeDefault makeDefault) {
  if (SettingsFileExists(type).value_or(false)) {
    auto stored = readSettings<T>(type);
    if (!stored) return {T{}, stored.error()};
    return {std::move(*stored), std::nullopt};
  }
  T defaults = makeDefault();
  auto written = writeSettings(type, defaults);
  if (!written) return {std::move(defaults), written.error()};
  return {std::move(defaults), std::nullopt};
}

Result<UserSettings> ReadUserSettings();
// The user settings as stored, read without creating the settings folder or file (for a program
// that only reads what the main program wrote): nothing when the file is missing or cannot be read.
std::optional<UserSettings> ReadUserSettingsIfPresent();
Result<void> WriteUserSettings(const UserSettings& settings);
Result<SystemSettings> ReadSystemSettings();
Result<void> WriteSystemSettings(const SystemSettings& settings);
Result<NetworkSettings> ReadNetworkSettings();
Result<void> WriteNetworkSettings(const NetworkSettings& settings);
Result<List<Bill>> ReadBillsSettings();
Result<void> WriteBillsSettings(const List<Bill>& bills);
// The JSON text of the bills file holding `bills`, written from the list itself (no copy of it).
std::string billsSettingsJson(const List<Bill>& bills);
Result<RateSettings> ReadRatesSettings();
Result<void> WriteRatesSettings(const RateSettings& settings);

UserSettings NewDefaultUserSettings();
NetworkSettings NewDefaultNetworkSettings();
BillsSettings NewDefaultBillsSettings();

Partial<UserSettings> CreateOrReadUserSettings();
Partial<NetworkSettings> CreateOrReadNetworkSettings();
Partial<List<Bill>> CreateOrReadBillsSettings();

}  // namespace quorvel
