// The quick paths of posting and the reports against the plain readings they
// replace, on the report fixture company: the bill check by bill name against
// the open-bills list, the vouchers of a ledger account (kept and plain)
// against the period's vouchers that touch the ledger as their bodies give
// them, and the kept stock valuation against the
// engine's replay of every move, also after the moves change (by this store,
// by another connection, by a build that does not know the derived objects),
// and the ledger movements and open bills read through the monthly sums and
// bill totals against the readings of the daily rows and the allocations.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "engine/stock.hpp"
#include "storage/derived/derived.hpp"
#include "storage/journal/current_runs.hpp"
#include "storage/journal/ledger_sql.hpp"
#include "storage/journal/posting_lookups.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/posting/bills.hpp"
#include "storage/posting/drafts.hpp"
#include "storage/read_paths_fixture_test.hpp"
#include "storage/reads/report_load.hpp"
#include "storage/reads/stock_moves.hpp"
#include "storage/reads/stock_values.hpp"
#include "storage/schema/schema.hpp"

namespace storage {
namespace {

using testing::day;
using testing::raw_int;
using testing::raw_open;
using testing::raw_text;
using testing::ReadPathsFixture;
using Period = engine::reports::Period;

class FastPaths : public ReadPathsFixture {
 protected:
  // Periods around the fixture's moves: whole years, both years, a month, one
  // day with a move, a span that starts before the books, and a day before them.
  static std::vector<Period> periods() {
    return both_years_and({Period{day(2025, 9, 1), day(2025, 9, 1)}, Period{day(2026, 4, 20), day(2026, 5, 10)},
                           Period{day(2025, 1, 1), day(2025, 4, 10)}, Period{day(2025, 3, 1), day(2025, 3, 31)}});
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

  // A valuation made afresh, as after the file is opened again, gives the
  // engine's figures for every period from the file's kept stock values as
  // the last valuation left them (written before the latest change to the
  // moves or the items: they must be found stale and valued again), and
  // leaves current values for every item in the file.
  void expect_reopened_values_replay(std::string_view when) {
    StockValues reopened;
    expect_kept_values_replay(reopened, std::string(when) + ", valued afresh from the file");
    auto rows = tx([](Conn& c) { return query_int(c, "SELECT COUNT(*) FROM stock_value_items WHERE epoch >= 0"); });
    ASSERT_TRUE(rows) << rows.error();
    EXPECT_EQ(*rows, 3) << when << ": every item keeps its values";
    auto wrong = store->verify();
    ASSERT_TRUE(wrong) << wrong.error();
    EXPECT_TRUE(wrong->empty()) << when << ": " << wrong->size() << " mismatches";
  }

  // The statements and stock reports of `store` equal those of a store
  // opened afresh on the same file, which has valued nothing yet.
  void expect_statements_as_fresh(std::string_view when) {
    auto fresh = Store::open_with(dir.path() / "companies" / "acme.ledger", std::nullopt);
    ASSERT_TRUE(fresh) << fresh.error();
    for (const Period& p : {year1(), year2()}) {
      for (const Req& r : {Req{Req::TrialBalance{p, true}}, Req{Req::ProfitLoss{p, false}},
                           Req{Req::BalanceSheet{p, false}}, Req{Req::StockSummary{p}}, Req{Req::Godowns{p.to}},
                           Req{Req::StockItem{ids.widget, p}}, Req{Req::StockItem{ids.gadget, p}}}) {
        auto kept = store->report(r);
        auto again = (*fresh)->report(r);
        ASSERT_TRUE(kept && again);
        EXPECT_EQ(*kept, *again) << when << ": " << kept->title << " " << p.from.iso();
      }
    }
  }

  // The vouchers on each ledger, as read for a ledger account, are the
  // period's vouchers that touch the ledger as their bodies give them, on the
  // kept path and on the plain one (the trigger dropped inside a transaction
  // that is rolled back).
  void expect_ledger_vouchers_as_bodies(std::string_view when) {
    const std::vector<core::LedgerId> ledgers{ids.cash,      ids.bank, ids.capital, ids.sales,
                                              ids.purchases, ids.rent, ids.ravi,    ids.mehta};
    const std::vector<Period> spans{year1(), year2(), Period{day(2025, 4, 1), day(2027, 3, 31)},
                                    Period{day(2025, 7, 25), day(2025, 8, 1)},
                                    Period{day(2026, 6, 3), day(2026, 6, 3)}};
    using Lists = std::vector<std::vector<LedgerVoucher>>;
    auto read_all = [&](Conn& c) -> BooksResult<Lists> {
      Lists out;
      for (core::LedgerId ledger : ledgers)
        for (const Period& p : spans) {
          QV_TRY(list, ledger_vouchers_in(c, ledger, p.from, p.to));
          out.push_back(std::move(list));
        }
      return out;
    };
    auto db = raw_open(dir.path() / "companies" / "acme.ledger");
    ASSERT_TRUE(db.exec("BEGIN"));
    auto kept_flag = ledger_vouchers_kept(db);
    ASSERT_TRUE(kept_flag && *kept_flag) << when;
    auto kept = read_all(db);
    ASSERT_TRUE(kept) << kept.error();
    Lists bodies;
    for (core::LedgerId ledger : ledgers)
      for (const Period& p : spans) {
        auto all = vouchers_in(db, p.from, p.to);
        ASSERT_TRUE(all) << all.error();
        std::vector<LedgerVoucher> touching;
        for (const auto& v : *all)
          if (touches(v, ledger)) touching.push_back(engine::reports::ledger_voucher(v));
        bodies.push_back(std::move(touching));
      }
    ASSERT_TRUE(db.exec("DROP TRIGGER ledger_vouchers_refresh"));
    auto plain = read_all(db);
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_TRUE(db.exec("ROLLBACK"));
    for (std::size_t i = 0; i < bodies.size(); ++i) {
      const auto ledger = ledgers[i / spans.size()].value();
      const auto& p = spans[i % spans.size()];
      EXPECT_EQ(kept->at(i), bodies[i]) << when << ": kept, ledger " << ledger << " from " << p.from.iso();
      EXPECT_EQ(plain->at(i), bodies[i]) << when << ": plain, ledger " << ledger << " from " << p.from.iso();
    }
  }

  // On a connection of its own, the movements and open bills as read through
  // the monthly sums and bill totals equal the plain readings of the daily
  // rows and the allocations (their triggers dropped inside a transaction
  // that is rolled back, so the readers fall back to them).
  void expect_derived_as_plain(std::string_view when) {
    const std::vector<Period> spans{year1(),
                                    year2(),
                                    Period{day(2025, 4, 1), day(2027, 3, 31)},
                                    Period{day(2025, 5, 15), day(2026, 1, 9)},
                                    Period{day(2025, 7, 25), day(2025, 7, 25)},
                                    Period{day(2025, 6, 2), day(2025, 6, 30)},
                                    Period{day(2026, 4, 1), day(2026, 4, 30)},
                                    Period{day(2026, 5, 16), day(2026, 5, 31)},
                                    Period{day(2025, 1, 1), day(2025, 3, 31)}};
    const std::vector<core::Date> dates{day(2025, 4, 9),  day(2025, 4, 10), day(2025, 5, 15),  day(2025, 7, 24),
                                        day(2025, 7, 25), day(2025, 8, 1),  day(2025, 12, 31), day(2026, 1, 10),
                                        day(2026, 4, 30), day(2027, 3, 31)};
    auto db = raw_open(dir.path() / "companies" / "acme.ledger");
    ASSERT_TRUE(db.exec("BEGIN"));
    auto read_all = [&](Conn& c)
        -> BooksResult<std::pair<std::vector<Movements>, std::vector<std::vector<engine::reports::BillRow>>>> {
      std::pair<std::vector<Movements>, std::vector<std::vector<engine::reports::BillRow>>> out;
      for (const Period& p : spans) {
        QV_TRY(co, storage::company(c));
        QV_TRY(m, movements(c, co.fy_containing(p.from), p.from, p.to));
        // Each ledger's movement read alone (as a ledger account reads it)
        // is its entry of all ledgers' movements.
        QV_TRY(ledger_ids, query_all<int64_t>(c, "SELECT id FROM ledgers", read_int));
        Movements one_by_one;
        for (int64_t id : ledger_ids) {
          QV_TRY(one, ledger_movement(c, core::LedgerId{id}, co.fy_containing(p.from), p.from, p.to));
          EXPECT_LE(one.size(), 1u);
          one_by_one.insert(one.begin(), one.end());
        }
        EXPECT_EQ(one_by_one, m) << when << ": one ledger at a time, " << p.from.iso() << " to " << p.to.iso();
        out.first.push_back(std::move(m));
      }
      for (core::Date d : dates) {
        QV_TRY(bills, bills_as_of(c, d));
        out.second.push_back(std::move(bills));
      }
      return out;
    };
    auto kept = read_all(db);
    ASSERT_TRUE(kept) << kept.error();
    auto kept_flags = std::pair{monthly_kept(db), bill_totals_kept(db)};
    ASSERT_TRUE(kept_flags.first && kept_flags.second);
    EXPECT_TRUE(*kept_flags.first && *kept_flags.second) << when;
    ASSERT_TRUE(db.exec("DROP TRIGGER ledger_monthly_insert; DROP TRIGGER bill_totals_refresh"));
    auto plain = read_all(db);
    ASSERT_TRUE(plain) << plain.error();
    ASSERT_TRUE(db.exec("ROLLBACK"));
    for (std::size_t i = 0; i < spans.size(); ++i)
      EXPECT_EQ(kept->first[i], plain->first[i])
          << when << ": movements " << spans[i].from.iso() << " to " << spans[i].to.iso();
    for (std::size_t i = 0; i < dates.size(); ++i)
      EXPECT_EQ(kept->second[i], plain->second[i]) << when << ": open bills as at " << dates[i].iso();
    auto mismatches = store->verify();
    ASSERT_TRUE(mismatches) << mismatches.error();
    EXPECT_TRUE(mismatches->empty()) << when << ": " << mismatches->size() << " mismatches";
    ASSERT_NO_FATAL_FAILURE(expect_ledger_vouchers_as_bodies(when));
  }
};

TEST_F(FastPaths, LedgerVouchersAreThePeriodsVouchersThatTouchTheLedger) {
  ASSERT_NO_FATAL_FAILURE(expect_ledger_vouchers_as_bodies("as built"));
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

  // A voucher of a manual series renumbered by an amendment shows its new
  // number; a voucher with two lines on the ledger is listed once.
  auto journal =
      draft(manual_journal(), day(2026, 5, 3),
            {entry(ids.rent, "40"), entry(ids.capital, "-15"), entry(ids.rent, "10"), entry(ids.capital, "-35")});
  ASSERT_NO_FATAL_FAILURE(post_renumbered(journal));
  auto on_capital = tx([&](Conn& c) { return ledger_vouchers_in(c, ids.capital, day(2026, 5, 3), day(2026, 5, 3)); });
  ASSERT_TRUE(on_capital) << on_capital.error();
  ASSERT_EQ(on_capital->size(), 1u);
  EXPECT_EQ(on_capital->front().number, "MJ-9");
  EXPECT_EQ(on_capital->front().lines.size(), 4u);
  ASSERT_NO_FATAL_FAILURE(expect_ledger_vouchers_as_bodies("after the amendments"));
}

// A long list of vouchers is decoded in slices by a few threads: the list is
// the one a single reader gives, in order, and a damaged body anywhere gives
// the error of the first damaged row, as reading them one by one does.
TEST_F(FastPaths, LongVoucherListsReadAsOneByOne) {
  std::vector<core::voucher::VoucherDraft> drafts;
  for (int i = 0; i < 2600; ++i)
    drafts.push_back(
        draft(ids.payment, day(2026, 6, 1 + static_cast<unsigned>(i % 28)),
              {entry(ids.rent, std::to_string(1 + i % 7)), entry(ids.bank, "-" + std::to_string(1 + i % 7))}));
  ASSERT_TRUE(store->post_vouchers(drafts, "asha"));
  const Period june{day(2026, 6, 1), day(2026, 6, 30)};
  auto both = tx(
      [&](Conn& c) -> BooksResult<std::pair<std::vector<core::voucher::Voucher>, std::vector<core::voucher::Voucher>>> {
        QV_TRY(all, vouchers_in(c, june.from, june.to));
        std::vector<core::voucher::Voucher> one_by_one;
        for (const auto& v : all) {
          QV_TRY(kv, current(c, v.id));
          one_by_one.push_back(std::move(kv.first));
        }
        return std::pair{std::move(all), std::move(one_by_one)};
      });
  ASSERT_TRUE(both) << both.error();
  ASSERT_EQ(both->first.size(), 2600u);
  EXPECT_EQ(both->first, both->second);
  EXPECT_TRUE(std::is_sorted(both->first.begin(), both->first.end(), [](const auto& a, const auto& b) {
    return std::pair(a.draft.date, a.id) < std::pair(b.draft.date, b.id);
  }));
  ASSERT_NO_FATAL_FAILURE(expect_ledger_vouchers_as_bodies("after a long batch"));

  // Two damaged bodies: the one dated later lies in a later slice.
  std::vector<core::voucher::Voucher> on_rent = both->first;
  std::erase_if(on_rent, [&](const core::voucher::Voucher& v) { return !touches(v, ids.rent); });
  const auto first_bad = on_rent[2100].id.value(), second_bad = on_rent[300].id.value();
  {
    auto db = raw_open(dir.path() / "companies" / "acme.ledger");
    ASSERT_TRUE(
        db.exec("DROP TRIGGER revisions_no_update; UPDATE voucher_revisions SET body = '{' WHERE voucher_id IN (" +
                std::to_string(first_bad) + ", " + std::to_string(second_bad) + ")"));
  }
  auto day_book = tx([&](Conn& c) { return vouchers_in(c, june.from, june.to); });
  ASSERT_FALSE(day_book);
  EXPECT_NE(day_book.error().text().find("voucher " + std::to_string(second_bad) + " revision 1"), std::string::npos)
      << day_book.error();
}

// Many ledgers are decoded in slices by a few threads: the list is the one
// that reading each ledger alone gives, in name order, and a damaged
// definition anywhere gives the error of the first damaged row in that order.
TEST_F(FastPaths, ManyLedgersReadAsOneByOne) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  {
    auto db = raw_open(path);
    ASSERT_TRUE(
        db.exec("WITH RECURSIVE n(k) AS (SELECT 1 UNION ALL SELECT k + 1 FROM n WHERE k < 1500)\n"
                "INSERT INTO ledgers (name, group_id, opening, data)\n"
                "  SELECT printf('Party %04d', k), l.group_id, l.opening, l.data FROM n, ledgers l WHERE l.id = " +
                std::to_string(ids.rent.value())));
  }
  auto both =
      tx([&](Conn& c) -> BooksResult<std::pair<std::vector<core::ledger::Ledger>, std::vector<core::ledger::Ledger>>> {
        QV_TRY(all, load_ledgers(c));
        QV_TRY(order, query_all<int64_t>(c, "SELECT id FROM ledgers ORDER BY name", read_int));
        std::vector<core::ledger::Ledger> one_by_one;
        for (int64_t id : order) {
          QV_TRY(input, get_ledger(c, core::LedgerId{id}));
          one_by_one.push_back(core::ledger::Ledger{core::LedgerId{id}, std::move(input)});
        }
        return std::pair{std::move(all), std::move(one_by_one)};
      });
  ASSERT_TRUE(both) << both.error();
  ASSERT_GT(both->first.size(), 1500u);
  EXPECT_EQ(both->first, both->second);

