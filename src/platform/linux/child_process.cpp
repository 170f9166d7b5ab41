#include "platform/child_process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <utility>

extern char** environ;

namespace quorvel::platform {
namespace {

std::string exitText(int status) {
  if (WIFEXITED(status)) return fmt::format("the program exited with status {}", WEXITSTATUS(status));
  if (WIFSIGNALED(status)) return fmt::format("the program was ended by signal {}", WTERMSIG(status));
  return "the program ended";
}

// The read end of a child's standard output, when this program reads it.
struct Native {
  int output = -1;
  ~Native() {
    if (output >= 0) close(output);
  }
};

// A descriptor above the standard streams, closed on exec; the original is closed.
int aboveStandardStreams(int fd) {
  if (fd > STDERR_FILENO) return fd;
  const int moved = fcntl(fd, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  close(fd);
  return moved;
}

// The channel to the parent that takeParentChannel kept.
int parentChannel = -1;

}  // namespace

Result<ChildProcess> startChild(const std::filesystem::path& path, const ChildEnvironment& environment,
                                ChildOutput output) {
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

  // The pipe's ends are closed on exec here and kept above the standard streams, so that the child
  // gets only the write end, as its standard output.
  auto native = std::make_shared<Native>();
  int writeEnd = -1;
  if (output == ChildOutput::ToParent) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return fail("cannot make a pipe for {}: {}", program, std::strerror(errno));
    native->output = aboveStandardStreams(ends[0]);
    writeEnd = aboveStandardStreams(ends[1]);
    if (native->output < 0 || writeEnd < 0) {
      if (writeEnd >= 0) close(writeEnd);
      return fail("cannot make a pipe for {}: {}", program, std::strerror(errno));
    }
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (writeEnd >= 0) {
    posix_spawn_file_actions_adddup2(&actions, writeEnd, 1);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // Sockets, settings files and pipes of this program stay here, whatever their close-on-exec flag.
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);
  pid_t pid = 0;
  const int failed = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (writeEnd >= 0) close(writeEnd);
  if (failed != 0) return fail("fork/exec {}: {}", program, std::strerror(failed));
  ChildProcess child{static_cast<long>(pid)};
  child.native = std::move(native);
  return child;
}

Result<std::size_t> readChildOutput(const ChildProcess& child, char* buffer, std::size_t size,
                                    std::chrono::steady_clock::time_point deadline) {
  auto* native = static_cast<Native*>(child.native.get());
  if (native == nullptr || native->output < 0) return fail("the program's output is not read");
  if (size == 0) return 0;
  for (;;) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return fail("timed out");
    pollfd fd{native->output, POLLIN, 0};
    const int ready = poll(&fd, 1, static_cast<int>(std::min<std::chrono::milliseconds::rep>(left.count(), 60'000)));
    if (ready < 0 && errno != EINTR) return fail("{}", std::strerror(errno));
    if (ready <= 0) continue;
    const ssize_t got = read(native->output, buffer, size);
    if (got >= 0) return static_cast<std::size_t>(got);
    if (errno != EINTR && errno != EAGAIN) return fail("{}", std::strerror(errno));
  }
}

void closeChildOutput(const ChildProcess& child) {
  auto* native = static_cast<Native*>(child.native.get());
  if (native == nullptr || native->output < 0) return;
  close(native->output);
  native->output = -1;
}

void takeParentChannel() {
  if (parentChannel >= 0) return;
  std::fflush(stdout);
  const int channel = fcntl(STDOUT_FILENO, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
  if (channel < 0) return;
  // From here on the standard output is the standard error, or the null device without one.
  if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
    const int null = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0 || dup2(null, STDOUT_FILENO) < 0) {
      // The channel cannot be kept apart from everything else written: it is not used.
      if (null >= 0) close(null);
      close(channel);
      return;
    }
    close(null);
  }
  parentChannel = channel;
}

Result<void> reportToParent(std::string_view text) {
  if (parentChannel < 0) return fail("no channel to the parent");
  const int channel = std::exchange(parentChannel, -1);
  std::size_t done = 0;
  while (done < text.size()) {
    const ssize_t wrote = write(channel, text.data() + done, text.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) {
      const int failed = errno;
      close(channel);
      return fail("{}", std::strerror(failed));
    }
    done += static_cast<std::size_t>(wrote);
  }
  close(channel);
  return {};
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
