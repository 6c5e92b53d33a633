/*
 * Writes gathered rows into their SQLite tables with multi-row INSERTs. An InsertTexts holds one
 * table's statement for seven row counts and is built once; write_rows cuts the given rows into
 * those counts, takes the matching statement from the connection's cache, binds the rows through a
 * Binder and runs it. The functions at the end only pair a kind of row with its texts and its
 * binding. No transaction is opened here, so after a failure the rows of statements that already
 * ran stay until the caller rolls back.
 */
#include "storage/derived/journal_rows.hpp"

#include <array>
#include <span>

#include "core/expected.hpp"

namespace storage {

namespace {

// The most rows one statement writes. The rows of a table go in statements
// of 64, 32, 16, 8, 4, 2 and 1 rows, so that each table needs seven
// statement texts in the connection's cache, whatever the number of rows.
// (A statement of 64 rows against one of 32 took a further 2.7 % off the
// instructions of a batch of 10,000 vouchers.)
constexpr std::size_t kMostRows = 64;
// The sizes are kMostRows >> k for k from 0 to 6, and the last has to be 1, or a remainder could
// be left that no statement fits. A change of kMostRows therefore changes this count too.
constexpr std::size_t kSizes = 7;

// The texts of one table's INSERT for each number of rows: `head` (up to
// VALUES), the row `(?, ...)` of `columns` parameters n times, `tail`.
struct InsertTexts {
  std::array<std::string, kSizes> by_size;  // 64 rows first

  // Joins the parts as they stand: with two columns, k = 5 gives the head, then "(?, ?), (?, ?)",
  // then the tail.
  InsertTexts(std::string_view head, int columns, std::string_view tail) {
    std::string row = "(";
    for (int i = 0; i < columns; ++i) row += i == 0 ? "?" : ", ?";
    row += ")";
    for (std::size_t k = 0; k < kSizes; ++k) {
      const std::size_t n = kMostRows >> k;
      std::string& sql = by_size[k];
      sql.reserve(head.size() + n * (row.size() + 2) + tail.size());
      sql.append(head);
      for (std::size_t i = 0; i < n; ++i) {
        if (i > 0) sql += ", ";
        sql += row;
      }
      sql.append(tail);
    }
  }
};

// Binds the row's values from parameter `at` on.
struct Binder {
  sql::Stmt& st;
  int at;
  // Keeps the first failure, so that a chain of calls can run to its end and be checked once after
  // the last row.
  sql::Result<void> bound;

  Binder& operator()(int64_t v) {
    return put([&] { return st.bind(at, v); });
  }
  Binder& operator()(bool v) { return (*this)(int64_t{v ? 1 : 0}); }
  Binder& operator()(std::string_view v) {
    return put([&] { return st.bind(at, v); });
  }
  Binder& operator()(const std::optional<std::string>& v) {
    return put([&] { return st.bind(at, v); });
  }
  Binder& operator()(const std::optional<int64_t>& v) {
    return put([&] { return st.bind(at, v); });
  }