  // Two damaged definitions: the one later in name order lies in a later slice.
  const int64_t first_bad = raw_int(path, "SELECT id FROM ledgers WHERE name = 'Party 0300'");
  {
    auto db = raw_open(path);
    ASSERT_TRUE(db.exec("UPDATE ledgers SET data = '{' WHERE name IN ('Party 0300', 'Party 1400')"));
  }
  auto damaged = tx([&](Conn& c) { return load_ledgers(c); });
  ASSERT_FALSE(damaged);
  EXPECT_NE(damaged.error().text().find("ledgers id " + std::to_string(first_bad) + ":"), std::string::npos)
      << damaged.error();
}

// A stored date that does not read is reported as the revision's corrupt
// row, on the kept path and on the plain one.
TEST_F(FastPaths, LedgerVouchersWithAnUnreadableRowAreRefused) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  const auto id = std::to_string(ids.v[12].value());
  {
    auto db = raw_open(path);
    ASSERT_TRUE(
        db.exec("DROP TRIGGER revisions_no_update; UPDATE voucher_revisions SET date = '2026-04-31' WHERE "
                "voucher_id = " +
                id + "; UPDATE ledger_vouchers SET date = '2026-04-31' WHERE voucher_id = " + id));
  }
  auto kept = tx([&](Conn& c) { return ledger_vouchers_in(c, ids.rent, year2().from, year2().to); });
  ASSERT_FALSE(kept);
  EXPECT_NE(kept.error().text().find("corrupt row: voucher " + id + " revision 1"), std::string::npos) << kept.error();
  {
    auto db = raw_open(path);
    ASSERT_TRUE(db.exec("DROP TRIGGER ledger_vouchers_refresh"));
  }
  auto plain = tx([&](Conn& c) { return ledger_vouchers_in(c, ids.rent, year2().from, year2().to); });
  ASSERT_FALSE(plain);
  EXPECT_EQ(plain.error(), kept.error());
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
        EXPECT_EQ(agree->first, agree->second) << "ledger " << ledger.value() << " bill \"" << name << "\" except "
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
  ASSERT_NO_FATAL_FAILURE(expect_reopened_values_replay("as built"));

  // A back-dated purchase of Widget, before every sale of it.
  post(draft(ids.purchase_type, day(2025, 4, 12),
             {entry(ids.purchases, "700"), entry(ids.mehta, "-700", {bill(BillKind::NewRef, "P-3", "-700")})},
             {line(ids.widget, ids.main, "7", "100")}, ids.mehta));
  ASSERT_NO_FATAL_FAILURE(expect_reopened_values_replay("after a back-dated purchase"));
  expect_kept_values_replay(kept, "after a back-dated purchase");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("after a back-dated purchase"));

