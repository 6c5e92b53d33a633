/*
 * Draws the footer once all pages exist: the count is taken up front, and the number's measured
 * width is subtracted so that it ends at the right margin.
 */
#include "print/footer.hpp"

#include <string>

namespace print::render {

void footer(std::vector<pdf::Page>& pages, std::string_view text) {
  const std::string of = " of " + std::to_string(pages.size());
  for (std::size_t i = 0; i < pages.size(); ++i) {
    pdf::Page& p = pages[i];
    const float y = p.height - 20;
    p.line(0.3f, 36, p.height - 30, p.width - 36, p.height - 30);
    p.text(false, text, 36, y, 7);
    const std::string number = "Page " + std::to_string(i + 1) + of;
    p.text(false, number, p.width - 36 - pdf::text_width(number, false, 7), y, 7);
  }
}

}  // namespace print::render
