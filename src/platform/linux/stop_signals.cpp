#include "platform/stop_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace quorvel::platform {
namespace {

// The write end of the active watcher's pipe; the handler only writes one byte to it.
std::atomic<int> signalPipe{-1};

void onSignal(int) {
  int saved = errno;
  int fd = signalPipe.load();
  if (fd >= 0) {
    char byte = 's';
    [[maybe_unused]] auto written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

StopSignalWatcher::StopSignalWatcher(std::function<void()> onStop) : onStop_(std::move(onStop)) {
  if (::pipe2(pipe_, O_CLOEXEC) != 0) return;
  ::fcntl(pipe_[1], F_SETFL, O_NONBLOCK);
  signalPipe.store(pipe_[1]);
  struct sigaction action{};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  thread_ = std::thread([this] {
    for (;;) {
      char byte = 0;
      ssize_t n = ::read(pipe_[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 'x') return;
      if (onStop_) onStop_();
    }
  });
}

StopSignalWatcher::~StopSignalWatcher() {
  if (pipe_[0] < 0) return;
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  signalPipe.store(-1);
  char byte = 'x';
  [[maybe_unused]] auto written = ::write(pipe_[1], &byte, 1);
  if (thread_.joinable()) thread_.join();
  ::close(pipe_[0]);
  ::close(pipe_[1]);
}

}  // namespace quorvel::platform
