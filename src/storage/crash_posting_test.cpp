// Posting survives a crash: a child process posts vouchers one by one into a
// company file and tells the parent of each voucher the store acknowledged;
// the parent kills it with SIGKILL at a random moment, reopens the file and
// checks that every acknowledged voucher is there as posted, that nothing is
// half-written, and that the stored balances match the journal. Every other
// round the child's store copies its log into the file on a thread of its own.
//
// Each round is seeded from a fixed base (so a failure can be replayed); the
// environment variable QV_CRASH_SEED replaces the base.

#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/ledger.hpp"
#include "core/voucher.hpp"
#include "storage/store.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;
using core::Date;
using core::Decimal;

constexpr uint64_t kBaseSeed = 20260405;
constexpr int kRounds = 20;
constexpr int kMaxPerRound = 100000;  // the child normally dies long before this
constexpr int kMaxKillDelayMs = 250;  // the kill comes within this after the fork

// What the child sends after post_voucher returned: fixed size, well below
// PIPE_BUF, so each record arrives whole or not at all.
struct Ack {
  int64_t index;
  int64_t id;
  char number[48];
};
static_assert(sizeof(Ack) < PIPE_BUF);

uint64_t base_seed() {
  if (const char* s = std::getenv("QV_CRASH_SEED"); s && *s) return std::strtoull(s, nullptr, 10);
  return kBaseSeed;
}

struct Masters {
  core::VoucherTypeId journal;
  core::LedgerId rent;
  core::LedgerId capital;
};

// The `index`th voucher of the round with `seed`: a journal from rent to
// capital whose date, amount and narration depend on both, so a voucher read
// back can only match the one that was posted.
core::voucher::VoucherDraft draft_for(const Masters& m, uint64_t seed, int64_t index) {
  std::mt19937_64 rng(seed * 1000003u + static_cast<uint64_t>(index));
  const int64_t paise = static_cast<int64_t>(rng() % 9'999'999) + 1;
  const auto date = Date::from_ymd(2026, 4, 1)->add_days(static_cast<int>(rng() % 365));
  core::voucher::VoucherDraft d;
  d.voucher_type = m.journal;
  d.date = date;
  d.narration = "crash seed " + std::to_string(seed) + " voucher " + std::to_string(index);
  d.entries.push_back({m.rent, Decimal(paise, 2), {}, {}});
  d.entries.push_back({m.capital, Decimal(-paise, 2), {}, {}});
  return d;
}

bool write_all(int fd, const void* data, std::size_t size) {
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    ssize_t n = ::write(fd, p, size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    size -= static_cast<std::size_t>(n);
  }
  return true;
}

// The child: its own store on the file, posting until killed. Never returns.
// With `aside` the log is copied into the file by the store's own thread, as
// the books server has it, and the kill may come in the middle of a copy.
[[noreturn]] void post_until_killed(const fs::path& file, const Masters& m, uint64_t seed, int fd, bool aside) {
  auto store = Store::open_existing(file, std::nullopt);
  if (!store) {
    std::fprintf(stderr, "child: opening failed: %s\n", store.error().text().c_str());
    ::_exit(3);
  }
  if (aside)
    if (auto copying = (*store)->copy_log_aside(); !copying) {
      std::fprintf(stderr, "child: copying the log aside failed: %s\n", copying.error().text().c_str());
      ::_exit(6);
    }
  for (int64_t i = 0; i < kMaxPerRound; ++i) {
    auto v = (*store)->post_voucher(draft_for(m, seed, i), "crash");
    if (!v) {
      std::fprintf(stderr, "child: posting voucher %lld failed: %s\n", static_cast<long long>(i),
                   v.error().text().c_str());
      ::_exit(4);
    }
    Ack ack{};
    ack.index = i;
    ack.id = v->id.value();
    std::strncpy(ack.number, v->number.c_str(), sizeof ack.number - 1);
    if (!write_all(fd, &ack, sizeof ack)) ::_exit(5);
  }
  ::_exit(0);
}

// Reads whole records from `fd` into `acks`, until `deadline` (or end of
// input when `deadline` is empty). False at end of input.
bool read_acks(int fd, std::string& pending, std::vector<Ack>& acks,
               std::optional<std::chrono::steady_clock::time_point> deadline) {
  char buf[4096];
  while (true) {
    int wait_ms = -1;
    if (deadline) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return true;
      wait_ms = static_cast<int>(left.count());
    }
    pollfd p{fd, POLLIN, 0};
    int r = ::poll(&p, 1, wait_ms);
    if (r < 0 && errno == EINTR) continue;
    if (r == 0) return true;
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    pending.append(buf, static_cast<std::size_t>(n));
    while (pending.size() >= sizeof(Ack)) {
      Ack a;
      std::memcpy(&a, pending.data(), sizeof a);
      acks.push_back(a);
      pending.erase(0, sizeof a);
    }
  }
}

class CrashPosting : public testing::StoreFixture {
 protected:
  Masters masters() {
    Masters m{};
    const auto types = store->voucher_types();
    const auto groups = store->groups();
    EXPECT_TRUE(types && groups);
    if (!types || !groups) return m;
    for (const auto& t : *types)
      if (t.name == "Journal") m.journal = t.id;
    core::GroupId expenses{0}, capital{0};
    for (const auto& g : *groups) {
      if (g.name == "Indirect Expenses") expenses = g.id;
      if (g.name == "Capital Account") capital = g.id;
    }
    auto rent = store->create_ledger(core::ledger::LedgerInput::new_("Rent", expenses), "admin");
    auto owner = store->create_ledger(core::ledger::LedgerInput::new_("Capital", capital), "admin");
    EXPECT_TRUE(rent) << rent.error();
    EXPECT_TRUE(owner) << owner.error();
    if (rent) m.rent = *rent;
    if (owner) m.capital = *owner;
    return m;
  }
};

