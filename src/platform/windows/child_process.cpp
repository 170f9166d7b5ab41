#include "platform/child_process.hpp"

#include "platform/windows/win32.hpp"

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>
#include <cwctype>
#include <utility>
#include <vector>

namespace quorvel::platform {
namespace {

// The child's process, and the job it runs in: closing the job's last handle ends the child, so
// it never outlives this program, whatever way this program ends.
struct Native {
  win32::Handle process;
  win32::Handle job;
  // The read end of the child's standard output, when this program reads it.
  win32::Handle output;
};

// What the child inherits: standard input and error on the null device, standard output on the
// null device or a pipe's write end, and no other handle of this program (an attribute list names
// exactly the handles it may inherit). Must live until CreateProcessW has returned.
class ChildStreams {
 public:
  ChildStreams() = default;
  ChildStreams(const ChildStreams&) = delete;
  ChildStreams& operator=(const ChildStreams&) = delete;
  ~ChildStreams() {
    if (listReady_) DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_.data()));
  }

  // `output` is an inheritable handle for the standard output, or none for the null device.
  Result<void> prepare(HANDLE output) {
    SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
    input_ = win32::Handle(CreateFileW(L"NUL", GENERIC_READ, share, &inheritable, OPEN_EXISTING, 0, nullptr));
    null_ = win32::Handle(CreateFileW(L"NUL", GENERIC_WRITE, share, &inheritable, OPEN_EXISTING, 0, nullptr));
    if (!input_ || !null_) return fail("cannot open the null device: {}", win32::errorText(GetLastError()));
    inherited_[0] = input_.get();
    inherited_[1] = null_.get();
    inherited_[2] = output;
    const DWORD count = output != nullptr ? 3 : 2;
    SIZE_T size = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
    list_.resize(size);
    auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_.data());
    if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
      return fail("cannot prepare a program's start: {}", win32::errorText(GetLastError()));
    }
    listReady_ = true;
    if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited_,
                                   count * sizeof(HANDLE), nullptr, nullptr)) {
      return fail("cannot prepare a program's start: {}", win32::errorText(GetLastError()));
    }
    startup_.StartupInfo.cb = sizeof startup_;
    startup_.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup_.StartupInfo.hStdInput = input_.get();
    startup_.StartupInfo.hStdOutput = output != nullptr ? output : null_.get();
    startup_.StartupInfo.hStdError = null_.get();
    startup_.lpAttributeList = attributes;
    return {};
  }

  STARTUPINFOW* startup() { return &startup_.StartupInfo; }

 private:
  win32::Handle input_;
  win32::Handle null_;
  HANDLE inherited_[3] = {nullptr, nullptr, nullptr};
  std::vector<unsigned char> list_;
  bool listReady_ = false;
  STARTUPINFOEXW startup_{};
};

// The channel to the parent that takeParentChannel kept.
HANDLE parentChannel = nullptr;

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

