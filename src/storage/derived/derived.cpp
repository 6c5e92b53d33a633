#include "storage/derived/derived.hpp"
#include "core/expected.hpp"
#include "storage/derived/voucher_rows.hpp"

#include <algorithm>
#include <array>
#include <climits>
#include <map>
#include <string>
#include <string_view>

#include "core/money.hpp"
#include "storage/derived/gstr1_parts.hpp"

namespace storage {

namespace {

// The triggers on `current_rev` read a voucher's old and new revision as the
// range between them: a voucher only moves from one revision to the next (the
// schema's own trigger refuses any other step), and a range is read straight
// from the key, where a list of the two values would have the engine build a
// temporary table each time the trigger runs. For the same reason they avoid
// lists made by sub-selects where a plain condition does.
//
// The new epoch is one more than the largest epoch of any item, so it differs
// from every epoch that an item ever had.
//
// The index on the epochs serves that largest epoch: without it every voucher
// with item lines reads the epoch of every item.
constexpr std::string_view kEpochs = R"sql(
CREATE TABLE IF NOT EXISTS stock_item_epochs (
  item_id INTEGER PRIMARY KEY,
  epoch INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS stock_item_epochs_epoch ON stock_item_epochs(epoch);
)sql";
constexpr std::string_view kEpochsTrigger =
    R"sql(CREATE TRIGGER stock_item_epochs_advance AFTER UPDATE OF current_rev ON vouchers
WHEN EXISTS (SELECT 1 FROM inventory_lines WHERE voucher_id = NEW.id AND rev BETWEEN OLD.current_rev AND NEW.current_rev)
BEGIN
  INSERT OR REPLACE INTO stock_item_epochs (item_id, epoch)
    SELECT DISTINCT l.item_id, (SELECT COALESCE(MAX(epoch), 0) + 1 FROM stock_item_epochs)
    FROM inventory_lines l WHERE l.voucher_id = NEW.id AND l.rev BETWEEN OLD.current_rev AND NEW.current_rev;
END)sql";

// The log of the vouchers whose stock moves changed: a row per voucher with
// item lines in its old or its new revision, with the sequence number of its
// last change, one more than every number before it. The row of voucher 0
// starts the log at a random number, made afresh whenever the log is made
// again, so that a reader that remembers where it read up to can tell its
// log from another one.
constexpr std::string_view kStockLog = R"sql(
CREATE TABLE IF NOT EXISTS stock_voucher_changes (
  voucher_id INTEGER PRIMARY KEY,
  seq INTEGER NOT NULL
);
CREATE INDEX IF NOT EXISTS stock_voucher_changes_seq ON stock_voucher_changes(seq);
)sql";
constexpr std::string_view kStockLogTrigger =
    R"sql(CREATE TRIGGER stock_voucher_changes_note AFTER UPDATE OF current_rev ON vouchers
WHEN EXISTS (SELECT 1 FROM inventory_lines WHERE voucher_id = NEW.id AND rev BETWEEN OLD.current_rev AND NEW.current_rev)
BEGIN
  INSERT OR REPLACE INTO stock_voucher_changes (voucher_id, seq)
    VALUES (NEW.id, (SELECT COALESCE(MAX(seq), 0) + 1 FROM stock_voucher_changes));
END)sql";

constexpr std::string_view kStockLogStart =
    "INSERT INTO stock_voucher_changes (voucher_id, seq) VALUES (0, abs(random() % 4611686018427387904))";

// The vouchers on each ledger by date: a row per ledger and voucher whose
// current revision has an entry line on it, with that revision, its status,
// and what a ledger account shows of the voucher: its type, its number (that
// of a first revision as given, of a later one from its body; none when the
// body does not hold it as a text) and every entry line as
// "ledger:paise" in line order, joined by commas. When a voucher moves to a
// new revision, the rows of its old one go and those of the new one come. (A
// voucher with two lines on a ledger gives its row twice: the second
// replaces the first with the same values. The revision is read once, then
// its lines.) The lines are joined in line order by a sub-select ordered by
// the line, not by an ordered aggregate, which SQLite reads only from 3.44
// on: the file's schema stays readable by the shells of older systems. The
// last three columns are empty in the rows of a build that kept only the
// first five; opening fills the table again (create_derived).
#define QV_LEDGER_VOUCHER_NUMBER(rev, body, given)                 \
  "CASE WHEN " rev " = 1 THEN " given " WHEN NOT json_valid(" body \
  ") THEN NULL\n"                                                  \
  "      WHEN json_type(" body ", '$.number') = 'text' THEN " body " ->> '$.number' END"
#define QV_LEDGER_VOUCHER_LINES(voucher, rev)                                                              \
  "(SELECT group_concat(x, ',') FROM (SELECT l.ledger_id || ':' || l.amount AS x FROM voucher_entries l\n" \
  "      WHERE l.voucher_id = " voucher " AND l.rev = " rev " ORDER BY l.line))"
constexpr std::string_view kLedgerVouchers =
    "CREATE TABLE IF NOT EXISTS ledger_vouchers (\n"
    "  ledger_id INTEGER NOT NULL,\n"
    "  date TEXT NOT NULL,\n"
    "  voucher_id INTEGER NOT NULL,\n"
    "  rev INTEGER NOT NULL,\n"
    "  status TEXT NOT NULL,\n"
    "  type_id INTEGER,\n"
    "  number TEXT,\n"
    "  lines TEXT,\n"
    "  PRIMARY KEY (ledger_id, date, voucher_id)\n"
    ") WITHOUT ROWID;\n";
// The columns a table made by an earlier build lacks, added to it.
constexpr std::pair<std::string_view, std::string_view> kLedgerVoucherColumns[] = {
    {"type_id", "ALTER TABLE ledger_vouchers ADD COLUMN type_id INTEGER"},
    {"number", "ALTER TABLE ledger_vouchers ADD COLUMN number TEXT"},
    {"lines", "ALTER TABLE ledger_vouchers ADD COLUMN lines TEXT"},
};
constexpr std::string_view kLedgerVouchersTrigger =
    "CREATE TRIGGER ledger_vouchers_refresh AFTER UPDATE OF current_rev ON vouchers\n"
    "BEGIN\n"
    "  DELETE FROM ledger_vouchers WHERE OLD.current_rev > 0 AND voucher_id = OLD.id\n"
    "    AND date = (SELECT date FROM voucher_revisions WHERE voucher_id = OLD.id AND rev = OLD.current_rev)\n"
    "    AND ledger_id IN (SELECT ledger_id FROM voucher_entries WHERE voucher_id = OLD.id AND rev = OLD.current_rev);\n"
    "  INSERT OR REPLACE INTO ledger_vouchers (ledger_id, date, voucher_id, rev, status, type_id, number, lines)\n"
    "    SELECT e.ledger_id, r.date, NEW.id, NEW.current_rev, r.status, NEW.type_id, r.number, r.lines\n"
    "    FROM (SELECT date, status,\n"
    "      " QV_LEDGER_VOUCHER_NUMBER("rev", "body", "NEW.number") " AS number,\n"
    "      " QV_LEDGER_VOUCHER_LINES("NEW.id", "NEW.current_rev") " AS lines\n"
    "      FROM voucher_revisions WHERE voucher_id = NEW.id AND rev = NEW.current_rev) r\n"
    "    CROSS JOIN voucher_entries e ON e.voucher_id = NEW.id AND e.rev = NEW.current_rev;\n"
    "END";

