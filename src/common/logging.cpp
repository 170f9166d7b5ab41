/*
 * Carries each record from a logger through its handlers to a writer, which puts it out as one
 * line of JSON. A logger's handler chain first appends the component name, then builds the text,
 * then calls the writer under the writer's own lock. The manager holds the current writer and
 * level, and on a mode change gives every registered logger a new chain, so references handed out
 * earlier stay usable. Locks nest one way: the manager's mutex, then a logger's handler mutex.
 * Closing the log file relies on the reference count that running log calls hold through their
 * chain.
 */
#include "common/logging.hpp"

#include <cctype>
#include <cstdlib>
#include <optional>
#include <thread>

#include "common/settings.hpp"
#include "platform/files.hpp"

namespace quorvel::logging {
namespace {

class StreamWriter final : public Writer {
 public:
  // The stream is borrowed: it is never closed here, unlike the file that FileWriter owns.
  explicit StreamWriter(std::FILE* stream) : stream_(stream) {}
  void writeLine(std::string_view line) override {
    std::lock_guard lock(mutex_);
    std::fwrite(line.data(), 1, line.size(), stream_);
    std::fflush(stream_);
  }

 private:
  std::mutex mutex_;
  std::FILE* stream_;
};

}  // namespace

// The diagnostic log file. Closing waits for a line being written; later lines are dropped.
class LogManager::FileWriter final : public Writer {
 public:
  explicit FileWriter(std::FILE* file) : file_(file) {}
  ~FileWriter() override { (void)close(); }

  void writeLine(std::string_view line) override {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return;
    std::fwrite(line.data(), 1, line.size(), file_);
    std::fflush(file_);
  }

  // The pointer is cleared even when fclose fails, since the stream may not be used again either
  // way; a second close therefore does nothing and succeeds.
  Result<void> close() {
    std::lock_guard lock(mutex_);
    if (file_ == nullptr) return {};
    int rc = std::fclose(file_);
    file_ = nullptr;
    if (rc != 0) return fail("failed to close the log file");
    return {};
  }

