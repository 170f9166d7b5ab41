// The line-end repair and the CSV parser under the readers.
#include <gtest/gtest.h>

#include <cstring>

#include "imports/csv.hpp"

namespace quorvel::imports {
namespace {

// A byte source over a text, handing out at most `step` bytes per call.
ByteSource sourceOf(std::string text, std::size_t step = 1 << 16) {
  // The text and the position sit behind shared pointers, so a copy of the returned callable
  // carries on where the other one stopped, and the text outlives this function.
  auto data = std::make_shared<std::string>(std::move(text));
  auto at = std::make_shared<std::size_t>(0);
  return [data, at, step](char* buffer, std::size_t size) -> Result<std::size_t> {
    // The smallest of the room in the buffer, the step and the bytes left. Once the text is used
    // up this is 0, which stands for the end of input.
    const std::size_t n = std::min({size, step, data->size() - *at});
    std::memcpy(buffer, data->data() + *at, n);
    *at += n;
    return n;
  };
}

// The source hands out at most three bytes a call, so a carriage return and the byte after it can
// arrive separately. The buffer size must be above 0, or the loop would make no progress.
std::string repairAll(const std::string& text, std::size_t bufferSize) {
  LineEndingReplacementReader reader(sourceOf(text, 3));
  std::string out;
  std::vector<char> buffer(bufferSize);
  for (;;) {
    auto chunk = reader.Read(buffer.data(), buffer.size());
    // One chunk can hold both bytes and an error, so the bytes are kept before the error is looked
    // at. The end of input arrives as an error too and is the way out of the loop.
    out.append(buffer.data(), chunk.placed);
    if (chunk.error) {
      EXPECT_TRUE(isEndOfInput(*chunk.error));
      return out;
    }
  }
}

TEST(LineEndingRepair, LoneCarriageReturnsGetALineFeedWhateverTheBufferSize) {
  const std::string input = "a\rb\r\nc\nd\r";
  // Nine bytes become eleven, as the first and the last carriage return each gain a line feed and
  // the existing pair gains none. With a buffer of one byte, each added line feed has to wait for
  // a later Read.
  for (std::size_t size : {1u, 2u, 3u, 4u, 64u}) {
    EXPECT_EQ(repairAll(input, size), "a\r\nb\r\nc\nd\r\n") << "buffer of " << size;
  }
}

TEST(LineEndingRepair, ALineFeedThatDoesNotFitComesFirstInTheNextRead) {
  LineEndingReplacementReader reader(sourceOf("ab\rc"));
  char buffer[3];
  auto first = reader.Read(buffer, 3);
  ASSERT_EQ(first.placed, 3u);
  EXPECT_EQ(std::string(buffer, 3), "ab\r");
  auto second = reader.Read(buffer, 3);
  ASSERT_EQ(second.placed, 2u);
  EXPECT_EQ(std::string(buffer, 2), "\nc");
  EXPECT_EQ(reader.Read(buffer, 0).placed, 0u);
}

TEST(LineEndingRepair, AFailingSourceIsReportedAfterTheBytesBeforeIt) {
  bool failed = false;
  // The first call gives one byte and the second fails. A single Read with room for eight bytes
  // must therefore ask the source again, and return the byte together with the error.
  LineEndingReplacementReader reader([&](char* buffer, std::size_t) -> Result<std::size_t> {
    if (failed) return fail("disk gone");
    failed = true;
    buffer[0] = 'x';
    return 1;
  });
  char buffer[8];
  auto chunk = reader.Read(buffer, 8);
  EXPECT_EQ(chunk.placed, 1u);
  ASSERT_TRUE(chunk.error);
  EXPECT_EQ(chunk.error->message, "disk gone");
}

struct ParseCase {
  const char* name;
  std::string input;
  char separator;
  std::vector<Row> rows;
  const char* error;  // part of the error text after the rows, or null
};

class CsvParsing : public ::testing::TestWithParam<ParseCase> {};

TEST_P(CsvParsing, ReadsRowsAndRefusesMalformedText) {
  const ParseCase& c = GetParam();
  // Five bytes a call split fields, quotes and line ends at odd places. The last argument demands
  // that each row has as many fields as the first.
  CsvParser parser(sourceOf(c.input, 5), c.separator, true);
  std::vector<Row> rows;
  for (;;) {
    auto row = parser.next();
    if (!row) {
      ASSERT_NE(c.error, nullptr) << row.error().message;
      EXPECT_NE(row.error().message.find(c.error), std::string::npos) << row.error().message;
      break;
    }
    // Three outcomes are told apart: an error, an empty optional for the end of the text, and a
    // row.
    if (!*row) {
      EXPECT_EQ(c.error, nullptr) << "expected an error";
      break;
    }
    rows.push_back(**row);
  }
  EXPECT_EQ(rows, c.rows);
  // After an error, too, next must give a plain end rather than the error again: value_or would
  // turn an error into the row "more", and the check would fail.
  EXPECT_FALSE(parser.next().value_or(std::optional<Row>{Row{"more"}})) << "parsing must stay ended";
}

INSTANTIATE_TEST_SUITE_P(
    Cases, CsvParsing,
    ::testing::Values(
        ParseCase{"Quoted", "a,b,c\n\"x, y\",\"say \"\"hi\"\"\",\"two\nlines\"\n", ',',
                  {{"a", "b", "c"}, {"x, y", "say \"hi\"", "two\nlines"}}, nullptr},
        ParseCase{"CrLfInsideQuotesBecomesLf", "a\r\n\"1\r\n2\"\r\n", ',', {{"a"}, {"1\n2"}}, nullptr},
        ParseCase{"LoneCrLineEnds", "a,b\r1,2\r3,4", ',', {{"a", "b"}, {"1", "2"}, {"3", "4"}}, nullptr},
        ParseCase{"SpacesKeptBlankLinesSkipped", "a,b\n\n  x , y \n\r\n\n", ',', {{"a", "b"}, {"  x ", " y "}},
                  nullptr},
        ParseCase{"EmptyFieldsAndTrailingSeparator", "a,b,c\n,,\n1,2,\n", ',', {{"a", "b", "c"}, {"", "", ""}, {"1", "2", ""}},
                  nullptr},
        ParseCase{"Tabs", "a\tb\n1,5\t\"q\"\n", '\t', {{"a", "b"}, {"1,5", "q"}}, nullptr},
        ParseCase{"ByteOrderMarkKept", "\xEF\xBB\xBFName,b\n", ',', {{"\xEF\xBB\xBFName", "b"}}, nullptr},
        ParseCase{"QuoteInUnquotedField", "a,b\n1,2\"3\n", ',', {{"a", "b"}}, "a quote inside an unquoted field"},
        ParseCase{"UnclosedQuote", "a,b\n1,\"2\n", ',', {{"a", "b"}}, "not closed"},
        ParseCase{"TextAfterClosingQuote", "a,b\n\"1\"x,2\n", ',', {{"a", "b"}}, "after a closing quote"},
        ParseCase{"WrongFieldCount", "a,b\n1,2\n1,2,3\n", ',', {{"a", "b"}, {"1", "2"}}, "has 3 fields, not 2"},
        ParseCase{"Empty", "", ',', {}, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CsvParser, AnyFieldCountWhenNotRequiredEqual) {
  CsvParser parser(sourceOf("a,b,c\n1\n1,2,3,4\n"), ',', false);
  std::vector<std::size_t> sizes;
  // An error ends this loop just as the end of the text does; the comparison of sizes then shows
  // the rows that are missing.
  while (auto row = parser.next()) {
    if (!*row) break;
    sizes.push_back((*row)->size());
  }
  EXPECT_EQ(sizes, (std::vector<std::size_t>{3, 1, 4}));
}

TEST(CsvParser, ARunawayQuotedFieldIsRefused) {
  // The quote is never closed, yet the message must be the one about length: the cap is passed
  // before the text runs out.
  std::string input = "a\n\"" + std::string(CsvParser::maxRowBytes + 10, 'x');
  CsvParser parser(sourceOf(std::move(input)), ',', true);
  ASSERT_TRUE(parser.next().has_value());
  auto second = parser.next();
  ASSERT_FALSE(second);
  EXPECT_NE(second.error().message.find("longer than 16 MiB"), std::string::npos);
}

// Empty fields cost a string each: a row of separators is refused at the field cap, long before its
// bytes would reach the length cap, and separators count towards that length when fields are few.
TEST(CsvParser, RowsOfSeparatorsAreBoundedByFieldsAndBytes) {
  {
    // 2,097,152 separators are 2 MiB, well below the length cap, so the field cap has to be what
    // stops the row.
    CsvParser parser(sourceOf("a\n" + std::string(2u << 20, ',')), ',', false);
    ASSERT_TRUE(parser.next().has_value());
    auto second = parser.next();
    ASSERT_FALSE(second);
    EXPECT_NE(second.error().message.find("more than 4096 fields"), std::string::npos) << second.error().message;
  }
  {
    // One separator fewer than the cap makes exactly maxFields fields, and that many are still
    // accepted.
    CsvParser parser(sourceOf(std::string(CsvParser::maxFields - 1, ',') + "\n"), ',', false);
    auto row = parser.next();
    ASSERT_TRUE(row && *row);
    EXPECT_EQ((*row)->size(), CsvParser::maxFields);
  }
  {
    // 4000 fields of 4194 bytes: under 16 MiB of text, over it with the separators.
    const std::string field(4194, 'x');
    std::string input = field;
    // The fields hold 16,776,000 bytes, which is 1,216 below 16 MiB (16,777,216). The 3,999 commas
    // take the row past it, and 4,000 fields stay under the field cap.
    for (int i = 1; i < 4000; ++i) input += "," + field;
    ASSERT_LT(4000u * field.size(), CsvParser::maxRowBytes);
    CsvParser parser(sourceOf(input + "\n"), ',', false);
    auto row = parser.next();
    ASSERT_FALSE(row);
    EXPECT_NE(row.error().message.find("longer than 16 MiB"), std::string::npos) << row.error().message;
  }
}

}  // namespace
}  // namespace quorvel::imports
