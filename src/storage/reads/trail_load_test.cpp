// The audit trail, voucher history and data verification loaders over a real
// company file: what they read from the journal and the audit log, and how a
// damaged file shows in the checks.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <cstdlib>
#include <ctime>
#include <optional>
#include <string>
#include <vector>

#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/expected.hpp"
#include "core/group.hpp"
#include "core/inventory.hpp"
#include "core/ledger.hpp"
#include "core/voucher.hpp"
#include "engine/report_model.hpp"
#include "engine/voucher_type_input.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/reads/trail_load.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage {
namespace {

using core::Date;
using core::Decimal;
using engine::reports::ReportModel;
using engine::reports::Row;

using testing::d;
using testing::rupees;

// The display text of a row's cells, in order.
std::vector<std::string> texts(const Row& r) {
  std::vector<std::string> out;
  // The label is not a cell, so index 0 is the first column after it: the status in a data check,
  // the local time in a trail row, the old amount in a history change.
  for (const auto& c : r.cells) out.push_back(c.text());
  return out;
}

// Sets the local time zone for one test and restores the previous one.
class ZoneGuard {
 public:
  // `tzset` follows each change of TZ because the C library keeps its own parsed copy of the zone;
  // without the call, local times could still be worked out in the former one.
  explicit ZoneGuard(const char* zone) {
    // The value is copied into a string before `setenv` runs, since the pointer from `getenv` may
    // point into storage that the new value replaces.
    if (const char* old = std::getenv("TZ")) old_ = old;
    ::setenv("TZ", zone, 1);
    ::tzset();
  }
  // Runs also when a failed ASSERT leaves the test early, so the zone does not leak into the tests
  // after it.
  ~ZoneGuard() {
    if (old_) ::setenv("TZ", old_->c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
  // A copy would restore the zone a second time, at the end of its own life, so copying is ruled
  // out.
  ZoneGuard(const ZoneGuard&) = delete;
  ZoneGuard& operator=(const ZoneGuard&) = delete;

 private:
  // Empty when TZ was not set at all, which the destructor restores with `unsetenv`; a TZ set to
  // an empty text is a different state and is put back as such.
  std::optional<std::string> old_;
};

// The tests write through `store`, or through `raw` for states that stand for damage, and then
// read through `trail` or `checks`, which run the loaders inside a transaction as their header
// asks.
class TrailTest : public testing::StoreFixture {
 protected:
  // `opening` is signed, a debit being positive and a credit negative, so the openings of several
  // ledgers can be summed as they stand.
  core::LedgerId ledger(std::string_view name, std::string_view group, std::string_view opening = "0") {
    auto in = core::ledger::LedgerInput::new_(std::string(name), group_named(group));
    in.opening = rupees(opening);
    auto id = store->create_ledger(in, "asha");
    // EXPECT and not ASSERT, because a fatal assertion returns without a value and this helper has
    // to return an id. After a failure the test goes on with id 0.
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId(0);
  }

  // A journal of `amount` from `dr` to `cr`.
  core::voucher::VoucherDraft journal(core::VoucherTypeId type, Date date, core::LedgerId dr, core::LedgerId cr,
                                      std::string_view amount) {
    // The debit is stored as given and the credit negated, so the two entries sum to zero: "250"
    // gives 250 and -250. The `balanced` check tests for this sum.
    core::voucher::VoucherDraft draft;
    draft.voucher_type = type;
    draft.date = date;
    draft.entries.push_back({dr, rupees(amount), {}, {}});
    draft.entries.push_back({cr, -rupees(amount), {}, {}});
    return draft;
  }

  // The company name only heads the report, so it is given as a constant; the rows do not depend
  // on it.
  BooksResult<ReportModel> trail(Date from, Date to) {
    return tx([&](Conn& c) { return trail_report(c, "Acme Traders", from, to); });
  }

  BooksResult<ReportModel> checks() {
    // The company is read in the same transaction because `data_checks` needs its `books_from` for
    // the stock check as well as its name. The return type is written out since the lambda can
    // also leave early with the error of that read.
    return tx([&](Conn& c) -> BooksResult<ReportModel> {
      QV_TRY(company, storage::company(c));
      return data_checks(c, company);
    });
  }

  // Runs SQL on a second connection without foreign-key enforcement, as a
  // damaged or hand-edited file would have it.
  void raw(std::string_view sql) {
    // The ASSERT below returns from `raw` alone: a statement that fails marks the test as failed,
    // but the test itself runs on.
    auto db = testing::raw_open(path());
    auto r = db.exec(sql);
    ASSERT_TRUE(r) << sql << ": " << r.error().message;
  }

  // The status and details of the named check.
  std::vector<std::string> check(const ReportModel& m, std::string_view name) {
    for (const auto& r : m.rows)
      if (r.label == name) return texts(r);
    // The empty result also differs from each expected pair of status and details, so a misspelt
    // name cannot pass as a match.
    ADD_FAILURE() << "no check " << name;
    return {};
  }
};

// ---- data checks ---------------------------------------------------------------

TEST_F(TrailTest, FreshCompanyPassesEveryCheck) {
  auto m = checks();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->title, "Data Verification");
  EXPECT_EQ(m->subtitle, "Acme Traders");
  // The order is that in which `data_checks` pushes its results; a check added or moved there has
  // to be added or moved here.
  const std::vector<std::pair<std::string, std::string>> expected = {
      {"Database file integrity", "ok"},
      {"References between records", "none broken"},
      {"Every voucher balances (Dr = Cr)", "0 voucher(s)"},
      {"Revision history is complete", "no gaps"},
      {"Ledger balances match the journal", "match"},
      {"Kept GSTR-1 months match the vouchers", "match"},
      {"Stock can be valued", "0 item(s)"},
      {"Opening balances", "ledger openings agree"},
      {"Every tracked invoice line stands on its party's posted note", "0 tracked line(s)"},
  };
  // One row more than there are checks: `engine::trail::data_check` closes the model with a
  // summary row.
  ASSERT_EQ(m->rows.size(), expected.size() + 1);
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(m->rows[i].label, expected[i].first);
    EXPECT_EQ(texts(m->rows[i]), (std::vector<std::string>{"OK", expected[i].second})) << expected[i].first;
  }
  EXPECT_EQ(m->rows.back().cells[0].text(), "All checks passed");
}

TEST_F(TrailTest, PostedVouchersAndItemsAreCounted) {
  const auto rent = ledger("Rent", "Indirect Expenses");
  const auto capital = ledger("Capital", "Capital Account");
  // Both vouchers fall on one day and the same ledgers, so that day's balances have to hold the
  // sum of two postings, 500 on each side, to match the journal.
  for (int i = 0; i < 2; ++i) {
    auto v = store->post_voucher(journal(type_named("Journal"), d(2026, 4, 5), rent, capital, "250"), "asha");
    ASSERT_TRUE(v) << v.error();
  }
  // The unit comes first because the stock item refers to it by id.
  auto nos = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha");
  ASSERT_TRUE(nos) << nos.error();
  ASSERT_TRUE(store->create_stock_item(core::inventory::StockItemInput::new_("Widget", *nos), "asha"));

  auto m = checks();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(check(*m, "Every voucher balances (Dr = Cr)"), (std::vector<std::string>{"OK", "2 voucher(s)"}));
  EXPECT_EQ(check(*m, "Ledger balances match the journal"), (std::vector<std::string>{"OK", "match"}));
  EXPECT_EQ(check(*m, "Stock can be valued"), (std::vector<std::string>{"OK", "1 item(s)"}));
}

// `openings` returns a pass whatever the sum is and puts the difference in the text alone. Here
// -400 + 1000 = 600, and the closing row still reports that all checks passed.
TEST_F(TrailTest, UnequalOpeningsStillPassWithTheDifference) {
  ledger("Capital", "Capital Account", "-400");
  ledger("Furniture", "Fixed Assets", "1000");
  auto m = checks();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(
      check(*m, "Opening balances"),
      (std::vector<std::string>{
          "OK", "ledger openings differ by 600.00 (shown in the Trial Balance; stock openings may account for it)"}));
  EXPECT_EQ(m->rows.back().cells[0].text(), "All checks passed");

  // The difference is shown without its sign either way.
  ledger("Loan", "Secured Loans", "-1000");
  // The third ledger takes the sum to 600 - 1000 = -400; `openings` cuts the minus from the
  // formatted amount, which leaves 400.00.
  m = checks();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(check(*m, "Opening balances")[1],
            "ledger openings differ by 400.00 (shown in the Trial Balance; stock openings may account for it)");
}

// The rows go straight into `ledger_daily` for a ledger without vouchers, so each day recomputes
// to zero and differs from what is stored. `ledger_balances` counts all five but writes out those
// with index 0 to 2, so 4 and 5 April appear in the count alone.
TEST_F(TrailTest, FiveMismatchedDaysShowTheCountAndThreeOfThem) {
  const auto rent = ledger("Rent", "Indirect Expenses");
  raw("INSERT INTO ledger_daily (ledger_id, date, debit, credit) VALUES "
      "(" +
      std::to_string(rent.value()) +
      ", '2026-04-01', 150000, 0), "
      "(" +
      std::to_string(rent.value()) +
      ", '2026-04-02', 0, 25), "
      "(" +
      std::to_string(rent.value()) +
      ", '2026-04-03', 1, 0), "
      "(" +
      std::to_string(rent.value()) +
      ", '2026-04-04', 1, 0), "
      "(" +
      std::to_string(rent.value()) + ", '2026-04-05', 1, 0)");
  auto m = checks();
  ASSERT_TRUE(m) << m.error();
  const std::string id = std::to_string(rent.value());
  // The exact text is compared, so this also fixes the form that `diagnostic` gives a mismatch,
  // the "; " between mismatches and their order by date.
  EXPECT_EQ(check(*m, "Ledger balances match the journal"),
            (std::vector<std::string>{
                "PROBLEM",
                "5 ledger-day(s) differ (Mismatch { ledger: LedgerId(" + id +
                    "), date: 2026-04-01, materialized: Day { debit: 150000, credit: 0 }, recomputed: Day { debit: 0, "
                    "credit: 0 } }; Mismatch { ledger: LedgerId(" +
                    id +
                    "), date: 2026-04-02, materialized: Day { debit: 0, credit: 25 }, recomputed: Day { debit: 0, "
                    "credit: 0 } }; Mismatch { ledger: LedgerId(" +
                    id +
                    "), date: 2026-04-03, materialized: Day { debit: 1, credit: 0 }, recomputed: Day { debit: 0, "
                    "credit: 0 } }); run Rebuild Balances"}));
  // The summary counts failing checks, not the problems within them: five differing days are one
  // failed check.
  EXPECT_EQ(m->rows.back().cells[0].text(), "1 check(s) failed");
}

TEST_F(TrailTest, BrokenReferencesAreCountedNotFatal) {
  // Each row names a group that does not exist, which gives one broken reference per ledger. Their
  // openings are 0, so the sum of the ledger openings stays as it was.
  raw("INSERT INTO ledgers (name, group_id, opening, data) VALUES "
      "('Orphan', 999, 0, '{\"name\":\"Orphan\"}'), ('Orphan 2', 998, 0, '{\"name\":\"Orphan 2\"}')");
  auto m = checks();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(check(*m, "References between records"), (std::vector<std::string>{"PROBLEM", "2 broken reference(s)"}));
}

// Two separate faults are planted, one for the balance check and one for the revision check, and
// the other checks must stay unaffected by both.
TEST_F(TrailTest, UnbalancedBodyAndMissingRevisionsFail) {
  const auto rent = ledger("Rent", "Indirect Expenses");
  const auto capital = ledger("Capital", "Capital Account");
  auto good = store->post_voucher(journal(type_named("Journal"), d(2026, 4, 5), rent, capital, "250"), "asha");
  ASSERT_TRUE(good) << good.error();

  // A revision whose stored body does not balance (the journal rows it seals
  // are empty, so the database let it in), kept out of the books.
  core::voucher::Voucher bad;
  // The id has to be known beforehand, because the body, the voucher row and the revision row must
  // all carry the same one. The next id is free, as `good` is the only voucher posted.
  bad.id = core::VoucherId(good->id.value() + 1);
  bad.rev = 1;
  bad.number = "J-BAD";
  bad.draft = journal(type_named("Journal"), d(2026, 4, 6), rent, capital, "100");
  // Leaves 100 - 90 = 10 over, so the sum in `balanced` is not zero and the voucher's number is
  // listed.
  bad.draft.entries[1].amount = rupees("-90");
  // An Optional voucher does not count in the ledger balances, so this body cannot upset the
  // comparison of balances with the journal further down.
  bad.draft.status = core::voucher::Status::Optional;
  const std::string id = std::to_string(bad.id.value());
  // The row starts with `current_rev` 0 and is raised to 1 once its revision is stored, so that
  // the voucher ends up naming a revision that exists.
  raw("INSERT INTO vouchers (id, type_id, current_rev, fy_start, seq, number) VALUES (" + id + ", " +
      std::to_string(bad.draft.voucher_type.value()) + ", 0, '2026-04-01', NULL, 'J-BAD')");
  raw("INSERT INTO voucher_revisions (voucher_id, rev, kind, user, date, status, body, changes) VALUES (" + id +
      ", 1, 'Created', 'asha', '2026-04-06', 'Optional', '" + json(bad) + "', '[]')");
  // One revision is stored and `current_rev` is 1, so J-BAD meets both conditions of the gap query
  // and is not counted as a gap.
  raw("UPDATE vouchers SET current_rev = 1 WHERE id = " + id);
  // A voucher row that names a revision that was never written.
  raw("INSERT INTO vouchers (type_id, current_rev, fy_start, seq, number) VALUES (" +
      std::to_string(bad.draft.voucher_type.value()) + ", 0, '2026-04-01', NULL, 'J-GAP')");

  auto m = checks();
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(check(*m, "Every voucher balances (Dr = Cr)"), (std::vector<std::string>{"PROBLEM", "unbalanced: J-BAD"}));
  // The one voucher is J-GAP. Its `current_rev` 0 equals its count of 0 revisions, so the first
  // condition of the query misses it; it is found by the second, as no revision with `rev` 0
  // exists.
  EXPECT_EQ(check(*m, "Revision history is complete"),
            (std::vector<std::string>{"PROBLEM", "1 voucher(s) with missing revisions"}));
  EXPECT_EQ(check(*m, "Ledger balances match the journal"), (std::vector<std::string>{"OK", "match"}));
  EXPECT_EQ(m->rows.back().cells[0].text(), "2 check(s) failed");
}

// `stock_valued` turns an error from `stock_moves_of` into a failing row that carries the error's
// text, so the report is still built and the other checks keep their results.
TEST_F(TrailTest, StockThatCannotBeValuedFailsItsCheckOnly) {
  auto nos = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha");
  ASSERT_TRUE(nos) << nos.error();
  auto item = core::inventory::StockItemInput::new_("Widget", *nos);
  // The item is created with a plain quantity of 2 and gets the bad one afterwards through `raw`,
  // so the store never handles the quantity under test. `rupees` serves here as a parser of plain
  // decimals.
  item.opening.push_back({core::GodownId(1), std::nullopt, rupees("2"), rupees("10")});
  auto id = store->create_stock_item(item, "asha");
  ASSERT_TRUE(id) << id.error();
  // An opening quantity finer than thousandths cannot be replayed.
  item.opening[0].qty = rupees("1.0005");
  // The whole stored record is replaced by the altered one. Its quantity of 1.0005 is 1000.5
  // thousandths, which is not a whole number.
  raw("UPDATE stock_items SET data = '" + json(item) + "' WHERE id = " + std::to_string(id->value()));

  auto m = checks();
  ASSERT_TRUE(m) << m.error();
  const auto row = check(*m, "Stock can be valued");
  // Fatal, because the lines below index the row and `check` returns an empty one for a name it
  // does not find.
  ASSERT_EQ(row.size(), 2u);
  EXPECT_EQ(row[0], "PROBLEM");
  // The search is for the quantity alone: the wording around it belongs to the stock loader and
  // may change without breaking this test.
  EXPECT_NE(row[1].find("1.0005"), std::string::npos) << row[1];
  EXPECT_EQ(m->rows.back().cells[0].text(), "1 check(s) failed");
}

// The counterpart of the test above: items that load but cannot be replayed give a failing row,
// while an item that does not load at all is an error of running the check, and `data_checks`
// returns it in place of a model.
TEST_F(TrailTest, UnreadableStockItemFailsTheWholeReport) {
  auto nos = store->create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha");
  ASSERT_TRUE(nos) << nos.error();
  auto id = store->create_stock_item(core::inventory::StockItemInput::new_("Widget", *nos), "asha");
  ASSERT_TRUE(id) << id.error();
  // The JSON is cut off after the colon, so the record cannot be parsed.
  raw("UPDATE stock_items SET data = '{\"name\":' WHERE id = " + std::to_string(id->value()));
  auto m = checks();
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().is<BooksError::Storage>()) << m.error();
  EXPECT_NE(m.error().text().find("corrupt row"), std::string::npos) << m.error();
}

