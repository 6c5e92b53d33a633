#pragma once
// The one matching rule of the desktop: every searchable list, choice field
// and choice panel filters and ranks its entries with `filter`.
//
// The query is trimmed of blanks and lower-cased (full Unicode lower-casing);
// an empty query keeps every position in list order. Otherwise each item,
// lower-cased and not trimmed, is graded: 0 equal to the query, 1 starts with
// it, 2 one of its words (pieces between runs of white space) starts with it,
// 3 the query is a subsequence of it; anything else does not match. The
// answer is the matching positions by grade, then by position.
//
//   filter({"Cash", "Cash Sales", "Petty Cash"}, "cash") -> {0, 1, 2}
//   filter({"Cash", "Petty Cash"}, "pcsh")               -> {1}

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace ui::fuzzy {

// Every character (code point) of `needle` occurs in `haystack` in the same
// order, not necessarily adjacent. Case matters here.
bool is_subsequence(std::string_view needle, std::string_view haystack);

// The text lower-cased the way the filter does it (full Unicode lower-casing).
std::string lower(std::string_view text);

std::vector<std::size_t> filter(std::span<const std::string> items, std::string_view query);
std::vector<std::size_t> filter(std::span<const std::shared_ptr<const std::string>> items, std::string_view query);

// A list filtered again and again as its query is typed: the items'
// lower-cased texts are kept from the start, and a query that extends the
// previous one (once both are trimmed and lower-cased) grades only the items
// that matched the previous one, since no other can match it. The answers of
// the queries typed on the way are kept while the query still starts with
// them, so that erasing back to one gives its answer again without grading.
// Each answer is the one `filter` gives for the same items and query.
//
//   KeptFilter kept(texts);
//   kept.filter("ca");   // grades every item
//   kept.filter("cas");  // grades only the matches of "ca"
//   kept.filter("ca");   // the answer kept for "ca"
class KeptFilter {
 public:
  KeptFilter() = default;
  explicit KeptFilter(std::span<const std::string> items);
  // The texts of `count` items, `text_at(i)` giving the i-th (anything a
  // std::string_view is made from); none is kept beyond its lower-cased copy.
  template <class TextAt>
  KeptFilter(std::size_t count, TextAt&& text_at) {
    std::size_t bytes = 0;
    for (std::size_t i = 0; i < count; ++i) bytes += std::string_view(text_at(i)).size();
    reserve(count, bytes);
    for (std::size_t i = 0; i < count; ++i) add(text_at(i));
  }

  std::vector<std::size_t> filter(std::string_view query);
  // How many of the answers typed on the way are kept, the shortest dropped first.
  static constexpr std::size_t kKeptAnswers = 16;
  std::size_t size() const { return ends_.size(); }
  // How many items the last answer graded (for tests).
  std::size_t last_graded() const { return last_graded_; }

 private:
  void reserve(std::size_t count, std::size_t bytes);
  void add(std::string_view text);
  std::string_view folded(std::size_t i) const {
    const std::size_t begin = i == 0 ? 0 : ends_[i - 1];
    return std::string_view(folded_).substr(begin, ends_[i] - begin);
  }

  // The lower-cased texts end to end, one allocation for the whole list, and
  // where each one ends.
  std::string folded_;
  std::vector<std::size_t> ends_;
  // A non-empty lower-cased query's matches in list order and the grade of
  // each (0 to 3, as `filter` ranks them).
  struct Answer {
    std::string query;
    std::vector<std::size_t> matches;
    std::vector<uint8_t> grades;
  };
  // The answers of the queries typed on the way to the last one, shortest
  // first, each query starting with the one before it.
  std::vector<Answer> kept_;
  std::size_t last_graded_ = 0;
};

}  // namespace ui::fuzzy
