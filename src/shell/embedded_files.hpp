// The interface files built into the program (frontend/dist at build time), each under its
// address path ("/index.html", "/assets/index-1a2b.js") with its MIME type.
#pragma once

#include <span>
#include <string_view>

namespace quorvel::shell {

struct EmbeddedFile {
  std::string_view path;
  std::string_view mimeType;
  std::string_view bytes;
};

// Every built-in file, sorted by path. Generated at build time.
std::span<const EmbeddedFile> embeddedFiles();

// The file to answer for a request path (query and fragment already removed): the file of that
// path; "/" and any path without a file extension (an address of the interface's own router) give
// the index page; anything else (including paths with "..", "//" or a backslash), null.
const EmbeddedFile* findInterfaceFile(std::string_view path);

}  // namespace quorvel::shell