// Every row the table should hold: those of the current revisions.
constexpr std::string_view kLedgerVouchersAll =
    "SELECT DISTINCT e.ledger_id, r.date, e.voucher_id, e.rev, r.status, v.type_id,\n"
    "  " QV_LEDGER_VOUCHER_NUMBER("r.rev", "r.body", "v.number") ",\n"
    "  " QV_LEDGER_VOUCHER_LINES("e.voucher_id", "e.rev") "\n"
    "  FROM voucher_entries e\n"
    "  JOIN vouchers v ON v.id = e.voucher_id AND v.current_rev = e.rev\n"
    "  JOIN voucher_revisions r ON r.voucher_id = e.voucher_id AND r.rev = e.rev";

#undef QV_LEDGER_VOUCHER_NUMBER
#undef QV_LEDGER_VOUCHER_LINES

// The monthly sums follow every insert, update and delete of a daily row, so
// whoever writes the daily balances (the posting steps, a rebuild) keeps them.
// An update that keeps the row's ledger and date (all that posting does)
// moves the month's sums by the difference in one statement; one that moves
// the row takes it off its month and adds it to the other.
constexpr std::string_view kMonthly = R"sql(
CREATE TABLE IF NOT EXISTS ledger_monthly (
  ledger_id INTEGER NOT NULL,
  month TEXT NOT NULL,
  debit INTEGER NOT NULL,
  credit INTEGER NOT NULL,
  days INTEGER NOT NULL,
  PRIMARY KEY (ledger_id, month)
) WITHOUT ROWID;
)sql";

constexpr std::string_view kMonthlyInsertTrigger =
    R"sql(CREATE TRIGGER ledger_monthly_insert AFTER INSERT ON ledger_daily
BEGIN
  INSERT INTO ledger_monthly (ledger_id, month, debit, credit, days)
    VALUES (NEW.ledger_id, substr(NEW.date, 1, 7), NEW.debit, NEW.credit, 1)
    ON CONFLICT (ledger_id, month) DO UPDATE
      SET debit = debit + excluded.debit, credit = credit + excluded.credit, days = days + 1;
END)sql";
constexpr std::string_view kMonthlyUpdateTrigger =
    R"sql(CREATE TRIGGER ledger_monthly_update AFTER UPDATE ON ledger_daily
BEGIN
  UPDATE ledger_monthly SET debit = debit - OLD.debit + NEW.debit, credit = credit - OLD.credit + NEW.credit
    WHERE NEW.ledger_id = OLD.ledger_id AND NEW.date = OLD.date
      AND ledger_id = OLD.ledger_id AND month = substr(OLD.date, 1, 7);
  UPDATE ledger_monthly SET debit = debit - OLD.debit, credit = credit - OLD.credit, days = days - 1
    WHERE (NEW.ledger_id IS NOT OLD.ledger_id OR NEW.date IS NOT OLD.date)
      AND ledger_id = OLD.ledger_id AND month = substr(OLD.date, 1, 7);
  INSERT INTO ledger_monthly (ledger_id, month, debit, credit, days)
    SELECT NEW.ledger_id, substr(NEW.date, 1, 7), NEW.debit, NEW.credit, 1
    WHERE NEW.ledger_id IS NOT OLD.ledger_id OR NEW.date IS NOT OLD.date
    ON CONFLICT (ledger_id, month) DO UPDATE
      SET debit = debit + excluded.debit, credit = credit + excluded.credit, days = days + 1;
  DELETE FROM ledger_monthly WHERE (NEW.ledger_id IS NOT OLD.ledger_id OR NEW.date IS NOT OLD.date)
    AND ledger_id = OLD.ledger_id AND month = substr(OLD.date, 1, 7) AND days <= 0;
END)sql";
constexpr std::string_view kMonthlyDeleteTrigger =
    R"sql(CREATE TRIGGER ledger_monthly_delete AFTER DELETE ON ledger_daily
BEGIN
  UPDATE ledger_monthly SET debit = debit - OLD.debit, credit = credit - OLD.credit, days = days - 1
    WHERE ledger_id = OLD.ledger_id AND month = substr(OLD.date, 1, 7);
  DELETE FROM ledger_monthly WHERE ledger_id = OLD.ledger_id AND month = substr(OLD.date, 1, 7) AND days <= 0;
END)sql";

constexpr std::string_view kMonthlyFill =
    "INSERT INTO ledger_monthly (ledger_id, month, debit, credit, days)\n"
    "  SELECT ledger_id, substr(date, 1, 7), SUM(debit), SUM(credit), COUNT(*) FROM ledger_daily GROUP BY 1, 2";

// The bill totals of the names that a voucher's old or new revision
// allocates are computed again from the allocations, for every ledger, when
// the voucher moves to a new revision: a bill's figures are then always
// those of its allocations in the current revisions that count in the books.
// A new voucher only adds allocations, so every bill of its names keeps a
// group and the groups computed again replace the stored rows; only a voucher
// that moves from an earlier revision can leave a name without a group on a
// ledger, so only then are the stored rows of its names taken away first.
#define QV_BILL_GROUPS(insert, names)                                                                              \
  insert                                                                                                           \
      " INTO bill_totals (name, ledger_id, shown, first_date, last_date, due_date, pending)\n"                     \
      "  SELECT MIN(b.name), e.ledger_id, MIN(b.name), MIN(r.date), MAX(r.date), MIN(b.due_date), SUM(b.amount)\n" \
      "  FROM bill_allocations b\n"                                                                                \
      "  JOIN vouchers v ON v.id = b.voucher_id AND v.current_rev = b.rev\n"                                       \
      "  JOIN voucher_revisions r ON r.voucher_id = b.voucher_id AND r.rev = b.rev\n"                              \
      "  JOIN voucher_entries e ON e.voucher_id = b.voucher_id AND e.rev = b.rev AND e.line = b.line\n"            \
      "  WHERE " names                                                                                             \
      " r.in_books AND b.kind != 'OnAccount'\n"                                                                    \
      "  GROUP BY e.ledger_id, b.name"

// On Account allocations carry no bill (the store keeps them with an empty
// name) and have no totals: a voucher's On Account lines must not make the
// trigger group every On Account allocation of the books again.
#define QV_VOUCHER_BILL_NAMES                                                                                        \
  "(SELECT name FROM bill_allocations WHERE voucher_id = NEW.id AND rev BETWEEN OLD.current_rev AND NEW.current_rev" \
  " AND kind != 'OnAccount')"

constexpr std::string_view kBills =
    "CREATE TABLE IF NOT EXISTS bill_totals (\n"
    "  name TEXT NOT NULL COLLATE NOCASE,\n"
    "  ledger_id INTEGER NOT NULL,\n"
    "  shown TEXT NOT NULL,\n"
    "  first_date TEXT NOT NULL,\n"
    "  last_date TEXT NOT NULL,\n"
    "  due_date TEXT,\n"
    "  pending INTEGER NOT NULL,\n"
    "  PRIMARY KEY (name, ledger_id)\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX IF NOT EXISTS bill_totals_open ON bill_totals(last_date, first_date, due_date, pending, shown)\n"
    "  WHERE pending != 0;\n"
    "CREATE INDEX IF NOT EXISTS bill_totals_last ON bill_totals(last_date);\n";
