// Delimited text for the CSV readers: the line-end repair between the file and the parser, and a
// strict RFC 4180 parser.
//
// The parser is ours rather than a library's because the readers need its exact rules, which the
// common C libraries do not give together: fields kept with their spaces, blank lines skipped, a
// quote inside an unquoted field refused, and every row as long as the first unless told otherwise.
#pragma once

#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/error.hpp"
#include "imports/reader.hpp"

namespace quorvel::imports {

// Where bytes come from: up to `size` bytes into `buffer`, 0 at the end, or an error.
using ByteSource = std::function<Result<std::size_t>(char* buffer, std::size_t size)>;

// Copies bytes from `inner`, placing a line feed after every carriage return that no line feed
// follows (the line end of older Macintosh exports), so lone carriage returns end lines too.
// A carriage return plus line feed and a lone line feed pass unchanged.
class LineEndingReplacementReader {
 public:
  explicit LineEndingReplacementReader(ByteSource inner);

  // Fills `buffer` up to `size` bytes. Answers the bytes placed; 0 with no error only for an
  // empty buffer. At the end of the input (or on a failure of `inner`) it answers the bytes
  // placed so far, then the end (an error "EOF") or the failure on the next call.
  struct Chunk {
    std::size_t placed = 0;
    std::optional<Error> error;  // "EOF" at the end of the input
  };
  Chunk Read(char* buffer, std::size_t size);

 private:
  // The next byte of `inner`, or an error ("EOF" at the end).
  Result<char> nextByte();
  Result<char> peekByte();

  ByteSource inner_;
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool pendingLineFeed_ = false;
  bool ended_ = false;
  std::optional<Error> failure_;
};

inline bool isEndOfInput(const Error& error) { return error.message == "EOF"; }

class CsvParser {
 public:
  // `equalFieldCounts`: every row must have as many fields as the first row when true; any count is
  // accepted when false.
  CsvParser(ByteSource source, char separator, bool equalFieldCounts);

  // The next row, nothing at the end of the input, or the parse error (which also ends parsing).
  Result<std::optional<Row>> next();

  // The row last returned or refused, numbered as a spreadsheet shows the file: the first row is
  // row 1, a blank line is a row of its own, and a quoted field's line breaks start no new row.
  std::size_t rowNumber() const { return rowNumber_; }
  // Why parsing stopped: nothing yet, the input could not be read, the text is not well-formed, or
  // a row has another number of fields than the first.
  enum class Stop { None, Input, Syntax, FieldCount };
  Stop stop() const { return stop_; }
  // For Stop::FieldCount: the fields of the refused row and of the first row.
  std::size_t fieldsFound() const { return fieldsFound_; }
  std::size_t fieldsExpected() const { return expectedFields_.value_or(0); }

  // Rows longer than this many bytes are refused, so a runaway quoted field cannot exhaust memory.
  static constexpr std::size_t maxRowBytes = 16u << 20;
  // Rows with more fields than this are refused: every field costs a string whatever its length,
  // and no billing program exports more than a few hundred columns.
  static constexpr std::size_t maxFields = 4096;

 private:
  // The next byte, or -1 at the end of the input. A read failure is kept in failure_.
  int get() {
    const int c = peek();
    if (c >= 0) {
      ++position_;
      ++column_;
    }
    return c;
  }
  int peek() { return position_ < filled_ ? static_cast<unsigned char>(buffer_[position_]) : refill(); }
  // peek() once the buffer is used up: reads on, then answers the next byte or -1.
  int refill();
  // Moves the bytes that need no decision (up to a quote or a line end, and in an unquoted field a
  // separator) from the buffer to the field at once, within the row's length limit.
  void takeRun(std::string& field, std::size_t& rowBytes, bool unquoted);
  Error parseError(std::string_view what) const;

  LineEndingReplacementReader reader_;
  char separator_;
  bool equalFieldCounts_;
  std::optional<std::size_t> expectedFields_;
  std::size_t lastFields_ = 16;
  // The bytes that end a run of plain bytes in a quoted and in an unquoted field.
  std::array<bool, 256> quotedStops_{};
  std::array<bool, 256> unquotedStops_{};
  std::vector<char> buffer_;
  std::size_t position_ = 0;
  std::size_t filled_ = 0;
  bool ended_ = false;
  std::optional<Error> failure_;
  std::size_t line_ = 1;
  std::size_t rowLine_ = 1;  // where the row being parsed began
  std::size_t column_ = 0;
  std::size_t rowNumber_ = 0;
  Stop stop_ = Stop::None;
  std::size_t fieldsFound_ = 0;
  bool done_ = false;
};

}  // namespace quorvel::imports
