#include "core/text.hpp"

#include <cstdint>
#include <cstring>
#include <optional>

namespace core::text {

namespace {

struct Decoded {
  char32_t cp;
  std::size_t len;
};

// The code point of the well-formed UTF-8 sequence at s[pos], or nothing for an
// invalid, overlong, surrogate or truncated sequence.
std::optional<Decoded> decode_at(std::string_view s, std::size_t pos) {
  auto b0 = static_cast<unsigned char>(s[pos]);
  if (b0 < 0x80) return Decoded{b0, 1};
  std::size_t len;
  char32_t cp;
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return std::nullopt;
  }
  if (pos + len > s.size()) return std::nullopt;
  for (std::size_t i = 1; i < len; ++i) {
    auto b = static_cast<unsigned char>(s[pos + i]);
    if ((b & 0xC0) != 0x80) return std::nullopt;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return std::nullopt;
  return Decoded{cp, len};
}

bool is_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// Characters that the quoted form writes as \u{hex}: controls, separators other
// than the blank, format characters, private use and non-characters.
bool is_unprintable(char32_t c) {
  if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;  // Cc
  if (c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) || c == 0x202F || c == 0x205F || c == 0x3000)
    return true;                                // Zs except the blank
  if (c == 0x2028 || c == 0x2029) return true;  // Zl, Zp
  // Cf
  if (c == 0xAD || (c >= 0x600 && c <= 0x605) || c == 0x61C || c == 0x6DD || c == 0x70F || c == 0x890 || c == 0x891 ||
      c == 0x8E2 || c == 0x180E || (c >= 0x200B && c <= 0x200F) || (c >= 0x202A && c <= 0x202E) ||
      (c >= 0x2060 && c <= 0x2064) || (c >= 0x2066 && c <= 0x206F) || c == 0xFEFF || (c >= 0xFFF9 && c <= 0xFFFB) ||
      c == 0x110BD || c == 0x110CD || (c >= 0x13430 && c <= 0x1343F) || (c >= 0x1BCA0 && c <= 0x1BCA3) ||
      (c >= 0x1D173 && c <= 0x1D17A) || c == 0xE0001 || (c >= 0xE0020 && c <= 0xE007F))
    return true;
  // Co
  if ((c >= 0xE000 && c <= 0xF8FF) || c >= 0xF0000) return true;
  // non-characters
  if ((c >= 0xFDD0 && c <= 0xFDEF) || (c & 0xFFFE) == 0xFFFE) return true;
  return false;
}

constexpr char kHex[] = "0123456789abcdef";

void append_hex(std::string& out, uint32_t v) {
  char buf[8];
  int n = 0;
  do {
    buf[n++] = kHex[v & 0xF];
    v >>= 4;
  } while (v != 0);
  while (n > 0) out += buf[--n];
}

char ascii_lower_char(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
char ascii_upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

// The white space among ASCII characters: tab to carriage return, and the blank.
bool is_ascii_space(unsigned char c) { return c == ' ' || (c >= 0x09 && c <= 0x0D); }

}  // namespace

bool is_white_space(char32_t cp) {
  switch (cp) {
    case 0x09:
    case 0x0A:
    case 0x0B:
    case 0x0C:
    case 0x0D:
    case 0x20:
    case 0x85:
    case 0xA0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
      return true;
    default:
      return cp >= 0x2000 && cp <= 0x200A;
  }
}

std::string_view trim(std::string_view s) {
  std::size_t begin = 0;
  while (begin < s.size()) {
    // An ASCII byte is a whole character; any other begins a sequence decoded whole.
    if (auto c = static_cast<unsigned char>(s[begin]); c < 0x80) {
      if (!is_ascii_space(c)) break;
      ++begin;
      continue;
    }
    auto d = decode_at(s, begin);
    if (!d || !is_white_space(d->cp)) break;
    begin += d->len;
  }
  std::size_t end = s.size();
  while (end > begin) {
    if (auto c = static_cast<unsigned char>(s[end - 1]); c < 0x80) {
      if (!is_ascii_space(c)) break;
      --end;
      continue;
    }
    // Find the start of the last sequence (at most three continuation bytes back).
    std::size_t start = end - 1;
    while (start > begin && end - start < 4 && is_continuation(s[start])) --start;
    auto d = decode_at(s, start);
    if (!d || start + d->len != end || !is_white_space(d->cp)) break;
    end = start;
  }
  return s.substr(begin, end - begin);
}

std::string quoted(std::string_view s) {
  std::string out;
  out.reserve(s.size() + 2);
  out += '"';
  std::size_t pos = 0;
  while (pos < s.size()) {
    auto d = decode_at(s, pos);
    if (!d) {
      // A byte that is not UTF-8 is shown by its value.
      out += "\\x";
      auto b = static_cast<unsigned char>(s[pos]);
      out += kHex[b >> 4];
      out += kHex[b & 0xF];
      ++pos;
      continue;
    }
    switch (d->cp) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\t':
        out += "\\t";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\0':
        out += "\\0";
        break;
      default:
        if (is_unprintable(d->cp)) {
          out += "\\u{";
          append_hex(out, static_cast<uint32_t>(d->cp));
          out += '}';
        } else {
          out.append(s.substr(pos, d->len));
        }
    }
    pos += d->len;
  }
  out += '"';
  return out;
}