constexpr std::string_view kBillsTrigger =
    "CREATE TRIGGER bill_totals_refresh AFTER UPDATE OF current_rev ON vouchers\n"
    "WHEN EXISTS " QV_VOUCHER_BILL_NAMES "\n"
    "BEGIN\n"
    "  DELETE FROM bill_totals WHERE OLD.current_rev > 0 AND name IN " QV_VOUCHER_BILL_NAMES ";\n"
    "  " QV_BILL_GROUPS("INSERT OR REPLACE", "b.name IN " QV_VOUCHER_BILL_NAMES " AND") ";\n"
    "END";

constexpr std::string_view kBillsFill = QV_BILL_GROUPS("INSERT", "");

// The bills named by a batch of new vouchers, ids ?1 to ?2 (each at its
// first revision, derive_new_vouchers), grouped again once for the batch:
// new vouchers only add allocations, as above.
constexpr std::string_view kBillsNew = QV_BILL_GROUPS(
    "INSERT OR REPLACE",
    "b.name IN (SELECT name FROM bill_allocations WHERE voucher_id BETWEEN ?1 AND ?2 AND kind != 'OnAccount') AND");

#undef QV_BILL_GROUPS
#undef QV_VOUCHER_BILL_NAMES

constexpr std::string_view kMonthlyObjects =
    "'ledger_monthly', 'ledger_monthly_insert', 'ledger_monthly_update', 'ledger_monthly_delete'";
constexpr int64_t kMonthlyCount = 4;
constexpr std::string_view kBillObjects =
    "'bill_totals', 'bill_totals_open', 'bill_totals_last', 'bill_totals_refresh'";
constexpr int64_t kBillCount = 4;
constexpr std::string_view kStockLogObjects =
    "'stock_voucher_changes', 'stock_voucher_changes_seq', 'stock_voucher_changes_note'";
constexpr int64_t kStockLogCount = 3;
constexpr std::string_view kLedgerVoucherObjects = "'ledger_vouchers', 'ledger_vouchers_refresh'";
constexpr int64_t kLedgerVoucherCount = 2;

// The kept stock values: per item the stamp its values were written with,
// per item and day its closing value. The opening stock's row has the date ''.
constexpr std::string_view kStockValues =
    "CREATE TABLE IF NOT EXISTS stock_value_items (\n"
    "  item_id INTEGER PRIMARY KEY,\n"
    "  epoch INTEGER NOT NULL,\n"
    "  books_from TEXT NOT NULL,\n"
    "  data TEXT NOT NULL,\n"
    "  days INTEGER NOT NULL\n"
    ");\n"
    "CREATE TABLE IF NOT EXISTS stock_value_days (\n"
    "  item_id INTEGER NOT NULL,\n"
    "  date TEXT NOT NULL,\n"
    "  epoch INTEGER NOT NULL,\n"
    "  value INTEGER NOT NULL,\n"
    "  PRIMARY KEY (item_id, date)\n"
    ") WITHOUT ROWID;\n";
constexpr std::string_view kStockValueObjects = "'stock_value_items', 'stock_value_days'";
constexpr int64_t kStockValueCount = 2;

// The revisions by date: the lists of a period (the day book, the register,
// the returns) read the current revisions of its days through it.
constexpr std::string_view kRevisionDates =
    "CREATE INDEX IF NOT EXISTS voucher_revisions_date ON voucher_revisions(date)";

// The revisions' stock columns: the stock moves read whether a revision moves
// stock and its date from it, not from the table's rows with their bodies.
constexpr std::string_view kRevisionStock =
    "CREATE INDEX IF NOT EXISTS voucher_revisions_stock ON voucher_revisions(voucher_id, rev, in_stock, date)";

// The notes by number and party: a row per revision of a Delivery Note or a
// Receipt Note that is not cancelled, with its base kind, number, party
// (NULL for none) and status, written when the revision is sealed; the
// revisions are never changed, so neither are their rows. Joined with the
// vouchers' current revisions they give the notes as they stand. The posting
// checks find a note by kind and number, what is left to invoice finds a
// party's notes, each through its index.
constexpr std::string_view kNoteNumbers =
    "CREATE TABLE IF NOT EXISTS note_numbers (\n"
    "  voucher_id INTEGER NOT NULL,\n"
    "  rev INTEGER NOT NULL,\n"
    "  base TEXT NOT NULL,\n"
    "  number TEXT NOT NULL,\n"
    "  party_id INTEGER,\n"
    "  status TEXT NOT NULL,\n"
    "  PRIMARY KEY (voucher_id, rev)\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX IF NOT EXISTS note_numbers_number ON note_numbers(base, number);\n"
    "CREATE INDEX IF NOT EXISTS note_numbers_party ON note_numbers(base, party_id);\n";
#define QV_NOTE_NUMBERS_OF(rev_table, where)                                            \
  "SELECT " rev_table ".voucher_id, " rev_table ".rev, t.base, json_extract(" rev_table \
  ".body, '$.number'),\n"                                                               \
  "    json_extract(" rev_table ".body, '$.party'), " rev_table                         \
  ".status\n"                                                                           \
  "    FROM vouchers v JOIN voucher_types t ON t.id = v.type_id\n"                      \
  "    WHERE " where " AND t.base IN ('DeliveryNote', 'ReceiptNote')"
constexpr std::string_view kNoteNumbersTrigger =
    "CREATE TRIGGER note_numbers_add AFTER INSERT ON voucher_revisions\n"
    "WHEN NEW.status != 'Cancelled'\n"
    "BEGIN\n"
    "  INSERT OR REPLACE INTO note_numbers (voucher_id, rev, base, number, party_id, status)\n"
    "    " QV_NOTE_NUMBERS_OF("NEW", "v.id = NEW.voucher_id") ";\n"
    "END";
// Every row the table should hold.
constexpr std::string_view kNoteNumbersAll =
    "SELECT r.voucher_id, r.rev, t.base, json_extract(r.body, '$.number'), json_extract(r.body, '$.party'), r.status\n"
    "  FROM voucher_revisions r JOIN vouchers v ON v.id = r.voucher_id JOIN voucher_types t ON t.id = v.type_id\n"
    "  WHERE r.status != 'Cancelled' AND t.base IN ('DeliveryNote', 'ReceiptNote')";
#undef QV_NOTE_NUMBERS_OF

// The tracked item lines: a row per item line that carries a tracking
// reference (a Delivery or Receipt Note's number; only Sales and Purchase
// lines do) in a Posted revision, with its 1-based place among the item lines,
// the reference without the white space around it and the party the invoice
// names (NULL when it names none and its entries give its party), written
// when the revision is sealed and never changed. The item and quantity are
// the line's row of `inventory_lines`. The checks of a note's invoices find the lines
// that carry its number through the index.
constexpr std::string_view kTrackedLines =
    "CREATE TABLE IF NOT EXISTS tracked_lines (\n"
    "  voucher_id INTEGER NOT NULL,\n"
    "  rev INTEGER NOT NULL,\n"
    "  line INTEGER NOT NULL,\n"
    "  number TEXT NOT NULL,\n"
    "  party_id INTEGER,\n"
    "  PRIMARY KEY (voucher_id, rev, line)\n"
    ") WITHOUT ROWID;\n"
    "CREATE INDEX IF NOT EXISTS tracked_lines_number ON tracked_lines(number);\n";
