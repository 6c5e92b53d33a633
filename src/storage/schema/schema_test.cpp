// The company file's schema: what a new file holds, the migration of older
// files, the refusal of newer ones, and the database's own rules (triggers,
// constraints) that every store operation relies on.

#include "storage/schema/schema.hpp"

#include <gtest/gtest.h>

#include <string>
#include <tuple>
#include <vector>

#include "core/expected.hpp"
#include "core/ledger.hpp"
#include "core/voucher_type.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage {
namespace {

using engine::BooksError;
using testing::raw_int;
using testing::raw_open;
using testing::raw_text;
using testing::slurp;
using testing::StoreFixture;
using testing::TempDir;

// A description of the schema built from the database's own catalogue (not
// from the SQL text): every table with its columns (type, NOT NULL, default,
// primary-key position), its foreign keys and its indexes with their columns
// and collations; then every trigger with its table.
BooksResult<std::string> describe_schema(Conn& c) {
  std::string out;
  // The ORDER BY here and in the queries below makes the text independent of the order in which
  // objects were created, so a migrated file and a new one can be described alike.
  QV_TRY(tables,
         query_all<std::string>(c, "SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name", read_text));
  for (const auto& t : tables) {
    out += "table " + t + "\n";
    // The positions follow the SELECT below: name, type, notnull, default and primary-key
    // position.
    auto col = [](const sql::Stmt& s) -> BooksResult<std::string> {
      std::string line = "  " + s.text(0) + " " + s.text(1);
      if (s.int64(2)) line += " NOT NULL";
      // A NULL here means that the column has no default, which differs from a default that is
      // written out, such as 0.
      if (!s.is_null(3)) line += " DEFAULT " + s.text(3);
      // SQLite reports 0 for a column outside the primary key and its place counted from 1 for one
      // inside, so date in ledger_daily becomes "PK2".
      if (s.int64(4)) line += " PK" + std::to_string(s.int64(4));
      return line + "\n";
    };
    QV_TRY(cols,
           query_all<std::string>(
               c, "SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1) ORDER BY cid", col, t));
    for (const auto& l : cols) out += l;
    // The first and third fields may hold several column names joined by commas, as the query
    // below merges the rows of a composite key.
    auto fk = [](const sql::Stmt& s) -> BooksResult<std::string> {
      return "  fk " + s.text(0) + " -> " + s.text(1) + "(" + s.text(2) + ") on delete " + s.text(3) + "\n";
    };
    // SQLite lists one row per column of a foreign key, and all the rows of one key share an id.
    // Grouping by it gives a single line such as "voucher_id,rev,line ->
    // voucher_entries(voucher_id,rev,line)". The ids run from the last declared key to the first,
    // which is why cost_centres shows parent_id before category_id.
    QV_TRY(fks, query_all<std::string>(c,
                                       "SELECT group_concat(\"from\", ','), \"table\", group_concat(\"to\", ','), "
                                       "on_delete FROM pragma_foreign_key_list(?1) GROUP BY id ORDER BY id",
                                       fk, t));
    for (const auto& l : fks) out += l;
    // The origin is "c" for CREATE INDEX, "u" for a UNIQUE constraint and "pk" for a primary key,
    // the last two being indexes that SQLite makes itself.
    auto idx = [](const sql::Stmt& s) -> BooksResult<std::string> {
      return "  index " + s.text(0) + " " + s.text(1) + (s.int64(2) ? " unique" : "") + "\n";
    };
    QV_TRY(indexes, query_all<std::string>(
                        c, "SELECT name, origin, \"unique\" FROM pragma_index_list(?1) ORDER BY name", idx, t));
    for (const auto& l : indexes) {
      out += l;
      // The prefix "  index " is 8 characters long and the name runs to the next space, so "
      // index ledgers_group c" yields "ledgers_group". This needs index names without spaces and
      // breaks if the prefix in idx changes.
      const std::string name = l.substr(8, l.find(' ', 8) - 8);
      auto key = [](const sql::Stmt& s) -> BooksResult<std::string> {
        return "    " + s.text(0) + " " + s.text(1) + "\n";
      };
      // An index also carries columns that serve to find the table row; key = 1 keeps those that
      // were declared. The collation is listed because NOCASE on a name decides whether two
      // spellings collide.
      QV_TRY(keys, query_all<std::string>(
                       c, "SELECT name, coll FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno", key, name));
      for (const auto& k : keys) out += k;
    }
  }
  // Names the trigger and its table but not its body, and the column lines above leave out CHECK
  // constraints. A change to either passes the schema comparison, so the DatabaseRules tests check
  // what these rules do.
  auto trig = [](const sql::Stmt& s) -> BooksResult<std::string> {
    return "trigger " + s.text(0) + " on " + s.text(1) + "\n";
  };
  QV_TRY(triggers, query_all<std::string>(
                       c, "SELECT name, tbl_name FROM sqlite_master WHERE type = 'trigger' ORDER BY name", trig));
  for (const auto& l : triggers) out += l;
  return out;
}

// The schema of a new file at user_version 4, as the catalogue reports it,
// with the derived objects that opening adds (derived.hpp).
constexpr std::string_view kSchemaV4 = R"(table audit_log
  id INTEGER PK1
  at TEXT NOT NULL DEFAULT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
  user TEXT NOT NULL
  entity TEXT NOT NULL
  entity_id INTEGER NOT NULL
  action TEXT NOT NULL
  before TEXT
  after TEXT
table bill_allocations
  voucher_id INTEGER NOT NULL PK1
  rev INTEGER NOT NULL PK2
  line INTEGER NOT NULL PK3
  seq INTEGER NOT NULL PK4
  kind TEXT NOT NULL
  name TEXT NOT NULL
  amount INTEGER NOT NULL
  due_date TEXT
  fk voucher_id,rev,line -> voucher_entries(voucher_id,rev,line) on delete NO ACTION
  index bill_allocations_name c
    name NOCASE
  index sqlite_autoindex_bill_allocations_1 pk unique
    voucher_id BINARY
    rev BINARY
    line BINARY
    seq BINARY
table bill_totals
  name TEXT NOT NULL PK1
  ledger_id INTEGER NOT NULL PK2
  shown TEXT NOT NULL
  first_date TEXT NOT NULL
  last_date TEXT NOT NULL
  due_date TEXT
  pending INTEGER NOT NULL
  index bill_totals_last c
    last_date BINARY
  index bill_totals_open c
    last_date BINARY
    first_date BINARY
    due_date BINARY
    pending BINARY
    shown BINARY
  index sqlite_autoindex_bill_totals_1 pk unique
    name NOCASE
    ledger_id BINARY
table centre_allocations
  voucher_id INTEGER NOT NULL PK1
  rev INTEGER NOT NULL PK2
  line INTEGER NOT NULL PK3
  seq INTEGER NOT NULL PK4
  centre_id INTEGER NOT NULL
  amount INTEGER NOT NULL
  fk voucher_id,rev,line -> voucher_entries(voucher_id,rev,line) on delete NO ACTION
  fk centre_id -> cost_centres(id) on delete RESTRICT
  index sqlite_autoindex_centre_allocations_1 pk unique
    voucher_id BINARY
    rev BINARY
    line BINARY
    seq BINARY
table company
  id INTEGER PK1
  data TEXT NOT NULL
table cost_categories
  id INTEGER PK1
  name TEXT NOT NULL
  seeded INTEGER NOT NULL DEFAULT 0
  index sqlite_autoindex_cost_categories_1 u unique
    name NOCASE
table cost_centres
  id INTEGER PK1
  name TEXT NOT NULL
  category_id INTEGER NOT NULL
  parent_id INTEGER
  fk parent_id -> cost_centres(id) on delete RESTRICT
  fk category_id -> cost_categories(id) on delete RESTRICT
  index sqlite_autoindex_cost_centres_1 u unique
    name NOCASE
table godowns
  id INTEGER PK1
  name TEXT NOT NULL
  parent_id INTEGER
  seeded INTEGER NOT NULL DEFAULT 0
  fk parent_id -> godowns(id) on delete RESTRICT
  index sqlite_autoindex_godowns_1 u unique
    name NOCASE
table groups
  id INTEGER PK1
  name TEXT NOT NULL
  parent_id INTEGER
  nature TEXT NOT NULL
  affects_gross_profit INTEGER NOT NULL
  subledger INTEGER NOT NULL
  seeded INTEGER NOT NULL DEFAULT 0
  fk parent_id -> groups(id) on delete RESTRICT
  index sqlite_autoindex_groups_1 u unique
    name NOCASE
table gstr1_masters
  id INTEGER PK1
  changes INTEGER NOT NULL
  last_company INTEGER NOT NULL
  last_groups INTEGER NOT NULL
  last_ledgers INTEGER NOT NULL
  last_voucher_types INTEGER NOT NULL
  last_units INTEGER NOT NULL
  last_stock_items INTEGER NOT NULL
table gstr1_parts
  from_date TEXT NOT NULL PK1
  to_date TEXT NOT NULL PK2
  masters TEXT NOT NULL
  data TEXT NOT NULL
  index sqlite_autoindex_gstr1_parts_1 pk unique
    from_date BINARY
    to_date BINARY
table inventory_lines
  voucher_id INTEGER NOT NULL PK1
  rev INTEGER NOT NULL PK2
  line INTEGER NOT NULL PK3
  item_id INTEGER NOT NULL
  godown_id INTEGER NOT NULL
  batch TEXT
  qty INTEGER NOT NULL
  amount INTEGER NOT NULL
  movement TEXT NOT NULL
  fk godown_id -> godowns(id) on delete RESTRICT
  fk item_id -> stock_items(id) on delete RESTRICT
  fk voucher_id -> vouchers(id) on delete NO ACTION
  index inventory_lines_item c
    item_id BINARY
  index sqlite_autoindex_inventory_lines_1 pk unique
    voucher_id BINARY
    rev BINARY
    line BINARY
table ledger_daily
  ledger_id INTEGER NOT NULL PK1
  date TEXT NOT NULL PK2
  debit INTEGER NOT NULL DEFAULT 0
  credit INTEGER NOT NULL DEFAULT 0
  fk ledger_id -> ledgers(id) on delete NO ACTION
  index ledger_daily_date c
    date BINARY
  index sqlite_autoindex_ledger_daily_1 pk unique
    ledger_id BINARY
    date BINARY
table ledger_monthly
  ledger_id INTEGER NOT NULL PK1
  month TEXT NOT NULL PK2
  debit INTEGER NOT NULL
  credit INTEGER NOT NULL
  days INTEGER NOT NULL
  index sqlite_autoindex_ledger_monthly_1 pk unique
    ledger_id BINARY
    month BINARY
table ledger_vouchers
  ledger_id INTEGER NOT NULL PK1
  date TEXT NOT NULL PK2
  voucher_id INTEGER NOT NULL PK3
  rev INTEGER NOT NULL
  status TEXT NOT NULL
  type_id INTEGER
  number TEXT
  lines TEXT
  index sqlite_autoindex_ledger_vouchers_1 pk unique
    ledger_id BINARY
    date BINARY
    voucher_id BINARY
table ledgers
  id INTEGER PK1
  name TEXT NOT NULL
  group_id INTEGER NOT NULL
  opening INTEGER NOT NULL
  data TEXT NOT NULL
  fk group_id -> groups(id) on delete RESTRICT
  index ledgers_group c
    group_id BINARY
  index sqlite_autoindex_ledgers_1 u unique
    name NOCASE
table note_numbers
  voucher_id INTEGER NOT NULL PK1
  rev INTEGER NOT NULL PK2
  base TEXT NOT NULL
  number TEXT NOT NULL
  party_id INTEGER
  status TEXT NOT NULL
  index note_numbers_number c
    base BINARY
    number BINARY
  index note_numbers_party c
    base BINARY
    party_id BINARY
  index sqlite_autoindex_note_numbers_1 pk unique
    voucher_id BINARY
    rev BINARY
table stock_categories
  id INTEGER PK1
  name TEXT NOT NULL
  parent_id INTEGER
  fk parent_id -> stock_categories(id) on delete RESTRICT
  index sqlite_autoindex_stock_categories_1 u unique
    name NOCASE
table stock_groups
  id INTEGER PK1
  name TEXT NOT NULL
  parent_id INTEGER
  fk parent_id -> stock_groups(id) on delete RESTRICT
  index sqlite_autoindex_stock_groups_1 u unique
    name NOCASE
table stock_item_epochs
  item_id INTEGER PK1
  epoch INTEGER NOT NULL
  index stock_item_epochs_epoch c
    epoch BINARY
table stock_items
  id INTEGER PK1
  name TEXT NOT NULL
  group_id INTEGER
  unit_id INTEGER NOT NULL
  data TEXT NOT NULL
  fk unit_id -> units(id) on delete RESTRICT
  fk group_id -> stock_groups(id) on delete RESTRICT
  index sqlite_autoindex_stock_items_1 u unique
    name NOCASE
table stock_value_days
  item_id INTEGER NOT NULL PK1
  date TEXT NOT NULL PK2
  epoch INTEGER NOT NULL
  value INTEGER NOT NULL
  index sqlite_autoindex_stock_value_days_1 pk unique
    item_id BINARY
    date BINARY
table stock_value_items
  item_id INTEGER PK1
  epoch INTEGER NOT NULL
  books_from TEXT NOT NULL
  data TEXT NOT NULL
  days INTEGER NOT NULL
table stock_voucher_changes
  voucher_id INTEGER PK1
  seq INTEGER NOT NULL
  index stock_voucher_changes_seq c
    seq BINARY
table tracked_lines
  voucher_id INTEGER NOT NULL PK1
  rev INTEGER NOT NULL PK2
  line INTEGER NOT NULL PK3
  number TEXT NOT NULL
  party_id INTEGER
  index sqlite_autoindex_tracked_lines_1 pk unique
    voucher_id BINARY
    rev BINARY
    line BINARY
  index tracked_lines_number c
    number BINARY
table units
  id INTEGER PK1
  symbol TEXT NOT NULL
  data TEXT NOT NULL
  index sqlite_autoindex_units_1 u unique
    symbol NOCASE
table voucher_entries
  voucher_id INTEGER NOT NULL PK1
  rev INTEGER NOT NULL PK2
  line INTEGER NOT NULL PK3
  ledger_id INTEGER NOT NULL
  amount INTEGER NOT NULL
  fk ledger_id -> ledgers(id) on delete RESTRICT
  fk voucher_id -> vouchers(id) on delete NO ACTION
  index sqlite_autoindex_voucher_entries_1 pk unique
    voucher_id BINARY
    rev BINARY
    line BINARY
  index voucher_entries_ledger c
    ledger_id BINARY
table voucher_revisions
  voucher_id INTEGER NOT NULL PK1
  rev INTEGER NOT NULL PK2
  kind TEXT NOT NULL
  user TEXT NOT NULL
  at TEXT NOT NULL DEFAULT strftime('%Y-%m-%dT%H:%M:%fZ', 'now')
  date TEXT NOT NULL
  status TEXT NOT NULL
  body TEXT NOT NULL
  changes TEXT NOT NULL
  in_books INTEGER NOT NULL DEFAULT 0
  in_stock INTEGER NOT NULL DEFAULT 0
  fk voucher_id -> vouchers(id) on delete NO ACTION
  index sqlite_autoindex_voucher_revisions_1 pk unique
    voucher_id BINARY
    rev BINARY
  index voucher_revisions_date c
    date BINARY
  index voucher_revisions_stock c
    voucher_id BINARY
    rev BINARY
    in_stock BINARY
    date BINARY
table voucher_rows
  date TEXT NOT NULL PK1
  voucher_id INTEGER NOT NULL PK2
  rev INTEGER NOT NULL
  status TEXT NOT NULL
  type_id INTEGER NOT NULL
  number TEXT
  first_ledger INTEGER
  first_paise INTEGER
  first_amount TEXT
  debit INTEGER NOT NULL
  narration TEXT
  index sqlite_autoindex_voucher_rows_1 pk unique
    date BINARY
    voucher_id BINARY
table voucher_types
  id INTEGER PK1
  name TEXT NOT NULL
  base TEXT NOT NULL
  numbering TEXT NOT NULL
  seeded INTEGER NOT NULL DEFAULT 0
  index sqlite_autoindex_voucher_types_1 u unique
    name NOCASE
table vouchers
  id INTEGER PK1
  type_id INTEGER NOT NULL
  current_rev INTEGER NOT NULL DEFAULT 0
  fy_start TEXT NOT NULL
  seq INTEGER
  number TEXT NOT NULL
  fk type_id -> voucher_types(id) on delete RESTRICT
  index vouchers_numbering c
    type_id BINARY
    fy_start BINARY
    seq BINARY
  index vouchers_type_seq c
    type_id BINARY
    seq BINARY
table write_stamp
  id INTEGER PK1
  n INTEGER NOT NULL
trigger audit_no_delete on audit_log
trigger audit_no_update on audit_log
trigger bill_totals_refresh on vouchers
trigger bills_no_delete on bill_allocations
trigger bills_no_update on bill_allocations
trigger bills_sealed on bill_allocations
trigger centres_no_delete on centre_allocations
trigger centres_no_update on centre_allocations
trigger centres_sealed on centre_allocations
trigger entries_no_delete on voucher_entries
trigger entries_no_update on voucher_entries
trigger entries_sealed on voucher_entries
trigger godowns_seeded_no_delete on godowns
trigger groups_seeded_fixed on groups
trigger groups_seeded_no_delete on groups
trigger gstr1_masters_company_add on company
trigger gstr1_masters_company_alter on company
trigger gstr1_masters_company_drop on company
trigger gstr1_masters_groups_add on groups
trigger gstr1_masters_groups_alter on groups
trigger gstr1_masters_groups_drop on groups
trigger gstr1_masters_ledgers_add on ledgers
trigger gstr1_masters_ledgers_alter on ledgers
trigger gstr1_masters_ledgers_drop on ledgers
trigger gstr1_masters_stock_items_add on stock_items
trigger gstr1_masters_stock_items_alter on stock_items
trigger gstr1_masters_stock_items_drop on stock_items
trigger gstr1_masters_units_add on units
trigger gstr1_masters_units_alter on units
trigger gstr1_masters_units_drop on units
trigger gstr1_masters_voucher_types_add on voucher_types
trigger gstr1_masters_voucher_types_alter on voucher_types
trigger gstr1_masters_voucher_types_drop on voucher_types
trigger gstr1_parts_drop on vouchers
trigger inventory_no_delete on inventory_lines
trigger inventory_no_update on inventory_lines
trigger inventory_sealed on inventory_lines
trigger ledger_monthly_delete on ledger_daily
trigger ledger_monthly_insert on ledger_daily
trigger ledger_monthly_update on ledger_daily
trigger ledger_vouchers_refresh on vouchers
trigger note_numbers_add on voucher_revisions
trigger revisions_balanced on voucher_revisions
trigger revisions_bills_split on voucher_revisions
trigger revisions_no_delete on voucher_revisions
trigger revisions_no_update on voucher_revisions
trigger stock_item_epochs_advance on vouchers
trigger stock_voucher_changes_note on vouchers
trigger tracked_lines_add on voucher_revisions
trigger voucher_rows_mend on voucher_revisions
trigger voucher_rows_refresh on vouchers
trigger vouchers_no_delete on vouchers
trigger vouchers_rev_forward on vouchers
)";

