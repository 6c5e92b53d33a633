/*
 * Checks the text helpers at the edges of UTF-8: white space of one to three bytes, bytes that
 * form no character, and cuts that fall inside a sequence. Inputs are spelled as raw bytes where
 * they must be ill-formed, and as escapes or plain characters elsewhere. Tables of input and
 * expected output drive the quoting and slug tests, which print the input when a case fails.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <string>

namespace core::text {
namespace {

// UTF-8 of one code point.
std::string utf8(char32_t cp) {
  // Builds its text with append_utf8, so a fault there would also fail the trim test that uses it.
  std::string out;
  append_utf8(out, cp);
  return out;
}

constexpr char32_t kWhiteSpace[] = {0x09,   0x0A,   0x0B,   0x0C,   0x0D,   0x20,   0x85,   0xA0,   0x1680,
                                    0x2000, 0x2001, 0x2002, 0x2003, 0x2004, 0x2005, 0x2006, 0x2007, 0x2008,
                                    0x2009, 0x200A, 0x2028, 0x2029, 0x202F, 0x205F, 0x3000};

TEST(Text, WhiteSpaceIsExactlyTheUnicodeSet) {
  static_assert(std::size(kWhiteSpace) == 25);
  int count = 0;
  // The total and the loop below work together: 25 different members are accepted and the count is
  // 25, so nothing else can be.
  for (char32_t cp = 0; cp < 0x110000; ++cp) count += is_white_space(cp) ? 1 : 0;
  EXPECT_EQ(count, 25);
  for (char32_t cp : kWhiteSpace) EXPECT_TRUE(is_white_space(cp)) << std::hex << static_cast<uint32_t>(cp);
  // Look-alikes that are not White_Space.
  for (char32_t cp : {0x200Bu, 0x180Eu, 0xFEFFu, 0x00u, 0x1Cu, 0x2060u}) EXPECT_FALSE(is_white_space(cp));
}

TEST(Text, TrimRemovesEveryWhiteSpaceAtBothEnds) {
  for (char32_t cp : kWhiteSpace) {
    std::string ws = utf8(cp);
    EXPECT_EQ(trim(ws + "Cash" + ws), "Cash") << std::hex << static_cast<uint32_t>(cp);
    // With nothing but white space, the forward pass of trim consumes it all and the backward pass
    // has nothing left to do.
    EXPECT_EQ(trim(ws + ws), "");
  }
  EXPECT_EQ(trim(""), "");
  EXPECT_EQ(trim("  a b  "), "a b");
  EXPECT_EQ(trim("\t\n Sri Ram\u3000"), "Sri Ram");
  EXPECT_EQ(trim("\u200BCash\u200B"), "\u200BCash\u200B");  // zero-width space is not white space
  EXPECT_TRUE(is_blank(" \t\n\u00A0"));
  EXPECT_FALSE(is_blank(" a "));
}

TEST(Text, TrimKeepsInvalidBytesAndWholeCharacters) {
  EXPECT_EQ(trim(" \xff "), "\xff");
  // The first 0x80 cannot begin a sequence, so trim stops at once. For the last one it steps back
  // to the blank before it, whose one-byte length does not reach the end, and so keeps both.
  EXPECT_EQ(trim("\x80 x \x80"), "\x80 x \x80");
  // A lone continuation byte that looks like the tail of U+00A0 is not white space.
  EXPECT_EQ(trim("x\xa0"), "x\xa0");
  // The last byte of "é" is not mistaken for anything.
  EXPECT_EQ(trim("caf\u00e9 "), "caf\u00e9");
  // A truncated sequence at the end stays.
  EXPECT_EQ(trim("a \xe3\x80"), "a \xe3\x80");
}

TEST(Text, QuotedEscapesLikeDebugStrings) {
  struct Case {
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"Cash", "\"Cash\""},
      {"", "\"\""},
      {"a\"b", "\"a\\\"b\""},
      {"a\\b", "\"a\\\\b\""},
      {"\t\r\n", "\"\\t\\r\\n\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"\u0085", "\"\\u{85}\""},
      {"\u00a0x", "\"\\u{a0}x\""},
      {"\u200b\u2028\ufeff", "\"\\u{200b}\\u{2028}\\u{feff}\""},
      {"\ue000", "\"\\u{e000}\""},
      {"it's", "\"it's\""},
      {"Café ₹ नमस्ते 😀", "\"Café ₹ नमस्ते 😀\""},
      {"Sri Ram & Co.", "\"Sri Ram & Co.\""},
      {"\xff", "\"\\xff\""},
  };
  // An unqualified call with a std::string would also search std, where <iomanip> declares its own
  // quoted; the qualified name rules that out.
  for (const auto& c : cases) EXPECT_EQ(text::quoted(c.in), c.out) << c.in;
}

TEST(Text, TruncateNeverSplitsASequence) {
  // The characters end at bytes 1, 3, 6 and 10, so any other limit must fall back to the nearest
  // of these below it.
  std::string s = "a\u00e9\u20b9\U0001F600";  // 1 + 2 + 3 + 4 bytes
  EXPECT_EQ(truncate_utf8(s, 100), s);
  EXPECT_EQ(truncate_utf8(s, s.size()), s);
  EXPECT_EQ(truncate_utf8(s, 0), "");
  EXPECT_EQ(truncate_utf8(s, 1), "a");
  EXPECT_EQ(truncate_utf8(s, 2), "a");
  EXPECT_EQ(truncate_utf8(s, 3), "a\u00e9");
  EXPECT_EQ(truncate_utf8(s, 4), "a\u00e9");
  EXPECT_EQ(truncate_utf8(s, 5), "a\u00e9");
  EXPECT_EQ(truncate_utf8(s, 6), "a\u00e9\u20b9");
  // The longest step back: byte 9 is the last of the emoji, its lead is at 6, and 6 + 4 passes the
  // limit, so the cut moves to 6.
  EXPECT_EQ(truncate_utf8(s, 9), "a\u00e9\u20b9");
  EXPECT_EQ(truncate_utf8("abcdef", 3), "abc");
  // Stray continuation bytes are cut like any other byte.
  EXPECT_EQ(truncate_utf8("ab\x80\x80\x80\x80\x80", 4), "ab\x80\x80");
}

TEST(Text, AsciiCaseLeavesOtherBytesAlone) {
  EXPECT_EQ(ascii_upper("abcXYZ09-é"), "ABCXYZ09-é");
  EXPECT_EQ(ascii_lower("ABCxyz09-É"), "abcxyz09-É");
  EXPECT_TRUE(eq_ignore_ascii_case("Cash", "cASH"));
  EXPECT_TRUE(eq_ignore_ascii_case("", ""));
  EXPECT_FALSE(eq_ignore_ascii_case("Cash", "Cash "));
  EXPECT_FALSE(eq_ignore_ascii_case("é", "É"));
  // These two differ by 0x20, just as "A" and "a" do, so a comparison that merely ignored that bit
  // would call them equal.
  EXPECT_FALSE(eq_ignore_ascii_case("[", "{"));
}

TEST(Text, SlugJoinsAlphanumericRunsWithOneHyphen) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Separators are written only before a further letter or digit, so none appear at either end.
  // Both bytes of "é" and the blank after it make a single hyphen.
  const Case cases[] = {
      {"Sri Ram & Co.", "sri-ram-co"},
      {"Trial Balance", "trial-balance"},
      {"  --GSTR-1  2026--", "gstr-1-2026"},
      {"", ""},
      {"&&&", ""},
      {"Café Noir", "caf-noir"},
      {"A1B2", "a1b2"},
  };
  for (const auto& c : cases) EXPECT_EQ(slug(c.in), c.out) << c.in;
}

TEST(TextUtf8, CharCountAndLossyUtf8) {
  EXPECT_EQ(char_count(""), 0u);
  EXPECT_EQ(char_count("abc"), 3u);
  EXPECT_EQ(char_count("\xE2\x82\xB9\xF0\x9F\x98\x80"), 2u);  // rupee sign, an emoji

  const std::string fffd = "\xEF\xBF\xBD";
  EXPECT_EQ(lossy_utf8("acme.ledger"), "acme.ledger");
  EXPECT_EQ(lossy_utf8("\xE2\x82\xB9"), "\xE2\x82\xB9");
  // The literal is split because "b" is a hex digit and would be read as part of the \xFF escape.
  EXPECT_EQ(lossy_utf8("a\xFF"
                       "b"),
            "a" + fffd + "b");
  EXPECT_EQ(lossy_utf8("\xE2\x82"), fffd);  // a cut sequence is one replacement
  EXPECT_EQ(lossy_utf8("\xE2\x82"
                       "A"),
            fffd + "A");
  // 0xC0 can begin no sequence and 0xAF is a stray continuation byte, so each is replaced by
  // itself.
  EXPECT_EQ(lossy_utf8("\xC0\xAF"), fffd + fffd);             // overlong
  // After 0xED the second byte may be at most 0x9F, so 0xA0 ends the sequence after one byte, and
  // the two bytes left are then strays.
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), fffd + fffd + fffd);  // a surrogate
  EXPECT_EQ(lossy_utf8(std::string_view("a\0b", 3)), std::string("a\0b", 3));
}

TEST(TextUtf8, TellsWellFormedText) {
  EXPECT_TRUE(is_utf8(""));
  EXPECT_TRUE(is_utf8("plain"));
  EXPECT_TRUE(is_utf8("\xe2\x82\xb9 100"));  // ₹
  EXPECT_TRUE(is_utf8("\xf0\x9f\x93\x92"));  // 📒
  EXPECT_FALSE(is_utf8("\xff"));
  EXPECT_FALSE(is_utf8("\xc0\xaf"));          // overlong "/"
  EXPECT_FALSE(is_utf8("\xed\xa0\x80"));      // a surrogate
  EXPECT_FALSE(is_utf8("\xe2\x82"));          // cut short
  // After 0xF4 the second byte may be at most 0x8F, which makes 0x90 the first value too high.
  EXPECT_FALSE(is_utf8("\xf4\x90\x80\x80"));  // past U+10FFFF
}

}  // namespace
}  // namespace core::text
