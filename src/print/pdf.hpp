#pragma once
// The system's own PDF 1.4 writer: pages of positioned text and rules in the
// two standard Type 1 fonts Helvetica (F1) and Helvetica-Bold (F2), measured
// with their built-in metrics and assembled into one uncompressed file with a
// single cross-reference table. No font is embedded and nothing is read from
// disk; every document is built in memory.
//
//   print::pdf::Page page(595, 842);                          // A4 portrait
//   page.text(true, "Tax Invoice", 36, 46, 14);               // bold, from the top-left corner
//   page.line(0.8, 36, 56, 559, 56);
//   std::string bytes = print::pdf::finish({page}, "Tax Invoice S/1");
//
// Coordinates are points from the top-left corner, y downwards; a page turns
// them into PDF coordinates (origin bottom-left) as it writes each operator.
// Texts are Unicode (UTF-8); `encode` maps them to the single-byte WinAnsi
// subset the fonts show, and whatever they cannot show becomes "?", so no
// input can break the file. Nothing here fails.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace print::pdf {

// A text in the single-byte encoding of every content stream: U+2026 is
// "...", U+20B9 (rupee sign) "Rs.", the hyphens, dashes and minus sign
// U+2010..U+2014 and U+2212 "-", U+2018/U+2019 "'", U+201C/U+201D a straight
// double quote, the spaces U+2002..U+200A and U+202F " ", U+00B7 the byte 0xB7,
// U+0020..U+007E and U+00A0..U+00FF their own byte; every other character
// (controls, U+007F..U+009F, anything above U+00FF) and every ill-formed UTF-8
// sequence "?".
std::string encode(std::string_view text);

// The width in points of `text` in Helvetica (bold: Helvetica-Bold) at `size`:
// the glyph widths of its encoded bytes (in thousandths of the size; bytes
// outside 32..126 count 556) summed, times size, over 1000.
float text_width(std::string_view text, bool bold, float size);

// The same width in font units (thousandths of the size), before scaling:
// text_width is exactly float(text_units) * size / 1000. Layouts that try
// several sizes measure each text once with it.
uint32_t text_units(std::string_view text, bool bold);
inline float units_to_points(uint32_t units, float size) { return static_cast<float>(units) * size / 1000.0f; }

// `text` unchanged when it is at most `max_width` wide; else the longest
// prefix of whole characters that, followed by "...", is at most `max_width`
// wide, followed by "..."; "..." alone when no character fits. Not encoded.
std::string fit(std::string_view text, bool bold, float size, float max_width);

// One page under construction: its content stream and its size in points.
struct Page {
  std::string content;  // PDF operators, one per line, each ending in "\n"
  float width = 595;
  float height = 842;

  Page() = default;
  Page(float w, float h) : width(w), height(h) {}

  // One text-showing operator: `text` in F2 (bold) or F1 at `size`, its
  // baseline starting at (x, y). Never measures or wraps.
  void text(bool bold, std::string_view text, float x, float y, float size);
  // A solid black rule of width `w` from (x1, y1) to (x2, y2).
  void line(float w, float x1, float y1, float x2, float y2);
};

// A4 portrait and landscape.
inline Page portrait() { return Page(595, 842); }
inline Page landscape() { return Page(842, 595); }

// The complete PDF file of `pages` in order, its information dictionary
// titled `title` (encoded, with "(", ")" and backslash left out). With n pages
// the file holds 5 + 2n objects: catalogue, page tree, the two fonts, the
// information dictionary, then each page and its content stream.
std::string finish(std::span<const Page> pages, std::string_view title);

}  // namespace print::pdf
