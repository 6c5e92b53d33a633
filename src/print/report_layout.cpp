/*
 * Turns a report model into a PDF in two stages: the cells are converted to text and measured to
 * settle one layout, then the rows are drawn from top to bottom with it. choose fixes the
 * orientation, type size and column edges; heading and the row loop both read them, so headings
 * and values line up on every page. y is the running text position, starting where heading leaves
 * it and growing by one row height. The footer comes last, when the number of pages is settled.
 */
#include "print/report_layout.hpp"

#include <algorithm>
#include <vector>

#include "print/footer.hpp"
#include "print/pdf.hpp"

namespace print::render {

using engine::reports::ReportModel;
using engine::reports::RowKind;

namespace {

constexpr float kMargin = 36;
constexpr float kLargest = 8.5f;
constexpr float kSmallest = 5.5f;

// Widths are linear in the size: measure every text once in font units and
// scale for each size tried, with the writer's own arithmetic.
float at(uint32_t units, float size) { return pdf::units_to_points(units, size); }

struct Layout {
  bool landscape = false;
  float size = kLargest;
  float label = 0;            // L
  std::vector<float> values;  // w1 .. wn
  std::vector<float> rights;  // right edge of each value column's text
};

Layout choose(const ReportModel& model, const std::vector<std::vector<std::string>>& cells, std::size_t columns) {
  // Widths in bold at 1000 points: every label, and per value column the
  // widest of its heading and its cells.
  std::vector<uint32_t> labels;
  labels.reserve(model.rows.size());
  for (const auto& row : model.rows) labels.push_back(pdf::text_units(row.label, true));
  std::vector<uint32_t> widest(columns, 0);
  for (std::size_t j = 0; j < columns; ++j) widest[j] = pdf::text_units(model.columns[j + 1], true);
  // A row may have fewer or more cells than there are value columns; surplus cells are neither
  // measured here nor drawn later.
  for (const auto& row_cells : cells)
    for (std::size_t j = 0; j < columns && j < row_cells.size(); ++j)
      widest[j] = std::max(widest[j], pdf::text_units(row_cells[j], true));

  Layout out;
  out.values.resize(columns);
  // Eight columns of 59.6 points and a label column of 88 need 564.8: more than portrait's usable
  // 523, so the next pass tries landscape's 770 at the same size. Only then does the size shrink.
  for (;;) {
    const float s = out.size;
    float label = 0;
    for (std::size_t i = 0; i < labels.size(); ++i)
      label = std::max(label, static_cast<float>(model.rows[i].depth) * 10 + at(labels[i], s));
    // Capping the request at 240 points keeps one very long label from forcing smaller type on the
    // whole report.
    label = std::min(std::max(label, 80.0f), 240.0f) + 8;
    float sum = 0;
    for (std::size_t j = 0; j < columns; ++j) {
      out.values[j] = std::min(at(widest[j], s), 170.0f) + 10;
      sum += out.values[j];
    }
    const float usable = (out.landscape ? 842.0f : 595.0f) - 2 * kMargin;
    if (label + sum <= usable || s <= kSmallest) {
      // When the columns fit, the label column takes all the room left over, so the last value
      // column ends at the right margin. The minimum of 60 matters only when they do not fit even
      // at kSmallest.
      out.label = std::max(usable - sum, 60.0f);
      break;
    }
    if (!out.landscape) out.landscape = true;
    else out.size = s - 0.5f;
  }
  float right = kMargin + out.label;
  for (float w : out.values) {
    right += w;
    out.rights.push_back(right - 2);
  }
  return out;
}

void right_aligned(pdf::Page& page, bool bold, const std::string& text, float right, float y, float size) {
  page.text(bold, text, right - pdf::text_width(text, bold, size), y, size);
}

// Draws the heading of a new page; gives the y of its first row.
float heading(pdf::Page& page, const ReportModel& model, std::string_view company, const Layout& l) {
  const float w = page.width;
  const float s = l.size;
  page.text(true, model.title, kMargin, 44, 13);
  page.text(true, company, w - kMargin - pdf::text_width(company, true, 8), 44, 8);
  page.text(false, model.subtitle, kMargin, 58, 8.5f);
  page.line(0.6f, kMargin, 72, w - kMargin, 72);
  const float y = s + 4 + 72;
  page.text(true, model.columns.empty() ? std::string() : model.columns[0], 38, y, s);
  for (std::size_t j = 0; j < l.values.size(); ++j) right_aligned(page, true, model.columns[j + 1], l.rights[j], y, s);
  page.line(0.4f, kMargin, y + 4, w - kMargin, y + 4);
  return y + (s + 4.5f) + 2;
}

}  // namespace

std::string report_pdf(const ReportModel& model, std::string_view company) {
  // The first heading belongs to the labels. Testing for an empty list keeps the unsigned
  // subtraction from wrapping round.
  const std::size_t columns = model.columns.empty() ? 0 : model.columns.size() - 1;
  std::vector<std::vector<std::string>> cells;
  cells.reserve(model.rows.size());
  for (const auto& row : model.rows) {
    auto& texts = cells.emplace_back();
    texts.reserve(row.cells.size());
    for (const auto& c : row.cells) texts.push_back(c.text());
  }
  const Layout l = choose(model, cells, columns);
  const float s = l.size;
  const float h = s + 4.5f;

  std::vector<pdf::Page> pages;
  auto new_page = [&] {
    pages.push_back(l.landscape ? pdf::landscape() : pdf::portrait());
    return heading(pages.back(), model, company, l);
  };
  float y = new_page();
  for (std::size_t i = 0; i < model.rows.size(); ++i) {
    const auto& row = model.rows[i];
    if (y > pages.back().height - 44) y = new_page();
    // Taken after the page break, since push_back may move the pages and leave an earlier
    // reference dangling.
    pdf::Page& page = pages.back();
    const bool bold = row.kind != RowKind::Normal;
    if (row.kind == RowKind::Total) page.line(0.3f, kMargin + l.label, y - s - 1, page.width - kMargin, y - s - 1);
    const float indent = static_cast<float>(row.depth) * 10;
    page.text(bold, pdf::fit(row.label, bold, s, l.label - indent - 4), 38 + indent, y, s);
    for (std::size_t j = 0; j < columns && j < cells[i].size(); ++j)
      right_aligned(page, bold, pdf::fit(cells[i][j], bold, s, l.values[j] - 4), l.rights[j], y, s);
    y += h;
  }
  std::string company_text(company);
  footer(pages, company_text + " \u00B7 " + model.title);
  return pdf::finish(pages, model.title);
}

}  // namespace print::render
