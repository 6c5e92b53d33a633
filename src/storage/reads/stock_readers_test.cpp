// The stock moves of every item read in slices of the vouchers' ids on the
// store's connection and readers opened beside its transaction, against the
// one pass on the store's connection, on the report fixture company with
// amended, cancelled, physical-stock and two-godown vouchers, items without
// moves, and stock vouchers at both ends of the vouchers' ids; the readers
// are opened however few the vouchers and the processors. A line that does
// not read gives the same error either way, and the stock figures that the
// valuation gives and keeps from moves read so are those of the replay.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.hpp"
#include "core/on_threads.hpp"
#include "engine/report_stock.hpp"
#include "engine/stock.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/read_paths_fixture_test.hpp"
#include "storage/reads/stock_moves.hpp"
#include "storage/reads/stock_values.hpp"

namespace storage {
namespace {

using testing::day;
using testing::raw_open;
using Period = engine::reports::Period;

class StockReaders : public testing::ReadPathsFixture {
 protected:
  void SetUp() override {
    ReadPathsFixture::SetUp();
    if (HasFatalFailure()) return;
    using core::inventory::Direction;
    ASSERT_NO_FATAL_FAILURE(alter_stock_moves());
    // More items than the valuation reads one by one, none of them moved.
    for (int k = 0; k < 20; ++k) item("Idle Part " + std::to_string(k), core::inventory::Costing::Average, {});
    // The last voucher moves stock between the godowns.
    last = post(draft(ids.stock_journal, day(2026, 5, 20), {},
                      {line(ids.gadget, ids.main, "2", "100", Direction::Out),
                       line(ids.gadget, ids.back, "2", "100", Direction::In)}));
  }

  // Readers beside the transaction of `s` on `c` for any number of vouchers
  // and processors, each opened counted in `opened`.
  static MoveReaders forced(Store& s, Conn& c, int& opened) {
    return MoveReaders{[&s, &c, &opened]() -> BooksResult<std::optional<Conn>> {
                         QV_TRY(reader, StoreTestAccess::open_reader(s, c));
                         opened += reader.has_value();
                         return reader;
                       },
                       0, 1};
  }

  // Readers are opened beside the store's connection when the process may
  // run on two processors or more.
  static bool readers_open() { return core::usable_processors() > 1; }

