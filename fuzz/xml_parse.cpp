// interop::xml::parse, the reader of interchange files (which come from other
// programs and from anywhere). Any input gives a tree or one message; a tree
// is never deeper than the reader's bound, holds no control characters in its
// texts, and what `esc` writes of a text reads back as that text.
#include "fuzz_check.hpp"
#include "interop/xml.hpp"

using interop::xml::El;

namespace {

void walk(const El& e, std::size_t depth) {
  fuzz::check(depth <= interop::xml::kMaxDepth, "a tree deeper than the bound");
  fuzz::check(!e.name.empty(), "an element without a name");
  for (unsigned char c : e.text)
    fuzz::check(c >= 0x20 || c == '\t' || c == '\n', "a control character in text", e.text);
  for (const auto& [k, v] : e.attrs) {
    fuzz::check(!k.empty(), "an attribute without a key");
    for (unsigned char c : v) fuzz::check(c >= 0x20 || c == '\t' || c == '\n', "a control character in a value", v);
  }
  (void)e.name_of();
  for (const auto& c : e.children) walk(c, depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view input = fuzz::text(data, size);
  auto tree = interop::xml::parse(input);
  if (!tree) {
    fuzz::check(!tree.error().empty(), "a refusal without a reason");
    return 0;
  }
  walk(*tree, 1);
  // A text written escaped reads back unchanged as text (an attribute value
  // turns its tabs and line feeds into blanks).
  const std::string& text = tree->text;
  auto back = interop::xml::parse("<A k=\"" + interop::xml::esc(text) + "\">" + interop::xml::esc(text) + "</A>");
  if (!back) fuzz::fail("an escaped text does not read back:", back.error());
  fuzz::check(back->text == text, "an escaped text reads back changed:", text);
  return 0;
}
