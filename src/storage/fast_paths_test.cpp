// The quick paths of posting and the reports against the plain readings they
// replace, on the report fixture company: the bill check by bill name against
// the open-bills list, the vouchers of a ledger account against the period's
// vouchers that touch the ledger, and the kept stock valuation against the
// engine's replay of every move, also after the moves change (by this store,
// by another connection, by a build that does not know the derived objects).

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "engine/stock.hpp"
#include "storage/derived.hpp"
#include "storage/masters_sql.hpp"
#include "storage/posting_lookups.hpp"
#include "storage/report_fixture_test.hpp"
#include "storage/report_load.hpp"
#include "storage/schema.hpp"
#include "storage/stock_moves.hpp"
#include "storage/stock_values.hpp"
#include "storage/voucher_sql.hpp"

namespace storage {
namespace {

using testing::day;
using testing::raw_int;
using testing::raw_open;
using testing::ReportFixture;
using Period = engine::reports::Period;

class FastPaths : public ReportFixture {
 protected:
  // Periods around the fixture's moves: whole years, both years, a month, one
  // day with a move, a span that starts before the books, and a day before them.
  static std::vector<Period> periods() {
    return {year1(),
            year2(),
            Period{day(2025, 4, 1), day(2027, 3, 31)},
            Period{day(2025, 5, 1), day(2025, 5, 31)},
            Period{day(2025, 9, 1), day(2025, 9, 1)},
            Period{day(2026, 4, 20), day(2026, 5, 10)},
            Period{day(2025, 1, 1), day(2025, 4, 10)},
            Period{day(2025, 3, 1), day(2025, 3, 31)}};
  }

  // The stock figures by the engine's replay of every move.
  engine::stock::StatementValues replayed(Conn& c, Period p) {
    auto co = storage::company(c);
    auto items = load_items(c);
    EXPECT_TRUE(co && items);
    auto moves = stock_moves_of(c, *items, co->books_from, std::nullopt);
    EXPECT_TRUE(moves) << moves.error();
    return engine::stock::statement_values(*items, *moves, p.from, p.to);
  }

  // `kept` (reused across calls, as the store keeps it) gives the engine's
  // figures for every period.
  void expect_kept_values_replay(StockValues& kept, std::string_view when) {
    for (const Period& p : periods()) {
      auto same = tx([&](Conn& c) -> BooksResult<bool> {
        QV_TRY(co, storage::company(c));
        QV_TRY(items, load_items(c));
        QV_TRY(values, kept.statement_values(c, items, co.books_from, p.from, p.to));
        const auto want = replayed(c, p);
        EXPECT_EQ(values, want) << when << ", period " << p.from.iso() << " to " << p.to.iso() << ": start "
                                << values.at_start << " vs " << want.at_start << ", end " << values.at_end << " vs "
                                << want.at_end;
        return values == want;
      });
      ASSERT_TRUE(same) << same.error();
    }
  }

