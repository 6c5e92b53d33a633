#pragma once
// The masters that the statements read (groups, ledgers, voucher types, units
// and stock items), read and decoded once and kept by the store while the
// company file is unchanged: a company of ten thousand ledgers takes longer to
// decode its ledgers than to build a trial balance from them. Each list is
// read at its first use.
//
// The store keeps one beside the file stamp it was read at (store.hpp) and
// drops it whenever the stamp moved: a write by another connection or program
// moves the file's data_version, one of this connection moves its change
// count. A write of the store's own that changes no master (a posting, the
// stock values it keeps) carries the kept masters past it. It lives under the
// connection mutex and is used only inside a transaction.
//
// Beside the lists it keeps the ledgers' movements of the last few periods
// that statements summed (report_load.hpp), which a statement's own writes
// (the stock values) leave as they are; any write to the books drops them:
// the store forgets them when it carries the masters past a posting, and
// they go with the lists whenever the file stamp moved.
//
//   QV_TRY(masters, kept_masters(c));            // Store's, current for the file
//   QV_TRY(ledgers, masters->ledgers(c));        // read at the first use only
//   if (const auto* m = masters->sums(fy, from, to)) ...   // kept movements

#include <deque>
#include <map>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "core/group.hpp"
#include "core/inventory.hpp"
#include "core/ledger.hpp"
#include "core/voucher_type.hpp"
#include "engine/report_input.hpp"
#include "gst/gstr1.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

class KeptMasters {
 public:
  // The lists as load_groups, load_ledgers, load_types, load_units and
  // load_items read them; their errors.
  BooksResult<const std::vector<core::group::Group>*> groups(Conn& c);
  BooksResult<const std::vector<core::ledger::Ledger>*> ledgers(Conn& c);
  BooksResult<const std::vector<core::voucher::VoucherType>*> voucher_types(Conn& c);
  BooksResult<const std::vector<core::inventory::Unit>*> units(Conn& c);
  BooksResult<const std::vector<core::inventory::StockItem>*> items(Conn& c);
  // The ledgers when they are kept (read since the file last changed), else null.
  const std::vector<core::ledger::Ledger>* kept_ledgers() const { return ledgers_ ? &*ledgers_ : nullptr; }

  // The ledgers moved out to a statement's input, which owns its lists,
  // without a copy; `give_back` moves them back once the statement is built.
  // A list not given back is read again at its next use.
  BooksResult<std::vector<core::ledger::Ledger>> lend_ledgers(Conn& c);
  void give_back(std::vector<core::ledger::Ledger> ledgers);

  // The movements of every ledger for the period [from, to] of the year
  // starting `fy_start`, as `movements` read them, when kept; else null. The
  // pointer lives until the next call of keep_sums or drop_sums.
  using Movements = std::unordered_map<core::LedgerId, engine::reports::Movement>;
  const Movements* sums(core::Date fy_start, core::Date from, core::Date to) const;
  // Keeps them (the oldest of a few kept periods is forgotten).
  const Movements& keep_sums(core::Date fy_start, core::Date from, core::Date to, Movements sums);
  // The GSTR-1 report rows of the invoices of [from, to], when kept; else
  // null. The pointer lives until the next call of keep_gstr1 or drop_sums.
  const gst::returns::Gstr1Rows* gstr1(core::Date from, core::Date to) const;
  // Keeps them (past a few dozen kept periods all are forgotten first).
  const gst::returns::Gstr1Rows& keep_gstr1(core::Date from, core::Date to, gst::returns::Gstr1Rows rows);

  // The numbers of the outward documents of the financial years from
  // `fy_from` (year_numbers of gst_load.hpp), when kept; else null. The
  // pointer lives until the next call of keep_numbers or drop_sums.
  using Numbers = std::vector<gst::returns::DocNumber>;
  const Numbers* numbers(core::Date fy_from, core::Date fy_to) const;
  const Numbers& keep_numbers(core::Date fy_from, core::Date fy_to, Numbers numbers);

  // Forgets every kept period, movements, GSTR-1 summaries and numbers: the
  // books were written.
  void drop_sums() {
    sums_.clear();
    gstr1_.clear();
    numbers_.clear();
  }

 private:
  struct Sums {
    core::Date fy_start, from, to;
    Movements movements;
  };
  std::optional<std::vector<core::group::Group>> groups_;
  std::optional<std::vector<core::ledger::Ledger>> ledgers_;
  std::optional<std::vector<core::voucher::VoucherType>> types_;
  std::optional<std::vector<core::inventory::Unit>> units_;
  std::optional<std::vector<core::inventory::StockItem>> items_;
  std::deque<Sums> sums_;  // the latest last
  std::map<std::pair<core::Date, core::Date>, gst::returns::Gstr1Rows> gstr1_;
  std::map<std::pair<core::Date, core::Date>, Numbers> numbers_;
};

}  // namespace storage