TEST_F(CrashPosting, AcknowledgedVouchersSurviveAKillAndNothingIsHalfWritten) {
  const Masters m = masters();
  store.reset();  // the parent holds no connection while a child writes
  const fs::path templ = dir.path() / "template.ledger";
  // Closing the last connection folded the log into the file, so the copy is complete.
  ASSERT_FALSE(fs::exists(path().string() + "-wal") && fs::file_size(path().string() + "-wal") > 0);
  fs::copy_file(path(), templ);

  const uint64_t base = base_seed();
  std::printf("crash posting: base seed %llu (set QV_CRASH_SEED to replay)\n", static_cast<unsigned long long>(base));
  std::size_t total_acked = 0, total_unacked = 0;

  for (int round = 0; round < kRounds; ++round) {
    const uint64_t seed = base + static_cast<uint64_t>(round);
    SCOPED_TRACE("seed " + std::to_string(seed));
    const fs::path file = companies() / ("round-" + std::to_string(round) + ".ledger");
    fs::copy_file(templ, file);
    std::mt19937_64 rng(seed);
    const auto delay = std::chrono::milliseconds(rng() % kMaxKillDelayMs);

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      ::close(fds[0]);
      post_until_killed(file, m, seed, fds[1], round % 2 == 1);
    }
    ::close(fds[1]);

    std::vector<Ack> acks;
    std::string pending;
    read_acks(fds[0], pending, acks, std::chrono::steady_clock::now() + delay);
    ::kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    read_acks(fds[0], pending, acks, std::nullopt);  // what was sent before the kill
    ::close(fds[0]);
    // Killed, or (rarely) done with every voucher; any other exit is a failure in the child.
    ASSERT_TRUE((WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) || (WIFEXITED(status) && WEXITSTATUS(status) == 0))
        << "child status " << status;
    EXPECT_TRUE(pending.empty()) << "a torn acknowledgement of " << pending.size() << " bytes";

    auto reopened = Store::open_existing(file, std::nullopt);
    ASSERT_TRUE(reopened) << reopened.error();
    auto& s = **reopened;

    // Every acknowledged voucher, in order, with its number and content.
    for (std::size_t k = 0; k < acks.size(); ++k) {
      const Ack& a = acks[k];
      ASSERT_EQ(a.index, static_cast<int64_t>(k));
      auto v = s.voucher(core::VoucherId(a.id));
      ASSERT_TRUE(v) << "acknowledged voucher " << a.id << ": " << v.error();
      EXPECT_EQ(v->number, std::string(a.number)) << a.id;
      EXPECT_EQ(v->rev, 1u) << a.id;
      EXPECT_EQ(v->draft, draft_for(m, seed, a.index)) << a.id;
    }

    // Beyond the acknowledged ones at most the one voucher in flight, and
    // that one complete.
    const int64_t last_acked = acks.empty() ? 0 : acks.back().id;
    auto extra = StoreTestAccess::transaction(s, [&](Conn& c) {
      return query_all<int64_t>(c, "SELECT id FROM vouchers WHERE id > ?1 ORDER BY id", read_int, last_acked);
    });
    ASSERT_TRUE(extra) << extra.error();
    ASSERT_LE(extra->size(), 1u);
    if (!extra->empty()) {
      ++total_unacked;
      auto v = s.voucher(core::VoucherId((*extra)[0]));
      ASSERT_TRUE(v) << v.error();
      EXPECT_EQ(v->draft, draft_for(m, seed, static_cast<int64_t>(acks.size())));
    }

    // Nothing half-written: every voucher row points at a sealed revision,
    // and every journal line belongs to one.
    auto count = [&](std::string_view sql) {
      auto n = StoreTestAccess::transaction(s, [&](Conn& c) { return query_int(c, sql); });
      EXPECT_TRUE(n) << sql << ": " << n.error();
      return n ? *n : -1;
    };
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers v WHERE v.current_rev < 1 OR NOT EXISTS "
                    "(SELECT 1 FROM voucher_revisions r WHERE r.voucher_id = v.id AND r.rev = v.current_rev)"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_entries e WHERE NOT EXISTS "
                    "(SELECT 1 FROM voucher_revisions r WHERE r.voucher_id = e.voucher_id AND r.rev = e.rev)"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM voucher_revisions r WHERE NOT EXISTS "
                    "(SELECT 1 FROM vouchers v WHERE v.id = r.voucher_id)"),
              0);
    EXPECT_EQ(count("SELECT COUNT(*) FROM vouchers"), static_cast<int64_t>(acks.size() + extra->size()));

    auto mismatches = s.verify();
    ASSERT_TRUE(mismatches) << mismatches.error();
    EXPECT_TRUE(mismatches->empty()) << mismatches->size() << " balance mismatch(es)";

    total_acked += acks.size();
    reopened->reset();
    if (::testing::Test::HasFailure()) break;  // the seed above replays it
  }
  std::printf("crash posting: %zu acknowledged, %zu posted but not acknowledged, over %d rounds\n", total_acked,
              total_unacked, kRounds);
}

}  // namespace
}  // namespace storage
