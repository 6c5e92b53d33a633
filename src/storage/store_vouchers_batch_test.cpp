// Posting in batches against posting one by one: a batch gathers its daily
// balances per ledger and day and writes them together before it commits,
// and keeps the masters it read from one batch to the next; the rows it
// leaves must be those that single postings leave, and a batch refused
// midway must leave nothing behind, also for the batch after it.

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "storage/store_vouchers_fixture_test.hpp"

namespace storage::testing::vouchers {
namespace {

namespace fs = std::filesystem;

// Every derived row that posting writes, as text, in key order.
std::string posted_rows(const fs::path &file) {
  constexpr std::string_view kTables[] = {
      "SELECT ledger_id || ',' || date || ',' || debit || ',' || credit AS x "
      "FROM ledger_daily "
      "ORDER BY ledger_id, date",
      "SELECT ledger_id || ',' || month || ',' || debit || ',' || credit || "
      "',' || days AS x FROM ledger_monthly "
      "ORDER BY ledger_id, month",
      "SELECT name || ',' || ledger_id || ',' || shown || ',' || first_date || "
      "',' || last_date || ',' || "
      "COALESCE(due_date, '-') || ',' || pending AS x FROM bill_totals ORDER "
      "BY name, ledger_id",
      "SELECT ledger_id || ',' || date || ',' || voucher_id || ',' || rev || "
      "',' || status AS x "
      "FROM ledger_vouchers ORDER BY ledger_id, date, voucher_id",
      "SELECT item_id || ',' || epoch AS x FROM stock_item_epochs ORDER BY "
      "item_id",
      "SELECT voucher_id || ',' || seq AS x FROM stock_voucher_changes ORDER BY voucher_id",
      "SELECT date || ',' || voucher_id || ',' || rev || ',' || status || ',' || type_id || ',' || "
      "COALESCE(number, '-') || ',' || COALESCE(first_ledger, '-') || ',' || COALESCE(first_paise, '-') || ',' || "
      "COALESCE(first_amount, '-') || ',' || debit || ',' || COALESCE(narration, '-') AS x "
      "FROM voucher_rows ORDER BY date, voucher_id",
  };
  std::string out;
  for (const auto query : kTables)
    out += raw_text(file, "SELECT COALESCE(group_concat(x, ';'), '') FROM (" + std::string(query) + ")") + "\n";
  return out;
}

class VoucherBatches : public VoucherTest {
 protected:
  // A second store on a copy of the fixture's file as it is now (its masters
  // and nothing posted), to post the same drafts one by one.
  std::shared_ptr<Store> twin() {
    auto flushed = store->checkpoint();
    EXPECT_TRUE(flushed) << flushed.error();
    fs::copy_file(path(), twin_path(), fs::copy_options::overwrite_existing);
    auto s = Store::open_with(twin_path(), std::nullopt, clock.source());
    EXPECT_TRUE(s) << s.error();
    return s ? *s : nullptr;
  }
  fs::path twin_path() const { return companies() / "twin.ledger"; }

