#pragma once
// The bridge from the books to the GST returns and e-documents: the return
// invoices of a period or of one stored voucher, and the GSTR-1 and GSTR-3B
// report models of a period. Everything runs on a connection the caller
// holds, inside the caller's transaction, and only reads; the invoices are
// built by the pure steps of `gst::returns`.
//
//   // inside Store::report's transaction, after reading the company:
//   QV_TRY(model, gstr1_report(c, company, period.from, period.to));
//   QV_TRY(model, gstr3b_report(c, company, period.from, period.to));

#include <optional>
#include <span>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/expected.hpp"
#include "core/group.hpp"
#include "core/inventory.hpp"
#include "core/ledger.hpp"
#include "core/voucher.hpp"
#include "core/voucher_kind.hpp"
#include "engine/report_model.hpp"
#include "engine/report_request.hpp"
#include "gst/gstr1.hpp"
#include "gst/returns.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"
#include "storage/sql/readers.hpp"

namespace storage {

// The return invoices of the period (both dates included), in date and then
// voucher id order: every Posted voucher whose type's base kind is Sales,
// Purchase, Credit Note or Debit Note. A voucher whose type is unknown is
// skipped; the first error met ends the read with no partial list.
BooksResult<std::vector<gst::returns::Invoice>> gst_invoices(Conn& c, core::Date from, core::Date to);

// The masters a caller has read already in its transaction, so that the
// returns do not read and decode them again.
struct KnownMasters {
  std::span<const core::group::Group> groups;     // every group of the company
  std::span<const core::ledger::Ledger> ledgers;  // every ledger, or none (those named are read)
  // Every stock item and unit (or none: each item is read when named, the
  // units when a voucher has item lines).
  std::span<const core::inventory::StockItem> items = {};
  std::optional<std::span<const core::inventory::Unit>> units = std::nullopt;
};

// The same with the company and the masters the caller holds.
BooksResult<std::vector<gst::returns::Invoice>> gst_invoices(Conn& c, const core::company::Company& company,
                                                             const KnownMasters& known, core::Date from, core::Date to);

// A credit note to an unregistered buyer is marked `against_b2cl` when one
// of its Agst Ref bills is the New Ref, on the same ledger, of a Posted
// Sales invoice that was a B2C large one (read wherever it is dated).
//
// The return invoice of one stored voucher whose type has base kind `kind`,
// `groups` being all groups of the company. A ledger or stock item the
// voucher names that has no row is a broken reference inside the file:
// `Storage` "corrupt row: voucher {} revision {}: {kind} {id} not found".
// Any other failed read ends it with that read's error.
BooksResult<gst::returns::Invoice> return_invoice(Conn& c, const core::company::Company& company,
                                                  std::span<const core::group::Group> groups,
                                                  core::voucher::BaseKind kind, const core::voucher::Voucher& voucher);

// The return invoice of one stored voucher as the e-documents read it: as
// return_invoice gives it, with its charges (`Invoice::charges`), the Sales
// invoice a note goes against (`Invoice::preceding`: the earliest Posted
// Sales invoice whose New Ref on the note's ledger the note's Agst Ref
// names), and the other Posted documents of its kind (Sales, Credit Note, or
// Debit Note raising a sale) in its financial year that carry its number
// (`Invoice::same_number`).
BooksResult<gst::returns::Invoice> document_invoice(Conn& c, const core::company::Company& company,
                                                    std::span<const core::group::Group> groups,
                                                    core::voucher::BaseKind kind,
                                                    const core::voucher::Voucher& voucher);

// The Posted Sales, Credit Notes and Debit Notes raising a sale of the
// financial years that the period [from, to] touches, whole, with their
// numbers, in date and then voucher id order (issued_documents of those
// years, the posted ones).
BooksResult<std::vector<gst::returns::DocNumber>> year_numbers(Conn& c, const core::company::Company& company,
                                                               std::span<const core::group::Group> groups,
                                                               core::Date from, core::Date to);

// The "GSTR-1" report model of the period's return invoices.
BooksResult<engine::reports::ReportModel> gstr1_report(Conn& c, const core::company::Company& company, core::Date from,
                                                       core::Date to);
BooksResult<engine::reports::ReportModel> gstr1_report(Conn& c, const core::company::Company& company,
                                                       const KnownMasters& known, core::Date from, core::Date to);

// The outward documents of the period (both dates included) for the
// documents-issued table: the current revision of every voucher of a Sales
// or Credit Note type dated in it, and of every Debit Note that raises a
// sale (`engine::rules::raises_sale` of its entry lines' ledgers, placed
// in `groups`, all groups of the company, as they are now), whatever its
// status (Cancelled and Optional ones count as cancelled), in date and then
// voucher id order.
BooksResult<std::vector<gst::returns::Issued>> issued_documents(Conn& c, std::span<const core::group::Group> groups,
                                                                core::Date from, core::Date to);

// The GSTR-1 summary of the period's return invoices, that gstr1_report lays
// out, with the documents issued of the period.
BooksResult<gst::returns::Gstr1> gstr1_summary(Conn& c, const core::company::Company& company,
                                               const KnownMasters& known, core::Date from, core::Date to);

// The GSTR-1 rows of each of `parts`, periods that follow one another (each
// from the day after the one before ends): for each, what
// `gst::returns::rows_of` gives of its gstr1_summary, read in one pass over
// their span, of the Sales, Credit and Debit Notes alone. Periods that do
// not follow one another are a `Conflict`. A span of `many` revisions or more
// (a quarter's vouchers at a distributor's size, or its year), on a machine
// that gives the process `processors` processors or more, is read on the
// caller's connection and up to three readers that `open_reader` opens
// beside it, each reading a share of the span on a thread of its own. Fewer
// revisions (a month's), or fewer processors, are read on the caller's
// connection alone, while other threads decode them: that spares the
// readers' opening and their reading of pages the caller's connection may
// hold already, which two processors do not make up for. Each part's rows
// hold its documents issued (as issued_documents gives them), as
// gstr1_summary's do.
//
// Where the file keeps the rows of the current revisions (voucher_rows.hpp),
// the span's Sales, Credit Notes and Debit Notes are planned from them,
// and only their bodies are read; with `known` holding no ledgers, the
// ledgers of their first entry lines are read before the bodies (by id),
// those of their other lines when a voucher names them.
inline constexpr std::size_t kManyRevisions = 16384;
BooksResult<std::vector<gst::returns::Gstr1Rows>> gstr1_rows_of_parts(Conn& c, const core::company::Company& company,
                                                                      const KnownMasters& known,
                                                                      std::span<const engine::reports::Period> parts,
                                                                      const OpenReader& open_reader = {},
                                                                      std::size_t many = kManyRevisions,
                                                                      std::size_t processors = kReaderProcessors);

// The "GSTR-3B" report model of the period's return invoices.
BooksResult<engine::reports::ReportModel> gstr3b_report(Conn& c, const core::company::Company& company, core::Date from,
                                                        core::Date to);
BooksResult<engine::reports::ReportModel> gstr3b_report(Conn& c, const core::company::Company& company,
                                                        const KnownMasters& known, core::Date from, core::Date to);

}  // namespace storage
