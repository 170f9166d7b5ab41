// Reading of zip archives held in memory (the container of .xlsx workbooks), with zlib inflating
// the entries.
//
// Hand-written rather than a library: no zip library has a MinGW-w64 build among Debian's
// packages, and the Windows build must read workbooks the same way as the Linux one. It reads
// only what a workbook needs: one disk, no ZIP64, no encryption, entries stored or deflated.
//
// An archive comes from outside, so every offset and length read from it is checked against the
// archive's size before use, and an entry's inflated bytes are checked against the sizes and the
// CRC-32 its directory record gives. Bounds on how much may be inflated belong to the caller,
// which sees the bytes chunk by chunk and stops the inflating by returning an error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace quorvel::imports::zip {

struct Entry {
  std::string name;
  std::uint16_t flags = 0;   // general purpose bit flag
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;  // inflated size, as the directory gives it
  std::uint64_t localHeaderOffset = 0;
};

// Receives the inflated bytes of an entry in pieces; an error stops the inflating and is
// returned unchanged by Archive::inflate.
using ChunkSink = std::function<Result<void>(std::string_view chunk)>;

class Archive {
 public:
  // Reads the end record and the central directory of the archive in `bytes`, which must outlive
  // the Archive. Errors: "the file is not a zip archive" when no end record is found, "the zip
  // archive is damaged: ..." or "... is not supported" otherwise; an archive with two entries of
  // one name, or of names that differ only in ASCII case, is refused.
  static Result<Archive> open(std::string_view bytes);
  static Result<Archive> open(std::string&& bytes) = delete;  // would not outlive the Archive

  const std::vector<Entry>& entries() const { return entries_; }

  // The entry named `name`, compared without regard to ASCII case (no two entries match alike);
  // null when there is none.
  const Entry* find(std::string_view name) const;

  // Inflates an entry into `sink`, then checks its size and CRC-32 against the directory.
  Result<void> inflate(const Entry& entry, const ChunkSink& sink) const;

  // The whole content of an entry, refused beyond `maxBytes`.
  Result<std::string> read(const Entry& entry, std::size_t maxBytes) const;

 private:
  std::string_view bytes_;
  std::vector<Entry> entries_;
};

}  // namespace quorvel::imports::zip