  core::LedgerId make_ledger_on(Store &s, std::string name, std::string_view group_name) {
    auto id = s.create_ledger(core::ledger::LedgerInput::new_(std::move(name), group(group_name)), "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId{};
  }

  // A sale of 10 widgets on the bill-wise debtor, opening `bill`.
  VoucherDraft widget_sale(std::string_view date, std::string bill_name) {
    auto d = draft(type("Sales"), date,
                   {Entry{debtor, amt("1180.00"), {bill(BillKind::NewRef, std::move(bill_name), "1180.00", 30)}, {}},
                    line(sales, "-1000.00"), line(cgst, "-90.00"), line(sgst, "-90.00")});
    d.inventory = {item_line(widget, "10", "100")};
    return d;
  }

  VoucherDraft receipt(std::string_view date, std::string bill_name, std::string_view amount) {
    return draft(type("Receipt"), date,
                 {line(cash, amount), Entry{debtor,
                                            amt("-" + std::string(amount)),
                                            {bill(BillKind::AgstRef, std::move(bill_name), "-" + std::string(amount))},
                                            {}}});
  }
};

// Many vouchers on one ledger and day, two lines of one voucher on the same
// ledger, a bill opened and settled within the batch (the second time with
// its name in other letter case), item lines, an optional voucher and
// another month; then a ledger made between two batches and named in the
// second beside the ledgers the first read.
TEST_F(VoucherBatches, BatchesLeaveTheRowsThatSinglePostingsLeave) {
  auto other = twin();
  ASSERT_TRUE(other);
  auto optional = payment("2026-04-05", "30.00");
  optional.status = Status::Optional;
  const std::vector<VoucherDraft> first{
      payment("2026-04-05", "100.00"),
      payment("2026-04-05", "250.00"),
      draft(type("Payment"), "2026-04-05", {line(rent, "50.00"), line(rent, "70.00"), line(cash, "-120.00")}),
      widget_sale("2026-04-05", "S-1"),
      receipt("2026-04-20", "s-1", "500.00"),
      optional,
      payment("2026-05-02", "40.00"),
      widget_sale("2026-05-02", "S-2"),
  };
  auto posted = store->post_vouchers(first, "asha");
  ASSERT_TRUE(posted) << posted.error();
  EXPECT_EQ(*posted, first.size());
  for (const auto &d : first) {
    auto one = other->post_voucher(d, "asha");
    ASSERT_TRUE(one) << one.error();
  }
  EXPECT_EQ(posted_rows(path()), posted_rows(twin_path()));
  EXPECT_EQ(daily(rent, "2026-04-05"), "47000/0");
  EXPECT_EQ(daily(cash, "2026-04-05"), "0/47000");

  const auto fresh = make_ledger_on(*store, "Courier", "Indirect Expenses");
  EXPECT_EQ(make_ledger_on(*other, "Courier", "Indirect Expenses"), fresh);
  const std::vector<VoucherDraft> second{
      draft(type("Payment"), "2026-04-05", {line(fresh, "10.00"), line(rent, "5.00"), line(cash, "-15.00")}),
      receipt("2026-05-03", "S-1", "680.00"),
      widget_sale("2026-05-03", "S-3"),
  };
  posted = store->post_vouchers(second, "asha");
  ASSERT_TRUE(posted) << posted.error();
  for (const auto &d : second) {
    auto one = other->post_voucher(d, "asha");
    ASSERT_TRUE(one) << one.error();
  }
  EXPECT_EQ(posted_rows(path()), posted_rows(twin_path()));
  EXPECT_EQ(daily(fresh, "2026-04-05"), "1000/0");
  EXPECT_EQ(daily(cash, "2026-04-05"), "0/48500");
  auto checked = other->verify();
  ASSERT_TRUE(checked) << checked.error();
  EXPECT_TRUE(checked->empty());
  expect_consistent();
}

// A batch refused at its last voucher writes none of the daily balances its
// earlier vouchers gathered, and the next batch adds only its own.
TEST_F(VoucherBatches, ABatchRefusedMidwayLeavesNoDailyBalances) {
  ASSERT_TRUE(store->post_vouchers({payment("2026-04-02", "100.00")}, "asha"));
  auto refused = store->post_vouchers({payment("2026-04-02", "100.00"), payment("2026-04-03", "100.00"),
                                       widget_sale("2026-04-03", "S-1"), receipt("2026-04-04", "S-9", "10.00")},
                                      "asha");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), rule("voucher 4  dated 2026-04-04: line 2: Mehta "
                                  "& Sons has no open bill \"S-9\""));
  EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), 1);
  EXPECT_EQ(daily(cash, "2026-04-02"), "0/10000");
  EXPECT_EQ(daily(cash, "2026-04-03"), "<no row>");
  EXPECT_EQ(count("SELECT COUNT(*) FROM bill_totals"), 0);
  EXPECT_EQ(count("SELECT COUNT(*) FROM ledger_monthly WHERE ledger_id = " + std::to_string(sales.value())), 0);
  expect_consistent();

  ASSERT_TRUE(store->post_vouchers({payment("2026-04-02", "100.00"), payment("2026-04-03", "5.00")}, "asha"));
  EXPECT_EQ(daily(cash, "2026-04-02"), "0/20000");
  EXPECT_EQ(daily(cash, "2026-04-03"), "0/500");
  EXPECT_EQ(text("SELECT debit || '/' || credit || '/' || days FROM "
                 "ledger_monthly WHERE ledger_id = " +
                 std::to_string(cash.value()) + " AND month = '2026-04'"),
            "0/20500/2");
}