#define QV_TRACKED_OF(body) "json_each(" body ", '$.inventory') j WHERE json_type(j.value, '$.tracking') = 'text'"
#define QV_TRACKED_NUMBER "trim(json_extract(j.value, '$.tracking'), ' ' || char(9, 10, 11, 12, 13))"
constexpr std::string_view kTrackedLinesTrigger =
    "CREATE TRIGGER tracked_lines_add AFTER INSERT ON voucher_revisions\n"
    "WHEN NEW.status = 'Posted' AND instr(NEW.body, '\"tracking\"') > 0\n"
    "BEGIN\n"
    "  INSERT OR REPLACE INTO tracked_lines (voucher_id, rev, line, number, party_id)\n"
    "    SELECT NEW.voucher_id, NEW.rev, j.key + 1, " QV_TRACKED_NUMBER ", json_extract(NEW.body, '$.party')\n"
    "    FROM " QV_TRACKED_OF("NEW.body") ";\n"
    "END";
constexpr std::string_view kTrackedLinesAll =
    "SELECT r.voucher_id, r.rev, j.key + 1, " QV_TRACKED_NUMBER
    ", json_extract(r.body, '$.party')\n"
    "  FROM voucher_revisions r, " QV_TRACKED_OF("r.body") " AND r.status = 'Posted'";
#undef QV_TRACKED_OF
#undef QV_TRACKED_NUMBER

constexpr std::string_view kNoteLinkObjects =
    "'note_numbers', 'note_numbers_number', 'note_numbers_party', 'note_numbers_add', 'tracked_lines', "
    "'tracked_lines_number', 'tracked_lines_add'";
constexpr int64_t kNoteLinkCount = 7;

// What the rows of a derived table need when the table was made now, or
// when a trigger that keeps it was missing or had a text that is not this
// build's (one another build wrote, whose rows this build cannot vouch for):
// to be made again from what they are derived from.
enum class Refill { Epochs, Monthly, Bills, LedgerVouchers, StockLog, VoucherRows, NoteLinks };
constexpr std::size_t kRefills = 7;

// The objects that keep each kind of rows (tables, indexes and triggers; the
// epochs by their trigger alone), and how many they are.
struct KeptBy {
  Refill refill;
  std::string_view objects;
  int64_t count;
};
constexpr KeptBy kKeptBy[] = {
    {Refill::Epochs, "'stock_item_epochs_advance'", 1},
    {Refill::Monthly, kMonthlyObjects, kMonthlyCount},
    {Refill::Bills, kBillObjects, kBillCount},
    {Refill::LedgerVouchers, kLedgerVoucherObjects, kLedgerVoucherCount},
    {Refill::StockLog, kStockLogObjects, kStockLogCount},
    {Refill::VoucherRows, kVoucherRowsObjects, kVoucherRowsCount},
    {Refill::NoteLinks, kNoteLinkObjects, kNoteLinkCount},
};

// The triggers that keep the derived tables, each as SQLite keeps its text in
// the schema (the statement that made it, without IF NOT EXISTS and the
// closing semicolon), so that a file's trigger can be told from this build's,
// with the rows it keeps.
struct DerivedTrigger {
  std::string_view name;
  std::string_view sql;
  Refill keeps;
};
constexpr DerivedTrigger kTriggers[] = {
    {"stock_item_epochs_advance", kEpochsTrigger, Refill::Epochs},
    {"ledger_monthly_insert", kMonthlyInsertTrigger, Refill::Monthly},
    {"ledger_monthly_update", kMonthlyUpdateTrigger, Refill::Monthly},
    {"ledger_monthly_delete", kMonthlyDeleteTrigger, Refill::Monthly},
    {"bill_totals_refresh", kBillsTrigger, Refill::Bills},
    {"ledger_vouchers_refresh", kLedgerVouchersTrigger, Refill::LedgerVouchers},
    {"stock_voucher_changes_note", kStockLogTrigger, Refill::StockLog},
    {"voucher_rows_refresh", kVoucherRowsTrigger, Refill::VoucherRows},
    {"voucher_rows_mend", kVoucherRowsMendTrigger, Refill::VoucherRows},
    {"note_numbers_add", kNoteNumbersTrigger, Refill::NoteLinks},
    {"tracked_lines_add", kTrackedLinesTrigger, Refill::NoteLinks},
};

using Refills = std::array<bool, kRefills>;
bool& of(Refills& r, Refill which) { return r[static_cast<std::size_t>(which)]; }

// Makes each derived trigger the file lacks, and makes again each one whose
// text differs from this build's, marking the rows it keeps for a refill.
// Inside the caller's transaction, so a trigger is never missing for a moment.
BooksResult<void> make_triggers(Conn& c, Refills& refills) {
  for (const DerivedTrigger& t : kTriggers) {
    QV_TRY(stored, query_one<std::string>(c, "SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?1",
                                          read_text, t.name));
    if (stored && *stored == t.sql) continue;
    if (stored) QV_CHECK(db(c.exec("DROP TRIGGER " + std::string(t.name))));
    QV_CHECK(db(c.exec(t.sql)));
    of(refills, t.keeps) = true;
  }
  return {};
}

// How many of the named tables, indexes and triggers the file has.
BooksResult<int64_t> present(Conn& c, std::string_view names) {
  return query_int(c, "SELECT COUNT(*) FROM sqlite_master WHERE name IN (" + std::string(names) + ")");
}

// The share of a conversion done, told as its steps go. Each step weighs
// what it reads in vouchers' worth of work (measured on a large company:
// the rows of the vouchers on each ledger cost the most); a step over the
// vouchers tells each range of them it has done, so the share moves evenly
// through the long steps. The share told stays below 100 until the work is
// committed.
class Meter {
 public:
  explicit Meter(const ConversionProgress& tell) : tell_(tell) {}
  void plan(int64_t weight) { total_ += weight; }
  // Adds `weight` to the work done and tells the share when it moved;
  // `Storage` kConversionStopped when the one told asks to stop.
  BooksResult<void> done(int64_t weight) {
    done_ += weight;
    if (!tell_ || total_ <= 0) return {};
    const int share = static_cast<int>(std::min<int64_t>(99, done_ * 100 / total_));
    if (share == told_) return {};
    told_ = share;
    if (!tell_(share)) return std::unexpected(BooksError::storage(std::string(kConversionStopped)));
    return {};
  }

 private:
  const ConversionProgress& tell_;
  int64_t total_ = 0;
  int64_t done_ = 0;
  int told_ = 0;
};

// The weight of each kind of rows per voucher of the file.
int64_t weight_per_voucher(Refill r) {
  switch (r) {
    case Refill::LedgerVouchers:
      return 8;
    case Refill::VoucherRows:
      return 5;
    case Refill::NoteLinks:
      return 2;
    case Refill::Monthly:
    case Refill::Bills:
      return 1;
    case Refill::Epochs:
    case Refill::StockLog:
      return 0;
  }
  return 0;
}

// How many ranges a step over the vouchers is cut into.
constexpr int64_t kRanges = 64;

