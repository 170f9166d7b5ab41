/*
 * Checks how Document::parse turns XML text into a tree of Elements, and which message it gives
 * for a text it refuses. The readable samples are walked from root() by local name, and refused
 * ones are parsed directly so that their error can be inspected. Parsing here stops at the end of
 * the document element, a text without an element gives a document whose root is empty, and text
 * of nothing but whitespace is kept without being asked for. Limits bounds depth, elements and
 * attributes.
 */
#include "imports/xml_reader.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::imports::xml {
namespace {

using namespace std::string_literals;

Document parsed(std::string text) {
  auto document = Document::parse(std::move(text));
  if (!document) ADD_FAILURE() << document.error().message;
  return std::move(*document);
}

// Relies on firstChild and nextSibling returning an Element that converts to false when there is
// none. The names are stored as own strings, prefix included.
std::vector<std::string> childNames(Element element) {
  std::vector<std::string> names;
  for (Element c = element.firstChild(); c; c = c.nextSibling()) names.emplace_back(c.name());
  return names;
}

TEST(XmlReader, ReadsElementsAttributesAndText) {
  Document doc = parsed(
      "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n"
      "<x:sst xmlns:x=\"urn:x\" count='2'>\n"
      "  <x:si><x:t xml:space=\"preserve\"> one </x:t></x:si>\n"
      "  <si><t>two</t><empty/></si>\n"
      "</x:sst>");
  Element root = doc.root();
  ASSERT_TRUE(root);
  EXPECT_EQ(root.name(), "x:sst");
  EXPECT_EQ(root.localName(), "sst");
  EXPECT_EQ(root.attribute("count"), "2");
  EXPECT_EQ(root.attribute("xmlns:x"), "urn:x");
  EXPECT_FALSE(root.attribute("x"));
  EXPECT_EQ(root.text(), "");  // the whitespace between child elements is not text
  EXPECT_EQ(childNames(root), (std::vector<std::string>{"x:si", "si"}));

  std::vector<std::string> texts;
  // Matching ignores the prefix of elements, so one lookup collects the text of x:si and of si.
  // The spaces around one survive, as they are part of a text with other characters.
  root.forEachChild("si", [&](Element si) { texts.emplace_back(si.child("t").text()); });
  EXPECT_EQ(texts, (std::vector<std::string>{" one ", "two"}));
  Element t = root.child("si").child("t");
  EXPECT_EQ(t.attribute("xml:space"), "preserve");
  EXPECT_EQ(t.attributeByLocalName("space"), "preserve");
  // For attributes the plain lookup wants the full name; only attributeByLocalName ignores the
  // prefix.
  EXPECT_FALSE(t.attribute("space"));

  // None, like an empty element, answers every question with nothing.
  Element none = root.child("missing");
  EXPECT_FALSE(none);
  EXPECT_EQ(none.name(), "");
  EXPECT_EQ(none.text(), "");
  EXPECT_FALSE(none.attribute("a"));
  EXPECT_FALSE(none.child("t"));
  int calls = 0;
  none.forEachChild("t", [&](Element) { ++calls; });
  EXPECT_EQ(calls, 0);
}

// No limits are passed, yet the last t keeps its two spaces.
TEST(XmlReader, DecodesReferencesAndLineEnds) {
  Document doc = parsed(
      "<r a=\"x &lt;&gt;&amp;&apos;&quot; &#65;&#x42;\" b='tab\there\r\nline' c=\"&#10;&#9;\">"
      "<t>&lt;3 &#x263A; &#128512; &#xe9;</t>"
      "<t>&foo; &amp;amp; a & b &lt</t>"
      "<t>one\r\ntwo\rthree</t>"
      "<t>a<![CDATA[<b> & &amp;]]>c<!-- note -->d<?pi x?>e</t>"
      "<t>  </t>"
      "</r>");
  Element r = doc.root();
  EXPECT_EQ(r.attribute("a"), "x <>&'\" AB");
  // The literal tab and the \r\n pair each become one space, whereas the tab and line feed written
  // as references in c are left alone.
  EXPECT_EQ(r.attribute("b"), "tab here line");
  EXPECT_EQ(r.attribute("c"), "\n\t");  // referenced characters are kept as they are
  std::vector<std::string> texts;
  // Decoding is not repeated: &amp;amp; gives &amp; and stops there. Inside CDATA the same
  // reference is not decoded at all, and the pieces around the comment and the processing
  // instruction form one text.
  r.forEachChild("t", [&](Element t) { texts.emplace_back(t.text()); });
  EXPECT_EQ(texts, (std::vector<std::string>{"<3 \u263A \U0001F600 \u00E9",
                                              "&foo; &amp; a & b &lt",  // other references stay as written
                                              "one\ntwo\nthree", "a<b> & &amp;cde", "  "}));
}

// Quotes, comments and processing instructions inside the DOCTYPE each contain characters that
// would end it elsewhere, so finding its real end means tracking all of them. The entity value
// also holds a single quote, which must not open a new literal.
TEST(XmlReader, SkipsDoctypeWithoutExpandingIt) {
  Document doc = parsed(
      "<?xml version=\"1.0\"?>\n<!-- before -->\n"
      "<!DOCTYPE r PUBLIC \"-//x//y\" 'a>b' [\n"
      "  <!ENTITY e \"]]> > ' <r>\"> <!-- ]> --> <?pi ]>?>\n"
      "  <!ENTITY ext SYSTEM \"file:///etc/passwd\">\n"
      "]>\n"
      "<r><t>&e;&ext;</t></r>");
  EXPECT_EQ(doc.root().name(), "r");
  EXPECT_EQ(doc.root().child("t").text(), "&e;&ext;");
}

TEST(XmlReader, ReadsOtherEncodings) {
  std::string utf8 = "<r a=\"\u00E9\">\u00FC\U0001F600</r>";
  // Writes the sample as UTF-16 in either byte order, with or without a byte order mark. Shifting
  // each code unit by 8 gives its high byte, and the order of the two bytes is the only difference
  // between the variants.
  auto utf16 = [&](bool bigEndian, bool bom) {
    std::u16string units = u"<r a=\"\u00E9\">\u00FC\U0001F600</r>";
    std::string bytes = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    for (char16_t u : units) {
      char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
      bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  };
  for (const std::string& text : {"\xEF\xBB\xBF" + utf8, utf16(false, true), utf16(true, true), utf16(false, false),
                                  utf16(true, false)}) {
    // All five inputs stand for the same document, so one pair of expectations holds for each of
    // them.
    Document doc = parsed(text);
    EXPECT_EQ(doc.root().attribute("a"), "\u00E9");
    EXPECT_EQ(doc.root().text(), "\u00FC\U0001F600");
  }
  Document latin1 = parsed("<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xE9</r>");
  EXPECT_EQ(latin1.root().text(), "caf\u00E9");
}

TEST(XmlReader, DocumentsWithoutOrAfterTheElement) {
  // A missing element is not an error in parse: the document comes back and its root converts to
  // false, which callers have to check for.
  EXPECT_FALSE(parsed("").root());
  EXPECT_FALSE(parsed("<?xml version=\"1.0\"?> <!-- nothing -->").root());
  // Whatever follows the document element is not read.
  Document doc = parsed("<a/><b>");
  EXPECT_EQ(doc.root().name(), "a");
  // The unfinished tag after </a> would be refused inside the document element. Here it has no
  // effect, as reading has already ended.
  EXPECT_EQ(parsed("<a>x</a> trailing <unclosed").root().text(), "x");
}

TEST(XmlReader, NestingIsBounded) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
  };
  // Depth 128 is the last one accepted by default. The loops write all start tags before the end
  // tags, so the depth equals the argument.
  EXPECT_TRUE(Document::parse(nested(128)));
  auto deep = Document::parse(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().message.find("nest deeper than 128 levels"), std::string::npos) << deep.error().message;
  // Far beyond the bound: refused without recursion.
  std::string million;
  // Three million bytes of start tags; a parser that called itself for each level would risk
  // running out of stack here.
  for (int i = 0; i < 1'000'000; ++i) million += "<e>";
  EXPECT_FALSE(Document::parse(million));
  Limits shallow;
  shallow.maxDepth = 2;
  EXPECT_TRUE(Document::parse("<a><b/></a>", shallow));
  EXPECT_FALSE(Document::parse("<a><b><c/></b></a>", shallow));
}

