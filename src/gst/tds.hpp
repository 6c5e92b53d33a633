#pragma once
// The tax to be deducted at source from one payment under a TDS section.
//
//   Decimal d = gst::tds::tds(ledger.tds_nature.value(), line_amount, paid_this_year);
//
// A pure function; it posts nothing.

#include "core/decimal.hpp"
#include "core/taxes.hpp"

namespace gst::tds {

// The TDS on a payment of `amount` to a payee already paid `paid_before` in
// the financial year, under `section`. TDS is due when the amount is positive
// and exceeds the section's single-payment threshold, or (for a section with
// a non-zero aggregate threshold) when paid_before + amount exceeds that
// threshold; every comparison is strict. When due it is the whole amount at
// the section's rate, rounded once to the paisa half away from zero (two
// decimal places); otherwise 0.00. `paid_before` is read only by a section
// with an aggregate threshold.
core::Decimal tds(const core::taxes::TdsNature& section, const core::Decimal& amount, const core::Decimal& paid_before);

}  // namespace gst::tds
