// One store under concurrent calls of every kind, as the books server makes
// them: writers posting, amending and cancelling vouchers, readers making
// reports, GSTR-1 and voucher lists (long enough to be decoded on threads),
// the replaced-file watcher's calls from a thread of their own, and the log
// copied into the file by the store's copier meanwhile. Afterwards every
// acknowledged voucher is there as it was acknowledged, in the store and in
// the file opened again, and every read made meanwhile equals the same read
// made alone. The work is a fixed number of operations, and the processors
// the store may use are set, so that what runs is the same on any machine.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/on_threads.hpp"
#include "core/test_time_test.hpp"
#include "storage/report_fixture_test.hpp"

namespace storage {
namespace {

using core::voucher::Status;
using core::voucher::Voucher;
using core::voucher::VoucherDraft;
using testing::day;
using Period = engine::reports::Period;
using Req = engine::reports::ReportRequest;

// The first financial year of the fixture company, which no writer touches,
// and the months of the second where the writers post.
const Period kSteady{day(2025, 4, 1), day(2026, 3, 31)};
const Period kWritten{day(2026, 6, 1), day(2026, 11, 30)};

constexpr int kWriters = 3;
constexpr int kStepsEach = 40;
constexpr int kReaders = 2;
// Each reader's least number of rounds, however soon the writers finish.
constexpr int kLeastRounds = 2;
// The watcher's pause between its looks (the server's is 500 ms; shorter
// here, so that many looks meet the other calls).
constexpr auto kLookEvery = std::chrono::milliseconds(5);

// The processors the store may use, as a test sets them, taken back at its end.
class ProcessorsForTest {
 public:
  explicit ProcessorsForTest(std::size_t n) { core::set_usable_processors_for_test(n); }
  ~ProcessorsForTest() { core::set_usable_processors_for_test(0); }
  ProcessorsForTest(const ProcessorsForTest&) = delete;
  ProcessorsForTest& operator=(const ProcessorsForTest&) = delete;
};

// What one kind of read gave during the run: each result that differed from
// the one before it.
template <class T>
class Seen {
 public:
  void add(const BooksResult<T>& r) {
    std::lock_guard guard(mutex_);
    ++reads_;
    if (results_.empty() || results_.back() != r) results_.push_back(r);
  }
  std::vector<BooksResult<T>> results() const {
    std::lock_guard guard(mutex_);
    return results_;
  }
  int reads() const {
    std::lock_guard guard(mutex_);
    return reads_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<BooksResult<T>> results_;
  int reads_ = 0;
};

class StoreConcurrency : public testing::ReportFixture {
 protected:
  void SetUp() override {
    ReportFixture::SetUp();
    if (HasFatalFailure()) return;
    // GST on, with cash sales taxed at 18 % in the steady year, so that
    // GSTR-1 has invoices to fold.
    auto co = store->company();
    ASSERT_TRUE(co) << co.error();
    co->features.gst = true;
    co->gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
    co->address = "12 Market Road\nPune";
    co->pincode = "411001";
    ASSERT_TRUE(store->alter_company(*co, "admin"));
    auto tax_ledger = [&](std::string name, core::taxes::Duty duty) {
      auto in = core::ledger::LedgerInput::new_(std::move(name), group("Duties & Taxes"));
      in.duty = duty;
      auto id = store->create_ledger(in, "admin");
      EXPECT_TRUE(id) << id.error();
      return id ? *id : core::LedgerId{};
    };
    const auto cgst = tax_ledger("CGST", core::taxes::Duty::Cgst);
    const auto sgst = tax_ledger("SGST", core::taxes::Duty::Sgst);
    for (unsigned d = 1; d <= 5; ++d)
      post(draft(ids.sales_type, day(2026, 2, d),
                 {entry(ids.cash, "1180"), entry(ids.sales, "-1000"), entry(cgst, "-90"), entry(sgst, "-90")}));
    // More vouchers in the steady year than a list decodes on one thread.
    std::vector<VoucherDraft> drafts;
    for (int k = 0; k < 2100; ++k)
      drafts.push_back(
          draft(ids.payment, day(2025, 4, 1).add_days(k % 300), {entry(ids.rent, "10"), entry(ids.bank, "-10")}));
    auto posted = store->post_vouchers(drafts, "admin");
    ASSERT_TRUE(posted) << posted.error();
    // The books server's setting: the log copied by the store's own thread.
    ASSERT_TRUE(store->copy_log_aside());
  }

