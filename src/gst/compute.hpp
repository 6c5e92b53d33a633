#pragma once
// The GST of an item line and of a whole invoice, and the default GST terms of
// an invoice.
//
//   Tax t = line_tax(amount, rate, GstNature::Taxable, /*inter_state=*/false, /*inclusive=*/false);
//   t.tax();    // cgst + sgst + igst
//   t.gross();  // taxable + tax
//   InvoiceTax it = invoice_tax(company, &party.input, BaseKind::Sales, terms, draft.inventory);
//
// A line is either intra-state (CGST and SGST, half the rate each) or
// inter-state (IGST at the whole rate). Every tax figure is rounded to the
// paisa, half away from zero, line by line; sums of rounded lines are never
// rounded again. Rounded figures carry at least two decimal places (18.00).
// Everything here is a pure function.

#include <optional>
#include <span>
#include <vector>

#include "core/company.hpp"
#include "core/decimal.hpp"
#include "core/inventory.hpp"
#include "core/ledger.hpp"
#include "core/taxes.hpp"
#include "core/voucher_kind.hpp"

namespace gst::compute {

// The tax of one line, or a field-by-field sum of such, in rupees. A Tax made
// by `line_tax` has CGST and SGST or IGST, never both kinds.
struct Tax {
  core::Decimal taxable;  // taxable value (for a line without tax: the line amount)
  core::Decimal cgst;     // central tax, supply inside the company's state
  core::Decimal sgst;     // state tax, supply inside the company's state
  core::Decimal igst;     // integrated tax, supply to another state

  // cgst + sgst + igst, exact.
  core::Decimal tax() const;
  // taxable + tax(), exact.
  core::Decimal gross() const;

  // Field-by-field sum and difference, exact (for totals and net figures).
  Tax& operator+=(const Tax& o);
  Tax& operator-=(const Tax& o);
  friend Tax operator+(Tax a, const Tax& b) { return a += b; }
  friend Tax operator-(Tax a, const Tax& b) { return a -= b; }

  // By value, field by field (9 == 9.00).
  friend bool operator==(const Tax&, const Tax&) = default;
};

// Four zeros of two decimal places.
Tax zero_tax();

// The GST of an invoice.
struct InvoiceTax {
  std::vector<Tax> lines;  // one per input line, in input order
  Tax total;               // field-by-field sum of `lines`; zeros for no lines
  bool charged = false;    // the tax is added to what the party pays (taxed and not reverse charge)
  friend bool operator==(const InvoiceTax&, const InvoiceTax&) = default;
};

// The tax of one line of `amount` at `rate` percent. A line that is not
// Taxable, or whose rate is zero, has taxable = amount and no tax. A
// tax-exclusive line taxes the amount (IGST rounded once; CGST and SGST each
// rounded on its own half). A tax-inclusive line backs the taxable value out
// of the amount (rounded) and the tax is the rest, exactly; intra-state, CGST
// is half the tax rounded and SGST what is left, so they add up to the amount.
Tax line_tax(const core::Decimal& amount, const core::Decimal& rate, core::taxes::GstNature nature, bool inter_state,
             bool inclusive);

// The GST of the item lines of an invoice of base kind `kind` under `terms`.
// `party` is the party ledger, or nullptr when the invoice names none. The
// invoice is taxed when the company has GST on, is on the Regular scheme, and
// (for kinds other than Sales and Credit Note) the party is not a Composition
// dealer; an untaxed invoice gives every line taxable = amount and no tax. A
// taxed line without GST terms counts as rate 0 (no tax). Inter-state means
// the place of supply differs from the company's state.
InvoiceTax invoice_tax(const core::company::Company& company, const core::ledger::LedgerInput* party,
                       core::voucher::BaseKind kind, const core::taxes::VoucherGst& terms,
                       std::span<const core::inventory::InventoryLine> lines);

// The `lines` of `invoice_tax` alone, without their total.
std::vector<Tax> line_taxes(const core::company::Company& company, const core::ledger::LedgerInput* party,
                            core::voucher::BaseKind kind, const core::taxes::VoucherGst& terms,
                            std::span<const core::inventory::InventoryLine> lines);

// Terms for an invoice that has none: place of supply the party's effective
// state when there is a party with one, else the company's state; no reverse
// charge; tax-exclusive amounts.
core::taxes::VoucherGst default_terms(const core::company::Company& company, const core::ledger::LedgerInput* party);

namespace detail {
// The value of an exact operation on amounts, rates or quantities of the
// books. They stay far inside the range of the decimal (amounts fit 64-bit
// paise, rates are at most 100), so an overflow is a broken invariant: the
// program stops with "GST amount out of range".
core::Decimal exact(std::optional<core::Decimal> v);
}  // namespace detail

}  // namespace gst::compute
