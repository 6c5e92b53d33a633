#pragma once
// Which entry lines of a voucher take allocations: a line on a ledger kept
// bill-by-bill takes its bill-wise details, and a line on a ledger that uses
// cost centres takes its cost-centre allocations, each only while the company
// keeps that feature. The store's posting checks and the voucher screens ask
// here.
//
//   if (core::takes_bills(company.features, ledger.input)) open_bills(line);
//   else if (core::takes_centres(company.features, ledger.input)) open_centres(line);

#include "core/company.hpp"
#include "core/ledger.hpp"

namespace core {

inline bool takes_bills(const company::Features& features, const ledger::LedgerInput& ledger) {
  return features.bill_wise && ledger.bill_wise;
}

inline bool takes_centres(const company::Features& features, const ledger::LedgerInput& ledger) {
  return features.cost_centres && ledger.cost_centres;
}

}  // namespace core
