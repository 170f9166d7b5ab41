// The common frame of the slip readers: the import sources, the reader interface every source
// implements, and the helpers the readers share.
#pragma once

#include <bit>
#include <cstdint>
#include <cstdio>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "common/error.hpp"
#include "common/records.hpp"

namespace quorvel::imports {

// The format of an import file; exactly one of these texts (lower case).
using ImportSource = std::string;
namespace import_source {
inline constexpr std::string_view BillingsPro = "billings-pro";
inline constexpr std::string_view Clio = "clio";
inline constexpr std::string_view SageTimeslips = "sage-timeslips";
inline constexpr std::string_view TimeSolv = "timesolv";
inline constexpr std::string_view Excel = "excel";
}  // namespace import_source

bool isSupportedFormat(std::string_view format);

// The name of the program a format's files come from, as its users know it ("Clio", "Billings
// Pro", "Excel"); empty for an unknown format.
std::string_view programName(std::string_view format);

// What is wrong with an import file, told to its user: a plain sentence first ("This file is not a
// Clio export: ..."), then, on the following line, the technical reason kept for support (a
// parser's message). Callers that show the sentence split the text at its first line break.
Error fileProblem(std::string_view plain, std::string_view detail = {});
// Whether an error is told that way.
bool isFileProblem(const Error& error);

// A row as the readers see it: the texts of its fields (CSV fields, or the displayed texts of a
// sheet row's cells).
using Row = std::vector<std::string>;

// True when the row has no fields or every field is blank after trimming white space.
bool isEmptyRow(const Row& row);

// Why a read produced no slip: a row that holds nothing (skip it and read on), the end of the
// input, or a failure that ends the import. `error` carries "empty row", "EOF" or the failure.
enum class ReadStop { EmptyRow, EndOfInput, Failed };
struct ReadFailure {
  ReadStop kind;
  Error error;
};
using ReadResult = std::expected<Slip, ReadFailure>;
using ReadStatus = std::expected<void, ReadFailure>;

ReadFailure emptyRow();
ReadFailure endOfInput();
ReadFailure readFailed(Error error);

class Reader {
 public:
  virtual ~Reader() = default;
  // Reads the next slip of the file, in file order, into `slip`, which arrives as a default
  // slip: an import fills the slip where its list keeps it instead of moving it there. On a
  // stop, `slip` holds whatever the reader had set.
  virtual ReadStatus ReadInto(Slip& slip) = 0;
  // The same, answering the slip.
  ReadResult Read() {
    Slip slip;
    if (auto read = ReadInto(slip); !read) return std::unexpected(std::move(read.error()));
    return slip;
  }
  // Releases the file; a second call does nothing.
  virtual Result<void> Close() = 0;
  // How much of the file has been read so far, from 0 to 1; 0 when the reader cannot tell.
  virtual double FractionRead() const { return 0; }
};

// An import file opened for reading; closes itself when dropped.
class ImportFile {
 public:
  static Result<std::unique_ptr<ImportFile>> open(const std::string& path);
  // Takes over a stream that is already open (a memory stream in tests).
  static std::unique_ptr<ImportFile> adopt(std::FILE* file) { return std::unique_ptr<ImportFile>(new ImportFile(file)); }
  ~ImportFile();
  ImportFile(const ImportFile&) = delete;
  ImportFile& operator=(const ImportFile&) = delete;

  // Up to `size` bytes into `buffer`; 0 at the end of the file. An error when reading fails.
  Result<std::size_t> read(char* buffer, std::size_t size);
  // The rest of the file, refused when it holds more than `limit` bytes.
  Result<std::string> readAll(std::size_t limit);
  Result<void> close();
  bool isOpen() const { return file_ != nullptr; }
  // The share of the file read so far, from 0 to 1; 0 when its size is not known.
  double fractionRead() const;

 private:
  explicit ImportFile(std::FILE* file);
  std::FILE* file_;
  std::uint64_t size_ = 0;  // 0: not known
  std::uint64_t read_ = 0;
};

// Prices a slip from a rate list by its date; the rate stays as it is when no period holds it.
void priceFrom(const RatePeriods& periods, Slip& slip);

// A memo of the values of up to `Capacity` keys, for the few hundred dates the rows of one file
// repeat many times over. Open addressing over twice as many slots as keys; a lookup looks at a
// bounded number of slots, so keys that a hostile file makes collide cost a fresh computation each,
// never a long search.
template <typename Key, typename Value, std::size_t Capacity>
class BoundedMemo {
 public:
  // The value of `key`, computed by `compute` when the memo does not hold it (and kept while there
  // is room). `hash` is the key's hash; `key` compares equal to a stored Key.
  template <typename Probe, typename Compute>
  Value get(const Probe& key, std::uint64_t hash, Compute&& compute) {
    if (slots_.empty()) slots_.assign(kSlots, 0);
    std::size_t at = static_cast<std::size_t>(hash) & (kSlots - 1);
    for (std::size_t probe = 0; probe < kMaxProbes; ++probe, at = (at + 1) & (kSlots - 1)) {
      const std::uint32_t slot = slots_[at];
      if (slot == 0) {
        Value value = compute();
        if (entries_.size() < Capacity) {
          entries_.push_back(Entry{Key(key), value});
          slots_[at] = static_cast<std::uint32_t>(entries_.size());
        }
        return value;
      }
      if (entries_[slot - 1].key == key) return entries_[slot - 1].value;
    }
    return compute();
  }

  std::size_t size() const { return entries_.size(); }

 private:
  static constexpr std::size_t kSlots = 2 * std::bit_ceil(Capacity);
  static constexpr std::size_t kMaxProbes = 16;
  struct Entry {
    Key key;
    Value value;
  };
  std::vector<Entry> entries_;
  std::vector<std::uint32_t> slots_;  // an entry's position plus one; 0 for an empty slot
};

// Mixes the bits of a 64-bit word so that every bit of it reaches the low bits a table index takes.
inline std::uint64_t mixBits(std::uint64_t word) {
  word ^= word >> 33;
  word *= 0xff51afd7ed558ccdULL;
  word ^= word >> 33;
  return word;
}

// priceFrom for the rows of one file: the list is searched once for each date, up to a bounded
// number of dates.
class RateCache {
 public:
  explicit RateCache(RatePeriods periods) : periods_(std::move(periods)) {}
  void price(Slip& slip);
  static constexpr std::size_t maxDates = 4096;

 private:
  RatePeriods periods_;
  BoundedMemo<TimePoint, std::optional<float>, maxDates> known_;
};

// A whole-field decimal number (optional sign, digits, optional point and exponent) in single
// precision; nothing for any other text ("$25.00", "1,250.00", " 3").
std::optional<float> parseNumber(std::string_view text);

// A date read with the free-form date parser; the zero point in time when it cannot be read.
TimePoint parseDateOrZero(std::string_view text);

// parseDateOrZero for the rows of one file, which repeat a few hundred dates many times over:
// each text is parsed once (a local date asks the system for its zone offset, which costs a look
// at the zone file), up to a bounded number of texts.
class DateCache {
 public:
  TimePoint parse(std::string_view text);
  static constexpr std::size_t maxTexts = 4096;

 private:
  BoundedMemo<std::string, TimePoint, maxTexts> known_;
};

}  // namespace quorvel::imports