// ---- audit trail -----------------------------------------------------------------

TEST_F(TrailTest, MasterChangesAreLabelledFromTheirRecords) {
  auto g = store->create_group({"Branch Costs", group_named("Indirect Expenses"), std::nullopt, false, false}, "ravi");
  ASSERT_TRUE(g) << g.error();
  // A deletion has no record after it, so `read_audit` takes the label from the one before and
  // lists no changes, as it compares the two only when both are there.
  ASSERT_TRUE(store->delete_group(*g, "ravi"));
  ASSERT_TRUE(store->create_unit(core::inventory::UnitInput::simple("Kg", 3), "ravi"));
  ASSERT_TRUE(store->create_stock_group({"Hardware", std::nullopt}, "ravi"));

  // The period is wide because these rows carry the time of the machine's clock, which the test
  // does not control.
  auto m = trail(d(2000, 1, 1), d(2100, 1, 1));
  ASSERT_TRUE(m) << m.error();
  EXPECT_EQ(m->title, "Audit Trail");
  // Five changes and the closing count: the company's own creation by "admin", the group created
  // and deleted, the unit and the stock group.
  ASSERT_EQ(m->rows.size(), 6u);
  EXPECT_EQ(m->rows[0].label, "Company Acme Traders");
  EXPECT_EQ(texts(m->rows[0])[1], "admin");
  EXPECT_EQ(texts(m->rows[0])[2], "create");
  EXPECT_EQ(m->rows[1].label, "Group Branch Costs");
  EXPECT_EQ(texts(m->rows[1])[2], "create");
  // A deleted group: labelled from the record before, no changes listed.
  EXPECT_EQ(m->rows[2].label, "Group Branch Costs");
  // The first cell is compared with itself since it holds the time of the run; the other three are
  // checked.
  EXPECT_EQ(texts(m->rows[2]), (std::vector<std::string>{texts(m->rows[2])[0], "ravi", "delete", ""}));
  EXPECT_EQ(m->rows[3].label, "Unit Kg");
  // A stock group's creation stores only its name: no label.
  EXPECT_EQ(m->rows[4].label, "Stock groups");
  // A drill leads to a voucher, and `read_audit` sets none on its events. Other tests use this to
  // tell the two sources apart.
  EXPECT_FALSE(m->rows[0].drill);
  EXPECT_EQ(texts(m->rows[5])[0], "5 change(s)");
}

