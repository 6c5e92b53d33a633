// Posting in batches against posting one by one: a batch gathers its daily
// balances per ledger and day and writes them together before it commits,
// and keeps the masters it read from one batch to the next; the rows it
// leaves must be those that single postings leave, and a batch refused
// midway must leave nothing behind, also for the batch after it.

#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "storage/store_vouchers_fixture_test.hpp"

namespace storage::testing::vouchers {
namespace {

namespace fs = std::filesystem;

// The rows (column x) of each query, joined by ";", a line for each query.
std::string rows_as_text(const fs::path& file, std::span<const std::string_view> queries) {
  std::string out;
  for (const auto query : queries)
    out += raw_text(file, "SELECT COALESCE(group_concat(x, ';'), '') FROM (" + std::string(query) + ")") + "\n";
  return out;
}

// Every derived row that posting writes, as text, in key order.
std::string posted_rows(const fs::path& file) {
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
  return rows_as_text(file, kTables);
}

// Every row of the journal tables as text in key order, the revisions'
// time of writing left out.
std::string journal_rows(const fs::path& file) {
  constexpr std::string_view kTables[] = {
      "SELECT id || ',' || type_id || ',' || current_rev || ',' || fy_start || ',' || quote(seq) || ',' || "
      "quote(number) AS x FROM vouchers ORDER BY id",
      "SELECT voucher_id || ',' || rev || ',' || line || ',' || ledger_id || ',' || amount AS x "
      "FROM voucher_entries ORDER BY voucher_id, rev, line",
      "SELECT voucher_id || ',' || rev || ',' || line || ',' || seq || ',' || kind || ',' || quote(name) || ',' || "
      "amount || ',' || quote(due_date) AS x FROM bill_allocations ORDER BY voucher_id, rev, line, seq",
      "SELECT voucher_id || ',' || rev || ',' || line || ',' || seq || ',' || centre_id || ',' || amount AS x "
      "FROM centre_allocations ORDER BY voucher_id, rev, line, seq",
      "SELECT voucher_id || ',' || rev || ',' || line || ',' || item_id || ',' || godown_id || ',' || quote(batch) || "
      "',' || qty || ',' || amount || ',' || movement AS x FROM inventory_lines ORDER BY voucher_id, rev, line",
      "SELECT voucher_id || ',' || rev || ',' || kind || ',' || quote(user) || ',' || date || ',' || status || ',' || "
      "quote(body) || ',' || quote(changes) || ',' || in_books || ',' || in_stock AS x "
      "FROM voucher_revisions ORDER BY voucher_id, rev",
  };
  return rows_as_text(file, kTables);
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

  core::LedgerId make_ledger_on(Store& s, std::string name, std::string_view group_name) {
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
  for (const auto& d : first) {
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
  for (const auto& d : second) {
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

// A batch long enough to be written to the file in several parts, its
// vouchers of every kind of row (bill and cost-centre allocations, item
// lines of two items, one of them by batch, narrations that the body escapes or writes as UTF-8), with a
// Delivery Note and an invoice of its goods in the middle: the invoice's
// checks find the note and the invoices before it in the same batch, and
// every row of the journal and the derived tables is that of single
// postings.
TEST_F(VoucherBatches, ALongBatchWritesTheJournalThatSinglePostingsWrite) {
  alter_features([](auto& f) { f.cost_centres = true; });
  const auto office = make_ledger("Office Rent", "Indirect Expenses", [](auto& l) { l.cost_centres = true; });
  auto cats = store->cost_categories();
  ASSERT_TRUE(cats && !cats->empty());
  std::vector<core::CostCentreId> centres;
  for (std::string name : {"Head Office", "Branch"}) {
    auto id = store->create_cost_centre(core::cost::CostCentreInput{name, cats->front().id, std::nullopt}, "admin");
    ASSERT_TRUE(id) << id.error();
    centres.push_back(*id);
  }
  auto other = twin();
  ASSERT_TRUE(other);

  auto note = [&](std::string number, std::string_view qty) {
    auto d = draft(type("Delivery Note"), "2026-04-20", {});
    d.manual_number = std::move(number);
    d.party = walkin;
    d.inventory = {item_line(widget, qty, "100")};
    return d;
  };
  auto tracked_sale = [&](std::string_view number, int qty) {
    const core::Decimal taxable(qty * 100, 0), half(qty * 9, 0);
    auto d = draft(type("Sales"), "2026-04-21",
                   {Entry{walkin, taxable.checked_add(half)->checked_add(half).value(), {}, {}},
                    Entry{sales, -taxable, {}, {}}, Entry{cgst, -half, {}, {}}, Entry{sgst, -half, {}, {}}});
    d.inventory = {item_line(widget, std::to_string(qty), "100")};
    d.inventory[0].tracking = std::string(number);
    return d;
  };
  const std::string narrations[] = {"", "rent \"April\"\tpaid\nin cash \\ back", "कार्यालय का किराया", "x"};
  std::vector<VoucherDraft> batch;
  for (int i = 0; i < 157; ++i) {
    const std::string day = "2026-04-" + std::string(i % 28 < 9 ? "0" : "") + std::to_string(i % 28 + 1);
    if (i == 30 || i == 60 || i == 90) {  // more items than one, moved by vouchers far apart
      auto d = note("DN-R" + std::to_string(i), "2");
      d.inventory.insert(d.inventory.begin(), item_line(rice, "4", "50"));
      d.inventory.front().batch = "B-" + std::to_string(i);
      if (i == 60) d.inventory.pop_back();
      batch.push_back(d);
    }
    if (i == 100) batch.push_back(note("DN-1", "5"));
    if (i == 110) batch.push_back(tracked_sale("DN-1", 3));
    switch (i % 5) {
      case 0: {
        auto d = payment(day, std::to_string(10 + i) + ".00");
        d.narration = narrations[(i / 5) % 4];
        batch.push_back(d);
        break;
      }
      case 1:
        batch.push_back(widget_sale(day, "S-" + std::to_string(i)));
        break;
      case 2:
        batch.push_back(receipt(day, "s-" + std::to_string(i - 1), "180.00"));
        break;
      case 3: {
        auto d = draft(type("Payment"), day, {line(office, "1000.00"), line(cash, "-1000.00")});
        d.entries[0].centres = {CentreAlloc{centres[0], amt("600.00")}, CentreAlloc{centres[1], amt("400.00")}};
        batch.push_back(d);
        break;
      }
      default:
        batch.push_back(draft(type("Payment"), day, {line(rent, "5.00"), line(rent, "7.00"), line(cash, "-12.00")}));
    }
  }
  auto posted = store->post_vouchers(batch, "asha");
  ASSERT_TRUE(posted) << posted.error();
  EXPECT_EQ(*posted, batch.size());
  for (const auto& d : batch) {
    auto one = other->post_voucher(d, "asha");
    ASSERT_TRUE(one) << one.error();
  }
  EXPECT_EQ(journal_rows(path()), journal_rows(twin_path()));
  EXPECT_EQ(posted_rows(path()), posted_rows(twin_path()));

  // A second invoice of the same note within one batch sees the first.
  const std::vector<VoucherDraft> beyond{note("DN-2", "5"), tracked_sale("DN-2", 3), tracked_sale("DN-2", 3)};
  auto refused = store->post_vouchers(beyond, "asha");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), rule("voucher 3  dated 2026-04-21: item line 1: only 2 left on Delivery Note DN-2"));
  EXPECT_EQ(journal_rows(path()), journal_rows(twin_path()));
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

// In a file without the bill totals' trigger (made again at its next
// opening) the bill checks read the allocations themselves, the batch's own
// among them.
TEST_F(VoucherBatches, WithoutBillTotalsTheBillChecksReadTheBatchsOwnAllocations) {
  sql("DROP TRIGGER bill_totals_refresh");
  auto posted =
      store->post_vouchers({widget_sale("2026-04-02", "S-1"), receipt("2026-04-03", "s-1", "1180.00")}, "asha");
  EXPECT_TRUE(posted) << posted.error();
  auto refused = store->post_vouchers({widget_sale("2026-04-04", "S-2"), widget_sale("2026-04-05", "S-2")}, "asha");
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), rule("voucher 2  dated 2026-04-05: line 1: bill \"S-2\" is already open for Mehta & "
                                  "Sons; use Agst Ref"));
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
