#include "ui/toolkit/fuzzy.hpp"

#include <QString>

#include <algorithm>
#include <array>
#include <utility>

#include "core/text.hpp"

namespace ui::fuzzy {
namespace {

// The code point that starts at s[i] and moves i past it; an ill-formed byte
// stands for itself (as U+FFFD would, it matches only an equal byte).
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b = static_cast<unsigned char>(s[i]);
  std::size_t len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xDC00 + b;  // a lone surrogate never produced by decoding well-formed text
  }
  char32_t cp = len == 1 ? b : b & (0x7F >> len);
  for (std::size_t k = 1; k < len; ++k) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xDC00 + b;
    }
    cp = (cp << 6) | (c & 0x3F);
  }
  i += len;
  return cp;
}

bool is_ascii(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The lower-cased text into `out` (reused between items to spare allocations).
void lower_into(std::string_view s, std::string& out) {
  if (is_ascii(s)) {
    out.assign(s);
    for (char& c : out) {
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return;
  }
  const QByteArray lowered = QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())).toLower().toUtf8();
  out.assign(lowered.constData(), static_cast<std::size_t>(lowered.size()));
}

bool has_white_space(std::string_view s) {
  for (std::size_t i = 0; i < s.size();) {
    if (core::text::is_white_space(next_code_point(s, i))) return true;
  }
  return false;
}

// One of the words of `text` starts with `q` (q is not empty). A word holds no
// white space, so a query with white space starts no word.
bool word_starts_with(std::string_view text, std::string_view q, bool q_has_white_space) {
  if (q_has_white_space) return false;
  bool after_space = true;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t here = i;
    const bool space = core::text::is_white_space(next_code_point(text, i));
    if (!space && after_space && text.substr(here).starts_with(q)) return true;
    after_space = space;
  }
  return false;
}

// 0 equal, 1 prefix, 2 word prefix, 3 subsequence; 4 no match.
int grade(std::string_view text, std::string_view q, bool q_has_white_space) {
  if (text == q) return 0;
  if (text.starts_with(q)) return 1;
  if (word_starts_with(text, q, q_has_white_space)) return 2;
  if (is_subsequence(q, text)) return 3;
  return 4;
}

template <typename Text>
std::vector<std::size_t> filter_any(std::span<const Text> items, std::string_view query, auto&& text_of) {
  std::string q;
  lower_into(core::text::trim(query), q);
  std::vector<std::size_t> out;
  if (q.empty()) {
    out.resize(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) out[i] = i;
    return out;
  }
  const bool q_has_white_space = has_white_space(q);
  std::array<std::vector<std::size_t>, 4> by_grade;
  std::string lowered;
  for (std::size_t i = 0; i < items.size(); ++i) {
    lower_into(text_of(items[i]), lowered);
    const int g = grade(lowered, q, q_has_white_space);
    if (g < 4) by_grade[static_cast<std::size_t>(g)].push_back(i);
  }
  for (const auto& bucket : by_grade) out.insert(out.end(), bucket.begin(), bucket.end());
  return out;
}

}  // namespace

bool is_subsequence(std::string_view needle, std::string_view haystack) {
  std::size_t n = 0, h = 0;
  while (n < needle.size()) {
    std::size_t probe = n;
    const char32_t want = next_code_point(needle, probe);
    bool found = false;
    while (h < haystack.size()) {
      if (next_code_point(haystack, h) == want) {
        found = true;
        break;
      }
    }
    if (!found) return false;
    n = probe;
  }
  return true;
}

std::string lower(std::string_view text) {
  std::string out;
  lower_into(text, out);
  return out;
}

std::vector<std::size_t> filter(std::span<const std::string> items, std::string_view query) {
  return filter_any(items, query, [](const std::string& s) -> std::string_view { return s; });
}

std::vector<std::size_t> filter(std::span<const std::shared_ptr<const std::string>> items, std::string_view query) {
  return filter_any(items, query, [](const std::shared_ptr<const std::string>& s) -> std::string_view {
    return s ? std::string_view(*s) : std::string_view();
  });
}

}  // namespace ui::fuzzy
