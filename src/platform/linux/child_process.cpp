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

Result<ChildProcess> startChild(const std::filesystem::path& path,
                                const std::vector<std::pair<std::string, std::string>>& environment) {
  std::vector<std::string> entries;
  for (char** e = environ; e != nullptr && *e != nullptr; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [name, value] : environment) {
      if (entry.starts_with(name + "=")) replaced = true;
    }
    if (!replaced) entries.emplace_back(entry);
  }
  for (const auto& [name, value] : environment) entries.push_back(name + "=" + value);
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
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) return fail("fork/exec {}: {}", program, std::strerror(failed));
  return ChildProcess{static_cast<long>(pid)};
}

Result<void> killChild(const ChildProcess& child) {
  const pid_t pid = static_cast<pid_t>(child.id);
  if (pid <= 0) return fail("no process");
  int status = 0;
  // Already ended: collect it and report that there was nothing to kill.
  if (waitpid(pid, &status, WNOHANG) == pid) return fail("process already finished");
  if (kill(pid, SIGKILL) != 0) return fail("kill: {}", std::strerror(errno));
  waitpid(pid, &status, 0);
  return {};
}

}  // namespace quorvel::platform
