/*
 * Holds the SQL of each schema step and applies the ones a file lacks, in order and in one
 * transaction, recording progress in user_version. The triggers fix the order of writing a
 * voucher: its row, then entry, bill, centre and item lines, then the revision row, which checks
 * the sums and seals the lines, and last the advance of current_rev. Migration creates tables and
 * a few fixed rows; the groups, voucher types and cash ledger come from a separate seeding call
 * that expects the schema to be in place.
 */
#include "storage/schema/schema.hpp"

#include <array>
#include <map>
#include <string>

#include "core/expected.hpp"
#include "core/ledger.hpp"
#include "core/voucher_type.hpp"

namespace storage {

namespace {

using core::group::Nature;
using core::voucher::BaseKind;

// Step 1: the company, the chart of accounts, voucher types, vouchers with
// their journal, the daily balances (as a net delta) and the audit log.
constexpr std::string_view kStep1 = R"sql(
CREATE TABLE company (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  data TEXT NOT NULL
);
CREATE TABLE groups (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  parent_id INTEGER REFERENCES groups(id) ON DELETE RESTRICT,
  nature TEXT NOT NULL CHECK (nature IN ('Asset', 'Liability', 'Income', 'Expense')),
  affects_gross_profit INTEGER NOT NULL,
  subledger INTEGER NOT NULL,
  seeded INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE ledgers (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  group_id INTEGER NOT NULL REFERENCES groups(id) ON DELETE RESTRICT,
  opening INTEGER NOT NULL,
  data TEXT NOT NULL
);
CREATE INDEX ledgers_group ON ledgers(group_id);
CREATE TABLE voucher_types (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  base TEXT NOT NULL,
  numbering TEXT NOT NULL,
  seeded INTEGER NOT NULL DEFAULT 0
);
CREATE TABLE vouchers (
  id INTEGER PRIMARY KEY,
  type_id INTEGER NOT NULL REFERENCES voucher_types(id) ON DELETE RESTRICT,
  current_rev INTEGER NOT NULL DEFAULT 0,
  fy_start TEXT NOT NULL,
  seq INTEGER,
  number TEXT NOT NULL
);
CREATE INDEX vouchers_numbering ON vouchers(type_id, fy_start, seq);
CREATE TABLE voucher_entries (
  voucher_id INTEGER NOT NULL REFERENCES vouchers(id),
  rev INTEGER NOT NULL,
  line INTEGER NOT NULL,
  ledger_id INTEGER NOT NULL REFERENCES ledgers(id) ON DELETE RESTRICT,
  amount INTEGER NOT NULL CHECK (amount != 0),
  PRIMARY KEY (voucher_id, rev, line)
) WITHOUT ROWID;
CREATE INDEX voucher_entries_ledger ON voucher_entries(ledger_id);
CREATE TABLE voucher_revisions (
  voucher_id INTEGER NOT NULL REFERENCES vouchers(id),
  rev INTEGER NOT NULL CHECK (rev >= 1),
  kind TEXT NOT NULL CHECK (kind IN ('Created', 'Amended', 'Cancelled')),
  user TEXT NOT NULL,
  at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  date TEXT NOT NULL,
  status TEXT NOT NULL CHECK (status IN ('Posted', 'Optional', 'Cancelled')),
  body TEXT NOT NULL,
  changes TEXT NOT NULL,
  PRIMARY KEY (voucher_id, rev)
) WITHOUT ROWID;
CREATE TABLE ledger_daily (
  ledger_id INTEGER NOT NULL REFERENCES ledgers(id),
  date TEXT NOT NULL,
  delta INTEGER NOT NULL,
  PRIMARY KEY (ledger_id, date)
) WITHOUT ROWID;
CREATE TABLE audit_log (
  id INTEGER PRIMARY KEY,
  at TEXT NOT NULL DEFAULT (strftime('%Y-%m-%dT%H:%M:%fZ', 'now')),
  user TEXT NOT NULL,
  entity TEXT NOT NULL,
  entity_id INTEGER NOT NULL,
  action TEXT NOT NULL,
  before TEXT,
  after TEXT
);

CREATE TRIGGER groups_seeded_no_delete BEFORE DELETE ON groups
WHEN OLD.seeded = 1
BEGIN SELECT RAISE(ABORT, 'seeded group cannot be deleted'); END;

CREATE TRIGGER groups_seeded_fixed BEFORE UPDATE OF parent_id, nature, affects_gross_profit ON groups
WHEN OLD.seeded = 1
  AND (NEW.parent_id IS NOT OLD.parent_id
       OR NEW.nature IS NOT OLD.nature
       OR NEW.affects_gross_profit IS NOT OLD.affects_gross_profit)
BEGIN SELECT RAISE(ABORT, 'seeded group structure cannot change'); END;

CREATE TRIGGER vouchers_no_delete BEFORE DELETE ON vouchers
BEGIN SELECT RAISE(ABORT, 'vouchers are never deleted; cancel instead'); END;

CREATE TRIGGER vouchers_rev_forward BEFORE UPDATE OF current_rev ON vouchers
WHEN NEW.current_rev IS NOT OLD.current_rev + 1
  OR NOT EXISTS (SELECT 1 FROM voucher_revisions
                 WHERE voucher_id = NEW.id AND rev = NEW.current_rev)
BEGIN SELECT RAISE(ABORT, 'current_rev must advance by one to an existing revision'); END;

CREATE TRIGGER revisions_balanced BEFORE INSERT ON voucher_revisions
WHEN (SELECT COALESCE(SUM(amount), 0) FROM voucher_entries
      WHERE voucher_id = NEW.voucher_id AND rev = NEW.rev) != 0
BEGIN SELECT RAISE(ABORT, 'unbalanced voucher: debits != credits'); END;

CREATE TRIGGER entries_sealed BEFORE INSERT ON voucher_entries
WHEN EXISTS (SELECT 1 FROM voucher_revisions WHERE voucher_id = NEW.voucher_id AND rev = NEW.rev)
BEGIN SELECT RAISE(ABORT, 'revision is sealed'); END;

CREATE TRIGGER entries_no_update BEFORE UPDATE ON voucher_entries
BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;
CREATE TRIGGER entries_no_delete BEFORE DELETE ON voucher_entries
BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;
CREATE TRIGGER revisions_no_update BEFORE UPDATE ON voucher_revisions
BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;
CREATE TRIGGER revisions_no_delete BEFORE DELETE ON voucher_revisions
BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;

CREATE TRIGGER audit_no_update BEFORE UPDATE ON audit_log
BEGIN SELECT RAISE(ABORT, 'audit log is append-only'); END;
CREATE TRIGGER audit_no_delete BEFORE DELETE ON audit_log
BEGIN SELECT RAISE(ABORT, 'audit log is append-only'); END;
)sql";

// Step 2: cost categories and centres, bill-wise and cost-centre allocations
// of entry lines, and the in-books flag of each revision.
constexpr std::string_view kStep2 = R"sql(
CREATE TABLE cost_categories (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  seeded INTEGER NOT NULL DEFAULT 0
);
INSERT INTO cost_categories (name, seeded) VALUES ('Primary Cost Category', 1);
CREATE TABLE cost_centres (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  category_id INTEGER NOT NULL REFERENCES cost_categories(id) ON DELETE RESTRICT,
  parent_id INTEGER REFERENCES cost_centres(id) ON DELETE RESTRICT
);
CREATE TABLE bill_allocations (
  voucher_id INTEGER NOT NULL,
  rev INTEGER NOT NULL,
  line INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  kind TEXT NOT NULL CHECK (kind IN ('NewRef', 'AgstRef', 'Advance', 'OnAccount')),
  name TEXT NOT NULL COLLATE NOCASE,
  amount INTEGER NOT NULL CHECK (amount != 0),
  due_date TEXT,
  PRIMARY KEY (voucher_id, rev, line, seq),
  FOREIGN KEY (voucher_id, rev, line) REFERENCES voucher_entries(voucher_id, rev, line)
) WITHOUT ROWID;
CREATE INDEX bill_allocations_name ON bill_allocations(name);
CREATE TABLE centre_allocations (
  voucher_id INTEGER NOT NULL,
  rev INTEGER NOT NULL,
  line INTEGER NOT NULL,
  seq INTEGER NOT NULL,
  centre_id INTEGER NOT NULL REFERENCES cost_centres(id) ON DELETE RESTRICT,
  amount INTEGER NOT NULL CHECK (amount != 0),
  PRIMARY KEY (voucher_id, rev, line, seq),
  FOREIGN KEY (voucher_id, rev, line) REFERENCES voucher_entries(voucher_id, rev, line)
) WITHOUT ROWID;

CREATE TRIGGER bills_sealed BEFORE INSERT ON bill_allocations
WHEN EXISTS (SELECT 1 FROM voucher_revisions WHERE voucher_id = NEW.voucher_id AND rev = NEW.rev)
BEGIN SELECT RAISE(ABORT, 'revision is sealed'); END;
CREATE TRIGGER centres_sealed BEFORE INSERT ON centre_allocations
WHEN EXISTS (SELECT 1 FROM voucher_revisions WHERE voucher_id = NEW.voucher_id AND rev = NEW.rev)
BEGIN SELECT RAISE(ABORT, 'revision is sealed'); END;
CREATE TRIGGER bills_no_update BEFORE UPDATE ON bill_allocations
BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;
CREATE TRIGGER bills_no_delete BEFORE DELETE ON bill_allocations
BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;
CREATE TRIGGER centres_no_update BEFORE UPDATE ON centre_allocations
BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;
CREATE TRIGGER centres_no_delete BEFORE DELETE ON centre_allocations
BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;

CREATE TRIGGER revisions_bills_split BEFORE INSERT ON voucher_revisions
WHEN EXISTS (
  SELECT 1 FROM voucher_entries e
  WHERE e.voucher_id = NEW.voucher_id AND e.rev = NEW.rev
    AND EXISTS (SELECT 1 FROM bill_allocations b
                WHERE b.voucher_id = e.voucher_id AND b.rev = e.rev AND b.line = e.line)
    AND e.amount != (SELECT SUM(b.amount) FROM bill_allocations b
                     WHERE b.voucher_id = e.voucher_id AND b.rev = e.rev AND b.line = e.line))
BEGIN SELECT RAISE(ABORT, 'bill allocations do not add up to their line'); END;

ALTER TABLE voucher_revisions ADD COLUMN in_books INTEGER NOT NULL DEFAULT 0;
DROP TRIGGER revisions_no_update;
UPDATE voucher_revisions SET in_books =
  CASE WHEN status = 'Posted'
        AND (SELECT t.base FROM vouchers v JOIN voucher_types t ON t.id = v.type_id
             WHERE v.id = voucher_revisions.voucher_id)
            IN ('Contra', 'Payment', 'Receipt', 'Journal', 'Sales', 'Purchase', 'CreditNote', 'DebitNote')
       THEN 1 ELSE 0 END;
CREATE TRIGGER revisions_no_update BEFORE UPDATE ON voucher_revisions
BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;
)sql";

// Step 3: the daily balances keep debits and credits apart, rebuilt once from
// the current revisions that count in the books.
constexpr std::string_view kStep3 = R"sql(
ALTER TABLE ledger_daily ADD COLUMN debit INTEGER NOT NULL DEFAULT 0;
ALTER TABLE ledger_daily ADD COLUMN credit INTEGER NOT NULL DEFAULT 0;
DELETE FROM ledger_daily;
ALTER TABLE ledger_daily DROP COLUMN delta;
INSERT INTO ledger_daily (ledger_id, date, debit, credit)
SELECT e.ledger_id, r.date,
       SUM(CASE WHEN e.amount > 0 THEN e.amount ELSE 0 END),
       SUM(CASE WHEN e.amount < 0 THEN -e.amount ELSE 0 END)
FROM vouchers v
JOIN voucher_revisions r ON r.voucher_id = v.id AND r.rev = v.current_rev
JOIN voucher_entries e ON e.voucher_id = v.id AND e.rev = v.current_rev
WHERE r.in_books = 1
GROUP BY e.ledger_id, r.date;
CREATE INDEX ledger_daily_date ON ledger_daily(date);
CREATE INDEX vouchers_type_seq ON vouchers(type_id, seq);
)sql";

