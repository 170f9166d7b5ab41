// Setting and removing environment variables in tests, the same way on every system.
#pragma once

#include <cstdlib>
#include <optional>
#include <string>

namespace quorvel::testing {

// Sets the variable, or removes it when `value` is empty (nullopt).
inline void setEnvironment(const char* name, const std::optional<std::string>& value) {
#ifdef _WIN32
  // An empty value removes the variable on Windows.
  _putenv_s(name, value ? value->c_str() : "");
#else
  if (value) {
    setenv(name, value->c_str(), 1);
  } else {
    unsetenv(name);
  }
#endif
}

inline std::optional<std::string> environment(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

}  // namespace quorvel::testing
