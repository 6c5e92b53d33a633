#pragma once
// The rows of new revisions on their way into the journal tables (entry
// lines, bill and cost-centre allocations, item lines and the revision rows),
// of one voucher or of many, gathered first and then written table by table,
// up to 64 rows to an INSERT; so are a transaction's daily balances and the
// rows a batch of new vouchers gives the derived tables. Each INSERT into a
// journal table opens a statement journal (the tables' triggers may abort
// it), copies there every page it first touches and opens its cursors and
// the temporary tables of its checks again; a row of a few dozen bytes costs
// less than that, so a statement of many rows pays it once for all of them.
//
//   JournalRows rows;
//   QV_CHECK(add_revision_rows(rows, v, base, RevisionKind::Created, by, {}));  // posting_sql.hpp
//   QV_CHECK(write_journal_rows(c, rows));  // then `rows` is empty
//
// Within a table the rows go in the order they were added, and the tables in
// the order the schema's triggers need: the entry lines first, then the
// allocations and item lines of those lines, the revision rows last (their
// triggers check the lines and allocations of the revision; the lines'
// triggers refuse lines of a revision already sealed). A row is written just
// as a statement of its own would write it: the schema's defaults, checks and
// triggers apply to every row, and the first row refused fails the write
// with the error that row alone would give. (The revisions of one statement
// share its moment, their `at`, as the rows of one transaction nearly do.)

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "storage/sql/errors.hpp"
#include "storage/sql/query.hpp"

namespace storage {

struct JournalRows {
  struct Entry {
    int64_t voucher = 0, rev = 0, line = 0, ledger = 0, amount = 0;
  };
  struct Bill {
    int64_t voucher = 0, rev = 0, line = 0, seq = 0;
    std::string_view kind;  // a variant name, static
    std::string name;
    int64_t amount = 0;
    std::optional<std::string> due;
  };
  struct Centre {
    int64_t voucher = 0, rev = 0, line = 0, seq = 0, centre = 0, amount = 0;
  };
  struct Item {
    int64_t voucher = 0, rev = 0, line = 0, item = 0, godown = 0;
    std::optional<std::string> batch;
    int64_t qty = 0, amount = 0;
    std::string_view movement;  // static
  };
  struct Revision {
    int64_t voucher = 0, rev = 0;
    std::string_view kind, status;  // variant names, static
    std::string user, date, body, changes;
    bool in_books = false, in_stock = false;
  };

  std::vector<Entry> entries;
  std::vector<Bill> bills;
  std::vector<Centre> centres;
  std::vector<Item> items;
  std::vector<Revision> revisions;

  bool empty() const {
    return entries.empty() && bills.empty() && centres.empty() && items.empty() && revisions.empty();
  }
  void clear();
};

// Writes every row of `rows` in the order above and empties it (also when a
// row is refused: the caller's transaction is then rolled back).
BooksResult<void> write_journal_rows(Conn& c, JournalRows& rows);

// The row of `voucher_rows` (voucher_rows.hpp) of a new voucher at its
// first revision: its facts as the table's statement reads them from the
// revision row and its body, taken here from the voucher as written.
struct ListedRow {
  std::string date;
  int64_t voucher = 0, rev = 0;
  std::string_view status;  // a variant name, static
  int64_t type = 0;
  std::string number;
  std::optional<int64_t> first_ledger, first_paise;
  std::optional<std::string> first_amount;
  int64_t debit = 0;
  std::string narration;
};

// Writes the rows (INSERT OR REPLACE, as the table's statement does).
BooksResult<void> add_listed_rows(Conn& c, const std::vector<ListedRow>& rows);

// A row of `ledger_vouchers` (derived.hpp).
struct LedgerVoucherRow {
  int64_t ledger = 0;
  std::string_view date;  // the text of its voucher's ListedRow
  int64_t voucher = 0, rev = 0;
  std::string_view status;
  int64_t type = 0;
  std::string_view number, lines;  // the voucher's number and entry lines as the table keeps them
};
// Writes the rows (INSERT OR REPLACE), in the order given.
BooksResult<void> add_ledger_voucher_rows(Conn& c, const std::vector<LedgerVoucherRow>& rows);

// Writes (INSERT OR REPLACE) rows of two integers: (item_id, epoch) of
// `stock_item_epochs`, (voucher_id, seq) of `stock_voucher_changes`.
BooksResult<void> add_item_epochs(Conn& c, const std::vector<std::pair<int64_t, int64_t>>& rows);
BooksResult<void> add_stock_changes(Conn& c, const std::vector<std::pair<int64_t, int64_t>>& rows);

// A ledger-day's debit and credit (paise) added to `ledger_daily`.
struct DailyRow {
  int64_t ledger = 0;
  std::string date;
  int64_t debit = 0, credit = 0;
};

// Adds each row's debit and credit to its ledger-day (the row is made when
// missing), in the order given: the monthly sums follow through the daily
// table's triggers, row by row.
BooksResult<void> add_daily_rows(Conn& c, const std::vector<DailyRow>& rows);

}  // namespace storage
