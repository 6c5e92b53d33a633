#pragma once
// The printable form of one stored voucher: every text and amount its printed
// pages show, read from the books once and then self-contained (no ids, no
// reference back into the books). `render::doc_pdf` lays it out.
//
//   auto doc = print::doc::voucher_doc(*books, id);       // Doc or BooksError
//   if (!doc) return show(doc.error().text());
//   std::string bytes = print::render::doc_pdf(*doc);
//
// Three shapes come out of the same record. A Sales, Purchase, Credit Note or
// Debit Note voucher with item lines is a GST invoice: item lines with HSN
// codes, the tax worked out by `gst::compute::invoice_tax`, tax rows, a tax
// summary by HSN and rate, terms and bank details, up to three copies. An
// order, a Delivery or Receipt Note, a Stock Journal or a Physical Stock
// voucher prints its goods (`Goods`): item, godown, quantity, rate and amount,
// titled with its voucher type's name. Any other voucher is a plain voucher
// of ledger lines with Debit and Credit.
// A cancelled voucher keeps its shape and figures but carries the detail
// "Status: CANCELLED", so it never passes for a valid document.
//
// Missing ledgers, stock items and units print as empty texts; every error of
// the books is returned unchanged and nothing is made.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/company.hpp"
#include "core/decimal.hpp"
#include "core/ids.hpp"
#include "core/ledger.hpp"
#include "engine/books.hpp"
#include "gst/compute.hpp"

namespace print::doc {

// One address block (the seller or the party).
struct Party {
  std::string name;
  std::vector<std::string> address;  // the block's lines, in order
  std::string gstin;                 // the 15-character GSTIN, empty when none
  std::string state;                 // the state's name, empty when none
  friend bool operator==(const Party&, const Party&) = default;
};

// One row of the document's table.
struct DocLine {
  std::string description;  // item name or ledger name
  std::string hsn;          // HSN/SAC code; empty on ledger lines
  std::string qty;          // quantity and unit ("12 Nos"); empty on ledger lines
  std::string rate;         // rate with Indian grouping; empty on ledger lines
  std::string discount;     // "2.5%", empty when none
  core::Decimal amount;     // item line: taxable value; ledger line: signed amount, debit positive
  std::string godown;       // the godown's name on the lines of orders, notes and stock vouchers
  // A Stock Journal's line: "Consumption" or "Production"; empty elsewhere.
  std::string section;
  friend bool operator==(const DocLine&, const DocLine&) = default;
};

// What the goods table of a voucher shows.
enum class Goods : uint8_t {
  None,     // an invoice or a plain voucher
  Priced,   // orders and notes: rate and amount per line, and their total
  Journal,  // a Stock Journal: consumption, then production, and a total of each
  Counted,  // Physical Stock: quantities only, no total
};

// One row of an invoice's tax summary: the lines of one HSN code and rate.
struct TaxRow {
  std::string hsn;
  core::Decimal rate;     // percent
  gst::compute::Tax tax;  // taxable value, CGST, SGST, IGST summed over those lines
  friend bool operator==(const TaxRow&, const TaxRow&) = default;
};

struct Doc {
  std::string title;   // "Tax Invoice", "Payment Voucher", "Delivery Note", ...
  std::string number;  // the voucher number
  std::string date;    // 5-Apr-2026
  Party seller;
  std::optional<Party> buyer;
  std::vector<std::pair<std::string, std::string>> details;  // (label, value) under number and date
  std::vector<DocLine> lines;
  std::vector<std::pair<std::string, core::Decimal>> totals;  // above the grand total (invoices)
  std::vector<TaxRow> tax_summary;                            // in the order each HSN and rate first occurs
  core::Decimal total;                                        // the grand total
  std::string narration;
  std::vector<std::string> terms;  // lines of the company's terms and conditions
  std::string bank_details;
  bool is_invoice = false;
  uint8_t copies = 1;  // 1 to 3
  Goods goods = Goods::None;
  // The label of the number: "Invoice No.", "Credit Note No.", "Debit Note
  // No.", "Voucher No."; empty gives "Invoice No." on an invoice, else
  // "Voucher No.".
  std::string number_label;
  friend bool operator==(const Doc&, const Doc&) = default;
};

// Reads voucher `id` and what it names from `books` (voucher, company,
// ledgers, groups, voucher types; for an invoice then stock items and units;
// for goods stock items, units and godowns; in this order, stopping at the
// first error) and makes its document. A
// voucher type missing from the list is NotFound "voucher type {id}".
engine::BooksResult<Doc> voucher_doc(engine::Books& books, core::VoucherId id);

// The company as the seller block: its mailing name, address lines and
// pincode, GSTIN and state name.
Party seller(const core::company::Company& company);

// A party block for a ledger (its address lines and pincode, GSTIN and
// effective state), or one that only carries `name` when there is no ledger.
Party party_of(std::string name, const core::ledger::LedgerInput* ledger);

}  // namespace print::doc
