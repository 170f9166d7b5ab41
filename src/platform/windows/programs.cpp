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
  // The program gets the null device for its standard streams and inherits nothing else: the
  // handle list names exactly the handles it may inherit.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  win32::Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
  win32::Handle output(CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!input || !output) return fail("cannot open the null device: {}", win32::errorText(GetLastError()));
  HANDLE inherited[] = {input.get(), output.get()};

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<unsigned char> list(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size) ||
      !UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof inherited, nullptr,
                                 nullptr)) {
    return fail("cannot prepare the program's start: {}", win32::errorText(GetLastError()));
  }
  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = input.get();
  startup.StartupInfo.hStdOutput = output.get();
  startup.StartupInfo.hStdError = output.get();
  startup.lpAttributeList = attributes;

  // The command line is built from the arguments as data; no shell reads it.
  std::wstring line = win32::commandLine(path, arguments);
  PROCESS_INFORMATION process{};
  const BOOL started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP | CREATE_UNICODE_ENVIRONMENT |
                                          EXTENDED_STARTUPINFO_PRESENT,
                                      nullptr, nullptr, &startup.StartupInfo, &process);
  const DWORD code = GetLastError();
  DeleteProcThreadAttributeList(attributes);
  if (!started) return fail(win32::errorText(code));
  // It runs on alone: nothing of it is kept here.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return StartedProgram{static_cast<long>(process.dwProcessId)};
}

// Nothing to collect: a Windows process leaves no trace once every handle to it is closed.
Result<void> release(const StartedProgram&) { return {}; }

}  // namespace quorvel::platform