// The id is given by the caller so that entries can refer to it by number. The bare '{}' is
// accepted because the schema demands some text in data, not a complete ledger record.
BooksResult<void> add_ledger(Conn& c, int64_t id, std::string_view name, int64_t group) {
  QV_CHECK(
      exec(c, "INSERT INTO ledgers (id, name, group_id, opening, data) VALUES (?1, ?2, ?3, 0, '{}')", id, name, group));
  return {};
}

// A voucher of the given type (4 is the seeded "Journal") still at revision 0.
BooksResult<void> add_voucher(Conn& c, int64_t id, int64_t type = 4) {
  // One number serves as id, seq and printed number, which keeps vouchers distinct without more
  // arguments. current_rev is left to its default of 0, so the first advance has to go to 1.
  QV_CHECK(exec(c,
                "INSERT INTO vouchers (id, type_id, fy_start, seq, number) "
                "VALUES (?1, ?2, '2026-04-01', ?1, CAST(?1 AS TEXT))",
                id, type));
  return {};
}

// A positive amount is a debit and a negative one a credit, and 0 breaks a CHECK. Lines go in
// while their revision has no row in voucher_revisions yet; after seal the entries_sealed trigger
// refuses them.
BooksResult<void> add_entry(Conn& c, int64_t voucher, int64_t rev, int64_t line, int64_t ledger, int64_t amount) {
  QV_CHECK(exec(c, "INSERT INTO voucher_entries (voucher_id, rev, line, ledger_id, amount) VALUES (?1, ?2, ?3, ?4, ?5)",
                voucher, rev, line, ledger, amount));
  return {};
}

