/*
 * Works out GST line by line and adds it up for an invoice. Whether the invoice is taxed and
 * whether it crosses a state border are settled once from company, party and terms; each line then
 * goes through `line_tax`, which does the rounding, and the totals add the rounded figures
 * exactly. Products and quotients pass through `exact`, so one that does not fit ends the program
 * instead of giving a wrong figure.
 */
#include "gst/compute.hpp"

#include <cstdio>
#include <cstdlib>

#include "core/money.hpp"

namespace gst::compute {

using core::Decimal;
using core::taxes::GstNature;

namespace detail {
Decimal exact(std::optional<Decimal> v) {
  if (!v) {
    std::fputs("GST amount out of range\n", stderr);
    std::abort();
  }
  return *v;
}
}  // namespace detail

namespace {

using detail::exact;

const Decimal kHundred = Decimal::from_i64(100);
const Decimal kTwo = Decimal::from_i64(2);

Decimal mul(const Decimal& a, const Decimal& b) { return exact(a.checked_mul(b)); }
Decimal div(const Decimal& a, const Decimal& b) { return exact(a.checked_div(b)); }

// Rounded to the paisa, half away from zero, shown with two places at least
// (a quotient drops its trailing zeros, so 100.00 × 18 ÷ 100 is 18).
Decimal paise(const Decimal& v) {
  const Decimal r = core::money::round_paise(v);
  // Only the number of places changes here, not the value. If padding fails, the rounded value is
  // returned with the places it has.
  if (r.scale() < 2)
    if (auto padded = r.with_scale(2)) return *padded;
  return r;
}

Decimal zero() { return core::money::from_paise(0); }

Tax untaxed(const Decimal& amount) { return Tax{amount, zero(), zero(), zero()}; }

}  // namespace

Decimal Tax::tax() const { return core::exact_add(core::exact_add(cgst, sgst), igst); }

Decimal Tax::gross() const { return core::exact_add(taxable, tax()); }

Tax& Tax::operator+=(const Tax& o) {
  taxable = core::exact_add(taxable, o.taxable);
  cgst = core::exact_add(cgst, o.cgst);
  sgst = core::exact_add(sgst, o.sgst);
  igst = core::exact_add(igst, o.igst);
  return *this;
}

Tax& Tax::operator-=(const Tax& o) {
  taxable = core::exact_sub(taxable, o.taxable);
  cgst = core::exact_sub(cgst, o.cgst);
  sgst = core::exact_sub(sgst, o.sgst);
  igst = core::exact_sub(igst, o.igst);
  return *this;
}

Tax zero_tax() { return untaxed(zero()); }

Tax line_tax(const Decimal& amount, const Decimal& rate, GstNature nature, bool inter_state, bool inclusive) {
  // The amount goes back as it came, not rounded, whether or not it was given as tax-inclusive.
  if (nature != GstNature::Taxable || rate.is_zero()) return untaxed(amount);

  if (!inclusive) {
    if (inter_state) return Tax{amount, zero(), zero(), paise(div(mul(amount, rate), kHundred))};
    // Each half is rounded by itself, so the two may exceed the whole tax by a paisa.
    const Decimal half = paise(div(mul(amount, rate), mul(kHundred, kTwo)));
    // For 0.10 at 10 percent each half is 0.005, rounded up to 0.01, so the two make 0.02 where
    // IGST would be 0.01.
    return Tax{amount, half, half, zero()};
  }

  // 100.00 at 18 percent gives 10000 / 118 = 84.745…, rounded to 84.75, which leaves 15.25 as tax.
  const Decimal taxable = paise(div(mul(amount, kHundred), core::exact_add(kHundred, rate)));
  // The rest is exact, so taxable value and taxes add up to the amount.
  const Decimal t = core::exact_sub(amount, taxable);
  if (inter_state) return Tax{taxable, zero(), zero(), paise(t)};
  const Decimal cgst = paise(div(t, kTwo));
  // SGST is what CGST leaves over: half of 15.25 is 7.625, so CGST is 7.63 and SGST 7.62. Rounding
  // both halves would give 15.26 and break the sum.
  return Tax{taxable, cgst, paise(core::exact_sub(t, cgst)), zero()};
}

namespace {

bool is_taxed(const core::company::Company& company, const core::ledger::LedgerInput* party,
              core::voucher::BaseKind kind) {
  using core::voucher::BaseKind;
  const bool outward = kind == BaseKind::Sales || kind == BaseKind::CreditNote;
  // The null test has to stay before the registration is read, since an invoice may name no party.
  return company.features.gst && company.gst_scheme == core::taxes::GstScheme::Regular &&
         (outward || party == nullptr || party->gst_registration != core::ledger::GstRegistration::Composition);
}

}  // namespace

std::vector<Tax> line_taxes(const core::company::Company& company, const core::ledger::LedgerInput* party,
                            core::voucher::BaseKind kind, const core::taxes::VoucherGst& terms,
                            std::span<const core::inventory::InventoryLine> lines) {
  const bool taxed = is_taxed(company, party, kind);
  const bool inter_state = terms.place_of_supply != company.state;
  std::vector<Tax> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    if (taxed) {
      // A line without terms gets a zero rate, so `line_tax` returns it untaxed.
      const core::taxes::LineGst g = line.gst.value_or(core::taxes::LineGst{Decimal(), GstNature::Taxable});
      out.push_back(line_tax(line.amount, g.rate, g.nature, inter_state, terms.inclusive));
    } else {
      // Untaxed lines still get an entry, which keeps the result matched to `lines` by index.
      out.push_back(untaxed(line.amount));
    }
  }
  return out;
}

InvoiceTax invoice_tax(const core::company::Company& company, const core::ledger::LedgerInput* party,
                       core::voucher::BaseKind kind, const core::taxes::VoucherGst& terms,
                       std::span<const core::inventory::InventoryLine> lines) {
  InvoiceTax out;
  // Reverse charge changes this flag alone. The lines and the total still carry the tax, so a
  // caller has to look at `charged` before adding it to what the party pays.
  out.charged = is_taxed(company, party, kind) && !terms.reverse_charge;
  out.lines = line_taxes(company, party, kind, terms, lines);
  out.total = zero_tax();
  for (const Tax& t : out.lines) out.total += t;
  return out;
}

core::taxes::VoucherGst default_terms(const core::company::Company& company, const core::ledger::LedgerInput* party) {
  // Stays empty both without a party and for a party without a state. Falling back to the
  // company's state then makes the supply intra-state.
  std::optional<core::tax_id::StateCode> state;
  if (party) state = party->effective_state();
  return core::taxes::VoucherGst{state.value_or(company.state), false, false};
}

}  // namespace gst::compute
