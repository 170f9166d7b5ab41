/*
 * Starts other programs on Linux and answers questions about the running one and its desktop. A
 * program is started detached, with its own session and no inherited descriptors, and is then
 * passed to release so that its exit status gets collected. Opening a page in the browser follows
 * that whole path: check the page, build the command, start it, release it.
 */
#include "platform/programs.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>
#include <thread>

extern char** environ;

namespace quorvel::platform {

Result<std::filesystem::path> runningProgramPath() {
  std::error_code ec;
  auto path = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return fail("cannot find the running program's path: {}", ec.message());
  return path;
}

// One variable with a value is enough, for X11 or Wayland; an empty one counts as unset.
bool displayAvailable() {
  for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
    const char* value = std::getenv(name);
    if (value != nullptr && *value != '\0') return true;
  }
  return false;
}

std::string_view operatingSystemName() { return "linux"; }

std::string executableName(std::string_view program) { return std::string(program); }

// Success means the program was started, not that it finished well. The caller should pass the
// result to release.
Result<StartedProgram> startDetached(const std::filesystem::path& path, const std::vector<std::string>& arguments) {
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);

  // The child performs these actions in order: the three standard streams go to the null device,
  // then everything from descriptor 3 up is closed.
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, STDERR_FILENO + 1);

  // A session of its own (it outlives this program's terminal), no blocked signals, and every
  // signal at its default action.
  sigset_t none, all;
  sigemptyset(&none);
  sigfillset(&all);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &all);
  // The mask and default sets above take effect only because their flags are given here.
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::string program = path.string();
  std::vector<char*> argv;
  argv.push_back(program.data());
  // argv needs writable strings, so the arguments are copied. The copies must not be added to or
  // removed once their pointers are taken.
  std::vector<std::string> copies(arguments);
  for (auto& argument : copies) argv.push_back(argument.data());
  argv.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  // posix_spawn returns the error number itself instead of setting errno.
  if (rc != 0) return fail(std::strerror(rc));
  return StartedProgram{static_cast<long>(pid)};
}

Result<void> release(const StartedProgram& program) {
  // The child stays this process's child until it ends; a waiting thread collects its exit status
  // so it does not linger as a zombie while this program still runs.
  pid_t pid = static_cast<pid_t>(program.id);
  // Creating a thread can throw; that becomes an error result, while the started program keeps
  // running.
  try {
    std::thread([pid] {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
    }).detach();
  } catch (const std::system_error& e) {
    return fail(e.what());
  }
  return {};
}

std::vector<std::string> programArguments(int argc, char** argv) {
  // Leaves out the program's own name, and copes with an argc of 0.
  return argc > 1 ? std::vector<std::string>(argv + 1, argv + argc) : std::vector<std::string>();
}

void attachToParentConsole() {}

void reportStartupFailure(std::string_view title, std::string_view text) {
  // The views need not end in a zero byte, so their lengths are passed as precisions.
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
               text.data());
}

std::vector<std::string> browserCommand(const std::filesystem::path& page) { return {"/usr/bin/xdg-open", page.string()}; }

Result<void> openInBrowser(const std::filesystem::path& page) {
  std::error_code ec;
  // The error code overload makes a missing or unreadable page count as not a regular file instead
  // of throwing.
  if (!page.is_absolute() || page.extension() != ".html" || !std::filesystem::is_regular_file(page, ec)) {
    return fail("not a page of this program");
  }
  auto command = browserCommand(page);
  // The first element is the program, and the rest are its arguments; startDetached puts the
  // program's path in front itself.
  auto started = startDetached(command.front(), {command.begin() + 1, command.end()});
  if (!started) return std::unexpected(started.error());
  return release(*started);
}

}  // namespace quorvel::platform