// Step 4: inventory masters, the item lines of revisions and the in-stock flag.
constexpr std::string_view kStep4 = R"sql(
CREATE TABLE units (
  id INTEGER PRIMARY KEY,
  symbol TEXT NOT NULL UNIQUE COLLATE NOCASE,
  data TEXT NOT NULL
);
CREATE TABLE stock_groups (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  parent_id INTEGER REFERENCES stock_groups(id) ON DELETE RESTRICT
);
CREATE TABLE stock_categories (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  parent_id INTEGER REFERENCES stock_categories(id) ON DELETE RESTRICT
);
CREATE TABLE godowns (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  parent_id INTEGER REFERENCES godowns(id) ON DELETE RESTRICT,
  seeded INTEGER NOT NULL DEFAULT 0
);
INSERT INTO godowns (name, seeded) VALUES ('Main Location', 1);
CREATE TRIGGER godowns_seeded_no_delete BEFORE DELETE ON godowns
WHEN OLD.seeded = 1
BEGIN SELECT RAISE(ABORT, 'the main location cannot be deleted'); END;
CREATE TABLE stock_items (
  id INTEGER PRIMARY KEY,
  name TEXT NOT NULL UNIQUE COLLATE NOCASE,
  group_id INTEGER REFERENCES stock_groups(id) ON DELETE RESTRICT,
  unit_id INTEGER NOT NULL REFERENCES units(id) ON DELETE RESTRICT,
  data TEXT NOT NULL
);
CREATE TABLE inventory_lines (
  voucher_id INTEGER NOT NULL REFERENCES vouchers(id),
  rev INTEGER NOT NULL,
  line INTEGER NOT NULL,
  item_id INTEGER NOT NULL REFERENCES stock_items(id) ON DELETE RESTRICT,
  godown_id INTEGER NOT NULL REFERENCES godowns(id) ON DELETE RESTRICT,
  batch TEXT,
  qty INTEGER NOT NULL CHECK (qty > 0),
  amount INTEGER NOT NULL,
  movement TEXT NOT NULL CHECK (movement IN ('In', 'InAtCost', 'Out', 'Count', 'None')),
  PRIMARY KEY (voucher_id, rev, line)
) WITHOUT ROWID;
CREATE INDEX inventory_lines_item ON inventory_lines(item_id);
CREATE TRIGGER inventory_sealed BEFORE INSERT ON inventory_lines
WHEN EXISTS (SELECT 1 FROM voucher_revisions WHERE voucher_id = NEW.voucher_id AND rev = NEW.rev)
BEGIN SELECT RAISE(ABORT, 'revision is sealed'); END;
CREATE TRIGGER inventory_no_update BEFORE UPDATE ON inventory_lines
BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;
CREATE TRIGGER inventory_no_delete BEFORE DELETE ON inventory_lines
BEGIN SELECT RAISE(ABORT, 'journal is append-only'); END;
ALTER TABLE voucher_revisions ADD COLUMN in_stock INTEGER NOT NULL DEFAULT 0;
)sql";

