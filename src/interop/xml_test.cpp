#include "interop/xml.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace interop::xml {
namespace {

// A compact picture of a tree: name, [key=value;...], "text" when not blank,
// then the children in braces.
std::string show(const El& e) {
  std::string out = e.name;
  if (!e.attrs.empty()) {
    out += '[';
    for (const auto& [k, v] : e.attrs) out += k + "=" + v + ";";
    out += ']';
  }
  if (e.text.find_first_not_of(" \n") != std::string::npos) out += "\"" + e.text + "\"";
  if (!e.children.empty()) {
    out += '{';
    for (const auto& c : e.children) out += show(c) + ",";
    out += '}';
  }
  return out;
}

std::string outcome(std::string_view bytes) {
  auto r = parse(bytes);
  return r ? show(*r) : "error: " + r.error();
}

std::string nested(std::size_t depth) {
  std::string s;
  for (std::size_t i = 0; i < depth; ++i) s += "<a>";
  for (std::size_t i = 0; i < depth; ++i) s += "</a>";
  return s;
}

// "<A a0="0" ... a{n-1}="{n-1}"" followed by the extra pairs, then "/>".
std::string many_attrs(int n, std::vector<std::pair<std::string, std::string>> extra) {
  std::string s = "<A";
  for (int i = 0; i < n; ++i) s += " a" + std::to_string(i) + "=\"" + std::to_string(i) + "\"";
  for (const auto& [k, v] : extra) s += " " + k + "='" + v + "'";
  return s + "/>";
}
// The show() form of the first n attributes of many_attrs.
std::string many_shown(int n) {
  std::string s;
  for (int i = 0; i < n; ++i) s += "a" + std::to_string(i) + "=" + std::to_string(i) + ";";
  return s;
}

struct ParseCase {
  std::string name;
  std::string input;
  std::string expected;  // show() of the tree, or "error: " and the message
};

class ParseTable : public ::testing::TestWithParam<ParseCase> {};

TEST_P(ParseTable, GivesTreeOrMessage) { EXPECT_EQ(outcome(GetParam().input), GetParam().expected); }

const std::string kLaughs =
    "<?xml version=\"1.0\"?>\n<!DOCTYPE lolz [\n <!ENTITY lol \"lol\">\n"
    " <!ENTITY lol2 \"&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;\">\n"
    " <!ENTITY lol9 \"&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;&lol8;\">\n]>\n"
    "<lolz>&lol9;</lolz>";

std::vector<ParseCase> parse_cases() {
  return {ParseCase{"Children", "<A><B>x</B><B>y</B></A>", "A{B\"x\",B\"y\",}"},
          ParseCase{"PredefinedReferences", "<A>&lt;&amp;&gt;&quot;&apos;</A>", "A\"<&>\"'\""},
          ParseCase{"CharacterReferences", "<A>a&#13;b&#9;c&#x41;</A>", "A\"ab\tcA\""},
          ParseCase{"UnknownEntity", "<A>&nbsp;</A>", "error: unknown entity &nbsp;"},
          ParseCase{"BillionLaughs", kLaughs, "error: unknown entity &lol9;"},
          ParseCase{"BadCharacterReference", "<A>&#xZZ;</A>",
                    "error: XML reference: invalid character reference &#xZZ; at byte 3"},
          ParseCase{"BareAmpersand", "<A>a & b</A>",
                    "error: XML error at byte 5: unterminated reference (write & as &amp;)"},
          ParseCase{"CdataLiteral", "<A><![CDATA[<b>&amp;</b>]]></A>", "A\"<b>&amp;</b>\""},
          ParseCase{"LineEndsAndControls",
                    "<A>a\r\nb\rc\x01\x7f\xc2\x85"
                    "d</A>",
                    "A\"a\nb\ncd\""},
          ParseCase{"AttributeNormalised", "<A k=\"a\r\nb\tc&#10;d&amp;\"/>", "A[k=a b c\nd&;]"},
          ParseCase{"DuplicateAttributeFirstHolds", "<A k=\"1\" k=\"2\" j='3'/>", "A[k=1;j=3;]"},
          ParseCase{"DuplicateAmongManyFirstHolds", many_attrs(40, {{"a3", "late"}, {"a39", "x"}, {"a0", "y"}}),
                    "A[" + many_shown(40) + "]"},
          ParseCase{"DuplicateOfALateKeyAmongMany", many_attrs(40, {{"b", "1"}, {"b", "2"}, {"B", "3"}}),
                    "A[" + many_shown(40) + "b=1;B=3;]"},
          ParseCase{"DuplicateAtTheScanBound", many_attrs(16, {{"a15", "x"}, {"a16", "y"}, {"a16", "z"}}),
                    "A[" + many_shown(16) + "a16=y;]"},
          ParseCase{"UnreadableAttributeLeftOut", "<A k=1 j=\"2\" flag/>", "A[j=2;]"},
          ParseCase{"AttributeUnknownEntity", "<A k=\"&x;\"/>", "error: XML attribute: unknown entity &x;"},
          ParseCase{"PrefixedNamesKept", "<x:A xmlns:x=\"u\"><x:B/></x:A >", "x:A[xmlns:x=u;]{x:B,}"},
          ParseCase{"UnclosedElement", "<A>", "error: unclosed elements"},
          ParseCase{"UnclosedNested", "<A><B></B>", "error: unclosed elements"},
          ParseCase{"EndTagAlone", "</A>", "error: XML error at byte 0: end tag </A> without an open element"},
          ParseCase{"MismatchedEndTag", "<A></B>", "error: XML error at byte 3: end tag </B> does not close <A>"},
          ParseCase{"EndTagLonger", "<A></AB>", "error: XML error at byte 3: end tag </AB> does not close <A>"},
          ParseCase{"EndTagShorter", "<AB></A>", "error: XML error at byte 4: end tag </A> does not close <AB>"},
          ParseCase{"EndTagCutShort", "<A></A", "error: XML error at byte 6: end tag </A> not closed by >"},
          ParseCase{"EndTagBlankBeforeClose", "<A><B></B\n></A\t>", "A{B,}"},
          ParseCase{"UnclosedTag", "<A><B", "error: XML error at byte 3: unclosed tag <B>"},
          ParseCase{"Empty", "", "error: empty document"},
          ParseCase{"OnlyDeclarationAndComment", "<?xml version=\"1.0\"?><!-- c -->  ", "error: empty document"},
          ParseCase{"LastTopLevelWins", "<A/><B/>", "B"},
          ParseCase{"DeclarationNamesOtherEncoding", "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><A>\xc3\xa9</A>",
                    "A\"\xc3\xa9\""},
          ParseCase{"NotUtf8", "<A>\xff</A>", "error: not UTF-8 or UTF-16: invalid UTF-8 sequence at byte 3"},
          ParseCase{"BomThenNotUtf8", "\xef\xbb\xbf<A>\xc3</A>", "error: invalid UTF-8 sequence at byte 3"},
          ParseCase{"NestingPastBound", nested(10000),
                    "error: XML error at byte 3000: elements nested deeper than 1000 levels"}};
}

INSTANTIATE_TEST_SUITE_P(Reader, ParseTable, ::testing::ValuesIn(parse_cases()),
                         [](const auto& info) { return info.param.name; });

// Text and attribute values are appended a run at a time, a run without a
// byte to clean or a line end to fold as it stands: a table of runs with and
// without such bytes, split by references and CDATA.
TEST(Reader, TextRunsWithAndWithoutBytesToClean) {
  const std::pair<std::string, std::string> cases[] = {
      {"<A>plain text 12.50</A>", "A\"plain text 12.50\""},
      {"<A>\xc3\xa9\xc2\xa0\xe2\x82\xb9</A>", "A\"\xc3\xa9\xc2\xa0\xe2\x82\xb9\""},  // not controls: kept
      {"<A>a\xc2\x80"
       "b\xc2\x9f"
       "c\xc2\xa0</A>",
       "A\"abc\xc2\xa0\""},
      {"<A>x\r&amp;\ny</A>", "A\"x\n&\ny\""},  // a line end is folded within one run only
      {"<A>\r\n&lt;\r</A>", "A\"\n<\n\""},
      {"<A>a\x01&amp;\x02"
       "b\x1f</A>",
       "A\"a&b\""},
      {"<A>a&#x85;b&#xA0;c</A>",
       "A\"ab\xc2\xa0"
       "c\""},
      {"<A>one<![CDATA[\r\n\x7f two]]>three\r</A>", "A\"one\n twothree\n\""},
      {"<A>\t \n<B/>\r\n</A>", "A\"\t \n\n\"{B,}"},
      {"<A k=\"plain\" j='a\r\nb&amp;\tc\x01"
       "d\xc2\x85"
       "e'/>",
       "A[k=plain;j=a b& cde;]"},
  };
  for (const auto& [input, want] : cases) EXPECT_EQ(outcome(input), want) << input;
}

// Elements are built where they stay: wide levels below one another, each
// growing after its earlier children were built, give the tree in order.
TEST(Reader, WideLevelsKeepEveryElementInOrder) {
  std::string doc = "<R>", want = "R{";
  for (int b = 0; b < 40; ++b) {
    doc += "<B n='" + std::to_string(b) + "'>";
    want += "B[n=" + std::to_string(b) + ";]{";
    for (int c = 0; c < 40; ++c) {
      doc += "<C>" + std::to_string(c) + "<D/></C>";
      want += "C\"" + std::to_string(c) + "\"{D,},";
    }
    doc += "</B>";
    want += "},";
  }
  doc += "</R>";
  want += "}";
  EXPECT_EQ(outcome(doc), want);
}

TEST(Reader, AcceptsNestingUpToTheBound) {
  auto r = parse(nested(kMaxDepth));
  ASSERT_TRUE(r) << r.error();
  std::size_t depth = 1;
  const El* e = &*r;
  while (!e->children.empty()) e = &e->children.front(), ++depth;
  EXPECT_EQ(depth, kMaxDepth);
}

std::string utf16(std::string_view ascii, bool big_endian, bool bom) {
  std::string out;
  if (bom) out += big_endian ? "\xfe\xff" : "\xff\xfe";
  for (char c : ascii) {
    if (big_endian) out += '\0', out += c;
    else out += c, out += '\0';
  }
  return out;
}

TEST(Reader, EveryEncodingGivesTheSameTree) {
  const std::string doc = "<A k=\"v\"><B>x</B></A>";
  const std::string want = "A[k=v;]{B\"x\",}";
  EXPECT_EQ(outcome(doc), want);
  EXPECT_EQ(outcome("\xef\xbb\xbf" + doc), want);
  EXPECT_EQ(outcome(utf16(doc, false, true)), want);
  EXPECT_EQ(outcome(utf16(doc, true, true)), want);
  EXPECT_EQ(outcome(utf16(doc, false, false)), want);
  EXPECT_EQ(outcome(utf16(doc, true, false)), want);
  EXPECT_EQ(outcome(utf16(doc, false, true) + "x"), want);  // an odd last byte is ignored
  // Without a mark, UTF-16 that does not begin with "<" is read as UTF-8 and fails.
  EXPECT_EQ(outcome(utf16(" " + doc, false, false)).substr(0, 13), "error: XML er");
  // A surrogate pair becomes one character; a lone one fails.
  EXPECT_EQ(outcome(std::string("\xff\xfe<\0A\0>\0\x3d\xd8\x00\xde<\0/\0A\0>\0", 20)), "A\"\xf0\x9f\x98\x80\"");
  EXPECT_EQ(outcome(std::string("\xff\xfe<\0A\0>\0\x3d\xd8<\0/\0A\0>\0", 18)),
            "error: bad UTF-16: unpaired surrogate 0xd83d");
}

// The elements of `tags` below `root` that a walk finds when it does not
// look inside a found one, each shown.
void walk(const El& root, std::span<const std::string_view> tags, std::vector<std::string>& out) {
  for (const auto& kid : root.children) {
    bool found = false;
    for (auto t : tags) found = found || kid.name == t;
    if (found) out.push_back(show(kid));
    else walk(kid, tags, out);
  }
}

// `el` without the children of its children.
El shallow_of(El el) {
  for (auto& kid : el.children) kid.children.clear();
  return el;
}

// What a reading of the whole tree gives: its failure, or the document
// element's name and the walk's elements, those of `shallow` tags without
// the children of their children.
std::string whole(std::string_view bytes, std::span<const std::string_view> tags,
                  std::span<const std::string_view> shallow = {}) {
  auto r = parse(bytes);
  if (!r) return "error: " + r.error();
  std::vector<std::string> found;
  if (shallow.empty()) {
    walk(*r, tags, found);
  } else {
    std::function<void(const El&)> in = [&](const El& e) {
      for (const auto& kid : e.children) {
        bool is = false;
        for (auto t : tags) is = is || kid.name == t;
        if (!is) {
          in(kid);
          continue;
        }
        bool flat = false;
        for (auto t : shallow) flat = flat || kid.name == t;
        found.push_back(show(flat ? shallow_of(kid) : kid));
      }
    };
    in(*r);
  }
  std::string out = r->name;
  for (const auto& f : found) out += " | " + f;
  return out;
}

// The same from `gather`, each element handed over also read again from its
// place; the elements of the last top-level element only.
std::string gathered(std::string_view bytes, std::span<const std::string_view> tags,
                     std::span<const std::string_view> shallow = {}) {
  auto text = decode_once(bytes);
  if (!text) return "error: " + text.error();
  std::vector<std::string> found;
  std::size_t last = 0;
  std::string again_differs;
  auto take = [&](El&& el, std::size_t begin, std::size_t end, std::size_t top) {
    if (top != last) found.clear(), last = top;
    found.push_back(show(el));
    auto again = element(text->text(), begin, end);
    bool flat = false;
    for (auto t : shallow) flat = flat || el.name == t;
    if (!again || show(flat ? shallow_of(*again) : *again) != found.back())
      again_differs += " read again differs: " + found.back();
  };
  auto root = gather(text->text(), tags, take, shallow);
  if (!root) return "error: " + root.error();
  std::string out = *root;
  for (const auto& f : found) out += " | " + f;
  return out + again_differs;
}

// <E>, then <a> elements, a <B> and one <a> in it, `levels` deep in all.
std::string deep(std::size_t levels) {
  const std::size_t around = levels - 3;
  std::string s = "<E>";
  for (std::size_t i = 0; i < around; ++i) s += "<a>";
  s += "<B><a></a></B>";
  for (std::size_t i = 0; i < around; ++i) s += "</a>";
  return s + "</E>";
}

// <ENVELOPE> with wide VOUCHER, LEDGER and B elements, each child holding
// children of its own, and text between them.
std::string wide() {
  std::string s = "<ENVELOPE>";
  for (std::string_view tag : {"VOUCHER", "LEDGER", "B"}) {
    for (int i = 0; i < 3; ++i) {
      s += "<" + std::string(tag) + " n='" + std::to_string(i) + "'>\n";
      for (int k = 0; k < 20; ++k) s += " <K>" + std::to_string(k) + "<L>l</L><M/>m</K>\r\n";
      s += "</" + std::string(tag) + ">";
    }
  }
  return s + "</ENVELOPE>";
}

TEST(Gather, GivesTheFailuresAndElementsOfAReadingOfTheWholeTree) {
  static constexpr std::string_view kTags[] = {"B", "LEDGER", "VOUCHER", "x:B", "GROUP"};
  std::vector<std::string> docs;
  for (const auto& c : parse_cases()) docs.push_back(c.input);
  for (std::string d : std::vector<std::string>{
           "<ENVELOPE><BODY><X><Y><LEDGER NAME=\"a\"/></Y></X></BODY>"
           "<GROUP NAME=\"g\"><LEDGER NAME=\"inside\"/></GROUP>"
           "<VOUCHER><VOUCHER/></VOUCHER><ledger/></ENVELOPE>",
           "<A><B>first</B></A><!-- between --><ENVELOPE>\r\n<VOUCHER k='1'>\r\n <DATE>2026&#48;401</DATE>"
           "<![CDATA[<LEDGER>]]>a&amp;b\r</VOUCHER><LEDGER/>\n</ENVELOPE>",
           "<VOUCHER><LEDGER/></VOUCHER>",  // the document element is never gathered
           "<ENVELOPE><VOUCHER><DATE>x</DATE></VOUCHER><VOUCHER><BAD></VOUCHER></ENVELOPE>",
           "<ENVELOPE><VOUCHER><DATE>&nope;</DATE></VOUCHER></ENVELOPE>", "<ENVELOPE>&nope;<VOUCHER/></ENVELOPE>",
           "<ENVELOPE><HEADER>&#xZZ;</HEADER></ENVELOPE>", "<ENVELOPE><VOUCHER/></ENVELOPE><A><LEDGER/></A>",
           "\xef\xbb\xbf<ENVELOPE><LEDGER NAME=\"\xc3\xa9\"/></ENVELOPE>",
           utf16("<ENVELOPE><B>x</B><C><B k='v'/></C></ENVELOPE>", false, true),
           utf16("<ENVELOPE><B>x</B></ENVELOPE>", true, false), wide(),
           deep(kMaxDepth),      // the innermost element at the bound, inside a gathered one
           deep(kMaxDepth + 1),  // one past it
       })
    docs.push_back(d);
  static constexpr std::string_view kShallow[] = {"VOUCHER", "B"};
  docs.push_back(
      "<ENVELOPE><VOUCHER a='1'> <DATE>d</DATE><L k='v'>t<M>deep</M>u<N/><![CDATA[c]]></L><E/> </VOUCHER>"
      "<LEDGER><X><Y>kept</Y></X></LEDGER><B><C><D/></C></B></ENVELOPE>");
  for (const auto& d : docs) {
    EXPECT_EQ(gathered(d, kTags), whole(d, kTags)) << d.substr(0, 200);
    EXPECT_EQ(gathered(d, kTags, kShallow), whole(d, kTags, kShallow)) << d.substr(0, 200);
  }
}

TEST(Gather, KeepsNothingOutsideTheGatheredElements) {
  // Text and elements outside every gathered one are read, checked and dropped.
  std::size_t taken = 0;
  const std::string doc = "<E>long text<H><I>more</I></H><B>kept</B>tail</E>";
  auto root = gather(doc, std::vector<std::string_view>{"B"},
                     [&](El&& el, std::size_t begin, std::size_t end, std::size_t top) {
                       ++taken;
                       EXPECT_EQ(show(el), "B\"kept\"");
                       EXPECT_EQ(begin, doc.find("<B>"));
                       EXPECT_EQ(end, doc.find("tail"));
                       EXPECT_EQ(top, 1u);
                     });
  ASSERT_TRUE(root) << root.error();
  EXPECT_EQ(*root, "E");
  EXPECT_EQ(taken, 1u);
}

TEST(Lookups, KidValYesAttrAndName) {
  auto r = parse(
      "<A Name=\" Acme \">\n"
      "  <B>x</B><B>y</B>\n"
      "  <Y1> yes </Y1><Y2>YES</Y2><Y3>Yes</Y3><N1>Y</N1><N2>true</N2><N3>1</N3><N4></N4>\n"
      "  <W>\n    <C>inner</C>\n  </W>\n"
      "  <L><NAME.LIST><ALIAS>Bk</ALIAS></NAME.LIST><NAME> Bank </NAME></L>\n"
      "  <M><NAME.LIST><NAME>First</NAME><NAME>Alias</NAME></NAME.LIST><NAME>Other</NAME></M>\n"
      "</A>");
  ASSERT_TRUE(r) << r.error();
  const El& a = *r;
  EXPECT_EQ(a.kid("B")->text, "x");
  EXPECT_EQ(a.val("B"), "x");
  EXPECT_EQ(a.val("C"), "");
  EXPECT_EQ(a.kid("b"), nullptr);  // tags never fold case
  for (auto t : {"Y1", "Y2", "Y3"}) EXPECT_TRUE(a.yes(t)) << t;
  for (auto t : {"N1", "N2", "N3", "N4", "missing"}) EXPECT_FALSE(a.yes(t)) << t;
  EXPECT_EQ(a.kid("W")->text, "\n    \n  ");  // the indentation around the child is text
  EXPECT_EQ(a.kid("W")->val("C"), "inner");
  EXPECT_EQ(a.val("W"), "");
  EXPECT_EQ(a.attr("name"), " Acme ");  // as stored
  EXPECT_EQ(a.attr("nope"), std::nullopt);
  EXPECT_EQ(a.name_of(), "Acme");            // the attribute wins, trimmed
  EXPECT_EQ(a.kid("L")->name_of(), "Bank");  // a NAME.LIST without NAME falls to the NAME child
  EXPECT_EQ(a.kid("M")->name_of(), "First");
  EXPECT_EQ(a.kid("B")->name_of(), "");
}

TEST(Esc, ReplacesExactlySixCharacters) {
  EXPECT_EQ(esc("a<b>&'\"\r\n\tz"), "a&lt;b&gt;&amp;&apos;&quot;&#13;\n\tz");
  // What esc writes reads back unchanged.
  auto r = parse("<A k=\"" + esc("x\"<&'\r") + "\">" + esc("t<&>\r") + "</A>");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->text, "t<&>");  // the carriage return is cleaned away
  EXPECT_EQ(r->attr("k"), "x\"<&'");
}

}  // namespace
}  // namespace interop::xml
