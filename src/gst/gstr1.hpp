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
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/json.hpp"
#include "core/tax_id.hpp"
#include "core/voucher_kind.hpp"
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

// One outward document of the period for the documents-issued table,
// whatever its status: a Sales invoice, a Credit Note, or a Debit Note that
// raises a sale (the reader leaves out those that return a purchase).
struct Issued {
  core::voucher::BaseKind kind = core::voucher::BaseKind::Sales;
  std::string type;      // the voucher type's name: one series per type
  bool by_hand = false;  // the type is numbered by hand
  std::string number;
  std::optional<int64_t> seq;  // the sequence number of an automatically numbered voucher
  core::Date date;
  int64_t order = 0;       // breaks ties of date (the voucher id)
  bool cancelled = false;  // Cancelled or Optional: issued, not in the books
  friend bool operator==(const Issued&, const Issued&) = default;
};

// One series of the documents-issued table: the documents of one voucher
// type in the period. `from` and `to` are the lowest and highest numbers of
// an automatic series (by sequence number), the first and last by date of
// one numbered by hand.
struct DocSeries {
  unsigned doc_num = 1;  // 1 invoices for outward supply, 4 debit notes, 5 credit notes
  std::string type;
  std::string from, to;
  uint64_t total = 0;
  uint64_t cancelled = 0;
  uint64_t net() const { return total - cancelled; }
  friend bool operator==(const DocSeries&, const DocSeries&) = default;
};

// The series of the documents: Sales in doc_num 1, Debit Notes in 4, Credit
// Notes in 5 (every other kind left out), by doc_num and then type name;
// `doc_series` of their `doc_edges`.
std::vector<DocSeries> doc_issue(std::span<const Issued> documents);

// A document at an edge of a series, with the keys that order it.
struct DocEdge {
  std::string number;
  std::optional<int64_t> seq;
  core::Date date;
  int64_t order = 0;
  friend bool operator==(const DocEdge&, const DocEdge&) = default;
};

// One series of a part of a period in a form that joins with the parts
// after it: its counts, whether every document has a sequence number of an
// automatic numbering (`by_seq`), its first and last documents by date and
// order and, when `by_seq`, by sequence number and order (default edges
// when not).
struct DocEdges {
  unsigned doc_num = 1;
  std::string type;
  uint64_t total = 0;
  uint64_t cancelled = 0;
  bool by_seq = true;
  DocEdge first, last;          // by date, then order
  DocEdge first_seq, last_seq;  // by sequence number, then order
  friend bool operator==(const DocEdges&, const DocEdges&) = default;
};

// The series of the documents as `doc_issue` groups them, in its order,
// with their edges.
std::vector<DocEdges> doc_edges(std::span<const Issued> documents);

// Joins the series of another part of the period (earlier or later: the
// join is the same) into `into`: for any parts of a period's documents,
// `doc_series` of their edges joined equals `doc_issue` of them all.
void join_docs(std::vector<DocEdges>& into, const std::vector<DocEdges>& other);

// The series of the documents-issued table that the edges give.
std::vector<DocSeries> doc_series(std::span<const DocEdges> edges);

// The GSTR-1 summary of a period. HSN entries go to the table of the
// buyer's registration, a credit note's into its buyer's.
struct Gstr1 {
  std::vector<Invoice> b2b;       // sales to registered buyers, in input order
  std::vector<Invoice> b2cl;      // large inter-state sales to unregistered buyers, in input order
  std::vector<Invoice> cdnr;      // notes to registered buyers (credit, and debit raising a sale), in input order
  std::vector<Invoice> cdnur;     // such notes to unregistered buyers against a B2C large invoice, in input order
  std::map<B2csKey, Tax> b2cs;    // other sales to unregistered buyers, less their credit notes, with their debit notes
  std::map<NilKey, NilSums> nil;  // nil-rated, exempt and non-GST lines
  std::map<HsnKey, HsnEntry> hsn_b2b;  // every line with an HSN to a registered buyer, whatever its nature
  std::map<HsnKey, HsnEntry> hsn_b2c;  // the same to other buyers
  // The documents issued, as `doc_edges` gives them: set by whoever reads
  // the period's documents (they are not invoices of the books); `append`
  // joins them. `doc_series` gives the table.
  std::vector<DocEdges> docs;
  // A credit note to an unregistered buyer names a bill it goes against
  // (`Invoice::against`): where it is reported rests on an invoice that may
  // lie outside the period.
  bool notes_against_bills = false;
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
  std::vector<InvoiceRow> cdnur;
  std::map<B2csKey, Tax> b2cs;
  std::map<NilKey, NilSums> nil;
  std::map<HsnKey, HsnEntry> hsn_b2b;
  std::map<HsnKey, HsnEntry> hsn_b2c;
  std::vector<DocEdges> docs;        // as Gstr1's
  bool notes_against_bills = false;  // as Gstr1's
  friend bool operator==(const Gstr1Rows&, const Gstr1Rows&) = default;
};