  // An amendment of a sale's quantity, and a cancelled purchase.
  auto sale = store->voucher(ids.v[2]);
  ASSERT_TRUE(sale) << sale.error();
  auto d = sale->draft;
  d.inventory[0] = line(ids.widget, ids.main, "12", "250");
  ASSERT_TRUE(store->amend_voucher(ids.v[2], d, "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_reopened_values_replay("after an amended sale"));
  expect_kept_values_replay(kept, "after an amended sale");
  ASSERT_TRUE(store->cancel_voucher(ids.v[14], "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_reopened_values_replay("after a cancelled purchase"));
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
  ASSERT_NO_FATAL_FAILURE(expect_reopened_values_replay("after the item was altered"));
  expect_kept_values_replay(kept, "after the item was altered");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("after the item was altered"));

  // A voucher posted through another connection to the file: the trigger in
  // the file tells this store's valuation that Gadget moved.
  auto other = Store::open_with(dir.path() / "companies" / "acme.ledger", std::nullopt);
  ASSERT_TRUE(other) << other.error();
  auto posted = (*other)->post_voucher(
      draft(ids.physical_stock, day(2025, 6, 1), {}, {line(ids.gadget, ids.main, "2", "0")}), "ravi");
  ASSERT_TRUE(posted) << posted.error();
  ASSERT_NO_FATAL_FAILURE(expect_reopened_values_replay("after a posting by another connection"));
  expect_kept_values_replay(kept, "after a posting by another connection");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("after a posting by another connection"));

  // An amendment that moves a two-item purchase to a later date and drops
  // its Gadget line: both items lose its old moves.
  auto purchase = store->voucher(ids.v[1]);
  ASSERT_TRUE(purchase) << purchase.error();
  auto p = purchase->draft;
  p.date = day(2025, 8, 20);
  p.inventory.pop_back();
  p.entries[0].amount = testing::dec("1000");
  p.entries[1].amount = testing::dec("-1000");
  p.entries[1].bills[0].amount = testing::dec("-1000");
  ASSERT_TRUE(store->amend_voucher(ids.v[1], p, "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_reopened_values_replay("after a purchase moved and cut"));
  expect_kept_values_replay(kept, "after a purchase moved and cut");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("after a purchase moved and cut"));
}

// The stock change log's trigger dropped while the file is open: changes
// made meanwhile are not in the log, so valuations read all moves again
// until the next opening starts the log afresh.
TEST_F(FastPaths, KeptStockValuesSurviveALogWithMissingChanges) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  StockValues kept;
  expect_kept_values_replay(kept, "as built");
  auto start = tx([](Conn& c) { return stock_log(c); });
  ASSERT_TRUE(start && *start) << "the file keeps the log";
  {
    auto db = raw_open(path);
    ASSERT_TRUE(db.exec("DROP TRIGGER stock_voucher_changes_note"));
  }
  post(draft(ids.physical_stock, day(2025, 5, 20), {}, {line(ids.widget, ids.main, "9", "0")}));
  expect_kept_values_replay(kept, "without the log's trigger");
  {
    // Made again by the next opening, and started afresh.
    auto reopened = Store::open_with(path, std::nullopt);
    ASSERT_TRUE(reopened) << reopened.error();
  }
  auto again = tx([](Conn& c) { return stock_log(c); });
  ASSERT_TRUE(again && *again);
  EXPECT_NE((*again)->start, (*start)->start);
  post(draft(ids.physical_stock, day(2025, 5, 21), {}, {line(ids.widget, ids.main, "4", "0")}));
  expect_kept_values_replay(kept, "with the log made again");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("with the log made again"));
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
                   "'stock_item_epochs_advance', 'ledger_monthly', 'ledger_monthly_insert', "
                   "'ledger_monthly_update', 'ledger_monthly_delete', 'bill_totals', 'bill_totals_open', "
                   "'bill_totals_last', 'bill_totals_refresh', 'ledger_vouchers', 'ledger_vouchers_refresh', "
                   "'stock_voucher_changes', 'stock_voucher_changes_seq', 'stock_voucher_changes_note')");
  };
  constexpr int64_t kDerivedObjects = 15;
  ASSERT_EQ(count_derived(), kDerivedObjects);
  {
    // Kept stock values stamped with the epochs of the table about to go,
    // Widget's the epoch 1 that the table made again gives out first.
    ASSERT_TRUE(raw_open(path).exec("UPDATE stock_item_epochs SET epoch = 1 WHERE item_id = " +
                                    std::to_string(ids.widget.value())));
    auto again = Store::open_with(path, std::nullopt);
    ASSERT_TRUE(again) << again.error();
    store = *again;
    StockValues before;
    expect_kept_values_replay(before, "before the derived objects went");
    store.reset();
  }
  {
    auto db = raw_open(path);
    ASSERT_TRUE(
        db.exec("DROP TRIGGER stock_item_epochs_advance; DROP TABLE stock_item_epochs; DROP TRIGGER "
                "ledger_monthly_insert; DROP TRIGGER ledger_monthly_update; DROP TRIGGER ledger_monthly_delete; "
                "DROP TABLE ledger_monthly; DROP TRIGGER bill_totals_refresh; DROP TABLE bill_totals; "
                "DROP TRIGGER ledger_vouchers_refresh; DROP TABLE ledger_vouchers; "
                "DROP TRIGGER stock_voucher_changes_note; DROP TABLE stock_voucher_changes"));
  }
  ASSERT_EQ(count_derived(), 0);

  // The older build: the schema steps only, and a posting with its own steps.
  ASSERT_NO_FATAL_FAILURE(post_as_older_build(
      path, {draft(ids.physical_stock, day(2025, 6, 2), {}, {line(ids.widget, ids.main, "1", "0")}),
             draft(ids.receipt, day(2025, 6, 2),
                   {entry(ids.bank, "100"), entry(ids.ravi, "-100", {bill(BillKind::AgstRef, "S-2", "-100")})})}));
  ASSERT_EQ(count_derived(), 0);

  auto reopened = Store::open_with(path, std::nullopt);
  ASSERT_TRUE(reopened) << reopened.error();
  store = *reopened;
  EXPECT_EQ(count_derived(), kDerivedObjects);
  EXPECT_EQ(raw_int(path, "PRAGMA user_version"), kSchemaVersion);
  // The epochs given out again must not make the earlier stock values current.
  ASSERT_NO_FATAL_FAILURE(expect_reopened_values_replay("reopened with the derived objects"));
  StockValues kept;
  expect_kept_values_replay(kept, "reopened with the derived objects");
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("reopened with the derived objects"));

  // The older build again, on the file that now has them: it opens, and its
  // posting keeps the derived epochs in step through the file's trigger.
  ASSERT_NO_FATAL_FAILURE(post_as_older_build(
      path, {draft(ids.physical_stock, day(2025, 6, 3), {}, {line(ids.widget, ids.main, "4", "0")}),
             draft(ids.sales_type, day(2025, 6, 3),
                   {entry(ids.ravi, "250", {bill(BillKind::NewRef, "S-8", "250")}), entry(ids.sales, "-250")}, {},
                   ids.ravi)}));
  ASSERT_NO_FATAL_FAILURE(expect_reopened_values_replay("after the older build posted"));
  expect_kept_values_replay(kept, "after the older build posted");
  ASSERT_NO_FATAL_FAILURE(expect_statements_as_fresh("after the older build posted"));
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("after the older build posted"));
}

TEST_F(FastPaths, MonthlySumsAndBillTotalsFollowEveryChangeOfTheJournal) {
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("as built"));

  // A back-dated sale opening a bill, and a receipt settling part of it and
  // of S-1 in another letter case, both inside months already summed.
  post(draft(ids.sales_type, day(2025, 5, 2),
             {entry(ids.ravi, "400", {bill(BillKind::NewRef, "S-5", "400", 10)}), entry(ids.sales, "-400")},
             {line(ids.widget, ids.main, "2", "200")}, ids.ravi));
  post(draft(
      ids.receipt, day(2026, 4, 30),
      {entry(ids.bank, "500"),
       entry(ids.ravi, "-500", {bill(BillKind::AgstRef, "s-5", "-300"), bill(BillKind::AgstRef, "S-2", "-200")})}));
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("after back-dated postings"));

  // An amendment that moves a payment to another month and another bill's
  // allocation away, and a cancellation of a settling receipt.
  auto payment = store->voucher(ids.v[5]);
  ASSERT_TRUE(payment) << payment.error();
  auto d = payment->draft;
  d.date = day(2025, 9, 30);
  d.entries[0].amount = testing::dec("1500");
  d.entries[0].bills = {bill(BillKind::AgstRef, "P-1", "1500")};
  d.entries[1].amount = testing::dec("-1500");
  ASSERT_TRUE(store->amend_voucher(ids.v[5], d, "asha"));
  ASSERT_TRUE(store->cancel_voucher(ids.v[4], "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("after an amendment and a cancellation"));

  // A batch, and a posting through another connection to the file.
  const std::vector<core::voucher::VoucherDraft> batch{
      draft(ids.payment, day(2026, 6, 1), {entry(ids.rent, "100"), entry(ids.cash, "-100")}),
      draft(ids.purchase_type, day(2026, 6, 1),
            {entry(ids.purchases, "50"), entry(ids.mehta, "-50", {bill(BillKind::NewRef, "P-7", "-50")})}, {},
            ids.mehta)};
  ASSERT_TRUE(store->post_vouchers(batch, "asha"));
  auto other = Store::open_with(dir.path() / "companies" / "acme.ledger", std::nullopt);
  ASSERT_TRUE(other) << other.error();
  ASSERT_TRUE((*other)->post_voucher(
      draft(ids.payment, day(2026, 6, 2),
            {entry(ids.mehta, "50", {bill(BillKind::AgstRef, "p-7", "50")}), entry(ids.bank, "-50")}),
      "ravi"));
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("after a batch and another connection"));
}