TEST_F(TrailTest, AlteredMastersListTheChangedFields) {
  const auto rent = ledger("Rent", "Indirect Expenses");
  // The input describes the ledger as a whole, not a set of changes. The group is given again
  // unchanged, which is why it is absent from the changed fields below.
  auto in = core::ledger::LedgerInput::new_("Office Rent", group_named("Indirect Expenses"));
  in.address = "Pune";
  ASSERT_TRUE(store->alter_ledger(rent, in, "ravi"));
  auto m = trail(d(2000, 1, 1), d(2100, 1, 1));
  ASSERT_TRUE(m) << m.error();
  ASSERT_GE(m->rows.size(), 2u);
  // The last row is the closing count, so the newest change is the one before it.
  const Row& alter = m->rows[m->rows.size() - 2];
  // The record after the change is asked for its label first, so a renamed ledger appears under
  // its new name.
  EXPECT_EQ(alter.label, "Ledger Office Rent");
  EXPECT_EQ(texts(alter)[2], "alter");
  EXPECT_EQ(texts(alter)[3], "address, name");
}

TEST_F(TrailTest, VoucherRevisionsShowTheCurrentNumber) {
  engine::VoucherTypeInput manual{"Manual Journal", core::voucher::BaseKind::Journal, {}};
  // With manual numbering the number comes from the draft, so an amendment can change it; that is
  // what the test needs.
  manual.numbering.method = core::voucher::NumberingMethod::Manual;
  auto type = store->create_voucher_type(manual, "asha");
  ASSERT_TRUE(type) << type.error();
  const auto rent = ledger("Rent", "Indirect Expenses");
  const auto capital = ledger("Capital", "Capital Account");
  auto draft = journal(*type, d(2026, 4, 5), rent, capital, "250");
  draft.manual_number = "MJ-1";
  auto v = store->post_voucher(draft, "asha");
  ASSERT_TRUE(v) << v.error();
  // The new number goes into the body of revision 2, while the voucher row keeps MJ-1. A query
  // that read the row alone would show the old number.
  draft.manual_number = "MJ-9";
  draft.narration = "renumbered";
  ASSERT_TRUE(store->amend_voucher(v->id, draft, "ravi"));
  ASSERT_TRUE(store->cancel_voucher(v->id, "ravi"));

  auto m = trail(d(2000, 1, 1), d(2100, 1, 1));
  ASSERT_TRUE(m) << m.error();
  // The pointers refer to rows inside `m`, which must stay unchanged while they are in use.
  std::vector<const Row*> revisions;
  for (const auto& r : m->rows)
    if (r.drill) revisions.push_back(&r);
  ASSERT_EQ(revisions.size(), 3u);
  const std::vector<std::string> actions = {"Created", "Amended", "Cancelled"};
  const std::vector<std::string> users = {"asha", "ravi", "ravi"};
  for (std::size_t i = 0; i < 3; ++i) {
    // Revision 1 was posted as MJ-1 and is shown as MJ-9 too, since the query reads the number
    // from the body of the current revision for each row.
    EXPECT_EQ(revisions[i]->label, "Manual Journal MJ-9");
    EXPECT_EQ(*revisions[i]->drill, engine::reports::Drill::voucher(v->id));
    EXPECT_EQ(texts(*revisions[i])[1], users[i]);
    EXPECT_EQ(texts(*revisions[i])[2], actions[i]);
  }
  // A search and not a comparison, because the amendment changed more than the narration and the
  // cell may name other fields beside it.
  EXPECT_NE(texts(*revisions[1])[3].find("narration"), std::string::npos) << texts(*revisions[1])[3];
}

