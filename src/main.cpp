#include <iostream>
#include <string>
#include <vector>

#include "app/app.hpp"
#include "app/command_line.hpp"
#include "common/logging.hpp"
#include "quorvel/build_config.hpp"

namespace {

void printUsage() {
  std::cout << "Quorvel " << quorvel::build::version << "\n"
            << "usage:\n"
            << "  Quorvel                          start the program\n"
            << "  Quorvel call NAME [JSON-ARG ...] run one operation and print its JSON result\n"
            << "  Quorvel --version                print the version\n";
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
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
    options.standardOutput = quorvel::logging::standardErrorWriter();
    quorvel::logging::SetGlobalLogManagerOptions(std::move(options));
    quorvel::App app;
    int status = quorvel::runCall(app, std::span(args).subspan(1), std::cout, std::cerr);
    (void)quorvel::logging::GetGlobalLogManager().Close();
    return status;
  }
  if (!args.empty()) {
    std::cerr << "unknown argument " << args[0] << "\n";
    printUsage();
    return 2;
  }

  auto& mainLog = quorvel::logging::GetLogger("Main");
  mainLog.Debug("enter", quorvel::logging::kv("func", "main"));
  mainLog.Info("####### Quorvel Started #######");
  std::cout << "Quorvel " << quorvel::build::version << "\n";
  mainLog.Info("####### Quorvel Stopped #######");
  mainLog.Debug("exit", quorvel::logging::kv("func", "main"));
  (void)quorvel::logging::GetGlobalLogManager().Close();
  return 0;
}
