// The lists of a period read through the index on the revisions' date and the
// journal's columns, against the reading they replace (every current revision
// of the file scanned, every body decoded): the vouchers of a period, the day
// book's and the register's rows and the vouchers of the GST returns, on the
// report fixture
// company with back-dated, amended, cancelled and renumbered vouchers and
// periods cut mid-month; the index is made at opening in a file without it,
// and a file with it still serves a build that does not know it.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/expected.hpp"
#include "core/on_threads.hpp"
#include "engine/report_accounts.hpp"
#include "gst/returns.hpp"
#include "storage/derived/derived.hpp"
#include "storage/journal/current_runs.hpp"
#include "storage/journal/day_book_sql.hpp"
#include "storage/journal/register_sql.hpp"
#include "storage/journal/return_sql.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/read_paths_fixture_test.hpp"
#include "storage/schema/schema.hpp"

namespace storage {
namespace {

using testing::day;
using testing::raw_int;
using testing::raw_open;
using testing::ReadPathsFixture;
using Period = engine::reports::Period;
using core::voucher::Voucher;

// The reading before the index: every current revision scanned (no index on
// the revisions), sorted, each body decoded with its voucher type's base kind.
BooksResult<std::vector<KindedVoucher>> scanned(Conn& c, Period p) {
  QV_TRY(ids, query_all<core::VoucherId>(
                  c,
                  "SELECT v.id FROM vouchers v\n"
                  "JOIN voucher_revisions r NOT INDEXED ON r.voucher_id = v.id AND r.rev = v.current_rev\n"
                  "WHERE r.date BETWEEN ?1 AND ?2 ORDER BY r.date, v.id",
                  [](const sql::Stmt& s) -> BooksResult<core::VoucherId> { return core::VoucherId{s.int64(0)}; },
                  p.from.iso(), p.to.iso()));
  std::vector<KindedVoucher> out;
  for (core::VoucherId id : ids) {
    QV_TRY(kv, current(c, id));
    out.push_back(std::move(kv));
  }
  return out;
}

class PeriodReads : public ReadPathsFixture {
 protected:
  // Whole years, both years, months, periods that start or end mid-month,
  // one day, a span before the books and a reversed one.
  static std::vector<Period> periods() {
    return both_years_and({Period{day(2025, 4, 10), day(2025, 7, 24)}, Period{day(2025, 7, 25), day(2026, 1, 9)},
                           Period{day(2026, 4, 6), day(2026, 5, 10)}, Period{day(2026, 4, 10), day(2026, 4, 10)},
                           Period{day(2025, 1, 1), day(2025, 4, 9)}, Period{day(2026, 5, 1), day(2026, 4, 1)}});
  }