// Runs `write` (a statement whose ?1 and ?2 are the first and last voucher
// id of a range) over every voucher, range by range, each range telling
// `meter` its part of `weight`.
BooksResult<void> over_vouchers(Conn& c, std::string_view write, Meter& meter, int64_t weight) {
  struct Ids {
    int64_t first = 0, last = 0;
  };
  QV_TRY(ids, query_one<Ids>(c, "SELECT MIN(id), MAX(id) FROM vouchers WHERE id IS NOT NULL",
                             [](const sql::Stmt& s) -> BooksResult<Ids> {
                               return Ids{s.int64(0), s.int64(1)};
                             }));
  int64_t told = 0;
  if (ids && ids->first <= ids->last) {
    const __int128 span = static_cast<__int128>(ids->last) - ids->first + 1;
    const __int128 step = std::max<__int128>(1, (span + kRanges - 1) / kRanges);
    for (__int128 from = ids->first; from <= ids->last; from += step) {
      const auto first = static_cast<int64_t>(from);
      const auto last = static_cast<int64_t>(std::min<__int128>(ids->last, from + step - 1));
      QV_CHECK(exec(c, write, first, last));
      const auto now = static_cast<int64_t>(weight * (static_cast<__int128>(last) - ids->first + 1) / span);
      QV_CHECK(meter.done(now - told));
      told = now;
    }
  }
  return meter.done(weight - told);
}

const ConversionProgress kUntold;

// The rows of one kind made again from what they derive from.
BooksResult<void> refill(Conn& c, Refill r, Meter& meter, int64_t weight) {
  switch (r) {
    case Refill::Epochs:
      // Moves may have changed while the trigger was missing: every item gets a
      // new epoch, so no valuation made before is trusted again. The kept stock
      // values were stamped with epochs that a table made again may give out
      // again: they go too.
      QV_CHECK(exec(c,
                    "INSERT OR REPLACE INTO stock_item_epochs (item_id, epoch)\n"
                    "  SELECT id, (SELECT COALESCE(MAX(epoch), 0) + 1 FROM stock_item_epochs) FROM stock_items"));
      QV_CHECK(clear_stock_values(c));
      break;
    case Refill::Monthly:
      QV_CHECK(exec(c, "DELETE FROM ledger_monthly"));
      QV_CHECK(exec(c, kMonthlyFill));
      break;
    case Refill::Bills:
      QV_CHECK(exec(c, "DELETE FROM bill_totals"));
      QV_CHECK(exec(c, kBillsFill));
      break;
    case Refill::LedgerVouchers:
      QV_CHECK(exec(c, "DELETE FROM ledger_vouchers"));
      return over_vouchers(c,
                           "INSERT INTO ledger_vouchers (ledger_id, date, voucher_id, rev, status, type_id, number, "
                           "lines)\n" +
                               std::string(kLedgerVouchersAll) + "\n  WHERE e.voucher_id BETWEEN ?1 AND ?2",
                           meter, weight);
    case Refill::StockLog:
      // What the log holds may not be every change: it starts afresh.
      QV_CHECK(restart_stock_log(c));
      break;
    case Refill::VoucherRows:
      QV_CHECK(exec(c, "DELETE FROM voucher_rows"));
      return over_vouchers(c, std::string(kVoucherRowsWrite) + "  WHERE v.id BETWEEN ?1 AND ?2", meter, weight);
    case Refill::NoteLinks: {
      QV_CHECK(exec(c, "DELETE FROM note_numbers"));
      QV_CHECK(exec(c, "DELETE FROM tracked_lines"));
      const std::string notes = "INSERT INTO note_numbers (voucher_id, rev, base, number, party_id, status)\n" +
                                std::string(kNoteNumbersAll) + " AND r.voucher_id BETWEEN ?1 AND ?2";
      QV_CHECK(over_vouchers(c, notes, meter, weight / 2));
      const std::string lines = "INSERT INTO tracked_lines (voucher_id, rev, line, number, party_id)\n" +
                                std::string(kTrackedLinesAll) + " AND r.voucher_id BETWEEN ?1 AND ?2";
      return over_vouchers(c, lines, meter, weight - weight / 2);
    }
  }
  return meter.done(weight);
}

BooksResult<void> refill(Conn& c, Refill r) {
  Meter silent(kUntold);
  return refill(c, r, silent, 0);
}

}  // namespace

BooksResult<void> create_derived(Conn& c, const ConversionProgress& progress) {
  // A table made now, or one whose triggers were missing for a while, is
  // filled again from what it is derived from.
  Refills refills{};
  for (const KeptBy& k : kKeptBy) {
    QV_TRY(n, present(c, k.objects));
    of(refills, k.refill) = n != k.count;
  }
  QV_CHECK(db(c.exec(kEpochs)));
  QV_CHECK(db(c.exec(kMonthly)));
  QV_CHECK(db(c.exec(kBills)));
  QV_CHECK(db(c.exec(kLedgerVouchers)));
  // The rows of a table that lacked the columns of what a ledger account
  // shows lack them too.
  for (const auto& [column, add] : kLedgerVoucherColumns) {
    QV_TRY(has, query_int(c, "SELECT COUNT(*) FROM pragma_table_info('ledger_vouchers') WHERE name = ?1", column));
    if (has != 0) continue;
    QV_CHECK(db(c.exec(add)));
    of(refills, Refill::LedgerVouchers) = true;
  }
  QV_CHECK(db(c.exec(kStockLog)));
  QV_CHECK(db(c.exec(kStockValues)));
  QV_CHECK(db(c.exec(kVoucherRowsTable)));
  QV_CHECK(db(c.exec(kNoteNumbers)));
  QV_CHECK(db(c.exec(kTrackedLines)));
  QV_CHECK(make_triggers(c, refills));
  QV_CHECK(db(c.exec(kRevisionDates)));
  QV_CHECK(db(c.exec(kRevisionStock)));
  QV_CHECK(create_gstr1_parts(c));

  if (std::none_of(refills.begin(), refills.end(), [](bool r) { return r; })) return {};
  Meter meter(progress);
  QV_TRY(vouchers, query_int(c, "SELECT COUNT(*) FROM vouchers"));
  for (std::size_t i = 0; i < kRefills; ++i)
    if (refills[i]) meter.plan(weight_per_voucher(static_cast<Refill>(i)) * vouchers);
  for (std::size_t i = 0; i < kRefills; ++i)
    if (refills[i]) {
      const auto r = static_cast<Refill>(i);
      QV_CHECK(refill(c, r, meter, weight_per_voucher(r) * vouchers));
    }
  return {};
}

BooksResult<void> refill_monthly(Conn& c) { return refill(c, Refill::Monthly); }

BooksResult<void> refill_bill_totals(Conn& c) { return refill(c, Refill::Bills); }

BooksResult<void> refill_ledger_vouchers(Conn& c) { return refill(c, Refill::LedgerVouchers); }

BooksResult<void> refill_note_links(Conn& c) { return refill(c, Refill::NoteLinks); }

BooksResult<bool> note_links_kept(Conn& c) {
  QV_TRY(n, present(c, kNoteLinkObjects));
  return n == kNoteLinkCount;
}

