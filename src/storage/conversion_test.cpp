// The first opening of a file whose derived objects are another build's form
// (its conversion, derived.hpp): it waits for another program's write as
// every write does, tells how far it has come, leaves the file as it was
// when it fails, is stopped or killed, and a store that finds its triggers
// rewritten by another build brings them back with the rows they keep.
//
// testdata/earlier-derived-plain.ledger was made by the build before the
// lines of the vouchers on each ledger were joined without an ordered
// aggregate (its trigger `ledger_vouchers_refresh` has the older text) and is
// never written here (each test works on a copy): "Acme Traders"
// (Maharashtra, books from 1 April 2026) with the ledgers Cash, Capital,
// HDFC Bank, Rent, Sales and Hebbal Traders (bill-wise), five vouchers
// posted by "asha" and one amended:
//   Receipt 1  2026-04-01  Cash 50,000.00 Dr, Capital Cr
//   Contra 1   2026-04-02  HDFC Bank 30,000.00 Dr, Cash Cr
//   Payment 1  2026-04-05  Rent 12,500.50 Dr, HDFC Bank Cr; amended to 12,600.00
//   Journal 1  2026-04-10  Hebbal Traders 8,420.75 Dr (new bill INV-1), Sales Cr
//   Receipt 2  2026-04-20  Cash 5,000.00 Dr, Hebbal Traders Cr (against INV-1)

#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "core/ledger.hpp"
#include "core/voucher.hpp"
#include "storage/derived/derived.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage::conversion_testing {
namespace {

namespace fs = std::filesystem;
using testing::d;
using testing::raw_open;
using testing::rupees;

const fs::path kTestData = QV_STORAGE_TESTDATA;
constexpr std::string_view kEarlierFile = "earlier-derived-plain.ledger";

// Everything the file holds, as text: its schema and every row of every
// table, in a fixed order.
std::string contents(const fs::path& file) {
  auto db = raw_open(file);
  std::string out;
  std::vector<std::string> tables;
  auto schema = db.prepare("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name");
  EXPECT_TRUE(schema);
  if (!schema) return out;
  while (auto row = schema->step()) {
    if (!*row) break;
    out += schema->text(0) + " " + schema->text(1) + " " + schema->text(2) + ": " + schema->text(3) + "\n";
    if (schema->text(0) == "table") tables.push_back(schema->text(1));
  }
  for (const std::string& t : tables) {
    auto rows = db.prepare("SELECT * FROM \"" + t + "\" ORDER BY 1, 2, 3");
    if (!rows) rows = db.prepare("SELECT * FROM \"" + t + "\" ORDER BY 1");
    EXPECT_TRUE(rows) << t;
    if (!rows) continue;
    out += "-- " + t + "\n";
    while (auto row = rows->step()) {
      if (!*row) break;
      for (int i = 0; i < rows->column_count(); ++i) out += (i ? "|" : "") + rows->text(i);
      out += "\n";
    }
  }
  return out;
}

// Whether the file's derived objects are this build's.
bool current(const fs::path& file) {
  auto db = raw_open(file);
  auto is = derived_current(db);
  EXPECT_TRUE(is) << is.error();
  return is && *is;
}

// The rows of ledger_vouchers, one text.
constexpr const char* kLedgerVoucherRows =
    "SELECT group_concat(r, ';') FROM (SELECT ledger_id || ' ' || date || ' ' || voucher_id || ' ' || rev || "
    "' ' || status || ' ' || type_id || ' ' || number || ' ' || lines AS r FROM ledger_vouchers "
    "ORDER BY ledger_id, date, voucher_id)";

// The store's verification finds nothing amiss.
void expect_sound(Store& store) {
  auto mismatches = store.verify();
  ASSERT_TRUE(mismatches) << mismatches.error();
  EXPECT_TRUE(mismatches->empty());
}

std::string trigger_text(const fs::path& file, std::string_view name) {
  return testing::raw_text(file, "SELECT sql FROM sqlite_master WHERE name = '" + std::string(name) + "'");
}

// Another connection on the file holding its write lock until `release`.
class HeldLock {
 public:
  explicit HeldLock(const fs::path& file) : db_(raw_open(file)) { EXPECT_TRUE(db_.exec("BEGIN IMMEDIATE")); }
  ~HeldLock() { release(); }
  void release_after(std::chrono::milliseconds after) {
    releaser_ = std::thread([this, after] {
      std::this_thread::sleep_for(after);
      (void)db_.exec("ROLLBACK");
    });
  }
  void release() {
    if (releaser_.joinable()) releaser_.join();
    else if (db_.is_open() && !db_.autocommit()) (void)db_.exec("ROLLBACK");
  }

