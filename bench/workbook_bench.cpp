// The cost of importing hostile workbooks: for each generated file (tests/support/
// hostile_workbooks), the CPU time and peak memory of a process that opens it and reads every
// sheet, beside the goals: under 2 s of CPU for a file under 1 MB, and a modest peak.
//
// Each import runs in a process of its own (this program run again with --import FILE), so that
// its CPU time and peak resident memory are its own; a limit of 60 s of CPU and 4 GiB of address
// space stops one that would run away.
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imports/xlsx_workbook.hpp"
#include "support/hostile_workbooks.hpp"

namespace {

constexpr double kCpuGoalSeconds = 2.0;
constexpr std::size_t kSmallFileBytes = 1u << 20;
constexpr double kMemoryGoalMiB = 512;

// Opens the workbook and reads every sheet; prints what came of it on standard output.
int importFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto workbook = quorvel::imports::xlsx::Workbook::open(std::move(bytes));
  if (!workbook) {
    std::printf("refused: %s\n", workbook.error().message.c_str());
    return 0;
  }
  std::size_t rows = 0;
  for (std::size_t sheet = 0; sheet < workbook->sheetNames().size(); ++sheet) {
    auto read = workbook->rows(sheet);
    if (!read) {
      std::printf("refused: %s\n", read.error().message.c_str());
      return 0;
    }
    rows += read->size();
  }
  std::printf("read: %zu rows\n", rows);
  return 0;
}

struct Run {
  double cpuSeconds = 0;
  double peakMiB = 0;
  std::string outcome;
};

Run measure(const std::string& self, const std::filesystem::path& file) {
  int out[2];
  if (pipe(out) != 0) std::exit(2);
  pid_t child = fork();
  if (child < 0) std::exit(2);
  if (child == 0) {
    close(out[0]);
    dup2(out[1], STDOUT_FILENO);
    rlimit cpu{60, 60}, space{4ull << 30, 4ull << 30};
    setrlimit(RLIMIT_CPU, &cpu);
    setrlimit(RLIMIT_AS, &space);
    execl(self.c_str(), self.c_str(), "--import", file.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  Run run;
  char buffer[512];
  ssize_t n;
  while ((n = read(out[0], buffer, sizeof buffer)) > 0) run.outcome.append(buffer, static_cast<std::size_t>(n));
  close(out[0]);
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  run.cpuSeconds = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
  run.peakMiB = static_cast<double>(usage.ru_maxrss) / 1024.0;
  while (!run.outcome.empty() && run.outcome.back() == '\n') run.outcome.pop_back();
  if (WIFSIGNALED(status)) {
    run.outcome = WTERMSIG(status) == SIGXCPU || WTERMSIG(status) == SIGKILL ? "stopped after 60 s of CPU"
                                                                             : "killed by signal " + std::to_string(WTERMSIG(status));
  } else if (run.outcome.empty()) {
    run.outcome = "failed (exit " + std::to_string(WEXITSTATUS(status)) + ")";
  }
  if (run.outcome.size() > 70) run.outcome = run.outcome.substr(0, 67) + "...";
  return run;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--import") return importFile(argv[2]);

  const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  const auto folder = std::filesystem::temp_directory_path() / ("quorvel-workbook-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);

  std::printf("Importing hostile workbooks, each in its own process (goals: under %.0f s of CPU for a file\n"
              "under 1 MB, peak memory under %.0f MiB)\n\n",
              kCpuGoalSeconds, kMemoryGoalMiB);
  std::printf("%-68s %9s %8s %9s  %-4s  %s\n", "workbook", "bytes", "CPU s", "peak MiB", "", "outcome");
  bool allPass = true;
  int index = 0;
  for (const auto& workbook : quorvel::testing::hostileWorkbooks()) {
    const auto file = folder / ("workbook-" + std::to_string(index++) + ".xlsx");
    std::ofstream(file, std::ios::binary) << workbook.bytes;
    Run run = measure(self, file);
    std::filesystem::remove(file);
    const bool small = workbook.bytes.size() < kSmallFileBytes;
    const bool pass = (!small || run.cpuSeconds < kCpuGoalSeconds) && run.peakMiB < kMemoryGoalMiB &&
                      (run.outcome.starts_with("read") || run.outcome.starts_with("refused"));
    allPass = allPass && pass;
    std::printf("%-68s %9zu %8.2f %9.1f  %-4s  %s\n", workbook.name.c_str(), workbook.bytes.size(), run.cpuSeconds,
                run.peakMiB, pass ? "PASS" : "FAIL", run.outcome.c_str());
    std::fflush(stdout);
  }
  std::filesystem::remove_all(folder);
  std::printf("\n%s\n", allPass ? "All within their goals." : "Some imports missed their goals.");
  return allPass ? 0 : 1;
}
