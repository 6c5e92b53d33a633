#pragma once
// The open bills of a ledger and the party of an invoice (bills.cpp).
//
//   QV_TRY(bills, outstanding(c, ledger, std::nullopt));

#include <optional>
#include <span>
#include <vector>

#include "core/expected.hpp"
#include "core/group.hpp"
#include "core/ids.hpp"
#include "core/ledger.hpp"
#include "engine/open_bill.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

// The open bills of a ledger over the current revisions that count in the
// books, leaving out the allocations of `except`; by earliest date, then name.
BooksResult<std::vector<engine::OpenBill>> outstanding(Conn& c, core::LedgerId ledger,
                                                       std::optional<core::VoucherId> except);

// The party ledger of an invoice: the named party, else the first entry ledger
// without a duty whose posting class is other; none when no line qualifies.
// `groups` is the list of all groups.
BooksResult<std::optional<core::ledger::LedgerInput>> invoice_party(Conn& c, const VoucherDraft& voucher,
                                                                    std::span<const core::group::Group> groups);
inline BooksResult<std::optional<core::ledger::LedgerInput>> invoice_party(Conn& c, const Voucher& voucher,
                                                                           std::span<const core::group::Group> groups) {
  return invoice_party(c, voucher.draft, groups);
}

}  // namespace storage
