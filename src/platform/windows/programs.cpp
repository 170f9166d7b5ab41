#include "platform/programs.hpp"

#include "platform/windows/win32.hpp"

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

}  // namespace quorvel::platform