 private:
  sql::Db db_;
  std::thread releaser_;
};

class EarlierBuildFile : public ::testing::Test {
 protected:
  void SetUp() override { fs::copy_file(kTestData / kEarlierFile, path()); }
  fs::path path() const { return dir.path() / "acme.ledger"; }
  // The next opening gives a store on a converted file that verifies clean.
  void expect_opens_converted_and_sound() {
    auto store = Store::open_existing(path(), std::nullopt);
    ASSERT_TRUE(store) << store.error();
    EXPECT_TRUE(current(path()));
    expect_sound(**store);
  }
  testing::TempDir dir;
};

// The first opening converts: the trigger gets this build's text, the rows
// it keeps are made again and are the rows the build before kept, the
// share done is told from 0 to 100, and the books read as they were. The
// next opening has nothing to convert, and the file's schema reads in an
// engine without ordered aggregates.
TEST_F(EarlierBuildFile, ConvertsAtItsFirstOpeningTellingHowFarItHasCome) {
  const std::string kept_rows = testing::raw_text(path(), kLedgerVoucherRows);
  const std::string older = trigger_text(path(), "ledger_vouchers_refresh");
  ASSERT_NE(older.find("ORDER BY l.line)"), std::string::npos) << "the fixture holds the older text";
  EXPECT_FALSE(current(path()));

  auto opening = Opening::existing(path(), std::nullopt);
  ASSERT_TRUE(opening) << opening.error();
  ASSERT_TRUE((*opening)->needs_conversion());
  std::vector<int> told;
  ASSERT_TRUE((*opening)->convert([&](int percent) { told.push_back(percent); }));
  auto store = (*opening)->finish();
  ASSERT_TRUE(store) << store.error();

  ASSERT_GE(told.size(), 4u);
  EXPECT_EQ(told.front(), 0);
  EXPECT_EQ(told.back(), 100);
  EXPECT_TRUE(std::ranges::is_sorted(told));
  EXPECT_EQ(std::ranges::adjacent_find(told), told.end()) << "each share once";

  EXPECT_TRUE(current(path()));
  EXPECT_NE(trigger_text(path(), "ledger_vouchers_refresh"), older);
  EXPECT_EQ(testing::raw_text(path(), kLedgerVoucherRows), kept_rows);
  expect_sound(**store);
  store->reset();

  auto again = Opening::existing(path(), std::nullopt);
  ASSERT_TRUE(again) << again.error();
  EXPECT_FALSE((*again)->needs_conversion());
}

// Another program holding the file's write lock: the conversion waits for
// it up to the busy time-out (5 s), as every write does. Released within
// it, the opening converts; held longer, it fails with the busy text and
// leaves the file as it was, and the next opening converts. A file with
// nothing to convert needs no write lock to open.
struct Hold {
  std::string name;
  std::chrono::milliseconds hold;
  bool earlier;   // the build before's file, or one this build converted already
  bool converts;  // the opening succeeds and converts
};

std::ostream& operator<<(std::ostream& os, const Hold& h) { return os << h.name; }

class HeldWriteLock : public EarlierBuildFile, public ::testing::WithParamInterface<Hold> {};

TEST_P(HeldWriteLock, TheOpeningWaitsForItAsEveryWriteDoes) {
  const Hold& h = GetParam();
  if (!h.earlier) {
    ASSERT_TRUE(Store::open_existing(path(), std::nullopt));
  }
  const std::string before = contents(path());
  {
    HeldLock lock(path());
    lock.release_after(h.hold);
    auto store = Store::open_existing(path(), std::nullopt);
    if (h.converts || !h.earlier) {
      ASSERT_TRUE(store) << store.error();
      EXPECT_TRUE(current(path()));
    } else {
      ASSERT_FALSE(store);
      EXPECT_EQ(store.error(), BooksError::storage(std::string(kFileBusyText)));
      lock.release();
      EXPECT_EQ(contents(path()), before);
      EXPECT_FALSE(current(path()));
    }
  }
  expect_opens_converted_and_sound();
}

INSTANTIATE_TEST_SUITE_P(Holds, HeldWriteLock,
                         ::testing::Values(Hold{"ThreeSeconds", std::chrono::seconds(3), true, true},
                                           Hold{"EightSeconds", std::chrono::seconds(8), true, false},
                                           Hold{"EightSecondsOnAConvertedFile", std::chrono::seconds(8), false, true}),
                         [](const auto& info) { return info.param.name; });

// A stop from another thread ends the conversion (also one still waiting for
// another program's write) and leaves the file as it was; a later opening
// converts.
TEST_F(EarlierBuildFile, AStoppedConversionLeavesTheFileAsItWas) {
  const std::string before = contents(path());
  {
    HeldLock lock(path());
    auto opening = Opening::existing(path(), std::nullopt);
    ASSERT_TRUE(opening) << opening.error();
    std::thread stopper([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      (*opening)->stop();
    });
    const auto start = std::chrono::steady_clock::now();
    auto converted = (*opening)->convert();
    stopper.join();
    ASSERT_FALSE(converted);
    EXPECT_EQ(converted.error(), BooksError::storage(std::string(kConversionStopped)));
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(sql::kBusyTimeoutMs))
        << "the stop ended the wait";
    auto store = (*opening)->finish();
    ASSERT_FALSE(store);
    EXPECT_EQ(store.error(), BooksError::storage(std::string(kConversionStopped)));
  }
  EXPECT_EQ(contents(path()), before);

