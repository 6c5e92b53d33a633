#include "print/pdf.hpp"

#include <array>
#include <charconv>
#include <cstdint>
#include <system_error>

#include "core/text.hpp"

namespace print::pdf {

namespace {

// Advance widths of the bytes 32..126 in the WinAnsi encoding, in thousandths
// of the font size: the published metrics of the standard fonts.
constexpr std::array<uint16_t, 95> kRegular = {
    278,  278, 355, 556, 556, 889, 667, 191, 333, 333, 389, 584, 278, 333, 278, 278,  // space .. /
    556,  556, 556, 556, 556, 556, 556, 556, 556, 556, 278, 278, 584, 584, 584, 556,  // 0 .. ?
    1015, 667, 667, 722, 722, 667, 611, 778, 722, 278, 500, 667, 556, 833, 722, 778,  // @ .. O
    667,  778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 278, 278, 278, 469, 556,  // P .. _
    333,  556, 556, 500, 556, 556, 278, 556, 556, 222, 222, 500, 222, 833, 556, 556,  // ` .. o
    556,  556, 333, 500, 278, 556, 500, 722, 500, 500, 500, 334, 260, 334, 584,       // p .. ~
};
constexpr std::array<uint16_t, 95> kBold = {
    278, 333, 474, 556, 556, 889, 722, 238, 333, 333, 389, 584, 278, 333, 278, 278,  // space .. /
    556, 556, 556, 556, 556, 556, 556, 556, 556, 556, 333, 333, 584, 584, 584, 611,  // 0 .. ?
    975, 722, 722, 722, 722, 667, 611, 778, 722, 278, 556, 722, 611, 833, 722, 778,  // @ .. O
    667, 778, 722, 667, 611, 722, 667, 944, 667, 667, 611, 333, 278, 333, 584, 556,  // P .. _
    333, 556, 611, 556, 611, 556, 333, 611, 611, 278, 278, 556, 278, 889, 611, 611,  // ` .. o
    611, 611, 389, 556, 333, 611, 556, 778, 556, 556, 500, 389, 280, 389, 584,       // p .. ~
};
constexpr uint32_t kOutsideTable = 556;

uint32_t glyph(unsigned char b, bool bold) {
  if (b < 32 || b > 126) return kOutsideTable;
  return (bold ? kBold : kRegular)[b - 32];
}

uint32_t units(std::string_view encoded, bool bold) {
  uint32_t sum = 0;
  for (char c : encoded) sum += glyph(static_cast<unsigned char>(c), bold);
  return sum;
}

float to_points(uint32_t units, float size) { return units_to_points(units, size); }

// The encoded bytes of one code point.
void encode_char(char32_t cp, std::string& out) {
  switch (cp) {
    case 0x2026:
      out += "...";
      return;
    case 0x20B9:
      out += "Rs.";
      return;
    // Hyphens, dashes and the minus sign (U+2010 to U+2014, U+2212) as the
    // hyphen-minus, curly quotes as straight ones and the typographic spaces
    // (U+2002 to U+200A, U+202F) as a space: a caption such as "assets −
    // liabilities" prints as written, not with a "?".
    case 0x2010:
    case 0x2011:
    case 0x2012:
    case 0x2013:
    case 0x2014:
    case 0x2212:
      out += '-';
      return;
    case 0x2018:
    case 0x2019:
      out += '\'';
      return;
    case 0x201C:
    case 0x201D:
      out += '"';
      return;
    case 0x202F:
      out += ' ';
      return;
    default:
      break;
  }
  if (cp >= 0x2002 && cp <= 0x200A) {
    out += ' ';
    return;
  }
  if ((cp >= 0x20 && cp <= 0x7E) || (cp >= 0xA0 && cp <= 0xFF)) out += static_cast<char>(cp);
  else out += '?';
}

// Calls f(code point, its UTF-8 bytes) for every character of a well-formed text.
template <class F>
void each_char(std::string_view s, F&& f) {
  for (std::size_t i = 0; i < s.size();) {
    const auto b = static_cast<unsigned char>(s[i]);
    std::size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
    if (i + n > s.size()) n = s.size() - i;
    char32_t cp = n == 1 ? b : n == 2 ? (b & 0x1F) : n == 3 ? (b & 0x0F) : (b & 0x07);
    for (std::size_t k = 1; k < n; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    f(cp, s.substr(i, n));
    i += n;
  }
}

bool is_ascii(std::string_view s) {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// The text as well-formed UTF-8 (ill-formed sequences become U+FFFD, which
// encodes as "?"); ASCII texts pass without a copy being made twice.
std::string well_formed(std::string_view s) { return is_ascii(s) ? std::string(s) : core::text::lossy_utf8(s); }

// `v` to `places` decimals, a full stop as decimal sign, no exponent.
void fixed(std::string& out, float v, int places) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, places);
  out.append(buf, r.ptr);
}

// `v` in its shortest plain decimal form (595, 595.5).
void shortest(std::string& out, float v) {
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  out.append(buf, r.ptr);
}

void integer(std::string& out, uint64_t v) {
  char buf[32];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ptr);
}

// A string operand: "(", ")" and backslash escaped, printable ASCII as is,
// every other byte as a three-digit octal escape.
void escaped(std::string& out, std::string_view encoded) {
  for (char c : encoded) {
    const auto b = static_cast<unsigned char>(c);
    if (c == '(' || c == ')' || c == '\\') {
      out += '\\';
      out += c;
    } else if (b >= 32 && b <= 126) {
      out += c;
    } else {
      out += '\\';
      out += static_cast<char>('0' + (b >> 6));
      out += static_cast<char>('0' + ((b >> 3) & 7));
      out += static_cast<char>('0' + (b & 7));
    }
  }
}

}  // namespace