 private:
  std::mutex mutex_;
  std::FILE* file_;
};

std::string_view levelName(Level level) {
  switch (level) {
    case Level::Debug: return "DEBUG";
    case Level::Info: return "INFO";
    case Level::Warn: return "WARN";
    case Level::Error: return "ERROR";
    case Level::None: return "NONE";
  }
  // Reached only by a value outside the enumeration, such as a cast integer.
  return "INFO";
}

Level parseLevel(std::string_view text) {
  std::string upper;
  // toupper is undefined for negative values, which a plain char above 127 can be, hence the cast.
  for (char c : text) upper += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  if (upper == "DEBUG") return Level::Debug;
  if (upper == "INFO") return Level::Info;
  if (upper == "WARN") return Level::Warn;
  if (upper == "ERROR") return Level::Error;
  if (upper == "NONE") return Level::None;
  return Level::Warn;
}

void JSONLinesHandler::Handle(const Record& record) const {
  std::string line;
  line.reserve(96 + record.msg.size() + record.attrs.size());
  line += "{\"time\":\"";
  line += record.time.toRfc3339();
  line += "\",\"level\":\"";
  line += levelName(record.level);
  line += "\",\"msg\":";
  appendJsonString(line, record.msg);
  if (!record.attrs.empty()) {
    line += ',';
    line += record.attrs;
  }
  // The newline belongs to the text, so a single writeLine call puts out the whole line under one
  // lock.
  line += "}\n";
  writer_->writeLine(line);
}

// The record is const, so a copy is extended: attributes "n":1 become "n":1,"component":"Rates",
// and empty ones become "component":"Rates" with no leading comma.
void ContextualHandler::Handle(const Record& record) const {
  Record copy{record.time, record.level, record.msg, record.attrs};
  if (!copy.attrs.empty()) copy.attrs += ',';
  copy.attrs += "\"component\":";
  appendJsonString(copy.attrs, name_);
  inner_->Handle(copy);
}

void Logger::configure(std::shared_ptr<const Handler> handler, Level minimum) {
  std::lock_guard lock(handlerMutex_);
  handler_ = std::move(handler);
  // Stored under the lock so that handler and minimum come from the same call. Relaxed order is
  // enough, as emit asks the handler again.
  minimum_.store(static_cast<int>(minimum), std::memory_order_relaxed);
}

// Copies the handler pointer under the lock but writes outside it, so a slow write does not hold
// up configure. The copy keeps the old chain and its writer alive until the line is done.
void Logger::emit(Level level, std::string_view msg, std::string attrs) const {
  std::shared_ptr<const Handler> handler;
  {
    std::lock_guard lock(handlerMutex_);
    handler = handler_;
  }
  // The level may have changed since the caller's check; the handler in force decides.
  if (!handler || !handler->Enabled(level)) return;
  handler->Handle(Record{TimePoint::now(), level, msg, std::move(attrs)});
}

// Every caller shares this one writer and thus its lock.
std::shared_ptr<Writer> standardOutputWriter() {
  static const std::shared_ptr<Writer> writer = std::make_shared<StreamWriter>(stdout);
  return writer;
}

std::shared_ptr<Writer> standardErrorWriter() {
  static const std::shared_ptr<Writer> writer = std::make_shared<StreamWriter>(stderr);
  return writer;
}

LogManager::Options LogManager::processOptions() {
  Options options;
  options.standardOutput = standardOutputWriter();
  options.logFilePath = []() -> Result<std::filesystem::path> {
    auto home = platform::homeDirectory();
    if (!home) return std::unexpected(home.error());
    return *home / "Quorvel.log";
  };
  options.diagnosticsAtStart = [] {
    auto user = CreateOrReadUserSettings();
    // An error counts as diagnostics off, whatever the returned value says.
    return user.ok() && user.value.EnableDiagnostics;
  };
  const char* level = std::getenv("LOG_LEVEL");
  options.normalLevel = parseLevel(level ? level : "");
  return options;
}

LogManager::LogManager(Options options) : options_(std::move(options)) {
  // Writer and level must be set before SetDiagnostics, which keeps the writer as it is when no
  // log file can be opened.
  writer_ = options_.standardOutput;
  level_ = options_.normalLevel;
  SetDiagnostics(options_.diagnosticsAtStart ? options_.diagnosticsAtStart() : false);
}

LogManager::~LogManager() { (void)Close(); }

// The lock spans look-up and insertion, so two threads asking for a new name get the same logger.
// It is configured before it is registered.
Logger& LogManager::GetLogger(std::string_view name) {
  std::lock_guard lock(mutex_);
  if (auto found = loggers_.find(name); found != loggers_.end()) return *found->second;
  auto logger = std::make_unique<Logger>(std::string(name));
  logger->configure(std::make_shared<ContextualHandler>(std::string(name),
                                                        std::make_shared<JSONLinesHandler>(writer_, level_)),
                    level_);
  Logger& ref = *logger;
  loggers_.emplace(std::string(name), std::move(logger));
  return ref;
}

// The caller must hold mutex_ and have set writer_ and level_ first.
void LogManager::reconfigureLocked() {
  for (auto& [name, logger] : loggers_) {
    logger->configure(std::make_shared<ContextualHandler>(name, std::make_shared<JSONLinesHandler>(writer_, level_)),
                      level_);
  }
}

// Switching on while a file is held keeps that file. If the path or the opening fails, the level
// still drops to Debug and lines go to the writer already in use.
void LogManager::SetDiagnostics(bool on) {
  std::lock_guard lock(mutex_);
  diagnostics_ = on;
  if (on) {
    if (!file_) {
      auto path = options_.logFilePath ? options_.logFilePath() : fail("no log file");
      if (path) {
        if (auto opened = platform::openPrivateAppendFile(*path)) {
          file_ = std::make_shared<FileWriter>(*opened);
          writer_ = file_;
        }
      }
    }
    level_ = Level::Debug;
    reconfigureLocked();
    return;
  }
  writer_ = options_.standardOutput;
  level_ = options_.normalLevel;
  reconfigureLocked();
  (void)releaseFileLocked();
}

bool LogManager::diagnostics() const {
  std::lock_guard lock(mutex_);
  return diagnostics_;
}

// Level and diagnostics flag stay unchanged, so after closing in diagnostics mode debug lines go
// to standard output; a later SetDiagnostics(true) opens the file again.
Result<void> LogManager::Close() {
  std::lock_guard lock(mutex_);
  if (!file_) return {};
  writer_ = options_.standardOutput;
  reconfigureLocked();
  return releaseFileLocked();
}

// Before the call, writer_ and every logger must have been moved off the file: a reference left in
// either would keep the count above one and the wait would never end.
Result<void> LogManager::releaseFileLocked() {
  if (!file_) return {};
  // No logger hands out the file any more; lines already under way still hold it. Wait for them,
  // so that no line is cut off or lost, then close.
  while (file_.use_count() > 1) std::this_thread::yield();
  auto closed = file_->close();
  file_.reset();
  return closed;
}

namespace {
std::mutex globalMutex;
std::optional<LogManager::Options> globalOptions;
bool globalMade = false;
}  // namespace

bool SetGlobalLogManagerOptions(LogManager::Options options) {
  std::lock_guard lock(globalMutex);
  if (globalMade) return false;
  globalOptions = std::move(options);
  return true;
}

LogManager& GetGlobalLogManager() {
  static LogManager manager([] {
    std::lock_guard lock(globalMutex);
    // Set under the same lock that guards the options, so a later SetGlobalLogManagerOptions
    // returns false instead of storing options nobody reads.
    globalMade = true;
    return globalOptions ? std::move(*globalOptions) : LogManager::processOptions();
  }());
  return manager;
}

Logger& GetLogger(std::string_view name) { return GetGlobalLogManager().GetLogger(name); }

ShellLogger NewShellLogger() { return ShellLogger(&GetLogger(ShellLogger::componentName)); }

}  // namespace quorvel::logging