// Step n sits at index n - 1. More entries than kSchemaVersion do not compile, but fewer would
// leave empty texts at the end, so the constant and this list change together. Existing files have
// already run the earlier texts and will not run them again, so a schema change needs a new step.
// Step 2 drops revisions_no_update and creates it again because its own backfill of in_books is an
// UPDATE that the trigger would abort. Step 3 empties ledger_daily first, since a net delta cannot
// be split back into debit and credit.
constexpr std::array<std::string_view, kSchemaVersion> kSteps = {kStep1, kStep2, kStep3, kStep4};

// Order matters twice. A parent must stand before its children, because seeding looks up the
// parent's id among the rows already inserted, and in an empty table the position becomes the id:
// "Current Assets" is 6 and "Cash-in-Hand" is 24. Each child carries the nature of its parent, and
// the four groups that affect gross profit are all top-level. Once inserted as seeded, parent,
// nature and the gross profit flag are frozen by the groups_seeded_fixed trigger.
constexpr std::array<SeededGroup, 28> kGroups = {{
    {"Capital Account", std::nullopt, Nature::Liability, false},
    {"Loans (Liability)", std::nullopt, Nature::Liability, false},
    {"Current Liabilities", std::nullopt, Nature::Liability, false},
    {"Fixed Assets", std::nullopt, Nature::Asset, false},
    {"Investments", std::nullopt, Nature::Asset, false},
    {"Current Assets", std::nullopt, Nature::Asset, false},
    {"Branch / Divisions", std::nullopt, Nature::Liability, false},
    {"Suspense A/c", std::nullopt, Nature::Liability, false},
    {"Misc. Expenses (Asset)", std::nullopt, Nature::Asset, false},
    {"Sales Accounts", std::nullopt, Nature::Income, true},
    {"Purchase Accounts", std::nullopt, Nature::Expense, true},
    {"Direct Incomes", std::nullopt, Nature::Income, true},
    {"Direct Expenses", std::nullopt, Nature::Expense, true},
    {"Indirect Incomes", std::nullopt, Nature::Income, false},
    {"Indirect Expenses", std::nullopt, Nature::Expense, false},
    {"Reserves & Surplus", "Capital Account", Nature::Liability, false},
    {"Bank OD A/c", "Loans (Liability)", Nature::Liability, false},
    {"Secured Loans", "Loans (Liability)", Nature::Liability, false},
    {"Unsecured Loans", "Loans (Liability)", Nature::Liability, false},
    {"Duties & Taxes", "Current Liabilities", Nature::Liability, false},
    {"Provisions", "Current Liabilities", Nature::Liability, false},
    {"Sundry Creditors", "Current Liabilities", Nature::Liability, false},
    {"Bank Accounts", "Current Assets", Nature::Asset, false},
    {"Cash-in-Hand", "Current Assets", Nature::Asset, false},
    {"Deposits (Asset)", "Current Assets", Nature::Asset, false},
    {"Loans & Advances (Asset)", "Current Assets", Nature::Asset, false},
    {"Stock-in-Hand", "Current Assets", Nature::Asset, false},
    {"Sundry Debtors", "Current Assets", Nature::Asset, false},
}};