// Sorts the outward invoices (`is_outward`: Sales, Credit Notes and Debit
// Notes that raise a sale) into the sections and sums them (credit notes
// with a minus sign); every other one is skipped. Inter-state means the
// place of supply differs from the company's state; a registered buyer is a
// party with a GSTIN. A note to an unregistered buyer goes to `cdnur` when
// `against_b2cl`, else into B2C small.
Gstr1 gstr1(const core::company::Company& company, std::span<const Invoice> invoices);

// Whether a Sales invoice is a B2C large one: to an unregistered buyer, in
// another state, with a taxable line and a value above 1,00,000 (the party's
// amount, also under reverse charge).
bool is_b2cl(const core::company::Company& company, const Invoice& invoice);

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
// Total tax; for each section a section row (kind Group, depth 0, with its
// count) and its detail rows (kind Normal, depth 1, no count; a series of
// the documents issued has its net issued as its count and no amounts).
engine::reports::ReportModel gstr1_report(const core::company::Company& company, core::Date from, core::Date to,
                                          const Gstr1& summary);
// The same report from the summary's rows. Numbers the portal refuses
// (`refused_numbers`) follow the documents issued, as a section "Numbers
// the portal refuses" of one row each.
engine::reports::ReportModel gstr1_report(const core::company::Company& company, core::Date from, core::Date to,
                                          const Gstr1Rows& rows, std::span<const std::string> refused = {});

// One Posted outward document of a financial year, for the check of the
// numbers the portal takes.
struct DocNumber {
  core::voucher::BaseKind kind = core::voucher::BaseKind::Sales;  // Sales, CreditNote or a DebitNote raising a sale
  std::string type;                                               // its voucher type's name
  std::string number;
  core::Date date;
  int64_t order = 0;  // breaks ties of date (the voucher id)
  friend bool operator==(const DocNumber&, const DocNumber&) = default;
};

// Whether the portal takes a document number in GSTR-1: 1 to 16 ASCII
// letters, digits, "/" and "-".
bool is_portal_number(std::string_view number);

// The numbers of the documents dated in [from, to] that the portal refuses,
// in the order of their documents (date, then order): one of another form,
// "Sales CS 12 (only letters, digits, / and -, at most 16)", and a number
// that documents of one kind (every Sales type, every Credit Note type, or
// every Debit Note type) carry more than once in a financial year, "1 used
// by Sales 1 and Cash Sales 1 in 2026-27" (once, at its first use in the
// period). `docs` hold every document of the financial years that the
// period touches.
std::vector<std::string> refused_numbers(const core::company::Company& company, core::Date from, core::Date to,
                                         std::span<const DocNumber> docs);

// The error of a GSTR-1 file held back by refused numbers: "GSTR-1 not
// written: numbers the portal refuses: " and the first ten joined by "; ",
// then "; and N more" for the rest.
std::string refusal_text(std::span<const std::string> refused);

// The schema version of the offline upload file that the document follows.
inline constexpr std::string_view kGstr1Version = "GST3.2.1";

// The portal document, in the layout of the offline upload file: "gstin",
// "fp", "version", "hash", "b2b", "b2cl", "b2cs", "cdnr", "cdnur", "nil",
// "hsn" ({"hsn_b2b", "hsn_b2c"}), "doc_issue" ({"doc_det"}), in this order,
// every array present even when empty. Only `to` is written (as "fp",
// "%m%Y"); `from` is accepted and not used.
core::json::Json gstr1_json(const core::company::Company& company, core::Date from, core::Date to,
                            const Gstr1& summary);

}  // namespace gst::returns