  // The three reads equal the scanned reading for every period.
  void expect_reads_as_scanned(std::string_view when) {
    for (const Period& p : periods()) {
      const std::string at = std::string(when) + ", " + p.from.iso() + " to " + p.to.iso();
      engine::reports::ReportModel expected_book;
      auto got = tx([&](Conn& c) -> BooksResult<bool> {
        QV_TRY(old, scanned(c, p));
        std::vector<Voucher> old_bodies;
        std::vector<engine::reports::DayBookVoucher> old_day_book;
        std::vector<KindedVoucher> old_returns;
        for (const auto& [v, base] : old) {
          old_bodies.push_back(v);
          old_day_book.push_back(engine::reports::day_book_voucher(v));
          if (gst::returns::counts_in_returns(v.draft.status, base)) old_returns.push_back({v, base});
        }
        QV_TRY(bodies, vouchers_in(c, p.from, p.to));
        QV_TRY(day_book, day_book_vouchers_in(c, p.from, p.to));
        QV_TRY(returns, return_vouchers_in(c, p.from, p.to));
        QV_TRY(register_rows, listed_vouchers_in(c, p.from, p.to));
        std::vector<ListedVoucher> old_listed;
        for (const auto& v : old_bodies) old_listed.push_back(listed(v));
        EXPECT_EQ(register_rows, old_listed) << at;
        EXPECT_EQ(bodies, old_bodies) << at;
        EXPECT_EQ(day_book, old_day_book) << at;
        EXPECT_EQ(returns, old_returns) << at;
        // The amounts keep the places they were stored with, so the day book
        // exports as before.
        QV_TRY(co, storage::company(c));
        engine::reports::NameLists names;
        QV_TRY(types, load_types(c));
        QV_TRY(ledgers, load_ledgers(c));
        names.voucher_types = types;
        names.ledgers = ledgers;
        const engine::reports::ReportModel old_book = engine::reports::day_book(co, p.from, p.to, old_bodies, names);
        EXPECT_EQ(engine::reports::day_book(co, p.from, p.to, day_book, names).to_csv(), old_book.to_csv()) << at;
        // The rows made as the vouchers are read are those of the decoded vouchers.
        const engine::reports::NameIndex index(names);
        QV_TRY(rows, day_book_rows_in(c, p.from, p.to, index));
        EXPECT_EQ(rows, old_book.rows) << at;
        expected_book = old_book;
        return true;
      });
      ASSERT_TRUE(got) << at << ": " << got.error();
      // So is the store's statement.
      if (p.from > p.to) continue;
      auto book = store->report(Req::DayBook{p});
      ASSERT_TRUE(book) << at << ": " << book.error();
      EXPECT_EQ(*book, expected_book) << at;
    }
  }
};

TEST_F(PeriodReads, GiveTheRowsOfTheScannedReading) {
  ASSERT_NO_FATAL_FAILURE(expect_reads_as_scanned("as built"));

  ASSERT_NO_FATAL_FAILURE(alter_for_reads());
  ASSERT_NO_FATAL_FAILURE(expect_reads_as_scanned("after the amendments"));

  auto renumbered = tx([&](Conn& c) { return day_book_vouchers_in(c, day(2026, 4, 10), day(2026, 4, 10)); });
  ASSERT_TRUE(renumbered) << renumbered.error();
  ASSERT_EQ(renumbered->size(), 2u);
  EXPECT_EQ(renumbered->front().number, "MJ-9");
  EXPECT_EQ(renumbered->back().number, "MJ-2");
  auto book = report(Req::DayBook{Period{day(2025, 6, 20), day(2025, 6, 20)}});
  EXPECT_EQ(book.to_csv(),
            "Date,Particulars,Vch Type,Vch No.,Debit,Credit\n"
            "20-Jun-2025,Rent,Payment,1,1200.5,\n"
            "20-Jun-2025,Rent,Payment,1,800,\n");  // the number it was given in its own year
}

// A day book of more vouchers than one run of its reading makes its rows on
// a thread beside the reading one where the process may run on several
// processors: the rows are those of one thread, and those of the decoded
// vouchers, whichever the processors, with kept rows that do not serve (their
// bodies are read) spread over the runs and vouchers without entry lines.
TEST_F(PeriodReads, ALongDayBookGivesTheSameRowsOnOneThreadAndOnSeveral) {
  ASSERT_NO_FATAL_FAILURE(alter_for_reads());
  std::vector<core::voucher::VoucherDraft> batch;
  for (int k = 0; k < 2600; ++k) {
    const std::string amount = std::to_string(100 + k % 37) + (k % 3 == 0 ? ".5" : k % 3 == 1 ? ".25" : "");
    batch.push_back(draft(ids.payment, day(2025, 4, 1).add_days(k % 360),
                          {entry(ids.rent, amount), entry(ids.bank, "-" + amount)}));
  }
  const auto path = dir.path() / "companies" / "acme.ledger";
  const int64_t first = raw_int(path, "SELECT MAX(id) FROM vouchers") + 1;
  auto posted = store->post_vouchers(batch, "asha");
  ASSERT_TRUE(posted) << posted.error();
  {
    auto db = raw_open(path);
    // A first amount that disagrees with its paise, a missing number and a
    // missing first ledger, in the first run, a middle one and the last.
    for (const int64_t id : {first + 3, first + 1500, first + 2599})
      ASSERT_TRUE(
          db.exec("UPDATE voucher_rows SET first_amount = '7' WHERE voucher_id = " + std::to_string(id) +
                  "; UPDATE voucher_rows SET number = NULL WHERE voucher_id = " + std::to_string(id - 1) +
                  "; UPDATE voucher_rows SET first_ledger = NULL WHERE voucher_id = " + std::to_string(id - 2)));
  }
  for (const Period& p : {year1(), Period{day(2025, 4, 1), day(2027, 3, 31)}}) {
    engine::reports::ReportModel expected;
    std::vector<engine::reports::DayBookVoucher> expected_parts;
    auto read = tx([&](Conn& c) -> BooksResult<bool> {
      QV_TRY(old, scanned(c, p));
      std::vector<Voucher> bodies;
      for (const auto& [v, base] : old) {
        bodies.push_back(v);
        expected_parts.push_back(engine::reports::day_book_voucher(v));
      }
      QV_TRY(co, storage::company(c));
      QV_TRY(types, load_types(c));
      QV_TRY(ledgers, load_ledgers(c));
      expected = engine::reports::day_book(co, p.from, p.to, bodies, engine::reports::NameLists{ledgers, types});
      return true;
    });
    ASSERT_TRUE(read) << read.error();
    ASSERT_GT(expected.rows.size(), 2600u);
    // On 4 processors also with the system refusing the second thread, or
    // every thread: the caller's does the work of those not started.
    struct Run {
      std::size_t processors, refused_from;
    };
    for (const Run run : {Run{1, 0}, Run{2, 0}, Run{4, 0}, Run{4, 2}, Run{4, 1}}) {
      const std::string at =
          std::to_string(run.processors) + " processors, refused from " + std::to_string(run.refused_from);
      core::set_usable_processors_for_test(run.processors);
      core::fail_thread_start_for_test(run.refused_from, true);
      auto parts = tx([&](Conn& c) { return day_book_vouchers_in(c, p.from, p.to); });
      core::fail_thread_start_for_test(run.refused_from, true);
      auto book = store->report(Req::DayBook{p});
      core::fail_thread_start_for_test(0);
      core::set_usable_processors_for_test(0);
      ASSERT_TRUE(parts) << parts.error();
      ASSERT_TRUE(book) << book.error();
      EXPECT_EQ(*parts, expected_parts) << at;
      EXPECT_EQ(book->rows, expected.rows) << at;
      EXPECT_EQ(book->to_csv(), expected.to_csv()) << at;
    }
  }
}

// The register reads its rows and their lines from the journal a run of
// neighbouring voucher ids at a time: vouchers of the period far apart in
// the journal and out of their order there, an older revision of other lines
// and another date, a first line that is a credit, many lines and none: each
// row is the voucher's own and in its place.
TEST_F(PeriodReads, TheRegisterReadsEachVoucherItsOwnRowWhereverItStands) {
  const auto in_year2 = day(2026, 6, 1);
  const auto first = post(draft(ids.payment, in_year2, {entry(ids.rent, "100"), entry(ids.bank, "-100")}));
  // Many vouchers of the other year between them.
  for (int i = 0; i < 40; ++i)
    post(draft(ids.payment, day(2025, 8, 1),
               {entry(ids.rent, std::to_string(i + 1)), entry(ids.cash, "-" + std::to_string(i + 1))}));
  const auto credit_first = post(
      draft(ids.receipt, in_year2, {entry(ids.capital, "-700.25"), entry(ids.cash, "300"), entry(ids.bank, "400.25")}));
  std::vector<core::voucher::Entry> many;
  for (int i = 0; i < 30; ++i) many.push_back(entry(i % 2 ? ids.cash : ids.rent, i % 2 ? "-1" : "1"));
  const auto long_one = post(draft(ids.payment, in_year2, many));
  const auto no_lines = post(draft(ids.physical_stock, in_year2, {}, {line(ids.widget, ids.main, "10", "50")}));
  // The first voucher amended to other lines and the next day: its first
  // revision (lines and date) is in the journal still.
  const auto next_day = day(2026, 6, 2);
  {
    auto v = store->voucher(first);
    ASSERT_TRUE(v) << v.error();
    auto d = v->draft;
    d.date = next_day;
    d.entries = {entry(ids.bank, "-90"), entry(ids.rent, "60"), entry(ids.purchases, "30")};
    ASSERT_TRUE(store->amend_voucher(first, d, "asha"));
  }
  // A voucher a million ids on (a row of no revision standing between), dated
  // before the others: the period's ids come out of order and far apart.
  {
    auto db = raw_open(dir.path() / "companies" / "acme.ledger");
    ASSERT_TRUE(db.exec("INSERT INTO vouchers (id, type_id, current_rev, fy_start, number) VALUES (1000000, " +
                        std::to_string(ids.payment.value()) + ", 0, '2026-04-01', 'none')"));
  }
  const auto far = post(draft(ids.payment, day(2026, 5, 31), {entry(ids.rent, "5"), entry(ids.cash, "-5")}));
  EXPECT_GT(far.value(), 1000000);
  ASSERT_NO_FATAL_FAILURE(expect_reads_as_scanned("with vouchers far apart"));

  auto rows = tx([&](Conn& c) { return listed_vouchers_in(c, in_year2, next_day); });
  ASSERT_TRUE(rows) << rows.error();
  struct Want {
    core::VoucherId id;
    std::optional<core::LedgerId> first_ledger;
    int64_t debit;
  };
  const std::vector<Want> want{{credit_first, ids.capital, 70025},
                               {long_one, ids.rent, 1500},
                               {no_lines, std::nullopt, 50000},  // no entry lines: its item lines' sum
                               {first, ids.bank, 9000}};
  ASSERT_EQ(rows->size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ((*rows)[i].id, want[i].id) << i;
    EXPECT_EQ((*rows)[i].first_ledger, want[i].first_ledger) << i;
    EXPECT_EQ((*rows)[i].debit, want[i].debit) << i;
  }
}

// A body that is not JSON, or whose field a row reads is of the wrong kind,
// sends the read through the decoded bodies: the error is the one that
// reading the bodies gives.
TEST_F(PeriodReads, ADamagedBodyGivesTheErrorOfTheDecodedRead) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  const std::string id = std::to_string(ids.v[3].value());
  std::string original;
  {
    auto db = raw_open(path);
    auto body = db.query_text("SELECT body FROM voucher_revisions WHERE voucher_id = " + id);
    ASSERT_TRUE(body && *body);
    original = **body;
  }
  for (std::string_view damage : {"body = '{'", "body = json_set(body, '$.narration', 5)",
                                  "body = json_set(body, '$.entries[0].amount', 1200)"}) {
    {
      auto db = raw_open(path);
      ASSERT_TRUE(db.exec("DROP TRIGGER IF EXISTS revisions_no_update; UPDATE voucher_revisions SET " +
                          std::string(damage) + " WHERE voucher_id = " + std::to_string(ids.v[3].value())));
    }
    auto reads = tx([&](Conn& c) -> BooksResult<bool> {
      auto bodies = vouchers_in(c, year1().from, year1().to);
      auto day_book = day_book_vouchers_in(c, year1().from, year1().to);
      auto listed_rows = listed_vouchers_in(c, year1().from, year1().to);
      EXPECT_FALSE(bodies) << damage;
      if (bodies) return true;
      EXPECT_NE(bodies.error().text().find("corrupt row: voucher " + std::to_string(ids.v[3].value())),
                std::string::npos)
          << bodies.error();
      // The day book reads the first line's amount, the register the narration.
      if (damage.find("narration") == std::string_view::npos) {
        EXPECT_FALSE(day_book) << damage;
        if (!day_book) {
          EXPECT_EQ(day_book.error(), bodies.error());
        }
      } else {
        EXPECT_TRUE(day_book) << damage;
      }
      if (damage.find("entries") == std::string_view::npos) {
        EXPECT_FALSE(listed_rows) << damage;
        if (!listed_rows) {
          EXPECT_EQ(listed_rows.error(), bodies.error());
        }
      } else {
        EXPECT_TRUE(listed_rows) << damage;
      }
      return true;
    });
    ASSERT_TRUE(reads) << reads.error();
    // Mended again for the next damage.
    auto db = raw_open(path);
    auto mend = db.prepare("UPDATE voucher_revisions SET body = ?1 WHERE voucher_id = ?2");
    ASSERT_TRUE(mend);
    ASSERT_TRUE(mend->bind(1, std::string_view(original)) && mend->bind(2, int64_t{ids.v[3].value()}) && mend->run());
  }
}

// The period's current revisions are read through the index in its order:
// no scan of the revisions and no sort (the shape of the three reads).
TEST_F(PeriodReads, ReadThroughTheIndexWithoutASort) {
  auto db = raw_open(dir.path() / "companies" / "acme.ledger");
  auto st = db.prepare(
      "EXPLAIN QUERY PLAN SELECT r.body FROM voucher_revisions r\n"
      "CROSS JOIN vouchers v ON v.id = r.voucher_id AND v.current_rev = r.rev\n"
      "LEFT JOIN voucher_entries e ON e.voucher_id = r.voucher_id AND e.rev = r.rev AND e.line = 1\n"
      "JOIN voucher_types t ON t.id = v.type_id\n"
      "WHERE r.date BETWEEN ?1 AND ?2 ORDER BY r.date, r.voucher_id");
  ASSERT_TRUE(st) << st.error().message;
  std::string plan;
  while (true) {
    auto row = st->step();
    ASSERT_TRUE(row);
    if (!*row) break;
    plan += st->text(3) + "\n";
  }
  EXPECT_NE(plan.find("SEARCH r USING INDEX voucher_revisions_date (date>? AND date<?)"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("TEMP B-TREE"), std::string::npos) << plan;
  EXPECT_EQ(plan.find("SCAN"), std::string::npos) << plan;
}

// A file made before the index gets it at its next opening and keeps its
// user_version; the file with the index opens, posts and reads in a build
// that does not know it (the schema steps and the posting steps alone).
TEST_F(PeriodReads, TheIndexIsMadeAtOpeningAndAnOlderBuildKeepsWorking) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  auto has_index = [&] {
    return raw_int(path, "SELECT COUNT(*) FROM sqlite_master WHERE type = 'index' AND name = 'voucher_revisions_date'");
  };
  EXPECT_EQ(has_index(), 1);
  store.reset();
  {
    auto db = raw_open(path);
    ASSERT_TRUE(db.exec("DROP INDEX voucher_revisions_date"));
  }
  ASSERT_EQ(has_index(), 0);
  {
    auto reopened = Store::open_with(path, std::nullopt);
    ASSERT_TRUE(reopened) << reopened.error();
    store = *reopened;
  }
  EXPECT_EQ(has_index(), 1);
  EXPECT_EQ(raw_int(path, "PRAGMA user_version"), kSchemaVersion);
  ASSERT_NO_FATAL_FAILURE(expect_reads_as_scanned("reopened with the index"));

  // The older build on the file with the index: it migrates nothing, posts
  // (SQLite keeps the index) and reads as before.
  ASSERT_NO_FATAL_FAILURE(post_as_older_build(
      path, {draft(ids.payment, day(2025, 6, 20), {entry(ids.rent, "75"), entry(ids.bank, "-75")})}));
  {
    auto db = raw_open(path);
    auto check = db.query_text("PRAGMA integrity_check");
    ASSERT_TRUE(check);
    EXPECT_EQ(check->value_or(""), "ok");
  }
  auto book = report(Req::DayBook{Period{day(2025, 6, 20), day(2025, 6, 20)}});
  EXPECT_EQ(book.rows.size(), 2u);
  ASSERT_NO_FATAL_FAILURE(expect_reads_as_scanned("after the older build posted"));
}

}  // namespace
}  // namespace storage