  core::VoucherId last;
};

TEST_F(StockReaders, MovesReadBesideReadersAreThoseOfOnePass) {
  int opened = 0;
  auto checked = tx([&](Conn& c) -> BooksResult<bool> {
    QV_TRY(co, storage::company(c));
    QV_TRY(items, load_items(c));
    QV_TRY(one, stock_moves_of(c, items, co.books_from, std::nullopt));
    QV_TRY(beside, stock_moves_of(c, items, co.books_from, std::nullopt, forced(*store, c, opened)));
    EXPECT_EQ(beside, one);
    // The reading holds the first and the last voucher's moves (those of the
    // first and the last slice), the items without moves, and not the
    // cancelled voucher's.
    EXPECT_EQ(one.size(), items.size());
    EXPECT_EQ(std::ranges::count_if(one, [](const auto& kv) { return kv.second.empty(); }), 20);
    auto moved_by = [&](core::StockItemId item, core::VoucherId voucher) {
      return std::ranges::count_if(one.at(item), [&](const auto& m) { return m.voucher == voucher; });
    };
    EXPECT_EQ(moved_by(ids.widget, ids.v[1]), 1);
    EXPECT_EQ(moved_by(ids.gadget, last), 2);
    EXPECT_EQ(moved_by(ids.gadget, ids.v[14]), 0);
    return true;
  });
  ASSERT_TRUE(checked) << checked.error();
  if (readers_open()) {
    EXPECT_GT(opened, 0);
  }
}

// The first line in the lines' key that does not read ends either reading
// with its error, though a line of a later slice does not read either.
TEST_F(StockReaders, ALineThatDoesNotReadGivesTheSameErrorBesideReaders) {
  namespace fs = std::filesystem;
  const std::string first = std::to_string(ids.v[2].value()), later = std::to_string(last.value());
  struct Damage {
    std::string_view what;
    std::string sql;
  };
  const std::vector<Damage> damages{
      {"a date that does not read",
       "DROP TRIGGER revisions_no_update; UPDATE voucher_revisions SET date = '2025-13-40' WHERE voucher_id IN (" +
           first + ", " + later + ")"},
      {"a quantity that is not positive",
       "DROP TRIGGER inventory_no_update; PRAGMA ignore_check_constraints = 1; UPDATE inventory_lines SET qty = 0 "
       "WHERE voucher_id IN (" +
           first + ", " + later + ")"},
  };
  const fs::path path = dir.path() / "companies" / "acme.ledger";
  for (std::size_t k = 0; k < damages.size(); ++k) {
    const Damage& d = damages[k];
    SCOPED_TRACE(d.what);
    const fs::path copy = dir.path() / ("damaged-" + std::to_string(k) + ".ledger");
    {
      auto db = raw_open(path);
      ASSERT_TRUE(db.exec("VACUUM INTO '" + copy.string() + "'"));
    }
    auto damaged = Store::open_with(copy, std::nullopt);
    ASSERT_TRUE(damaged) << damaged.error();
    {
      auto db = raw_open(copy);
      ASSERT_TRUE(db.exec(d.sql));
    }
    int opened = 0;
    std::vector<std::string> errors;
    auto read = StoreTestAccess::transaction(**damaged, [&](Conn& c) -> BooksResult<bool> {
      QV_TRY(co, storage::company(c));
      QV_TRY(items, load_items(c));
      for (const MoveReaders& readers : {MoveReaders{}, forced(**damaged, c, opened)}) {
        auto moves = stock_moves_of(c, items, co.books_from, std::nullopt, readers);
        EXPECT_FALSE(moves);
        if (!moves) errors.push_back(moves.error().text());
      }
      return true;
    });
    ASSERT_TRUE(read) << read.error();
    ASSERT_EQ(errors.size(), 2u);
    EXPECT_NE(errors[0].find("corrupt row: inventory_lines voucher " + first + " line "), std::string::npos)
        << errors[0];
    EXPECT_EQ(errors[1], errors[0]);
    if (readers_open()) {
      EXPECT_GT(opened, 0);
    }
  }
}

// The Stock Summary built from the moves the valuation lends, the statement
// figures it gives and the stock values it keeps in the file, each read
// beside readers, are those of the one pass: the summary of its moves (which
// the store's own report gives), the replay, and a check of the file that
// finds nothing wrong. Whichever the valuation is asked for first reads the
// moves (the figures first: when the file keeps no current values).
TEST_F(StockReaders, TheStockFiguresAndTheKeptValuesAreThoseOfOnePass) {
  const std::vector<Period> periods{year1(), year2(), Period{day(2025, 5, 1), day(2026, 4, 30)}};
  for (const bool moves_first : {true, false}) {
    SCOPED_TRACE(moves_first ? "moves lent first" : "statement figures first");
    StockValues kept;
    int opened = 0;
    std::vector<engine::reports::ReportModel> summaries;
    auto checked = tx([&](Conn& c) -> BooksResult<bool> {
      QV_TRY(co, storage::company(c));
      QV_TRY(items, load_items(c));
      QV_TRY(units, load_units(c));
      QV_TRY(groups, load_tree<core::StockGroupId>(c, Table::StockGroups));
      QV_TRY(godowns, load_tree<core::GodownId>(c, Table::Godowns));
      QV_TRY(one, stock_moves_of(c, items, co.books_from, std::nullopt));
      auto summary_of = [&](const engine::stock::MovesByItem& moves, Period p) {
        return engine::reports::stock_summary(
            engine::reports::StockInput{co, groups, items, units, godowns, moves, p.from, p.to});
      };
      for (const Period& p : periods) summaries.push_back(summary_of(one, p));
      const MoveReaders readers = forced(*store, c, opened);
      auto summary = [&]() -> BooksResult<void> {
        QV_TRY(lent, kept.lend_moves(c, items, co.books_from, readers));
        EXPECT_EQ(lent, one);
        for (std::size_t k = 0; k < periods.size(); ++k)
          EXPECT_EQ(summary_of(lent, periods[k]), summaries[k]) << periods[k].from.iso();
        kept.give_back(std::move(lent));
        return {};
      };
      auto figures = [&]() -> BooksResult<void> {
        for (const Period& p : periods) {
          QV_TRY(values, kept.statement_values(c, items, co.books_from, p.from, p.to, readers));
          EXPECT_EQ(values, engine::stock::statement_values(items, one, p.from, p.to)) << p.from.iso();
        }
        return {};
      };
      QV_CHECK(moves_first ? summary() : figures());
      QV_CHECK(moves_first ? figures() : summary());
      return true;
    });
    ASSERT_TRUE(checked) << checked.error();
    if (readers_open()) {
      EXPECT_GT(opened, 0);
    }
    for (std::size_t k = 0; k < periods.size(); ++k)
      EXPECT_EQ(report(Req::StockSummary{periods[k]}), summaries[k]) << periods[k].from.iso();
    auto wrong = store->verify();
    ASSERT_TRUE(wrong) << wrong.error();
    EXPECT_TRUE(wrong->empty()) << wrong->size() << " mismatches";
  }
}

}  // namespace
}  // namespace storage