  // Stopped while it runs: the progress it tells asks for the stop.
  auto opening = Opening::existing(path(), std::nullopt);
  ASSERT_TRUE(opening) << opening.error();
  auto converted = (*opening)->convert([&](int percent) {
    if (percent >= 40) (*opening)->stop();
  });
  ASSERT_FALSE(converted);
  EXPECT_EQ(converted.error(), BooksError::storage(std::string(kConversionStopped)));
  opening->reset();
  EXPECT_EQ(contents(path()), before);
  ASSERT_TRUE(Store::open_existing(path(), std::nullopt));
  EXPECT_TRUE(current(path()));
}

// A child converting the file is killed with SIGKILL once it has told half
// of the work: the file holds what it held before, and the next opening
// converts it.
TEST_F(EarlierBuildFile, AConversionKilledHalfwayLeavesTheFileAsItWas) {
  const std::string before = contents(path());
  int fds[2];
  ASSERT_EQ(::pipe(fds), 0);
  std::fflush(nullptr);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    ::close(fds[0]);
    auto opening = Opening::existing(path(), std::nullopt);
    if (!opening) ::_exit(3);
    (void)(*opening)->convert([&](int percent) {
      if (percent < 50) return;
      const char halfway = 'h';
      if (::write(fds[1], &halfway, 1) != 1) ::_exit(4);
      for (;;) ::pause();  // killed here, inside the conversion's transaction
    });
    ::_exit(5);
  }
  ::close(fds[1]);
  char got = 0;
  ASSERT_EQ(::read(fds[0], &got, 1), 1) << "the child never came halfway";
  ::close(fds[0]);
  ::kill(pid, SIGKILL);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

  EXPECT_EQ(contents(path()), before);
  EXPECT_FALSE(current(path()));
  expect_opens_converted_and_sound();
}

// ---- triggers rewritten by another build while a store has the file open ----

