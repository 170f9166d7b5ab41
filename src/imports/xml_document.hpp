// The parts of .xlsx workbooks as trees of elements with their attributes and text, read with
// pugixml from a document held in memory.
//
// pugixml reads the five predefined entities and character references, skips comments,
// processing instructions and a DOCTYPE (whose declarations it never expands: any other
// reference, "&name;", stays in the text as written), normalises line ends to "\n" and tabs and
// line ends in attribute values to spaces. Namespaces are not resolved: callers match names by
// their local part. Around it, this reader:
// - brings the document to UTF-8 first (UTF-8 with or without its byte order mark, UTF-16 with a
//   byte order mark or starting with '<', ISO-8859-1 when the declaration names it) and refuses
//   one that is not valid UTF-8 or holds a NUL;
// - refuses a character reference to a character XML does not allow (pugixml writes &#0; as the
//   end of the text and &#xD800; as ill-formed UTF-8);
// - bounds the elements and attributes before the tree is built (Limits): every '<' that may
//   open an element and every '=' that may give an attribute is counted, wherever it stands, so
//   the tree cannot grow past the bound; and bounds how deep elements nest.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "common/error.hpp"

namespace pugi {
struct xml_node_struct;
}

namespace quorvel::imports::xml {

struct Limits {
  std::size_t maxDepth = 128;
  // A worksheet of 48 MiB, the largest part a workbook may hold, written as spreadsheet programs
  // write cells ("<c r="B2" s="1"><v>12</v></c>": two elements, two attributes) holds fewer than
  // 4 million elements and 4 million attributes. pugixml's tree takes 64 bytes an element or text
  // and 40 an attribute, far more than the few bytes "<a/>" or ' b=""' take in the text.
  std::size_t maxElements = 4'000'000;
  std::size_t maxAttributes = 4'000'000;
  // Keeps texts of whitespace only (" " in a cell) as texts; otherwise they are dropped.
  bool keepWhitespaceText = false;
};

// An element of a Document, or none (false); valid while its Document lives.
class Element {
 public:
  Element() = default;
  explicit operator bool() const { return node_ != nullptr; }

  std::string_view name() const;
  // The name without its namespace prefix: "row" for "x:row".
  std::string_view localName() const;
  // The character data directly inside the element (text and CDATA sections, joined), without
  // the whitespace between child elements.
  std::string text() const;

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
  explicit Element(pugi::xml_node_struct* node) : node_(node) {}
  pugi::xml_node_struct* node_ = nullptr;
};

class Document {
 public:
  // Parses a document; the Document keeps its text, in which pugixml decodes. Errors tell what
  // is wrong and the byte offset (of the document in UTF-8) where it was found.
  static Result<Document> parse(std::string text, const Limits& limits = {});

  Document(Document&&) noexcept;
  Document& operator=(Document&&) noexcept;
  ~Document();

  // The document element.
  Element root() const;

 private:
  struct Storage;
  Document();
  std::unique_ptr<Storage> storage_;
};

}  // namespace quorvel::imports::xml