  // The statements of `store` equal those of a store opened afresh on the
  // same file, which has valued nothing yet.
  void expect_statements_as_fresh(std::string_view when) {
    auto fresh = Store::open_with(dir.path() / "companies" / "acme.ledger", std::nullopt);
    ASSERT_TRUE(fresh) << fresh.error();
    for (const Period& p : {year1(), year2()}) {
      for (const Req& r : {Req{Req::TrialBalance{p, true}}, Req{Req::ProfitLoss{p, false}},
                           Req{Req::BalanceSheet{p, false}}}) {
        auto kept = store->report(r);
        auto again = (*fresh)->report(r);
        ASSERT_TRUE(kept && again);
        EXPECT_EQ(*kept, *again) << when << ": " << kept->title << " " << p.from.iso();
      }
    }
  }
};

TEST_F(FastPaths, LedgerVouchersAreThePeriodsVouchersThatTouchTheLedger) {
  const std::vector<core::LedgerId> ledgers{ids.cash, ids.bank,  ids.capital, ids.sales,
                                            ids.purchases, ids.rent, ids.ravi, ids.mehta};
  const std::vector<Period> spans{year1(), year2(), Period{day(2025, 4, 1), day(2027, 3, 31)},
                                  Period{day(2025, 7, 25), day(2025, 8, 1)}};
  for (core::LedgerId ledger : ledgers) {
    for (const Period& p : spans) {
      auto both = tx([&](Conn& c) -> BooksResult<std::pair<std::vector<core::voucher::Voucher>,
                                                          std::vector<core::voucher::Voucher>>> {
        QV_TRY(fast, ledger_vouchers_in(c, ledger, p.from, p.to));
        QV_TRY(all, vouchers_in(c, p.from, p.to));
        std::erase_if(all, [&](const core::voucher::Voucher& v) { return !touches(v, ledger); });
        return std::pair{std::move(fast), std::move(all)};
      });
      ASSERT_TRUE(both) << both.error();
      EXPECT_EQ(both->first, both->second) << "ledger " << ledger.value() << " from " << p.from.iso();
    }
  }
  // An amended voucher is read in its current revision only: the old
  // revision's ledger no longer lists it.
  auto rent = store->voucher(ids.v[12]);
  ASSERT_TRUE(rent) << rent.error();
  auto d = rent->draft;
  d.entries[0].ledger = ids.purchases;
  ASSERT_TRUE(store->amend_voucher(ids.v[12], d, "asha"));
  auto lists = tx([&](Conn& c) -> BooksResult<std::pair<std::size_t, std::size_t>> {
    QV_TRY(on_rent, ledger_vouchers_in(c, ids.rent, year2().from, year2().to));
    QV_TRY(on_purchases, ledger_vouchers_in(c, ids.purchases, year2().from, year2().to));
    return std::pair{on_rent.size(), on_purchases.size()};
  });
  ASSERT_TRUE(lists) << lists.error();
  EXPECT_EQ(lists->first, 0u);
  EXPECT_EQ(lists->second, 2u);  // the amended payment and purchase 14
}

TEST_F(FastPaths, BillByNameAgreesWithTheOpenBills) {
  const std::vector<std::string> names{"S-1", "s-1", "S-2", "s-2", " S-2 ", "P-1", "P-2", "p-2", "X-9", ""};
  std::vector<std::optional<core::VoucherId>> excepts{std::nullopt};
  for (std::size_t i = 1; i < ids.v.size(); ++i) excepts.push_back(ids.v[i]);
  for (core::LedgerId ledger : {ids.ravi, ids.mehta, ids.bank}) {
    for (const auto& except : excepts) {
      for (const std::string& name : names) {
        auto agree = tx([&](Conn& c) -> BooksResult<std::pair<bool, bool>> {
          QV_TRY(open, outstanding(c, ledger, except));
          const std::string_view trimmed = core::text::trim(name);
          const bool listed = std::any_of(open.begin(), open.end(), [&](const engine::OpenBill& b) {
            return core::text::eq_ignore_ascii_case(b.name, trimmed);
          });
          QV_TRY(by_name, bill_is_open(c, ledger, name, except));
          return std::pair{by_name, listed};
        });
        ASSERT_TRUE(agree) << agree.error();
        EXPECT_EQ(agree->first, agree->second)
            << "ledger " << ledger.value() << " bill \"" << name << "\" except "
            << (except ? std::to_string(except->value()) : "none");
      }
    }
  }
}

TEST_F(FastPaths, KeptStockValuesFollowEveryChangeOfTheMoves) {
  using core::inventory::Costing;
  StockValues kept;
  expect_kept_values_replay(kept, "as built");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("as built"));

  // A back-dated purchase of Widget, before every sale of it.
  post(draft(ids.purchase_type, day(2025, 4, 12),
             {entry(ids.purchases, "700"), entry(ids.mehta, "-700", {bill(BillKind::NewRef, "P-3", "-700")})},
             {line(ids.widget, ids.main, "7", "100")}, ids.mehta));
  expect_kept_values_replay(kept, "after a back-dated purchase");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("after a back-dated purchase"));

  // An amendment of a sale's quantity, and a cancelled purchase.
  auto sale = store->voucher(ids.v[2]);
  ASSERT_TRUE(sale) << sale.error();
  auto d = sale->draft;
  d.inventory[0] = line(ids.widget, ids.main, "12", "250");
  ASSERT_TRUE(store->amend_voucher(ids.v[2], d, "asha"));
  expect_kept_values_replay(kept, "after an amended sale");
  ASSERT_TRUE(store->cancel_voucher(ids.v[14], "asha"));
  expect_kept_values_replay(kept, "after a cancelled purchase");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("after amendment and cancellation"));

  // A new costing method and new opening stock of an item.
  auto widget = store->stock_items();
  ASSERT_TRUE(widget) << widget.error();
  for (const auto& it : *widget) {
    if (it.id != ids.widget) continue;
    auto in = it.input;
    in.costing = Costing::LastPurchase;
    in.opening.push_back({ids.back, std::nullopt, testing::dec("3"), testing::dec("40")});
    ASSERT_TRUE(store->alter_stock_item(ids.widget, in, "admin"));
  }
  expect_kept_values_replay(kept, "after the item was altered");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("after the item was altered"));

  // A voucher posted through another connection to the file: the trigger in
  // the file tells this store's valuation that Gadget moved.
  auto other = Store::open_with(dir.path() / "companies" / "acme.ledger", std::nullopt);
  ASSERT_TRUE(other) << other.error();
  auto posted = (*other)->post_voucher(
      draft(ids.physical_stock, day(2025, 6, 1), {}, {line(ids.gadget, ids.main, "2", "0")}), "ravi");
  ASSERT_TRUE(posted) << posted.error();
  expect_kept_values_replay(kept, "after a posting by another connection");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("after a posting by another connection"));
}

