// What is still open on a party for the vouchers that settle it: its bills,
// and its Delivery or Receipt Notes left to invoice.

#include <algorithm>
#include <optional>
#include <vector>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "engine/open_bill.hpp"
#include "storage/journal/posting_lookups.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/posting/bills.hpp"
#include "storage/posting/notes.hpp"
#include "storage/store.hpp"

namespace storage {

BooksResult<std::vector<engine::OpenBill>> Store::outstanding_bills(core::LedgerId ledger,
                                                                    std::optional<core::VoucherId> except) {
  return transaction([&](Conn& c) -> BooksResult<std::vector<engine::OpenBill>> {
    QV_TRY(input, get_ledger(c, ledger));
    QV_TRY(bills, outstanding(c, ledger, except));
    if (!input.bill_wise) return bills;
    // A bill-wise ledger's opening balance is its first open bill, "Opening
    // Balance" dated the books-from date, less what was settled against it.
    const auto settled = std::ranges::find_if(bills, [](const engine::OpenBill& b) {
      return core::text::eq_ignore_ascii_case(b.name, engine::kOpeningBill);
    });
    core::Decimal pending = input.opening;
    if (settled != bills.end()) {
      // Both are whole paise far inside the decimal's range.
      pending = input.opening.checked_add(settled->pending).value_or(input.opening);
      bills.erase(settled);
    }
    if (pending.is_zero()) return bills;
    QV_TRY(co, storage::company(c));
    bills.insert(bills.begin(),
                 engine::OpenBill{std::string(engine::kOpeningBill), co.books_from, std::nullopt, pending});
    return bills;
  });
}

BooksResult<std::vector<engine::OpenNote>> Store::notes_to_invoice(core::LedgerId party, BaseKind note,
                                                                   std::optional<core::VoucherId> except) {
  if (note != BaseKind::DeliveryNote && note != BaseKind::ReceiptNote)
    return std::unexpected(BooksError::rule("only Delivery Notes and Receipt Notes are invoiced"));
  return transaction([&](Conn& c) -> BooksResult<std::vector<engine::OpenNote>> {
    QV_CHECK(get_ledger(c, party));
    PostingLookups look(c);
    return notes_left_for(look, party, note, except);
  });
}

}  // namespace storage
