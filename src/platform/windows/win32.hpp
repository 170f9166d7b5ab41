// What the Windows back ends of the platform layer share: text conversion between UTF-8 and the
// system's UTF-16, error texts, command lines, and security attributes that let only the current
// user in.
#pragma once

#ifndef NOMINMAX
#define NOMINMAX
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>

#include <filesystem>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace quorvel::platform::win32 {

std::wstring wide(std::string_view utf8);
std::string narrow(std::wstring_view utf16);

// The system's text for an error code.
std::string errorText(DWORD code);
// "<operation> <path>: <the system's text for the code>".
std::unexpected<Error> failure(std::string_view operation, const std::filesystem::path& path, DWORD code = GetLastError());

// One argument written so that the C runtime's command-line parser (and CommandLineToArgvW) reads
// it back unchanged: quoted when it holds spaces, tabs or quotes or is empty, with the backslashes
// before a quote doubled.
std::wstring quoteArgument(std::wstring_view argument);
// The program and its arguments as one command line.
std::wstring commandLine(const std::filesystem::path& program, const std::vector<std::string>& arguments);

// Security attributes whose access list lets only the current user in, inherited by what is
// created inside; not inheritable as a handle.
class OwnerOnly {
 public:
  static Result<OwnerOnly> create();
  ~OwnerOnly();
  OwnerOnly(OwnerOnly&& other) noexcept;
  OwnerOnly& operator=(OwnerOnly&&) = delete;
  OwnerOnly(const OwnerOnly&) = delete;
  OwnerOnly& operator=(const OwnerOnly&) = delete;

  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  OwnerOnly() = default;
  PSECURITY_DESCRIPTOR descriptor_ = nullptr;
  SECURITY_ATTRIBUTES attributes_{};
};

// A handle closed when the object goes.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE handle) : handle_(handle) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : handle_(other.handle_) { other.handle_ = nullptr; }
  Handle& operator=(Handle&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = other.handle_;
      other.handle_ = nullptr;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  HANDLE get() const { return handle_; }
  explicit operator bool() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }
  void reset() {
    if (*this) CloseHandle(handle_);
    handle_ = nullptr;
  }

 private:
  HANDLE handle_ = nullptr;
};

// What a started program gets to inherit: standard streams on the null device and no other handle
// of this program (an attribute list names exactly the handles it may inherit). Must live until
// CreateProcessW, called with bInheritHandles and EXTENDED_STARTUPINFO_PRESENT, has returned.
class NullStandardStreams {
 public:
  static Result<std::unique_ptr<NullStandardStreams>> create();
  ~NullStandardStreams();
  NullStandardStreams(const NullStandardStreams&) = delete;
  NullStandardStreams& operator=(const NullStandardStreams&) = delete;

  STARTUPINFOW* startup() { return &startup_.StartupInfo; }

 private:
  NullStandardStreams() = default;
  Handle input_;
  Handle output_;
  HANDLE inherited_[2] = {nullptr, nullptr};
  std::vector<unsigned char> list_;
  bool listReady_ = false;
  STARTUPINFOEXW startup_{};
};

}  // namespace quorvel::platform::win32