// The revision row that seals a revision's lines.
BooksResult<void> seal(Conn& c, int64_t voucher, int64_t rev, std::string_view status = "Posted",
                       std::string_view date = "2026-04-05") {
  // Inserting this row is what fires the balance and bill checks over the lines already present.
  // It names no in_books column, so the same statement works on a step 1 file, which has none, and
  // on later ones, where the flag takes its default of 0. The kind stays 'Created' for higher
  // revisions too, which no rule of the schema forbids.
  QV_CHECK(exec(c,
                "INSERT INTO voucher_revisions (voucher_id, rev, kind, user, date, status, body, changes) "
                "VALUES (?1, ?2, 'Created', 'admin', ?3, ?4, '{}', '[]')",
                voucher, rev, date, status));
  return {};
}

// The vouchers_rev_forward trigger judges the new number. An id that matches no voucher updates no
// row and still succeeds, so callers must add the voucher first.
BooksResult<void> advance(Conn& c, int64_t voucher, int64_t to) {
  QV_CHECK(exec(c, "UPDATE vouchers SET current_rev = ?2 WHERE id = ?1", voucher, to));
  return {};
}

// A posted, balanced journal voucher `id` of 100 paise: Cash (1) Dr, ledger 2 Cr.
BooksResult<void> add_posted(Conn& c, int64_t id, std::string_view date = "2026-04-05") {
  // The order is forced by the schema: entries refer to the voucher, the seal closes the revision
  // to further lines, and the advance needs the sealed revision to exist.
  QV_CHECK(add_voucher(c, id));
  QV_CHECK(add_entry(c, id, 1, 1, 1, 100));
  QV_CHECK(add_entry(c, id, 1, 2, 2, -100));
  QV_CHECK(seal(c, id, 1, "Posted", date));
  QV_CHECK(advance(c, id, 1));
  return {};
}

// Compares the whole error, so the text must be exactly the message that the trigger raises. A
// failed ASSERT leaves this helper but not the test that called it.
void expect_refused(const BooksResult<void>& r, std::string_view text) {
  ASSERT_FALSE(r) << "expected the database to refuse with: " << text;
  EXPECT_EQ(r.error(), BooksError::storage(std::string(text)));
}

// ---- a new file ---------------------------------------------------------------

class NewCompanyFile : public StoreFixture {};

TEST_F(NewCompanyFile, HasExactlyTheSchemaAtVersionFour) {
  auto text = tx([](Conn& c) { return describe_schema(c); });
  ASSERT_TRUE(text) << text.error();
  // Compares one long text, so any added table, column, index or trigger fails here until
  // kSchemaV4 is updated, including the derived objects that opening adds.
  EXPECT_EQ(*text, kSchemaV4);
  EXPECT_EQ(count("PRAGMA user_version"), 4);
}