class ForeignTrigger : public testing::StoreFixture {
 protected:
  void SetUp() override {
    StoreFixture::SetUp();
    const auto capital = make_ledger("Capital", "Capital Account");
    const auto sales = make_ledger("Sales", "Sales Accounts");
    const auto rent = make_ledger("Rent", "Indirect Expenses");
    for (int i = 0; i < 3; ++i) {
      core::voucher::VoucherDraft v;
      v.voucher_type = type_named("Journal");
      v.date = d(2026, 4, 1 + static_cast<unsigned>(i));
      v.narration = "day " + std::to_string(i + 1);
      v.entries = {
          {rent, rupees("100.00"), {}, {}}, {capital, rupees("-40.00"), {}, {}}, {sales, rupees("-60.00"), {}, {}}};
      auto posted = store->post_voucher(v, "asha");
      ASSERT_TRUE(posted) << posted.error();
      posted_.push_back(*posted);
    }
  }

  core::LedgerId make_ledger(std::string_view name, std::string_view group) {
    auto id = store->create_ledger(core::ledger::LedgerInput::new_(std::string(name), group_named(group)), "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : core::LedgerId{};
  }
  core::LedgerId ledger_named(std::string_view name) {
    auto all = store->ledgers();
    EXPECT_TRUE(all) << all.error();
    if (all)
      for (const auto& l : *all)
        if (l.input.name == name) return l.id;
    ADD_FAILURE() << "no ledger " << name;
    return {};
  }

  // What another build does to a file it opens: its own text of the trigger
  // (one that keeps only the first five columns, as an earlier build's did),
  // and rows written under it.
  void plant() {
    auto other = raw_open(path());
    ASSERT_TRUE(
        other.exec("BEGIN;\n"
                   "DROP TRIGGER ledger_vouchers_refresh;\n"
                   "CREATE TRIGGER ledger_vouchers_refresh AFTER UPDATE OF current_rev ON vouchers\n"
                   "BEGIN\n"
                   "  DELETE FROM ledger_vouchers WHERE voucher_id = OLD.id;\n"
                   "  INSERT OR REPLACE INTO ledger_vouchers (ledger_id, date, voucher_id, rev, status)\n"
                   "    SELECT e.ledger_id, r.date, NEW.id, NEW.current_rev, r.status FROM voucher_revisions r\n"
                   "    JOIN voucher_entries e ON e.voucher_id = r.voucher_id AND e.rev = r.rev\n"
                   "    WHERE r.voucher_id = NEW.id AND r.rev = NEW.current_rev;\n"
                   "END;\n"
                   "UPDATE ledger_vouchers SET type_id = NULL, number = NULL, lines = NULL WHERE voucher_id = 1;\n"
                   "COMMIT;"));
    ASSERT_FALSE(current(path()));
  }

  std::vector<core::voucher::Voucher> posted_;
};

// The trigger texts are read by a transaction only when the file's schema
// changed since the store last looked: postings on an unchanged file read
// none; the first transaction after another build rewrote a trigger brings
// it back and makes the rows it keeps again, so that whatever that first
// call is, the books verify clean and the amended voucher's rows are this
// build's.
TEST_F(ForeignTrigger, TheNextTransactionBringsItBackWithTheRowsItKept) {
  struct First {
    std::string name;
    std::function<void(Store&, const core::voucher::Voucher&)> call;
  };
  const std::vector<First> firsts{
      {"an amendment",
       [](Store& s, const core::voucher::Voucher& v) {
         auto draft = v.draft;
         draft.narration = "amended";
         auto amended = s.amend_voucher(v.id, draft, "ravi");
         ASSERT_TRUE(amended) << amended.error();
       }},
      {"verify", [](Store& s, const core::voucher::Voucher&) { ASSERT_TRUE(s.verify()); }},
      {"a report",
       [](Store& s, const core::voucher::Voucher& v) {
         ASSERT_TRUE(s.report(engine::reports::ReportRequest::DayBook{{v.draft.date, v.draft.date}}));
       }},
  };
  // Counts the store's statements that read a trigger's text.
  struct Reads {
    int texts = 0;
  } reads;
  auto trace = [](unsigned, void* counter, void*, void* sql) -> int {
    if (std::string_view(static_cast<const char*>(sql)).find("SELECT sql FROM sqlite_master WHERE type = 'trigger'") !=
        std::string_view::npos)
      ++static_cast<Reads*>(counter)->texts;
    return 0;
  };
  ASSERT_TRUE(tx([&](Conn& c) -> BooksResult<void> {
    sqlite3_trace_v2(c.raw(), SQLITE_TRACE_STMT, trace, &reads);
    return {};
  }));

  for (const First& first : firsts) {
    SCOPED_TRACE(first.name);
    reads.texts = 0;
    core::voucher::VoucherDraft more = posted_[1].draft;
    more.narration = "before the other build";
    ASSERT_TRUE(store->post_voucher(more, "asha"));
    EXPECT_EQ(reads.texts, 0) << "no trigger text read on an unchanged file";

    ASSERT_NO_FATAL_FAILURE(plant());
    first.call(*store, posted_[0]);
    EXPECT_GT(reads.texts, 0);
    EXPECT_TRUE(current(path()));
    expect_sound(*store);
    EXPECT_EQ(testing::raw_int(path(), "SELECT COUNT(*) FROM ledger_vouchers WHERE lines IS NULL"), 0);
  }
  ASSERT_TRUE(tx([&](Conn& c) -> BooksResult<void> {
    sqlite3_trace_v2(c.raw(), 0, nullptr, nullptr);
    return {};
  }));
}

// A conversion is one transaction: a child converting a file of the build
// before (with some thousands of vouchers) killed at any moment leaves it
// either as it was or wholly converted, never between.
TEST_F(ForeignTrigger, AConversionKilledAtAnyMomentLeavesTheFileAsItWasOrConverted) {
  const auto cash = ledger_named("Cash");
  const auto rent = ledger_named("Rent");
  std::vector<core::voucher::VoucherDraft> drafts;
  for (int i = 0; i < 3000; ++i) {
    core::voucher::VoucherDraft v;
    v.voucher_type = type_named("Payment");
    v.date = d(2026, 4, 1).add_days(i % 300);
    v.narration = "payment " + std::to_string(i);
    v.entries = {{rent, rupees("10.00"), {}, {}}, {cash, rupees("-10.00"), {}, {}}};
    drafts.push_back(v);
  }
  ASSERT_TRUE(store->post_vouchers(drafts, "asha"));
  store.reset();
  // The trigger of the build before, as its files hold it.
  const std::string older = trigger_text(kTestData / kEarlierFile, "ledger_vouchers_refresh");
  {
    auto other = raw_open(path());
    ASSERT_TRUE(other.exec("DROP TRIGGER ledger_vouchers_refresh"));
    ASSERT_TRUE(other.exec(older));
  }
  const fs::path templ = dir.path() / "template.ledger";
  fs::copy_file(path(), templ);
  const std::string before = contents(templ);
  // How long a conversion takes here: the kills fall before, inside and
  // after it.
  std::chrono::milliseconds took{0};
  {
    const fs::path converted = dir.path() / "converted.ledger";
    fs::copy_file(templ, converted);
    const auto start = std::chrono::steady_clock::now();
    auto opening = Opening::existing(converted, std::nullopt);
    ASSERT_TRUE(opening) << opening.error();
    ASSERT_TRUE((*opening)->convert());
    took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
  }
  const std::string after = contents(dir.path() / "converted.ledger");
  ASSERT_NE(before, after);

  std::mt19937_64 rng(20260717);
  int as_before = 0, as_after = 0;
  for (int round = 0; round < 8; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const fs::path file = dir.path() / ("round-" + std::to_string(round) + ".ledger");
    fs::copy_file(templ, file);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      auto opening = Opening::existing(file, std::nullopt);
      if (!opening) ::_exit(3);
      ::_exit((*opening)->convert() ? 0 : 4);
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(rng() % static_cast<uint64_t>(2 * took.count() + 20)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "child status " << status;
    const std::string now = contents(file);
    if (now == before) ++as_before;
    else if (now == after) ++as_after;
    else ADD_FAILURE() << "the file is neither as it was nor converted";
  }
  std::printf("conversion killed: %d round(s) as before, %d converted\n", as_before, as_after);
}

}  // namespace
}  // namespace storage::conversion_testing
