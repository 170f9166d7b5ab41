/*
 * Reads zip archives from a byte range in memory by walking their records directly, with zlib for
 * the deflated data. Opening searches backwards for the end record, follows it to the central
 * directory and builds the entry list from there, refusing ambiguous names. An entry from that
 * list then leads inflate to its local header and data, which pass in chunks through one counting
 * and checksumming step to the caller's sink; read is such a sink, gathering the chunks in a
 * string. Every offset and length is checked against the bytes at hand before it is used.
 */
#include "imports/zip_reader.hpp"

#include <zlib.h>

#include <algorithm>
#include <array>

namespace quorvel::imports::zip {

namespace {

constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kCentralSignature = 0x02014b50;
constexpr std::uint32_t kLocalSignature = 0x04034b50;
constexpr std::size_t kEndSize = 22;
constexpr std::size_t kCentralSize = 46;
constexpr std::size_t kLocalSize = 30;
constexpr std::size_t kMaxComment = 0xFFFF;
constexpr std::size_t kChunk = 64 * 1024;

// Names from the archive as they appear in an error: cut short, as they may be long.
std::string clip(std::string_view text) {
  // The cut moves back while it falls on a UTF-8 continuation byte, so no character is split: with
  // a two-byte character at bytes 79 and 80, the cut becomes 79.
  std::size_t cut = 80;
  if (text.size() <= cut) return std::string(text);
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

// Little-endian fields; the caller has checked that they lie inside `bytes`.
std::uint16_t u16(std::string_view bytes, std::size_t at) {
  // Through unsigned char, as a plain char of 0x80 or more may be negative and would spread its
  // sign over the high byte. Bytes 50 4B give 0x4B50.
  return static_cast<std::uint16_t>(static_cast<unsigned char>(bytes[at]) |
                                    static_cast<unsigned char>(bytes[at + 1]) << 8);
}
std::uint32_t u32(std::string_view bytes, std::size_t at) {
  // The high half is widened before the shift: a 16-bit value would be promoted to int, which
  // 0x8000 shifted by 16 overflows.
  return static_cast<std::uint32_t>(u16(bytes, at)) | static_cast<std::uint32_t>(u16(bytes, at + 2)) << 16;
}

std::unexpected<Error> damaged(std::string_view what) { return fail("the zip archive is damaged: {}", what); }

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

// The sizes must be compared first, since std::equal reads as many characters of b as a has.
bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

// Ends the zlib stream on every way out of inflate, early returns included, but only once
// inflateInit2 has succeeded and ready is set.
struct Inflater {
  z_stream stream{};
  bool ready = false;
  ~Inflater() {
    if (ready) inflateEnd(&stream);
  }
};

}  // namespace

Result<Archive> Archive::open(std::string_view bytes) {
  if (bytes.size() < kEndSize) return fail("the file is not a zip archive");

  // The end record is the last 22 bytes, or comes before a comment of at most 65,535 bytes. A
  // signature inside the comment is passed over: the record's comment length must reach the end.
  std::size_t end = std::string_view::npos;
  bool sawSignature = false;
  const std::size_t last = bytes.size() - kEndSize;
  const std::size_t first = last > kMaxComment ? last - kMaxComment : 0;
  // The test comes before the decrement, so offsets run from last down to first inclusive without
  // wrapping below 0. In a file of 100 bytes, last is 78 and first is 0: 78 is tried first and 0
  // at the end.
  for (std::size_t at = last + 1; at-- > first;) {
    if (u32(bytes, at) != kEndSignature) continue;
    sawSignature = true;
    if (at + kEndSize + u16(bytes, at + 20) == bytes.size()) {
      end = at;
      break;
    }
  }
  if (end == std::string_view::npos) {
    if (sawSignature) return damaged("its end record does not match the end of the file");
    return fail("the file is not a zip archive");
  }

  const std::uint16_t disk = u16(bytes, end + 4), directoryDisk = u16(bytes, end + 6);
  const std::uint16_t entriesHere = u16(bytes, end + 8), entryCount = u16(bytes, end + 10);
  const std::uint32_t directorySize = u32(bytes, end + 12), directoryOffset = u32(bytes, end + 16);
  // All ones in a field mean that the real value is in a ZIP64 record. This is tested before the
  // range check below, which would otherwise report such an offset as damage.
  if (entryCount == 0xFFFF || entriesHere == 0xFFFF || directorySize == 0xFFFFFFFF || directoryOffset == 0xFFFFFFFF)
    return fail("ZIP64 archives are not supported");
  if (disk != 0 || directoryDisk != 0 || entriesHere != entryCount)
    return fail("zip archives spanning several disks are not supported");
  // Added in 64 bits, as two 32-bit values could wrap round. Once this holds, the whole directory
  // lies before the end record.
  if (std::uint64_t{directoryOffset} + directorySize > end)
    return damaged("its central directory lies outside the archive");

  Archive archive;
  archive.bytes_ = bytes;
  // The count is merely claimed, while each record takes at least 46 bytes: 60,000 entries claimed
  // in a directory of 460 bytes reserve room for 10.
  archive.entries_.reserve(std::min<std::size_t>(entryCount, directorySize / kCentralSize));
  std::size_t at = directoryOffset;
  const std::size_t directoryEnd = std::size_t{directoryOffset} + directorySize;
  for (std::size_t i = 0; i < entryCount; ++i) {
    // The subtraction cannot wrap: at starts no later than directoryEnd and advances only by a
    // record size found to fit.
    if (directoryEnd - at < kCentralSize || u32(bytes, at) != kCentralSignature)
      return damaged(fmt::format("its central directory ends after {} of {} entries", i, entryCount));
    const std::size_t nameLength = u16(bytes, at + 28), extraLength = u16(bytes, at + 30),
                      commentLength = u16(bytes, at + 32);
    const std::size_t recordSize = kCentralSize + nameLength + extraLength + commentLength;
    if (directoryEnd - at < recordSize)
      return damaged(fmt::format("its central directory ends inside entry {}", i + 1));
    Entry entry;
    entry.flags = u16(bytes, at + 8);
    entry.method = u16(bytes, at + 10);
    entry.crc32 = u32(bytes, at + 16);
    entry.compressedSize = u32(bytes, at + 20);
    entry.size = u32(bytes, at + 24);
    entry.localHeaderOffset = u32(bytes, at + 42);
    entry.name = std::string(bytes.substr(at + kCentralSize, nameLength));
    const std::uint16_t startDisk = u16(bytes, at + 34);
    if (entry.compressedSize == 0xFFFFFFFF || entry.size == 0xFFFFFFFF || entry.localHeaderOffset == 0xFFFFFFFF ||
        startDisk == 0xFFFF)
      return fail("entry {} is stored as ZIP64, which is not supported", clip(entry.name));
    if (startDisk != 0) return fail("zip archives spanning several disks are not supported");
    archive.entries_.push_back(std::move(entry));
    at += recordSize;
  }

  // Readers differ in which of two such entries they take (the first or the last, matched with
  // or without regard to case), so one file would read differently in another program: such an
  // archive is refused.
  std::vector<std::pair<std::string, const Entry*>> byName;
  // The pointers stay valid because entries_ no longer grows from here on.
  byName.reserve(archive.entries_.size());
  for (const Entry& entry : archive.entries_) {
    std::string folded = entry.name;
    for (char& c : folded) c = lowerAscii(c);
    byName.emplace_back(std::move(folded), &entry);
  }
  // Sorting by folded name brings clashing names side by side, so comparing neighbours is enough:
  // "A.xml" and "a.xml" both fold to "a.xml".
  std::sort(byName.begin(), byName.end());
  for (std::size_t i = 1; i < byName.size(); ++i) {
    if (byName[i - 1].first != byName[i].first) continue;
    const std::string& first = byName[i - 1].second->name;
    const std::string& second = byName[i].second->name;
    if (first == second) return fail("the zip archive holds two entries named {}", clip(first));
    return fail("the zip archive holds entries {} and {}, whose names differ only in case", clip(first), clip(second));
  }
  return archive;
}

const Entry* Archive::find(std::string_view name) const {
  for (const Entry& entry : entries_)
    if (sameIgnoringCase(entry.name, name)) return &entry;
  return nullptr;
}

Result<void> Archive::inflate(const Entry& entry, const ChunkSink& sink) const {
  const std::string name = clip(entry.name);
  if (entry.flags & 0x0001) return fail("entry {} is encrypted, which is not supported", name);
  if (entry.method != 0 && entry.method != 8)
    return fail("entry {} is compressed with method {}, which is not supported", name, entry.method);

  // The data follow the local header, whose name and extra field may differ in length from the
  // central directory's record.
  const std::uint64_t local = entry.localHeaderOffset;
  // The order matters: the subtraction needs local within the archive, and reading the signature
  // needs the 30 bytes to be there.
  if (local > bytes_.size() || bytes_.size() - local < kLocalSize || u32(bytes_, local) != kLocalSignature)
    return damaged(fmt::format("the local header of entry {} is missing", name));
  const std::size_t nameLength = u16(bytes_, local + 26), extraLength = u16(bytes_, local + 28);
  const std::uint64_t dataStart = local + kLocalSize + nameLength + extraLength;
  if (dataStart > bytes_.size() || bytes_.size() - dataStart < entry.compressedSize)
    return damaged(fmt::format("the data of entry {} lie outside the archive", name));
  if (bytes_.substr(local + kLocalSize, nameLength) != entry.name)
    return damaged(fmt::format("the local header of entry {} names another entry", name));
  const std::string_view data = bytes_.substr(dataStart, entry.compressedSize);

  std::uint64_t total = 0;
  uLong crc = crc32(0, nullptr, 0);
  // Both methods deliver through here. The count is checked before the sink is called, so the sink
  // never gets more than entry.size bytes: for a size of 70,000, a second chunk of 65,536 is
  // refused.
  auto deliver = [&](const char* chunk, std::size_t size) -> Result<void> {
    total += size;
    if (total > entry.size)
      return damaged(fmt::format("entry {} inflates to more than the {} bytes its directory record gives", name,
                                 entry.size));
    crc = crc32(crc, reinterpret_cast<const Bytef*>(chunk), static_cast<uInt>(size));
    return sink(std::string_view(chunk, size));
  };

  if (entry.method == 0) {
    if (entry.compressedSize != entry.size)
      return damaged(fmt::format("entry {} is stored, yet its two sizes differ", name));
    for (std::size_t offset = 0; offset < data.size(); offset += kChunk) {
      auto delivered = deliver(data.data() + offset, std::min(kChunk, data.size() - offset));
      if (!delivered) return delivered;
    }
  } else {
    Inflater inflater;
    // Negative window bits select raw deflate, as zip entries have no zlib header or trailer; the
    // CRC-32 is therefore computed in deliver.
    if (inflateInit2(&inflater.stream, -MAX_WBITS) != Z_OK) return fail("cannot inflate entry {}", name);
    inflater.ready = true;
    inflater.stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    inflater.stream.avail_in = static_cast<uInt>(data.size());  // below 4 GiB: no ZIP64
    std::array<char, kChunk> buffer;
    for (;;) {
      // The buffer is reused each round, so a sink must copy what it wants to keep.
      inflater.stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
      inflater.stream.avail_out = static_cast<uInt>(buffer.size());
      const int status = ::inflate(&inflater.stream, Z_NO_FLUSH);
      const std::size_t produced = buffer.size() - inflater.stream.avail_out;
      // Output is delivered before the status is examined, since the call that returns
      // Z_STREAM_END may also produce the last bytes.
      if (produced > 0) {
        auto delivered = deliver(buffer.data(), produced);
        if (!delivered) return delivered;
      }
      if (status == Z_STREAM_END) break;
      // With all of the input given and fresh room for output, no progress means the data end early.
      if (status == Z_BUF_ERROR) return damaged(fmt::format("the compressed data of entry {} end early", name));
      if (status != Z_OK)
        return damaged(fmt::format("the compressed data of entry {} are not valid ({})", name,
                                   inflater.stream.msg ? inflater.stream.msg : "inflate failed"));
    }
  }
  // Too many bytes were stopped in deliver, so this catches too few.
  if (total != entry.size)
    return damaged(fmt::format("entry {} inflates to {} bytes, but its directory record gives {}", name, total,
                               entry.size));
  // Known only after the last chunk: the sink has had all the bytes by now, and a caller must
  // discard them on this error.
  if (crc != entry.crc32) return damaged(fmt::format("entry {} fails its CRC-32 check", name));
  return {};
}

Result<std::string> Archive::read(const Entry& entry, std::size_t maxBytes) const {
  std::string content;
  auto inflated = inflate(entry, [&](std::string_view chunk) -> Result<void> {
    // The content never exceeds maxBytes, so the subtraction cannot wrap, as adding the sizes
    // might. With a limit of 100,000 and 65,536 bytes held, a chunk may bring at most 34,464.
    if (chunk.size() > maxBytes - content.size())
      return fail("entry {} inflates to more than {} bytes", clip(entry.name), maxBytes);
    content.append(chunk);
    return {};
  });
  if (!inflated) return std::unexpected(inflated.error());
  return content;
}

}  // namespace quorvel::imports::zip
