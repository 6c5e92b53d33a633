#pragma once
// The XML element tree of the interchange file and the reader that builds it.
//
// `parse` turns the bytes of a whole document (UTF-8, or UTF-16 told by its
// byte-order mark or by a first "<") into one `El` tree held in memory; the
// import then reads the tree only through the lookups of `El`. The reader is
// our own small pull tokenizer, lenient where interchange files from other
// programs need it and closed where a hostile file would hurt:
//   - no document type is processed and nothing is ever fetched: a DTD is
//     skipped whole, and a reference to any entity but the five predefined ones
//     fails ("unknown entity &lol9;"), so entity expansion cannot blow up;
//   - nesting deeper than `kMaxDepth` open elements fails as an XML error at
//     the byte of the start tag that passes the bound, so no later walk over
//     the tree can exhaust the stack;
//   - control characters other than tab and line feed are dropped from text
//     and attribute values; names are kept exactly as written.
//
//   auto root = interop::xml::parse(bytes);
//   if (!root) return fail(root.error());           // one message, no partial tree
//   for (const auto& kid : root->children) ... kid.val("NAME") ...
//
// Every function is pure and works on memory.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace interop::xml {

// The deepest nesting of open elements that `parse` accepts.
inline constexpr std::size_t kMaxDepth = 1000;

// One element; it owns everything below it.
struct El {
  std::string name;  // exactly as in the start tag, prefix included
  std::vector<std::pair<std::string, std::string>> attrs;  // document order, values normalised
  std::string text;  // all character data directly inside, in order (whitespace between children too)
  std::vector<El> children;

  // The first child named exactly `tag` (case counts), or null.
  const El* kid(std::string_view tag) const;
  // The trimmed text of the first child named exactly `tag`; empty when none.
  std::string val(std::string_view tag) const;
  // True when the first child named `tag` has the trimmed text "yes" in any ASCII case.
  bool yes(std::string_view tag) const;
  // The value of the first attribute whose key equals `key` without regard to ASCII case.
  std::optional<std::string> attr(std::string_view key) const;
  // The element's name: a "name" attribute (any case), else the first NAME of
  // the first NAME.LIST child, else the first NAME child, else empty; trimmed.
  std::string name_of() const;
};

// The bytes as UTF-8 text: a UTF-16 byte-order mark or a leading "<" in UTF-16
// decides UTF-16, a UTF-8 mark is dropped; anything else must be UTF-8.
std::expected<std::string, std::string> decode(std::string_view bytes);

// The document element of the whole document, or the one message of the first failure.
std::expected<El, std::string> parse(std::string_view bytes);

// `s` with & < > ' " and the carriage return written as references.
std::string esc(std::string_view s);

}  // namespace interop::xml
