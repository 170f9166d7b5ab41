// A small XML reader for the parts of .xlsx workbooks: a tree of elements with their attributes
// and text, read from a document held in memory.
//
// Hand-written rather than a library: no XML library has a MinGW-w64 build among Debian's
// packages, and the Windows build must read workbooks the same way as the Linux one. It reads what
// workbook parts use and no more:
// - elements, attributes, text and CDATA sections; comments and processing instructions are
//   skipped, and so is a DOCTYPE with its declarations, which are never used;
// - the five predefined entities (&lt; &gt; &amp; &apos; &quot;) and character references
//   (&#38; &#x26;), which must name a character XML allows; any other reference ("&name;", say
//   one declared in a skipped DOCTYPE) is left in the text as written, never expanded;
// - UTF-8 (with or without its byte order mark), UTF-16 with a byte order mark or starting with
//   '<', and ISO-8859-1 when the declaration names it; texts come out in UTF-8;
// - line ends normalised to "\n", and tabs and line ends in attribute values to spaces, as XML
//   says; namespaces are not resolved: callers match names by their local part.
// Elements nest at most Limits::maxDepth deep, and a document holds at most Limits::maxElements
// elements and Limits::maxAttributes attributes: the tree takes about 48 bytes an element and 32
// an attribute, far more than the few bytes "<a/>" or ' b=""' take in the text. Anything after
// the document element is ignored.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace quorvel::imports::xml {

struct Limits {
  std::size_t maxDepth = 128;
  // A worksheet of 48 MiB, the largest part a workbook may hold, written as spreadsheet programs
  // write cells ("<c r="B2" s="1"><v>12</v></c>": two elements, two attributes) holds fewer than
  // 4 million elements and 4 million attributes.
  std::size_t maxElements = 4'000'000;
  std::size_t maxAttributes = 4'000'000;
};

struct Storage;

// An element of a Document, or none (false); valid while its Document lives.
class Element {
 public:
  Element() = default;
  explicit operator bool() const { return storage_ != nullptr; }

  std::string_view name() const;
  // The name without its namespace prefix: "row" for "x:row".
  std::string_view localName() const;
  // The character data directly inside the element (text and CDATA sections, joined), without
  // the whitespace between child elements.
  std::string_view text() const;

  // An attribute's value by its full name ("r:id"), or by its local name ("id").
  std::optional<std::string_view> attribute(std::string_view name) const;
  std::optional<std::string_view> attributeByLocalName(std::string_view localName) const;

  Element firstChild() const;
  Element nextSibling() const;
  // The first child element with this local name, or none.
  Element child(std::string_view localName) const;
  // Calls f(Element) for each child element with this local name, in order.
  template <typename F>
  void forEachChild(std::string_view localName, F&& f) const {
    for (Element c = firstChild(); c; c = c.nextSibling())
      if (c.localName() == localName) f(c);
  }

 private:
  friend class Document;
  Element(const Storage* storage, std::uint32_t index) : storage_(storage), index_(index) {}
  const Storage* storage_ = nullptr;
  std::uint32_t index_ = 0;
};

class Document {
 public:
  // Parses a document; its texts are decoded in the buffer, which the Document keeps. Errors
  // tell what is wrong and the byte offset where it was found.
  static Result<Document> parse(std::string text, const Limits& limits = {});

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The document element; none when the document holds no element.
  Element root() const;

 private:
  Document();
  std::unique_ptr<Storage> storage_;
};

}  // namespace quorvel::imports::xml
