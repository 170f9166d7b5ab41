// Small helpers that tests share: a time zone for the length of a scope, and a log writer that
// keeps the lines written through it.
#pragma once

#include <time.h>

#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/json_codec.hpp"
#include "support/environment.hpp"
#include "common/logging.hpp"

namespace quorvel::testing {

// Sets TZ (and tells the C library) until the end of the scope. A Windows program cannot change
// its zone: it reads the system's, which the Windows test runs set to America/New_York (Wine takes
// it from TZ when it starts). There, `inForce()` tells whether the zone asked for is that one.
class ScopedTimeZone {
 public:
  explicit ScopedTimeZone(std::string_view zone) : old_(environment("TZ")) {
#ifdef _WIN32
    inForce_ = zone == "America/New_York";
#else
    setEnvironment("TZ", std::string(zone));
    tzset();
#endif
  }
  ~ScopedTimeZone() {
#ifndef _WIN32
    setEnvironment("TZ", old_);
    tzset();
#endif
  }
  ScopedTimeZone(const ScopedTimeZone&) = delete;
  ScopedTimeZone& operator=(const ScopedTimeZone&) = delete;

  bool inForce() const { return inForce_; }

 private:
  std::optional<std::string> old_;
  bool inForce_ = true;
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