// The trail of a date holds the changes of that local date, as they are shown:
// with the machine in India (UTC+05:30) everything made between midnight and
// 05:29 is stored with the UTC date before.
TEST_F(TrailTest, PeriodIsTheLocalDateTheTimesAreShownIn) {
  // A POSIX zone gives the offset to add to local time to reach UTC, so the sign is reversed:
  // "IST-5:30" lies 5 hours 30 minutes ahead of UTC.
  ZoneGuard zone("IST-5:30");
  // The times sit on both sides of local midnight: 18:29 UTC on 4 April is 23:59 that day, 19:00
  // is 00:30 on 5 April, and 18:30 on 5 April is 00:00 on 6 April. The rebuild stores the number
  // 3, not an object, so `label_in` finds no label and the row reads "Balances" alone.
  raw("INSERT INTO audit_log (at, user, entity, entity_id, action, before, after) VALUES "
      "('2026-04-04T18:29:00.000Z', 'asha', 'godown', 1, 'create', NULL, '{\"name\":\"Late\"}'), "
      "('2026-04-04T19:00:00.000Z', 'asha', 'stock_item', 1, 'create', NULL, '{\"name\":\"Widget\"}'), "
      "('2026-04-04T23:59:00.000Z', 'asha', 'godown', 2, 'create', NULL, '{\"name\":\"Early\"}'), "
      "('2026-04-05T10:00:00.000Z', 'asha', 'balances', 0, 'rebuild', NULL, '3'), "
      "('2026-04-05T18:30:00.000Z', 'asha', 'godown', 3, 'create', NULL, '{\"name\":\"Next\"}')");
  struct Case {
    const char* name;
    Date from, to;
    std::vector<std::vector<std::string>> rows;  // the time and label of each change
  };
  const Case cases[] = {
      {"4 April", d(2026, 4, 4), d(2026, 4, 4), {{"4-Apr-2026 23:59", "Godown Late"}}},
      {"5 April",
       d(2026, 4, 5),
       d(2026, 4, 5),
       {{"5-Apr-2026 00:30", "Stock item Widget"},
        {"5-Apr-2026 05:29", "Godown Early"},
        {"5-Apr-2026 15:30", "Balances"}}},
      {"6 April", d(2026, 4, 6), d(2026, 4, 6), {{"6-Apr-2026 00:00", "Godown Next"}}},
      {"4 to 6 April",
       d(2026, 4, 4),
       d(2026, 4, 6),
       {{"4-Apr-2026 23:59", "Godown Late"},
        {"5-Apr-2026 00:30", "Stock item Widget"},
        {"5-Apr-2026 05:29", "Godown Early"},
        {"5-Apr-2026 15:30", "Balances"},
        {"6-Apr-2026 00:00", "Godown Next"}}},
      // A reversed period matches nothing and is not an error.
      {"reversed", d(2026, 4, 5), d(2026, 4, 4), {}},
  };
  for (const auto& c : cases) {
    auto m = trail(c.from, c.to);
    ASSERT_TRUE(m) << c.name << ": " << m.error();
    // Even a period without changes has its closing row, and this guards the call of `back` below.
    ASSERT_FALSE(m->rows.empty()) << c.name;
    std::vector<std::vector<std::string>> got;
    // The bound `i + 1` leaves out the closing row, which is not a change.
    for (std::size_t i = 0; i + 1 < m->rows.size(); ++i) got.push_back({texts(m->rows[i])[0], m->rows[i].label});
    EXPECT_EQ(got, c.rows) << c.name;
    EXPECT_EQ(texts(m->rows.back())[0], std::to_string(c.rows.size()) + " change(s)") << c.name;
  }
}

