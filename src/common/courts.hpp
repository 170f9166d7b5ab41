// The built-in lists of federal courts with their eVoucher addresses, the Excel template
// addresses, and the settings the interface receives.
#pragma once

#include "common/partial.hpp"
#include "common/settings.hpp"

namespace quorvel {

// The 12 courts of appeals, the 93 district courts and the four template addresses. A court's
// address is "https://<its eVoucher host>/CJA_<id>_prod/CJAeVoucher".
SystemSettings NewDefaultSystemSettings();

// The system file: read as stored, or created from the built-in lists when missing.
Partial<SystemSettings> CreateOrReadSystemSettings();

// The system settings and then the user settings. When the system file cannot be had, the user
// file is not looked at; on any error the record is empty.
Partial<ApplicationSettings> CreateOrReadApplicationSettings();

}  // namespace quorvel
