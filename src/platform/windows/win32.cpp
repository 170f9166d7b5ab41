/*
 * Converts text between UTF-8 and UTF-16, words system errors, quotes command lines, and builds
 * the structures passed to Windows when creating private folders and detached processes. Both
 * create functions gather resources step by step in an object whose destructor releases them, so
 * an early return gives back what was already obtained. Those structures point to memory the
 * object owns, so it has to outlive the system call that uses them.
 */
#include "platform/windows/win32.hpp"

#include <sddl.h>

namespace quorvel::platform::win32 {

std::wstring wide(std::string_view utf8) {
  if (utf8.empty()) return {};
  // The first call only measures, the second fills. The length is passed explicitly, so no
  // terminator is counted: the two bytes of "é" give a size of 1. A failed measurement yields an
  // empty string.
  const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
  if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
  return out;
}

std::string narrow(std::wstring_view utf16) {
  if (utf16.empty()) return {};
  const int size =
      WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
  if (size > 0) {
    WideCharToMultiByte(CP_UTF8, 0, utf16.data(), static_cast<int>(utf16.size()), out.data(), size, nullptr, nullptr);
  }
  return out;
}

std::string errorText(DWORD code) {
  wchar_t* text = nullptr;
  // The system allocates the text, hence the LocalFree below. Inserts are ignored because no
  // arguments are supplied for placeholders such as %1.
  const DWORD length =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                     code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::string message = length > 0 ? narrow(std::wstring_view(text, length)) : fmt::format("error {}", code);
  if (text != nullptr) LocalFree(text);
  // System messages end in a line break, which would split the sentence they are placed in:
  // "Access is denied.\r\n" becomes "Access is denied."
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' ')) {
    message.pop_back();
  }
  return message;
}

std::unexpected<Error> failure(std::string_view operation, const std::filesystem::path& path, DWORD code) {
  return fail("{} {}: {}", operation, narrow(path.wstring()), errorText(code));
}

std::wstring quoteArgument(std::wstring_view argument) {
  if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring_view::npos) {
    return std::wstring(argument);
  }
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (wchar_t c : argument) {
    if (c == L'\\') {
      ++backslashes;
      continue;
    }
    // Backslashes are literal unless a quote follows them: then each is doubled and the quote escaped.
    quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted.push_back(c);
  }
  // Before the closing quote every backslash is doubled.
  quoted.append(backslashes * 2, L'\\');
  quoted.push_back(L'"');
  return quoted;
}

std::wstring commandLine(const std::filesystem::path& program, const std::vector<std::string>& arguments) {
  std::wstring line = quoteArgument(program.wstring());
  for (const auto& argument : arguments) {
    line.push_back(L' ');
    line += quoteArgument(wide(argument));
  }
  return line;
}

Result<OwnerOnly> OwnerOnly::create() {
  // The current user's SID, written out, in a protected list that grants that user full access
  // (also to what is created inside) and nobody else anything.
  HANDLE tokenHandle = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &tokenHandle)) {
    return fail("cannot read this program's user: {}", errorText(GetLastError()));
  }
  Handle token(tokenHandle);
  DWORD size = 0;
  // This call is expected to fail; it only reports the size needed. The SID has variable length
  // and lies in the same buffer as the TOKEN_USER pointing to it, so the buffer must stay until
  // the SID is converted.
  GetTokenInformation(token.get(), TokenUser, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  if (size == 0 || !GetTokenInformation(token.get(), TokenUser, buffer.data(), size, &size)) {
    return fail("cannot read this program's user: {}", errorText(GetLastError()));
  }
  wchar_t* sid = nullptr;
  if (!ConvertSidToStringSidW(reinterpret_cast<TOKEN_USER*>(buffer.data())->User.Sid, &sid)) {
    return fail("cannot read this program's user: {}", errorText(GetLastError()));
  }
  // The P keeps the parent folder's inheritable entries out; without it they would be added to
  // this single one.
  const std::wstring sddl = std::wstring(L"D:P(A;OICI;FA;;;") + sid + L")";
  LocalFree(sid);
  OwnerOnly owner;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl.c_str(), SDDL_REVISION_1, &owner.descriptor_, nullptr)) {
    return fail("cannot make an access list: {}", errorText(GetLastError()));
  }
  owner.attributes_.nLength = sizeof owner.attributes_;
  owner.attributes_.lpSecurityDescriptor = owner.descriptor_;
  owner.attributes_.bInheritHandle = FALSE;
  return owner;
}

OwnerOnly::OwnerOnly(OwnerOnly&& other) noexcept : descriptor_(other.descriptor_), attributes_(other.attributes_) {
  // Only one object may keep the descriptor, or both destructors would free it.
  other.descriptor_ = nullptr;
  attributes_.lpSecurityDescriptor = descriptor_;
}

OwnerOnly::~OwnerOnly() {
  if (descriptor_ != nullptr) LocalFree(descriptor_);
}

Result<std::unique_ptr<NullStandardStreams>> NullStandardStreams::create() {
  std::unique_ptr<NullStandardStreams> streams(new NullStandardStreams());
  // Handles named in the attribute list must themselves be inheritable, hence TRUE here.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  streams->input_ = Handle(CreateFileW(L"NUL", GENERIC_READ, share, &inheritable, OPEN_EXISTING, 0, nullptr));
  streams->output_ = Handle(CreateFileW(L"NUL", GENERIC_WRITE, share, &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!streams->input_ || !streams->output_) return fail("cannot open the null device: {}", errorText(GetLastError()));
  streams->inherited_[0] = streams->input_.get();
  streams->inherited_[1] = streams->output_.get();
  SIZE_T size = 0;
  // A measuring call again: its failure is expected and only the size matters.
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  streams->list_.resize(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(streams->list_.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size)) {
    return fail("cannot prepare a program's start: {}", errorText(GetLastError()));
  }
  // Set only once the list is initialised, because the destructor must not delete one that never
  // was.
  streams->listReady_ = true;
  // The list keeps a pointer to the handle array, not a copy, so the array is a member of this
  // heap-allocated object, whose address stays fixed.
  if (!UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, streams->inherited_,
                                 sizeof streams->inherited_, nullptr, nullptr)) {
    return fail("cannot prepare a program's start: {}", errorText(GetLastError()));
  }
  STARTUPINFOEXW& startup = streams->startup_;
  // The size is that of the extended structure, which tells CreateProcessW that an attribute list
  // follows the ordinary fields.
  startup.StartupInfo.cb = sizeof startup;
  startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
  startup.StartupInfo.hStdInput = streams->input_.get();
  startup.StartupInfo.hStdOutput = streams->output_.get();
  startup.StartupInfo.hStdError = streams->output_.get();
  startup.lpAttributeList = attributes;
  return streams;
}

// This body runs before the members are destroyed, so the list's memory still exists here and the
// handles close afterwards.
NullStandardStreams::~NullStandardStreams() {
  if (listReady_) DeleteProcThreadAttributeList(reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(list_.data()));
}

}  // namespace quorvel::platform::win32