Result<ChildProcess> startChild(const std::filesystem::path& path, const ChildEnvironment& environment,
                                ChildOutput output) {
  auto native = std::make_shared<Native>();
  native->job = win32::Handle(CreateJobObjectW(nullptr, nullptr));
  JOBOBJECT_EXTENDED_LIMIT_INFORMATION limits{};
  limits.BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
  if (!native->job ||
      !SetInformationJobObject(native->job.get(), JobObjectExtendedLimitInformation, &limits, sizeof limits)) {
    return fail("cannot make a job for {}: {}", win32::narrow(path.wstring()), win32::errorText(GetLastError()));
  }

  // The pipe's read end stays here (not inheritable); its write end is inherited by this child only,
  // through the attribute list, and closed here once the child has it.
  win32::Handle writeEnd;
  if (output == ChildOutput::ToParent) {
    HANDLE read = nullptr, write = nullptr;
    if (!CreatePipe(&read, &write, nullptr, 0)) {
      return fail("cannot make a pipe for {}: {}", win32::narrow(path.wstring()), win32::errorText(GetLastError()));
    }
    native->output = win32::Handle(read);
    writeEnd = win32::Handle(write);
    if (!SetHandleInformation(write, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT)) {
      return fail("cannot make a pipe for {}: {}", win32::narrow(path.wstring()), win32::errorText(GetLastError()));
    }
  }
  ChildStreams streams;
  if (auto prepared = streams.prepare(writeEnd.get()); !prepared) return std::unexpected(prepared.error());

  std::wstring line = win32::commandLine(path, {});
  std::wstring block = environmentBlock(environment);
  PROCESS_INFORMATION process{};
  // Started suspended, so that it is in the job before it can start anything of its own.
  const BOOL started = CreateProcessW(path.c_str(), line.data(), nullptr, nullptr, TRUE,
                                      CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT | EXTENDED_STARTUPINFO_PRESENT,
                                      block.data(), nullptr, streams.startup(), &process);
  if (!started) return fail("fork/exec {}: {}", win32::narrow(path.wstring()), win32::errorText(GetLastError()));
  native->process = win32::Handle(process.hProcess);
  win32::Handle thread(process.hThread);
  if (!AssignProcessToJobObject(native->job.get(), process.hProcess)) {
    const DWORD failed = GetLastError();
    TerminateProcess(process.hProcess, 1);
    return fail("cannot put {} in its job: {}", win32::narrow(path.wstring()), win32::errorText(failed));
  }
  writeEnd.reset();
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

Result<std::size_t> readChildOutput(const ChildProcess& child, char* buffer, std::size_t size,
                                    std::chrono::steady_clock::time_point deadline) {
  if (!child.native || !nativeOf(child).output) return fail("the program's output is not read");
  if (size == 0) return 0;
  HANDLE output = nativeOf(child).output.get();
  // An anonymous pipe cannot be waited on: it is looked at every few milliseconds instead.
  for (;;) {
    DWORD available = 0;
    if (!PeekNamedPipe(output, nullptr, 0, nullptr, &available, nullptr)) {
      const DWORD failed = GetLastError();
      if (failed == ERROR_BROKEN_PIPE) return 0;
      return fail("{}", win32::errorText(failed));
    }
    if (available > 0) {
      DWORD got = 0;
      const DWORD want = static_cast<DWORD>(std::min<std::size_t>({size, available, 1u << 20}));
      if (!ReadFile(output, buffer, want, &got, nullptr)) {
        const DWORD failed = GetLastError();
        if (failed == ERROR_BROKEN_PIPE) return 0;
        return fail("{}", win32::errorText(failed));
      }
      return got;
    }
    if (std::chrono::steady_clock::now() >= deadline) return fail("timed out");
    Sleep(10);
  }
}

void closeChildOutput(const ChildProcess& child) {
  if (child.native) nativeOf(child).output.reset();
}

void takeParentChannel() {
  if (parentChannel != nullptr) return;
  HANDLE given = GetStdHandle(STD_OUTPUT_HANDLE);
  if (given == nullptr || given == INVALID_HANDLE_VALUE) return;
  HANDLE channel = nullptr;
  if (!DuplicateHandle(GetCurrentProcess(), given, GetCurrentProcess(), &channel, 0, FALSE, DUPLICATE_SAME_ACCESS)) {
    return;
  }
  // Nothing this program starts may inherit the handle it was given, whatever becomes of it.
  SetHandleInformation(given, HANDLE_FLAG_INHERIT, 0);
  std::fflush(stdout);
  // The C runtime's standard output and the system's now go where the standard error goes, or to
  // the null device without one; the runtime closes the handle it was given.
  const int error = _fileno(stderr);
  bool moved = error >= 0 && _dup2(error, 1) == 0;
  if (!moved) {
    const int null = _open("NUL", _O_WRONLY);
    moved = null >= 0 && _dup2(null, 1) == 0;
    if (null >= 0) _close(null);
  }
  if (!moved) {
    // The channel cannot be kept apart from everything else written: it is not used.
    CloseHandle(channel);
    return;
  }
  SetStdHandle(STD_OUTPUT_HANDLE, GetStdHandle(STD_ERROR_HANDLE));
  parentChannel = channel;
}

Result<void> reportToParent(std::string_view text) {
  if (parentChannel == nullptr) return fail("no channel to the parent");
  win32::Handle channel(std::exchange(parentChannel, nullptr));
  std::size_t done = 0;
  while (done < text.size()) {
    DWORD wrote = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(text.size() - done, 1u << 20));
    if (!WriteFile(channel.get(), text.data() + done, want, &wrote, nullptr) || wrote == 0) {
      return fail("{}", win32::errorText(GetLastError()));
    }
    done += wrote;
  }
  return {};
}

}  // namespace quorvel::platform