// A voucher revision is found on the local date of its time too.
TEST_F(TrailTest, RevisionsAreFoundOnTheirLocalDate) {
  const auto rent = ledger("Rent", "Indirect Expenses");
  const auto capital = ledger("Capital", "Capital Account");
  auto v = store->post_voucher(journal(type_named("Journal"), d(2026, 4, 5), rent, capital, "250"), "asha");
  ASSERT_TRUE(v) << v.error();
  // The voucher gets its time from the store, so the stamp is read back and a zone is then chosen
  // to suit it; the test works at whatever hour it runs.
  auto db = testing::raw_open(path());
  auto stamp = db.query_text("SELECT at FROM voucher_revisions WHERE voucher_id = " + std::to_string(v->id.value()));
  // The outer test covers the query and the inner one the value, which may be absent; hence the
  // double dereference below.
  ASSERT_TRUE(stamp && *stamp);
  const std::string at = **stamp;
  // In a stamp such as 2026-04-04T18:29:00.000Z the first ten characters are the date and the two
  // from position 11 are the hour.
  const Date utc = *Date::parse_iso(at.substr(0, 10));
  const int hour = std::stoi(at.substr(11, 2));
  // A zone in which the change falls on another day than in UTC.
  ZoneGuard zone(hour >= 12 ? "EAST-14" : "WEST12");
  // From 12:00 UTC on, 14 hours ahead reaches at least 02:00 on the next day; before 12:00, 12
  // hours behind falls on the day before, 11:59 becoming 23:59.
  const Date local = utc.add_days(hour >= 12 ? 1 : -1);
  // Asks for the trail of a single day and reports whether a voucher is in it. The ledgers created
  // above fall in the same trail but have no drill, so they do not count.
  auto has_voucher = [&](Date day) {
    auto m = trail(day, day);
    EXPECT_TRUE(m) << m.error();
    if (!m) return false;
    for (const auto& r : m->rows)
      if (r.drill) return true;
    return false;
  };
  EXPECT_TRUE(has_voucher(local)) << at;
  // Without this, a query that matched on either date would pass.
  EXPECT_FALSE(has_voucher(utc)) << at;
}

