// What the update tests share: the stand-in service's certificates, environment settings for the
// length of a scope, and a capture of the lines logged by the update code.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>

#include "support/scoped.hpp"

namespace quorvel::testing {

// Made by make-cert.sh before the tests run (a CTest fixture).
inline std::filesystem::path standInCertificates() { return QUORVEL_TEST_CERTIFICATES; }

// Sets (or with nullopt removes) an environment setting until the end of the scope.
class ScopedEnvironment {
 public:
  ScopedEnvironment(const char* name, std::optional<std::string> value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    if (value) {
      setenv(name, value->c_str(), 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnvironment() {
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }
  ScopedEnvironment(const ScopedEnvironment&) = delete;
  ScopedEnvironment& operator=(const ScopedEnvironment&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

// Trust the stand-in's certificate authority; never go through a proxy to 127.0.0.1.
struct TrustStandIn {
  ScopedEnvironment ca{"QUORVEL_EXTRA_CA_FILE", (standInCertificates() / "ca.pem").string()};
  ScopedEnvironment noProxy{"NO_PROXY", "127.0.0.1,localhost"};
};

// Every line of the named loggers, from debug level up, while it lives.
class LogCapture {
 public:
  explicit LogCapture(std::initializer_list<const char*> loggers = {"QuorvelService", "OverTheAirUpdate", "Version",
                                                                    "App"})
      : writer_(std::make_shared<CapturingWriter>()) {
    for (const char* name : loggers) {
      logging::GetLogger(name).configure(
          std::make_shared<logging::ContextualHandler>(
              name, std::make_shared<logging::JSONLinesHandler>(writer_, logging::Level::Debug)),
          logging::Level::Debug);
    }
  }
  ~LogCapture() { logging::GetGlobalLogManager().SetDiagnostics(false); }  // the process's own handlers again
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<Json> records() { return writer_->records(); }
  // Every line, one after the other.
  std::string text() {
    std::string all;
    for (const auto& record : writer_->records()) all += record.dump() + "\n";
    return all;
  }
  bool logged(std::string_view msg, std::string_view level) {
    for (const auto& record : writer_->records()) {
      if (record.value("msg", "") == msg && record.value("level", "") == level) return true;
    }
    return false;
  }

 private:
  std::shared_ptr<CapturingWriter> writer_;
};

}  // namespace quorvel::testing