TEST_F(NewCompanyFile, HoldsTheSeededGroupsInOrderWithTheirParents) {
  struct Row {
    int64_t id;
    std::string name, parent, nature;
    int64_t gp, subledger, seeded;
  };
  auto rows = tx([](Conn& c) {
    // The LEFT JOIN keeps the top-level groups, which have no parent row to match, and COALESCE
    // turns their missing parent name into the empty text used in the expected list.
    return query_all<Row>(c,
                          "SELECT g.id, g.name, COALESCE(p.name, ''), g.nature, g.affects_gross_profit, "
                          "g.subledger, g.seeded FROM groups g LEFT JOIN groups p ON p.id = g.parent_id ORDER BY g.id",
                          [](const sql::Stmt& s) -> BooksResult<Row> {
                            return Row{s.int64(0), s.text(1), s.text(2), s.text(3), s.int64(4), s.int64(5), s.int64(6)};
                          });
  });
  ASSERT_TRUE(rows) << rows.error();
  // Written out by hand instead of read from seeded_groups(), since a comparison with the seed
  // table itself would let a mistake in that table pass. The last field is affects_gross_profit.
  const std::vector<std::tuple<std::string, std::string, std::string, int64_t>> expected = {
      {"Capital Account", "", "Liability", 0},
      {"Loans (Liability)", "", "Liability", 0},
      {"Current Liabilities", "", "Liability", 0},
      {"Fixed Assets", "", "Asset", 0},
      {"Investments", "", "Asset", 0},
      {"Current Assets", "", "Asset", 0},
      {"Branch / Divisions", "", "Liability", 0},
      {"Suspense A/c", "", "Liability", 0},
      {"Misc. Expenses (Asset)", "", "Asset", 0},
      {"Sales Accounts", "", "Income", 1},
      {"Purchase Accounts", "", "Expense", 1},
      {"Direct Incomes", "", "Income", 1},
      {"Direct Expenses", "", "Expense", 1},
      {"Indirect Incomes", "", "Income", 0},
      {"Indirect Expenses", "", "Expense", 0},
      {"Reserves & Surplus", "Capital Account", "Liability", 0},
      {"Bank OD A/c", "Loans (Liability)", "Liability", 0},
      {"Secured Loans", "Loans (Liability)", "Liability", 0},
      {"Unsecured Loans", "Loans (Liability)", "Liability", 0},
      {"Duties & Taxes", "Current Liabilities", "Liability", 0},
      {"Provisions", "Current Liabilities", "Liability", 0},
      {"Sundry Creditors", "Current Liabilities", "Liability", 0},
      {"Bank Accounts", "Current Assets", "Asset", 0},
      {"Cash-in-Hand", "Current Assets", "Asset", 0},
      {"Deposits (Asset)", "Current Assets", "Asset", 0},
      {"Loans & Advances (Asset)", "Current Assets", "Asset", 0},
      {"Stock-in-Hand", "Current Assets", "Asset", 0},
      {"Sundry Debtors", "Current Assets", "Asset", 0},
  };
  // Has to stop the test on a mismatch, as the loop indexes both lists with one counter.
  ASSERT_EQ(rows->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& r = (*rows)[i];
    const auto& [name, parent, nature, gp] = expected[i];
    SCOPED_TRACE(name);
    // Ids follow the insertion order from 1. Other tests lean on this with plain numbers: 1 for
    // "Capital Account", 6 for "Current Assets", 24 for "Cash-in-Hand" and 28 for "Sundry
    // Debtors".
    EXPECT_EQ(r.id, static_cast<int64_t>(i + 1));
    EXPECT_EQ(r.name, name);
    EXPECT_EQ(r.parent, parent);
    EXPECT_EQ(r.nature, nature);
    EXPECT_EQ(r.gp, gp);
    EXPECT_EQ(r.subledger, 0);
    EXPECT_EQ(r.seeded, 1);
  }
}

TEST_F(NewCompanyFile, HoldsTheSixteenVoucherTypesWithAutomaticNumbering) {
  using Row = std::tuple<int64_t, std::string, std::string, std::string, int64_t>;
  auto rows = tx([](Conn& c) {
    return query_all<Row>(c, "SELECT id, name, base, numbering, seeded FROM voucher_types ORDER BY id",
                          [](const sql::Stmt& s) -> BooksResult<Row> {
                            return Row{s.int64(0), s.text(1), s.text(2), s.text(3), s.int64(4)};
                          });
  });
  ASSERT_TRUE(rows) << rows.error();
  // Each pair is the display name and the stored base tag. They differ where the name has a space,
  // as in "Credit Note" and "CreditNote".
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Contra", "Contra"},
      {"Payment", "Payment"},
      {"Receipt", "Receipt"},
      {"Journal", "Journal"},
      {"Sales", "Sales"},
      {"Purchase", "Purchase"},
      {"Credit Note", "CreditNote"},
      {"Debit Note", "DebitNote"},
      {"Sales Order", "SalesOrder"},
      {"Purchase Order", "PurchaseOrder"},
      {"Delivery Note", "DeliveryNote"},
      {"Receipt Note", "ReceiptNote"},
      {"Stock Journal", "StockJournal"},
      {"Physical Stock", "PhysicalStock"},
      {"Memorandum", "Memorandum"},
      {"Reversing Journal", "ReversingJournal"},
  };
  // Guards the indexing in the loop below, which reads rows and expected side by side.
  ASSERT_EQ(rows->size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const auto& [id, name, base, numbering, seeded] = (*rows)[i];
    // The default type 4 of add_voucher depends on this order, as "Journal" is the fourth entry.
    EXPECT_EQ(id, static_cast<int64_t>(i + 1));
    EXPECT_EQ(name, expected[i].first);
    EXPECT_EQ(base, expected[i].second);
    // Compares the stored JSON as text, so renaming or reordering a field of the numbering record
    // shows up here, as does a change of the defaults that seeding leaves alone, the empty prefix
    // and suffix.
    EXPECT_EQ(numbering, R"({"method":"Auto","prefix":"","suffix":"","width":0,"start":1,"restart_each_fy":true})");
    EXPECT_EQ(seeded, 1);
  }
}

TEST_F(NewCompanyFile, HoldsCashTheCostCategoryAndTheMainLocation) {
  using Row = std::tuple<int64_t, std::string, int64_t, int64_t, std::string>;
  auto cash = tx([](Conn& c) {
    return query_all<Row>(c, "SELECT id, name, group_id, opening, data FROM ledgers",
                          [](const sql::Stmt& s) -> BooksResult<Row> {
                            return Row{s.int64(0), s.text(1), s.int64(2), s.int64(3), s.text(4)};
                          });
  });
  ASSERT_TRUE(cash) << cash.error();
  // Must hold before front() is used, and shows at the same time that Cash is the sole ledger of a
  // new company.
  ASSERT_EQ(cash->size(), 1u);
  const auto& [id, name, group, opening, data] = cash->front();
  EXPECT_EQ(id, 1);
  EXPECT_EQ(name, "Cash");
  EXPECT_EQ(group, 24);  // "Cash-in-Hand"
  EXPECT_EQ(opening, 0);
  // Decoded and compared as a value, so this check covers what the record means and not how its
  // JSON is laid out.
  auto input = decode_row<core::ledger::LedgerInput>(data);
  ASSERT_TRUE(input) << input.error();
  EXPECT_EQ(*input, core::ledger::LedgerInput::new_("Cash", core::GroupId{24}));

  // The total and the exact row are counted apart: the first shows that nothing else was seeded,
  // the second that the one row is the right one, with id 1, which later tests use as category_id.
  EXPECT_EQ(count("SELECT COUNT(*) FROM cost_categories"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM cost_categories WHERE id = 1 AND name = 'Primary Cost Category' "
                  "AND seeded = 1"),
            1);
  // Id 1 matters here as well, because the item lines in the tests below name godown 1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM godowns"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM godowns WHERE id = 1 AND name = 'Main Location' AND seeded = 1 "
                  "AND parent_id IS NULL"),
            1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM company"), 1);
  // Creating the company leaves one entry in the audit log. The append-only test depends on that
  // row, since its triggers fire per row.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 1);
  // These tables hold what users enter, so creation must leave them empty; the table name after <<
  // tells which one failed.
  for (auto table :
       {"vouchers", "voucher_entries", "voucher_revisions", "ledger_daily", "cost_centres", "bill_allocations",
        "centre_allocations", "units", "stock_groups", "stock_categories", "stock_items", "inventory_lines"})
    EXPECT_EQ(count("SELECT COUNT(*) FROM " + std::string(table)), 0) << table;
}

// ---- the database's own rules ---------------------------------------------------

