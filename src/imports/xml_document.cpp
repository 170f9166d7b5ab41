/*
 * Turns the text of one XML document into a pugixml tree and gives access to its elements.
 * Document::parse works in a fixed order: it converts the text to UTF-8, scans it for what pugixml
 * lets through and for the element and attribute bounds, parses it in place and then walks the
 * finished tree to check its depth. The scan works on UTF-8 bytes, so it follows the conversion,
 * and it precedes the parse so that the bounds hold before the tree takes memory. An Element is a
 * bare pointer into the tree, which the Document's Storage owns on the heap, so it survives a move
 * of the Document but not its destruction.
 */
#include "imports/xml_document.hpp"

#include <pugixml.hpp>

#include <algorithm>
#include <cstdint>
#include <cstring>

namespace quorvel::imports::xml {

namespace {

// Texts from the document as they appear in an error: cut short, as they may be huge.
std::string clip(std::string_view text) {
  // If the byte at the cut continues a character, the cut steps back to that character's first
  // byte, so the excerpt does not end in half a character. With a three-byte character at offsets
  // 39 to 41, the cut moves from 40 to 39.
  std::size_t cut = 40;
  if (text.size() <= cut) return std::string(text);
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return lower(x) == lower(y); });
}

// Takes the code point as it is, without a check: a surrogate would come out as three bytes, so
// callers rule those out first. U+20AC, for example, takes the three-byte branch and becomes E2 82
// AC.
void appendUtf8(std::string& out, std::uint32_t c) {
  auto byte = [&](std::uint32_t b) { out += static_cast<char>(static_cast<unsigned char>(b)); };
  if (c < 0x80) {
    byte(c);
  } else if (c < 0x800) {
    byte(0xC0 | c >> 6);
    byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    byte(0xE0 | c >> 12);
    byte(0x80 | (c >> 6 & 0x3F));
    byte(0x80 | (c & 0x3F));
  } else {
    byte(0xF0 | c >> 18);
    byte(0x80 | (c >> 12 & 0x3F));
    byte(0x80 | (c >> 6 & 0x3F));
    byte(0x80 | (c & 0x3F));
  }
}

// The characters XML allows, by character reference too.
bool isXmlChar(std::uint32_t c) {
  // Leaves out most control characters, the surrogates, U+FFFE and U+FFFF. The value 0x110000, at
  // which checkReference caps its number, is refused here too.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

// Expects the bytes after any byte order mark, and the offset in its error counts from there.
Result<std::string> fromUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return fail("the document is not valid UTF-16: it has an odd number of bytes");
  std::string out;
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t c = unit(i);
    // A high surrogate counts only together with a low one right after it; as the size is even, i
    // + 2 being inside means that the whole next unit is. D83D DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 2 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
      // Steps over the low half; the loop's own step then passes the high one.
      i += 2;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      return fail("the document is not valid UTF-16: a lone surrogate at offset {}", i);
    }
    appendUtf8(out, c);
  }
  return out;
}

// The encoding an XML declaration names, or nothing.
std::string_view declaredEncoding(std::string_view text) {
  if (!text.starts_with("<?xml")) return {};
  // Without a "?>", find gives npos and substr takes the whole text.
  std::string_view declaration = text.substr(0, text.find("?>"));
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < declaration.size() && isSpace(declaration[at])) ++at;
  if (at >= declaration.size() || declaration[at] != '=') return {};
  ++at;
  while (at < declaration.size() && isSpace(declaration[at])) ++at;
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  // The value ends at the same kind of quote that opened it.
  std::size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) return {};
  return declaration.substr(at + 1, close - at - 1);
}

