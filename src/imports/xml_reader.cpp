/*
 * Parses XML text with a hand-written, single-pass parser into flat arrays of nodes and
 * attributes. Document::parse converts the text to UTF-8, moves it into the Document's Storage and
 * runs a Parser over it, which decodes references in that same buffer and records views into it.
 * The text must therefore be in its final place before the Parser is made and stay unchanged
 * afterwards. A stack of open elements and one shared list of text pieces connect each text to its
 * element without recursion. An Element is a pointer to the Storage plus a node index, and moving
 * through the tree follows the indices kept in the nodes.
 */
#include "imports/xml_reader.hpp"

#include <algorithm>
#include <cstring>
#include <deque>
#include <vector>

namespace quorvel::imports::xml {

namespace {
// Stands for "no node" in the index links. startTag keeps real indices below it, whatever the
// limits say.
constexpr std::uint32_t kNone = 0xFFFFFFFF;
}  // namespace

// Children form a linked list through the array: for "<a><b/><c/></a>", a is node 0 with
// firstChild 1, b is node 1 with nextSibling 2, and c is node 2 with no links. Attributes are a
// range of Storage::attributes instead, which works because an element's attributes are all read
// before its first child starts.
struct Node {
  std::string_view name, text;
  std::uint32_t firstChild = kNone, nextSibling = kNone, firstAttribute = 0, attributeCount = 0;
};

struct AttributeRecord {
  std::string_view name, value;
};

// Names, values and texts point into `text` (decoded in place, which only ever shrinks them), or
// into `joined` for a text that comes in several pieces.
struct Storage {
  std::string text;
  std::vector<Node> nodes;  // nodes[0] is the document element
  // The attributes of all elements in document order; each Node marks out its own stretch.
  std::vector<AttributeRecord> attributes;
  // A deque, since adding at its end leaves the strings already there in place. In a vector,
  // growth would move them, and the views that nodes hold to short strings would dangle.
  std::deque<std::string> joined;
};

namespace {

// Texts from the document as they appear in an error: cut short, as they may be huge.
std::string clip(std::string_view text) {
  // Moves the cut back while it falls on a continuation byte (10xxxxxx), so that a character is
  // either quoted whole or left out.
  std::size_t cut = 40;
  if (text.size() <= cut) return std::string(text);
  while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
  return std::string(text.substr(0, cut)) + "...";
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Bytes of 0x80 and more count as name characters one by one, so names with non-ASCII letters are
// taken without decoding them.
bool isNameChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || isDigit(c) || c == '_' || c == ':' || c == '-' ||
         c == '.' || static_cast<unsigned char>(c) >= 0x80;
}
// Digits, '-' and '.' may continue a name but not begin it: "b2" is a name, "2b" is not.
bool isNameStart(char c) { return isNameChar(c) && !isDigit(c) && c != '-' && c != '.'; }

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lower(a[i]) != lower(b[i])) return false;
  return true;
}

