#include "platform/programs.hpp"

#include "platform/windows/win32.hpp"

#include <shellapi.h>

#include <cstdio>

namespace quorvel::platform {

Result<std::filesystem::path> runningProgramPath() {
  std::wstring buffer(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
    if (length == 0) return fail("cannot find the running program's path: {}", win32::errorText(GetLastError()));
    if (length < buffer.size()) {
      buffer.resize(length);
      return std::filesystem::path(buffer);
    }
    if (buffer.size() >= 32768) return fail("cannot find the running program's path: the path is too long");
    buffer.resize(buffer.size() * 2);
  }
}

// A Windows session always has its desktop.
bool displayAvailable() { return true; }

std::string_view operatingSystemName() { return "windows"; }

std::string executableName(std::string_view program) { return std::string(program) + ".exe"; }

Result<StartedProgram> startDetached(const std::filesystem::path& path, const std::vector<std::string>& arguments) {
  auto streams = win32::NullStandardStreams::create();
  if (!streams) return std::unexpected(streams.error());

  // The command line is built from the arguments as data; no shell reads it.
  std::wstring line = win32::commandLine(path, arguments);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                                          EXTENDED_STARTUPINFO_PRESENT,
                                      nullptr, nullptr, (*streams)->startup(), &process);
  if (!started) return fail(win32::errorText(GetLastError()));
  // It runs on alone: nothing of it is kept here.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return StartedProgram{static_cast<long>(process.dwProcessId)};
}

// Nothing to collect: a Windows process leaves no trace once every handle to it is closed.
Result<void> release(const StartedProgram&) { return {}; }

std::vector<std::string> programArguments(int, char**) {
  std::vector<std::string> arguments;
  int count = 0;
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (wide == nullptr) return arguments;
  for (int i = 1; i < count; ++i) arguments.push_back(win32::narrow(wide[i]));
  LocalFree(wide);
  return arguments;
}

void attachToParentConsole() {
  // A windowed program starts with no standard handles unless they were redirected for it. On
  // its parent's console it also gets the console's stop requests (Ctrl-C, the console closing).
  const bool redirected = GetStdHandle(STD_OUTPUT_HANDLE) != nullptr || GetStdHandle(STD_ERROR_HANDLE) != nullptr;
  if (!AttachConsole(ATTACH_PARENT_PROCESS) || redirected) return;
  FILE* ignored = nullptr;
  freopen_s(&ignored, "CONOUT$", "w", stdout);
  freopen_s(&ignored, "CONOUT$", "w", stderr);
}

void reportStartupFailure(std::string_view title, std::string_view text) {
  std::fprintf(stderr, "%.*s: %.*s\n", static_cast<int>(title.size()), title.data(), static_cast<int>(text.size()),
               text.data());
  std::fflush(stderr);
  MessageBoxW(nullptr, win32::wide(text).c_str(), win32::wide(title).c_str(), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

std::vector<std::string> browserCommand(const std::filesystem::path& page) { return {"open", win32::narrow(page.wstring())}; }

Result<void> openInBrowser(const std::filesystem::path& page) {
  // Only a page of this program's own: ShellExecute would also run programs and other schemes.
  std::error_code ec;
  if (!page.is_absolute() || page.extension() != L".html" || !std::filesystem::is_regular_file(page, ec)) {
    return fail("not a page of this program");
  }
  const auto command = browserCommand(page);
  const auto result = reinterpret_cast<INT_PTR>(ShellExecuteW(
      nullptr, win32::wide(command[0]).c_str(), win32::wide(command[1]).c_str(), nullptr, nullptr, SW_SHOWNORMAL));
  if (result <= 32) return fail("the web browser could not be opened (code {})", static_cast<long long>(result));
  return {};
}

}  // namespace quorvel::platform
