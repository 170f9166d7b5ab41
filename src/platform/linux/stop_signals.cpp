/*
 * Turns SIGINT and SIGTERM into calls of a function on an ordinary thread. The handler only writes
 * a byte to a pipe; the watcher's thread, blocked reading the other end, then calls the action
 * outside signal context. The destructor sends 'x' through the same pipe to end that thread.
 */
#include "platform/stop_signals.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <thread>

namespace quorvel::platform {
namespace {

// The write end of the active watcher's pipe; the handler only writes one byte to it.
std::atomic<int> signalPipe{-1};

void onSignal(int) {
  // write may change errno, which the interrupted code may be about to read.
  int saved = errno;
  int fd = signalPipe.load();
  if (fd >= 0) {
    char byte = 's';
    [[maybe_unused]] auto written = ::write(fd, &byte, 1);
  }
  errno = saved;
}

}  // namespace

struct StopSignalWatcher::State {
  std::function<void()> onStop;
  int ends[2] = {-1, -1};  // the pipe the handler writes to
  std::thread thread;
};

StopSignalWatcher::StopSignalWatcher(std::function<void()> onStop) : state_(std::make_unique<State>()) {
  state_->onStop = std::move(onStop);
  int (&ends)[2] = state_->ends;
  // Without a pipe both ends stay -1, the signals keep their handling and the destructor returns
  // early.
  if (::pipe2(ends, O_CLOEXEC) != 0) return;
  ::fcntl(ends[1], F_SETFL, O_NONBLOCK);
  // Set before the handlers are installed, so the first signal already finds the pipe.
  signalPipe.store(ends[1]);
  struct sigaction action{};
  action.sa_handler = onSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  state_->thread = std::thread([state = state_.get()] {
    for (;;) {
      char byte = 0;
      ssize_t n = ::read(state->ends[0], &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0 || byte == 'x') return;
      if (state->onStop) state->onStop();
    }
  });
}

StopSignalWatcher::~StopSignalWatcher() {
  int (&ends)[2] = state_->ends;
  if (ends[0] < 0) return;
  struct sigaction action{};
  action.sa_handler = SIG_DFL;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
  signalPipe.store(-1);
  char byte = 'x';
  [[maybe_unused]] auto written = ::write(ends[1], &byte, 1);
  // The thread uses the pipe and State, so it must end before either goes.
  if (state_->thread.joinable()) state_->thread.join();
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace quorvel::platform
