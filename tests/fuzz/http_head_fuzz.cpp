// Fuzz entry for browser mode's request heads: the input is read as a head (the request line and
// header lines, without the blank line that ends them), then its body length, headers and query
// are looked up, and the whole input is percent-decoded both ways. Nothing may crash, hang or
// grow beyond the input.
#include <cstdint>
#include <string_view>

#include "shell/http_server.hpp"

using namespace quorvel::shell::http;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Limits limits;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto request = parseRequestHead(text, limits);
  if (request) {
    if (request->headers.size() > limits.maxHeaders || request->path.size() > size) __builtin_trap();
    (void)declaredBodyLength(*request);
    (void)request->header("content-length");
    (void)request->param("token");
  } else if (request.error().status != 400 && request.error().status != 431) {
    __builtin_trap();
  }
  for (bool plusIsSpace : {false, true}) {
    auto decoded = percentDecode(text, plusIsSpace);
    if (decoded && decoded->size() > size) __builtin_trap();
  }
  return 0;
}
