/*
 * Turns the command line into one kind of run: print the version or usage, run a single operation,
 * serve a browser, or open the window. The version and help answers return before logging or
 * settings are touched. The other runs first settle where log output goes, then refresh the stored
 * rate tables and case maximums, and only then build the application object. Both working paths
 * close the global log manager as their last step before returning the exit status.
 */
#include <charconv>
#include <iostream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/command_line.hpp"
#include "app/new_app.hpp"
#include "bills/compensation_maximum.hpp"
#include "common/logging.hpp"
#include "common/rates.hpp"
#include "platform/programs.hpp"
#include "quorvel/build_config.hpp"
#include "shell/shell.hpp"

namespace {

// Rate tables an earlier version wrote give way to the current ones before anything is priced.
void refreshRateTables() {
  // A failure is logged and the run goes on, so a refresh that cannot be done does not keep the
  // program from starting.
  if (auto refreshed = quorvel::RefreshRatesSettings(); !refreshed) {
    quorvel::logging::GetLogger("Main").Error("Failed to refresh the rate tables",
                                              quorvel::logging::kv("error", refreshed.error()));
  }
}

// So are the case compensation maximums.
void refreshCaseMaximums() {
  if (auto refreshed = quorvel::RefreshCaseMaximumSettings(); !refreshed) {
    quorvel::logging::GetLogger("Main").Error("Failed to refresh the case compensation maximums",
                                              quorvel::logging::kv("error", refreshed.error()));
  }
}

void printUsage() {
  std::cout << "Quorvel " << quorvel::build::version << "\n"
            << "usage:\n"
            << "  Quorvel                          open the program's window\n"
            << "  Quorvel --serve [--port N]       serve the interface to a web browser on 127.0.0.1 and\n"
            << "        [--browser|--no-browser]   print the address to open (N: port, default any free one);\n"
            << "                                   on Windows it is also opened in the web browser\n"
            << "  Quorvel call NAME [JSON-ARG ...] run one operation and print its JSON result\n"
            << "  Quorvel --version                print the version\n";
}

struct RunOptions {
  bool serve = false;
  // 0 stands for no port given, which lets the system pick a free one; the parser refuses an
  // explicit 0.
  std::uint16_t port = 0;
  bool openBrowser = quorvel::platform::operatingSystemName() == "windows";
};

// Parses the arguments of a window or browser-mode run; nullopt (after a message) when they are wrong.
std::optional<RunOptions> parseRunOptions(const std::vector<std::string>& args) {
  RunOptions options;
  bool portGiven = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--serve") {
      options.serve = true;
    } else if (args[i] == "--browser" || args[i] == "--no-browser") {
      // When both switches are given, the later one wins. The value is read only in a --serve run.
      options.openBrowser = args[i] == "--browser";
    } else if (args[i] == "--port" && i + 1 < args.size()) {
      // Stepping i here consumes the value, so the loop does not meet it again as an argument. A
      // trailing --port with no value fails the bound test above and is reported as unknown.
      const std::string& text = args[++i];
      unsigned value = 0;
      auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
      // The whole text must be a number from 1 to 65535: "8080x" stops before the end, "-1" does
      // not parse as unsigned, and "70000" parses but is out of range. The range test also makes
      // the narrowing cast below lossless.
      if (ec != std::errc() || end != text.data() + text.size() || value == 0 || value > 65535) {
        std::cerr << "invalid port " << text << "\n";
        return std::nullopt;
      }
      options.port = static_cast<std::uint16_t>(value);
      portGiven = true;
    } else {
      std::cerr << "unknown argument " << args[i] << "\n";
      printUsage();
      return std::nullopt;
    }
  }
  // Tested after the loop because --port may come before --serve.
  if (portGiven && !options.serve) {
    std::cerr << "--port needs --serve\n";
    return std::nullopt;
  }
  return options;
}

}  // namespace

int main(int argc, char** argv) {
  quorvel::platform::attachToParentConsole();
  const std::vector<std::string> args = quorvel::platform::programArguments(argc, argv);
  if (!args.empty() && (args[0] == "--version" || args[0] == "-v")) {
    std::cout << "Quorvel " << quorvel::build::version << "\n";
    return 0;
  }
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    printUsage();
    return 0;
  }

  if (!args.empty() && args[0] == "call") {
    auto options = quorvel::logging::LogManager::processOptions();
    // Standard output is kept for the JSON result, so log lines go to standard error. This
    // precedes the refreshes, which may already log.
    options.standardOutput = quorvel::logging::standardErrorWriter();
    quorvel::logging::SetGlobalLogManagerOptions(std::move(options));
    refreshRateTables();
    refreshCaseMaximums();
    quorvel::App app;
    // Drops the word "call", leaving the operation's name followed by its JSON arguments.
    int status = quorvel::runCall(app, std::span(args).subspan(1), std::cout, std::cerr);
    (void)quorvel::logging::GetGlobalLogManager().Close();
    return status;
  }
  auto run = parseRunOptions(args);
  // Status 2 marks a wrong command line, 1 a shell that ended with an error.
  if (!run) return 2;
  if (run->serve) {
    // Standard output carries the address to open, first and alone.
    auto options = quorvel::logging::LogManager::processOptions();
    options.standardOutput = quorvel::logging::standardErrorWriter();
    quorvel::logging::SetGlobalLogManagerOptions(std::move(options));
  }

  auto& mainLog = quorvel::logging::GetLogger("Main");
  mainLog.Debug("enter", quorvel::logging::kv("func", "main"));
  mainLog.Info("####### Quorvel Started #######");
  refreshRateTables();
  refreshCaseMaximums();
  auto shellLogger = quorvel::logging::NewShellLogger();
  int status = 0;
  {
    // The inner block destroys the application before the stop line is written and the log manager
    // is closed, so it can still log while shutting down.
    auto app = quorvel::NewApp();
    quorvel::Result<void> ended;
    if (run->serve) {
      ended = quorvel::shell::runBrowserShell(
          *app, {.port = run->port, .logger = shellLogger, .openBrowser = run->openBrowser}, std::cout);
    } else {
      ended = quorvel::shell::runNativeShell(*app, {.logger = shellLogger});
    }
    if (!ended) {
      mainLog.Info("Shutdown error", quorvel::logging::kv("error", ended.error()));
      quorvel::platform::reportStartupFailure("Quorvel", ended.error().message);
      status = 1;
    }
  }
  mainLog.Info("####### Quorvel Stopped #######");
  mainLog.Debug("exit", quorvel::logging::kv("func", "main"));
  (void)quorvel::logging::GetGlobalLogManager().Close();
  return status;
}
