#pragma once
// The XML element tree of the interchange file and the reader that builds it.
//
// `parse` turns the bytes of a whole document (UTF-8, or UTF-16 told by its
// byte-order mark or by a first "<") into one `El` tree held in memory;
// `gather` reads the same document with the same checks but builds only the
// elements of some tags, one at a time, so that a large file is never held
// as a whole tree; the import reads elements only through the lookups of
// `El`. The reader is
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
//   auto text = interop::xml::decode_once(bytes);  // UTF-8 kept in place
//   auto top = interop::xml::gather(text->text(), tags, [&](El&& el, size_t begin, size_t end, size_t top) {...});
//   auto again = interop::xml::element(text->text(), begin, end);  // one gathered element read again
//
// Every function is pure and works on memory.

#include <cstddef>
#include <expected>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace interop::xml {

// The deepest nesting of open elements that `parse` accepts.
inline constexpr std::size_t kMaxDepth = 1000;

// One element; it owns everything below it.
struct El {
  std::string name;                                        // exactly as in the start tag, prefix included
  std::vector<std::pair<std::string, std::string>> attrs;  // document order, values normalised
  std::string text;  // all character data directly inside, in order (whitespace between children too)
  std::vector<El> children;

  // The first child named exactly `tag` (case counts), or null.
  const El* kid(std::string_view tag) const;
  // The last child named exactly `tag` (case counts), or null.
  const El* last_kid(std::string_view tag) const;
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

// The bytes decoded as `decode` decodes them, with its failures: UTF-8 text
// (a byte-order mark dropped) is checked and kept where it is, UTF-16 text is
// turned into UTF-8 held here.
class Decoded {
 public:
  std::string_view text() const { return owned_ ? std::string_view(*owned_) : view_; }

 private:
  friend std::expected<Decoded, std::string> decode_once(std::string_view bytes);
  std::optional<std::string> owned_;
  std::string_view view_;
};
std::expected<Decoded, std::string> decode_once(std::string_view bytes);

// What `gather` hands over: a gathered element built alone, where it lies in
// the text ([begin, end), from its "<" to just past its ">"), and the number
// of the top-level element it lies in (1 for the first).
using Take = std::function<void(El&& el, std::size_t begin, std::size_t end, std::size_t top)>;

// Reads the decoded text of a whole document as `parse` reads it, with the
// same failures and messages, without building the whole tree: an element
// whose name equals one of `tags` exactly, that lies below a top-level
// element and inside no gathered element, is built alone and handed to
// `take` when its end tag is read, in document order; every other element is
// read through and kept nowhere. Gives the name of the document element that
// `parse` would give (the last top-level one). So the elements handed over
// from the last top-level element are those that `parse` and a walk that
// does not look inside a gathered element would find, and memory stays that
// of one gathered element at a time beside what `take` keeps. A gathered
// element whose name is also among `shallow` is handed over with its own
// attributes and text and its children, each with its attributes and text
// but without children of its own: enough for a look at a few fields before
// the element is read again whole with `element`.
std::expected<std::string, std::string> gather(std::string_view text, std::span<const std::string_view> tags,
                                               const Take& take, std::span<const std::string_view> shallow = {});

// The element that `gather` handed over with `begin` and `end`, read again
// alone from the same text: equal to the one handed over (whole, when it
// was handed over shallow).
std::expected<El, std::string> element(std::string_view text, std::size_t begin, std::size_t end);

// `s` with & < > ' " and the carriage return written as references.
std::string esc(std::string_view s);

}  // namespace interop::xml