// The name is what the user sees, while the base is stored as a tag, such as "CreditNote" for
// "Credit Note". Step 2 compares those tags as text when it fills in_books, so the spelling of a
// tag is part of the file format. Position gives the id in an empty table, which makes "Journal"
// number 4.
constexpr std::array<SeededVoucherType, 16> kVoucherTypes = {{
    {"Contra", BaseKind::Contra},
    {"Payment", BaseKind::Payment},
    {"Receipt", BaseKind::Receipt},
    {"Journal", BaseKind::Journal},
    {"Sales", BaseKind::Sales},
    {"Purchase", BaseKind::Purchase},
    {"Credit Note", BaseKind::CreditNote},
    {"Debit Note", BaseKind::DebitNote},
    {"Sales Order", BaseKind::SalesOrder},
    {"Purchase Order", BaseKind::PurchaseOrder},
    {"Delivery Note", BaseKind::DeliveryNote},
    {"Receipt Note", BaseKind::ReceiptNote},
    {"Stock Journal", BaseKind::StockJournal},
    {"Physical Stock", BaseKind::PhysicalStock},
    {"Memorandum", BaseKind::Memorandum},
    {"Reversing Journal", BaseKind::ReversingJournal},
}};

// Runs `steps` from the file's version up to `target` in one write
// transaction, which waits for another program's write as every write does;
// a file at `target` is not written.
BooksResult<void> run_steps(Conn& c, int64_t from, int target) {
  // Returning before begin_write means an up-to-date file takes no write lock. It also means a
  // file already past the target stays as it is: there is no step backwards.
  if (from >= target) return {};
  QV_CHECK(begin_write(c));
  // The steps and the commit run inside a lambda so that an early return from any of them lands at
  // the single rollback below.
  auto body = [&]() -> BooksResult<void> {
    // From version 1 to target 4 this runs steps 2, 3 and 4, which are indexes 1 to 3 of kSteps.
    for (int64_t step = from + 1; step <= target; ++step) {
      QV_CHECK(db(c.exec(kSteps[static_cast<std::size_t>(step - 1)])));
      // A pragma takes no parameters; the number is one of 1 to 4.
      QV_CHECK(db(c.exec("PRAGMA user_version = " + std::to_string(step))));
    }
    // A failed commit is returned like a failed step and may leave the transaction open, in which
    // case the rollback below ends it.
    return db(c.exec("COMMIT"));
  };
  auto r = body();
  // SQLite ends the transaction by itself on some errors, and a ROLLBACK would then be an error of
  // its own; autocommit tells whether one is still open. The result of the rollback is dropped so
  // that the caller gets the error that caused it.
  if (!r && !c.autocommit()) (void)c.exec("ROLLBACK");
  return r;
}

}  // namespace