TEST_F(TrailTest, EventsOfBothSourcesAreMergedOldestFirst) {
  const auto rent = ledger("Rent", "Indirect Expenses");
  const auto capital = ledger("Capital", "Capital Account");
  // Stamps have millisecond resolution and equal stamps keep revisions first:
  // let the clock move on so the voucher is strictly newer than its ledgers.
  std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto v = store->post_voucher(journal(type_named("Journal"), d(2026, 4, 5), rent, capital, "250"), "asha");
  ASSERT_TRUE(v) << v.error();
  // Audit rows stamped before and after everything the store wrote today.
  raw("INSERT INTO audit_log (at, user, entity, entity_id, action, before, after) VALUES "
      "('2000-01-01T00:00:00.000Z', 'old', 'godown', 1, 'create', NULL, '{\"name\":\"First\"}'), "
      "('2099-12-31T23:59:59.999Z', 'new', 'godown', 2, 'create', 'not json', '{\"name\":\"Last\"}')");
  auto m = trail(d(2000, 1, 1), d(2100, 1, 1));
  ASSERT_TRUE(m) << m.error();
  ASSERT_GE(m->rows.size(), 4u);
  EXPECT_EQ(m->rows.front().label, "Godown First");
  const Row& last = m->rows[m->rows.size() - 2];
  // An unreadable before text is ignored: no changes, label from after.
  EXPECT_EQ(last.label, "Godown Last");
  EXPECT_EQ(texts(last)[3], "");
  // The voucher's revision sits after the ledgers it uses.
  std::size_t voucher_at = 0, ledger_at = 0;
  // If no voucher row is found, `voucher_at` stays 0 and the strict comparison below fails, so a
  // missing revision cannot pass unnoticed.
  for (std::size_t i = 0; i < m->rows.size(); ++i) {
    if (m->rows[i].drill) voucher_at = i;
    if (m->rows[i].label == "Ledger Capital") ledger_at = i;
  }
  EXPECT_GT(voucher_at, ledger_at);
  EXPECT_EQ(m->rows[voucher_at].label, "Journal " + v->number);
}