TEST(XmlReader, ElementsAndAttributesAreCounted) {
  // The tree takes far more memory than "<a/>" takes in the text, so both are bounded.
  Limits small;
  // Reaching a limit is allowed and going past it is not: the first case has exactly three
  // elements and two attributes.
  small.maxElements = 3;
  small.maxAttributes = 2;
  struct Case {
    const char* text;
    const char* error;  // null: read
  };
  // Markup inside comments, CDATA and processing instructions is not counted, so the second case
  // holds only a and b. The offset of an attribute is that of its name: in the last case p, q and
  // r stand at 3, 11 and 16, and r is the third.
  const Case cases[] = {
      {"<a><b/><c x='1' y='2'/></a>", nullptr},
      {"<a><!-- <b/><c/><d/> --><![CDATA[<e f=''/>]]><?pi <g/>?><b/></a>", nullptr},  // no elements in these
      {"<a><b/><c/><d/></a>", "the document holds more than 3 elements at offset 11"},
      {"<a p=''><b q='' r=''/></a>", "the document holds more than 2 attributes at offset 16"},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.text, small);
    if (c.error == nullptr) {
      EXPECT_TRUE(doc) << c.text << ": " << doc.error().message;
    } else {
      ASSERT_FALSE(doc) << c.text;
      // Compared as a whole, not searched for a fragment, so these messages must match to the last
      // character.
      EXPECT_EQ(doc.error().message, c.error);
    }
  }
}