class DatabaseRules : public StoreFixture {
 protected:
  void SetUp() override {
    // The base class has to go first, as tx works on the store it sets up.
    StoreFixture::SetUp();
    // A new company has a single ledger, Cash with id 1. A balanced voucher in these tests needs a
    // second one, so ledger 2 is added under group 1, "Capital Account".
    ASSERT_TRUE(tx([](Conn& c) { return add_ledger(c, 2, "Capital", 1); }));
  }
  // Runs one statement without parameters and passes on its error, so a test can compare what the
  // database said.
  BooksResult<void> run(std::string_view sql) {
    return tx([&](Conn& c) -> BooksResult<void> {
      QV_CHECK(exec(c, sql));
      return {};
    });
  }
};

TEST_F(DatabaseRules, AnUnbalancedRevisionIsRefused) {
  expect_refused(tx([](Conn& c) -> BooksResult<void> {
                   QV_CHECK(add_voucher(c, 1));
                   QV_CHECK(add_entry(c, 1, 1, 1, 1, 100));
                   // 100 - 99 leaves 1, the smallest imbalance possible in whole paise. Both
                   // inserts are accepted, because a revision is checked as a whole and not line
                   // by line.
                   QV_CHECK(add_entry(c, 1, 1, 2, 2, -99));
                   // The refusal comes from this insert, where revisions_balanced adds up the
                   // lines of the revision.
                   return seal(c, 1, 1);
                 }),
                 "unbalanced voucher: debits != credits");
  // Nothing of the refused voucher stays behind.
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 0);
  // The entry inserts had succeeded before the seal failed, so a count of 0 shows that they were
  // undone together with the voucher.
  EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_entries"), 0);

  // Balanced lines seal, and so does a revision without lines (sum 0).
  EXPECT_TRUE(tx([](Conn& c) { return add_posted(c, 1); }));
  // Here SUM runs over no rows and yields NULL, which the trigger's COALESCE turns into 0.
  EXPECT_TRUE(tx([](Conn& c) -> BooksResult<void> {
    QV_CHECK(add_voucher(c, 2));
    return seal(c, 2, 1);
  }));
}

TEST_F(DatabaseRules, SealedRevisionsTakeNoMoreLines) {
  ASSERT_TRUE(tx([](Conn& c) -> BooksResult<void> {
    // Leaves revision 1 of voucher 1 sealed, the state that the inserts below run into.
    QV_CHECK(add_posted(c, 1));
    // The centre, unit and item give the refused rows real ids to refer to, so the seal is what
    // stands in their way and not a missing master.
    QV_CHECK(exec(c, "INSERT INTO cost_centres (id, name, category_id) VALUES (1, 'Office', 1)"));
    QV_CHECK(exec(c, "INSERT INTO units (id, symbol, data) VALUES (1, 'Nos', '{}')"));
    QV_CHECK(exec(c, "INSERT INTO stock_items (id, name, unit_id, data) VALUES (1, 'Widget', 1, '{}')"));
    return {};
  }));
  expect_refused(tx([](Conn& c) { return add_entry(c, 1, 1, 3, 1, 5); }), "revision is sealed");
  expect_refused(run("INSERT INTO bill_allocations (voucher_id, rev, line, seq, kind, name, amount) "
                     "VALUES (1, 1, 1, 1, 'NewRef', 'B1', 100)"),
                 "revision is sealed");
  expect_refused(run("INSERT INTO centre_allocations (voucher_id, rev, line, seq, centre_id, amount) "
                     "VALUES (1, 1, 1, 1, 1, 100)"),
                 "revision is sealed");
  // The quantity is in thousandths, so 1000 is one unit. Each of the four line tables has its own
  // sealing trigger, and this is the last of them.
  expect_refused(run("INSERT INTO inventory_lines (voucher_id, rev, line, item_id, godown_id, qty, amount, movement) "
                     "VALUES (1, 1, 1, 1, 1, 1000, 100, 'In')"),
                 "revision is sealed");
}

TEST_F(DatabaseRules, TheJournalAndTheAuditLogAreAppendOnly) {
  // Every table tested below needs at least one row: the triggers fire for each row touched, so an
  // UPDATE or DELETE on an empty table would succeed and prove nothing.
  ASSERT_TRUE(tx([](Conn& c) -> BooksResult<void> {
    QV_CHECK(exec(c, "INSERT INTO cost_centres (id, name, category_id) VALUES (1, 'Office', 1)"));
    QV_CHECK(exec(c, "INSERT INTO units (id, symbol, data) VALUES (1, 'Nos', '{}')"));
    QV_CHECK(exec(c, "INSERT INTO stock_items (id, name, unit_id, data) VALUES (1, 'Widget', 1, '{}')"));
    QV_CHECK(add_voucher(c, 1));
    QV_CHECK(add_entry(c, 1, 1, 1, 1, 100));
    QV_CHECK(add_entry(c, 1, 1, 2, 2, -100));
    QV_CHECK(exec(c,
                  "INSERT INTO bill_allocations (voucher_id, rev, line, seq, kind, name, amount) "
                  "VALUES (1, 1, 1, 1, 'NewRef', 'B1', 100)"));
    QV_CHECK(exec(c,
                  "INSERT INTO centre_allocations (voucher_id, rev, line, seq, centre_id, amount) "
                  "VALUES (1, 1, 1, 1, 1, 100)"));
    QV_CHECK(exec(c,
                  "INSERT INTO inventory_lines (voucher_id, rev, line, item_id, godown_id, qty, amount, "
                  "movement) VALUES (1, 1, 1, 1, 1, 1000, 100, 'In')"));
    // Comes after the bill, centre and item lines, which could not be added once the revision is
    // sealed.
    QV_CHECK(seal(c, 1, 1));
    return advance(c, 1, 1);
  }));
  // Pairs each statement with the message of its trigger. The statements have no WHERE, so they
  // reach whatever rows exist. For vouchers the trigger runs before the delete, which is why its
  // own message appears and not a foreign key error.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"UPDATE voucher_entries SET amount = 5", "journal is append-only"},
      {"DELETE FROM voucher_entries", "journal is append-only"},
      {"UPDATE voucher_revisions SET user = 'x'", "journal is append-only"},
      {"DELETE FROM voucher_revisions", "journal is append-only"},
      {"UPDATE bill_allocations SET name = 'B2'", "journal is append-only"},
      {"DELETE FROM bill_allocations", "journal is append-only"},
      {"UPDATE centre_allocations SET amount = 7", "journal is append-only"},
      {"DELETE FROM centre_allocations", "journal is append-only"},
      {"UPDATE inventory_lines SET qty = 7", "journal is append-only"},
      {"DELETE FROM inventory_lines", "journal is append-only"},
      {"UPDATE audit_log SET user = 'x'", "audit log is append-only"},
      {"DELETE FROM audit_log", "audit log is append-only"},
      {"DELETE FROM vouchers", "vouchers are never deleted; cancel instead"},
  };
  // All cases share one set of rows, which works because a refused statement leaves them in place
  // for the next.
  for (const auto& [sql, message] : cases) {
    SCOPED_TRACE(sql);
    expect_refused(run(sql), message);
  }
  // The counts equal those before the loop: the single entry from creation and the two lines of
  // voucher 1.
  EXPECT_EQ(count("SELECT COUNT(*) FROM audit_log"), 1);
  EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_entries"), 2);
}

TEST_F(DatabaseRules, CurrentRevisionAdvancesByOneToAnExistingRevision) {
  ASSERT_TRUE(tx([](Conn& c) -> BooksResult<void> {
    // Brings voucher 1 to current revision 1, the starting point for the advances below.
    QV_CHECK(add_posted(c, 1));
    // Lines for revision 2 are accepted although revision 1 is sealed, since sealing is by voucher
    // and revision together.
    QV_CHECK(add_entry(c, 1, 2, 1, 1, 50));
    QV_CHECK(add_entry(c, 1, 2, 2, 2, -50));
    QV_CHECK(seal(c, 1, 2));
    QV_CHECK(add_entry(c, 1, 3, 1, 1, 70));
    QV_CHECK(add_entry(c, 1, 3, 2, 2, -70));
    // Revisions 2 and 3 both exist now while current_rev is still 1, so a refusal to go to 3 can
    // come from the skipped number alone.
    return seal(c, 1, 3);
  }));
  const std::string_view message = "current_rev must advance by one to an existing revision";
  expect_refused(tx([](Conn& c) { return advance(c, 1, 3); }), message);  // skips revision 2
  expect_refused(tx([](Conn& c) { return advance(c, 1, 0); }), message);  // backwards
  // Voucher 2 stands at 0, which makes 1 the right next number; what fails is the other half of
  // the rule, the missing revision row.
  ASSERT_TRUE(tx([](Conn& c) -> BooksResult<void> { return add_voucher(c, 2); }));
  expect_refused(tx([](Conn& c) { return advance(c, 2, 1); }), message);  // no revision 1 of voucher 2
  // From 1 to 2 with revision 2 sealed meets both conditions. The refused attempts before it must
  // have left current_rev at 1 for this to pass.
  EXPECT_TRUE(tx([](Conn& c) { return advance(c, 1, 2); }));
  EXPECT_EQ(count("SELECT current_rev FROM vouchers WHERE id = 1"), 2);
}

