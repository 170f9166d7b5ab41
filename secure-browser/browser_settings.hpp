// What the secure browser takes from the main program's user settings (only EnableDiagnostics)
// and how it logs.
#pragma once

#include "common/logging.hpp"

namespace quorvel::securebrowser {

// EnableDiagnostics from the main program's sealed user settings; false when the file is missing
// or cannot be read. Never creates or changes the file or its folder.
bool ReadDiagnosticsSetting();

// The log manager's options of this program: QuorvelSecureBrowser.log in the home folder with
// diagnostics on, warnings to standard output otherwise.
logging::LogManager::Options LogOptions();

}  // namespace quorvel::securebrowser
