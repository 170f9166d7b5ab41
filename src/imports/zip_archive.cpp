#include "imports/zip_archive.hpp"

#include <zip.h>

#include <algorithm>
#include <array>
#include <mutex>

namespace quorvel::imports::zip {

namespace {

constexpr std::size_t kEndRecordSize = 22;
constexpr std::size_t kChunk = 64 * 1024;

// Names from the archive as they appear in an error: cut short, as they may be long.
std::string clip(std::string_view text) {
  std::size_t cut = 80;
  if (text.size() <= cut) return std::string(text);
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lowerAscii(x) == lowerAscii(y); });
}

struct ZipCloser {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipHandle = std::unique_ptr<zip_t, ZipCloser>;

struct FileCloser {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};

struct ErrorHolder {
  zip_error_t error;
  ErrorHolder() { zip_error_init(&error); }
  ~ErrorHolder() { zip_error_fini(&error); }
};

// What libzip reports, in our words where the cause is plain; `entry` names the entry being read.
Error describe(zip_error_t* error, std::string_view entry = {}, bool hasEndRecord = false) {
  const std::string name = clip(entry);
  switch (zip_error_code_zip(error)) {
    case ZIP_ER_NOZIP:
      // libzip says so too of an archive whose directory points outside it.
      if (hasEndRecord) return Error{"the zip archive is damaged: its directory does not fit the archive"};
      return Error{"the file is not a zip archive"};
    case ZIP_ER_MULTIDISK:
      return Error{"zip archives spanning several disks are not supported"};
    case ZIP_ER_INCONS:
      if (!entry.empty())
        return Error{fmt::format("the zip archive is damaged: entry {} does not match its directory record", name)};
      return Error{"the zip archive is damaged: its central directory and its entries' local headers disagree"};
    case ZIP_ER_CRC:
      return Error{fmt::format("the zip archive is damaged: entry {} fails its CRC-32 check", name)};
    case ZIP_ER_ZLIB:
    case ZIP_ER_COMPRESSED_DATA:
      return Error{fmt::format("the zip archive is damaged: the compressed data of entry {} are not valid", name)};
    case ZIP_ER_EOF:
    case ZIP_ER_READ:
    case ZIP_ER_SEEK:
      if (!entry.empty())
        return Error{fmt::format("the zip archive is damaged: the data of entry {} lie outside the archive", name)};
      break;
    default:
      break;
  }
  return Error{fmt::format("the zip archive is damaged: {}", zip_error_strerror(error))};
}

// Opens the archive in `bytes` with libzip; null with `error` set when it cannot.
ZipHandle openWith(std::string_view bytes, int flags, ErrorHolder& error) {
  zip_source_t* source = zip_source_buffer_create(bytes.data(), bytes.size(), 0, &error.error);
  if (source == nullptr) return nullptr;
  zip_t* archive = zip_open_from_source(source, flags, &error.error);
  if (archive == nullptr) zip_source_free(source);
  return ZipHandle(archive);
}

}  // namespace

struct Archive::State {
  ZipHandle zip;
  std::vector<Entry> entries;
  std::mutex reading;  // libzip reads all entries through one source
};

Archive::Archive(std::unique_ptr<State> state) : state_(std::move(state)) {}
Archive::Archive(Archive&&) noexcept = default;
Archive& Archive::operator=(Archive&&) noexcept = default;
Archive::~Archive() = default;

const std::vector<Entry>& Archive::entries() const { return state_->entries; }

