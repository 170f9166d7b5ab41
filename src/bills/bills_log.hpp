// The "Bills" logger shared by the code catalogue and the audit.
#pragma once

#include "common/logging.hpp"

namespace quorvel {

// Fetched from the process's log manager on first use and kept.
inline const logging::Logger& billsLog() {
  static const logging::Logger& log = logging::GetLogger("Bills");
  return log;
}

}  // namespace quorvel
