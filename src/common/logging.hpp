// Structured logging: one JSON object per line, {"time","level","msg", attributes..., "component"}.
// One LogManager per process hands out named loggers. Normal mode writes warnings and errors (or the
// LOG_LEVEL minimum) to standard output; diagnostics mode writes every line to Quorvel.log in the
// home folder. Switching modes reconfigures every logger in place while other threads log.
//
// Attributes are passed as kv("key", value) and are turned into JSON only when the line is written,
// so a debug line with a whole bill costs one atomic load when debug is off.
#pragma once

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "common/error.hpp"
#include "common/json_codec.hpp"
#include "common/time_point.hpp"

namespace quorvel::logging {

enum class Level : int { Debug = -4, Info = 0, Warn = 4, Error = 8, None = 12 };

std::string_view levelName(Level level);
// LOG_LEVEL's meaning: DEBUG, INFO, WARN, ERROR or NONE in any case; anything else is warn.
Level parseLevel(std::string_view text);

template <typename T>
struct Attr {
  std::string_view key;
  const T& value;
};

// A named attribute; the value is referenced, not copied, and encoded only if the line is written.
template <typename T>
Attr<T> kv(std::string_view key, const T& value) {
  return Attr<T>{key, value};
}

// One log line on its way to a writer: the attributes already encoded as JSON members.
struct Record {
  TimePoint time;
  Level level;
  std::string_view msg;
  std::string attrs;  // "\"key\":value,..." without braces; empty when there are none
};

// Where lines go. Writing one line never interleaves with another line on the same writer.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual void writeLine(std::string_view line) = 0;
};

class Handler {
 public:
  virtual ~Handler() = default;
  virtual bool Enabled(Level level) const = 0;
  virtual void Handle(const Record& record) const = 0;
};

// Writes records as JSON lines to a writer, from a minimum level up.
class JSONLinesHandler final : public Handler {
 public:
  JSONLinesHandler(std::shared_ptr<Writer> writer, Level minimum) : writer_(std::move(writer)), minimum_(minimum) {}
  bool Enabled(Level level) const override { return level >= minimum_; }
  void Handle(const Record& record) const override;

 private:
  std::shared_ptr<Writer> writer_;
  Level minimum_;
};

// Adds the attribute "component" with its name, then passes the record on.
class ContextualHandler final : public Handler {
 public:
  ContextualHandler(std::string name, std::shared_ptr<const Handler> inner)
      : name_(std::move(name)), inner_(std::move(inner)) {}
  bool Enabled(Level level) const override { return inner_->Enabled(level); }
  void Handle(const Record& record) const override;

 private:
  std::string name_;
  std::shared_ptr<const Handler> inner_;
};

class Logger {
 public:
  explicit Logger(std::string name) : name_(std::move(name)) {}
  const std::string& name() const { return name_; }

  bool Enabled(Level level) const { return static_cast<int>(level) >= minimum_.load(std::memory_order_relaxed); }

  template <typename... T>
  void Log(Level level, std::string_view msg, const Attr<T>&... attrs) const {
    if (!Enabled(level)) return;
    JsonWriter w;
    w.beginObject();
    ((w.key(attrs.key), writeJson(w, attrs.value)), ...);
    w.endObject();
    // Keep the members only: the handler places them between "msg" and "component".
    std::string members = w.take();
    members.pop_back();
    members.erase(0, 1);
    emit(level, msg, std::move(members));
  }
  template <typename... T>
  void Debug(std::string_view msg, const Attr<T>&... attrs) const { Log(Level::Debug, msg, attrs...); }
  template <typename... T>
  void Info(std::string_view msg, const Attr<T>&... attrs) const { Log(Level::Info, msg, attrs...); }
  template <typename... T>
  void Warn(std::string_view msg, const Attr<T>&... attrs) const { Log(Level::Warn, msg, attrs...); }
  template <typename... T>
  void Error(std::string_view msg, const Attr<T>&... attrs) const { Log(Level::Error, msg, attrs...); }

  // Replaces the handler in place; lines already under way finish with the old one.
  void configure(std::shared_ptr<const Handler> handler, Level minimum);

 private:
  void emit(Level level, std::string_view msg, std::string attrs) const;

  std::string name_;
  std::atomic<int> minimum_{static_cast<int>(Level::Warn)};
  mutable std::mutex handlerMutex_;
  std::shared_ptr<const Handler> handler_;
};

class LogManager {
 public:
  struct Options {
    // Where normal-mode lines go.
    std::shared_ptr<Writer> standardOutput;
    // Where the log file lies.
    std::function<Result<std::filesystem::path>()> logFilePath;
    // Whether diagnostics is on at start (from the user settings).
    std::function<bool()> diagnosticsAtStart;
    // The minimum level of normal mode (from LOG_LEVEL).
    Level normalLevel = Level::Warn;
  };

  // The manager of a process: standard output, Quorvel.log in the home folder, the stored
  // EnableDiagnostics flag, and LOG_LEVEL.
  static Options processOptions();

  explicit LogManager(Options options);
  ~LogManager();
  LogManager(const LogManager&) = delete;
  LogManager& operator=(const LogManager&) = delete;

  // The logger of that name; made and registered on first request. The reference stays valid
  // for the manager's lifetime.
  Logger& GetLogger(std::string_view name);

  // Switches between normal mode (false) and diagnostics mode (true). Serialised; safe while other
  // threads log.
  void SetDiagnostics(bool on);
  bool diagnostics() const;

  // Closes the log file if one is held (lines then go to standard output).
  Result<void> Close();

 private:
  class FileWriter;
  void reconfigureLocked();
  Result<void> releaseFileLocked();

  Options options_;
  mutable std::mutex mutex_;  // guards everything below; held by SetDiagnostics, Close and GetLogger
  std::shared_ptr<FileWriter> file_;
  std::shared_ptr<Writer> writer_;
  Level level_ = Level::Warn;
  bool diagnostics_ = false;
  std::map<std::string, std::unique_ptr<Logger>, std::less<>> loggers_;
};

// The process's manager, made on first use with LogManager::processOptions() unless the entry set
// other options first (the command line sends normal-mode lines to standard error, keeping
// standard output for results). Returns false when the manager already exists.
bool SetGlobalLogManagerOptions(LogManager::Options options);
LogManager& GetGlobalLogManager();
// The process manager's logger of that name.
Logger& GetLogger(std::string_view name);

// Write lines whole to standard output and standard error.
std::shared_ptr<Writer> standardOutputWriter();
std::shared_ptr<Writer> standardErrorWriter();

// The desktop shell's logger adapter: each method logs one text, without attributes.
class ShellLogger {
 public:
  static constexpr std::string_view componentName = "Shell";

  ShellLogger() = default;  // a ShellLogger without a logger ignores every call
  explicit ShellLogger(const Logger* logger) : logger_(logger) {}

  void Print(std::string_view message) const { log(Level::Info, message); }
  void Trace(std::string_view message) const { log(Level::Debug, message); }
  void Debug(std::string_view message) const { log(Level::Debug, message); }
  void Info(std::string_view message) const { log(Level::Info, message); }
  void Warning(std::string_view message) const { log(Level::Warn, message); }
  void Error(std::string_view message) const { log(Level::Error, message); }
  // Logs at error level; the program goes on.
  void Fatal(std::string_view message) const { log(Level::Error, message); }

 private:
  void log(Level level, std::string_view message) const {
    if (logger_ != nullptr) logger_->Log(level, message);
  }
  const Logger* logger_ = nullptr;
};

// The shell adapter over the process manager's logger of the shell's name.
ShellLogger NewShellLogger();

}  // namespace quorvel::logging
