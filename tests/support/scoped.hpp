// Small helpers that tests share: a time zone for the length of a scope, and a log writer that
// keeps the lines written through it.
#pragma once

#include <time.h>

#include <cstdlib>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.hpp"
#include "common/logging.hpp"

namespace quorvel::testing {

// Sets TZ (and tells the C library) until the end of the scope.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(const char* zone) {
    const char* old = std::getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~ScopedTimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

 private:
  std::string old_;
  bool had_ = false;
};

// Keeps every line written through it.
class CapturingWriter final : public logging::Writer {
 public:
  void writeLine(std::string_view line) override {
    std::lock_guard lock(mutex_);
    lines_.emplace_back(line);
  }
  std::vector<Json> records() {
    std::lock_guard lock(mutex_);
    std::vector<Json> out;
    for (const auto& line : lines_) out.push_back(Json::parse(line));
    return out;
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace quorvel::testing