BooksResult<void> note_new_voucher(NewVoucherRows& rows, const core::voucher::Voucher& v) {
  QV_TRY(listed, listed_row(v));
  rows.listed.push_back(std::move(listed));
  std::string& lines = rows.lines.emplace_back();
  for (const auto& e : v.draft.entries) {
    rows.on_ledgers.push_back({e.ledger.value(), v.draft.date.days(), rows.listed.size() - 1});
    // The amounts are whole paise: listed_row above has checked them.
    if (!lines.empty()) lines += ',';
    lines += std::to_string(e.ledger.value());
    lines += ':';
    lines += std::to_string(core::money::to_paise(e.amount).value_or(0));
  }
  if (!v.draft.inventory.empty()) {
    std::vector<int64_t> items;
    items.reserve(v.draft.inventory.size());
    for (const auto& l : v.draft.inventory) items.push_back(l.item.value());
    rows.moved.emplace_back(v.id.value(), std::move(items));
  }
  return {};
}

BooksResult<void> derive_new_vouchers(Conn& c, core::VoucherId first, core::VoucherId last,
                                      const NewVoucherRows& rows) {
  // The rows the triggers on `current_rev` would have left, voucher by
  // voucher in id order: the k-th voucher of the batch with item lines gives
  // its items the largest epoch before the batch plus k, and itself the
  // log's last number before the batch plus k; an item keeps the epoch of
  // the last voucher that moved it.
  if (!rows.moved.empty()) {
    QV_TRY(epoch, query_int(c, "SELECT COALESCE(MAX(epoch), 0) FROM stock_item_epochs"));
    QV_TRY(seq, query_int(c, "SELECT COALESCE(MAX(seq), 0) FROM stock_voucher_changes"));
    const auto count = static_cast<int64_t>(rows.moved.size());
    if (epoch > INT64_MAX - count || seq > INT64_MAX - count)
      return std::unexpected(BooksError::storage("stock epochs beyond the 64-bit range"));
    std::map<int64_t, int64_t> epochs;  // by item, in item order
    std::vector<std::pair<int64_t, int64_t>> changes;
    changes.reserve(rows.moved.size());
    int64_t k = 0;
    for (const auto& [voucher, items] : rows.moved) {
      ++k;
      for (const int64_t item : items) epochs[item] = epoch + k;
      changes.emplace_back(voucher, seq + k);
    }
    QV_CHECK(add_item_epochs(c, std::vector<std::pair<int64_t, int64_t>>(epochs.begin(), epochs.end())));
    QV_CHECK(add_stock_changes(c, changes));
  }
  // A row per ledger and voucher, written in the table's key order (ledger,
  // date, voucher: the places in `listed` follow the voucher ids), so that
  // each row goes next to the one before it; a voucher with two lines on a
  // ledger gives its row once.
  std::vector<NewVoucherRows::OnLedger> order = rows.on_ledgers;
  std::sort(order.begin(), order.end());
  order.erase(std::unique(order.begin(), order.end()), order.end());
  std::vector<LedgerVoucherRow> on_ledgers;
  on_ledgers.reserve(order.size());
  for (const auto& l : order) {
    const ListedRow& v = rows.listed[l.place];
    on_ledgers.push_back({l.ledger, v.date, v.voucher, v.rev, v.status, v.type, v.number, rows.lines[l.place]});
  }
  QV_CHECK(add_ledger_voucher_rows(c, on_ledgers));
  QV_CHECK(exec(c, kBillsNew, first.value(), last.value()));
  QV_CHECK(add_listed_rows(c, rows.listed));
  QV_CHECK(drop_gstr1_parts_of(c, first, last));
  return {};
}

BooksResult<void> restart_stock_log(Conn& c) {
  QV_CHECK(exec(c, "DELETE FROM stock_voucher_changes"));
  QV_CHECK(exec(c, kStockLogStart));
  return {};
}

BooksResult<bool> derived_current(Conn& c) {
  // create_derived on a connection that may not write: a file that has every
  // derived object as this build makes it gives it nothing to write, and
  // any write it tries fails. Nothing is kept either way.
  QV_CHECK(db(c.exec("PRAGMA query_only = 1")));
  BooksResult<void> looked = db(c.exec("BEGIN DEFERRED"));
  if (looked) looked = create_derived(c);
  if (!c.autocommit()) (void)c.exec("ROLLBACK");
  QV_CHECK(db(c.exec("PRAGMA query_only = 0")));
  return looked.has_value();
}

BooksResult<void> ensure_derived(Conn& c, const ConversionProgress& progress) {
  QV_TRY(current, derived_current(c));
  if (current) return {};
  QV_CHECK(begin_write(c));
  BooksResult<void> r;
  if (progress && !progress(0)) r = std::unexpected(BooksError::storage(std::string(kConversionStopped)));
  if (r) r = create_derived(c, progress);
  if (r) r = db(c.exec("COMMIT"));
  if (!r && !c.autocommit()) (void)c.exec("ROLLBACK");
  if (r && progress) progress(100);
  return r;
}

BooksResult<std::optional<std::unordered_map<core::StockItemId, int64_t>>> stock_item_epochs(Conn& c) {
  using Epochs = std::unordered_map<core::StockItemId, int64_t>;
  QV_TRY(kept, query_int(c,
                         "SELECT COUNT(*) FROM sqlite_master WHERE (type = 'table' AND name = 'stock_item_epochs') "
                         "OR (type = 'trigger' AND name = 'stock_item_epochs_advance' AND tbl_name = 'vouchers')"));
  if (kept != 2) return std::optional<Epochs>{};
  struct Row {
    core::StockItemId item;
    int64_t epoch;
  };
  QV_TRY(rows,
         query_all<Row>(c, "SELECT item_id, epoch FROM stock_item_epochs", [](const sql::Stmt& s) -> BooksResult<Row> {
           return Row{core::StockItemId{s.int64(0)}, s.int64(1)};
         }));
  Epochs out;
  out.reserve(rows.size());
  for (const Row& r : rows) out.emplace(r.item, r.epoch);
  return std::optional<Epochs>{std::move(out)};
}

BooksResult<bool> monthly_kept(Conn& c) {
  QV_TRY(n, present(c, kMonthlyObjects));
  return n == kMonthlyCount;
}

BooksResult<bool> bill_totals_kept(Conn& c) {
  QV_TRY(n, present(c, kBillObjects));
  return n == kBillCount;
}

BooksResult<std::optional<StockLog>> stock_log(Conn& c) {
  QV_TRY(n, present(c, kStockLogObjects));
  if (n != kStockLogCount) return std::optional<StockLog>{};
  QV_TRY(start, query_one<int64_t>(c, "SELECT seq FROM stock_voucher_changes WHERE voucher_id = 0",
                                   [](const sql::Stmt& s) -> BooksResult<int64_t> { return s.int64(0); }));
  if (!start) return std::optional<StockLog>{};
  QV_TRY(last, query_int(c, "SELECT MAX(seq) FROM stock_voucher_changes"));
  return std::optional<StockLog>{StockLog{*start, last}};
}

BooksResult<std::vector<core::VoucherId>> stock_changes_after(Conn& c, int64_t seq) {
  return query_all<core::VoucherId>(
      c, "SELECT voucher_id FROM stock_voucher_changes WHERE seq > ?1 AND voucher_id != 0",
      [](const sql::Stmt& s) -> BooksResult<core::VoucherId> { return core::VoucherId{s.int64(0)}; }, seq);
}

