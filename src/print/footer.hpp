#pragma once
// The footer that both printed layouts (vouchers and reports) put on every
// page: a thin rule 30 points above the bottom edge, a text at the left and
// "Page i of n" at the right, in regular 7-point type.
//
//   print::render::footer(pages, "This is a computer-generated document.");
//   auto bytes = print::pdf::finish(pages, title);

#include <string_view>
#include <vector>

#include "print/pdf.hpp"

namespace print::render {

// Finishes every page of one document: the rule from x 36 to width - 36 at
// height - 30, `text` (not fitted; empty draws nothing visible) at x 36 and
// height - 20, and "Page {i} of {n}" ending at width - 36 on the same line.
void footer(std::vector<pdf::Page>& pages, std::string_view text);

}  // namespace print::render
