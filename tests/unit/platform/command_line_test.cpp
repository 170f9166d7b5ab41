// Windows command lines: each argument must reach the started program exactly as given, however
// it is made of spaces, quotes and backslashes (the system's own parser reads them back here).
#include <gtest/gtest.h>

#include "platform/windows/win32.hpp"

#include <shellapi.h>

namespace quorvel::platform::win32 {
namespace {

TEST(CommandLine, EveryArgumentIsReadBackUnchanged) {
  const std::vector<std::string> arguments = {
      "plain", "", "two words", "a\"quote", "trailing\\", "C:\\Program Files\\Quorvel\\", "\\\\server\\share",
      "back\\\\\"slashes", "tab\there", "--", "v3.4.0", "-x", "ünïcödé"};
  const std::wstring line = commandLine(L"C:\\Program Files\\Quorvel\\QuorvelUpdater.exe", arguments);
  int count = 0;
  wchar_t** parsed = CommandLineToArgvW(line.c_str(), &count);
  ASSERT_NE(parsed, nullptr);
  ASSERT_EQ(count, static_cast<int>(arguments.size()) + 1) << narrow(line);
  EXPECT_EQ(narrow(parsed[0]), "C:\\Program Files\\Quorvel\\QuorvelUpdater.exe");
  for (std::size_t i = 0; i < arguments.size(); ++i) EXPECT_EQ(narrow(parsed[i + 1]), arguments[i]) << i;
  LocalFree(parsed);
}

}  // namespace
}  // namespace quorvel::platform::win32