BooksResult<int64_t> stock_change_count_after(Conn& c, int64_t seq) {
  return query_int(c, "SELECT COUNT(*) FROM stock_voucher_changes WHERE seq > ?1 AND voucher_id != 0", seq);
}

BooksResult<bool> revision_stock_kept(Conn& c) {
  QV_TRY(n, present(c, "'voucher_revisions_stock'"));
  return n == 1;
}

BooksResult<bool> stock_values_kept(Conn& c) {
  QV_TRY(n, present(c, kStockValueObjects));
  return n == kStockValueCount;
}

namespace {

std::string day_text(const std::optional<core::Date>& date) { return date ? date->iso() : std::string(); }

}  // namespace

BooksResult<std::unordered_map<core::StockItemId, std::vector<StockValueDay>>> current_stock_values(
    Conn& c, const std::unordered_map<core::StockItemId, int64_t>& epochs, core::Date books_from,
    std::optional<core::StockItemId> item) {
  std::unordered_map<core::StockItemId, std::vector<StockValueDay>> out;
  QV_TRY(kept, stock_values_kept(c));
  if (!kept) return out;
  // The stamps that make an item's rows current: the item's epoch now, and
  // how many day rows it wrote.
  struct Stamp {
    int64_t epoch = 0;
    int64_t days = 0;
    bool readable = true;
  };
  std::unordered_map<core::StockItemId, Stamp> stamps;
  auto read_stamp = [&](const sql::Stmt& s) -> BooksResult<bool> {
    const core::StockItemId id{s.int64(0)};
    auto e = epochs.find(id);
    const int64_t epoch = e == epochs.end() ? 0 : e->second;
    if (s.int64(1) == epoch) stamps.emplace(id, Stamp{epoch, s.int64(2)});
    return true;
  };
  constexpr std::string_view kStamps =
      "SELECT h.item_id, h.epoch, h.days FROM stock_value_items h JOIN stock_items i ON i.id = h.item_id\n"
      "  WHERE h.books_from = ?1 AND h.data = i.data";
  if (item)
    QV_CHECK(query_all<bool>(c, std::string(kStamps) + " AND h.item_id = ?2", read_stamp,
                             stock_values_basis(books_from), *item));
  else QV_CHECK(query_all<bool>(c, kStamps, read_stamp, stock_values_basis(books_from)));
  if (stamps.empty()) return out;

  auto read_day = [&](const sql::Stmt& s) -> BooksResult<bool> {
    const core::StockItemId id{s.int64(0)};
    auto stamp = stamps.find(id);
    if (stamp == stamps.end() || s.int64(2) != stamp->second.epoch) return true;
    std::vector<StockValueDay>& days = out[id];
    if (days.empty()) days.reserve(static_cast<std::size_t>(std::max<int64_t>(stamp->second.days, 0)));
    const std::string text = s.text(1);
    StockValueDay d{std::nullopt, s.int64(3)};
    if (!text.empty()) {
      auto date = core::Date::parse_iso(text);
      if (date) d.date = *date;
      else stamp->second.readable = false;
    }
    days.push_back(d);
    return true;
  };
  if (item)
    QV_CHECK(
        query_all<bool>(c, "SELECT item_id, date, epoch, value FROM stock_value_days WHERE item_id = ?1 ORDER BY date",
                        read_day, *item));
  else
    QV_CHECK(query_all<bool>(c, "SELECT item_id, date, epoch, value FROM stock_value_days ORDER BY item_id, date",
                             read_day));
  // An item none of whose rows is there has none to give: current only when
  // it wrote none.
  for (const auto& [id, stamp] : stamps)
    if (stamp.days == 0 && stamp.readable) out.try_emplace(id);
  std::erase_if(out, [&](const auto& kv) {
    const Stamp& stamp = stamps.at(kv.first);
    return !stamp.readable || static_cast<int64_t>(kv.second.size()) != stamp.days;
  });
  return out;
}

// Godown transfers valued at cost: the second form.
std::string stock_values_basis(core::Date books_from) { return books_from.iso() + " valued 2"; }

BooksResult<void> keep_stock_values(Conn& c, core::StockItemId item, int64_t epoch, core::Date books_from,
                                    std::span<const StockValueDay> days) {
  QV_CHECK(exec(c, "DELETE FROM stock_value_days WHERE item_id = ?1", item));
  for (const StockValueDay& d : days)
    QV_CHECK(exec(c, "INSERT INTO stock_value_days (item_id, date, epoch, value) VALUES (?1, ?2, ?3, ?4)", item,
                  day_text(d.date), epoch, d.value));
  QV_CHECK(exec(c,
                "INSERT OR REPLACE INTO stock_value_items (item_id, epoch, books_from, data, days)\n"
                "  SELECT id, ?2, ?3, data, ?4 FROM stock_items WHERE id = ?1",
                item, epoch, stock_values_basis(books_from), static_cast<int64_t>(days.size())));
  return {};
}

BooksResult<std::unordered_map<core::StockItemId, StoredStockValues>> stored_stock_values(Conn& c) {
  std::unordered_map<core::StockItemId, StoredStockValues> out;
  QV_TRY(kept, stock_values_kept(c));
  if (!kept) return out;
  QV_CHECK(
      query_all<bool>(c,
                      "SELECT h.item_id, h.epoch, h.books_from, h.data IS i.data, h.days FROM stock_value_items h\n"
                      "  LEFT JOIN stock_items i ON i.id = h.item_id",
                      [&](const sql::Stmt& s) -> BooksResult<bool> {
                        StoredStockValues& v = out[core::StockItemId{s.int64(0)}];
                        v.epoch = s.int64(1);
                        v.books_from = s.text(2);
                        v.same_definition = s.int64(3) != 0;
                        v.days = s.int64(4);
                        return true;
                      }));
  QV_CHECK(query_all<bool>(c, "SELECT item_id, date, epoch, value FROM stock_value_days ORDER BY item_id, date",
                           [&](const sql::Stmt& s) -> BooksResult<bool> {
                             out[core::StockItemId{s.int64(0)}].rows.push_back({s.text(1), s.int64(2), s.int64(3)});
                             return true;
                           }));
  return out;
}

BooksResult<void> clear_stock_values(Conn& c) {
  QV_TRY(kept, stock_values_kept(c));
  if (!kept) return {};
  QV_CHECK(exec(c, "DELETE FROM stock_value_days"));
  QV_CHECK(exec(c, "DELETE FROM stock_value_items"));
  return {};
}

BooksResult<bool> ledger_vouchers_kept(Conn& c) {
  QV_TRY(n, present(c, kLedgerVoucherObjects));
  return n == kLedgerVoucherCount;
}

