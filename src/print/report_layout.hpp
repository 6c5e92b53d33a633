#pragma once
// Any report model printed as A4 pages: the report's title, subtitle and the
// company at the top of every page, the column headings repeated on each
// page, one line per row, and the shared footer.
//
//   std::string bytes = print::render::report_pdf(model, company.name);
//
// The layout is chosen once per report so that its columns fit the page
// width: portrait at 8.5 points when it fits, else landscape, else smaller
// type in steps of 0.5 down to 5.5 points, where it prints even if the last
// columns run past the right margin. The label column is left-aligned and
// indented 10 points per depth level; value columns are right-aligned; Group,
// Heading and Total rows are bold and a Total row has a thin rule over its
// values. Texts too long for their room end in "...".

#include <string>
#include <string_view>

#include "engine/report_model.hpp"

namespace print::render {

// The finished PDF file of `model`; `company` is shown at the top right of
// every page and in the footer (empty when the company cannot be read).
std::string report_pdf(const engine::reports::ReportModel& model, std::string_view company);

}  // namespace print::render
