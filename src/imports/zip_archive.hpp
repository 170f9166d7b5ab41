// Reading of zip archives held in memory (the container of .xlsx workbooks), with libzip.
//
// An archive comes from outside. libzip opens it with its consistency checks (every local header
// must agree with its central directory record in name, method, sizes and CRC-32) and checks each
// entry's CRC-32 and size as it is read. Around it, this reader:
// - refuses an archive with an entry named twice, or two entries whose names differ only in ASCII
//   case, since readers differ in which of them they take;
// - reads only entries stored or deflated and not encrypted, on every system alike (libzip may be
//   built with other methods on one system and not on another);
// - hands the inflated bytes to the caller chunk by chunk, counting them, so the caller bounds how
//   much is inflated and stops by returning an error; an entry that inflates beyond the size its
//   directory record gives is stopped there.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "common/error.hpp"

namespace quorvel::imports::zip {

struct Entry {
  std::string name;  // as stored, byte for byte
  std::uint64_t index = 0;
  std::uint16_t method = 0;  // 0 stored, 8 deflated
  bool encrypted = false;
  std::uint32_t crc32 = 0;
  std::uint64_t compressedSize = 0;
  std::uint64_t size = 0;  // inflated size, as the directory gives it
};

// Receives the inflated bytes of an entry in pieces; an error stops the inflating and is
// returned unchanged by Archive::inflate.
using ChunkSink = std::function<Result<void>(std::string_view chunk)>;

class Archive {
 public:
  // Opens the archive in `bytes`, which must outlive the Archive. Errors: "the file is not a zip
  // archive", "the zip archive is damaged: ..." or "... is not supported"; an archive with two
  // entries of one name, or of names that differ only in ASCII case, is refused.
  static Result<Archive> open(std::string_view bytes);
  static Result<Archive> open(std::string&& bytes) = delete;  // would not outlive the Archive

  Archive(Archive&&) noexcept;
  Archive& operator=(Archive&&) noexcept;
  ~Archive();

  const std::vector<Entry>& entries() const;

  // The entry named `name`, compared without regard to ASCII case (no two entries match alike);
  // null when there is none.
  const Entry* find(std::string_view name) const;

  // Inflates an entry into `sink`; its size and CRC-32 are checked against the directory. Calls
  // from several threads take turns.
  Result<void> inflate(const Entry& entry, const ChunkSink& sink) const;

  // The whole content of an entry, refused beyond `maxBytes`.
  Result<std::string> read(const Entry& entry, std::size_t maxBytes) const;

 private:
  struct State;
  explicit Archive(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace quorvel::imports::zip