// Writes a code point (at most 0x10FFFF) as UTF-8; returns the end of what was written.
char* writeUtf8(char* out, std::uint32_t c) {
  // The caller provides the room, up to four bytes. In decode the output lands on the reference
  // itself, which is longer than its character: "&#x80;" takes six bytes and yields two.
  auto byte = [](std::uint32_t b) { return static_cast<char>(static_cast<unsigned char>(b)); };
  if (c < 0x80) {
    *out++ = byte(c);
  } else if (c < 0x800) {
    *out++ = byte(0xC0 | c >> 6);
    *out++ = byte(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    *out++ = byte(0xE0 | c >> 12);
    *out++ = byte(0x80 | (c >> 6 & 0x3F));
    *out++ = byte(0x80 | (c & 0x3F));
  } else {
    *out++ = byte(0xF0 | c >> 18);
    *out++ = byte(0x80 | (c >> 12 & 0x3F));
    *out++ = byte(0x80 | (c >> 6 & 0x3F));
    *out++ = byte(0x80 | (c & 0x3F));
  }
  return out;
}

void appendUtf8(std::string& out, std::uint32_t c) {
  char buffer[4];
  out.append(buffer, writeUtf8(buffer, c));
}

// The characters XML allows, by character reference too.
bool isXmlChar(std::uint32_t c) {
  // The surrogates and everything past 0x10FFFF are refused, so writeUtf8 gets a code point it can
  // encode properly.
  return c == 0x9 || c == 0xA || c == 0xD || (c >= 0x20 && c <= 0xD7FF) || (c >= 0xE000 && c <= 0xFFFD) ||
         (c >= 0x10000 && c <= 0x10FFFF);
}

Result<std::string> fromUtf16(std::string_view bytes, bool bigEndian) {
  if (bytes.size() % 2 != 0) return fail("the document is not valid UTF-16: it has an odd number of bytes");
  std::string out;
  // Only a first estimate: ASCII shrinks to half, while a unit from 0x800 up grows from two bytes
  // to three and may make the string grow.
  out.reserve(bytes.size());
  auto unit = [&](std::size_t i) {
    auto a = static_cast<unsigned char>(bytes[i]), b = static_cast<unsigned char>(bytes[i + 1]);
    return static_cast<std::uint32_t>(bigEndian ? (a << 8 | b) : (b << 8 | a));
  };
  for (std::size_t i = 0; i < bytes.size(); i += 2) {
    std::uint32_t c = unit(i);
    // Joins a surrogate pair: D83D DCC8 gives 0x10000 + (0x3D << 10) + 0xC8 = 0x1F4C8. Half a
    // pair, in either order, goes to the error below.
    if (c >= 0xD800 && c <= 0xDBFF && i + 2 < bytes.size() && unit(i + 2) >= 0xDC00 && unit(i + 2) <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (unit(i + 2) - 0xDC00);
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
  // The declaration counts only at the very start of the text; even a space before it makes the
  // result empty.
  if (!text.starts_with("<?xml")) return {};
  std::string_view declaration = text.substr(0, text.find("?>"));
  std::size_t at = declaration.find("encoding");
  if (at == std::string_view::npos) return {};
  at += 8;
  while (at < declaration.size() && isSpace(declaration[at])) ++at;
  if (at >= declaration.size() || declaration[at] != '=') return {};
  ++at;
  while (at < declaration.size() && isSpace(declaration[at])) ++at;
  // Single and double quotes are both accepted, and the opening one decides which closes the
  // value.
  if (at >= declaration.size() || (declaration[at] != '"' && declaration[at] != '\'')) return {};
  std::size_t close = declaration.find(declaration[at], at + 1);
  if (close == std::string_view::npos) return {};
  return declaration.substr(at + 1, close - at - 1);
}

// The document in UTF-8, told by its byte order mark, its first character or its declaration.
Result<std::string> toUtf8(std::string text) {
  std::string_view view = text;
  // FF FE 00 00 would also match the UTF-16 mark tested below, so UTF-32 has to be ruled out
  // first.
  if (view.starts_with(std::string_view("\xFF\xFE\0\0", 4)) || view.starts_with(std::string_view("\0\0\xFE\xFF", 4)))
    return fail("the document is in UTF-32, which is not supported");
  if (view.starts_with("\xFF\xFE")) return fromUtf16(view.substr(2), false);
  if (view.starts_with("\xFE\xFF")) return fromUtf16(view.substr(2), true);
  // The length is given because the literal holds a NUL, at which a plain string would end.
  if (view.starts_with(std::string_view("<\0", 2))) return fromUtf16(view, false);
  if (view.starts_with(std::string_view("\0<", 2))) return fromUtf16(view, true);
  if (view.starts_with("\xEF\xBB\xBF")) {
    // After this, `view` no longer matches the text, so the function returns at once without using
    // it.
    text.erase(0, 3);
    return text;
  }
  std::string_view encoding = declaredEncoding(view);
  // An absent or different encoding name leaves the text unconverted.
  if (equalsIgnoreCase(encoding, "ISO-8859-1") || equalsIgnoreCase(encoding, "latin1")) {
    std::string out;
    out.reserve(text.size());
    // Each byte is the code point of the same number and takes one or two bytes in UTF-8. Without
    // the unsigned cast, a char of 0x80 or more could turn negative and widen to a wrong code
    // point.
    for (char c : text) appendUtf8(out, static_cast<unsigned char>(c));
    return out;
  }
  return text;
}

// Reads the buffer once from front to back, with p_ as the cursor. Each step method starts with p_
// at its '<' and leaves it just past the markup it has read. An instance serves one run, since
// decoding rewrites the buffer.
class Parser {
 public:
  // Takes pointers into storage.text, so the text must already be in place. The limits are kept by
  // reference and must outlive the parser.
  Parser(Storage& storage, const Limits& limits)
      : s_(storage), limits_(limits), begin_(storage.text.data()), p_(begin_), end_(begin_ + storage.text.size()) {}

  Result<void> run() {
    while (p_ < end_) {
      if (*p_ != '<') {
        char* next = find(p_, "<");
        // Pieces are collected in runs_ rather than stored in the node, as comments, CDATA
        // sections and child elements can split one element's text.
        if (!stack_.empty()) {
          auto decoded = decode(p_, next, false);
          if (!decoded) return std::unexpected(decoded.error());
          if (*decoded != p_) runs_.emplace_back(p_, static_cast<std::size_t>(*decoded - p_));
        }
        // Text outside the document element is ignored.
        p_ = next;
        continue;
      }
      Result<void> step;
      // The order of the tests matters: "<!--", "<![CDATA[" and "<!DOCTYPE" all begin with "<!",
      // and whatever is left over is read as a start tag.
      if (startsWith("<?")) {
        step = skipPast("<?", "?>", "processing instruction");
      } else if (startsWith("<!--")) {
        step = skipPast("<!--", "-->", "comment");
      } else if (startsWith("<![CDATA[")) {
        step = cdata();
      } else if (startsWith("<!DOCTYPE")) {
        if (!stack_.empty()) return error("a DOCTYPE inside an element", p_);
        step = skipDoctype();
      } else if (startsWith("<!")) {
        return error("unknown markup", p_);
      } else if (startsWith("</")) {
        step = endTag();
      } else {
        step = startTag();
      }
      // An empty stack alone does not show the end, as it is also empty before the first element;
      // a node must exist too. This also covers a document element written as "<a/>", which is
      // never put on the stack.
      if (!step) return step;
      // The document element has ended: nothing after it is read.
      if (stack_.empty() && !s_.nodes.empty()) return {};
    }
    // The element named is the innermost one still open.
    if (!stack_.empty())
      return error(fmt::format("the document ends inside element <{}>", clip(s_.nodes[stack_.back().node].name)), end_);
    // Text without any element also ends here; the node list is then empty and Document::root
    // gives none.
    return {};
  }

 private:
  // An element whose end tag has not been read yet.
  struct Frame {
    std::uint32_t node;
    // Lets a new child be linked without walking its siblings, and tells joinRuns whether the
    // element has child elements.
    std::uint32_t lastChild = kNone;
    // The length of runs_ when the element opened: pieces from here on belong to it, those before
    // it to its ancestors.
    std::size_t firstRun;  // in runs_
  };

  std::unexpected<Error> error(std::string_view what, const char* at) const {
    // Offsets count bytes of the converted UTF-8 text. Decoding in place does not shift what is
    // still unread, so they hold throughout the parse.
    return fail("{} at offset {}", what, at - begin_);
  }

  bool startsWith(std::string_view prefix) const {
    // The length is compared first, so memcmp does not read past the end.
    return static_cast<std::size_t>(end_ - p_) >= prefix.size() && std::memcmp(p_, prefix.data(), prefix.size()) == 0;
  }

  // The first occurrence of `what` from `from`, or the end.
  char* find(char* from, std::string_view what) const {
    std::string_view rest(from, static_cast<std::size_t>(end_ - from));
    std::size_t at = rest.find(what);
    return at == std::string_view::npos ? end_ : from + at;
  }

  // The result tells startTag whether anything separated an attribute from what came before it.
  bool skipSpace() {
    char* start = p_;
    while (p_ < end_ && isSpace(*p_)) ++p_;
    return p_ != start;
  }

  // Gives an empty view and leaves p_ where it is when no name starts here; the callers decide
  // whether that is an error.
  std::string_view name() {
    char* start = p_;
    if (p_ < end_ && isNameStart(*p_)) {
      while (p_ < end_ && isNameChar(*p_)) ++p_;
    }
    return {start, static_cast<std::size_t>(p_ - start)};
  }

  Result<void> skipPast(std::string_view open, std::string_view close, std::string_view what) {
    char* at = p_;
    // The search starts after the opening, so "<!-->" is not taken for a complete comment with its
    // dashes used twice.
    char* found = find(p_ + open.size(), close);
    if (found == end_) return error(fmt::format("unterminated {}", what), at);
    p_ = found + close.size();
    return {};
  }

  // A DOCTYPE and its internal subset, skipped: its declarations are never used.
  Result<void> skipDoctype() {
    char* at = p_;
    // Nine is the length of "<!DOCTYPE".
    p_ += 9;
    int brackets = 0;
    while (p_ < end_) {
      char c = *p_;
      // A quoted literal is jumped over whole, so that a '>' or bracket inside it does not count.
      if (c == '"' || c == '\'') {
        char* close = static_cast<char*>(std::memchr(p_ + 1, c, static_cast<std::size_t>(end_ - p_ - 1)));
        if (close == nullptr) break;
        p_ = close + 1;
      } else if (startsWith("<!--")) {
        if (auto skipped = skipPast("<!--", "-->", "comment"); !skipped) return skipped;
      } else if (startsWith("<?")) {
        if (auto skipped = skipPast("<?", "?>", "processing instruction"); !skipped) return skipped;
      } else {
        ++p_;
        // Inside the brackets a '>' ends a single declaration, not the DOCTYPE. In '<!DOCTYPE a
        // [<!ENTITY b "c>">]>' the first '>' is quoted, the second comes at bracket level 1, and
        // the third, at level 0, ends it.
        if (c == '[') {
          ++brackets;
        } else if (c == ']' && brackets > 0) {
          --brackets;
        } else if (c == '>' && brackets == 0) {
          return {};
        }
      }
    }
    return error("unterminated DOCTYPE", at);
  }

  Result<void> cdata() {
    char* at = p_;
    if (stack_.empty()) return error("a CDATA section outside the document element", at);
    // Skips the nine characters of "<![CDATA[".
    char* start = p_ + 9;
    char* close = find(start, "]]>");
    if (close == end_) return error("unterminated CDATA section", at);
    // Line ends are normalised here too; nothing else is decoded.
    char* out = start;
    for (char* in = start; in < close; ++in) {
      if (*in == '\r') {
        *out++ = '\n';
        // Both "\r\n" and a lone "\r" become one "\n"; as output is never longer than input, `out`
        // cannot overtake `in`.
        if (in + 1 < close && in[1] == '\n') ++in;
      } else {
        *out++ = *in;
      }
    }
    // The section becomes one more piece of the text around it, and an empty section adds none.
    if (out != start) runs_.emplace_back(start, static_cast<std::size_t>(out - start));
    p_ = close + 3;
    return {};
  }

  Result<void> startTag() {
    char* at = p_;
    ++p_;
    std::string_view elementName = name();
    if (elementName.empty()) return error("expected an element name after '<'", at);
    // The stack holds the ancestors of the new element, so with maxDepth 3 a third level is
    // accepted and a fourth refused, even if it is written as an empty element.
    if (stack_.size() >= limits_.maxDepth)
      return error(fmt::format("elements nest deeper than {} levels", limits_.maxDepth), at);
    // The second bound keeps every index distinct from kNone, however high the configured limit
    // is.
    if (s_.nodes.size() >= std::min<std::size_t>(limits_.maxElements, kNone - 1))
      return error(fmt::format("the document holds more than {} elements", limits_.maxElements), at);
    // The node is addressed by index from here on, because a later push_back may move the array.
    const auto index = static_cast<std::uint32_t>(s_.nodes.size());
    Node node;
    node.name = elementName;
    node.firstAttribute = static_cast<std::uint32_t>(s_.attributes.size());
    s_.nodes.push_back(node);
    // The first child hangs on its parent, and each later one on the sibling before it, which
    // keeps document order.
    if (!stack_.empty()) {
      Frame& parent = stack_.back();
      if (parent.lastChild == kNone) {
        s_.nodes[parent.node].firstChild = index;
      } else {
        s_.nodes[parent.lastChild].nextSibling = index;
      }
      parent.lastChild = index;
    }

    for (;;) {
      bool spaced = skipSpace();
      if (p_ >= end_) return error(fmt::format("the document ends inside the start tag <{}>", clip(elementName)), at);
      if (*p_ == '>') {
        ++p_;
        // Just elements with a separate end tag are pushed. The "/>" form below returns without a
        // Frame, so its text and children stay empty.
        stack_.push_back({index, kNone, runs_.size()});
        return {};
      }
      if (*p_ == '/') {
        if (p_ + 1 < end_ && p_[1] == '>') {
          p_ += 2;
          return {};
        }
        return error("expected '>' after '/'", p_);
      }
      char* attributeAt = p_;
      std::string_view attributeName = name();
      // Whitespace is required before each attribute: 'a="1"b="2"' is refused at b.
      if (attributeName.empty() || !spaced)
        return error(fmt::format("expected an attribute, '>' or '/>' in the start tag <{}>", clip(elementName)),
                     attributeAt);
      skipSpace();
      if (p_ >= end_ || *p_ != '=')
        return error(fmt::format("expected '=' after attribute {}", clip(attributeName)), attributeAt);
      ++p_;
      skipSpace();
      if (p_ >= end_ || (*p_ != '"' && *p_ != '\''))
        return error(fmt::format("expected a quoted value for attribute {}", clip(attributeName)), attributeAt);
      char quote = *p_++;
      // The closing quote is looked for before references are decoded, so a "&quot;" inside a
      // value cannot end it.
      char* close = static_cast<char*>(std::memchr(p_, quote, static_cast<std::size_t>(end_ - p_)));
      if (close == nullptr)
        return error(fmt::format("unterminated value of attribute {}", clip(attributeName)), attributeAt);
      if (s_.attributes.size() >= std::min<std::size_t>(limits_.maxAttributes, kNone - 1))
        return error(fmt::format("the document holds more than {} attributes", limits_.maxAttributes), attributeAt);
      auto decoded = decode(p_, close, true);
      if (!decoded) return std::unexpected(decoded.error());
      // The view stops where the decoded value ends. Any leftover bytes from there to the closing
      // quote belong to nothing, and reading goes on after that quote.
      s_.attributes.push_back({attributeName, {p_, static_cast<std::size_t>(*decoded - p_)}});
      ++s_.nodes[index].attributeCount;
      p_ = close + 1;
    }
  }

  Result<void> endTag() {
    char* at = p_;
    p_ += 2;
    std::string_view endName = name();
    // Space is allowed after the name, as in "</a >".
    skipSpace();
    if (p_ >= end_ || *p_ != '>') return error("expected '>' to close an end tag", at);
    ++p_;
    if (stack_.empty()) return error(fmt::format("end tag </{}> without its start tag", clip(endName)), at);
    Frame frame = stack_.back();
    Node& node = s_.nodes[frame.node];
    // Compares the names as written, prefix included, so "<x:a>" is not closed by "</a>".
    if (node.name != endName)
      return error(fmt::format("end tag </{}> does not match <{}>", clip(endName), clip(node.name)), at);
    // Set here because the text is complete only at the end tag; joinRuns also clears the
    // element's pieces, so that the parent's come last in runs_ again.
    node.text = joinRuns(frame);
    stack_.pop_back();
    return {};
  }

  // The element's text from its pieces; the whitespace between child elements is left out.
  std::string_view joinRuns(const Frame& frame) {
    // Pieces of child elements are already gone, so everything from firstRun on is this element's
    // own. With child elements present, pieces of whitespace alone are squeezed out by moving the
    // kept ones forward; without them whitespace stays, as in "<t> </t>".
    if (frame.lastChild != kNone) {
      auto kept = runs_.begin() + static_cast<std::ptrdiff_t>(frame.firstRun);
      for (auto run = kept; run != runs_.end(); ++run)
        if (run->find_first_not_of(" \t\n\r") != std::string_view::npos) *kept++ = *run;
      runs_.erase(kept, runs_.end());
    }
    std::string_view text;
    // The usual single piece is used as a view into the buffer, without a copy.
    if (runs_.size() == frame.firstRun + 1) {
      text = runs_.back();
    } else if (runs_.size() > frame.firstRun + 1) {
      // "a<!-- x -->b" arrives as the pieces "a" and "b" and needs a string of its own to become
      // "ab". The view is taken after the last append, since appending may move the characters.
      std::string& joined = s_.joined.emplace_back();
      for (std::size_t i = frame.firstRun; i < runs_.size(); ++i) joined += runs_[i];
      text = joined;
    }
    // Puts runs_ back to its length from before the element opened.
    runs_.resize(frame.firstRun);
    return text;
  }

  // Decodes references and line ends in [from, to) in place (what is written never passes what
  // is read); returns the new end.
  Result<char*> decode(char* from, char* to, bool attribute) const {
    // In text, "a&amp;b\r\n" becomes "a&b\n". In an attribute, a tab or a line end becomes a
    // space, "\r\n" a single one. A character produced by a reference skips that step, so "&#10;"
    // in an attribute stays a line end.
    char* out = from;
    for (char* in = from; in < to;) {
      char c = *in;
      if (c == '&') {
        // Gets both positions, since reading and writing drift apart as soon as a reference has
        // been shortened.
        auto end = reference(in, to, out);
        if (!end) return std::unexpected(end.error());
        in = end->first;
        out = end->second;
      } else if (c == '\r') {
        *out++ = attribute ? ' ' : '\n';
        in += (in + 1 < to && in[1] == '\n') ? 2 : 1;
      } else {
        *out++ = attribute && (c == '\t' || c == '\n') ? ' ' : c;
        ++in;
      }
    }
    return out;
  }

  // One reference at `in` ('&'), written at `out`: the positions after it in both.
  Result<std::pair<char*, char*>> reference(char* in, char* to, char* out) const {
    char* s = in + 1;
    if (s < to && *s == '#') {
      ++s;
      const bool hex = s < to && *s == 'x';
      if (hex) ++s;
      char* digits = s;
      // The number is built up in full before anything is written, as the output may overlap the
      // reference.
      std::uint32_t value = 0;
      for (; s < to; ++s) {
        char c = lower(*s);
        std::uint32_t digit;
        if (isDigit(c)) {
          digit = static_cast<std::uint32_t>(c - '0');
        } else if (hex && c >= 'a' && c <= 'f') {
          digit = static_cast<std::uint32_t>(c - 'a' + 10);
        } else {
          break;
        }
        // Capped just above the last code point, so that endless digits neither overflow nor wrap
        // round to a valid character; isXmlChar refuses the capped value.
        value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + digit, 0x110000);
      }
      std::string_view written(in, static_cast<std::size_t>(std::min(s + 1, to) - in));
      // Refuses a reference with no digits, one cut off by the end of the text or value, and one
      // where something other than ';' follows the digits.
      if (s == digits || s >= to || *s != ';')
        return error(fmt::format("malformed character reference {}", clip(written)), in);
      if (!isXmlChar(value))
        return error(fmt::format("character reference {} names no character XML allows", clip(written)), in);
      return std::pair{s + 1, writeUtf8(out, value)};
    }
    // The names include the ';', so "&lt" without it is not matched and stays as written.
    static constexpr std::pair<std::string_view, char> kPredefined[] = {
        {"lt;", '<'}, {"gt;", '>'}, {"amp;", '&'}, {"apos;", '\''}, {"quot;", '"'}};
    std::string_view rest(s, static_cast<std::size_t>(to - s));
    for (const auto& [entity, character] : kPredefined) {
      if (rest.starts_with(entity)) {
        *out = character;
        return std::pair{s + entity.size(), out + 1};
      }
    }
    // Any other entity is not expanded: the '&' stays, and the rest follows as text.
    *out = '&';
    return std::pair{s, out + 1};
  }

  Storage& s_;
  // A reference to the caller's object, which Document::parse keeps alive throughout run.
  const Limits& limits_;
  // Declared before p_ and end_, which are initialised from it; members are set up in the order
  // they are declared.
  char* begin_;
  char* p_;
  char* end_;
  std::vector<Frame> stack_;
  std::vector<std::string_view> runs_;  // text pieces of the open elements, innermost last
};

// Cuts after the last colon, without a copy: "x:row" gives "row".
std::string_view localPart(std::string_view name) {
  auto colon = name.rfind(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

}  // namespace

// Like an empty element, none has no name, text, attributes or children.
std::string_view Element::name() const { return storage_ ? storage_->nodes[index_].name : std::string_view(); }
std::string_view Element::localName() const { return localPart(name()); }
std::string_view Element::text() const { return storage_ ? storage_->nodes[index_].text : std::string_view(); }

// Searches the node's stretch of the shared attribute array in document order. Repeated names are
// kept when parsing, and the first one is found here.
std::optional<std::string_view> Element::attribute(std::string_view attributeName) const {
  if (!storage_) return std::nullopt;
  const Node& node = storage_->nodes[index_];
  for (std::uint32_t i = 0; i < node.attributeCount; ++i) {
    const AttributeRecord& a = storage_->attributes[node.firstAttribute + i];
    if (a.name == attributeName) return a.value;
  }
  return std::nullopt;
}

std::optional<std::string_view> Element::attributeByLocalName(std::string_view localName) const {
  if (!storage_) return std::nullopt;
  const Node& node = storage_->nodes[index_];
  for (std::uint32_t i = 0; i < node.attributeCount; ++i) {
    const AttributeRecord& a = storage_->attributes[node.firstAttribute + i];
    // The prefix is ignored, so "id" finds "r:id" as well as "id", whichever is written first.
    if (localPart(a.name) == localName) return a.value;
  }
  return std::nullopt;
}

Element Element::firstChild() const {
  if (!storage_) return {};
  std::uint32_t c = storage_->nodes[index_].firstChild;
  // The new Element shares the Storage pointer, so it is valid exactly as long as the one it came
  // from.
  return c == kNone ? Element() : Element(storage_, c);
}

Element Element::nextSibling() const {
  if (!storage_) return {};
  std::uint32_t c = storage_->nodes[index_].nextSibling;
  return c == kNone ? Element() : Element(storage_, c);
}

// Looks at direct children only, in document order; called on none, it gives none.
Element Element::child(std::string_view localName) const {
  for (Element c = firstChild(); c; c = c.nextSibling())
    if (c.localName() == localName) return c;
  return {};
}

// The Storage is allocated separately, so its address, and with it each Element and view, stays
// valid when the Document is moved.
Document::Document() : storage_(std::make_unique<Storage>()) {}
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;
// Storage is a complete type here, which its deletion requires.
Document::~Document() = default;

// The document element is the first start tag read, hence index 0.
Element Document::root() const { return storage_->nodes.empty() ? Element() : Element(storage_.get(), 0); }

Result<Document> Document::parse(std::string text, const Limits& limits) {
  auto utf8 = toUtf8(std::move(text));
  if (!utf8) return std::unexpected(utf8.error());
  // Each element and each attribute takes at least one byte, so a text below this size cannot hold
  // more of them than a 32-bit index can number.
  if (utf8->size() >= kNone) return fail("the document is larger than 4 GiB");
  Document document;
  // Moved before the Parser is made: it takes its pointers in its constructor, and moving the
  // string later could leave them dangling.
  document.storage_->text = std::move(*utf8);
  Parser parser(*document.storage_, limits);
  auto parsed = parser.run();
  if (!parsed) return std::unexpected(parsed.error());
  return document;
}

}  // namespace quorvel::imports::xml
