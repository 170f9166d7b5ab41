// The addresses of the eVoucher pages the application opens: the court's base address followed by
// a fixed page path and, for appointment and voucher pages, the appointment as a query parameter.
#pragma once

#include <mutex>
#include <string>
#include <vector>

#include "common/enums.hpp"
#include "sites/url.hpp"

namespace quorvel::securebrowser {

using sites::Url;

class Addresses {
 public:
  void SetAppellateBaseUrl(const Url& url);
  void SetDistrictBaseUrl(const Url& url);

  // The base address pages are built on. Every court type uses the district base address; the
  // appellate one is kept but not built on.
  Url getBaseUrl(const CourtType& courtType) const;
  // Both base addresses as text (empty text for one not set).
  std::vector<std::string> baseUrls() const;

  Url GetHomeUrl(const CourtType& courtType) const;
  Url GetLoginUrl(const CourtType& courtType) const;
  Url GetAppointmentUrl(const CourtType& courtType, const std::string& appointmentId) const;
  Url GetNewVoucherUrl(const CourtType& courtType, const VoucherType& voucherType,
                       const std::string& appointmentId) const;

 private:
  Url withAppointment(Url url, const std::string& appointmentId) const;

  mutable std::mutex mutex_;  // the base addresses are set and read from different threads
  Url appellateBaseUrl_;
  Url districtBaseUrl_;
};

// The voucher page name of a voucher type ("CJA20Detail" ...), or empty text.
std::string voucherPageName(const VoucherType& voucherType);

}  // namespace quorvel::securebrowser