// The open bills of one party and one day come in the order of their names
// with letter case ignored, the capitals folded to small letters ("_" before
// "a", as it is before "a" but after "A" in the bytes), on the kept path as
// on the plain one.
TEST_F(FastPaths, OpenBillsOfADayAreOrderedByNameWithLetterCaseIgnored) {
  post(draft(ids.sales_type, day(2025, 8, 5),
             {entry(ids.ravi, "400",
                    {bill(BillKind::NewRef, "b-1", "100"), bill(BillKind::NewRef, "A-3", "100"),
                     bill(BillKind::NewRef, "_x", "100"), bill(BillKind::NewRef, "a-2", "100")}),
              entry(ids.sales, "-400")},
             {}, ids.ravi));
  auto names = tx([&](Conn& c) -> BooksResult<std::vector<std::string>> {
    QV_TRY(bills, bills_as_of(c, day(2025, 8, 5)));
    std::vector<std::string> out;
    for (const auto& b : bills)
      if (b.ledger == ids.ravi && b.date == day(2025, 8, 5)) out.push_back(b.name);
    return out;
  });
  ASSERT_TRUE(names) << names.error();
  EXPECT_EQ(*names, (std::vector<std::string>{"_x", "a-2", "A-3", "b-1"}));
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("after the bills of a day"));
}

// The derived triggers of the file as an earlier build made them: the bill
// totals grouped the On Account allocations of the whole books again with
// every voucher that had one, and the others read the voucher's two
// revisions as a list.
constexpr std::pair<const char*, const char*> kEarlierTriggers[] = {
    {"bill_totals_refresh",
     "CREATE TRIGGER bill_totals_refresh AFTER UPDATE OF current_rev ON vouchers\n"
     "WHEN EXISTS (SELECT 1 FROM bill_allocations WHERE voucher_id = NEW.id AND rev IN (OLD.current_rev, "
     "NEW.current_rev))\n"
     "BEGIN\n"
     "  DELETE FROM bill_totals WHERE name IN (SELECT name FROM bill_allocations WHERE voucher_id = NEW.id AND rev IN "
     "(OLD.current_rev, NEW.current_rev));\n"
     "  INSERT INTO bill_totals (name, ledger_id, shown, first_date, last_date, due_date, pending)\n"
     "  SELECT MIN(b.name), e.ledger_id, MIN(b.name), MIN(r.date), MAX(r.date), MIN(b.due_date), SUM(b.amount)\n"
     "  FROM bill_allocations b\n"
     "  JOIN vouchers v ON v.id = b.voucher_id AND v.current_rev = b.rev\n"
     "  JOIN voucher_revisions r ON r.voucher_id = b.voucher_id AND r.rev = b.rev\n"
     "  JOIN voucher_entries e ON e.voucher_id = b.voucher_id AND e.rev = b.rev AND e.line = b.line\n"
     "  WHERE b.name IN (SELECT name FROM bill_allocations WHERE voucher_id = NEW.id AND rev IN (OLD.current_rev, "
     "NEW.current_rev)) AND r.in_books AND b.kind != 'OnAccount'\n"
     "  GROUP BY e.ledger_id, b.name;\n"
     "END"},
    {"stock_item_epochs_advance",
     "CREATE TRIGGER stock_item_epochs_advance AFTER UPDATE OF current_rev ON vouchers\n"
     "BEGIN\n"
     "  INSERT OR REPLACE INTO stock_item_epochs (item_id, epoch)\n"
     "    SELECT DISTINCT l.item_id, (SELECT COALESCE(MAX(epoch), 0) + 1 FROM stock_item_epochs)\n"
     "    FROM inventory_lines l WHERE l.voucher_id = NEW.id AND l.rev IN (OLD.current_rev, NEW.current_rev);\n"
     "END"},
    {"stock_voucher_changes_note",
     "CREATE TRIGGER stock_voucher_changes_note AFTER UPDATE OF current_rev ON vouchers\n"
     "WHEN EXISTS (SELECT 1 FROM inventory_lines WHERE voucher_id = NEW.id AND rev IN (OLD.current_rev, "
     "NEW.current_rev))\n"
     "BEGIN\n"
     "  INSERT OR REPLACE INTO stock_voucher_changes (voucher_id, seq)\n"
     "    SELECT NEW.id, COALESCE(MAX(seq), 0) + 1 FROM stock_voucher_changes;\n"
     "END"},
    {"ledger_monthly_update",
     "CREATE TRIGGER ledger_monthly_update AFTER UPDATE ON ledger_daily\n"
     "BEGIN\n"
     "  UPDATE ledger_monthly SET debit = debit - OLD.debit, credit = credit - OLD.credit, days = days - 1\n"
     "    WHERE ledger_id = OLD.ledger_id AND month = substr(OLD.date, 1, 7);\n"
     "  INSERT INTO ledger_monthly (ledger_id, month, debit, credit, days)\n"
     "    VALUES (NEW.ledger_id, substr(NEW.date, 1, 7), NEW.debit, NEW.credit, 1)\n"
     "    ON CONFLICT (ledger_id, month) DO UPDATE\n"
     "      SET debit = debit + excluded.debit, credit = credit + excluded.credit, days = days + 1;\n"
     "  DELETE FROM ledger_monthly WHERE ledger_id = OLD.ledger_id AND month = substr(OLD.date, 1, 7) AND days <= 0;\n"
     "END"},
};

