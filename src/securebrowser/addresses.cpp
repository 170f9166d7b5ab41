/*
 * Builds the web addresses of the court pages from base addresses that can be replaced while other
 * threads read them. Each getter copies a base address under the lock, then adds the page's path
 * and, for appointments and vouchers, the appointment's query parameter. The finished address is
 * logged and returned by value, so a later change of base does not affect it.
 */
#include "securebrowser/addresses.hpp"

#include "common/logging.hpp"

namespace quorvel::securebrowser {

using logging::kv;
using sites::encodeQuery;
using sites::parseQuery;

namespace {
const logging::Logger& log() { return logging::GetLogger("SecureBrowserLogger"); }
}  // namespace

// The match is exact, so "CJA-20" gives "CJA20Detail" while "cja-20" gives empty text, as does any
// type not listed.
std::string voucherPageName(const VoucherType& voucherType) {
  if (voucherType == "CJA-20") return "CJA20Detail";
  if (voucherType == "CJA-21") return "CJA21Detail";
  if (voucherType == "CJA-30") return "CJA30Detail";
  if (voucherType == "CJA-31") return "CJA31Detail";
  return {};
}

void Addresses::SetAppellateBaseUrl(const Url& url) {
  std::lock_guard lock(mutex_);
  appellateBaseUrl_ = url;
}

void Addresses::SetDistrictBaseUrl(const Url& url) {
  std::lock_guard lock(mutex_);
  districtBaseUrl_ = url;
}

std::vector<std::string> Addresses::baseUrls() const {
  std::lock_guard lock(mutex_);
  // Both are read under one lock, so neither can change between the two. The appellate address
  // comes first.
  return {toString(appellateBaseUrl_), toString(districtBaseUrl_)};
}

Url Addresses::getBaseUrl(const CourtType&) const {
  // The lock covers only this copy; paths are joined and log lines written after it is released.
  std::lock_guard lock(mutex_);
  return districtBaseUrl_;
}

Url Addresses::GetHomeUrl(const CourtType& courtType) const {
  Url url = joinPath(getBaseUrl(courtType), "/Pages/Home.aspx");
  log().Debug("exit", kv("func", "GetHomeUrl"), kv("courtType", courtType), kv("url", toString(url)));
  return url;
}

Url Addresses::GetLoginUrl(const CourtType& courtType) const {
  Url url = joinPath(getBaseUrl(courtType), "/Logon.aspx");
  log().Debug("exit", kv("func", "GetLoginUrl"), kv("courtType", courtType), kv("url", toString(url)));
  return url;
}

Url Addresses::withAppointment(Url url, const std::string& appointmentId) const {
  // Parameters already in the query are parsed and written back together with the appointment's,
  // so they are kept.
  auto parameters = parseQuery(url.query);
  parameters.emplace("AppointmentID", appointmentId);
  url.query = encodeQuery(parameters);
  return url;
}

Url Addresses::GetAppointmentUrl(const CourtType& courtType, const std::string& appointmentId) const {
  Url url = withAppointment(joinPath(getBaseUrl(courtType), "/Pages/Vouchering/Appointment.aspx"), appointmentId);
  log().Debug("exit", kv("func", "GetAppointmentUrl"), kv("courtType", courtType), kv("appointmentId", appointmentId),
              kv("url", toString(url)));
  return url;
}

Url Addresses::GetNewVoucherUrl(const CourtType& courtType, const VoucherType& voucherType,
                                const std::string& appointmentId) const {
  // For "CJA-30" the path is "/Pages/Vouchering/CJA30Detail.aspx".
  const std::string page = "/Pages/Vouchering/" + voucherPageName(voucherType) + ".aspx";
  Url url = withAppointment(joinPath(getBaseUrl(courtType), page), appointmentId);
  log().Debug("exit", kv("func", "GetNewVoucherUrl"), kv("courtType", courtType), kv("voucherType", voucherType),
              kv("appointmentId", appointmentId), kv("url", toString(url)));
  return url;
}

}  // namespace quorvel::securebrowser
