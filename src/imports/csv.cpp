/*
 * Turns a stream of bytes into CSV rows in two stages. The reader passes bytes on and adds a line
 * feed after each carriage return that lacks one; the parser takes its chunks and splits them into
 * fields. Each call of next() gives one row, an empty optional at the end, or an error. After an
 * error or the end, further calls give the empty optional, so the caller must heed the first
 * error. A failure of the source is kept apart from the normal end of input all the way up.
 */
#include "imports/csv.hpp"

#include <algorithm>
#include <cstring>

#include "common/logging.hpp"

namespace quorvel::imports {

using logging::kv;

namespace {
constexpr std::size_t chunkSize = 1 << 16;
}

LineEndingReplacementReader::LineEndingReplacementReader(ByteSource inner)
    : inner_(std::move(inner)), buffer_(chunkSize) {}

// Shows the next byte without taking it. The source is asked only when the buffer is used up, and
// its end or failure is remembered, so it is not called again afterwards.
Result<char> LineEndingReplacementReader::peekByte() {
  if (position_ < filled_) return buffer_[position_];
  if (failure_) return std::unexpected(*failure_);
  if (ended_) return std::unexpected(Error{"EOF"});
  auto got = inner_(buffer_.data(), buffer_.size());
  if (!got) {
    failure_ = got.error();
    return std::unexpected(*failure_);
  }
  position_ = 0;
  filled_ = *got;
  // A read of zero bytes counts as the end, so the source may return zero only when it has nothing
  // more.
  if (filled_ == 0) {
    ended_ = true;
    return std::unexpected(Error{"EOF"});
  }
  return buffer_[0];
}

Result<char> LineEndingReplacementReader::nextByte() {
  auto byte = peekByte();
  if (byte) ++position_;
  return byte;
}

// A chunk can carry both bytes and an error; the bytes came before the error and must be used
// first.
LineEndingReplacementReader::Chunk LineEndingReplacementReader::Read(char* buffer, std::size_t size) {
  Chunk chunk;
  if (size == 0) return chunk;
  // The carriage return filled the last place of the previous buffer, so its line feed goes first
  // in this one.
  if (pendingLineFeed_) {
    buffer[chunk.placed++] = '\n';
    pendingLineFeed_ = false;
  }
  while (chunk.placed < size) {
    // Bytes up to the next carriage return go across at once.
    if (position_ < filled_) {
      const std::size_t available = std::min(filled_ - position_, size - chunk.placed);
      const char* from = buffer_.data() + position_;
      const void* cr = std::memchr(from, '\r', available);
      // When the next byte is itself a carriage return the run is zero, and the byte-by-byte path
      // below handles it.
      const std::size_t run = cr != nullptr ? static_cast<std::size_t>(static_cast<const char*>(cr) - from) : available;
      if (run > 0) {
        std::memcpy(buffer + chunk.placed, from, run);
        chunk.placed += run;
        position_ += run;
        continue;
      }
    }
    auto byte = nextByte();
    if (!byte) {
      if (!isEndOfInput(byte.error())) {
        logging::GetLogger("Import").Error("Failed to read byte", kv("error", byte.error().message));
      }
      chunk.error = byte.error();
      return chunk;
    }
    buffer[chunk.placed++] = *byte;
    if (*byte != '\r') continue;
    auto following = peekByte();
    // "a\rb" becomes "a\r\nb", "a\r\n" stays as it is, and a carriage return at the very end gets
    // its line feed. After a read failure none is added; the failure comes back with the next byte
    // asked for.
    const bool addLineFeed = following ? *following != '\n' : isEndOfInput(following.error());
    if (!addLineFeed) continue;
    if (chunk.placed < size) {
      buffer[chunk.placed++] = '\n';
    } else {
      pendingLineFeed_ = true;
    }
  }
  return chunk;
}

CsvParser::CsvParser(ByteSource source, char separator, bool equalFieldCounts)
    : reader_(std::move(source)), separator_(separator), equalFieldCounts_(equalFieldCounts), buffer_(chunkSize) {
  // The separator stops a run only outside quotes; inside them it is ordinary text.
  for (unsigned char stop : {'"', '\n', '\r'}) quotedStops_[stop] = unquotedStops_[stop] = true;
  unquotedStops_[static_cast<unsigned char>(separator)] = true;
}

// Gives the next byte without taking it, or -1 when nothing is left. Bytes that arrive together
// with an error are still handed out, and -1 follows once they are used up.
int CsvParser::refill() {
  while (position_ == filled_) {
    if (ended_) return -1;
    auto chunk = reader_.Read(buffer_.data(), buffer_.size());
    position_ = 0;
    filled_ = chunk.placed;
    if (chunk.error) {
      ended_ = true;
      if (!isEndOfInput(*chunk.error)) failure_ = chunk.error;
    }
  }
  // The cast keeps a byte of 0xFF from looking like the -1 of the end.
  return static_cast<unsigned char>(buffer_[position_]);
}

// Copies ordinary bytes in one go, up to a stop character, the end of the buffer or the row's
// limit. It does not refill.
void CsvParser::takeRun(std::string& field, std::size_t& rowBytes, bool unquoted) {
  std::size_t end = position_;
  // Needs rowBytes to be no more than maxRowBytes, or the subtraction would wrap; callers check
  // this just before. At the limit the run is cut, and the caller's next count reports the row.
  const std::size_t limit = std::min(filled_, position_ + (maxRowBytes - rowBytes));
  const auto& stops = unquoted ? unquotedStops_ : quotedStops_;
  const char* bytes = buffer_.data();
  while (end < limit && !stops[static_cast<unsigned char>(bytes[end])]) ++end;
  const std::size_t run = end - position_;
  field.append(buffer_.data() + position_, run);
  position_ = end;
  column_ += run;
  rowBytes += run;
}

Error CsvParser::parseError(std::string_view what) const {
  // Still on the row's first line, so one line number is enough; a row with quoted line breaks
  // needs both its start and the place of the error.
  if (line_ == rowLine_) return Error{fmt::format("row on line {}, column {}: {}", line_, column_, what)};
  return Error{fmt::format("row on line {}: {} (line {}, column {})", rowLine_, what, line_, column_)};
}

Result<std::optional<Row>> CsvParser::next() {
  if (done_) return std::optional<Row>();
  auto stop = [this](Error error) -> Result<std::optional<Row>> {
    done_ = true;
    // A reason set beforehand, such as FieldCount, is kept.
    if (stop_ == Stop::None) stop_ = failure_ ? Stop::Input : Stop::Syntax;
    return std::unexpected(std::move(error));
  };
  // A line end is a line feed, or a carriage return followed by one.
  auto atLineEnd = [this](int c) {
    if (c == '\n') return true;
    // Takes the line feed as well, so this must be asked just once for each character read.
    if (c == '\r' && peek() == '\n') {
      get();
      return true;
    }
    return false;
  };

  // Skip blank lines.
  int c = get();
  while (c >= 0 && atLineEnd(c)) {
    // Blank lines give no row but still count, so that later messages name the right line.
    ++line_;
    ++rowNumber_;
    column_ = 0;
    c = get();
  }
  if (c < 0) {
    done_ = true;
    if (failure_) {
      stop_ = Stop::Input;
      return std::unexpected(*failure_);
    }
    return std::optional<Row>();
  }

  // Kept apart because line_ moves on at line breaks inside quotes.
  rowLine_ = line_;
  ++rowNumber_;
  Row row;
  // As many fields as the row before, so the row is not grown field by field.
  row.reserve(lastFields_);
  std::size_t rowBytes = 0;
  bool rowEnded = false;
  while (!rowEnded) {
    std::string& field = row.emplace_back();
    if (c == '"') {
      // Quoted field: separators, line breaks and doubled quotes inside.
      for (;;) {
        c = get();
        if (c < 0) {
          if (failure_) return stop(*failure_);
          return stop(parseError("a quoted field is not closed"));
        }
        if (c == '"') {
          // Looking ahead tells a doubled quote from a closing one: "a""b" in quotes gives a"b.
          // After a closing quote only a separator, a line end or the end of input may follow.
          const int after = peek();
          if (after == '"') {
            get();
            field.push_back('"');
            continue;
          }
          c = get();
          if (c == separator_) break;
          if (c < 0 || atLineEnd(c)) {
            rowEnded = true;
            break;
          }
          return stop(parseError("unexpected text after a closing quote"));
        }
        if (atLineEnd(c)) {
          // Stored as a single line feed even when the input had a carriage return before it.
          field.push_back('\n');
          ++line_;
          column_ = 0;
        } else {
          field.push_back(static_cast<char>(c));
        }
        if (++rowBytes > maxRowBytes) return stop(parseError("the row is longer than 16 MiB"));
        takeRun(field, rowBytes, false);
      }
    } else {
      // Unquoted field: up to the separator or the line end; spaces are kept.
      while (c >= 0 && c != separator_ && !atLineEnd(c)) {
        // A quote opens a quoted field only as its first character; ab"c is refused.
        if (c == '"') return stop(parseError("a quote inside an unquoted field"));
        field.push_back(static_cast<char>(c));
        if (++rowBytes > maxRowBytes) return stop(parseError("the row is longer than 16 MiB"));
        takeRun(field, rowBytes, true);
        c = get();
      }
      if (c != separator_) rowEnded = true;
    }
    if (row.size() > maxFields) {
      return stop(parseError(fmt::format("the row has more than {} fields", maxFields)));
    }
    // The separator counts against the row's length too: a row of empty fields costs far more
    // memory than its bytes.
    if (!rowEnded && ++rowBytes > maxRowBytes) return stop(parseError("the row is longer than 16 MiB"));
    if (!rowEnded) c = get();
    if (!rowEnded && c < 0) {
      // A separator right before the end of the input leaves one empty last field.
      row.emplace_back();
      rowEnded = true;
    } else if (!rowEnded && atLineEnd(c)) {
      // The line end has already been taken, so the row must finish here: "a," gives two fields,
      // the second empty.
      row.emplace_back();
      rowEnded = true;
    }
  }
  // An unquoted field also ends when the bytes run out, so without this a row cut short by a read
  // failure would pass as whole.
  if (failure_) return stop(*failure_);
  ++line_;
  column_ = 0;
  lastFields_ = row.size();

  if (equalFieldCounts_) {
    if (!expectedFields_) {
      // The first row sets the count that the later rows must match.
      expectedFields_ = row.size();
    } else if (row.size() != *expectedFields_) {
      // Set before stop(), which would otherwise record a syntax error.
      stop_ = Stop::FieldCount;
      fieldsFound_ = row.size();
      return stop(Error{fmt::format("row on line {} has {} fields, not {} as the header", rowLine_, row.size(),
                                    *expectedFields_)});
    }
  }
  return std::optional<Row>(std::move(row));
}

}  // namespace quorvel::imports