// A file whose derived triggers an earlier build made gets this build's
// triggers when it opens (the schema changing only then, and not again at the
// next opening); the earlier triggers keep the tables right meanwhile, so an
// earlier build's postings stay right after the exchange. The bill totals stay
// those of the allocations through On Account, New Ref and Agst Ref postings,
// amendments between them and a cancellation.
TEST_F(FastPaths, EarlierDerivedTriggersAreReplacedAndOnAccountLinesKeepTheBillTotals) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  store.reset();
  const std::string kTriggers =
      "SELECT group_concat(name || ':' || sql, ';') FROM "
      "(SELECT name, sql FROM sqlite_master WHERE type = 'trigger' ORDER BY name)";
  const std::string current = raw_text(path, kTriggers);
  {
    auto db = raw_open(path);
    ASSERT_TRUE(db.exec("BEGIN"));
    for (const auto& [name, sql] : kEarlierTriggers)
      ASSERT_TRUE(db.exec("DROP TRIGGER " + std::string(name) + "; " + sql)) << name;
    ASSERT_TRUE(db.exec("COMMIT"));
  }
  const std::string earlier = raw_text(path, kTriggers);
  ASSERT_NE(earlier, current);
  for (const auto& [name, sql] : kEarlierTriggers) ASSERT_NE(earlier.find(sql), std::string::npos) << name;

  auto reopen = [&] {
    store.reset();
    auto opened = Store::open_with(path, std::nullopt);
    EXPECT_TRUE(opened) << opened.error();
    if (opened) store = *opened;
    return opened.has_value();
  };
  const int64_t before = raw_int(path, "PRAGMA schema_version");
  ASSERT_TRUE(reopen());
  EXPECT_EQ(raw_text(path, kTriggers), current);
  const int64_t replaced = raw_int(path, "PRAGMA schema_version");
  EXPECT_GT(replaced, before);
  ASSERT_TRUE(reopen());
  EXPECT_EQ(raw_int(path, "PRAGMA schema_version"), replaced) << "a file with this build's triggers is left as it is";
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("reopened with the new triggers"));

  // A build that runs only the schema steps posts On Account and against a
  // bill through the file's new triggers.
  {
    auto db = raw_open(path);
    ASSERT_TRUE(migrate(db));
    ASSERT_TRUE(db.exec("BEGIN"));
    auto v = post_in(db,
                     draft(ids.receipt, day(2025, 8, 4),
                           {entry(ids.bank, "160"),
                            entry(ids.ravi, "-160",
                                  {bill(BillKind::AgstRef, "S-2", "-100"), bill(BillKind::OnAccount, "", "-60")})}),
                     "old");
    ASSERT_TRUE(v) << v.error();
    ASSERT_TRUE(db.exec("COMMIT"));
  }
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("after the older build posted"));

  // On Account beside a bill on one line, On Account alone, and a sale.
  const auto receipt = post(draft(
      ids.receipt, day(2025, 8, 5),
      {entry(ids.bank, "700"),
       entry(ids.ravi, "-700", {bill(BillKind::AgstRef, "S-2", "-300"), bill(BillKind::OnAccount, "", "-400")})}));
  const auto on_account =
      post(draft(ids.receipt, day(2025, 8, 6),
                 {entry(ids.bank, "90"), entry(ids.ravi, "-90", {bill(BillKind::OnAccount, "", "-90")})}));
  post(draft(ids.sales_type, day(2025, 8, 7),
             {entry(ids.ravi, "800", {bill(BillKind::NewRef, "S-9", "800", 20)}), entry(ids.sales, "-800")}, {},
             ids.ravi));
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("after On Account postings"));

  // The On Account receipt amended to settle the new bill, the mixed one to
  // be On Account only, then the mixed one cancelled.
  auto d = store->voucher(on_account);
  ASSERT_TRUE(d) << d.error();
  auto changed = d->draft;
  changed.entries[1].bills = {bill(BillKind::AgstRef, "s-9", "-90")};
  ASSERT_TRUE(store->amend_voucher(on_account, changed, "asha"));
  auto m = store->voucher(receipt);
  ASSERT_TRUE(m) << m.error();
  changed = m->draft;
  changed.entries[1].bills = {bill(BillKind::OnAccount, "", "-700")};
  ASSERT_TRUE(store->amend_voucher(receipt, changed, "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("after amendments between On Account and bills"));
  ASSERT_TRUE(store->cancel_voucher(receipt, "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("after a cancellation"));
}

// The vouchers on each ledger as an earlier build kept them: the ledger,
// date, voucher, revision and status alone, and a trigger that writes only
// those. The rows such a trigger writes into this build's table are read
// with the journal's lines; when the file is opened, the table gets the
// columns and every row what a ledger account shows, and the ledger accounts
// are as before.
TEST_F(FastPaths, LedgerVouchersOfAnEarlierBuildGetWhatALedgerAccountShowsAtOpening) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  const Period both{day(2025, 4, 1), day(2027, 3, 31)};
  const std::vector<core::LedgerId> ledgers{ids.bank, ids.sales, ids.ravi, ids.mehta, ids.rent, ids.capital};
  auto accounts = [&] {
    std::vector<engine::reports::ReportModel> out;
    for (const core::LedgerId l : ledgers) out.push_back(report(Req::LedgerAccount{l, both}));
    return out;
  };
  const auto before = accounts();
  constexpr std::string_view kEarlierTrigger =
      "CREATE TRIGGER ledger_vouchers_refresh AFTER UPDATE OF current_rev ON vouchers\n"
      "BEGIN\n"
      "  DELETE FROM ledger_vouchers WHERE OLD.current_rev > 0 AND voucher_id = OLD.id\n"
      "    AND date = (SELECT date FROM voucher_revisions WHERE voucher_id = OLD.id AND rev = OLD.current_rev)\n"
      "    AND ledger_id IN (SELECT ledger_id FROM voucher_entries WHERE voucher_id = OLD.id AND rev = "
      "OLD.current_rev);\n"
      "  INSERT OR REPLACE INTO ledger_vouchers (ledger_id, date, voucher_id, rev, status)\n"
      "    SELECT e.ledger_id, r.date, NEW.id, NEW.current_rev, r.status\n"
      "    FROM (SELECT date, status FROM voucher_revisions WHERE voucher_id = NEW.id AND rev = NEW.current_rev) r\n"
      "    CROSS JOIN voucher_entries e ON e.voucher_id = NEW.id AND e.rev = NEW.current_rev;\n"
      "END";
  const auto sale =
      draft(ids.sales_type, day(2025, 8, 9),
            {entry(ids.ravi, "300", {bill(BillKind::NewRef, "S-31", "300")}), entry(ids.sales, "-300")}, {}, ids.ravi);
  const auto rent = draft(ids.payment, day(2026, 6, 3), {entry(ids.rent, "75"), entry(ids.bank, "-75")});

  // This build's table, a posting through the earlier trigger: its rows lack
  // the columns, and the ledger accounts read the journal for them.
  store.reset();
  {
    auto db = raw_open(path);
    ASSERT_TRUE(db.exec("DROP TRIGGER ledger_vouchers_refresh; " + std::string(kEarlierTrigger)));
  }
  ASSERT_NO_FATAL_FAILURE(post_as_older_build(path, {sale}));
  EXPECT_EQ(raw_int(path, "SELECT COUNT(*) FROM ledger_vouchers WHERE lines IS NULL"), 2);
  ASSERT_NO_FATAL_FAILURE(expect_ledger_vouchers_as_bodies("with rows of the earlier trigger"));

  // The earlier build's table, with a posting of its own.
  {
    auto db = raw_open(path);
    ASSERT_TRUE(
        db.exec("ALTER TABLE ledger_vouchers DROP COLUMN lines; ALTER TABLE ledger_vouchers DROP COLUMN "
                "number; ALTER TABLE ledger_vouchers DROP COLUMN type_id"));
  }
  ASSERT_NO_FATAL_FAILURE(post_as_older_build(path, {rent}));

  auto opened = Store::open_with(path, std::nullopt);
  ASSERT_TRUE(opened) << opened.error();
  store = *opened;
  EXPECT_EQ(raw_int(path,
                    "SELECT COUNT(*) FROM ledger_vouchers WHERE type_id IS NULL OR number IS NULL OR lines IS "
                    "NULL"),
            0);
  EXPECT_GT(raw_int(path, "SELECT COUNT(*) FROM ledger_vouchers"), 0);
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("opened after the earlier build"));
  // The two postings show where they belong; everything else as before.
  const auto after = accounts();
  for (std::size_t k = 0; k < ledgers.size(); ++k) {
    const std::size_t added =
        ledgers[k] == ids.sales || ledgers[k] == ids.ravi || ledgers[k] == ids.rent || ledgers[k] == ids.bank ? 1 : 0;
    EXPECT_EQ(after[k].rows.size(), before[k].rows.size() + added) << "ledger " << ledgers[k].value();
  }
}

// The monthly sums follow a daily row changed in place (as posting changes
// it) and one moved to another day, month or ledger (as only a hand edit or
// another writer would): after each, every month's sums are its daily rows'.
TEST_F(FastPaths, MonthlySumsFollowDailyRowsChangedInPlaceOrMoved) {
  auto db = raw_open(dir.path() / "companies" / "acme.ledger");
  ASSERT_TRUE(db.exec("BEGIN"));
  const std::string bank = std::to_string(ids.bank.value());
  const std::string rent = std::to_string(ids.rent.value());
  const std::string first_bank_day = "(SELECT MIN(date) FROM ledger_daily WHERE ledger_id = " + bank + ")";
  const std::vector<std::string> edits{
      "UPDATE ledger_daily SET debit = debit + 7, credit = credit + 3 WHERE ledger_id = " + bank +
          " AND date = " + first_bank_day,
      "UPDATE ledger_daily SET date = '2026-02-14' WHERE ledger_id = " + bank + " AND date = " + first_bank_day,
      "UPDATE ledger_daily SET date = substr(date, 1, 8) || '28' WHERE ledger_id = " + bank +
          " AND date = (SELECT MAX(date) FROM ledger_daily WHERE ledger_id = " + bank + " AND substr(date, 9) != '28')",
      "UPDATE ledger_daily SET ledger_id = " + rent + ", date = '2027-01-05' WHERE ledger_id = " + bank +
          " AND date = '2026-02-14'",
  };
  for (const std::string& edit : edits) {
    ASSERT_TRUE(db.exec(edit)) << edit;
    EXPECT_EQ(db.changes(), 1) << edit;
    auto mismatches = derived_mismatches(db);
    ASSERT_TRUE(mismatches) << mismatches.error();
    EXPECT_TRUE(mismatches->empty()) << edit << ": " << mismatches->size() << " mismatches";
  }
  ASSERT_TRUE(db.exec("ROLLBACK"));
}

// A damaged derived row, as a hand edit or a faulty writer would leave it:
// `verify` lists it (dated the first of its month, or its bill's first
// allocation) and the rebuild of the balances mends it.
struct DerivedDamage {
  std::string name;
  std::string sql;                             // what damages the file ($bank, $ravi, $mehta: their ids)
  core::LedgerId testing::ReportIds::*ledger;  // the ledger of the wrong row
  core::Date date;                             // the date the mismatch carries
  bool figures_differ = true;                  // false: only a date of the row is wrong
};

class FastPathsDamage : public FastPaths, public ::testing::WithParamInterface<DerivedDamage> {};

TEST_P(FastPathsDamage, IsFoundByVerifyAndMendedByTheRebuild) {
  const DerivedDamage& damage = GetParam();
  const auto path = dir.path() / "companies" / "acme.ledger";
  const auto receivables = report(Req::Outstanding{true, day(2027, 3, 31)});
  const auto tb = report(Req::TrialBalance{year1(), false});
  const Period both{day(2025, 4, 1), day(2027, 3, 31)};
  std::vector<engine::reports::ReportModel> accounts;
  for (const core::LedgerId l : {ids.bank, ids.ravi, ids.mehta})
    accounts.push_back(report(Req::LedgerAccount{l, both}));
  {
    auto db = raw_open(path);
    auto sql = damage.sql;
    for (auto [key, id] :
         {std::pair{std::string("$bank"), ids.bank.value()}, std::pair{std::string("$ravi"), ids.ravi.value()},
          std::pair{std::string("$mehta"), ids.mehta.value()}})
      for (std::size_t at; (at = sql.find(key)) != std::string::npos;) sql.replace(at, key.size(), std::to_string(id));
    ASSERT_TRUE(db.exec(sql)) << sql;
  }
  const core::LedgerId ledger = ids.*damage.ledger;
  auto found = store->verify();
  ASSERT_TRUE(found) << found.error();
  ASSERT_EQ(found->size(), 1u);
  EXPECT_EQ(found->front().ledger, ledger);
  EXPECT_EQ(found->front().date, damage.date);
  EXPECT_EQ(found->front().materialized != found->front().recomputed, damage.figures_differ);

  auto rebuilt = store->rebuild_balances("admin");
  ASSERT_TRUE(rebuilt) << rebuilt.error();
  EXPECT_EQ(*rebuilt, 1u);
  auto after = store->verify();
  ASSERT_TRUE(after) << after.error();
  EXPECT_TRUE(after->empty());
  EXPECT_EQ(report(Req::Outstanding{true, day(2027, 3, 31)}), receivables);
  EXPECT_EQ(report(Req::TrialBalance{year1(), false}), tb);
  std::size_t k = 0;
  for (const core::LedgerId l : {ids.bank, ids.ravi, ids.mehta})
    EXPECT_EQ(report(Req::LedgerAccount{l, both}), accounts[k++]) << "the ledger account of " << l.value();
  ASSERT_NO_FATAL_FAILURE(expect_derived_as_plain("after the rebuild"));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FastPathsDamage,
    ::testing::Values(
        DerivedDamage{"MonthSumChanged",
                      "UPDATE ledger_monthly SET debit = debit + 1 WHERE ledger_id = $bank AND month = '2025-07'",
                      &testing::ReportIds::bank, day(2025, 7, 1)},
        DerivedDamage{"MonthMissing", "DELETE FROM ledger_monthly WHERE ledger_id = $bank AND month = '2025-06'",
                      &testing::ReportIds::bank, day(2025, 6, 1)},
        DerivedDamage{"StrayMonth", "INSERT INTO ledger_monthly VALUES ($mehta, '2025-11', 5, 0, 1)",
                      &testing::ReportIds::mehta, day(2025, 11, 1)},
        DerivedDamage{"BillPendingChanged", "UPDATE bill_totals SET pending = 0 WHERE name = 'S-2'",
                      &testing::ReportIds::ravi, day(2026, 4, 5)},
        DerivedDamage{"BillDateChanged", "UPDATE bill_totals SET last_date = '2025-05-15' WHERE name = 'S-1'",
                      &testing::ReportIds::ravi, day(2025, 5, 15), false},
        DerivedDamage{"BillMissing", "DELETE FROM bill_totals WHERE name = 'P-2'", &testing::ReportIds::mehta,
                      day(2026, 5, 10)},
        DerivedDamage{"StrayBill",
                      "INSERT INTO bill_totals VALUES ('X-1', $ravi, 'X-1', '2026-01-01', '2026-01-01', NULL, 700)",
                      &testing::ReportIds::ravi, day(2026, 1, 1)},
        DerivedDamage{"LedgerVoucherMissing",
                      "DELETE FROM ledger_vouchers WHERE ledger_id = $mehta AND date = '2026-05-10'",
                      &testing::ReportIds::mehta, day(2026, 5, 10)},
        DerivedDamage{"StrayLedgerVoucher",
                      "INSERT INTO ledger_vouchers SELECT $ravi, '2025-12-31', voucher_id, rev, status, type_id, "
                      "number, lines FROM ledger_vouchers WHERE ledger_id = $bank ORDER BY date LIMIT 1",
                      &testing::ReportIds::ravi, day(2025, 12, 31)},
        DerivedDamage{"LedgerVoucherStatusChanged",
                      "UPDATE ledger_vouchers SET status = 'Optional' WHERE ledger_id = $bank AND date = "
                      "(SELECT MIN(date) FROM ledger_vouchers WHERE ledger_id = $bank)",
                      &testing::ReportIds::bank, day(2025, 6, 20), false},
        // What a ledger account shows of a voucher: its lines, its number, its type.
        DerivedDamage{"LedgerVoucherLinesChanged",
                      "UPDATE ledger_vouchers SET lines = replace(lines, '-', '') WHERE ledger_id = $bank AND date = "
                      "(SELECT MIN(date) FROM ledger_vouchers WHERE ledger_id = $bank)",
                      &testing::ReportIds::bank, day(2025, 6, 20), false},
        DerivedDamage{"LedgerVoucherNumberChanged",
                      "UPDATE ledger_vouchers SET number = 'X-9' WHERE ledger_id = $mehta AND date = '2026-05-10'",
                      &testing::ReportIds::mehta, day(2026, 5, 10), false},
        DerivedDamage{"LedgerVoucherTypeChanged",
                      "UPDATE ledger_vouchers SET type_id = type_id + 1 WHERE ledger_id = $bank AND date = "
                      "(SELECT MIN(date) FROM ledger_vouchers WHERE ledger_id = $bank)",
                      &testing::ReportIds::bank, day(2025, 6, 20), false},
        // The kept row of voucher 4, the receipt of 25-Jul-2025 whose first line is the bank's.
        DerivedDamage{"VoucherRowDebitChanged", "UPDATE voucher_rows SET debit = debit + 1 WHERE voucher_id = 4",
                      &testing::ReportIds::bank, day(2025, 7, 25)},
        DerivedDamage{"VoucherRowNarrationChanged",
                      "UPDATE voucher_rows SET narration = 'not this' WHERE voucher_id = 4", &testing::ReportIds::bank,
                      day(2025, 7, 25), false},
        DerivedDamage{"VoucherRowMissing", "DELETE FROM voucher_rows WHERE voucher_id = 4", &testing::ReportIds::bank,
                      day(2025, 7, 25)},
        DerivedDamage{"StrayVoucherRow",
                      "INSERT INTO voucher_rows VALUES ('2026-01-01', 999, 1, 'Posted', 1, '9', $ravi, 700, '7', 700, "
                      "'')",
                      &testing::ReportIds::ravi, day(2026, 1, 1)}),
    [](const ::testing::TestParamInfo<DerivedDamage>& info) { return info.param.name; });

// A kept row whose entry lines do not read (a hand edit, a faulty writer)
// sends the ledger account to the journal's lines: the statement stays
// right, and verify names the row.
TEST_F(FastPaths, KeptLedgerVoucherLinesThatDoNotReadAreReadFromTheJournal) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  const Period both{day(2025, 4, 1), day(2027, 3, 31)};
  const auto want = report(Req::LedgerAccount{ids.bank, both});
  const std::string bank = std::to_string(ids.bank.value());
  for (const std::string text : {"", "x", "12", "12:", "12:5,", "12:5,,3:-5", ":5", "12:-", "12:+5", "12:5;3:-5",
                                 "99999999999999999999:1", "12:-9223372036854775809", "12: 5"}) {
    auto db = raw_open(path);
    ASSERT_TRUE(db.exec("BEGIN"));
    ASSERT_TRUE(db.exec("UPDATE ledger_vouchers SET lines = '" + text + "' WHERE ledger_id = " + bank +
                        " AND date = (SELECT MIN(date) FROM ledger_vouchers WHERE ledger_id = " + bank + ")"));
    ASSERT_EQ(db.changes(), 1);
    auto read = ledger_vouchers_in(db, ids.bank, both.from, both.to);
    ASSERT_TRUE(read) << read.error();
    ASSERT_TRUE(db.exec("ROLLBACK"));
    ASSERT_FALSE(read->empty());
    EXPECT_FALSE(read->front().lines.empty()) << "lines \"" << text << "\"";
    EXPECT_EQ(engine::reports::ledger_voucher(*store->voucher(read->front().id)), read->front())
        << "lines \"" << text << "\"";
  }
  // The same through the store, with the edit kept: verify names the row.
  {
    auto db = raw_open(path);
    ASSERT_TRUE(db.exec("UPDATE ledger_vouchers SET lines = '12:5,' WHERE ledger_id = " + bank));
  }
  EXPECT_EQ(report(Req::LedgerAccount{ids.bank, both}), want);
  auto found = store->verify();
  ASSERT_TRUE(found) << found.error();
  EXPECT_FALSE(found->empty());
  for (const auto& m : *found) EXPECT_EQ(m.ledger, ids.bank);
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

// Each way a kept stock value row can be damaged while its item's stamp says
// it is current: `verify` lists it (as ledger 0 on the row's day), and
// Rebuild Balances writes the values again, after which nothing is listed
// and a valuation afresh gives the replay's figures.
TEST_F(FastPaths, VerifyFindsADamagedStockValueRowAndTheRebuildMendsIt) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  struct Damage {
    std::string_view what;
    std::string sql;
  };
  const std::string widget = std::to_string(ids.widget.value());
  const std::string last_day = "(SELECT MAX(date) FROM stock_value_days WHERE item_id = " + widget + ")";
  const std::vector<Damage> damages{
      {"a value changed",
       "UPDATE stock_value_days SET value = value + 100 WHERE item_id = " + widget + " AND date = " + last_day},
      {"a day's row deleted", "DELETE FROM stock_value_days WHERE item_id = " + widget + " AND date = " + last_day},
      {"a row of another epoch",
       "UPDATE stock_value_days SET epoch = epoch + 7 WHERE item_id = " + widget + " AND date = " + last_day},
      {"an extra day",
       "INSERT INTO stock_value_days (item_id, date, epoch, value) SELECT item_id, '2025-04-02', "
       "epoch, 1 FROM stock_value_items WHERE item_id = " +
           widget},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    ASSERT_NO_FATAL_FAILURE(expect_reopened_values_replay("before the damage"));
    {
      auto db = raw_open(path);
      ASSERT_TRUE(db.exec(d.sql));
    }
    auto wrong = store->verify();
    ASSERT_TRUE(wrong) << wrong.error();
    ASSERT_FALSE(wrong->empty());
    for (const auto& m : *wrong) EXPECT_EQ(m.ledger, core::LedgerId{0});
    auto rebuilt = store->rebuild_balances("admin");
    ASSERT_TRUE(rebuilt) << rebuilt.error();
    EXPECT_EQ(*rebuilt, wrong->size());
    ASSERT_NO_FATAL_FAILURE(expect_reopened_values_replay("after the rebuild"));
  }
}