BooksResult<int64_t> user_version(Conn& c) {
  QV_TRY(v, db(c.query_int("PRAGMA user_version")));
  // A database on which no step has run reports 0, which makes every step from 1 on due.
  return v.value_or(0);
}

BooksResult<void> refuse_newer(int64_t version) {
  // Both ends matter to run_steps: version 5 would look up to date there and be accepted, and -1
  // would start at step 0 and index kSteps out of range.
  if (version > kSchemaVersion || version < 0)
    return std::unexpected(BooksError::conflict(std::string(kNewerFileText)));
  return {};
}

BooksResult<void> migrate_to(Conn& c, int target) {
  // Checked before the file is even read, because the target bounds the index into kSteps: 5 would
  // reach past the last step. Target 0 is refused too, although it would run nothing.
  if (target < 1 || target > kSchemaVersion)
    return std::unexpected(BooksError::storage("no migration step " + std::to_string(target)));
  QV_TRY(v, user_version(c));
  // Must come before run_steps, which relies on a version between 0 and kSchemaVersion.
  QV_CHECK(refuse_newer(v));
  // A version above the target but not above kSchemaVersion, such as 3 with target 2, succeeds and
  // changes nothing.
  return run_steps(c, v, target);
}

BooksResult<void> migrate(Conn& c) { return migrate_to(c, kSchemaVersion); }

