#pragma once
// A voucher document (`doc::Doc`) laid out on A4 portrait pages: the heading
// with title, seller block and detail pairs, the party block, the table of
// lines (repeated with "(continued)" and its column headings when the lines
// run onto another page), the totals, the grand total in figures and words,
// the tax summary, narration, bank details, terms and signatures, and the
// shared footer. An invoice prints once per copy ("Original for Recipient",
// "Duplicate for Transporter", "Triplicate for Supplier"); a plain voucher
// prints once. The goods of an order, a note or a Stock Journal print as
// item, godown, quantity, rate and amount (a Stock Journal's consumption and
// production each under its caption and with its own total), those of a
// Physical Stock voucher as quantities without a total. Fixed column
// positions, one font family, no settings beyond what the document carries.
//
//   auto bytes = print::render::doc_pdf(*print::doc::voucher_doc(*books, id));

#include <string>
#include <string_view>

#include "print/doc.hpp"
#include "print/pdf.hpp"

namespace print::render {

// The finished PDF file of `doc`, titled "{title} {number}".
std::string doc_pdf(const doc::Doc& doc);

// Draws the page heading (title, copy caption, seller, number, date and the
// detail pairs, the party block, "(continued)" on later pages of a copy) and
// gives the y below it.
float head(pdf::Page& page, const doc::Doc& doc, std::string_view caption, bool continued);

// Draws one address block at x 36 from `y` (its label, when not empty, then
// name, address lines, GSTIN and state), cutting name and address lines to
// `max_width`; gives the y below it.
float party_block(pdf::Page& page, std::string_view label, float y, float max_width, const doc::Party& party);

}  // namespace print::render
