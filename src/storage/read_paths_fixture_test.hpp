#pragma once
// What the tests of the store's quick read paths share, on the report fixture
// company (report_fixture_test.hpp): the periods the paths are checked over, a
// voucher of a manual series renumbered by an amendment, the books altered in
// the ways a quick read can go wrong, and postings made by a build that knows
// only the schema steps.
//
//   class MyPaths : public storage::testing::ReadPathsFixture {
//    protected:
//     static std::vector<Period> periods() { return both_years_and({Period{day(2025, 9, 1), day(2025, 9, 1)}}); }
//   };
//   TEST_F(MyPaths, Something) {
//     auto journal = draft(manual_journal(), day(2026, 4, 10), {entry(ids.rent, "40"), entry(ids.capital, "-40")});
//     ASSERT_NO_FATAL_FAILURE(post_renumbered(journal));
//     ASSERT_NO_FATAL_FAILURE(post_as_older_build(path, {journal}));
//   }

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <utility>
#include <vector>

#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "engine/voucher_type_input.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/posting/drafts.hpp"
#include "storage/report_fixture_test.hpp"
#include "storage/schema/schema.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage::testing {

class ReadPathsFixture : public ReportFixture {
 protected:
  // Each year, both years together and a month of the first, then `more`.
  static std::vector<Period> both_years_and(std::initializer_list<Period> more) {
    std::vector<Period> out{year1(), year2(), Period{day(2025, 4, 1), day(2027, 3, 31)},
                            Period{day(2025, 5, 1), day(2025, 5, 31)}};
    out.insert(out.end(), more);
    return out;
  }

  // A new voucher type "Manual Journal", its vouchers numbered by hand.
  core::VoucherTypeId manual_journal() {
    engine::VoucherTypeInput manual{"Manual Journal", core::voucher::BaseKind::Journal, {}};
    manual.numbering.method = core::voucher::NumberingMethod::Manual;
    auto type = store->create_voucher_type(manual, "asha");
    EXPECT_TRUE(type) << type.error();
    return type ? *type : core::VoucherTypeId{};
  }

  // Posts `journal` (of a series numbered by hand) as "MJ-1" and renumbers it
  // "MJ-9" by an amendment; `journal` is left as amended.
  void post_renumbered(core::voucher::VoucherDraft& journal) {
    journal.manual_number = "MJ-1";
    auto posted = store->post_voucher(journal, "asha");
    ASSERT_TRUE(posted) << posted.error();
    journal.manual_number = "MJ-9";
    ASSERT_TRUE(store->amend_voucher(posted->id, journal, "asha"));
  }

  // Voucher `id` amended to date `when`, nothing else changed.
  void redate(core::VoucherId id, core::Date when) {
    auto v = store->voucher(id);
    ASSERT_TRUE(v) << v.error();
    auto d = v->draft;
    d.date = when;
    ASSERT_TRUE(store->amend_voucher(id, d, "asha"));
  }

  // The stock moves altered: the first sale amended to 12 widgets at 250, a
  // purchase of gadgets cancelled and a physical count of 2 gadgets posted on
  // 1-Jun-2025.
  void alter_stock_moves() {
    auto sale = store->voucher(ids.v[2]);
    ASSERT_TRUE(sale) << sale.error();
    auto d = sale->draft;
    d.inventory[0] = line(ids.widget, ids.main, "12", "250");
    ASSERT_TRUE(store->amend_voucher(ids.v[2], d, "asha"));
    ASSERT_TRUE(store->cancel_voucher(ids.v[14], "asha"));
    post(draft(ids.physical_stock, day(2025, 6, 1), {}, {line(ids.gadget, ids.main, "2", "0")}));
  }

  // The books altered the ways a quick read can go wrong: a voucher
  // back-dated into the first year and one moved later, one amended in its
  // lines (amounts of other places) with a reference and a narration that
  // hold quotes, escapes, non-ASCII text and the look of the body's own keys,
  // a sale cancelled, and a manual series' voucher renumbered "MJ-9" by an
  // amendment with "MJ-2" posted after it on 10-Apr-2026.
  void alter_for_reads() {
    ASSERT_NO_FATAL_FAILURE(redate(ids.v[12], day(2025, 6, 20)));
    ASSERT_NO_FATAL_FAILURE(redate(ids.v[15], day(2026, 5, 31)));
    {
      auto v = store->voucher(ids.v[3]);
      ASSERT_TRUE(v) << v.error();
      auto d = v->draft;
      d.entries = {entry(ids.rent, "1200.5"), entry(ids.bank, "-1200.50")};
      d.reference = "\"narration\":\"not this\", \"entries\":[{\"ledger\":1,\"amount\":\"9\"";
      d.narration = "rent \"for June\" \\ paid\n\u20b9 \"narration\":\"x\"\t";
      ASSERT_TRUE(store->amend_voucher(ids.v[3], d, "asha"));
    }
    ASSERT_TRUE(store->cancel_voucher(ids.v[11], "asha"));
    auto journal = draft(manual_journal(), day(2026, 4, 10), {entry(ids.rent, "40"), entry(ids.capital, "-40")});
    ASSERT_NO_FATAL_FAILURE(post_renumbered(journal));
    journal.manual_number = "MJ-2";
    ASSERT_TRUE(store->post_voucher(journal, "asha"));
  }

  // Posts `drafts` into the file at `path` as a build that knows only the
  // schema steps does: the file opened raw and migrated, each draft posted by
  // the posting's own steps in one transaction. The file's user_version stays.
  static void post_as_older_build(const std::filesystem::path& path,
                                  const std::vector<core::voucher::VoucherDraft>& drafts) {
    auto db = raw_open(path);
    ASSERT_TRUE(migrate(db));
    ASSERT_TRUE(db.exec("BEGIN"));
    for (const auto& d : drafts) {
      auto v = post_in(db, d, "old");
      ASSERT_TRUE(v) << v.error();
    }
    ASSERT_TRUE(db.exec("COMMIT"));
    auto version = user_version(db);
    ASSERT_TRUE(version);
    EXPECT_EQ(*version, kSchemaVersion);
  }
};

}  // namespace storage::testing
