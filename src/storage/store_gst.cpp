// The store's GST operations: the GSTR-1 and GSTR-3B documents of a period
// and the e-invoice and e-way bill of one voucher, each read in one
// transaction and built by the pure builders of the GST subsystem.

#include <optional>
#include <string>
#include <utility>
#include <variant>

#include "core/expected.hpp"
#include "gst/einvoice.hpp"
#include "gst/ewaybill.hpp"
#include "gst/gstr1.hpp"
#include "gst/gstr3b.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/reads/gst_load.hpp"
#include "storage/store.hpp"

namespace storage {

namespace {

// Why a voucher that is not in the books gets no e-document; none for a
// Posted voucher.
std::optional<std::string> status_problem(core::voucher::Status status) {
  switch (status) {
    case core::voucher::Status::Posted:
      return std::nullopt;
    case core::voucher::Status::Cancelled:
      return "the voucher is cancelled";
    case core::voucher::Status::Optional:
      return "the voucher is optional (not posted in the books)";
  }
  return std::nullopt;
}

// The builder's outcome for a voucher of that status: a voucher that is not
// Posted never gets a document; its status heads the list of problems.
engine::DocumentOutcome judged(core::voucher::Status status, gst::einvoice::Outcome outcome) {
  auto problem = status_problem(status);
  if (!problem) return outcome;
  std::vector<std::string> problems{std::move(*problem)};
  if (auto* found = std::get_if<gst::einvoice::Problems>(&outcome))
    problems.insert(problems.end(), std::make_move_iterator(found->begin()), std::make_move_iterator(found->end()));
  return problems;
}

// The return invoice of one voucher with its status, read inside a transaction.
struct VoucherInvoice {
  core::company::Company company;
  gst::returns::Invoice invoice;
  core::voucher::Status status = core::voucher::Status::Posted;
};

BooksResult<VoucherInvoice> voucher_invoice(Conn& c, core::VoucherId id) {
  QV_TRY(company, storage::company(c));
  QV_TRY(body, current(c, id));
  auto& [voucher, kind] = body;
  QV_TRY(groups, load_groups(c));
  QV_TRY(invoice, document_invoice(c, company, groups, kind, voucher));
  return VoucherInvoice{std::move(company), std::move(invoice), voucher.draft.status};
}

}  // namespace

BooksResult<Store::Json> Store::gstr1_json(const engine::reports::Period& period) {
  if (period.from > period.to) return std::unexpected(conflict());
  return transaction([&](Conn& c) -> BooksResult<Json> {
    QV_TRY(company, storage::company(c));
    QV_TRY(groups, load_groups(c));
    // No file while a number in it is one the portal refuses.
    QV_TRY(numbers, year_numbers(c, company, groups, period.from, period.to));
    const auto refused = gst::returns::refused_numbers(company, period.from, period.to, numbers);
    if (!refused.empty()) return std::unexpected(BooksError::rule(gst::returns::refusal_text(refused)));
    QV_TRY(sections, gstr1_summary(c, company, KnownMasters{groups, {}}, period.from, period.to));
    return gst::returns::gstr1_json(company, period.from, period.to, sections);
  });
}

BooksResult<Store::Json> Store::gstr3b_json(const engine::reports::Period& period) {
  if (period.from > period.to) return std::unexpected(conflict());
  return transaction([&](Conn& c) -> BooksResult<Json> {
    QV_TRY(company, storage::company(c));
    QV_TRY(invoices, gst_invoices(c, period.from, period.to));
    const auto sums = gst::returns::gstr3b(company, invoices);
    return gst::returns::gstr3b_json(company, period.from, period.to, sums);
  });
}

BooksResult<engine::DocumentOutcome> Store::einvoice(core::VoucherId id) {
  return transaction([&](Conn& c) -> BooksResult<engine::DocumentOutcome> {
    QV_TRY(read, voucher_invoice(c, id));
    return judged(read.status, gst::einvoice::einvoice(read.company, read.invoice));
  });
}

BooksResult<engine::DocumentOutcome> Store::ewaybill(core::VoucherId id, const Transport& transport) {
  return transaction([&](Conn& c) -> BooksResult<engine::DocumentOutcome> {
    QV_TRY(read, voucher_invoice(c, id));
    return judged(read.status, gst::einvoice::ewaybill(read.company, read.invoice, transport));
  });
}

}  // namespace storage
