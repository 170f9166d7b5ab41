#include "platform/child_process.hpp"

#include "platform/windows/win32.hpp"

#include <algorithm>
#include <cwctype>

namespace quorvel::platform {
namespace {

// The child's process, and the job it runs in: closing the job's last handle ends the child, so
// it never outlives this program, whatever way this program ends.
struct Native {
  win32::Handle process;
  win32::Handle job;
};

Native& nativeOf(const ChildProcess& child) { return *static_cast<Native*>(child.native.get()); }

std::wstring upper(std::wstring_view text) {
  std::wstring out(text);
  std::transform(out.begin(), out.end(), out.begin(), [](wchar_t c) { return static_cast<wchar_t>(std::towupper(c)); });
  return out;
}

// This program's environment changed as asked, as a block for CreateProcessW: sorted by name
// without regard to case (names are compared that way on Windows), each "NAME=VALUE" ended by a
// zero, the block by one more.
std::wstring environmentBlock(const ChildEnvironment& environment) {
  std::vector<std::wstring> entries;
  if (wchar_t* block = GetEnvironmentStringsW(); block != nullptr) {
    for (const wchar_t* entry = block; *entry != L'\0'; entry += wcslen(entry) + 1) {
      const std::wstring text(entry);
      // Entries such as "=C:=C:\work" hold the current folder of each drive; they are kept.
      const std::wstring name = upper(text.substr(0, text.find(L'=', 1)));
      bool left = false;
      for (const auto& [setName, value] : environment.set) left = left || name == upper(win32::wide(setName));
      for (const auto& prefix : environment.dropPrefixes) left = left || name.starts_with(upper(win32::wide(prefix)));
      if (!left) entries.push_back(text);
    }
    FreeEnvironmentStringsW(block);
  }
  for (const auto& [name, value] : environment.set) entries.push_back(win32::wide(name + "=" + value));
  std::sort(entries.begin(), entries.end(), [](const std::wstring& a, const std::wstring& b) {
    return upper(a.substr(0, a.find(L'=', 1))) < upper(b.substr(0, b.find(L'=', 1)));
  });
  std::wstring block;
  for (const auto& entry : entries) {
    block += entry;
    block.push_back(L'\0');
  }
  block.push_back(L'\0');
  return block;
}

}  // namespace

Result<ChildProcess> startChild(const std::filesystem::path& path, const ChildEnvironment& environment) {
  auto native = std::make_shared<Native>();
  native->job = win32::Handle(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!native->job ||
      !SetInformationJobObject(native->job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return fail("cannot make a job for {}: {}", win32::narrow(path.wstring()), win32::errorText(GetLastError()));
  }

  // Standard streams on the null device, and no other handle of this program.
  auto streams = win32::NullStandardStreams::create();
  if (!streams) return std::unexpected(streams.error());

  std::wstring line = win32::commandLine(path, {});
  std::wstring block = environmentBlock(environment);
  PROCESS_INFORMATION process{};
  // Started suspended, so that it is in the job before it can start anything of its own.
  const BOOL started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                      block.data(), nullptr, (*streams)->startup(), &process);
  if (!started) return fail("fork/exec {}: {}", win32::narrow(path.wstring()), win32::errorText(GetLastError()));
  native->process = win32::Handle(process.hProcess);
  win32::Handle thread(process.hThread);
  if (!AssignProcessToJobObject(native->job.get(), process.hProcess)) {
    const DWORD failed = GetLastError();
    TerminateProcess(process.hProcess, 1);
    return fail("cannot put {} in its job: {}", win32::narrow(path.wstring()), win32::errorText(failed));
  }
  ResumeThread(thread.get());
  ChildProcess child;
  child.id = static_cast<long>(process.dwProcessId);
  child.native = std::move(native);
  return child;
}

Result<void> childRunning(const ChildProcess& child) {
  if (!child.native || child.collected->load()) return fail("the program has ended");
  HANDLE process = nativeOf(child).process.get();
  if (WaitForSingleObject(process, 0) == WAIT_TIMEOUT) return {};
  child.collected->store(true);
  DWORD status = 0;
  if (!GetExitCodeProcess(process, &status)) return fail("the program has ended");
  return fail("the program exited with status {}", status);
}

Result<void> killChild(const ChildProcess& child) {
  if (!child.native) return fail("no process");
  if (child.collected->load()) return fail("process already finished");
  HANDLE process = nativeOf(child).process.get();
  if (WaitForSingleObject(process, 0) != WAIT_TIMEOUT) {
    child.collected->store(true);
    return fail("process already finished");
  }
  if (!TerminateProcess(process, 1)) return fail("kill: {}", win32::errorText(GetLastError()));
  WaitForSingleObject(process, 10000);
  child.collected->store(true);
  return {};
}

}  // namespace quorvel::platform