// The stock moves read through the index of the revisions' stock columns are
// those read from the revisions' rows (the index dropped inside a transaction
// that is rolled back), for every item and for each one alone, also with an
// amended and a cancelled voucher among the revisions.
TEST_F(FastPaths, StockMovesThroughTheRevisionIndexAreThoseOfTheRevisions) {
  ASSERT_NO_FATAL_FAILURE(alter_stock_moves());

  auto db = raw_open(dir.path() / "companies" / "acme.ledger");
  ASSERT_TRUE(db.exec("BEGIN"));
  using Reading = std::vector<engine::stock::MovesByItem>;
  auto read_all = [&](Conn& c) -> BooksResult<Reading> {
    QV_TRY(co, storage::company(c));
    Reading out;
    for (auto item : {std::optional<core::StockItemId>{}, std::optional{ids.widget}, std::optional{ids.gadget},
                      std::optional{ids.spare}}) {
      QV_TRY(moves, stock_moves(c, co.books_from, item));
      out.push_back(std::move(moves));
    }
    return out;
  };
  auto indexed = revision_stock_kept(db);
  ASSERT_TRUE(indexed && *indexed) << "the file has the index";
  auto through_index = read_all(db);
  ASSERT_TRUE(through_index) << through_index.error();
  ASSERT_TRUE(db.exec("DROP INDEX voucher_revisions_stock"));
  indexed = revision_stock_kept(db);
  ASSERT_TRUE(indexed && !*indexed);
  auto plain = read_all(db);
  ASSERT_TRUE(plain) << plain.error();
  ASSERT_TRUE(db.exec("ROLLBACK"));
  ASSERT_EQ(through_index->size(), plain->size());
  EXPECT_FALSE(plain->front().at(ids.widget).empty());
  for (std::size_t i = 0; i < plain->size(); ++i) EXPECT_EQ(through_index->at(i), plain->at(i)) << "reading " << i;
}

