#pragma once
// GSTR-1, the statement of outward supplies: the period's return invoices
// sorted into the sections of the return and summed (`gstr1`), the report of
// that summary (`gstr1_report`) and the portal's JSON document of it
// (`gstr1_json`). Report and document come from the same summary, so they
// always agree.
//
//   Gstr1 s = gstr1(company, invoices);            // purchases and debit notes are skipped
//   ReportModel m = gstr1_report(company, from, to, s);
//   core::json::Json doc = gstr1_json(company, from, to, s);
//
// Amounts in the summary are exact sums of the lines' own (already rounded)
// tax figures; only the portal document rounds, when it writes a number.
// Everything here is a pure function.

#include <compare>
#include <map>
#include <span>
#include <string>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/json.hpp"
#include "core/tax_id.hpp"
#include "engine/report_model.hpp"
#include "gst/compute.hpp"
#include "gst/returns.hpp"

namespace gst::returns {

// Key of a B2C small entry. Entries run intra-state before inter-state, then
// by place of supply, then by rate; the rate has its trailing zeros removed.
struct B2csKey {
  bool inter_state = false;
  core::tax_id::StateCode place_of_supply;
  core::Decimal rate;  // percent, normalised (18, never 18.00)
  friend auto operator<=>(const B2csKey&, const B2csKey&) = default;
};

// Key of a nil-rated/exempt/non-GST entry: intra-state before inter-state,
// then unregistered before registered buyers.
struct NilKey {
  bool inter_state = false;
  bool registered = false;
  friend auto operator<=>(const NilKey&, const NilKey&) = default;
};

// The values of the non-taxable lines of one NilKey.
struct NilSums {
  core::Decimal nil_rated;
  core::Decimal exempt;
  core::Decimal non_gst;
  friend bool operator==(const NilSums&, const NilSums&) = default;
};

// Key of an HSN summary entry: HSN and UQC compared byte by byte, then the
// rate (trailing zeros removed).
struct HsnKey {
  std::string hsn;
  std::string uqc;
  core::Decimal rate;
  friend auto operator<=>(const HsnKey&, const HsnKey&) = default;
};

// One HSN summary entry. The description is that of the line that created it.
struct HsnEntry {
  std::string description;
  core::Decimal qty;
  Tax tax;
  friend bool operator==(const HsnEntry&, const HsnEntry&) = default;
};

// The GSTR-1 summary of a period.
struct Gstr1 {
  std::vector<Invoice> b2b;   // sales to registered buyers, in input order
  std::vector<Invoice> b2cl;  // large inter-state sales to unregistered buyers, in input order
  std::vector<Invoice> cdnr;  // credit notes to registered buyers, in input order
  std::map<B2csKey, Tax> b2cs;         // other sales to unregistered buyers, less their credit notes
  std::map<NilKey, NilSums> nil;       // nil-rated, exempt and non-GST lines
  std::map<HsnKey, HsnEntry> hsn;      // every line with an HSN, whatever its nature
  friend bool operator==(const Gstr1&, const Gstr1&) = default;
};

// One invoice as the report lists it: its text (number, date and party) and
// the sums of its lines, negated for a credit note.
struct InvoiceRow {
  std::string label;
  Tax tax;
  friend bool operator==(const InvoiceRow&, const InvoiceRow&) = default;
};

// The GSTR-1 summary as far as the report shows it: the invoice sections as
// their rows, the other sections as they are. Kept per month by the books
// store, it is a fraction of the summary's size.
struct Gstr1Rows {
  std::vector<InvoiceRow> b2b;
  std::vector<InvoiceRow> b2cl;
  std::vector<InvoiceRow> cdnr;
  std::map<B2csKey, Tax> b2cs;
  std::map<NilKey, NilSums> nil;
  std::map<HsnKey, HsnEntry> hsn;
  friend bool operator==(const Gstr1Rows&, const Gstr1Rows&) = default;
};

// Sorts the Sales and Credit Note invoices into the sections and sums them
// (credit notes with a minus sign); every other kind is skipped. Inter-state
// means the place of supply differs from the company's state; a registered
// buyer is a party with a GSTIN.
Gstr1 gstr1(const core::company::Company& company, std::span<const Invoice> invoices);

// Adds one invoice to the rows of the invoices before it: after each of a
// list in turn, the rows are `rows_of(gstr1(company, list))`, built without
// the summary's copies of the invoices.
void add_invoice(Gstr1Rows& rows, const core::company::Company& company, const Invoice& invoice);

// Adds the summary of the invoices that follow those of `into` (a later
// period's): the result equals `gstr1` of both lists, `into`'s first. The
// invoice sections are joined in order, the sums added; an HSN entry keeps
// the description of `into` when it has the entry.
void append(Gstr1& into, Gstr1 later);

// The report's part of a summary.
Gstr1Rows rows_of(const Gstr1& summary);

// As `append` of the summaries: the rows of a later period's summary added.
void append(Gstr1Rows& into, Gstr1Rows later);

// The report "GSTR-1": columns Section, Count, Taxable, IGST, CGST, SGST,
// Total tax; for each of the six sections a section row (kind Group, depth 0,
// with its count) and its detail rows (kind Normal, depth 1, no count).
engine::reports::ReportModel gstr1_report(const core::company::Company& company, core::Date from, core::Date to,
                                          const Gstr1& summary);
// The same report from the summary's rows.
engine::reports::ReportModel gstr1_report(const core::company::Company& company, core::Date from, core::Date to,
                                          const Gstr1Rows& rows);

// The portal document: "gstin", "fp", "b2b", "b2cl", "b2cs", "cdnr", "nil",
// "hsn", in this order, every array present even when empty. Only `to` is
// written (as "fp", "%m%Y"); `from` is accepted and not used.
core::json::Json gstr1_json(const core::company::Company& company, core::Date from, core::Date to,
                            const Gstr1& summary);

}  // namespace gst::returns