TEST_F(DatabaseRules, BillAllocationsMustAddUpToTheirLineButCentresNeedNot) {
  ASSERT_TRUE(run("INSERT INTO cost_centres (id, name, category_id) VALUES (1, 'Office', 1)"));
  // Builds a transaction body for a given list of bill amounts, so the refused and the accepted
  // case differ in nothing else.
  auto voucher = [](std::vector<int64_t> bills) {
    // The list is captured by value because the returned function outlives the parameter it came
    // from.
    return [bills](Conn& c) -> BooksResult<void> {
      QV_CHECK(add_voucher(c, 1));
      QV_CHECK(add_entry(c, 1, 1, 1, 1, 100));
      QV_CHECK(add_entry(c, 1, 1, 2, 2, -100));
      // seq is the last part of the primary key, so it lets several allocations with the same name
      // "B1" sit on one line; the first one gets 1.
      int64_t seq = 0;
      for (int64_t amount : bills)
        QV_CHECK(exec(c,
                      "INSERT INTO bill_allocations (voucher_id, rev, line, seq, kind, name, amount) "
                      "VALUES (1, 1, 1, ?1, 'NewRef', 'B1', ?2)",
                      ++seq, amount));
      // Cost-centre allocations that do not add up are the store's concern.
      QV_CHECK(exec(c,
                    "INSERT INTO centre_allocations (voucher_id, rev, line, seq, centre_id, amount) "
                    "VALUES (1, 1, 2, 1, 1, -30)"));
      return seal(c, 1, 1);
    };
  };
  // 60 against a line of 100 is refused.
  expect_refused(tx(voucher({60})), "bill allocations do not add up to their line");
  // 60 + 40 equals the line's 100. Voucher id 1 can be used again because the refused attempt was
  // rolled back, and the centre amount of -30 on a line of -100 does not hinder the seal.
  EXPECT_TRUE(tx(voucher({60, 40})));
}