 private:
  // After a failure the later binds are skipped but the position still moves on, so that it counts
  // the values given, whatever became of them.
  template <class F>
  Binder& put(F&& bind) {
    if (bound) bound = bind();
    ++at;
    return *this;
  }
};

// Writes `rows` with the table's statements, each row bound by `bind(b, row)`.
template <class Row, class Bind>
BooksResult<void> write_rows(Conn& c, const InsertTexts& texts, int columns, std::span<const Row> rows, Bind&& bind) {
  // With no rows the loop is not entered: no statement is prepared and the write succeeds.
  std::size_t at = 0;
  while (at < rows.size()) {
    // Finds the largest size that the rows left can fill, so 100 rows go as 64, 32 and 4. At least
    // one row is left here, so k stops at 6 at the latest and stays inside by_size.
    std::size_t k = 0;
    while ((kMostRows >> k) > rows.size() - at) ++k;
    const std::size_t n = kMostRows >> k;
    auto st = c.prepare_cached(texts.by_size[k]);
    if (!st) return std::unexpected(db_error(st.error()));
    // SQLite numbers parameters from 1, and the numbering runs on through the rows of the
    // statement: with 5 columns the second row starts at parameter 6.
    Binder b{**st, 1, {}};
    for (std::size_t i = 0; i < n; ++i) bind(b, rows[at + i]);
    if (!b.bound) return std::unexpected(db_error(b.bound.error()));
    // Four rows of 5 columns must leave the position at 21 and the statement must have 20
    // parameters. Without this check a bind chain one value short would shift the later rows'
    // values into the wrong columns, and SQLite takes a parameter never bound as NULL.
    if (b.at != static_cast<int>(n) * columns + 1 || (*st)->parameter_count() != b.at - 1)
      return std::unexpected(db_error(detail::wrong_parameter_count((*st)->parameter_count(), b.at - 1)));
    if (auto r = (*st)->run(); !r) return std::unexpected(db_error(r.error()));
    at += n;
  }
  return {};
}

// The texts are made at the first call and kept for the rest of the run, so each write of a given
// size asks the statement cache for the same text.
const InsertTexts& entry_texts() {
  static const InsertTexts texts("INSERT INTO voucher_entries (voucher_id, rev, line, ledger_id, amount) VALUES ", 5,
                                 "");
  return texts;
}
const InsertTexts& bill_texts() {
  static const InsertTexts texts(
      "INSERT INTO bill_allocations (voucher_id, rev, line, seq, kind, name, amount, due_date) VALUES ", 8, "");
  return texts;
}
const InsertTexts& centre_texts() {
  static const InsertTexts texts(
      "INSERT INTO centre_allocations (voucher_id, rev, line, seq, centre_id, amount) VALUES ", 6, "");
  return texts;
}
const InsertTexts& item_texts() {
  static const InsertTexts texts(
      "INSERT INTO inventory_lines (voucher_id, rev, line, item_id, godown_id, batch, qty, amount, movement) VALUES ",
      9, "");
  return texts;
}
const InsertTexts& revision_texts() {
  static const InsertTexts texts(
      "INSERT INTO voucher_revisions (voucher_id, rev, kind, user, date, status, body, changes, in_books, in_stock) "
      "VALUES ",
      10, "");
  return texts;
}
// In the conflict clause a bare `debit` is the stored value and `excluded.debit` the new one: 500
// stored and 200 given make 700. Rows are taken one by one, so a ledger-day that comes twice in
// one statement is added twice.
const InsertTexts& daily_texts() {
  static const InsertTexts texts(
      "INSERT INTO ledger_daily (ledger_id, date, debit, credit) VALUES ", 4,
      " ON CONFLICT (ledger_id, date) DO UPDATE SET debit = debit + excluded.debit, credit = credit + excluded.credit");
  return texts;
}

// The table's key is date and voucher id, so a row replaces only one of the same voucher on the
// same date; one kept under another date would stay beside it.
const InsertTexts& listed_texts() {
  static const InsertTexts texts(
      "INSERT OR REPLACE INTO voucher_rows (date, voucher_id, rev, status, type_id, number, first_ledger, "
      "first_paise, first_amount, debit, narration) VALUES ",
      11, "");
  return texts;
}

const InsertTexts& ledger_voucher_texts() {
  static const InsertTexts texts(
      "INSERT OR REPLACE INTO ledger_vouchers (ledger_id, date, voucher_id, rev, status, type_id, number, lines) "
      "VALUES ",
      8, "");
  return texts;
}
const InsertTexts& epoch_texts() {
  static const InsertTexts texts("INSERT OR REPLACE INTO stock_item_epochs (item_id, epoch) VALUES ", 2, "");
  return texts;
}
const InsertTexts& change_texts() {
  static const InsertTexts texts("INSERT OR REPLACE INTO stock_voucher_changes (voucher_id, seq) VALUES ", 2, "");
  return texts;
}

void bind_pair(Binder& b, const std::pair<int64_t, int64_t>& r) { b(r.first)(r.second); }

// Each bind chain follows the column list of its table's text. A new column goes into that list,
// both column counts and the chain, at the same place: the parameter check notices a wrong count,
// but not two values exchanged.
BooksResult<void> write_all(Conn& c, const JournalRows& rows) {
  using R = JournalRows;
  QV_CHECK(write_rows(c, entry_texts(), 5, std::span<const R::Entry>(rows.entries),
                      [](Binder& b, const R::Entry& r) { b(r.voucher)(r.rev)(r.line)(r.ledger)(r.amount); }));
  QV_CHECK(write_rows(c, bill_texts(), 8, std::span<const R::Bill>(rows.bills), [](Binder& b, const R::Bill& r) {
    // The conversion to string_view is needed: a std::string converts equally well to string_view
    // and to optional<std::string>, so the plain call would be ambiguous.
    b(r.voucher)(r.rev)(r.line)(r.seq)(r.kind)(std::string_view(r.name))(r.amount)(r.due);
  }));
  QV_CHECK(write_rows(c, centre_texts(), 6, std::span<const R::Centre>(rows.centres),
                      [](Binder& b, const R::Centre& r) { b(r.voucher)(r.rev)(r.line)(r.seq)(r.centre)(r.amount); }));
  QV_CHECK(write_rows(c, item_texts(), 9, std::span<const R::Item>(rows.items), [](Binder& b, const R::Item& r) {
    b(r.voucher)(r.rev)(r.line)(r.item)(r.godown)(r.batch)(r.qty)(r.amount)(r.movement);
  }));
  QV_CHECK(write_rows(c, revision_texts(), 10, std::span<const R::Revision>(rows.revisions),
                      [](Binder& b, const R::Revision& r) {
                        b(r.voucher)(r.rev)(r.kind)(std::string_view(r.user))(std::string_view(r.date))(r.status)(
                            std::string_view(r.body))(std::string_view(r.changes))(r.in_books)(r.in_stock);
                      }));
  return {};
}

}  // namespace

// Clearing a vector keeps its capacity, so a JournalRows used again for the next batch need not
// allocate its arrays anew.
void JournalRows::clear() {
  entries.clear();
  bills.clear();
  centres.clear();
  items.clear();
  revisions.clear();
}

// The rows are emptied only after the statements have run, since the binds are given views into
// their strings.
BooksResult<void> write_journal_rows(Conn& c, JournalRows& rows) {
  auto written = write_all(c, rows);
  rows.clear();
  return written;
}

BooksResult<void> add_daily_rows(Conn& c, const std::vector<DailyRow>& rows) {
  return write_rows(c, daily_texts(), 4, std::span<const DailyRow>(rows),
                    [](Binder& b, const DailyRow& r) { b(r.ledger)(std::string_view(r.date))(r.debit)(r.credit); });
}

BooksResult<void> add_listed_rows(Conn& c, const std::vector<ListedRow>& rows) {
  return write_rows(c, listed_texts(), 11, std::span<const ListedRow>(rows), [](Binder& b, const ListedRow& r) {
    b(std::string_view(r.date))(r.voucher)(r.rev)(r.status)(r.type)(std::string_view(r.number))(r.first_ledger)(
        r.first_paise)(r.first_amount)(r.debit)(std::string_view(r.narration));
  });
}

// Date, number and lines are views here, so the texts they point into must outlive this call.
BooksResult<void> add_ledger_voucher_rows(Conn& c, const std::vector<LedgerVoucherRow>& rows) {
  return write_rows(c, ledger_voucher_texts(), 8, std::span<const LedgerVoucherRow>(rows),
                    [](Binder& b, const LedgerVoucherRow& r) {
                      b(r.ledger)(r.date)(r.voucher)(r.rev)(r.status)(r.type)(r.number)(r.lines);
                    });
}

BooksResult<void> add_item_epochs(Conn& c, const std::vector<std::pair<int64_t, int64_t>>& rows) {
  return write_rows(c, epoch_texts(), 2, std::span<const std::pair<int64_t, int64_t>>(rows), bind_pair);
}

BooksResult<void> add_stock_changes(Conn& c, const std::vector<std::pair<int64_t, int64_t>>& rows) {
  return write_rows(c, change_texts(), 2, std::span<const std::pair<int64_t, int64_t>>(rows), bind_pair);
}

}  // namespace storage
