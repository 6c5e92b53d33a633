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

}  // namespace ui::fuzzy
