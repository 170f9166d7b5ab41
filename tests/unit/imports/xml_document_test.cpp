/*
 * Runs small XML texts through Document::parse and checks what the tree then answers, or which
 * message and offset a refused text gives. Texts meant to be read mostly go through parsed, after
 * which the test walks from root() by child, forEachChild, attribute and text. Texts meant to be
 * refused are parsed directly, so that the error can be searched for an expected fragment. Limits
 * steers three things here: nesting depth, the number of elements and attributes, and whether text
 * of nothing but whitespace is kept. The tests share no state, since each builds its own
 * documents.
 */
#include "imports/xml_document.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quorvel::imports::xml {
namespace {

using namespace std::string_literals;

// The two tests about whitespace text pass their own limits; the other callers rely on the
// defaults.
Document parsed(std::string text, const Limits& limits = {}) {
  auto document = Document::parse(std::move(text), limits);
  if (!document) ADD_FAILURE() << document.error().message;
  return std::move(*document);
}

// An Element that stands for nothing converts to false, which ends the walk after the last sibling
// and gives an empty list for an element without children. Names keep their prefix, so x:si and si
// stay distinct here.
std::vector<std::string> childNames(Element element) {
  std::vector<std::string> names;
  for (Element c = element.firstChild(); c; c = c.nextSibling()) names.emplace_back(c.name());
  return names;
}

TEST(XmlDocument, ReadsElementsAttributesAndText) {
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
  // attribute compares the whole name: the declaration is found as xmlns:x but not by the part
  // after the colon.
  EXPECT_FALSE(root.attribute("x"));
  EXPECT_EQ(root.text(), "");  // the whitespace between child elements is not text
  EXPECT_EQ(childNames(root), (std::vector<std::string>{"x:si", "si"}));

  std::vector<std::string> texts;
  // Children are matched by local name. Asking for si visits x:si and then si, in document order,
  // and asking for t finds x:t inside the first of them.
  root.forEachChild("si", [&](Element si) { texts.emplace_back(si.child("t").text()); });
  EXPECT_EQ(texts, (std::vector<std::string>{" one ", "two"}));
  Element t = root.child("si").child("t");
  EXPECT_EQ(t.attribute("xml:space"), "preserve");
  // The two lookups differ only in the prefix: space matches xml:space by local name, while the
  // plain lookup on the next line must not.
  EXPECT_EQ(t.attributeByLocalName("space"), "preserve");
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

TEST(XmlDocument, DecodesReferencesAndLineEnds) {
  // Needed for the last t of the sample, which holds two spaces and would read as empty under the
  // default limits.
  Limits keepWhitespace;
  keepWhitespace.keepWhitespaceText = true;
  Document doc = parsed(
      "<r a=\"x &lt;&gt;&amp;&apos;&quot; &#65;&#x42;\" b='tab\there\r\nline' c=\"&#10;&#9;\">"
      "<t>&lt;3 &#x263A; &#128512; &#xe9;</t>"
      "<t>&foo; &amp;amp; a & b &lt</t>"
      "<t>one\r\ntwo\rthree</t>"
      "<t>a<![CDATA[<b> & &amp;]]>c<!-- note -->d<?pi x?>e</t>"
      "<t>  </t>"
      "</r>",
      keepWhitespace);
  Element r = doc.root();
  // References are decoded once and in place: the five named ones become their characters, 65 and
  // hexadecimal 42 become A and B.
  EXPECT_EQ(r.attribute("a"), "x <>&'\" AB");
  // Whitespace written literally in an attribute turns into spaces, and the pair \r\n counts as
  // one line end, so it gives one space and not two.
  EXPECT_EQ(r.attribute("b"), "tab here line");
  EXPECT_EQ(r.attribute("c"), "\n\t");  // referenced characters are kept as they are
  std::vector<std::string> texts;
  // The third text shows that in content a line end becomes \n, whether written \r\n or \r. The
  // fourth shows that CDATA is taken literally, and that text on both sides of a comment or
  // processing instruction is joined into one string.
  r.forEachChild("t", [&](Element t) { texts.emplace_back(t.text()); });
  EXPECT_EQ(texts, (std::vector<std::string>{"<3 \u263A \U0001F600 \u00E9",
                                              "&foo; &amp; a & b &lt",  // other references stay as written
                                              "one\ntwo\nthree", "a<b> & &amp;cde", "  "}));
}

TEST(XmlDocument, WhitespaceTextIsKeptOnlyWhereAsked) {
  // The inner t asks for its tab to be preserved, so the second half of the test can show that
  // xml:space alone does not keep it: only the limit decides.
  const std::string text = "<si>\n  <t> </t>\n  <r><t xml:space=\"preserve\">\t</t></r>\n</si>";
  Limits keep;
  keep.keepWhitespaceText = true;
  Document kept = parsed(text, keep);
  EXPECT_EQ(kept.root().child("t").text(), " ");
  EXPECT_EQ(kept.root().child("r").child("t").text(), "\t");
  EXPECT_EQ(kept.root().text(), "");  // the whitespace between child elements is still not text
  Document dropped = parsed(text);
  EXPECT_EQ(dropped.root().child("t").text(), "");
  EXPECT_EQ(dropped.root().child("r").child("t").text(), "");
}

// The DOCTYPE hides '>' and ']>' inside a quoted identifier, an entity value, a comment and a
// processing instruction. A skip that stopped at the first of them would take the rest of the
// DOCTYPE for content.
TEST(XmlDocument, SkipsDoctypeWithoutExpandingIt) {
  Document doc = parsed(
      "<?xml version=\"1.0\"?>\n<!-- before -->\n"
      "<!DOCTYPE r PUBLIC \"-//x//y\" 'a>b' [\n"
      "  <!ENTITY e \"]]> > ' <r>\"> <!-- ]> --> <?pi ]>?>\n"
      "  <!ENTITY ext SYSTEM \"file:///etc/passwd\">\n"
      "]>\n"
      "<r><t>&e;&ext;</t></r>");
  EXPECT_EQ(doc.root().name(), "r");
  // The entities are declared above and still come back as written, so neither the internal value
  // nor the external file is put in their place.
  EXPECT_EQ(doc.root().child("t").text(), "&e;&ext;");
}

TEST(XmlDocument, ReadsOtherEncodings) {
  std::string utf8 = "<r a=\"\u00E9\">\u00FC\U0001F600</r>";
  auto utf16 = [&](bool bigEndian, bool bom) {
    std::u16string units = u"<r a=\"\u00E9\">\u00FC\U0001F600</r>";
    std::string bytes = bom ? (bigEndian ? "\xFE\xFF" : "\xFF\xFE") : "";
    // The loop runs over UTF-16 code units, not characters: U+1F600 is a surrogate pair and adds
    // two units, four bytes. For '<' the bytes are 00 3C in big-endian order and 3C 00 in
    // little-endian order.
    for (char16_t u : units) {
      char high = static_cast<char>(u >> 8), low = static_cast<char>(u & 0xFF);
      bytes += bigEndian ? std::string{high, low} : std::string{low, high};
    }
    return bytes;
  };
  // The last two texts carry no byte order mark, so their encoding can be told only from where the
  // zero bytes fall around the first characters.
  for (const std::string& text : {"\xEF\xBB\xBF" + utf8, utf16(false, true), utf16(true, true), utf16(false, false),
                                  utf16(true, false)}) {
    Document doc = parsed(text);
    EXPECT_EQ(doc.root().attribute("a"), "\u00E9");
    EXPECT_EQ(doc.root().text(), "\u00FC\U0001F600");
  }
  // Here the declaration decides: the single byte E9 is not valid UTF-8 before '<', but in
  // ISO-8859-1 it is U+00E9.
  Document latin1 = parsed("<?xml version='1.0' encoding='ISO-8859-1'?><r>caf\xE9</r>");
  EXPECT_EQ(latin1.root().text(), "caf\u00E9");
}

TEST(XmlDocument, DocumentsWithoutAnElementAreRefused) {
  // Empty input, input with only a declaration and a comment, and plain text are well apart in
  // content, yet all three must give the same message.
  for (const char* text : {"", "<?xml version=\"1.0\"?> <!-- nothing -->", "just text"}) {
    auto doc = Document::parse(text);
    ASSERT_FALSE(doc) << text;
    EXPECT_NE(doc.error().message.find("no document element"), std::string::npos) << doc.error().message;
  }
}

TEST(XmlDocument, NestingIsBounded) {
  auto nested = [](int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<e>";
    for (int i = 0; i < depth; ++i) text += "</e>";
    return text;
  };
  // The default bound is inclusive: 128 levels are read and 129 are refused. The document element
  // counts as level one, as the limit of 2 below shows, where a with b inside fits and c is one
  // too deep.
  EXPECT_TRUE(Document::parse(nested(128)));
  auto deep = Document::parse(nested(129));
  ASSERT_FALSE(deep);
  EXPECT_NE(deep.error().message.find("nest deeper than 128 levels"), std::string::npos) << deep.error().message;
  // Far beyond the bound: refused without recursion.
  std::string million;
  for (int i = 0; i < 1'000'000; ++i) million += "<e>";
  EXPECT_FALSE(Document::parse(million));
  Limits shallow;
  shallow.maxDepth = 2;
  EXPECT_TRUE(Document::parse("<a><b/></a>", shallow));
  EXPECT_FALSE(Document::parse("<a><b><c/></b></a>", shallow));
}

TEST(XmlDocument, ElementsAndAttributesAreCountedBeforeTheTreeIsBuilt) {
  // The tree takes far more memory than "<a/>" takes in the text, so both are bounded before it
  // is built. Every '<' that may open an element and every '=' counts, wherever it stands.
  Limits small;
  // The limits are inclusive as well. The first case uses them up exactly, with elements a, b and
  // c and attributes x and y, and is read.
  small.maxElements = 3;
  small.maxAttributes = 2;
  struct Case {
    const char* text;
    const char* error;  // null: read
  };
  // An offset points at the character that goes over the limit. In the third case a, b and c start
  // at 0, 3 and 7, so d at 11 is the fourth element; in the fourth the '=' signs stand at 4, 12
  // and 17. The last three cases hold few real elements or attributes and are refused all the
  // same, because the count does not look at context.
  const Case cases[] = {
      {"<a><b/><c x='1' y='2'/></a>", nullptr},
      {"<a><!-- c --><![CDATA[ d ]]><?pi e?><b/><c/></a>", nullptr},  // no elements in these
      {"<a><b/><c/><d/></a>", "the document holds more than 3 elements at offset 11"},
      {"<a p=''><b q='' r=''/></a>", "the document holds more than 2 attributes at offset 17"},
      {"<a><!-- <b/><c/><d/> --></a>", "more than 3 elements at offset 16"},
      {"<a><![CDATA[x=1 y=2 z=3]]></a>", "more than 2 attributes at offset 21"},
      {"<a>x=1 y=2 z=3</a>", "more than 2 attributes at offset 12"},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.text, small);
    if (c.error == nullptr) {
      // The streamed message is evaluated only when the expectation fails, so error() is not
      // called on a document that was read.
      EXPECT_TRUE(doc) << c.text << ": " << doc.error().message;
    } else {
      ASSERT_FALSE(doc) << c.text;
      EXPECT_NE(doc.error().message.find(c.error), std::string::npos) << c.text << ": " << doc.error().message;
    }
  }
}

TEST(XmlDocument, RefusesWhatPugixmlWouldAccept) {
  // pugixml ends a text at a referenced NUL, writes a referenced surrogate or a code point past
  // U+10FFFF as ill-formed UTF-8, and passes ill-formed UTF-8 and NULs through.
  struct Case {
    // A std::string, because some texts hold NUL bytes; a plain C string would end at the first
    // one. The s suffix on those literals keeps their full length.
    std::string text;
    const char* error;
  };
  // The decimal cases repeat the hexadecimal ones: 55296 is D800 and 1114112 is 110000. The
  // twenty-digit number does not fit in 64 bits, so a value that wrapped round while being read
  // could pass for an allowed character. The mark FF FE opens both UTF-16 and UTF-32 in
  // little-endian order, and the two zero bytes after it tell them apart.
  const Case cases[] = {
      {"<a>x&#0;y</a>", "character reference &#0; names no character XML allows at offset 4"},
      {"<a b='&#x0;'/>", "names no character XML allows"},
      {"<a>&#xD800;</a>", "&#xD800; names no character"},
      {"<a>&#xDFFF;</a>", "names no character"},
      {"<a>&#55296;</a>", "names no character"},
      {"<a>&#x110000;</a>", "&#x110000; names no character"},
      {"<a>&#x1;</a>", "names no character"},
      {"<a>&#xFFFE;</a>", "names no character"},
      {"<a>&#99999999999999999999;</a>", "names no character"},
      {"<a b='&#1114112;'/>", "names no character"},
      {"<a>&#;</a>", "malformed character reference &#;"},
      {"<a>&#x;</a>", "malformed character reference"},
      {"<a>&#12</a>", "malformed character reference &#12< at offset 3"},
      {"<a>&#x4G;</a>", "malformed character reference"},
      {"<a>&#-1;</a>", "malformed character reference"},
      {"<a>x\0y</a>"s, "a NUL character at offset 4"},
      {"<a b='\0'/>"s, "a NUL character"},
      {"<a>\xFF</a>", "not valid UTF-8 at offset 3"},
      {"<a>\xC3</a>", "not valid UTF-8"},           // cut short
      {"<a>\xC0\xAF</a>", "not valid UTF-8"},       // overlong
      {"<a>\xED\xA0\x80</a>", "not valid UTF-8"},   // a surrogate
      {"<a>\xF4\x90\x80\x80</a>", "not valid UTF-8"},  // past U+10FFFF
      {"<a \xFF='1'/>", "not valid UTF-8"},
      {"\xFF\xFE<\0a"s, "odd number of bytes"},
      {"\xFF\xFE\x00\xD8<\0"s, "lone surrogate"},
      {"\xFF\xFE\0\0<\0\0\0"s, "UTF-32"},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_NE(doc.error().message.find(c.error), std::string::npos) << c.text << ": " << doc.error().message;
  }
  // Allowed characters by reference, and valid UTF-8 of every length, are read.
  Document doc = parsed("<a b='&#x9;&#xD7FF;&#xE000;&#xFFFD;&#x10000;&#x10FFFF;'>\u00E9\u263A\U0001F600</a>");
  // These are the edges of the allowed ranges: D7FF and E000 enclose the surrogates, FFFD comes
  // just before the excluded FFFE, and 10FFFF is the last code point. The referenced tab stays a
  // tab instead of becoming a space.
  EXPECT_EQ(doc.root().attribute("b"), "\t\uD7FF\uE000\uFFFD\U00010000\U0010FFFF");
  EXPECT_EQ(doc.root().text(), "\u00E9\u263A\U0001F600");
}

// One description covers several faults: an element left open, one closed under another name, and
// an end tag that nothing opened all count as a tag mismatch. For a crossed end tag the offset is
// that of its name, 8 in the fourth case, not of its '<' at 6.
TEST(XmlDocument, RefusesWhatIsNotWellFormed) {
  struct Case {
    std::string text;
    const char* error;
  };
  // pugixml's own descriptions, with the offset where it stopped.
  const Case cases[] = {
      {"<a", "could not determine tag type at offset 1"},
      {"<a b=\"1\"", "error parsing element attribute"},
      {"<a>text", "start-end tags mismatch"},
      {"<a><b></a>", "start-end tags mismatch at offset 8"},
      {"</a>", "start-end tags mismatch"},
      {"<a></b>", "start-end tags mismatch"},
      {"<a></a", "error parsing end element tag"},
      {"< a/>", "could not determine tag type"},
      {"<1a/>", "could not determine tag type"},
      {"<a b=1/>", "error parsing element attribute at offset 5"},
      {"<a b/>", "error parsing element attribute"},
      {"<a b=\"1/>", "error parsing element attribute"},
      {"<a b=\"1\"c=\"2\"/>", "error parsing element attribute"},
      {"<a / >", "error parsing start element tag"},
      {"<a><!-- x </a>", "error parsing comment"},
      {"<a><![CDATA[x</a>", "error parsing CDATA section"},
      {"<?xml version=\"1.0\"", "error parsing document declaration/processing instruction"},
      {"<!DOCTYPE a [<!ENTITY e 'x'>", "error parsing document type declaration"},
      {"<a><!DOCTYPE a></a>", "error parsing document type declaration"},
      {"<a/><b>", "start-end tags mismatch"},  // what follows the document element is read too
      {"<a>x</a> trailing <unclosed", "error parsing start element tag"},
  };
  for (const auto& c : cases) {
    auto doc = Document::parse(c.text);
    ASSERT_FALSE(doc) << c.text;
    EXPECT_NE(doc.error().message.find(c.error), std::string::npos) << c.text << ": " << doc.error().message;
  }
}

TEST(XmlDocument, EveryPrefixAndDamageIsReadOrRefused) {
  const std::string sample =
      "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY e 'x'>]><w xmlns:x='u'><x:row r=\"1\"><c t='s'><v>1</v></c>"
      "<c><is><t>&amp;&#x263A;<![CDATA[c]]></t></is></c><!-- c --></x:row></w>";
  // The range includes both ends, so the empty text and the whole sample are parsed too. Results
  // are dropped: the test asks only that parse returns for each cut.
  for (std::size_t size = 0; size <= sample.size(); ++size) (void)Document::parse(sample.substr(0, size));
  for (std::size_t at = 0; at < sample.size(); ++at) {
    for (char c : {'<', '>', '&', '"', '/', '\0', '\r', ']', '#', ';'}) {
      std::string damaged = sample;
      damaged[at] = c;
      auto doc = Document::parse(damaged);
      // A damaged text that is still read must also stand being walked. A step that finds no child
      // yields an empty Element, so the chain needs no check between its calls.
      if (doc && doc->root()) (void)doc->root().child("row").child("c").text();
    }
  }
}

}  // namespace
}  // namespace quorvel::imports::xml