// The document in UTF-8, told by its byte order mark, its first character or its declaration.
// pugixml is then told it is UTF-8, so the checks below see what it parses.
Result<std::string> toUtf8(std::string text) {
  std::string_view view = text;
  // Must come before the UTF-16 tests, since FF FE 00 00 also starts with the UTF-16 mark FF FE.
  // The explicit lengths are needed because a literal with NULs would otherwise end at the first
  // one.
  if (view.starts_with(std::string_view("\xFF\xFE\0\0", 4)) || view.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
    return fail("the document is in UTF-32, which is not supported");
  if (view.starts_with("\xFF\xFE")) return fromUtf16(view.substr(2), false);
  if (view.starts_with("\xFE\xFF")) return fromUtf16(view.substr(2), true);
  // Without a byte order mark, the zero byte beside the first '<' tells the byte order.
  if (view.starts_with(std::string_view("<\0", 2))) return fromUtf16(view, false);
  if (view.starts_with(std::string_view("\0<", 2))) return fromUtf16(view, true);
  if (view.starts_with("\xEF\xBB\xBF")) {
    text.erase(0, 3);
    return text;
  }
  // A declaration naming some other encoding changes nothing: the text goes on as it is, and scan
  // refuses it if its bytes are not valid UTF-8.
  std::string_view encoding = declaredEncoding(view);
  if (equalsIgnoreCase(encoding, "ISO-8859-1") || equalsIgnoreCase(encoding, "latin1")) {
    std::string out;
    out.reserve(text.size());
    // A Latin-1 byte is its own code point, so 0xE9 becomes C3 A9. The cast to unsigned char keeps
    // a negative char from widening to a huge value.
    for (char c : text) appendUtf8(out, static_cast<unsigned char>(c));
    return out;
  }
  return text;
}

// The length of the well-formed UTF-8 sequence at `at` (a byte of 0x80 or more), or 0.
std::size_t utf8Sequence(std::string_view text, std::size_t at) {
  auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length;
  unsigned char low = 0x80, high = 0xBF;  // the second byte's range
  // Leads C0 and C1 could only start overlong forms of ASCII, and 80 to BF only continue a
  // character, so they fall through to the 0 below.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing past U+10FFFF
  } else {
    return 0;
  }
  // The caller passes an `at` inside the text, so the subtraction cannot wrap; this test must
  // precede the reads of the later bytes.
  if (text.size() - at < length) return 0;
  if (byte(at + 1) < low || byte(at + 1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (byte(at + i) < 0x80 || byte(at + i) > 0xBF) return 0;
  return length;
}

// Checks the character reference "&#..." at `at`.
Result<void> checkReference(std::string_view text, std::size_t at) {
  std::size_t s = at + 2;
  // The marker must be a lower-case x, while the hex digits may be in either case: "&#xe9;" and
  // "&#xE9;" pass, "&#XE9;" is malformed.
  const bool hex = s < text.size() && text[s] == 'x';
  if (hex) ++s;
  const std::size_t digits = s;
  std::uint32_t value = 0;
  for (; s < text.size(); ++s) {
    char c = lower(text[s]);
    std::uint32_t digit;
    if (isDigit(c)) {
      digit = static_cast<std::uint32_t>(c - '0');
    } else if (hex && c >= 'a' && c <= 'f') {
      digit = static_cast<std::uint32_t>(c - 'a' + 10);
    } else {
      break;
    }
    // The cap keeps a long row of digits from overflowing 32 bits and wrapping round to an allowed
    // character. Once reached, it holds, since multiplying it by 10 or 16 goes past it again.
    value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
  }
  // Quotes the reference up to and including the character that stopped the digits, or up to the
  // end of the text.
  std::string_view written = text.substr(at, std::min(s + 1, text.size()) - at);
  if (s == digits || s >= text.size() || text[s] != ';')
    return fail("malformed character reference {} at offset {}", clip(written), at);
  if (!isXmlChar(value))
    return fail("character reference {} names no character XML allows at offset {}", clip(written), at);
  return {};
}

// What pugixml does not check, and the bounds of its tree, over the text before it is parsed.
// Counting every '<' not followed by '/', '!' or '?' and every '=' overcounts (such characters in
// comments, CDATA sections and texts are counted too) but never undercounts, as pugixml makes an
// element of no other '<' and an attribute of no other '='.
Result<void> scan(std::string_view text, const Limits& limits) {
  // Text that reaches a bound exactly still passes; the one after it is refused. '<a t="x=y"/>'
  // counts as one element and two attributes.
  std::size_t elements = 0, attributes = 0;
  for (std::size_t i = 0; i < text.size();) {
    const char c = text[i];
    if (static_cast<unsigned char>(c) >= 0x80) {
      const std::size_t length = utf8Sequence(text, i);
      if (length == 0) return fail("the document is not valid UTF-8 at offset {}", i);
      // Skips the whole character, as its later bytes have been checked with the first.
      i += length;
      continue;
    }
    switch (c) {
      case '\0':
        return fail("the document holds a NUL character at offset {}", i);
      case '<':
        // The increment stands after the tests on the next character, so end tags, comments and
        // processing instructions do not raise the count.
        if (i + 1 < text.size() && text[i + 1] != '/' && text[i + 1] != '!' && text[i + 1] != '?' &&
            ++elements > limits.maxElements)
          return fail("the document holds more than {} elements at offset {}", limits.maxElements, i);
        break;
      case '=':
        if (++attributes > limits.maxAttributes)
          return fail("the document holds more than {} attributes at offset {}", limits.maxAttributes, i);
        break;
      case '&':
        if (i + 1 < text.size() && text[i + 1] == '#') {
          auto checked = checkReference(text, i);
          if (!checked) return checked;
        }
        break;
      default:
        break;
    }
    ++i;
  }
  return {};
}

// pugixml's tree is built without recursion; its depth is checked by walking it, without either.
Result<void> checkDepth(const pugi::xml_document& document, std::size_t maxDepth) {
  pugi::xml_node node = document.first_child();
  // The document element is at level 1, so maxDepth counts the elements on a path including the
  // outermost.
  std::size_t depth = 1;
  while (node) {
    // Only elements are measured: the text of an element at the deepest allowed level sits one
    // step lower and still passes.
    if (node.type() == pugi::node_element && depth > maxDepth)
      return fail("elements nest deeper than {} levels", maxDepth);
    if (pugi::xml_node child = node.first_child()) {
      node = child;
      ++depth;
      continue;
    }
    // Climbs until a node has a next sibling. Depth reaches 0 when the climb arrives at the
    // document itself, which means that the whole tree has been visited.
    while (node && !node.next_sibling()) {
      node = node.parent();
      if (--depth == 0) return {};
    }
    node = node.next_sibling();
  }
  return {};
}

// Gives a view into its argument: "row" for "x:row", and the whole name when it has no colon.
std::string_view localPart(std::string_view name) {
  auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

bool whitespaceOnly(std::string_view text) {
  return std::all_of(text.begin(), text.end(), isSpace);
}

}  // namespace

// Lives on the heap behind a pointer so that moving a Document moves neither the text nor the
// tree. The text is declared first and therefore destroyed last, after the tree that points into
// it.
struct Document::Storage {
  std::string text;  // pugixml's names, values and texts point into it
  pugi::xml_document document;
};

// Like an empty element, none has no name, text, attributes or children.
std::string_view Element::name() const { return node_ ? pugi::xml_node(node_).name() : std::string_view(); }
std::string_view Element::localName() const { return localPart(name()); }

std::string Element::text() const {
  pugi::xml_node node(node_);
  // Whether there are child elements must be known before any piece is judged, because whitespace
  // in an element without children is its content. Next to child elements, a piece of whitespace
  // alone is taken as indentation and dropped.
  bool hasElements = false;
  for (pugi::xml_node c = node.first_child(); c && !hasElements; c = c.next_sibling())
    hasElements = c.type() == pugi::node_element;
  std::string text;
  for (pugi::xml_node c = node.first_child(); c; c = c.next_sibling()) {
    if (c.type() != pugi::node_pcdata && c.type() != pugi::node_cdata) continue;
    std::string_view piece = c.value();
    if (hasElements && whitespaceOnly(piece)) continue;
    text += piece;
  }
  return text;
}

// The first match in document order wins. The view points into the Document's text and lasts as
// long as that does.
std::optional<std::string_view> Element::attribute(std::string_view attributeName) const {
  for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute(); a; a = a.next_attribute())
    if (std::string_view(a.name()) == attributeName) return std::string_view(a.value());
  return std::nullopt;
}

// "id" matches both "id" and "r:id"; if an element has both, the one written first is returned.
std::optional<std::string_view> Element::attributeByLocalName(std::string_view localName) const {
  for (pugi::xml_attribute a = pugi::xml_node(node_).first_attribute(); a; a = a.next_attribute())
    if (localPart(a.name()) == localName) return std::string_view(a.value());
  return std::nullopt;
}

// Passes over texts and other nodes that are not elements. On none, or without a child element,
// the result is none, so loops over children end by themselves.
Element Element::firstChild() const {
  return Element(pugi::xml_node(node_).find_child([](pugi::xml_node c) { return c.type() == pugi::node_element; })
                     .internal_object());
}

Element Element::nextSibling() const {
  pugi::xml_node c = pugi::xml_node(node_).next_sibling();
  while (c && c.type() != pugi::node_element) c = c.next_sibling();
  return Element(c.internal_object());
}

Element Element::child(std::string_view localName) const {
  for (Element c = firstChild(); c; c = c.nextSibling())
    if (c.localName() == localName) return c;
  return {};
}

// Private, so that parse is the one way from outside to make a Document.
Document::Document() : storage_(std::make_unique<Storage>()) {}
Document::Document(Document&&) noexcept = default;
// A Document that was moved from holds no Storage, so root must not be called on it.
Document& Document::operator=(Document&&) noexcept = default;
// Defined here rather than in the header because deleting Storage needs its full definition.
Document::~Document() = default;

Element Document::root() const { return Element(storage_->document.document_element().internal_object()); }

Result<Document> Document::parse(std::string text, const Limits& limits) {
  auto utf8 = toUtf8(std::move(text));
  if (!utf8) return std::unexpected(utf8.error());
  auto scanned = scan(*utf8, limits);
  if (!scanned) return std::unexpected(scanned.error());

  Document document;
  // The text must reach its final place before the parse: pugixml decodes in this buffer and keeps
  // pointers into it, so it must not be changed or reassigned afterwards.
  document.storage_->text = std::move(*utf8);
  std::string& buffer = document.storage_->text;
  unsigned options = pugi::parse_default;  // CDATA, references, line ends, spaces in attribute values
  if (limits.keepWhitespaceText) options |= pugi::parse_ws_pcdata;
  pugi::xml_parse_result parsed =
      document.storage_->document.load_buffer_inplace(buffer.data(), buffer.size(), options, pugi::encoding_utf8);
  if (!parsed) {
    std::string description = parsed.description();
    if (!description.empty()) description[0] = lower(description[0]);
    return fail("{} at offset {}", description, parsed.offset);
  }
  auto deep = checkDepth(document.storage_->document, limits.maxDepth);
  if (!deep) return std::unexpected(deep.error());
  return document;
}

}  // namespace quorvel::imports::xml