std::string_view truncate_utf8(std::string_view s, std::size_t max_bytes) {
  if (s.size() <= max_bytes) return s;
  std::size_t cut = max_bytes;
  if (is_continuation(s[cut])) {
    // Step back to the lead byte of the sequence that the cut would split.
    std::size_t lead = cut;
    while (lead > 0 && cut - lead < 3 && is_continuation(s[lead])) --lead;
    auto d = decode_at(s, lead);
    if (d && lead + d->len > cut) cut = lead;
  }
  return s.substr(0, cut);
}

std::string ascii_upper(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_upper_char(c);
  return out;
}

std::string ascii_lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = ascii_lower_char(c);
  return out;
}

bool eq_ignore_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_lower_char(a[i]) != ascii_lower_char(b[i])) return false;
  return true;
}

std::string slug(std::string_view s) {
  std::string out;
  bool pending_separator = false;
  for (char c : s) {
    char l = ascii_lower_char(c);
    if ((l >= 'a' && l <= 'z') || (l >= '0' && l <= '9')) {
      if (pending_separator && !out.empty()) out += '-';
      pending_separator = false;
      out += l;
    } else {
      pending_separator = true;
    }
  }
  return out;
}

namespace {

// At s[i], a byte of 0x80 or above: how many bytes the sequence there spans
// and whether they form one well-formed character. An ill-formed sequence
// spans its longest ill-formed prefix (at least the lead byte).
struct Sequence {
  std::size_t length;
  bool ok;
};

Sequence sequence_at(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // The number of continuation bytes and the range of the second byte
  // (narrower after E0, ED, F0 and F4: no overlong forms, no surrogates,
  // nothing above U+10FFFF).
  int need = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (b >= 0xC2 && b <= 0xDF) {
    need = 1;
  } else if (b >= 0xE0 && b <= 0xEF) {
    need = 2;
    if (b == 0xE0) lo = 0xA0;
    if (b == 0xED) hi = 0x9F;
  } else if (b >= 0xF0 && b <= 0xF4) {
    need = 3;
    if (b == 0xF0) lo = 0x90;
    if (b == 0xF4) hi = 0x8F;
  } else {
    return {1, false};
  }
  std::size_t j = i + 1;
  int got = 0;
  while (got < need && j < s.size()) {
    const auto c = static_cast<unsigned char>(s[j]);
    if (c < lo || c > hi) break;
    lo = 0x80;
    hi = 0xBF;
    ++j;
    ++got;
  }
  return {j - i, got == need};
}

}  // namespace

std::size_t char_count(std::string_view s) {
  std::size_t n = 0;
  for (unsigned char b : s)
    if ((b & 0xC0) != 0x80) ++n;
  return n;
}

std::optional<std::size_t> first_bad_utf8(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    // Eight ASCII bytes at once: none has its high bit set.
    if (uint64_t word; s.size() - i >= sizeof word) {
      std::memcpy(&word, s.data() + i, sizeof word);
      if ((word & 0x8080808080808080ull) == 0) {
        i += sizeof word;
        continue;
      }
    }
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      ++i;
      continue;
    }
    const Sequence q = sequence_at(s, i);
    if (!q.ok) return i;
    i += q.length;
  }
  return std::nullopt;
}

bool is_utf8(std::string_view s) { return !first_bad_utf8(s); }

void append_utf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

std::string lossy_utf8(std::string_view s) {
  static constexpr std::string_view kReplacement = "\xEF\xBF\xBD";
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size();) {
    if (static_cast<unsigned char>(s[i]) < 0x80) {
      out.push_back(s[i]);
      ++i;
      continue;
    }
    const Sequence q = sequence_at(s, i);
    if (q.ok) out.append(s.substr(i, q.length));
    else out.append(kReplacement);
    i += q.length;
  }
  return out;
}

}  // namespace core::text
