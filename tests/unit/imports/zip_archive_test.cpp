/*
 * Builds zip archives in memory with writeZip, opens them with Archive::open and checks which
 * entries are read and which archives are refused. Most refusals start from one sample archive, in
 * which single header fields are overwritten at their fixed offsets before it is opened and its
 * first entry inflated. The helpers at the top do this patching and find the end record and the
 * first directory record. The remaining tests cover clashing entry names, and cuts and byte
 * changes at each position of an archive.
 */
#include "imports/zip_archive.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/zip_writer.hpp"

namespace quorvel::imports::zip {
namespace {

using quorvel::testing::writeZip;
using quorvel::testing::ZipEntry;

// Folds a missing entry and a failed read into the returned string, so one comparison covers
// finding and reading, and a failure shows its reason. Reads are bounded to 1 MiB, more than any
// entry looked up through it holds.
std::string contentOf(const Archive& archive, std::string_view name) {
  const Entry* entry = archive.find(name);
  if (entry == nullptr) return "(missing)";
  auto content = archive.read(*entry, 1u << 20);
  return content ? *content : "(error) " + content.error().message;
}

// Little-endian fields of an archive, changed in place.
void set16(std::string& bytes, std::size_t at, std::uint32_t value) {
  // The low byte goes first: 0x1234 is stored as 34 12. Bits above the lower sixteen are dropped.
  bytes[at] = static_cast<char>(value & 0xFF);
  bytes[at + 1] = static_cast<char>((value >> 8) & 0xFF);
}
void set32(std::string& bytes, std::size_t at, std::uint32_t value) {
  // The low half comes first, so 0x10000 is written as 00 00 01 00.
  set16(bytes, at, value & 0xFFFF);
  set16(bytes, at + 2, value >> 16);
}
std::uint32_t get32(const std::string& bytes, std::size_t at) {
  std::uint32_t value = 0;
  // Starts at the highest byte and shifts it up as the lower ones follow. Without the cast to
  // unsigned char, a byte above 7F could be negative and set all the bits above it.
  for (int i = 3; i >= 0; --i) value = value << 8 | static_cast<unsigned char>(bytes[at + static_cast<std::size_t>(i)]);
  return value;
}

// An archive of two entries without comment: the end record is its last 22 bytes, the first
// local header at 0 and the first directory record where the end record says.
const std::string kText = "The quick brown fox jumps over the lazy dog. " + std::string(500, 'z');
// The first entry is deflated and the second, marked false, is stored. The offsets used in the
// cases below depend on this order and on the twelve-byte name of the first entry.
std::string sample() { return writeZip({{"xl/first.xml", kText}, {"second.txt", "stored", false}}); }
// Holds only for an archive without a comment, since a comment follows the end record.
std::size_t endRecord(const std::string& zip) { return zip.size() - 22; }
// Reads the directory's offset from the end record each time it is called, so it must not be used
// once a case has overwritten that field.
std::size_t firstRecord(const std::string& zip) { return get32(zip, endRecord(zip) + 16); }

TEST(ZipArchive, ReadsStoredAndDeflatedEntries) {
  // The comment contains the signature of an end record. Searching back from the end of the file
  // meets it before the real record, so the signature alone cannot settle where the record is.
  std::string bytes = writeZip({{"xl/first.xml", kText}, {"second.txt", "stored", false}, {"empty", ""},
                                {"empty-stored", "", false}},
                               "a comment that holds PK\x05\x06 too");
  auto archive = Archive::open(bytes);
  ASSERT_TRUE(archive) << archive.error().message;
  ASSERT_EQ(archive->entries().size(), 4u);
  EXPECT_EQ(archive->entries()[0].name, "xl/first.xml");
  EXPECT_EQ(archive->entries()[0].method, 8);
  EXPECT_EQ(archive->entries()[1].method, 0);
  // The 500 repeated letters make sure that deflating shrinks the entry; a case below also depends
  // on its two sizes being different.
  EXPECT_LT(archive->entries()[0].compressedSize, kText.size());
  EXPECT_EQ(contentOf(*archive, "xl/first.xml"), kText);
  EXPECT_EQ(contentOf(*archive, "XL/First.XML"), kText);  // names compare without regard to case
  EXPECT_EQ(contentOf(*archive, "second.txt"), "stored");
  EXPECT_EQ(contentOf(*archive, "empty"), "");
  EXPECT_EQ(contentOf(*archive, "empty-stored"), "");
  EXPECT_EQ(archive->find("missing"), nullptr);

  // Writers that stream put the sizes and CRC-32 in a data descriptor after the data and leave
  // them out of the local header (flag bit 3): the central directory's are used.
  std::string streamed = sample();
  // Offset 6 holds the flags of the first local header. The twelve bytes from 14 to 25 are its
  // CRC-32, compressed size and size, which are cleared as a streaming writer would leave them. No
  // descriptor is added after the data, so the values can come only from the directory.
  set16(streamed, 6, 0x0008);
  for (std::size_t at = 14; at < 26; ++at) streamed[at] = '\0';
  auto fromStream = Archive::open(streamed);
  ASSERT_TRUE(fromStream);
  EXPECT_EQ(contentOf(*fromStream, "xl/first.xml"), kText);

  // The sink sees the bytes piece by piece and can stop the inflating.
  std::string big(300'000, 'q');
  // One repeated letter compresses to very little, so a small input has to come out as several
  // pieces.
  const std::string largeBytes = writeZip({{"big", big}});
  auto large = Archive::open(largeBytes);
  ASSERT_TRUE(large);
  std::size_t pieces = 0, total = 0;
  auto inflated = large->inflate(large->entries()[0], [&](std::string_view chunk) -> Result<void> {
    ++pieces;
    total += chunk.size();
    return {};
  });
  ASSERT_TRUE(inflated) << inflated.error().message;
  EXPECT_GT(pieces, 1u);
  EXPECT_EQ(total, big.size());
  // An error returned by the sink ends the inflating and comes back unchanged as the result of
  // inflate.
  auto stopped = large->inflate(large->entries()[0], [](std::string_view) -> Result<void> { return fail("enough"); });
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error().message, "enough");
  // The bound is on the inflated bytes: the entry's 300,000 exceed it by far, although its
  // compressed data are small.
  auto bounded = large->read(large->entries()[0], 1000);
  ASSERT_FALSE(bounded);
  EXPECT_NE(bounded.error().message.find("more than 1000 bytes"), std::string::npos);
}

TEST(ZipArchive, RefusesHostileArchives) {
  struct Case {
    const char* name;
    // Works on a fresh copy of the sample for each case, so the damages do not add up.
    std::function<void(std::string&)> damage;
    const char* error;
  };
  // Changes to the sample archive; its first entry (deflated) is then read. A field of both the
  // local header and the directory record is changed in both, so that the damage is the entry's
  // and not a disagreement between the two.
  const Case cases[] = {
      {"empty", [](std::string& z) { z.clear(); }, "the file is not a zip archive"},
      {"shorter than an end record", [](std::string& z) { z = z.substr(z.size() - 21); }, "not a zip archive"},
      {"no end record", [](std::string& z) { z.resize(z.size() - 22); }, "not a zip archive"},
      {"text", [](std::string& z) { z = "Date,Kind\n3/1/2023,Service\n"; }, "not a zip archive"},
      {"cut in half", [](std::string& z) { z.resize(z.size() / 2); }, "the file is not a zip archive"},
      {"directory offset past the end", [](std::string& z) { set32(z, endRecord(z) + 16, 0x7FFFFFF0); },
       "the zip archive is damaged"},
      {"directory size past the end", [](std::string& z) { set32(z, endRecord(z) + 12, 0x10000); },
       "the zip archive is damaged"},
      {"more entries than the directory holds",
       [](std::string& z) {
         // The end record holds the number of entries twice, for this disk and in total. Both are
         // set to 9, so the two agree and only the directory, with its two records, contradicts
         // them.
         set16(z, endRecord(z) + 8, 9);
         set16(z, endRecord(z) + 10, 9);
       },
       "the zip archive is damaged"},
      {"directory record name past the directory", [](std::string& z) { set16(z, firstRecord(z) + 28, 0xFFFF); },
       "the zip archive is damaged"},
      {"not a directory record", [](std::string& z) { z[firstRecord(z)] = 'X'; }, "the zip archive is damaged"},
      {"ZIP64 end record without its locator", [](std::string& z) { set32(z, endRecord(z) + 16, 0xFFFFFFFF); },
       "the zip archive is damaged"},
      {"second disk", [](std::string& z) { set16(z, endRecord(z) + 4, 1); }, "spanning several disks"},
      {"encrypted",
       [](std::string& z) {
         // Bit 0 of the flags marks an encrypted entry. The flags are at 6 in the local header and
         // at 8 in the directory record; most fields the two share sit at different offsets.
         set16(z, 6, 1);
         set16(z, firstRecord(z) + 8, 1);
       },
       "entry xl/first.xml is encrypted, which is not supported"},
      {"bzip2",
       [](std::string& z) {
         // The compression method is at 8 in the local header and at 10 in the directory record.
         set16(z, 8, 12);
         set16(z, firstRecord(z) + 10, 12);
       },
       "entry xl/first.xml is compressed with method 12, which is not supported"},
      {"local header past the end", [](std::string& z) { set32(z, firstRecord(z) + 42, 0x7FFFFFFF); },
       "the zip archive is damaged"},
      {"local header near the end", [](std::string& z) { set32(z, firstRecord(z) + 42, z.size() - 10); },
       "the zip archive is damaged"},
      {"no local header there", [](std::string& z) { set32(z, firstRecord(z) + 42, 5); }, "the zip archive is damaged"},
      {"local extra field past the end", [](std::string& z) { set16(z, 28, 0xFFFF); }, "the zip archive is damaged"},
      {"compressed size past the end",
       [](std::string& z) {
         // The compressed size is at 18 in the local header and at 20 in the directory record.
         set32(z, 18, 0x7FFFFFFF);
         set32(z, firstRecord(z) + 20, 0x7FFFFFFF);
       },
       "the zip archive is damaged"},
      // What only the consistency checks find: the local header disagrees with the directory.
      {"local header names another entry", [](std::string& z) { z[30] = 'X'; },
       "its central directory and its entries' local headers disagree"},
      {"local header gives another size", [](std::string& z) { set32(z, 22, get32(z, 22) + 1); },
       "local headers disagree"},
      {"local header gives another CRC-32", [](std::string& z) { set32(z, 14, get32(z, 14) ^ 1); },
       "local headers disagree"},
      {"local header gives another method", [](std::string& z) { set16(z, 8, 0); }, "local headers disagree"},
      {"directory gives another size", [](std::string& z) { set32(z, firstRecord(z) + 24, 10); },
       "local headers disagree"},
      // Both agree, and the data say otherwise.
      {"size understated",
       [](std::string& z) {
         // The text is really 545 bytes long, so inflating passes the stated 10 and must stop
         // there instead of handing on the rest.
         set32(z, 22, 10);
         set32(z, firstRecord(z) + 24, 10);
       },
       "entry xl/first.xml inflates to more than the 10 bytes its directory record gives"},
      {"size overstated",
       [](std::string& z) {
         // The opposite case: the data end properly after 545 bytes, and the shortfall shows only
         // by comparing the total with the stated size.
         set32(z, 22, 100000);
         set32(z, firstRecord(z) + 24, 100000);
       },
       "the zip archive is damaged"},
      {"bad CRC",
       [](std::string& z) {
         // Flipping the lowest bit guarantees a value other than the right one, whatever the
         // CRC-32 of the text is.
         set32(z, 14, get32(z, 14) ^ 1);
         set32(z, firstRecord(z) + 16, get32(z, firstRecord(z) + 16) ^ 1);
       },
       "entry xl/first.xml fails its CRC-32 check"},
      {"data cut short",
       [](std::string& z) {
         // Five bytes less leave the deflate stream without its end. The bytes are still in the
         // file, but belong to no entry.
         set32(z, 18, get32(z, 18) - 5);
         set32(z, firstRecord(z) + 20, get32(z, firstRecord(z) + 20) - 5);
       },
       "the zip archive is damaged"},
      {"data not deflate", [](std::string& z) { z[30 + 12] = '\xFF'; },
       "the compressed data of entry xl/first.xml are not valid"},
      {"stored with two sizes",
       [](std::string& z) {
         // A stored entry is copied as it is, so its two sizes have to be equal. The sizes left
         // from deflating are not.
         set16(z, 8, 0);
         set16(z, firstRecord(z) + 10, 0);
       },
       "the zip archive is damaged"},
  };
  for (const auto& c : cases) {
    std::string bytes = sample();
    c.damage(bytes);
    Result<void> outcome;
    if (auto archive = Archive::open(bytes)) {
      // The sink accepts all it is given, so a failure can come only from the archive. Some cases
      // already fail in open and others only here; the test takes either.
      outcome = archive->inflate(archive->entries().at(0), [](std::string_view) -> Result<void> { return {}; });
    } else {
      outcome = std::unexpected(archive.error());
    }
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_NE(outcome.error().message.find(c.error), std::string::npos) << c.name << ": " << outcome.error().message;
  }
}

TEST(ZipArchive, RefusesNamesThatReadersWouldTellApartDifferently) {
  // Readers take the first or the last of two entries of one name, matched with or without
  // regard to case; with such names one file would read differently elsewhere.
  struct Case {
    // The order matters, as the entries are written in this order and the first message names both
    // spellings in it.
    std::vector<std::string> names;
    const char* error;  // null: the archive opens
  };
  // The third case has both an exact duplicate and names that differ only in case, so it asks just
  // for the name and leaves open which clash is reported. The fourth has names that begin or end
  // alike and must not clash. In UTF-8 the two accented letters differ by 0x20 in their second
  // byte, the same distance as between ASCII cases, so folding applied to all bytes would wrongly
  // match them.
  const Case cases[] = {
      {{"xl/worksheets/Sheet1.xml", "xl/worksheets/sheet1.xml"},
       "holds entries xl/worksheets/Sheet1.xml and xl/worksheets/sheet1.xml, whose names differ only in case"},
      {{"xl/a.xml", "b", "xl/a.xml"}, "holds two entries named xl/a.xml"},
      {{"XL/A.XML", "b", "xl/a.xml", "xl/a.xml"}, "xl/a.xml"},
      {{"xl/sheet1.xml", "xl/sheet10.xml", "xl/sheet1.xml.rels", "xl/sheet1", "sheet1.xml"}, nullptr},
      {{"\u00E9.xml", "\u00C9.xml"}, nullptr},  // only ASCII letters are matched without regard to case
      {{"\xE9.xml", "\x82.xml"}, nullptr},        // names are taken byte for byte, not read as CP437
  };
  for (const auto& c : cases) {
    std::vector<ZipEntry> entries;
    // The content repeats the name, so a lookup that returned a neighbouring entry would be
    // noticed.
    for (const auto& name : c.names) entries.push_back({name, "content of " + name, true, -1});
    const std::string bytes = writeZip(entries);
    auto archive = Archive::open(bytes);
    if (c.error == nullptr) {
      ASSERT_TRUE(archive) << c.names[0] << ": " << archive.error().message;
      for (const auto& name : c.names) EXPECT_EQ(contentOf(*archive, name), "content of " + name);
    } else {
      ASSERT_FALSE(archive) << c.names[0];
      EXPECT_NE(archive.error().message.find(c.error), std::string::npos) << archive.error().message;
    }
  }
}

TEST(ZipArchive, EveryDamageIsReadOrRefused) {
  // The archive has a deflated entry, a stored one and a comment, so the changes below reach each
  // of these layouts.
  const std::string good = writeZip({{"a.xml", "<a>" + std::string(200, 'x') + "</a>"}, {"b", "bee", false}}, "ok");
  auto readAll = [](const std::string& bytes) {
    auto archive = Archive::open(bytes);
    if (!archive) return;
    // Entries are read as well as opened, because some damage shows only while inflating. The
    // bound keeps a damaged size field from asking for more than 1 MiB.
    for (const Entry& entry : archive->entries()) (void)archive->read(entry, 1u << 20);
  };
  for (std::size_t size = 0; size <= good.size(); ++size) readAll(good.substr(0, size));
  for (std::size_t at = 0; at < good.size(); ++at) {
    // These are the extremes of a byte and the values around its sign bit, which as the top byte
    // of a field make sizes and offsets very large.
    for (unsigned char value : {0x00, 0x01, 0x7F, 0x80, 0xFF}) {
      std::string damaged = good;
      damaged[at] = static_cast<char>(value);
      readAll(damaged);
    }
  }
}

}  // namespace
}  // namespace quorvel::imports::zip
