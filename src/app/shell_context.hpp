// What `App` needs of the shell that shows the interface: named events to the page, the
// open-file dialog and the quit request. Each front (native window, browser mode, command line)
// supplies its own implementation and hands it to `App::startup`.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace quorvel {

struct OpenFileDialogOptions {
  std::string Title;
  // Empty: no starting folder / no suggested name. No file-type filters: any file can be chosen.
  std::string DefaultDirectory;
  std::string DefaultFilename;
};

class ShellContext {
 public:
  virtual ~ShellContext() = default;

  // Sends a named event to the interface with no payload (nullopt) or one JSON value. May be
  // called from any thread; events keep their order.
  virtual void EmitEvent(std::string_view name, std::optional<std::string> payloadJson) = 0;

  // Lets the user choose one file to open. Answers the full path, or empty text when the user
  // cancelled; an error only when the dialog itself failed. Blocks the calling thread (never the
  // window thread) until the user has chosen.
  virtual Result<std::string> OpenFileDialog(const OpenFileDialogOptions& options) = 0;

  // Asks the shell to close the window and end the run (the shutdown hook still runs). Returns at
  // once.
  virtual void Quit() = 0;
};

}  // namespace quorvel