namespace {

using engine::balances::Day;
using engine::balances::Mismatch;

Day signed_day(int64_t pending) { return pending >= 0 ? Day{pending, 0} : Day{0, -pending}; }

core::Date date_or_epoch(const std::optional<std::string>& text) {
  if (text)
    if (auto d = core::Date::parse_iso(*text)) return *d;
  return core::Date::from_days(0);
}

// Each month whose stored sums differ from the sums of its daily rows.
constexpr std::string_view kMonthlyCheck =
    "SELECT ledger_id, month, SUM(sd), SUM(sc), SUM(rd), SUM(rc) FROM (\n"
    "  SELECT ledger_id, month, debit AS sd, credit AS sc, days AS sn, 0 AS rd, 0 AS rc, 0 AS rn FROM ledger_monthly\n"
    "  UNION ALL\n"
    "  SELECT ledger_id, substr(date, 1, 7), 0, 0, 0, SUM(debit), SUM(credit), COUNT(*) FROM ledger_daily GROUP BY 1, "
    "2)\n"
    "GROUP BY ledger_id, month\n"
    "HAVING COUNT(*) != 2 OR SUM(sd) != SUM(rd) OR SUM(sc) != SUM(rc) OR SUM(sn) != SUM(rn)";

// Each bill whose stored totals differ from the ones its allocations give.
constexpr std::string_view kBillCheck =
    "WITH computed AS (\n"
    "  SELECT MIN(b.name) AS name, e.ledger_id AS ledger_id, MIN(r.date) AS first_date, MAX(r.date) AS last_date,\n"
    "         MIN(b.due_date) AS due_date, SUM(b.amount) AS pending\n"
    "  FROM bill_allocations b\n"
    "  JOIN vouchers v ON v.id = b.voucher_id AND v.current_rev = b.rev\n"
    "  JOIN voucher_revisions r ON r.voucher_id = b.voucher_id AND r.rev = b.rev\n"
    "  JOIN voucher_entries e ON e.voucher_id = b.voucher_id AND e.rev = b.rev AND e.line = b.line\n"
    "  WHERE r.in_books AND b.kind != 'OnAccount'\n"
    "  GROUP BY e.ledger_id, b.name)\n"
    "SELECT t.ledger_id, t.first_date, t.pending, c.first_date, c.pending FROM bill_totals t\n"
    "  LEFT JOIN computed c ON c.name = t.name COLLATE NOCASE AND c.ledger_id = t.ledger_id\n"
    "  WHERE c.ledger_id IS NULL OR c.first_date IS NOT t.first_date OR c.last_date IS NOT t.last_date\n"
    "     OR c.due_date IS NOT t.due_date OR c.pending != t.pending OR c.name != t.shown COLLATE NOCASE\n"
    "UNION ALL\n"
    "SELECT c.ledger_id, NULL, NULL, c.first_date, c.pending FROM computed c\n"
    "  WHERE NOT EXISTS (SELECT 1 FROM bill_totals t WHERE t.name = c.name COLLATE NOCASE AND t.ledger_id = "
    "c.ledger_id)";

// Each ledger-day whose rows of the vouchers on the ledger differ from those
// the current revisions give, with how many rows each side has.
std::string ledger_vouchers_check() {
  return "WITH computed AS (" + std::string(kLedgerVouchersAll) +
         "),\n"
         "stored AS (SELECT ledger_id, date, voucher_id, rev, status, type_id, number, lines FROM ledger_vouchers),\n"
         "differ AS (SELECT ledger_id, date FROM (SELECT * FROM stored EXCEPT SELECT * FROM computed)\n"
         "           UNION SELECT ledger_id, date FROM (SELECT * FROM computed EXCEPT SELECT * FROM stored))\n"
         "SELECT d.ledger_id, d.date,\n"
         "  (SELECT COUNT(*) FROM stored s WHERE s.ledger_id = d.ledger_id AND s.date = d.date),\n"
         "  (SELECT COUNT(*) FROM computed c WHERE c.ledger_id = d.ledger_id AND c.date = d.date)\n"
         "FROM differ d";
}

// Each voucher whose rows of the notes by number or of the tracked lines
// differ from those its revisions give, with how many differ on each side,
// dated its first revision.
std::string note_links_check() {
  return "WITH nc AS (" + std::string(kNoteNumbersAll) +
         "),\n"
         "ns AS (SELECT voucher_id, rev, base, number, party_id, status FROM note_numbers),\n"
         "tc AS (" +
         std::string(kTrackedLinesAll) +
         "),\n"
         "ts AS (SELECT voucher_id, rev, line, number, party_id FROM tracked_lines),\n"
         "differ AS (\n"
         "  SELECT voucher_id, 1 AS s, 0 AS c FROM (SELECT * FROM ns EXCEPT SELECT * FROM nc)\n"
         "  UNION ALL SELECT voucher_id, 0, 1 FROM (SELECT * FROM nc EXCEPT SELECT * FROM ns)\n"
         "  UNION ALL SELECT voucher_id, 1, 0 FROM (SELECT * FROM ts EXCEPT SELECT * FROM tc)\n"
         "  UNION ALL SELECT voucher_id, 0, 1 FROM (SELECT * FROM tc EXCEPT SELECT * FROM ts))\n"
         "SELECT d.voucher_id, (SELECT MIN(date) FROM voucher_revisions WHERE voucher_id = d.voucher_id), SUM(d.s), "
         "SUM(d.c)\n"
         "FROM differ d GROUP BY d.voucher_id";
}

}  // namespace

BooksResult<std::vector<Mismatch>> derived_mismatches(Conn& c) {
  std::vector<Mismatch> out;
  QV_TRY(monthly, present(c, "'ledger_monthly'"));
  if (monthly == 1)
    QV_CHECK(query_all<bool>(c, kMonthlyCheck, [&](const sql::Stmt& s) -> BooksResult<bool> {
      out.push_back(Mismatch{core::LedgerId{s.int64(0)}, date_or_epoch(s.text(1) + "-01"), Day{s.int64(2), s.int64(3)},
                             Day{s.int64(4), s.int64(5)}});
      return true;
    }));
  QV_TRY(bills, present(c, "'bill_totals'"));
  if (bills == 1)
    QV_CHECK(query_all<bool>(c, kBillCheck, [&](const sql::Stmt& s) -> BooksResult<bool> {
      auto stored_date = s.text_or_null(1);
      out.push_back(Mismatch{core::LedgerId{s.int64(0)}, date_or_epoch(stored_date ? stored_date : s.text_or_null(3)),
                             signed_day(s.int64(2)), signed_day(s.int64(4))});
      return true;
    }));
  QV_TRY(ledger_vouchers, present(c, "'ledger_vouchers'"));
  if (ledger_vouchers == 1)
    QV_CHECK(query_all<bool>(c, ledger_vouchers_check(), [&](const sql::Stmt& s) -> BooksResult<bool> {
      out.push_back(Mismatch{core::LedgerId{s.int64(0)}, date_or_epoch(s.text_or_null(1)), Day{s.int64(2), 0},
                             Day{s.int64(3), 0}});
      return true;
    }));
  QV_TRY(rows, voucher_rows_mismatches(c));
  out.insert(out.end(), rows.begin(), rows.end());
  QV_TRY(links, present(c, "'note_numbers', 'tracked_lines'"));
  if (links == 2)
    QV_CHECK(query_all<bool>(c, note_links_check(), [&](const sql::Stmt& s) -> BooksResult<bool> {
      (void)s.int64(0);
      out.push_back(
          Mismatch{core::LedgerId{0}, date_or_epoch(s.text_or_null(1)), Day{s.int64(2), 0}, Day{s.int64(3), 0}});
      return true;
    }));
  return out;
}

}  // namespace storage