// A revision whose changes cannot be decoded ends the whole report, unlike an unreadable audit
// text, which costs its row nothing but the list of changes. The planted text is valid JSON, but
// its `field` is a number, so it fails in decoding to `Change` and not in parsing.
TEST_F(TrailTest, UndecodableRevisionChangesFailTheTrail) {
  const auto rent = ledger("Rent", "Indirect Expenses");
  const auto capital = ledger("Capital", "Capital Account");
  auto v = store->post_voucher(journal(type_named("Journal"), d(2026, 4, 5), rent, capital, "250"), "asha");
  ASSERT_TRUE(v) << v.error();
  // The journal refuses updates; the damage is done with its trigger removed.
  raw("DROP TRIGGER revisions_no_update; UPDATE voucher_revisions SET changes = '[{\"field\":1}]';");
  auto m = trail(d(2000, 1, 1), d(2100, 1, 1));
  ASSERT_FALSE(m);
  EXPECT_TRUE(m.error().is<BooksError::Storage>()) << m.error();
  // `rfind` with position 0 can match at the start alone, so this tests the beginning of the text;
  // what follows is the decoder's own message and is left open.
  EXPECT_EQ(
      m.error().text().rfind("storage: corrupt row: voucher " + std::to_string(v->id.value()) + " revision 1: ", 0), 0u)
      << m.error();
}

