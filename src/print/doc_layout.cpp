/*
 * Turns a finished voucher record into the bytes of an A4 PDF, reading nothing but that record.
 * `doc_pdf` runs `print_copy` once per copy over one shared list of pages; each copy draws the
 * page heading, the table rows and then a closing block of totals, texts and signatures. The
 * drawing steps hand a y position from one to the next, growing down the page, so their order in
 * the code is their order on paper. The footer is added last, when the pages of all copies exist.
 */
#include "print/doc_layout.hpp"

#include <algorithm>
#include <array>
#include <vector>

#include "core/money.hpp"
#include "print/footer.hpp"

namespace print::render {

using core::money::fmt_inr;

namespace {

constexpr float W = 595;
constexpr float H = 842;
constexpr float kMargin = 36;
// Matches the inner right edge of each table's last column: 476 + 83 - 2, 469 + 90 - 2, 486 + 73 -
// 2 and 459 + 100 - 2 all give 557, so the totals line up under the amounts.
constexpr float kRight = W - 38;  // right edge of the amounts below the table

// The columns of a table must abut and fill x 36 to 559, the room between the margins. On an
// invoice 36 + 18 = 54 starts the description and 476 + 83 = 559 closes the row, so widening one
// column means shifting or narrowing others.
struct Column {
  std::string_view title;
  float x;
  float width;
  bool right;
};

constexpr std::array<Column, 7> kInvoice = {{
    {"#", 36, 18, false},
    {"Description", 54, 214, false},
    {"HSN/SAC", 268, 52, false},
    {"Qty", 320, 60, true},
    {"Rate", 380, 62, true},
    {"Disc", 442, 34, true},
    {"Amount", 476, 83, true},
}};
constexpr std::array<Column, 3> kVoucher = {{
    {"Particulars", 36, 343, false},
    {"Debit", 379, 90, true},
    {"Credit", 469, 90, true},
}};

// The goods of orders, notes and Stock Journals; Physical Stock counts
// quantities only.
constexpr std::array<Column, 6> kGoods = {{
    {"#", 36, 18, false},
    {"Item", 54, 190, false},
    {"Godown", 244, 110, false},
    {"Qty", 354, 70, true},
    {"Rate", 424, 62, true},
    {"Amount", 486, 73, true},
}};
constexpr std::array<Column, 4> kCounted = {{
    {"#", 36, 18, false},
    {"Item", 54, 250, false},
    {"Godown", 304, 155, false},
    {"Qty", 459, 100, true},
}};

constexpr std::array<std::string_view, 3> kCaptions = {"Original for Recipient", "Duplicate for Transporter",
                                                       "Triplicate for Supplier"};

constexpr std::string_view kDeclaration =
    "We declare that this invoice shows the actual price of the goods described and that all particulars are "
    "true and correct.";

void right_at(pdf::Page& page, bool bold, std::string_view text, float right, float y, float size) {
  page.text(bold, text, right - pdf::text_width(text, bold, size), y, size);
}

// Makes the same tests in the same order as `cells_of`. `print_copy` pairs columns and cells by
// index, so a column added here needs a cell at the same place there.
std::span<const Column> columns_of(const doc::Doc& doc) {
  if (doc.is_invoice) return kInvoice;
  if (doc.goods == doc::Goods::Counted) return kCounted;
  if (doc.goods != doc::Goods::None) return kGoods;
  return kVoucher;
}

// The column headings between their two rules; gives the y of the first line.
float table_heading(pdf::Page& page, const doc::Doc& doc, float y0) {
  page.line(0.6f, kMargin, y0, W - kMargin, y0);
  for (const auto& c : columns_of(doc)) {
    if (c.right) right_at(page, true, c.title, c.x + c.width - 2, y0 + 11, 8);
    else page.text(true, c.title, c.x + 2, y0 + 11, 8);
  }
  page.line(0.4f, kMargin, y0 + 15, W - kMargin, y0 + 15);
  return y0 + 27;
}

std::vector<std::string> cells_of(const doc::Doc& doc, std::size_t index) {
  const doc::DocLine& l = doc.lines[index];
  if (doc.is_invoice)
    return {std::to_string(index + 1), l.description, l.hsn, l.qty, l.rate, l.discount, fmt_inr(l.amount)};
  if (doc.goods == doc::Goods::Counted) return {std::to_string(index + 1), l.description, l.godown, l.qty};
  if (doc.goods != doc::Goods::None)
    return {std::to_string(index + 1), l.description, l.godown, l.qty, l.rate, fmt_inr(l.amount)};
  // The sign chooses the column: 1000 prints under Debit, -1000 as 1,000.00 under Credit. Zero
  // fails this test and shows as 0.00 under Credit.
  if (l.amount > core::Decimal()) return {l.description, fmt_inr(l.amount), ""};
  return {l.description, "", fmt_inr(-l.amount)};
}

// One taxed row brings the whole summary, its untaxed rows included; no rows, or no tax in any of
// them, leaves it out.
bool has_tax(const doc::Doc& doc) {
  return std::any_of(doc.tax_summary.begin(), doc.tax_summary.end(),
                     [](const doc::TaxRow& r) { return !r.tax.tax().is_zero(); });
}

// One copy of the document, from its first page to its signatures.
void print_copy(std::vector<pdf::Page>& pages, const doc::Doc& doc, std::string_view caption, float reserve) {
  pages.push_back(pdf::portrait());
  float y = table_heading(pages.back(), doc, head(pages.back(), doc, caption, false));
  const auto cols = columns_of(doc);
  for (std::size_t i = 0; i < doc.lines.size(); ++i) {
    if (y > H - 90) {
      pages.push_back(pdf::portrait());
      y = table_heading(pages.back(), doc, head(pages.back(), doc, caption, true));
    }
    // Fetched again for each row, because `push_back` can move the pages and leave an older
    // reference dangling.
    pdf::Page& page = pages.back();
    // A Stock Journal's consumption and production each under its caption.
    const std::string& section = doc.lines[i].section;
    // Looks only at the line before, so the lines of a section must stand together or its caption
    // repeats. Testing `i == 0` first keeps the index `i - 1` in range.
    if (!section.empty() && (i == 0 || doc.lines[i - 1].section != section)) {
      page.text(true, section, kMargin + 2, y, 8.5f);
      y += 13;
    }
    const auto cells = cells_of(doc, i);
    for (std::size_t c = 0; c < cols.size(); ++c) {
      const std::string text = pdf::fit(cells[c], false, 8.5f, cols[c].width - 4);
      if (cols[c].right) right_at(page, false, text, cols[c].x + cols[c].width - 2, y, 8.5f);
      else page.text(false, text, cols[c].x + 2, y, 8.5f);
    }
    y += 13;
  }
  // Moves the closing block as a whole instead of splitting it. With a reserve of 224, rows ending
  // at y 569 give 793 and the block stays; above y 578 it goes to a continued page, which gets no
  // column headings since no rows follow.
  if (y + reserve > H - 40) {
    pages.push_back(pdf::portrait());
    y = head(pages.back(), doc, caption, true);
  }
  pdf::Page& page = pages.back();
  page.line(0.4f, kMargin, y - 6, W - kMargin, y - 6);
  y += 6;
  if (doc.is_invoice)
    for (const auto& [label, amount] : doc.totals) {
      page.text(false, label, 336, y, 8.5f);
      right_at(page, false, fmt_inr(amount), kRight, y, 8.5f);
      y += 12;
    }
  if (doc.goods == doc::Goods::Journal) {
    // Its consumption and production totals take the place of one total.
    for (const auto& [label, amount] : doc.totals) {
      page.text(true, label, 336, y + 2, 10);
      right_at(page, true, "Rs. " + fmt_inr(amount), kRight, y + 2, 10);
      y += 16;
    }
    y += 6;
  } else if (doc.goods != doc::Goods::Counted) {
    page.text(true, "Total", 336, y + 2, 10);
    right_at(page, true, "Rs. " + fmt_inr(doc.total), kRight, y + 2, 10);
    y += 18;
    page.text(false, "Amount in words:", kMargin, y, 8);
    page.text(true, pdf::fit(core::money::amount_in_words(doc.total), true, 8, W - 142), 106, y, 8);
    y += 16;
  } else {
    y += 8;
  }

  if (doc.is_invoice && has_tax(doc)) {
    page.line(0.3f, kMargin, y - 9, W - kMargin, y - 9);
    page.text(true, "HSN/SAC", 38, y, 7.5f);
    page.text(true, "Rate", 118, y, 7.5f);
    right_at(page, true, "Taxable value", 264, y, 7.5f);
    right_at(page, true, "CGST", 354, y, 7.5f);
    right_at(page, true, "SGST", 444, y, 7.5f);
    right_at(page, true, "IGST", 557, y, 7.5f);
    y += 11;
    for (const auto& r : doc.tax_summary) {
      page.text(false, r.hsn, 38, y, 7.5f);
      page.text(false, r.rate.normalize().to_string() + "%", 118, y, 7.5f);
      right_at(page, false, fmt_inr(r.tax.taxable), 264, y, 7.5f);
      right_at(page, false, fmt_inr(r.tax.cgst), 354, y, 7.5f);
      right_at(page, false, fmt_inr(r.tax.sgst), 444, y, 7.5f);
      right_at(page, false, fmt_inr(r.tax.igst), 557, y, 7.5f);
      y += 10;
    }
    y += 8;
  }
  if (!doc.narration.empty()) {
    page.text(false, pdf::fit("Narration: " + doc.narration, false, 8, W - 72), kMargin, y, 8);
    y += 14;
  }
  if (doc.is_invoice) {
    if (!doc.bank_details.empty()) {
      page.text(true, "Bank details", kMargin, y, 8);
      page.text(false, pdf::fit(doc.bank_details, false, 8, W - 132), 96, y, 8);
      y += 14;
    }
    page.text(true, "Terms & conditions", kMargin, y, 8);
    y += 11;
    for (const auto& t : doc.terms) {
      page.text(false, pdf::fit(t, false, 7.5f, W - 72), kMargin, y, 7.5f);
      y += 10;
    }
    page.text(false, pdf::fit(kDeclaration, false, 7.5f, W - 72), kMargin, y, 7.5f);
    y += 10;
  }
  // Signatures stand at y 762 near the foot of the page, unless the text above ends below 738;
  // then they follow 24 points after it.
  const float ys = std::max(y + 24, H - 80);
  right_at(page, true, "for " + doc.seller.name, kRight, ys, 8.5f);
  right_at(page, false, "Authorised Signatory", kRight, ys + 30, 8);
  if (!doc.is_invoice) {
    page.text(false, "Prepared by", kMargin, ys + 30, 8);
    page.text(false, "Checked by", 186, ys + 30, 8);
  }
}

}  // namespace

// Absent parts take no room. From y 157, a label, a name, three address lines, GSTIN and state
// give 157 + 11 + 13 + 5 * 11 = 236. GSTIN and state are printed whole, not cut to `max_width`.
float party_block(pdf::Page& page, std::string_view label, float y, float max_width, const doc::Party& party) {
  if (!label.empty()) {
    page.text(false, label, kMargin, y, 7.5f);
    y += 11;
  }
  page.text(true, pdf::fit(party.name, true, 10.5f, max_width), kMargin, y, 10.5f);
  y += 13;
  for (const auto& line : party.address) {
    page.text(false, pdf::fit(line, false, 8.5f, max_width), kMargin, y, 8.5f);
    y += 11;
  }
  if (!party.gstin.empty()) {
    page.text(false, "GSTIN/UIN: " + party.gstin, kMargin, y, 8.5f);
    y += 11;
  }
  if (!party.state.empty()) {
    page.text(false, "State: " + party.state, kMargin, y, 8.5f);
    y += 11;
  }
  return y;
}

// The seller block and the detail pairs both start at y 72, side by side, and the one that ends
// lower decides where the party block begins: a seller ending at 140 beside four pairs ending at
// 120 gives 144.
float head(pdf::Page& page, const doc::Doc& doc, std::string_view caption, bool continued) {
  page.text(true, doc.title, W / 2 - pdf::text_width(doc.title, true, 14) / 2, 46, 14);
  if (!caption.empty()) right_at(page, false, caption, W - kMargin, 46, 7.5f);
  page.line(0.8f, kMargin, 56, W - kMargin, 56);
  const float seller_y = party_block(page, "", 72, W / 2 - 46, doc.seller);

  float y = 72;
  auto pair = [&](std::string_view label, std::string_view value) {
    page.text(false, label, W / 2 + 10, y, 8.5f);
    right_at(page, true, value, W - kMargin, y, 8.5f);
    y += 12;
  };
  // The explicit `string_view` keeps the label pointing into `doc`. A plain `std::string` in this
  // expression would yield a temporary copy that dies at the end of the statement.
  const std::string_view number_label = !doc.number_label.empty() ? std::string_view(doc.number_label)
                                        : doc.is_invoice          ? "Invoice No."
                                                                  : "Voucher No.";
  pair(number_label, doc.number);
  pair("Date", doc.date);
  for (const auto& [label, value] : doc.details) pair(label, value);
  y = std::max(y, seller_y) + 4;

  if (doc.buyer) {
    page.line(0.3f, kMargin, y, W - kMargin, y);
    y = party_block(page, doc.is_invoice ? "Bill to" : "Party", y + 13, W - 72, *doc.buyer) + 2;
  }
  if (continued) {
    page.text(false, "(continued)", kMargin, y + 10, 7.5f);
    y += 12;
  }
  return y + 6;
}

std::string doc_pdf(const doc::Doc& doc) {
  // Estimated height of the closing block: 12 points for each total, tax row and term, plus 140
  // for the rest. Four totals, one tax row and two terms give 7 * 12 + 140 = 224.
  const float reserve = static_cast<float>(doc.totals.size() + doc.tax_summary.size() + doc.terms.size()) * 12 + 140;
  std::vector<pdf::Page> pages;
  if (doc.is_invoice) {
    // A count of 0 prints one copy and 9 prints three, which also keeps `c` inside `kCaptions`.
    const unsigned copies = std::clamp<unsigned>(doc.copies, 1, 3);
    for (unsigned c = 0; c < copies; ++c) print_copy(pages, doc, kCaptions[c], reserve);
  } else {
    print_copy(pages, doc, "", reserve);
  }
  footer(pages, doc.is_invoice ? "This is a computer-generated document." : "");
  return pdf::finish(pages, doc.title + " " + doc.number);
}

}  // namespace print::render
