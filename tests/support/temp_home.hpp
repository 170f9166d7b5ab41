// A private home and configuration folder for one test: HOME, XDG_CONFIG_HOME and XDG_DOWNLOAD_DIR
// point into a fresh temporary folder that is removed afterwards.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace quorvel::testing {

class TempHome {
 public:
  TempHome();
  ~TempHome();
  TempHome(const TempHome&) = delete;
  TempHome& operator=(const TempHome&) = delete;

  const std::filesystem::path& root() const { return root_; }
  std::filesystem::path home() const { return root_ / "home"; }
  std::filesystem::path config() const { return root_ / "config"; }
  std::filesystem::path settingsDir() const { return config() / "Quorvel"; }
  std::filesystem::path settingsFile(const std::string& type) const { return settingsDir() / (type + ".qvl"); }

 private:
  std::filesystem::path root_;
  std::vector<std::pair<const char*, std::optional<std::string>>> saved_;  // variable, value before
};

#ifndef _WIN32
// While it lives, writing a file past the given size fails (as on a full disk) instead of
// stopping the process.
class FileSizeLimit {
 public:
  explicit FileSizeLimit(unsigned long bytes);
  ~FileSizeLimit();
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  unsigned long oldSoft_ = 0;
  void (*oldHandler_)(int) = nullptr;
};
#endif

std::string readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::string& bytes);

}  // namespace quorvel::testing
