// A store tells a copy written onto its open file (an earlier state of the
// same file, another company's file, an earlier log over the live one) from
// the writes of other connections on the same file, and copies nothing of its
// log into a file found so.

#include <gtest/gtest.h>

#include <functional>

#include "storage/file/copy_watch.hpp"
#include "storage/store_vouchers_fixture_test.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;
using testing::raw_int;
using testing::slurp;
using testing::write_file;
using testing::vouchers::VoucherTest;

class CopyWatchTest : public VoucherTest {
 public:
  // Posts `n` payments (into the log).
  void post_some(int n) {
    for (int i = 0; i < n; ++i) post(payment());
  }
  // The same, then copies the log into the file.
  void post_and_copy(int n) {
    post_some(n);
    ASSERT_TRUE(store->checkpoint()) << "checkpoint";
  }
  VoucherDraft a_payment() { return payment(); }

 protected:
  fs::path log() const { return path().native() + "-wal"; }
};

TEST_F(CopyWatchTest, TheStampRisesWithEveryChangeAndReachesTheFileWithTheLog) {
  const int64_t before = raw_int(path(), "SELECT n FROM write_stamp");
  post(payment());
  post(payment());
  // A read changes nothing.
  ASSERT_TRUE(store->ledgers());
  EXPECT_EQ(raw_int(path(), "SELECT n FROM write_stamp"), before + 2);
  ASSERT_TRUE(store->checkpoint());
  EXPECT_FALSE(store->replaced());
}

struct Case {
  const char* name;
  bool copy;
  // What happens to the file (at `path`, log at `log`) while the store has it open.
  std::function<void(CopyWatchTest&, const fs::path& path, const fs::path& log)> act;
};

class Replaced : public CopyWatchTest, public ::testing::WithParamInterface<Case> {};

TEST_P(Replaced, IsToldFromOtherWritersOfTheFile) {
  ASSERT_NO_FATAL_FAILURE(post_and_copy(3));
  EXPECT_FALSE(store->replaced());
  GetParam().act(*this, path(), log());
  EXPECT_EQ(store->replaced(), GetParam().copy);
  // Asked again, it says the same.
  EXPECT_EQ(store->replaced(), GetParam().copy);
  if (GetParam().copy) {
    const std::string bytes = slurp(path());
    auto refused = store->checkpoint();
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), BooksError::storage("the company file was replaced by a copy; try again"));
    store.reset();
    // Closing copied nothing into the file either.
    EXPECT_EQ(slurp(path()), bytes);
  }
}

void earlier_copy(CopyWatchTest& t, const fs::path& path, const fs::path&) {
  const std::string earlier = slurp(path);
  t.post_and_copy(2);
  write_file(path, earlier);
}

void earlier_copy_log_untouched(CopyWatchTest& t, const fs::path& path, const fs::path&) {
  const std::string earlier = slurp(path);
  t.post_and_copy(2);
  t.post_some(3);  // in the log only
  write_file(path, earlier);
}

void another_company(CopyWatchTest&, const fs::path& path, const fs::path&) {
  const fs::path other = path.parent_path() / "other.ledger";
  {
    auto s = Store::create_with(other, testing::sample_company(), "admin", std::nullopt);
    ASSERT_TRUE(s);
  }
  write_file(path, slurp(other));
}

void earlier_log(CopyWatchTest& t, const fs::path&, const fs::path& log) {
  t.post_some(2);
  const std::string earlier = slurp(log);
  t.post_some(2);
  write_file(log, earlier);
}

void log_of_another_generation(CopyWatchTest& t, const fs::path&, const fs::path& log) {
  t.post_some(2);
  const std::string earlier = slurp(log);
  t.post_and_copy(1);  // the log starts again at the next commit
  t.post_some(4);
  write_file(log, earlier);
}

void another_store_writes(CopyWatchTest& t, const fs::path& path, const fs::path&) {
  auto other = Store::open_existing(path, std::nullopt);
  ASSERT_TRUE(other);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE((*other)->post_voucher(t.a_payment(), "ravi"));
  ASSERT_TRUE((*other)->checkpoint());
  for (int i = 0; i < 2; ++i) ASSERT_TRUE((*other)->post_voucher(t.a_payment(), "ravi"));
}

// A connection of a build that knows no stamp: it writes and copies the log
// into the file without raising it.
void earlier_build_writes(CopyWatchTest& t, const fs::path& path, const fs::path&) {
  t.post_some(2);
  auto c = testing::raw_open(path);
  ASSERT_TRUE(c.exec("UPDATE company SET data = data WHERE id = 1"));
  ASSERT_TRUE(c.query_int("PRAGMA wal_checkpoint(TRUNCATE)"));
  ASSERT_TRUE(c.exec("UPDATE company SET data = data WHERE id = 1"));
  t.post_some(1);
}

void nothing(CopyWatchTest&, const fs::path&, const fs::path&) {}

INSTANTIATE_TEST_SUITE_P(Writers, Replaced,
                         ::testing::Values(Case{"EarlierCopyOfTheFile", true, earlier_copy},
                                           Case{"EarlierCopyWithTheLogAhead", true, earlier_copy_log_untouched},
                                           Case{"AnotherCompanysFile", true, another_company},
                                           Case{"EarlierLogOfTheSameRun", true, earlier_log},
                                           Case{"EarlierLogBeforeTheLogStartedAgain", true, log_of_another_generation},
                                           Case{"AnotherStoreWritingAndCopyingTheLog", false, another_store_writes},
                                           Case{"AnEarlierBuildWritingAndCopyingTheLog", false, earlier_build_writes},
                                           Case{"Nothing", false, nothing}),
                         [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

TEST(WriteStamp, DecodesOnlyALeafPageOfItsOneRow) {
  std::vector<unsigned char> page(4096, 0);
  EXPECT_EQ(decode_write_stamp(page), std::nullopt);
  // A leaf table page with one cell at 4000: payload 3 + 2 bytes, row id 1,
  // header (3, NULL, 2-byte integer), 0x0102.
  page[0] = 13;
  page[4] = 1;
  page[8] = 4000 >> 8;
  page[9] = 4000 & 0xff;
  const unsigned char cell[] = {5, 1, 3, 0, 2, 0x01, 0x02};
  std::copy(std::begin(cell), std::end(cell), page.begin() + 4000);
  EXPECT_EQ(decode_write_stamp(page), 0x0102);
  page[4001] = 2;  // another row
  EXPECT_EQ(decode_write_stamp(page), std::nullopt);
  page[4001] = 1;
  page[4004] = 7;  // a float
  EXPECT_EQ(decode_write_stamp(page), std::nullopt);
  page[4004] = 2;
  page[4] = 2;  // two cells
  EXPECT_EQ(decode_write_stamp(page), std::nullopt);
}

}  // namespace
}  // namespace storage