// A damaged row among the stock moves is refused with the same error on
// every way they are read (every item's lines beside the current revisions,
// one item's through the index, and the revisions' own rows with the index
// dropped): that of the first damaged line of the lines' order.
TEST_F(FastPaths, DamagedStockMovesGiveTheSameErrorOnEveryPath) {
  const std::string purchase = std::to_string(ids.v[1].value()), sale = std::to_string(ids.v[2].value());
  struct Damage {
    std::string_view what;
    std::string sql;
    std::string voucher;  // the voucher the error names
  };
  const std::vector<Damage> damages{
      {"a date that does not read",
       "DROP TRIGGER revisions_no_update; UPDATE voucher_revisions SET date = '2025-13-40' WHERE voucher_id IN (" +
           purchase + ", " + sale + ")",
       purchase},
      {"a quantity that is not positive",
       "DROP TRIGGER inventory_no_update; PRAGMA ignore_check_constraints = 1; UPDATE inventory_lines SET qty = 0 "
       "WHERE voucher_id = " +
           sale,
       sale},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    auto db = raw_open(dir.path() / "companies" / "acme.ledger");
    ASSERT_TRUE(db.exec("BEGIN"));
    ASSERT_TRUE(db.exec(d.sql));
    auto co = storage::company(db);
    ASSERT_TRUE(co) << co.error();
    std::vector<std::string> errors;
    for (bool indexed : {true, false}) {
      if (!indexed) {
        ASSERT_TRUE(db.exec("DROP INDEX voucher_revisions_stock"));
      }
      for (auto item : {std::optional<core::StockItemId>{}, std::optional{ids.widget}}) {
        auto moves = stock_moves(db, co->books_from, item);
        ASSERT_FALSE(moves) << (indexed ? "indexed" : "plain");
        errors.push_back(moves.error().text());
      }
    }
    ASSERT_TRUE(db.exec("ROLLBACK"));
    (void)db.exec("PRAGMA ignore_check_constraints = 0");
    EXPECT_NE(errors[0].find("corrupt row: inventory_lines voucher " + d.voucher + " line "), std::string::npos)
        << errors[0];
    for (const std::string& e : errors) EXPECT_EQ(e, errors[0]);
  }
}

// The kept stock values read for every item at once are those read for each
// item alone, whatever makes an item's rows not current: an item whose rows
// are current is in both readings with the same days, one whose rows are not
// is in neither.
TEST_F(FastPaths, KeptStockValuesReadAllAtOnceAsOneByOne) {
  StockValues kept;
  expect_kept_values_replay(kept, "as built");
  const std::string widget = std::to_string(ids.widget.value());
  const std::string last_day = "(SELECT MAX(date) FROM stock_value_days WHERE item_id = " + widget + ")";
  struct Case {
    std::string_view what;
    std::string sql;
    bool widget_current;
  };
  const std::vector<Case> cases{
      {"as written", "SELECT 1", true},
      {"a day's row deleted", "DELETE FROM stock_value_days WHERE item_id = " + widget + " AND date = " + last_day,
       false},
      {"a row of another epoch",
       "UPDATE stock_value_days SET epoch = epoch + 7 WHERE item_id = " + widget + " AND date = " + last_day, false},
      {"a row of another epoch added",
       "INSERT INTO stock_value_days (item_id, date, epoch, value) SELECT item_id, '2025-04-02', epoch + 7, 1 "
       "FROM stock_value_items WHERE item_id = " +
           widget,
       true},
      {"an extra day",
       "INSERT INTO stock_value_days (item_id, date, epoch, value) SELECT item_id, '2025-04-02', "
       "epoch, 1 FROM stock_value_items WHERE item_id = " +
           widget,
       false},
      {"a date that does not read",
       "UPDATE stock_value_days SET date = '2025-13-01' WHERE item_id = " + widget + " AND date = " + last_day, false},
      {"moves changed since", "UPDATE stock_item_epochs SET epoch = epoch + 1 WHERE item_id = " + widget, false},
      {"valued with another definition", "UPDATE stock_value_items SET data = data || ' ' WHERE item_id = " + widget,
       false},
      {"valued from another books-from date",
       "UPDATE stock_value_items SET books_from = '2024-04-01' WHERE item_id = " + widget, false},
  };
  auto db = raw_open(dir.path() / "companies" / "acme.ledger");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_TRUE(db.exec("BEGIN"));
    ASSERT_TRUE(db.exec(c.sql));
    auto co = storage::company(db);
    auto items = load_items(db);
    auto epochs = stock_item_epochs(db);
    ASSERT_TRUE(co && items && epochs && *epochs);
    auto all = current_stock_values(db, **epochs, co->books_from, std::nullopt);
    ASSERT_TRUE(all) << all.error();
    EXPECT_EQ(all->contains(ids.widget), c.widget_current);
    for (const auto& item : *items) {
      auto one = current_stock_values(db, **epochs, co->books_from, item.id);
      ASSERT_TRUE(one) << one.error();
      EXPECT_LE(one->size(), 1u);
      EXPECT_EQ(one->contains(item.id), all->contains(item.id)) << item.input.name;
      if (item.id != ids.widget) {
        EXPECT_TRUE(all->contains(item.id)) << item.input.name;
      }
      if (one->contains(item.id) && all->contains(item.id)) {
        EXPECT_EQ(one->at(item.id), all->at(item.id)) << item.input.name;
      }
    }
    ASSERT_TRUE(db.exec("ROLLBACK"));
  }
}

// With more items than are read one by one, a valuation afresh takes the
// items' rows from one reading of the table: the statement figures are the
// replay's, after a back-dated posting and an item's alteration too, and a
// Stock Summary as the first statement after opening leaves rows that
// `verify` finds right.
TEST_F(FastPaths, ManyItemsAreValuedFromTheFileAsByAReplay) {
  using core::inventory::Costing;
  std::vector<core::StockItemId> extra;
  for (int i = 0; i < 20; ++i) {
    const Costing costing = i % 3 == 0 ? Costing::Fifo : i % 3 == 1 ? Costing::Average : Costing::LastPurchase;
    std::vector<core::inventory::OpeningStock> opening;
    if (i % 4 != 3)
      opening.push_back(
          {ids.main, std::nullopt, testing::dec(std::to_string(5 + i)), testing::dec(std::to_string(10 + i))});
    extra.push_back(item("Extra " + std::to_string(i), costing, std::move(opening)));
  }
  for (int i = 0; i < 20; i += 2)
    post(draft(ids.physical_stock, day(2025, 5, 1 + i), {}, {line(extra[i], ids.main, std::to_string(i + 1), "0")}));
  StockValues first;
  expect_kept_values_replay(first, "as built");
  StockValues reopened;
  expect_kept_values_replay(reopened, "valued afresh from the file");

  post(draft(ids.purchase_type, day(2025, 4, 12),
             {entry(ids.purchases, "700"), entry(ids.mehta, "-700", {bill(BillKind::NewRef, "P-9", "-700")})},
             {line(extra[4], ids.main, "7", "100")}, ids.mehta));
  auto listed = store->stock_items();
  ASSERT_TRUE(listed) << listed.error();
  for (const auto& it : *listed) {
    if (it.id != extra[7]) continue;
    auto in = it.input;
    in.costing = Costing::Fifo;
    ASSERT_TRUE(store->alter_stock_item(extra[7], in, "admin"));
  }
  StockValues after_change;
  expect_kept_values_replay(after_change, "after a back-dated posting and an alteration");
  expect_kept_values_replay(reopened, "the same valuation after them");

  for (const Period& p : {year1(), year2()}) {
    const Req summary{Req::StockSummary{p}};
    auto want = store->report(summary);
    ASSERT_TRUE(want) << want.error();
    auto fresh = Store::open_with(dir.path() / "companies" / "acme.ledger", std::nullopt);
    ASSERT_TRUE(fresh) << fresh.error();
    auto got = (*fresh)->report(summary);
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, *want) << p.from.iso();
  }
  auto wrong = store->verify();
  ASSERT_TRUE(wrong) << wrong.error();
  EXPECT_TRUE(wrong->empty()) << wrong->size() << " mismatches";
}