// ---- voucher history -------------------------------------------------------------

TEST_F(TrailTest, HistoryOfAVoucherAndOfAnUnknownOne) {
  const auto rent = ledger("Rent", "Indirect Expenses");
  const auto capital = ledger("Capital", "Capital Account");
  auto v = store->post_voucher(journal(type_named("Journal"), d(2026, 4, 5), rent, capital, "250"), "asha");
  ASSERT_TRUE(v) << v.error();
  ASSERT_TRUE(store->cancel_voucher(v->id, "ravi"));

  auto h = tx([&](Conn& c) { return history_report(c, v->id); });
  ASSERT_TRUE(h) << h.error();
  EXPECT_EQ(h->title, "Voucher History");
  ASSERT_GE(h->rows.size(), 2u);
  // Revisions come oldest first, so the creation heads the history although the voucher has since
  // been cancelled.
  EXPECT_EQ(h->rows[0].label, "Revision 1 \u00b7 Created");
  EXPECT_EQ(texts(h->rows[0])[1], "asha");

  // An amendment's changed lines are named by their ledgers, with their amounts.
  auto w = store->post_voucher(journal(type_named("Journal"), d(2026, 4, 6), rent, capital, "250"), "asha");
  ASSERT_TRUE(w) << w.error();
  // The amendment gives both entries again with 300 for 250, so each of the two lines has changed.
  ASSERT_TRUE(store->amend_voucher(w->id, journal(type_named("Journal"), d(2026, 4, 6), rent, capital, "300"), "ravi"));
  auto amended = tx([&](Conn& c) { return history_report(c, w->id); });
  ASSERT_TRUE(amended) << amended.error();
  std::vector<std::vector<std::string>> changed;
  // Rows of another kind, such as the revision headings, are left out; from the rest the label and
  // the amounts before and after are taken.
  for (const auto& row : amended->rows)
    if (row.kind == engine::reports::RowKind::Normal) changed.push_back({row.label, texts(row)[0], texts(row)[1]});
  // The sign of the entry becomes the side: 250 is shown as "250.00 Dr" and -250 as "250.00 Cr".
  EXPECT_EQ(changed, (std::vector<std::vector<std::string>>{{"Rent", "250.00 Dr", "300.00 Dr"},
                                                            {"Capital", "250.00 Cr", "300.00 Cr"}}));

  // `history_report` looks the voucher up first, so an unknown id ends there, before the revisions
  // and the masters are read.
  auto missing = tx([&](Conn& c) { return history_report(c, core::VoucherId(999)); });
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), BooksError::not_found("voucher", int64_t{999}));
}

}  // namespace
}  // namespace storage
