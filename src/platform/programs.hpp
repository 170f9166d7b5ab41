// The running program and the programs it starts: its own path, the operating system's name, and
// the start of another program that runs on independently.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace quorvel::platform {

// The arguments the program was started with, after its own name, in UTF-8 (on Windows read from
// the wide command line, as the narrow one arrives in the system's code page).
std::vector<std::string> programArguments(int argc, char** argv);

// Makes standard output and error usable by a program built as a windowed one (Windows): when the
// program was started from a console and its output is not redirected, it writes to that console.
// Nothing to do elsewhere.
void attachToParentConsole();

// Tells the user why the program cannot start, in a message box where the system has one for
// programs without a console window (Windows). The text also goes to standard error.
void reportStartupFailure(std::string_view title, std::string_view text);

// Opens a page of this program's own, a local HTML file that forwards the browser to this
// program's address (BrowserShell::openingPage), in the user's default web browser. Only the file's
// path goes on the command line of the program that opens it: any local user can read a command
// line, and the address carries the run's token. Anything but an existing .html file is refused.
Result<void> openInBrowser(const std::filesystem::path& page);

// The command that opens the page, as any local user can see it: the program and its arguments
// (xdg-open and the path; on Windows ShellExecute's verb and the path).
std::vector<std::string> browserCommand(const std::filesystem::path& page);

// Full path of the running program's executable.
Result<std::filesystem::path> runningProgramPath();

// The running operating system: "windows", "darwin" or "linux".
std::string_view operatingSystemName();

// Whether a graphical display is there for windows to open on ($DISPLAY or $WAYLAND_DISPLAY on
// Linux).
bool displayAvailable();

// The file name of an executable on this system ("QuorvelUpdater" here, "QuorvelUpdater.exe" on
// Windows).
std::string executableName(std::string_view program);

struct StartedProgram {
  long id = 0;
};

// Starts the program at `path` with exactly these arguments, directly (never through a shell, so
// no argument is interpreted), in a session of its own, with standard input, output and error on
// the null device and no other descriptor of this program. Does not wait for it.
Result<StartedProgram> startDetached(const std::filesystem::path& path, const std::vector<std::string>& arguments);

// Lets a started program run on alone: this program no longer tracks it, and it leaves no trace
// behind when it ends.
Result<void> release(const StartedProgram& program);

}  // namespace quorvel::platform