std::string encode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  if (is_ascii(text)) {
    for (char c : text) encode_char(static_cast<unsigned char>(c), out);
    return out;
  }
  each_char(core::text::lossy_utf8(text), [&](char32_t cp, std::string_view) { encode_char(cp, out); });
  return out;
}

uint32_t text_units(std::string_view text, bool bold) { return units(encode(text), bold); }

float text_width(std::string_view text, bool bold, float size) { return to_points(text_units(text, bold), size); }

std::string fit(std::string_view text, bool bold, float size, float max_width) {
  const std::string clean = well_formed(text);
  // Cumulative widths at each character boundary, in font units.
  std::vector<std::pair<std::size_t, uint32_t>> ends;  // (byte end, units up to there)
  uint32_t sum = 0;
  std::string one;
  each_char(clean, [&](char32_t cp, std::string_view bytes) {
    one.clear();
    encode_char(cp, one);
    sum += units(one, bold);
    ends.emplace_back(static_cast<std::size_t>(bytes.data() - clean.data()) + bytes.size(), sum);
  });
  if (to_points(sum, size) <= max_width) return std::string(text);
  const uint32_t dots = units("...", bold);
  // Removing characters from the end, the first prefix that fits with "..."
  // is the longest one (widths only grow with length).
  for (std::size_t k = ends.size(); k-- > 1;) {
    const auto& [end, prefix] = ends[k - 1];
    if (to_points(prefix + dots, size) <= max_width) return clean.substr(0, end) + "...";
  }
  return "...";
}

void Page::text(bool bold, std::string_view text, float x, float y, float size) {
  content += bold ? "BT /F2 " : "BT /F1 ";
  fixed(content, size, 1);
  content += " Tf ";
  fixed(content, x, 2);
  content += ' ';
  fixed(content, height - y, 2);
  content += " Td (";
  escaped(content, encode(text));
  content += ") Tj ET\n";
}

void Page::line(float w, float x1, float y1, float x2, float y2) {
  fixed(content, w, 2);
  content += " w ";
  fixed(content, x1, 2);
  content += ' ';
  fixed(content, height - y1, 2);
  content += " m ";
  fixed(content, x2, 2);
  content += ' ';
  fixed(content, height - y2, 2);
  content += " l S\n";
}

std::string finish(std::span<const Page> pages, std::string_view title) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::size_t total = 0;
  for (const auto& p : pages) total += p.content.size() + 200;
  out.reserve(out.size() + total + 1024 + 20 * (5 + 2 * pages.size()));

  std::vector<std::size_t> offsets;
  offsets.reserve(5 + 2 * pages.size());
  auto begin_object = [&] {
    offsets.push_back(out.size());
    integer(out, offsets.size());
    out += " 0 obj\n";
  };
  auto end_object = [&] { out += "\nendobj\n"; };

  begin_object();
  out += "<< /Type /Catalog /Pages 2 0 R >>";
  end_object();

  begin_object();
  out += "<< /Type /Pages /Kids [";
  for (std::size_t i = 0; i < pages.size(); ++i) {
    if (i) out += ' ';
    integer(out, 6 + 2 * i);
    out += " 0 R";
  }
  out += "] /Count ";
  integer(out, pages.size());
  out += " >>";
  end_object();

  begin_object();
  out += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>";
  end_object();
  begin_object();
  out += "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica-Bold /Encoding /WinAnsiEncoding >>";
  end_object();

  begin_object();
  out += "<< /Producer (Quorvantis) /Title (";
  for (char c : encode(title))
    if (c != '(' && c != ')' && c != '\\') out += c;
  out += ") >>";
  end_object();

  for (std::size_t i = 0; i < pages.size(); ++i) {
    const Page& p = pages[i];
    begin_object();
    out += "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 ";
    shortest(out, p.width);
    out += ' ';
    shortest(out, p.height);
    out += "] /Resources << /Font << /F1 3 0 R /F2 4 0 R >> >> /Contents ";
    integer(out, 7 + 2 * i);
    out += " 0 R >>";
    end_object();

    begin_object();
    out += "<< /Length ";
    integer(out, p.content.size());
    out += " >>\nstream\n";
    out += p.content;
    out += "endstream";
    end_object();
  }

  const std::size_t xref = out.size();
  out += "xref\n0 ";
  integer(out, offsets.size() + 1);
  out += "\n0000000000 65535 f \n";
  for (std::size_t off : offsets) {
    char buf[32];
    auto r = std::to_chars(buf, buf + sizeof buf, off);
    out.append(10 - static_cast<std::size_t>(r.ptr - buf), '0');
    out.append(buf, r.ptr);
    out += " 00000 n \n";
  }
  out += "trailer\n<< /Size ";
  integer(out, offsets.size() + 1);
  out += " /Root 1 0 R /Info 5 0 R >>\nstartxref\n";
  integer(out, xref);
  out += "\n%%EOF\n";
  return out;
}

}  // namespace print::pdf
