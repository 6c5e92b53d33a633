/*
 * Returns 0.00 early for a payment that is not positive or passes no threshold, and works out the
 * tax just for the rest.
 */
#include "gst/tds.hpp"

#include "core/money.hpp"
#include "gst/compute.hpp"

namespace gst::tds {

using compute::detail::exact;
using core::Decimal;

core::Decimal tds(const core::taxes::TdsNature& section, const Decimal& amount, const Decimal& paid_before) {
  const Decimal none = core::money::from_paise(0);
  if (amount <= Decimal()) return none;

  bool due = amount > section.threshold_single;
  if (!due && !section.threshold_annual.is_zero())
    due = exact(paid_before.checked_add(amount)) > section.threshold_annual;
  if (!due) return none;

  const Decimal t =
      core::money::round_paise(exact(exact(amount.checked_mul(section.rate)).checked_div(Decimal::from_i64(100))));
  // Rounding can leave fewer than two places, so a result of 50 is padded to 50.00.
  if (t.scale() < 2)
    if (auto padded = t.with_scale(2)) return *padded;
  return t;
}

}  // namespace gst::tds