  std::filesystem::path file() const { return dir.path() / "companies" / "acme.ledger"; }

  // The writers' vouchers: rent paid from the bank, or widgets bought into
  // the main godown, `n` rupees or items, on a day of the written months.
  VoucherDraft written(int writer, int step, int n) const {
    const auto date = kWritten.from.add_days((writer * kStepsEach + step) % 180);
    const std::string amount = std::to_string(n);
    if (step % 2 == 0) return draft(ids.payment, date, {entry(ids.rent, amount), entry(ids.bank, "-" + amount)});
    const std::string cost = std::to_string(n * 50);
    return draft(ids.purchase_type, date, {entry(ids.purchases, cost), entry(ids.bank, "-" + cost)},
                 {line(ids.widget, ids.main, amount, "50")});
  }

  std::vector<Req> steady_reports() const {
    return {Req{Req::TrialBalance{kSteady, true}}, Req{Req::DayBook{kSteady}}, Req{Req::StockSummary{kSteady}}};
  }

  ProcessorsForTest processors{4};
};

TEST_F(StoreConcurrency, EveryAcknowledgedVoucherIsThereAndEveryReadEqualsTheSameReadMadeAlone) {
  const auto reports = steady_reports();
  std::vector<Seen<engine::reports::ReportModel>> seen_reports(reports.size());
  Seen<core::json::Json> seen_gstr1;
  Seen<std::vector<Voucher>> seen_lists;

  // The last acknowledged state of each writer's vouchers, and of all of
  // them the ids acknowledged so far.
  std::vector<std::map<core::VoucherId, Voucher>> acknowledged(kWriters);
  std::mutex acked_mutex;
  std::set<core::VoucherId> acked_ids;
  std::atomic<int> writers_left{kWriters};
  std::atomic<bool> go{false};
  std::atomic<int> looks{0};
  std::atomic<int> missing_from_lists{0};

  auto wait_for_go = [&] {
    while (!go.load()) std::this_thread::yield();
  };
  auto writer = [&](int w) {
    wait_for_go();
    auto& mine = acknowledged[w];
    std::vector<core::VoucherId> open;  // posted and not cancelled
    for (int step = 0; step < kStepsEach; ++step) {
      BooksResult<Voucher> done = std::unexpected(BooksError::storage("nothing done"));
      if (step % 5 == 4 && !open.empty()) {
        const auto id = open.front();
        open.erase(open.begin());
        done = store->cancel_voucher(id, "ravi");
      } else if (step % 3 == 2 && !open.empty()) {
        const auto id = open.back();
        auto changed = mine.at(id).draft;
        changed.narration = "amended at step " + std::to_string(step);
        // A payment pays five rupees more; a purchase keeps its figures.
        if (changed.inventory.empty()) {
          changed.entries[0].amount = *changed.entries[0].amount.checked_add(core::Decimal::from_i64(5));
          changed.entries[1].amount = -changed.entries[0].amount;
        }
        done = store->amend_voucher(id, changed, "ravi");
      } else {
        done = store->post_voucher(written(w, step, 1 + step % 7), "asha");
        if (done) open.push_back(done->id);
      }
      ASSERT_TRUE(done) << "writer " << w << ", step " << step << ": " << done.error();
      mine[done->id] = *done;
      std::lock_guard guard(acked_mutex);
      acked_ids.insert(done->id);
    }
  };
  auto reader = [&](int r) {
    wait_for_go();
    for (int round = 0; round < kLeastRounds || writers_left.load() > 0; ++round) {
      for (std::size_t k = 0; k < reports.size(); ++k) {
        // The readers take the reports in different orders.
        const std::size_t at = (k + static_cast<std::size_t>(r + round)) % reports.size();
        seen_reports[at].add(store->report(reports[at]));
      }
      seen_gstr1.add(store->gstr1_json(kSteady));
      seen_lists.add(store->vouchers_between(kSteady.from, kSteady.to));
      // Of the months being written: at least what was acknowledged before.
      std::set<core::VoucherId> before;
      {
        std::lock_guard guard(acked_mutex);
        before = acked_ids;
      }
      auto list = store->vouchers_between(kWritten.from, kWritten.to);
      ASSERT_TRUE(list) << list.error();
      for (const auto& v : *list) before.erase(v.id);
      missing_from_lists += static_cast<int>(before.size());
      auto day_book = store->report(Req{Req::DayBook{kWritten}});
      ASSERT_TRUE(day_book) << day_book.error();
    }
  };
  // As the server's watcher looks at an open company file.
  const auto identity = store->identity();
  std::atomic<bool> watching{true};
  std::thread watcher([&] {
    wait_for_go();
    while (watching.load()) {
      const auto header = store->header_identity();
      ASSERT_TRUE(header.has_value());
      EXPECT_TRUE(*header == identity || *header == 0) << *header << " for " << identity;
      EXPECT_FALSE(store->replaced());
      ++looks;
      std::this_thread::sleep_for(kLookEvery);
    }
  });

  std::vector<std::thread> threads;
  for (int w = 0; w < kWriters; ++w)
    threads.emplace_back([&, w] {
      writer(w);
      --writers_left;
    });
  for (int r = 0; r < kReaders; ++r) threads.emplace_back(reader, r);
  go = true;
  for (auto& t : threads) t.join();
  watching = false;
  watcher.join();
  ASSERT_FALSE(HasFatalFailure());

  EXPECT_GT(looks.load(), 0);
  EXPECT_EQ(missing_from_lists.load(), 0) << "an acknowledged voucher missing from a list made after it";
  EXPECT_GE(seen_lists.reads(), kReaders * kLeastRounds);

  // Every read made meanwhile equals the same read made alone.
  for (std::size_t k = 0; k < reports.size(); ++k) {
    SCOPED_TRACE("report " + std::to_string(k));
    const auto alone = store->report(reports[k]);
    ASSERT_TRUE(alone) << alone.error();
    for (const auto& r : seen_reports[k].results()) EXPECT_EQ(r, alone);
  }
  const auto gstr1_alone = store->gstr1_json(kSteady);
  ASSERT_TRUE(gstr1_alone) << gstr1_alone.error();
  for (const auto& r : seen_gstr1.results()) EXPECT_EQ(r, gstr1_alone) << (r ? r->dump() : r.error().text());
  const auto list_alone = store->vouchers_between(kSteady.from, kSteady.to);
  ASSERT_TRUE(list_alone) << list_alone.error();
  ASSERT_GT(list_alone->size(), 2048u);
  for (const auto& r : seen_lists.results()) EXPECT_EQ(r, list_alone);

  // Every acknowledged voucher as it was acknowledged, and nothing else in
  // the written months; the daily balances agree with the journal.
  std::map<core::VoucherId, Voucher> expected;
  for (const auto& mine : acknowledged) expected.insert(mine.begin(), mine.end());
  ASSERT_EQ(expected.size(), acked_ids.size());
  int cancelled = 0, amended = 0;
  for (const auto& [id, v] : expected) {
    cancelled += v.draft.status == Status::Cancelled;
    amended += v.rev > 1;
  }
  EXPECT_GT(cancelled, 0);
  EXPECT_GT(amended, 0);
  auto expect_written = [&](const char* where) {
    SCOPED_TRACE(where);
    for (const auto& [id, v] : expected) EXPECT_EQ(store->voucher(id), v);
    auto list = store->vouchers_between(kWritten.from, kWritten.to);
    ASSERT_TRUE(list) << list.error();
    std::map<core::VoucherId, Voucher> listed;
    for (const auto& v : *list) listed.emplace(v.id, v);
    EXPECT_EQ(listed, expected);
    auto mismatches = store->verify();
    ASSERT_TRUE(mismatches) << mismatches.error();
    EXPECT_TRUE(mismatches->empty());
  };
  expect_written("the store that took the calls");
  const auto whole_year = store->report(Req{Req::TrialBalance{Period{day(2026, 4, 1), day(2027, 3, 31)}, true}});
  ASSERT_TRUE(whole_year) << whole_year.error();

  // The copier had the log to copy; what it copied and what is left reach
  // the file opened again.
  const auto deadline = std::chrono::steady_clock::now() + qv_test::scaled(std::chrono::seconds(20));
  while (StoreTestAccess::log_copies(*store) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GT(StoreTestAccess::log_copies(*store), 0);
  store.reset();
  auto reopened = Store::open_existing(file(), std::nullopt);
  ASSERT_TRUE(reopened) << reopened.error();
  store = *reopened;
  expect_written("the file opened again");
  EXPECT_EQ(store->report(Req{Req::TrialBalance{Period{day(2026, 4, 1), day(2027, 3, 31)}, true}}), whole_year);
}

}  // namespace
}  // namespace storage
