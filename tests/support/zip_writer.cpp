/*
 * Builds a zip archive in one pass over its entries. Each entry's local header, name and data go
 * straight to the archive, while its central directory record collects in a second string; that
 * string and the end record follow the last entry. Data is compressed before its header is
 * written, so the header can carry the final sizes. Names are written as given, duplicates
 * included.
 */
#include "support/zip_writer.hpp"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace quorvel::testing {

namespace {

// Zip numbers are little-endian, so the low byte goes first: 0x4b50 becomes the bytes 50 4B, the
// letters "PK".
void put16(std::string& out, std::uint32_t value) {
  out += static_cast<char>(value & 0xFF);
  out += static_cast<char>((value >> 8) & 0xFF);
}

void put32(std::string& out, std::uint32_t value) {
  put16(out, value & 0xFFFF);
  put16(out, value >> 16);
}

std::string deflateRaw(const std::string& content, int level) {
  z_stream stream{};
  // Negative window bits ask for a bare deflate stream without zlib's header and checksum, the
  // form zip method 8 holds; the CRC travels in the headers instead.
  if (deflateInit2(&stream, level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK)
    throw std::runtime_error("deflateInit2");
  // The buffer has zlib's upper bound for this input, so a single call with Z_FINISH can complete
  // the stream, and any status but Z_STREAM_END is a failure. The unused tail is cut off
  // afterwards.
  std::string out(deflateBound(&stream, static_cast<uLong>(content.size())), '\0');
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(content.data()));
  stream.avail_in = static_cast<uInt>(content.size());
  stream.next_out = reinterpret_cast<Bytef*>(out.data());
  stream.avail_out = static_cast<uInt>(out.size());
  int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) throw std::runtime_error("deflate");
  return out;
}

}  // namespace

std::string writeZip(const std::vector<ZipEntry>& entries, std::string_view comment) {
  std::string archive, directory;
  for (const ZipEntry& entry : entries) {
    const auto crc = static_cast<std::uint32_t>(
        crc32(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(entry.content.data()),
              static_cast<uInt>(entry.content.size())));
    const std::string data = entry.deflate ? deflateRaw(entry.content, entry.level) : entry.content;
    // The offset is read before this entry's header is appended. A first entry named "a" with 3
    // stored bytes takes 30 + 1 + 3 bytes, so the second one's offset is 34.
    const std::uint32_t method = entry.deflate ? 8 : 0, offset = static_cast<std::uint32_t>(archive.size());
    // Local header and directory record share this run of fields in the same order; writing both
    // from one place keeps them in agreement.
    auto common = [&](std::string& out) {
      put16(out, 20);      // version needed to extract: 2.0
      put16(out, 0);       // flags
      put16(out, method);
      put16(out, 0);       // time
      put16(out, 0x21);    // date: 1 January 1980
      put32(out, crc);
      put32(out, static_cast<std::uint32_t>(data.size()));
      put32(out, static_cast<std::uint32_t>(entry.content.size()));
      put16(out, static_cast<std::uint32_t>(entry.name.size()));
      put16(out, 0);       // extra field length
    };
    put32(archive, 0x04034b50);
    common(archive);
    archive += entry.name;
    archive += data;

    put32(directory, 0x02014b50);
    put16(directory, 20);  // version made by
    common(directory);
    put16(directory, 0);   // comment length
    put16(directory, 0);   // disk number start
    put16(directory, 0);   // internal attributes
    put32(directory, 0);   // external attributes
    put32(directory, offset);
    directory += entry.name;
  }
  // Must be taken before the directory is appended, since the end record points to where the
  // directory starts.
  const auto directoryOffset = static_cast<std::uint32_t>(archive.size());
  archive += directory;
  put32(archive, 0x06054b50);
  put16(archive, 0);  // this disk
  put16(archive, 0);  // the disk of the central directory
  // The count is written twice, for this disk and for the whole archive, which are the same with
  // one disk. Each field has 16 bits, so 65,535 entries is the most it can express.
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put16(archive, static_cast<std::uint32_t>(entries.size()));
  put32(archive, static_cast<std::uint32_t>(directory.size()));
  put32(archive, directoryOffset);
  put16(archive, static_cast<std::uint32_t>(comment.size()));
  archive += comment;
  return archive;
}

}  // namespace quorvel::testing
