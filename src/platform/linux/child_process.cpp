#include "platform/child_process.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

extern char** environ;

namespace quorvel::platform {
namespace {

std::string exitText(int status) {
  if (WIFEXITED(status)) return fmt::format("the program exited with status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("the program was ended by signal {}", WTERMSIG(status));
  return "the program ended";
}

}  // namespace

Result<ChildProcess> startChild(const std::filesystem::path& path, const ChildEnvironment& environment) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool left = false;
    for (const auto& [name, value] : environment.set) left = left || entry.starts_with(name + "=");
    for (const auto& prefix : environment.dropPrefixes) left = left || entry.starts_with(prefix);
    if (!left) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : environment.set) entries.push_back(name + "=" + value);
  std::vector<char*> envp;
  for (auto& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);

  std::string program = path.string();
  char* argv[] = {program.data(), nullptr};

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Sockets, settings files and pipes of this program stay here, whatever their close-on-exec flag.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return fail("fork/exec {}: {}", program, std::strerror(failed));
  return ChildProcess{static_cast<long>(pid)};
}

Result<void> childRunning(const ChildProcess& child) {
  const pid_t pid = static_cast<pid_t>(child.id);
  if (pid <= 0 || child.collected->load()) return fail("the program has ended");
  int status = 0;
  const pid_t got = waitpid(pid, &status, WNOHANG);
  if (got == 0) return {};
  child.collected->store(true);
  if (got == pid) return fail("{}", exitText(status));
  return fail("the program has ended");
}

Result<void> killChild(const ChildProcess& child) {
  const pid_t pid = static_cast<pid_t>(child.id);
  if (pid <= 0) return fail("no process");
  // Already ended: collect it and report that there was nothing to kill. A collected child's
  // number is never signalled, since another process may have it now.
  if (child.collected->load()) return fail("process already finished");
  int status = 0;
  if (waitpid(pid, &status, WNOHANG) != 0) {
    child.collected->store(true);
    return fail("process already finished");
  }
  if (kill(pid, SIGKILL) != 0) return fail("kill: {}", std::strerror(errno));
  waitpid(pid, &status, 0);
  child.collected->store(true);
  return {};
}

}  // namespace quorvel::platform
