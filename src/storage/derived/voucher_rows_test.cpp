// The kept row of each voucher (voucher_rows.hpp) on the report fixture
// company: after each way the journal changes (a back-dated posting, an
// alteration that moves a voucher and changes its lines and narration, a
// cancellation, a batch) the rows are those the current revisions give, and
// the Day Book's and the register's reads, which take them, equal those of
// the decoded vouchers; a file made before the table gets it filled at its
// next opening.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/expected.hpp"
#include "engine/report_accounts.hpp"
#include "storage/derived/voucher_rows.hpp"
#include "storage/journal/current_runs.hpp"
#include "storage/journal/day_book_sql.hpp"
#include "storage/journal/register_sql.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/read_paths_fixture_test.hpp"

namespace storage {
namespace {

using testing::day;
using testing::raw_int;
using testing::raw_open;
using testing::ReadPathsFixture;
using Period = engine::reports::Period;

class VoucherRows : public ReadPathsFixture {
 protected:
  // The kept rows agree with the journal, and both lists of every period
  // read from them equal the lists made of the decoded vouchers.
  void expect_rows_as_decoded(const std::string& when) {
    auto got = tx([&](Conn& c) -> BooksResult<bool> {
      QV_TRY(kept, voucher_rows_kept(c));
      EXPECT_TRUE(kept) << when;
      QV_TRY(mismatches, voucher_rows_mismatches(c));
      EXPECT_TRUE(mismatches.empty()) << when << ": " << mismatches.size() << " rows differ";
      QV_TRY(total, query_int(c, "SELECT COUNT(*) FROM voucher_rows"));
      QV_TRY(current, query_int(c, "SELECT COUNT(*) FROM vouchers WHERE current_rev > 0"));
      EXPECT_EQ(total, current) << when;
      for (const Period& p : both_years_and({Period{day(2025, 6, 20), day(2025, 6, 20)}})) {
        const std::string at = when + ", " + p.from.iso() + " to " + p.to.iso();
        QV_TRY(decoded, vouchers_in(c, p.from, p.to));
        std::vector<engine::reports::DayBookVoucher> day_book;
        std::vector<ListedVoucher> register_rows;
        for (const auto& v : decoded) {
          day_book.push_back(engine::reports::day_book_voucher(v));
          register_rows.push_back(listed(v));
        }
        QV_TRY(kept_day_book, day_book_vouchers_in(c, p.from, p.to));
        QV_TRY(kept_register, listed_vouchers_in(c, p.from, p.to));
        EXPECT_EQ(kept_day_book, day_book) << at;
        EXPECT_EQ(kept_register, register_rows) << at;
      }
      return true;
    });
    ASSERT_TRUE(got) << when << ": " << got.error();
  }

  core::voucher::VoucherDraft rent(core::Date when, std::string_view amount, std::string narration) {
    auto d = draft(ids.payment, when, {entry(ids.rent, amount), entry(ids.bank, "-" + std::string(amount))});
    d.narration = std::move(narration);
    return d;
  }
};

TEST_F(VoucherRows, FollowEveryChangeOfTheJournal) {
  ASSERT_NO_FATAL_FAILURE(expect_rows_as_decoded("as built"));

  // Back-dated into the first year, among the vouchers of its day.
  const auto backdated = post(rent(day(2025, 6, 20), "75.5", "back-dated"));
  ASSERT_NO_FATAL_FAILURE(expect_rows_as_decoded("after a back-dated posting"));

  // Moved to another day, its first line now a credit of other places, its
  // narration changed: the row of its old day goes.
  {
    auto v = store->voucher(backdated);
    ASSERT_TRUE(v) << v.error();
    auto d = v->draft;
    d.date = day(2026, 5, 2);
    d.entries = {entry(ids.bank, "-80.250"), entry(ids.rent, "80.25")};
    d.narration = "moved \"on\" \\ a day\n";
    ASSERT_TRUE(store->amend_voucher(backdated, d, "asha"));
  }
  ASSERT_NO_FATAL_FAILURE(expect_rows_as_decoded("after an alteration"));
  auto raw = raw_int(dir.path() / "companies" / "acme.ledger",
                     "SELECT COUNT(*) FROM voucher_rows WHERE voucher_id = " + std::to_string(backdated.value()));
  EXPECT_EQ(raw, 1);

  ASSERT_TRUE(store->cancel_voucher(backdated, "asha"));
  ASSERT_TRUE(store->cancel_voucher(ids.v[2], "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_rows_as_decoded("after cancellations"));

  // A batch, one of them without entry lines (its row reads its body).
  std::vector<core::voucher::VoucherDraft> batch;
  for (int i = 1; i <= 5; ++i)
    batch.push_back(rent(day(2025, 9, i), std::to_string(i * 10), "batch " + std::to_string(i)));
  batch.push_back(draft(ids.physical_stock, day(2025, 9, 3), {}, {line(ids.widget, ids.main, "4", "50")}));
  ASSERT_TRUE(store->post_vouchers(batch, "asha"));
  ASSERT_NO_FATAL_FAILURE(expect_rows_as_decoded("after a batch"));

  ASSERT_NO_FATAL_FAILURE(alter_for_reads());
  ASSERT_NO_FATAL_FAILURE(expect_rows_as_decoded("after the fixture's alterations"));
}

// A file without the table (made before it, or its table dropped) gets it
// filled again when it is opened; one whose trigger went missing too.
TEST_F(VoucherRows, AreMadeAgainAtOpeningWhenTheFileLacksThem) {
  ASSERT_NO_FATAL_FAILURE(alter_for_reads());
  const auto path = dir.path() / "companies" / "acme.ledger";
  for (std::string_view drop : {"DROP TABLE voucher_rows", "DROP TRIGGER voucher_rows_refresh"}) {
    store.reset();
    {
      auto db = raw_open(path);
      ASSERT_TRUE(db.exec(std::string(drop))) << drop;
    }
    auto opened = Store::open_existing(path, std::nullopt);
    ASSERT_TRUE(opened) << opened.error();
    store = std::move(*opened);
    ASSERT_NO_FATAL_FAILURE(expect_rows_as_decoded("opened after " + std::string(drop)));
  }
}

// The triggers are the file's own: a build that knows only the schema steps
// (posting by the posting's steps on the file opened raw) keeps the rows too.
TEST_F(VoucherRows, AreKeptByABuildThatDoesNotKnowThem) {
  const auto path = dir.path() / "companies" / "acme.ledger";
  store.reset();
  ASSERT_NO_FATAL_FAILURE(post_as_older_build(
      path, {rent(day(2025, 6, 20), "12.5", "by an older build"), rent(day(2026, 4, 1), "7", "and another")}));
  auto opened = Store::open_existing(path, std::nullopt);
  ASSERT_TRUE(opened) << opened.error();
  store = std::move(*opened);
  ASSERT_NO_FATAL_FAILURE(expect_rows_as_decoded("after an older build's postings"));
}

}  // namespace
}  // namespace storage