// The master lists a store keeps between statements follow every write to
// the file: its own, and one by another connection, while a posting of its
// own keeps them.
TEST_F(FastPaths, KeptMastersFollowEveryWriteToTheFile) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  auto tb_names = [&]() {
    std::vector<std::string> names;
    auto tb = store->report(Req::TrialBalance{year1(), true});
    EXPECT_TRUE(tb) << tb.error();
    if (tb)
      for (const auto& row : tb->rows) names.push_back(row.label);
    return names;
  };
  auto has = [](const std::vector<std::string>& names, std::string_view name) {
    return std::find(names.begin(), names.end(), name) != names.end();
  };
  auto ledger_named = [&](std::string_view name) {
    auto ledgers = store->ledgers();
    EXPECT_TRUE(ledgers) << ledgers.error();
    return ledgers &&
           std::any_of(ledgers->begin(), ledgers->end(), [&](const auto& l) { return l.input.name == name; });
  };
  ASSERT_TRUE(has(tb_names(), "Rent"));

  // Renamed by this store.
  auto rent = store->ledgers();
  ASSERT_TRUE(rent);
  auto in = std::find_if(rent->begin(), rent->end(), [&](const auto& l) { return l.id == ids.rent; })->input;
  in.name = "Rent and Rates";
  ASSERT_TRUE(store->alter_ledger(ids.rent, in, "admin"));
  EXPECT_TRUE(has(tb_names(), "Rent and Rates"));
  EXPECT_TRUE(ledger_named("Rent and Rates"));

  // A posting of its own: the kept lists stay, and still name the ledgers.
  post(draft(ids.payment, day(2025, 6, 21), {entry(ids.rent, "10"), entry(ids.bank, "-10")}));
  EXPECT_TRUE(has(tb_names(), "Rent and Rates"));

  // Renamed, and a ledger made, through another connection to the file.
  {
    auto other = Store::open_with(path, std::nullopt);
    ASSERT_TRUE(other) << other.error();
    in.name = "Office Rent";
    ASSERT_TRUE((*other)->alter_ledger(ids.rent, in, "ravi"));
    auto fresh = core::ledger::LedgerInput::new_("Telephone", group("Indirect Expenses"));
    ASSERT_TRUE((*other)->create_ledger(fresh, "ravi"));
  }
  const auto names = tb_names();
  EXPECT_TRUE(has(names, "Office Rent"));
  EXPECT_FALSE(has(names, "Rent and Rates"));
  EXPECT_TRUE(ledger_named("Telephone"));
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

// The statements over the ledgers' balances read each period's movements
// once while the books are unchanged, and a ledger account reads only its
// ledger's: after every kind of write (a back-dated posting, a batch, an
// amendment, a cancellation, a refused batch, a posting and a new ledger
// through another connection), made right after the store answered every
// statement, each statement equals that of a store opened afresh on the
// file, asked in either order (the ledger accounts before any statement of
// their period, and after them).
TEST_F(FastPaths, KeptMovementsFollowEveryWriteToTheBooks) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  const std::vector<core::LedgerId> ledgers{ids.cash,      ids.bank, ids.capital, ids.sales,
                                            ids.purchases, ids.rent, ids.ravi,    ids.mehta};
  // Two periods and two as-at dates: as many as the store keeps.
  const std::vector<Period> periods{year1(), Period{day(2025, 7, 25), day(2026, 1, 10)}};
  const core::GroupId debtors = group("Sundry Debtors");
  auto statements = [&](bool accounts_first) {
    std::vector<Req> out;
    auto accounts = [&] {
      for (const Period& p : periods)
        for (core::LedgerId l : ledgers) out.push_back(Req::LedgerAccount{l, p});
    };
    if (accounts_first) accounts();
    for (const Period& p : periods) {
      out.push_back(Req::TrialBalance{p, true});
      out.push_back(Req::ProfitLoss{p, true});
      out.push_back(Req::BalanceSheet{p, true});
      out.push_back(Req::GroupSummary{debtors, p});
      out.push_back(Req::CashFlow{p});
    }
    for (core::Date d : {day(2025, 7, 25), day(2026, 3, 31)}) {
      out.push_back(Req::Outstanding{true, d});
      out.push_back(Req::Outstanding{false, d});
    }
    if (!accounts_first) accounts();
    return out;
  };
  // Every statement on the store, so that it keeps what they summed (a
  // store opened afresh writes the stock values it keeps, which moves the
  // file for this one).
  auto ask_all = [&](bool accounts_first) {
    std::vector<engine::reports::ReportModel> out;
    for (const Req& r : statements(accounts_first)) {
      auto m = store->report(r);
      EXPECT_TRUE(m) << m.error();
      if (m) out.push_back(std::move(*m));
    }
    return out;
  };
  auto expect_as_fresh = [&](std::string_view when) {
    for (bool accounts_first : {true, false}) {
      // Twice on the store: the second time from what the first kept.
      const auto first = ask_all(accounts_first);
      const auto second = ask_all(accounts_first);
      auto fresh = Store::open_with(path, std::nullopt);
      ASSERT_TRUE(fresh) << fresh.error();
      const auto reqs = statements(accounts_first);
      ASSERT_EQ(first.size(), reqs.size());
      ASSERT_EQ(second.size(), reqs.size());
      for (std::size_t i = 0; i < reqs.size(); ++i) {
        auto again = (*fresh)->report(reqs[i]);
        ASSERT_TRUE(again) << again.error();
        EXPECT_EQ(first[i], *again) << when << ": " << again->title << " · " << again->subtitle;
        EXPECT_EQ(second[i], *again) << when << ", asked again: " << again->title << " · " << again->subtitle;
      }
    }
    (void)ask_all(true);
  };
  ASSERT_NO_FATAL_FAILURE(expect_as_fresh("as built"));

  // Back-dated into the first year, before the statements' periods move.
  post(draft(ids.payment, day(2025, 4, 2), {entry(ids.rent, "150"), entry(ids.cash, "-150")}));
  ASSERT_NO_FATAL_FAILURE(expect_as_fresh("after a back-dated payment"));

  auto sale = [&](std::string bill_name, core::Date date, std::string_view qty, std::string_view amount) {
    return draft(ids.sales_type, date,
                 {entry(ids.ravi, amount, {bill(BillKind::NewRef, std::move(bill_name), amount)}),
                  entry(ids.sales, "-" + std::string(amount))},
                 {line(ids.widget, ids.main, qty, "100")}, ids.ravi);
  };
  auto batch = store->post_vouchers(
      {sale("S-20", day(2025, 7, 25), "1", "100"), sale("S-21", day(2026, 4, 1), "2", "200")}, "asha");
  ASSERT_TRUE(batch) << batch.error();
  ASSERT_NO_FATAL_FAILURE(expect_as_fresh("after a batch"));

  // A batch refused at its second draft writes nothing.
  EXPECT_FALSE(store->post_vouchers(
      {sale("S-22", day(2025, 8, 1), "3", "300"), sale("s-20", day(2025, 8, 1), "1", "100")}, "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_as_fresh("after a refused batch"));

  auto rent = store->voucher(ids.v[3]);
  ASSERT_TRUE(rent) << rent.error();
  auto d = rent->draft;
  d.date = day(2025, 12, 31);
  d.entries[0].amount = testing::dec("1700");
  d.entries[1].amount = testing::dec("-1700");
  ASSERT_TRUE(store->amend_voucher(ids.v[3], d, "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_as_fresh("after an amendment"));
  ASSERT_TRUE(store->cancel_voucher(ids.v[4], "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_as_fresh("after a cancellation"));

  {
    auto other = Store::open_with(path, std::nullopt);
    ASSERT_TRUE(other) << other.error();
    ASSERT_TRUE((*other)->post_voucher(
        draft(ids.receipt, day(2025, 5, 1), {entry(ids.bank, "900"), entry(ids.capital, "-900")}), "ravi"));
    auto fresh = core::ledger::LedgerInput::new_("Telephone", group("Indirect Expenses"));
    fresh.opening = testing::dec("75");
    ASSERT_TRUE((*other)->create_ledger(fresh, "ravi"));
  }
  ASSERT_NO_FATAL_FAILURE(expect_as_fresh("after writes by another connection"));
}

}  // namespace
}  // namespace storage