TEST_F(DatabaseRules, SeededRowsKeepTheirPlace) {
  expect_refused(run("DELETE FROM groups WHERE name = 'Sundry Debtors'"), "seeded group cannot be deleted");
  const std::string_view fixed = "seeded group structure cannot change";
  expect_refused(run("UPDATE groups SET parent_id = 1 WHERE name = 'Sundry Debtors'"), fixed);
  // Moves the group from parent 6 to none. The trigger compares with IS NOT, which treats NULL as
  // a value; with != the comparison would be NULL and the change would pass.
  expect_refused(run("UPDATE groups SET parent_id = NULL WHERE name = 'Sundry Debtors'"), fixed);
  // The same in the other direction, from no parent to 6, "Current Assets".
  expect_refused(run("UPDATE groups SET parent_id = 6 WHERE name = 'Capital Account'"), fixed);
  expect_refused(run("UPDATE groups SET nature = 'Liability' WHERE name = 'Sundry Debtors'"), fixed);
  expect_refused(run("UPDATE groups SET affects_gross_profit = 0 WHERE name = 'Sales Accounts'"), fixed);
  // Godowns have a delete trigger of their own with its own text.
  expect_refused(run("DELETE FROM godowns WHERE name = 'Main Location'"), "the main location cannot be deleted");

  // Renaming, the sub-ledger flag and writing the same structure are allowed.
  EXPECT_TRUE(run("UPDATE groups SET name = 'Debtors', subledger = 1 WHERE name = 'Sundry Debtors'"));
  // Addresses the group by id 28, as it has just been renamed. All three values equal the stored
  // ones, so the update names the guarded columns but changes none, and the trigger lets it
  // through.
  EXPECT_TRUE(run("UPDATE groups SET parent_id = 6, nature = 'Asset', affects_gross_profit = 0 WHERE id = 28"));
  // NULL over NULL counts as unchanged under IS NOT.
  EXPECT_TRUE(run("UPDATE groups SET parent_id = NULL WHERE name = 'Capital Account'"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE name = 'Debtors' AND subledger = 1"), 1);

  // Groups of the user's own may be moved and deleted.
  ASSERT_TRUE(
      run("INSERT INTO groups (id, name, parent_id, nature, affects_gross_profit, subledger) "
          "VALUES (40, 'Branch Debtors', 28, 'Asset', 0, 0)"));
  // The insert left out seeded, which defaults to 0, so neither of the two group triggers applies
  // to this row.
  EXPECT_TRUE(run("UPDATE groups SET parent_id = 6 WHERE id = 40"));
  EXPECT_TRUE(run("DELETE FROM groups WHERE id = 40"));
}

TEST_F(DatabaseRules, NamesCollideRegardlessOfAsciiCase) {
  // Each statement differs from a seeded name in letter case alone and is otherwise acceptable, so
  // the unique name is what refuses it.
  const std::vector<std::string> cases = {
      "INSERT INTO groups (name, nature, affects_gross_profit, subledger) VALUES ('SUNDRY debtors', 'Asset', 0, 0)",
      "INSERT INTO ledgers (name, group_id, opening, data) VALUES ('cash', 24, 0, '{}')",
      "INSERT INTO voucher_types (name, base, numbering) VALUES ('SALES', 'Sales', '{}')",
      "INSERT INTO cost_categories (name) VALUES ('primary cost category')",
      "INSERT INTO godowns (name) VALUES ('MAIN LOCATION')",
  };
  for (const auto& sql : cases) {
    SCOPED_TRACE(sql);
    auto r = run(sql);
    ASSERT_FALSE(r);
    // Searches for a part of the message, because SQLite adds the table and column after it, as in
    // "groups.name".
    EXPECT_NE(r.error().text().find("UNIQUE constraint failed"), std::string::npos) << r.error();
  }
  // These tables start empty, so each needs a first row before a second spelling can collide with
  // it.
  ASSERT_TRUE(run("INSERT INTO units (symbol, data) VALUES ('Nos', '{}')"));
  EXPECT_FALSE(run("INSERT INTO units (symbol, data) VALUES ('NOS', '{}')"));
  ASSERT_TRUE(run("INSERT INTO cost_centres (name, category_id) VALUES ('Office', 1)"));
  EXPECT_FALSE(run("INSERT INTO cost_centres (name, category_id) VALUES ('office', 1)"));
  for (auto table : {"stock_groups", "stock_categories"}) {
    // The two tables are checked with the same statement, which works because name is their sole
    // required column.
    ASSERT_TRUE(run("INSERT INTO " + std::string(table) + " (name) VALUES ('Spares')"));
    EXPECT_FALSE(run("INSERT INTO " + std::string(table) + " (name) VALUES ('SPARES')")) << table;
  }
  // Case of letters beyond ASCII is not folded.
  ASSERT_TRUE(run("INSERT INTO godowns (name) VALUES ('Ära')"));
  // SQLite's NOCASE folds the 26 ASCII letters, so these two names count as different and both are
  // kept.
  EXPECT_TRUE(run("INSERT INTO godowns (name) VALUES ('ära')"));
}

TEST_F(DatabaseRules, ColumnChecksAndForeignKeysHold) {
  // In order, the first six run into the single company row, the list of natures, a missing group,
  // a missing voucher type, the ban on zero amounts and the lowest revision number of 1.
  const std::vector<std::string> refused = {
      "INSERT INTO company (id, data) VALUES (2, '{}')",
      "INSERT INTO groups (name, nature, affects_gross_profit, subledger) VALUES ('X', 'Equity', 0, 0)",
      "INSERT INTO ledgers (name, group_id, opening, data) VALUES ('X', 99, 0, '{}')",
      "INSERT INTO vouchers (type_id, fy_start, number) VALUES (99, '2026-04-01', '1')",
      "INSERT INTO voucher_entries (voucher_id, rev, line, ledger_id, amount) VALUES (1, 1, 1, 1, 0)",
      "INSERT INTO voucher_revisions (voucher_id, rev, kind, user, date, status, body, changes) "
      "VALUES (1, 0, 'Created', 'a', '2026-04-05', 'Posted', '{}', '[]')",
      "INSERT INTO inventory_lines (voucher_id, rev, line, item_id, godown_id, qty, amount, movement) "
      "VALUES (1, 1, 1, 1, 1, 0, 0, 'In')",
  };
  // Gives the entry and revision rows a voucher to refer to, with no sealed revision yet, so their
  // own values are what is wrong.
  ASSERT_TRUE(tx([](Conn& c) { return add_voucher(c, 1); }));
  for (const auto& sql : refused) {
    SCOPED_TRACE(sql);
    // Checks the refusal but not its text, as CHECK and foreign key failures are worded by SQLite.
    EXPECT_FALSE(run(sql));
  }
  // A group in use by a ledger cannot go, even one of the user's own.
  ASSERT_TRUE(
      run("INSERT INTO groups (id, name, nature, affects_gross_profit, subledger) "
          "VALUES (40, 'Own', 'Asset', 0, 0)"));
  ASSERT_TRUE(run("INSERT INTO ledgers (id, name, group_id, opening, data) VALUES (9, 'Own ledger', 40, 0, '{}')"));
  // Group 40 is not seeded, so the delete trigger stays silent and the ledger's ON DELETE RESTRICT
  // is what refuses.
  EXPECT_FALSE(run("DELETE FROM groups WHERE id = 40"));
  // With the ledger gone nothing refers to group 40, and the same delete succeeds on the next
  // line.
  EXPECT_TRUE(run("DELETE FROM ledgers WHERE id = 9"));
  EXPECT_TRUE(run("DELETE FROM groups WHERE id = 40"));
}

// ---- migration ------------------------------------------------------------------

// A file left by an older build at `version`, with no company.
sql::Db old_file(const std::filesystem::path& p, int version) {
  auto db = sql::Db::open(p, sql::OpenMode::ReadWriteCreate);
  // EXPECT is used because this helper returns a value, and gtest's ASSERT macros work in
  // functions that return void.
  EXPECT_TRUE(db);
  // SQLite leaves foreign keys off unless a connection turns them on, and this connection is
  // opened directly, without a store.
  EXPECT_TRUE(db->exec("PRAGMA foreign_keys = 1"));
  // Stops at the wanted step and seeds no company, so the groups, ledgers and voucher types of an
  // old file come from the test itself.
  auto m = migrate_to(*db, version);
  EXPECT_TRUE(m) << m.error();
  return std::move(*db);
}

TEST(Migration, AFileAtStepOneGainsTheLaterStepsWithTheirData) {
  TempDir dir;
  const auto path = dir.path() / "old.ledger";
  {
    // The block ends the connection before the store opens the same file.
    auto db = old_file(path, 1);
    ASSERT_EQ(*db.query_int("PRAGMA user_version"), 1);
    // Ids are chosen freely here, as nothing was seeded: type 1 is "Journal" and type 2 a
    // memorandum. The daily delta of 999 belongs to no voucher, so it must vanish when step 3
    // rebuilds the balances.
    ASSERT_TRUE(db.exec(R"(
      INSERT INTO groups (id, name, nature, affects_gross_profit, subledger, seeded) VALUES (1, 'Assets', 'Asset', 0, 0, 1);
      INSERT INTO ledgers (id, name, group_id, opening, data) VALUES (1, 'Cash', 1, 0, '{}'), (2, 'Bank', 1, 0, '{}');
      INSERT INTO voucher_types (id, name, base, numbering) VALUES (1, 'Journal', 'Journal', '{}'), (2, 'Memo', 'Memorandum', '{}');
      INSERT INTO ledger_daily (ledger_id, date, delta) VALUES (1, '2020-01-01', 999);
    )"));
    auto conn = std::move(db);
    // Posted journal, optional journal, posted memorandum; the first has a second revision.
    ASSERT_TRUE(add_voucher(conn, 1, 1));
    ASSERT_TRUE(add_entry(conn, 1, 1, 1, 1, 100));
    ASSERT_TRUE(add_entry(conn, 1, 1, 2, 2, -100));
    ASSERT_TRUE(seal(conn, 1, 1, "Posted", "2026-04-05"));
    ASSERT_TRUE(advance(conn, 1, 1));
    // Revision 2 replaces 100 with 250 and moves the date to 2026-04-06. Both revisions are Posted
    // and get in_books 1, but the daily balances follow the current one, so the expected rows show
    // 250 on the later date and nothing of the 100.
    ASSERT_TRUE(add_entry(conn, 1, 2, 1, 1, 250));
    ASSERT_TRUE(add_entry(conn, 1, 2, 2, 2, -250));
    ASSERT_TRUE(seal(conn, 1, 2, "Posted", "2026-04-06"));
    ASSERT_TRUE(advance(conn, 1, 2));
    ASSERT_TRUE(add_voucher(conn, 2, 1));
    ASSERT_TRUE(add_entry(conn, 2, 1, 1, 1, 40));
    ASSERT_TRUE(add_entry(conn, 2, 1, 2, 2, -40));
    // The type counts in the books but the status does not, so step 2 gives this revision in_books
    // 0 and its 40 stays out of the balances.
    ASSERT_TRUE(seal(conn, 2, 1, "Optional", "2026-04-06"));
    ASSERT_TRUE(advance(conn, 2, 1));
    // The reverse case: the status is Posted, but the base 'Memorandum' is not in step 2's list,
    // so the 7 stays out as well.
    ASSERT_TRUE(add_voucher(conn, 3, 2));
    ASSERT_TRUE(add_entry(conn, 3, 1, 1, 1, 7));
    ASSERT_TRUE(add_entry(conn, 3, 1, 2, 2, -7));
    ASSERT_TRUE(seal(conn, 3, 1, "Posted", "2026-04-06"));
    ASSERT_TRUE(advance(conn, 3, 1));
  }
  // The store is opened through its normal entry point, so the test covers the upgrade as a user's
  // file would meet it.
  auto store = Store::open_with(path, std::nullopt);
  ASSERT_TRUE(store) << store.error();
  // Lets go of the store, so the raw reads below look at the file itself.
  store->reset();

  // Reaching 4 from 1 means that steps 2, 3 and 4 each ran and recorded themselves.
  EXPECT_EQ(raw_int(path, "PRAGMA user_version"), 4);
  // Step 2: in_books from the status and the base kind of the voucher's type;
  // step 4: in_stock 0 everywhere.
  EXPECT_EQ(raw_text(path,
                     "SELECT group_concat(r, ' ') FROM (SELECT voucher_id || '.' || rev || ':' || in_books || "
                     "in_stock AS r FROM voucher_revisions ORDER BY voucher_id, rev)"),
            "1.1:10 1.2:10 2.1:00 3.1:00");
  // Step 3: the daily balances rebuilt from the current revisions in the books.
  EXPECT_EQ(raw_text(path,
                     "SELECT group_concat(r, ' ') FROM (SELECT ledger_id || '@' || date || '=' || debit || '/' || "
                     "credit AS r FROM ledger_daily ORDER BY ledger_id, date)"),
            "1@2026-04-06=250/0 2@2026-04-06=0/250");
  // Steps 2 and 4 seeded their rows.
  EXPECT_EQ(raw_text(path, "SELECT name FROM cost_categories WHERE seeded = 1"), "Primary Cost Category");
  // The row comes from the INSERT inside step 4, so an upgraded file has its main location without
  // any call to seed_company.
  EXPECT_EQ(raw_text(path, "SELECT name FROM godowns WHERE seeded = 1"), "Main Location");
}

TEST(Migration, AFileAtStepTwoGainsOnlyStepsThreeAndFour) {
  TempDir dir;
  const auto path = dir.path() / "old.ledger";
  {
    auto db = old_file(path, 2);
    // Voucher 2 is a Posted journal with in_books set to 0 by hand. Step 2's own rule would give
    // it 1, so the 0 shows later whether that step ran again. The delta of 12345 matches no
    // voucher and must be gone after the rebuild.
    ASSERT_TRUE(db.exec(R"(
      INSERT INTO groups (id, name, nature, affects_gross_profit, subledger, seeded) VALUES (1, 'Assets', 'Asset', 0, 0, 1);
      INSERT INTO ledgers (id, name, group_id, opening, data) VALUES (1, 'Cash', 1, 0, '{}'), (2, 'Bank', 1, 0, '{}');
      INSERT INTO voucher_types (id, name, base, numbering) VALUES (1, 'Journal', 'Journal', '{}');
      INSERT INTO ledger_daily (ledger_id, date, delta) VALUES (1, '2026-04-05', 12345);
      INSERT INTO vouchers (id, type_id, fy_start, seq, number) VALUES (1, 1, '2026-04-01', 1, '1'), (2, 1, '2026-04-01', 2, '2');
      INSERT INTO voucher_entries (voucher_id, rev, line, ledger_id, amount) VALUES
        (1, 1, 1, 1, 300), (1, 1, 2, 2, -300), (2, 1, 1, 2, 80), (2, 1, 2, 1, -80);
      INSERT INTO voucher_revisions (voucher_id, rev, kind, user, date, status, body, changes, in_books) VALUES
        (1, 1, 'Created', 'a', '2026-04-05', 'Posted', '{}', '[]', 1),
        (2, 1, 'Created', 'a', '2026-04-05', 'Posted', '{}', '[]', 0);
      UPDATE vouchers SET current_rev = 1;
      -- a marker that step 2 would refuse to insert again
      INSERT INTO cost_categories (name) VALUES ('Projects');
    )"));
  }
  auto store = Store::open_with(path, std::nullopt);
  ASSERT_TRUE(store) << store.error();
  store->reset();

  EXPECT_EQ(raw_int(path, "PRAGMA user_version"), 4);
  // The two are the category that step 2 inserted when the file was made and the marker
  // "Projects".
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM cost_categories"), 2);
  // The revisions keep their in_books values (voucher 2 stays out of the books).
  EXPECT_EQ(raw_text(path,
                     "SELECT group_concat(r, ' ') FROM (SELECT voucher_id || ':' || in_books || in_stock AS r "
                     "FROM voucher_revisions ORDER BY voucher_id)"),
            "1:10 2:00");
  // Voucher 1 alone is in the books, so ledger 1 has a debit of 300 and ledger 2 a credit of 300,
  // without the 80 of voucher 2 on either side.
  EXPECT_EQ(raw_text(path,
                     "SELECT group_concat(r, ' ') FROM (SELECT ledger_id || '@' || date || '=' || debit || '/' || "
                     "credit AS r FROM ledger_daily ORDER BY ledger_id, date)"),
            "1@2026-04-05=300/0 2@2026-04-05=0/300");
  // The old net column must be gone, not merely unused, since step 3 drops it after emptying the
  // table.
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM pragma_table_info('ledger_daily') WHERE name = 'delta'"), 0);
}

TEST(Migration, AFileAtVersionFourRunsNoStep) {
  TempDir dir;
  const auto path = dir.path() / "current.ledger";
  // The directory is new, so this first open creates the file and runs all four steps; the store
  // is a temporary and is gone at the end of the statement.
  ASSERT_TRUE(Store::open_with(path, std::nullopt));
  // Opens the file twice more, as a step that ran by mistake could show on any later open.
  for (int i = 0; i < 2; ++i) {
    auto again = Store::open_with(path, std::nullopt);
    ASSERT_TRUE(again) << again.error();
  }
  EXPECT_EQ(raw_int(path, "PRAGMA user_version"), 4);
  // Steps 2 and 4 each insert one seeded row, so counts of 1 fit with each having run once.
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM godowns"), 1);
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM cost_categories"), 1);
}

TEST(Migration, AFailedStepLeavesTheFileAtItsVersion) {
  TempDir dir;
  const auto path = dir.path() / "old.ledger";
  {
    // At version 3 a single step is due, so the failure can come from step 4 alone.
    auto db = old_file(path, 3);
    // Something in the way of step 4.
    ASSERT_TRUE(db.exec("CREATE TABLE units (x)"));
  }
  auto store = Store::open_with(path, std::nullopt);
  ASSERT_FALSE(store);
  // The message is SQLite's own text for the table that is in the way, so the cause reaches the
  // caller and is not replaced by an error from the rollback.
  EXPECT_EQ(store.error(), BooksError::storage("table units already exists"));
  // Still 3, because the number is set after a step's SQL has succeeded.
  EXPECT_EQ(raw_int(path, "PRAGMA user_version"), 3);
  // godowns and the in_stock column come later in step 4 than the units table, so neither may
  // exist after the failure.
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'godowns'"), 0);
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM pragma_table_info('voucher_revisions') WHERE name = 'in_stock'"), 0);
}

// A file of a later version is refused before anything writes to it, whether
// it is in write-ahead or in rollback-journal mode.
TEST(Migration, AFileOfANewerVersionIsRefusedAndLeftByteForByte) {
  // The two modes leave different files behind: write-ahead logging uses a -wal file beside the
  // database, a rollback journal does not.
  for (std::string mode : {"WAL", "DELETE"}) {
    SCOPED_TRACE(mode);
    TempDir dir;
    const auto path = dir.path() / "newer.ledger";
    // Starts from a complete company, so the version number is the one thing that speaks against
    // opening the file.
    ASSERT_TRUE(Store::create_with(path, testing::sample_company(), "admin", std::nullopt));
    {
      // The inner block closes this connection, which lets SQLite write the log back into the
      // database file and remove it.
      auto db = raw_open(path);
      ASSERT_TRUE(db.exec("PRAGMA journal_mode = " + mode));
      // One above kSchemaVersion, the lowest number that counts as newer. It has to be raised here
      // whenever a fifth step is added.
      ASSERT_TRUE(db.exec("PRAGMA user_version = 5"));
    }
    // A precondition of the test: with a log still present, the bytes read next would not be the
    // whole content, and the later check for a log would mean nothing.
    ASSERT_FALSE(std::filesystem::exists(path.string() + "-wal"));
    const std::string before = slurp(path);

    auto store = Store::open_with(path, std::nullopt);
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), BooksError::conflict("this file was created by a newer version of Quorvantis"));
    // Equal bytes show that neither a migration step nor a change of journal mode was written
    // before the refusal.
    EXPECT_EQ(slurp(path), before);
    // A log left behind would be a trace of the attempt even though the main file is unchanged.
    EXPECT_FALSE(std::filesystem::exists(path.string() + "-wal"));

    // Creating a company there is refused the same way.
    auto created = Store::create_with(path, testing::sample_company(), "admin", std::nullopt);
    // Creation has to refuse as well, since the file already there belongs to a newer version and
    // must not be replaced or added to.
    ASSERT_FALSE(created);
    EXPECT_EQ(created.error(), BooksError::conflict("this file was created by a newer version of Quorvantis"));
    EXPECT_EQ(slurp(path), before);
  }
}

TEST(Migration, ANegativeVersionCountsAsNewer) {
  TempDir dir;
  const auto path = dir.path() / "odd.ledger";
  {
    auto db = sql::Db::open(path, sql::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    // user_version is a signed number, so a file can hold -1. It is below every target and would
    // look like a very old file if the sign were not checked.
    ASSERT_TRUE(db->exec("CREATE TABLE t (x); PRAGMA user_version = -1"));
  }
  auto store = Store::open_with(path, std::nullopt);
  ASSERT_FALSE(store);
  EXPECT_EQ(store.error(), BooksError::conflict("this file was created by a newer version of Quorvantis"));
  // The odd number is left as found and not reset to a version known here.
  EXPECT_EQ(raw_int(path, "PRAGMA user_version"), -1);
}

}  // namespace
}  // namespace storage