// A file as a build before the derived objects left it (schema steps only),
// written by such a build: opening it adds them and keeps user_version 4,
// and a build that runs only the schema steps still opens and writes a file
// that has them.
TEST_F(FastPaths, FilesWithAndWithoutTheDerivedObjectsOpenInEitherBuild) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  store.reset();
  auto count_derived = [&] {
    return raw_int(path,
                   "SELECT COUNT(*) FROM sqlite_master WHERE name IN ('stock_item_epochs', "
                   "'stock_item_epochs_advance')");
  };
  ASSERT_EQ(count_derived(), 2);
  {
    auto db = raw_open(path);
    ASSERT_TRUE(db.exec("DROP TRIGGER stock_item_epochs_advance; DROP TABLE stock_item_epochs"));
  }
  ASSERT_EQ(count_derived(), 0);

  // The older build: the schema steps only, and a posting with its own steps.
  {
    auto db = raw_open(path);
    ASSERT_TRUE(migrate(db));
    ASSERT_TRUE(db.exec("BEGIN"));
    auto v = post_in(db, draft(ids.physical_stock, day(2025, 6, 2), {}, {line(ids.widget, ids.main, "1", "0")}),
                     "old");
    ASSERT_TRUE(v) << v.error();
    ASSERT_TRUE(db.exec("COMMIT"));
  }
  ASSERT_EQ(count_derived(), 0);

  auto reopened = Store::open_with(path, std::nullopt);
  ASSERT_TRUE(reopened) << reopened.error();
  store = *reopened;
  EXPECT_EQ(count_derived(), 2);
  EXPECT_EQ(raw_int(path, "PRAGMA user_version"), kSchemaVersion);
  StockValues kept;
  expect_kept_values_replay(kept, "reopened with the derived objects");

  // The older build again, on the file that now has them: it opens, and its
  // posting keeps the derived epochs in step through the file's trigger.
  {
    auto db = raw_open(path);
    ASSERT_TRUE(migrate(db));
    ASSERT_TRUE(db.exec("BEGIN"));
    auto v = post_in(db, draft(ids.physical_stock, day(2025, 6, 3), {}, {line(ids.widget, ids.main, "4", "0")}),
                     "old");
    ASSERT_TRUE(v) << v.error();
    ASSERT_TRUE(db.exec("COMMIT"));
    auto version = user_version(db);
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, kSchemaVersion);
  }
  expect_kept_values_replay(kept, "after the older build posted");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("after the older build posted"));
}

// Without the trigger that keeps the epochs (dropped while the file is open)
// no valuation is trusted, and the rebuild of the balances makes it again.
TEST_F(FastPaths, ADroppedEpochTriggerIsNoticedAndTheRebuildMakesItAgain) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  StockValues kept;
  expect_kept_values_replay(kept, "as built");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("as built"));
  {
    auto db = raw_open(path);
    ASSERT_TRUE(db.exec("DROP TRIGGER stock_item_epochs_advance"));
  }
  post(draft(ids.purchase_type, day(2025, 4, 11),
             {entry(ids.purchases, "900"), entry(ids.mehta, "-900", {bill(BillKind::NewRef, "P-4", "-900")})},
             {line(ids.widget, ids.main, "9", "100")}, ids.mehta));
  expect_kept_values_replay(kept, "without the trigger");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("without the trigger"));

  auto rebuilt = store->rebuild_balances("admin");
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM sqlite_master WHERE name = 'stock_item_epochs_advance'"), 1);
  post(draft(ids.purchase_type, day(2025, 4, 13),
             {entry(ids.purchases, "300"), entry(ids.mehta, "-300", {bill(BillKind::NewRef, "P-5", "-300")})},
             {line(ids.widget, ids.main, "3", "100")}, ids.mehta));
  expect_kept_values_replay(kept, "after the rebuild");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("after the rebuild"));
}

// The posting checks read the masters once per batch: a batch whose drafts
// name the same ledgers and item posts as the same drafts one by one do.
TEST_F(FastPaths, BatchPostsAsSinglePostingsDo) {
  auto sale = [&](std::string bill_name, std::string_view qty, std::string_view amount) {
    return draft(ids.sales_type, day(2026, 6, 1),
                 {entry(ids.ravi, amount, {bill(BillKind::NewRef, std::move(bill_name), amount)}),
                  entry(ids.sales, "-" + std::string(amount))},
                 {line(ids.widget, ids.main, qty, "100")}, ids.ravi);
  };
  const std::vector<core::voucher::VoucherDraft> drafts{sale("S-10", "1", "100"), sale("S-11", "2", "200")};
  auto batch = store->post_vouchers(drafts, "asha");
  ASSERT_TRUE(batch) << batch.error();
  EXPECT_EQ(*batch, 2u);
  // The second batch reopens S-10 in its own second draft: refused there,
  // with its position, as a single posting would be.
  const std::vector<core::voucher::VoucherDraft> again{sale("S-12", "1", "100"), sale("s-10", "1", "100")};
  auto refused = store->post_vouchers(again, "asha");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(),
            "voucher 2  dated 2026-06-01: line 1: bill \"s-10\" is already open for Ravi Stores; use Agst Ref");
  auto single = store->post_voucher(again[1], "asha");
  ASSERT_FALSE(single);
  EXPECT_EQ(single.error().text(), "line 1: bill \"s-10\" is already open for Ravi Stores; use Agst Ref");
}

}  // namespace
}  // namespace storage
