/*
 * Tests the PDF writer from the inside out: encoding, width and fitting of texts, then the exact
 * operators a Page writes, then whole files from finish. Files are searched for expected bytes and
 * read back through read_pdf, which adds its own failures when offsets, lengths or the trailer
 * disagree. Three tests also hand the file to external readers, so qpdf, pdftoppm and pdftotext
 * must be installed for them to pass. Where a footer is wanted it is drawn into the pages before
 * finish, which writes out the content the pages hold at that moment.
 */
#include "print/pdf.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "print/footer.hpp"
#include "print/pdf_check_test.hpp"

namespace print::pdf {
namespace {

using print::testing::read_pdf;

// A row of the encoding table: `text` is UTF-8 input, while `bytes` is the single-byte result and
// so need not be valid UTF-8 itself ("caf\xE9" ends in one byte where the input has two).
struct EncodeCase {
  // Becomes part of the test's name, so it must be unique in the table and hold only letters,
  // digits and underscores, as GoogleTest requires.
  std::string name;
  std::string text;
  std::string bytes;
};

class EncodeTable : public ::testing::TestWithParam<EncodeCase> {};

TEST_P(EncodeTable, GivesTheSingleByteForm) { EXPECT_EQ(encode(GetParam().text), GetParam().bytes); }

// When adding rows, note that a \x escape swallows all the hex digits after it, so a raw byte must
// be followed by something else or by a new literal. The ill-formed row splits its expected string
// because two question marks followed by "(" form a trigraph. In that row 0xFF can't start a
// character and 0xC3 lacks its continuation byte; each gives one "?" and the "(" after them
// survives.
INSTANTIATE_TEST_SUITE_P(
    Pdf, EncodeTable,
    ::testing::Values(
        EncodeCase{"RupeeDashEllipsis", "\u20B9 1,00,000.00 \u2013 net\u2026", "Rs. 1,00,000.00 - net..."},
        EncodeCase{"EmDash", "a\u2014b", "a-b"},
        // The ratio captions' minus sign, and the other hyphens and dashes.
        EncodeCase{"MinusSign", "current assets \u2212 current liabilities", "current assets - current liabilities"},
        EncodeCase{"HyphensAndFigureDash", "\u2010\u2011\u2012", "---"},
        EncodeCase{"CurlyQuotes", "\u2018a\u2019 \u201Cb\u201D", "'a' \"b\""},
        // En space to hair space, and the narrow no-break space.
        EncodeCase{"TypographicSpaces", "1\u20022\u20063\u200A4\u202F5", "1 2 3 4 5"},
        // The neighbours of those ranges stay outside the encoding.
        EncodeCase{"ZeroWidthAndNeighbours", "\u2001\u200B\u2015\u201A\u2213", "?????"},
        EncodeCase{"LatinOne", "caf\u00E9 \u00A0\u00FF", "caf\xE9 \xA0\xFF"},
        EncodeCase{"MiddleDot", "a \u00B7 b", "a \xB7 b"}, EncodeCase{"TabAndLineFeed", "a\tb\nc", "a?b?c"},
        EncodeCase{"DeleteAndC1", "\x7F\u0085", "??"}, EncodeCase{"Euro", "\u20AC5", "?5"},
        // One "?" per character, whatever its length in UTF-8.
        EncodeCase{"Devanagari", "\u0930\u093E\u092E Traders", "??? Traders"}, EncodeCase{"Emoji", "\U0001F600!", "?!"},
        EncodeCase{"IllFormedUtf8", "a\xFF\xC3(b",
                   "a?"
                   "?(b"}),
    [](const auto& info) { return info.param.name; });

// Pins the operator text byte for byte. The y operand is the page height less the given y: 842 -
// 46 = 796 in portrait, 595 - 100 = 495 on the second page. Parentheses and backslash get a
// backslash before them, and bytes above ASCII become three octal digits: 0xEF is \357 and 0xB7 is
// \267.
TEST(Pdf, TextEscapesItsStringAndPlacesItFromTheTop) {
  Page p = portrait();
  p.text(true, "a(b)c\\", 36, 46, 14);
  EXPECT_EQ(p.content, "BT /F2 14.0 Tf 36.00 796.00 Td (a\\(b\\)c\\\\) Tj ET\n");
  Page q(842, 595);
  q.text(false, "na\u00EFve \u00B7", 10.5f, 100, 8.5f);
  EXPECT_EQ(q.content, "BT /F1 8.5 Tf 10.50 495.00 Td (na\\357ve \\267) Tj ET\n");
}

// Both ends are turned over from the top-left origin, 842 - 812 = 30, and a horizontal rule
// therefore keeps equal y operands. Width and coordinates carry two decimals.
TEST(Pdf, LineWritesOneStrokedPath) {
  Page p = portrait();
  p.line(0.3f, 36, 812, 559, 812);
  EXPECT_EQ(p.content, "0.30 w 36.00 30.00 m 559.00 30.00 l S\n");
}

// Size 1000 makes points equal to font units, so the expected numbers are the glyph widths
// themselves; at size 10 the 944 units of "W" are 9.44 points.
TEST(Pdf, WidthsComeFromTheFontTables) {
  EXPECT_FLOAT_EQ(text_width("W", false, 10), 9.44f);
  EXPECT_FLOAT_EQ(text_width("W", true, 10), 9.44f);
  EXPECT_FLOAT_EQ(text_width("'", false, 1000), 191);
  EXPECT_FLOAT_EQ(text_width("'", true, 1000), 238);
  // Backtick, space and digit are summed separately, 1167 units in all, so a table shifted by one
  // place would show up here.
  EXPECT_FLOAT_EQ(text_width("` 0", false, 1000), 333 + 278 + 556);
  EXPECT_FLOAT_EQ(text_width("il", false, 1000), 444);
  EXPECT_FLOAT_EQ(text_width("il", true, 1000), 556);
  // Bytes outside 32..126 after encoding count 556; the rupee sign is "Rs.".
  EXPECT_FLOAT_EQ(text_width("\u00E9", false, 10), 5.56f);
  // Measuring happens after encoding: one rupee sign is as wide as the three characters that
  // replace it.
  EXPECT_FLOAT_EQ(text_width("\u20B9", true, 1000), text_width("Rs.", true, 1000));
  EXPECT_EQ(text_units("W\u00E9", false), 944u + 556u);
}

// A row of the fitting table. `max_width` is in points at the fixed size 10 used by the test, and
// `expected` is in the input's own UTF-8, since fit does not encode its result.
struct FitCase {
  std::string name;
  std::string text;
  bool bold;
  float max_width;
  std::string expected;
};

class FitTable : public ::testing::TestWithParam<FitCase> {};

// With a limit of 20 the dots take 8.34 and leave 11.66: two "a" use 11.12, five "i" use 11.10,
// and in bold four letters of "ilil" at 2.78 use 11.12. The row with limit 16.68 is exactly three
// "a" wide and shows that a text equal to the limit is not cut.
TEST_P(FitTable, CutsAtAWholeCharacter) {
  const auto& c = GetParam();
  const std::string got = fit(c.text, c.bold, 10, c.max_width);
  EXPECT_EQ(got, c.expected);
  // Dots alone are exempt because fit gives them even when they are too wide, as with 8.34 points
  // against a limit of 5.
  if (got != c.text && got != "...") {
    EXPECT_LE(text_width(got, c.bold, 10), c.max_width);
  }
}

// At 10 points: "a" 5.56, "i" 2.22, "..." 8.34 (both fonts), bold "a" 5.56.
INSTANTIATE_TEST_SUITE_P(
    Pdf, FitTable,
    ::testing::Values(
        FitCase{"FitsUnchanged", "aaa", false, 16.68f, "aaa"},
        FitCase{"LongestPrefixWithDots", "aaaaaaaa", false, 20, "aa..."},
        FitCase{"NarrowLettersKeepMore", "iiiiiiiiiiii", false, 20, "iiiii..."},
        FitCase{"BoldIsWider", "ililililil", true, 20, "ilil..."}, FitCase{"NoRoomForDots", "aaaa", false, 5, "..."},
        FitCase{"OnlyDotsFit", "aaaa", false, 9, "..."},
        FitCase{"KeepsMultiByteCharactersWhole", "\u00E9\u00E9\u00E9\u00E9\u00E9", false, 20, "\u00E9\u00E9..."},
        FitCase{"DevanagariCountsOneGlyphEach", "\u0930\u093E\u092E\u0930\u093E\u092E", false, 20, "\u0930\u093E..."}),
    [](const auto& info) { return info.param.name; });

// Five fixed objects plus a page and its stream make seven, with the page as object 6 and its
// content as 7. The table and /Size say 8 because the free entry 0 is counted too.
TEST(Pdf, OnePageFileHasSevenObjectsAndAnExactXrefTable) {
  Page p = portrait();
  p.text(false, "Hello", 36, 46, 12);
  const std::vector<Page> pages{p};
  const std::string pdf = finish(pages, "Sales (cash) / copy\\");
  EXPECT_NE(pdf.find("<< /Type /Pages /Kids [6 0 R] /Count 1 >>"), std::string::npos);
  EXPECT_NE(pdf.find("/MediaBox [0 0 595 842]"), std::string::npos);
  EXPECT_NE(pdf.find("/Contents 7 0 R"), std::string::npos);
  EXPECT_NE(pdf.find("xref\n0 8\n0000000000 65535 f \n"), std::string::npos);
  EXPECT_NE(pdf.find("trailer\n<< /Size 8 /Root 1 0 R /Info 5 0 R >>\n"), std::string::npos);
  // The title loses its parentheses and backslash altogether, unlike page text, where they are
  // escaped and kept.
  EXPECT_NE(pdf.find("/Title (Sales cash / copy) >>"), std::string::npos);
  // The length includes the newline that ends the last operator, which is why "endstream" follows
  // the content directly with no separator of its own.
  const std::string stream =
      "<< /Length " + std::to_string(p.content.size()) + " >>\nstream\n" + p.content + "endstream";
  EXPECT_NE(pdf.find(stream), std::string::npos);
  const auto read = read_pdf(pdf);
  ASSERT_EQ(read.pages.size(), 1u);
  EXPECT_EQ(read.title, "Sales cash / copy");
  ASSERT_EQ(read.pages[0].texts.size(), 1u);
  EXPECT_EQ(read.pages[0].texts[0].text, "Hello");
  print::testing::expect_readers_accept(pdf, "one-page", 1);
}

// The lower bound of the 5 + 2n rule: with no pages the table has 6 entries, counting entry 0, and
// the page tree must still be written with an empty list.
TEST(Pdf, EmptyDocumentHasOnlyTheFiveFixedObjects) {
  const std::string pdf = finish({}, "Nothing");
  EXPECT_NE(pdf.find("<< /Type /Pages /Kids [] /Count 0 >>"), std::string::npos);
  EXPECT_NE(pdf.find("xref\n0 6\n"), std::string::npos);
  EXPECT_EQ(pdf.find("6 0 obj"), std::string::npos);
  EXPECT_TRUE(read_pdf(pdf).pages.empty());
}

// Whole sizes are written without decimals and others without trailing zeros, 595.5 rather than
// 595.50. Each page takes two object numbers, so the second page is object 8, not 7.
TEST(Pdf, LandscapeAndFractionalSizesUseTheShortestForm) {
  const std::vector<Page> pages{landscape(), Page(595.5f, 842.25f)};
  const std::string pdf = finish(pages, "t");
  EXPECT_NE(pdf.find("/MediaBox [0 0 842 595]"), std::string::npos);
  EXPECT_NE(pdf.find("/MediaBox [0 0 595.5 842.25]"), std::string::npos);
  EXPECT_NE(pdf.find("/Kids [6 0 R 8 0 R] /Count 2"), std::string::npos);
  EXPECT_EQ(read_pdf(pdf).pages.size(), 2u);
}

// Whatever a text holds (non-Latin scripts, controls, broken UTF-8, the
// operators' own delimiters), the file stays valid and readers give back
// what the fonts can show.
TEST(Pdf, HostileTextsKeepTheFileValidForRealReaders) {
  std::vector<Page> pages(3, portrait());
  pages[0].text(true, "\u0930\u093E\u092E Traders (Pune) \\ \u20B9 500 \u2013 5\u00B7", 36, 60, 12);
  pages[1].text(false, "endstream\nendobj\r) Tj ET\n%%EOF \xFF\xFE", 36, 60, 10);
  pages[2].text(false, "caf\u00E9 na\u00EFve \u00A3", 36, 60, 10);
  // Adds to all three pages in place, so it has to come before finish; the middle dot in its text
  // must survive as well.
  render::footer(pages, "Acme \u00B7 Day Book");
  const std::string pdf = finish(pages, "Day Book (\u0930) \xFF");
  const auto read = read_pdf(pdf);
  ASSERT_EQ(read.pages.size(), 3u);
  // Two characters become "?" here, the Devanagari letter and the stray 0xFF, while the
  // parentheses vanish.
  EXPECT_EQ(read.title, "Day Book ? ?");
  print::testing::expect_readers_accept(pdf, "hostile", 3);
  const auto texts = print::testing::page_texts(pdf, "hostile");
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_NE(texts[0].find("??? Traders (Pune) \\ Rs. 500 - 5\u00B7"), std::string::npos) << texts[0];
  // Line breaks turn into "?" and the ")" is escaped, so the delimiters stay inside the string and
  // come back as ordinary text.
  EXPECT_NE(texts[1].find("endstream?endobj?) Tj ET?%%EOF ??"), std::string::npos) << texts[1];
  EXPECT_NE(texts[2].find("caf\u00E9 na\u00EFve \u00A3"), std::string::npos) << texts[2];
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_NE(texts[i].find("Acme \u00B7 Day Book"), std::string::npos);
    EXPECT_NE(texts[i].find("Page " + std::to_string(i + 1) + " of 3"), std::string::npos) << texts[i];
  }
}

// A printed ratio caption with its minus sign and quotes reads back as
// plain ASCII, not with "?" in their places.
TEST(Pdf, TypographicPunctuationReadsBackAsItsAsciiForm) {
  std::vector<Page> pages(1, portrait());
  pages[0].text(false, "Current ratio \u2018x\u2019: current assets \u2212 current liabilities\u2009(\u201Cnet\u201D)",
                36, 60, 10);
  const std::string pdf = finish(pages, "Ratios \u2212 FY");
  print::testing::expect_readers_accept(pdf, "punctuation", 1);
  const auto texts = print::testing::page_texts(pdf, "punctuation");
  ASSERT_EQ(texts.size(), 1u);
  EXPECT_NE(texts[0].find("Current ratio 'x': current assets - current liabilities (\"net\")"), std::string::npos)
      << texts[0];
  EXPECT_EQ(read_pdf(pdf).title, "Ratios - FY");
}

// Uses both orientations to show that the footer is placed from each page's own size: the rule
// ends at 559 in portrait and 806 in landscape, 36 points from the right edge.
TEST(Pdf, FooterPutsRuleTextAndPageNumberAtTheBottom) {
  std::vector<Page> pages{portrait(), landscape()};
  render::footer(pages, "");
  const auto read = read_pdf(finish(pages, "t"));
  ASSERT_EQ(read.pages.size(), 2u);
  for (std::size_t i = 0; i < 2; ++i) {
    const auto& p = read.pages[i];
    ASSERT_EQ(p.lines.size(), 1u);
    EXPECT_FLOAT_EQ(p.lines[0].x1, 36);
    EXPECT_FLOAT_EQ(p.lines[0].x2, p.width - 36);
    EXPECT_FLOAT_EQ(p.lines[0].y1, p.height - 30);
    const auto number = p.find("Page " + std::to_string(i + 1) + " of 2");
    ASSERT_EQ(number.size(), 1u);
    // The page number is right-aligned, so its start plus its measured width must reach the
    // margin. The tolerance is needed because x is written with two decimals.
    EXPECT_NEAR(number[0].x + text_width(number[0].text, false, 7), p.width - 36, 0.01);
    EXPECT_FLOAT_EQ(number[0].y, p.height - 20);
    EXPECT_FLOAT_EQ(number[0].size, 7);
    EXPECT_TRUE(p.has(""));  // the empty footer text draws nothing visible
  }
}

}  // namespace
}  // namespace print::pdf