Result<Archive> Archive::open(std::string_view bytes) {
  // libzip takes an empty source for an empty archive; anything shorter than an end record is no
  // archive at all.
  if (bytes.size() < kEndRecordSize) return fail("the file is not a zip archive");

  auto state = std::make_unique<State>();
  ErrorHolder error;
  // Without the consistency checks a local header whose name, sizes or CRC-32 differ from the
  // central directory's would pass.
  state->zip = openWith(bytes, ZIP_RDONLY | ZIP_CHECKCONS, error);
  if (!state->zip) {
    if (zip_error_code_zip(&error.error) != ZIP_ER_EXISTS) {
      // The end record lies in the last 65,557 bytes (22 and a comment of at most 65,535).
      const std::string_view tail = bytes.substr(bytes.size() - std::min<std::size_t>(bytes.size(), 65'557));
      const bool hasEndRecord = tail.find("PK\x05\x06") != std::string_view::npos;
      return std::unexpected(describe(&error.error, {}, hasEndRecord));
    }
    // An entry named twice: opened again without the checks, only to name it.
    ErrorHolder again;
    state->zip = openWith(bytes, ZIP_RDONLY, again);
    if (!state->zip) return std::unexpected(describe(&error.error));
  }

  const zip_int64_t count = zip_get_num_entries(state->zip.get(), 0);
  state->entries.reserve(static_cast<std::size_t>(std::max<zip_int64_t>(count, 0)));
  for (zip_int64_t i = 0; i < count; ++i) {
    zip_stat_t stat;
    zip_stat_init(&stat);
    // Names byte for byte: libzip would otherwise read names without the UTF-8 flag as CP437.
    if (zip_stat_index(state->zip.get(), static_cast<zip_uint64_t>(i), ZIP_FL_ENC_RAW, &stat) != 0)
      return std::unexpected(describe(zip_get_error(state->zip.get())));
    Entry entry;
    entry.name = stat.name != nullptr ? stat.name : "";
    entry.index = static_cast<std::uint64_t>(i);
    entry.method = static_cast<std::uint16_t>(stat.comp_method);
    entry.encrypted = stat.encryption_method != ZIP_EM_NONE;
    entry.crc32 = stat.crc;
    entry.compressedSize = stat.comp_size;
    entry.size = stat.size;
    state->entries.push_back(std::move(entry));
  }

  // Readers differ in which of two such entries they take (the first or the last, matched with
  // or without regard to case), so one file would read differently in another program: such an
  // archive is refused.
  std::vector<std::pair<std::string, const Entry*>> byName;
  byName.reserve(state->entries.size());
  for (const Entry& entry : state->entries) {
    std::string folded = entry.name;
    for (char& c : folded) c = lowerAscii(c);
    byName.emplace_back(std::move(folded), &entry);
  }
  std::sort(byName.begin(), byName.end());
  for (std::size_t i = 1; i < byName.size(); ++i) {
    if (byName[i - 1].first != byName[i].first) continue;
    const std::string& first = byName[i - 1].second->name;
    const std::string& second = byName[i].second->name;
    if (first == second) return fail("the zip archive holds two entries named {}", clip(first));
    return fail("the zip archive holds entries {} and {}, whose names differ only in case", clip(first), clip(second));
  }
  // Opened again without the checks, an archive with an entry named twice has been refused above.
  if (zip_error_code_zip(&error.error) == ZIP_ER_EXISTS) return std::unexpected(describe(&error.error));
  return Archive(std::move(state));
}

const Entry* Archive::find(std::string_view name) const {
  for (const Entry& entry : state_->entries)
    if (sameIgnoringCase(entry.name, name)) return &entry;
  return nullptr;
}

Result<void> Archive::inflate(const Entry& entry, const ChunkSink& sink) const {
  const std::string name = clip(entry.name);
  if (entry.encrypted) return fail("entry {} is encrypted, which is not supported", name);
  if (entry.method != ZIP_CM_STORE && entry.method != ZIP_CM_DEFLATE)
    return fail("entry {} is compressed with method {}, which is not supported", name, entry.method);

  std::lock_guard lock(state_->reading);
  zip_t* archive = state_->zip.get();
  std::unique_ptr<zip_file_t, FileCloser> file(zip_fopen_index(archive, entry.index, 0));
  if (!file) return std::unexpected(describe(zip_get_error(archive), entry.name));

  std::array<char, kChunk> buffer;
  std::uint64_t total = 0;
  for (;;) {
    const zip_int64_t read = zip_fread(file.get(), buffer.data(), buffer.size());
    if (read < 0) return std::unexpected(describe(zip_file_get_error(file.get()), entry.name));
    if (read == 0) break;
    total += static_cast<std::uint64_t>(read);
    // libzip checks the size only once the data end; a bomb is stopped here, at the size given.
    if (total > entry.size)
      return fail("the zip archive is damaged: entry {} inflates to more than the {} bytes its directory record gives",
                  name, entry.size);
    auto delivered = sink(std::string_view(buffer.data(), static_cast<std::size_t>(read)));
    if (!delivered) return delivered;
  }
  if (total != entry.size)
    return fail("the zip archive is damaged: entry {} inflates to {} bytes, but its directory record gives {}", name,
                total, entry.size);
  return {};
}

Result<std::string> Archive::read(const Entry& entry, std::size_t maxBytes) const {
  std::string content;
  auto inflated = inflate(entry, [&](std::string_view chunk) -> Result<void> {
    if (chunk.size() > maxBytes - content.size())
      return fail("entry {} inflates to more than {} bytes", clip(entry.name), maxBytes);
    content.append(chunk);
    return {};
  });
  if (!inflated) return std::unexpected(inflated.error());
  return content;
}

}  // namespace quorvel::imports::zip