TEST(XmlReader, RefusesWhatIsNotWellFormed) {
  struct Case {
    // Holds its length, which the three UTF-16 and UTF-32 texts need for their zero bytes.
    std::string text;
    const char* error;
  };
  // Messages name the construct and, where it is known, the element or attribute. The offset for a
  // crossed end tag is that of its '<': in <a><b></a> that is 6. A reference cut off by '<' or by
  // the end of the input is malformed, while a well-formed one with a forbidden or overlong number
  // names no character.
  const Case cases[] = {
      {"<a", "ends inside the start tag <a>"},
      {"<a b=\"1\"", "ends inside the start tag"},
      {"<a>text", "ends inside element <a>"},
      {"<a><b></a>", "end tag </a> does not match <b> at offset 6"},
      {"</a>", "without its start tag"},
      {"<a></b>", "does not match"},
      {"<a></a", "expected '>'"},
      {"< a/>", "expected an element name"},
      {"<1a/>", "expected an element name"},
      {"<a b=1/>", "expected a quoted value for attribute b"},
      {"<a b/>", "expected '=' after attribute b"},
      {"<a b=\"1/>", "unterminated value of attribute b"},
      {"<a b=\"1\"c=\"2\"/>", "expected an attribute"},
      {"<a / >", "expected '>' after '/'"},
      {"<a><!-- x </a>", "unterminated comment"},
      {"<a><![CDATA[x</a>", "unterminated CDATA section"},
      {"<?xml version=\"1.0\"", "unterminated processing instruction"},
      {"<!DOCTYPE a [<!ENTITY e 'x'>", "unterminated DOCTYPE"},
      {"<a><!DOCTYPE a></a>", "a DOCTYPE inside an element"},
      {"<![CDATA[x]]><a/>", "CDATA section outside the document element"},
      {"<a><!ELEMENT a ANY></a>", "unknown markup"},
      {"<a>&#0;</a>", "character reference &#0; names no character XML allows"},
      {"<a>&#x1;</a>", "names no character"},
      {"<a>&#xD800;</a>", "names no character"},
      {"<a>&#xFFFE;</a>", "names no character"},
      {"<a>&#x110000;</a>", "&#x110000; names no character"},
      {"<a>&#99999999999999999999;</a>", "names no character"},
      {"<a b='&#1114112;'/>", "names no character"},
      {"<a>&#;</a>", "malformed character reference &#;"},
      {"<a>&#x;</a>", "malformed character reference"},
      {"<a>&#12</a>", "malformed character reference &#12 at offset 3"},
      {"<a>&#x4G;</a>", "malformed character reference"},
      {"<a>&#-1;</a>", "malformed character reference"},
      {"<a>&#12", "malformed character reference"},
      {"\xFF\xFE<\0a"s, "odd number of bytes"},
      {"\xFF\xFE\x00\xD8<\0"s, "lone surrogate"},
      {"\xFF\xFE\0\0<\0\0\0"s, "UTF-32"},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_NE(doc.error().message.find(c.error), std::string::npos) << c.text << ": " << doc.error().message;
  }
}

TEST(XmlReader, EveryPrefixAndDamageIsReadOrRefused) {
  const std::string sample =
      "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e 'x'>]><w xmlns:x='u'><x:row r=\"1\"><c t='s'><v>1</v></c>"
      "<c><is><t>&amp;&#x263A;<![CDATA[c]]></t></is></c><!-- c --></x:row></w>";
  // Cuts the sample at each length from nothing to complete, so the input ends inside every
  // construct it contains.
  for (std::size_t size = 0; size <= sample.size(); ++size) (void)Document::parse(sample.substr(0, size));
  for (std::size_t at = 0; at < sample.size(); ++at) {
    // These characters open, close or separate markup, or are treated specially as NUL and
    // carriage return, so one substitution can change the structure of all that follows.
    for (char c : {'<', '>', '&', '"', '/', '\0', '\r', ']', '#', ';'}) {
      std::string damaged = sample;
      damaged[at] = c;
      auto doc = Document::parse(damaged);
      // Reading on through the tree checks the documents that survive the damage. Both levels have
      // to be asked, as a successful parse may still have no root.
      if (doc && doc->root()) (void)doc->root().child("row").child("c").text();
    }
  }
}

}  // namespace
}  // namespace quorvel::imports::xml