// A bill that an earlier voucher of the same batch opened or settled is
// checked as if that voucher had been posted alone before: opened twice, or
// settled past its end, the batch is refused as single postings are, and the
// bill's figures stay those of the batches before.
TEST_F(VoucherBatches, BillsOfEarlierVouchersInTheBatchAreCheckedAsPosted) {
  ASSERT_TRUE(store->post_vouchers({widget_sale("2026-04-02", "S-1")}, "asha"));
  struct Case {
    std::vector<VoucherDraft> batch;
    std::string refused;  // empty: posted
  };
  const Case cases[] = {
      {{widget_sale("2026-04-03", "S-2"), widget_sale("2026-04-04", " s-2 ")},
       "voucher 2  dated 2026-04-04: line 1: bill \"s-2\" is already open for Mehta & Sons; use Agst Ref"},
      {{receipt("2026-04-03", "S-1", "1180.00"), receipt("2026-04-04", "s-1", "10.00")},
       "voucher 2  dated 2026-04-04: line 2: Mehta & Sons has no open bill \"s-1\""},
      {{widget_sale("2026-04-03", "S-3"), receipt("2026-04-04", "S-3", "1180.00"), widget_sale("2026-04-05", "S-3")},
       ""},
  };
  for (const auto& c : cases) {
    auto posted = store->post_vouchers(c.batch, "asha");
    if (c.refused.empty()) {
      EXPECT_TRUE(posted) << posted.error();
    } else {
      ASSERT_FALSE(posted) << c.refused;
      EXPECT_EQ(posted.error(), rule(c.refused));
    }
  }
  EXPECT_EQ(text("SELECT group_concat(name || '=' || pending, ';') FROM (SELECT name, pending FROM bill_totals "
                 "ORDER BY name)"),
            "S-1=118000;S-3=118000");
  expect_consistent();
}

// The largest epoch, which every posting with item lines reads, comes from
// the index on the epochs, made again at opening in a file that lacks it.
TEST_F(VoucherBatches, TheLargestStockEpochIsReadFromItsIndex) {
  auto index_count = [&] {
    return raw_int(path(),
                   "SELECT COUNT(*) FROM sqlite_master WHERE type = "
                   "'index' AND name = 'stock_item_epochs_epoch'");
  };
  EXPECT_EQ(index_count(), 1);
  {
    auto db = raw_open(path());
    {
      auto st = db.prepare(
          "EXPLAIN QUERY PLAN SELECT COALESCE(MAX(epoch), 0) "
          "+ 1 FROM stock_item_epochs");
      ASSERT_TRUE(st) << st.error().message;
      std::string detail;
      while (true) {
        auto row = st->step();
        ASSERT_TRUE(row);
        if (!*row) break;
        detail += st->text(3) + "\n";
      }
      EXPECT_NE(detail.find("stock_item_epochs_epoch"), std::string::npos) << detail;
    }
    auto dropped = db.exec("DROP INDEX stock_item_epochs_epoch");
    ASSERT_TRUE(dropped) << dropped.error().message;
  }
  store.reset();
  EXPECT_EQ(index_count(), 0);
  auto reopened = Store::open_with(path(), std::nullopt, clock.source());
  ASSERT_TRUE(reopened) << reopened.error();
  store = *reopened;
  EXPECT_EQ(index_count(), 1);
  post(widget_sale("2026-04-05", "S-1"));
  EXPECT_EQ(count("SELECT COUNT(*) FROM stock_item_epochs WHERE item_id = " + std::to_string(widget.value())), 1);
}

}  // namespace
}  // namespace storage::testing::vouchers
