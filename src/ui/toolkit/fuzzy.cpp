#include "ui/toolkit/fuzzy.hpp"

#include <QString>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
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

// `is_subsequence` for an ASCII needle, by bytes (see grade_ascii).
bool is_subsequence_ascii(std::string_view needle, std::string_view haystack) {
  const char* at = haystack.data();
  const char* const end = at + haystack.size();
  for (const char c : needle) {
    const void* found = std::memchr(at, c, static_cast<std::size_t>(end - at));
    if (!found) return false;
    at = static_cast<const char*>(found) + 1;
  }
  return true;
}

// 0 equal, 1 prefix, 2 word prefix, 3 subsequence; 4 no match.
int grade(std::string_view text, std::string_view q, bool q_has_white_space) {
  if (text == q) return 0;
  if (text.starts_with(q)) return 1;
  if (word_starts_with(text, q, q_has_white_space)) return 2;
  if (is_subsequence(q, text)) return 3;
  return 4;
}

// `grade` for an ASCII query, by bytes. A text's ASCII byte is always a
// character of its own (the decoding never takes one into a longer sequence),
// and no other character equals an ASCII one, so the query is a subsequence
// of the text's bytes exactly when it is one of its characters; and an
// occurrence of the query that follows an ASCII byte starts a word exactly
// when that byte is white space. An occurrence after any other byte is left
// to the decoding `word_starts_with`.
int grade_ascii(std::string_view text, std::string_view q, bool q_has_white_space) {
  if (text.size() < q.size()) return 4;
  // As many bytes: a subsequence would be the text itself.
  if (text.size() == q.size()) return text == q ? 0 : 4;
  if (text.starts_with(q)) return 1;
  // A word prefix is a run of the text, so a text the query is no
  // subsequence of holds none.
  if (!is_subsequence_ascii(q, text)) return 4;
  if (!q_has_white_space) {
    for (std::size_t at = text.find(q, 1); at != std::string_view::npos; at = text.find(q, at + 1)) {
      const auto before = static_cast<unsigned char>(text[at - 1]);
      if (before >= 0x80) return word_starts_with(text, q, false) ? 2 : 3;
      if (core::text::is_white_space(before)) return 2;
    }
  }
  return 3;
}

std::vector<std::size_t> every_position(std::size_t n) {
  std::vector<std::size_t> out(n);
  for (std::size_t i = 0; i < n; ++i) out[i] = i;
  return out;
}

// Grades `count` items, the k-th at position `position_at(k)` (rising with k;
// `text_at` gives an item's lower-cased text), against the lower-cased,
// non-empty query `q`: into `matches` the matching positions in list order,
// into `grades` the grade of each.
template <class PositionAt, class TextAt>
void grade_all(std::string_view q, std::size_t count, PositionAt&& position_at, TextAt&& text_at,
               std::vector<std::size_t>& matches, std::vector<uint8_t>& grades) {
  const bool q_has_white_space = has_white_space(q);
  const auto run = [&](auto&& grade_of) {
    for (std::size_t k = 0; k < count; ++k) {
      const std::size_t i = position_at(k);
      const int g = grade_of(text_at(i), q, q_has_white_space);
      if (g < 4) {
        matches.push_back(i);
        grades.push_back(static_cast<uint8_t>(g));
      }
    }
  };
  matches.clear();
  grades.clear();
  if (is_ascii(q)) {
    run(grade_ascii);
  } else {
    run(grade);
  }
}

// The matches by grade, then position.
std::vector<std::size_t> ranked(const std::vector<std::size_t>& matches, const std::vector<uint8_t>& grades) {
  std::array<std::size_t, 5> start{};
  for (uint8_t g : grades) ++start[g + 1u];
  for (std::size_t g = 1; g < start.size(); ++g) start[g] += start[g - 1];
  std::vector<std::size_t> out(matches.size());
  for (std::size_t k = 0; k < matches.size(); ++k) out[start[grades[k]]++] = matches[k];
  return out;
}

template <typename Text>
std::vector<std::size_t> filter_any(std::span<const Text> items, std::string_view query, auto&& text_of) {
  std::string q;
  lower_into(core::text::trim(query), q);
  if (q.empty()) return every_position(items.size());
  std::string lowered;
  std::vector<std::size_t> matches;
  std::vector<uint8_t> grades;
  grade_all(
      q, items.size(), [](std::size_t k) { return k; },
      [&](std::size_t i) -> std::string_view {
        lower_into(text_of(items[i]), lowered);
        return lowered;
      },
      matches, grades);
  return ranked(matches, grades);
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

KeptFilter::KeptFilter(std::span<const std::string> items) {
  std::size_t bytes = 0;
  for (const std::string& text : items) bytes += text.size();
  reserve(items.size(), bytes);
  for (const std::string& text : items) add(text);
}

void KeptFilter::reserve(std::size_t count, std::size_t bytes) {
  folded_.reserve(bytes);
  ends_.reserve(count);
}

void KeptFilter::add(std::string_view text) {
  if (is_ascii(text)) {
    const std::size_t at = folded_.size();
    folded_.append(text);
    for (auto it = folded_.begin() + static_cast<std::ptrdiff_t>(at); it != folded_.end(); ++it)
      if (*it >= 'A' && *it <= 'Z') *it = static_cast<char>(*it - 'A' + 'a');
  } else {
    std::string lowered;
    lower_into(text, lowered);
    folded_.append(lowered);
  }
  ends_.push_back(folded_.size());
}

std::vector<std::size_t> KeptFilter::filter(std::string_view query) {
  std::string q;
  lower_into(core::text::trim(query), q);
  if (q.empty()) {
    kept_.clear();
    last_graded_ = 0;
    return every_position(size());
  }
  // Erased back to a shorter query: the answers of the longer ones it does
  // not start are dropped, and an answer kept for this very query is given
  // again as it was.
  bool shorter = false;
  while (!kept_.empty() && !q.starts_with(kept_.back().query)) {
    kept_.pop_back();
    shorter = true;
  }
  if (shorter && !kept_.empty() && kept_.back().query == q) {
    last_graded_ = 0;
    return ranked(kept_.back().matches, kept_.back().grades);
  }
  const auto text_at = [&](std::size_t i) -> std::string_view { return folded(i); };
  Answer next{q, {}, {}};
  // Every grade of an item against a query holds as well against each of its
  // prefixes (equal or prefix gives prefix, a word prefix stays one, a
  // subsequence stays one), so an item that failed a query it extends fails
  // this one.
  if (!kept_.empty()) {
    const std::vector<std::size_t>& from = kept_.back().matches;
    last_graded_ = from.size();
    grade_all(
        q, from.size(), [&](std::size_t k) { return from[k]; }, text_at, next.matches, next.grades);
  } else {
    last_graded_ = size();
    grade_all(
        q, size(), [](std::size_t k) { return k; }, text_at, next.matches, next.grades);
  }
  std::vector<std::size_t> out = ranked(next.matches, next.grades);
  if (!kept_.empty() && kept_.back().query == q) kept_.pop_back();
  if (kept_.size() == kKeptAnswers) kept_.erase(kept_.begin());
  kept_.push_back(std::move(next));
  return out;
}

}  // namespace ui::fuzzy