// The span views a constant array of static lifetime, so callers may keep it and the names in it.
std::span<const SeededGroup> seeded_groups() { return kGroups; }
std::span<const SeededVoucherType> seeded_voucher_types() { return kVoucherTypes; }

// Opens no transaction of its own and returns at the first failed insert with the earlier rows
// still pending, so the caller has to roll back. The tables must be empty of these names, as a
// second run would break the UNIQUE rule on groups.name.
BooksResult<void> seed_company(Conn& c) {
  // The keys are views into kGroups and the map lives for this call, so no name is copied.
  std::map<std::string_view, int64_t> ids;
  for (const auto& g : kGroups) {
    std::optional<int64_t> parent;
    // An absent parent stays an empty optional and is stored as NULL, which marks a top-level
    // group. For a named parent, at() throws if that group has not been inserted yet, so a wrong
    // order in kGroups shows at once instead of storing a wrong link.
    if (g.parent) parent = ids.at(*g.parent);
    // The literals 0 and 1 are subledger and seeded: no seeded group starts as a sub-ledger, and
    // the seeded mark is what the delete and structure triggers look at.
    QV_CHECK(exec(c,
                  "INSERT INTO groups (name, parent_id, nature, affects_gross_profit, subledger, seeded) "
                  "VALUES (?1, ?2, ?3, ?4, 0, 1)",
                  g.name, parent, tag(g.nature), g.affects_gross_profit));
    // Has to be read before the next insert on this connection replaces it.
    ids[g.name] = c.last_insert_rowid();
  }

  core::voucher::Numbering numbering;
  numbering.method = core::voucher::NumberingMethod::Auto;
  numbering.width = 0;
  numbering.start = 1;
  numbering.restart_each_fy = true;
  // Encoded once, as all the seeded types start with the same numbering; each row holds its own
  // copy of the text and can change apart from the others.
  const std::string numbering_json = json(numbering);
  for (const auto& t : kVoucherTypes)
    QV_CHECK(exec(c, "INSERT INTO voucher_types (name, base, numbering, seeded) VALUES (?1, ?2, ?3, 1)", t.name,
                  tag(t.base), numbering_json));

  // Needs the group loop to have run, and kCashGroup to match a name in kGroups exactly; otherwise
  // at() throws.
  const core::GroupId cash_group{ids.at(kCashGroup)};
  // The ledger's name and group are stored twice, in columns that SQL can join and constrain and
  // in the JSON record, so both are built from the same constants here.
  const auto cash = core::ledger::LedgerInput::new_(std::string(kCashLedger), cash_group);
  QV_CHECK(exec(c, "INSERT INTO ledgers (name, group_id, opening, data) VALUES (?1, ?2, 0, ?3)", kCashLedger,
                cash_group, json(cash)));
  return {};
}

}  // namespace storage
