#pragma once
// The shared fixture of the store's tests: a temporary data directory with a
// "companies" folder, a fake monotonic clock for the edit-lock leases, and a
// freshly created company file.
//
//   class MyTest : public storage::testing::StoreFixture {};
//   TEST_F(MyTest, Something) {
//     store->lock(engine::Lock::Company{}, "asha");
//     clock.advance(std::chrono::seconds(180));
//     auto n = storage::StoreTestAccess::transaction(*store, [](storage::Conn& c) {
//       return storage::query_int(c, "SELECT COUNT(*) FROM groups");
//     });
//   }

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/tax_id.hpp"
#include "storage/store.hpp"

namespace storage {

// Reaches the store's private transaction frame from tests.
struct StoreTestAccess {
  template <class F>
  static auto transaction(Store& s, F&& body) {
    return s.transaction(std::forward<F>(body));
  }
  // How many copies of the log the store's copier thread made (log_copier.hpp).
  static int log_copies(Store& s);
  // The reader a statement opens beside the store's transaction on `c`.
  static BooksResult<std::optional<Conn>> open_reader(Store& s, Conn& c) { return s.open_reader(c); }
};

namespace testing {

namespace fs = std::filesystem;

// A folder of its own for each test, removed afterwards.
class TempDir {
 public:
  TempDir() {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "qv-store-" + std::to_string(::getpid()) + "-";
    if (info) name += std::string(info->test_suite_name()) + "-" + info->name();
    for (char& ch : name)
      if (ch == '/') ch = '_';
    path_ = fs::temp_directory_path() / name;
    fs::remove_all(path_);
    fs::create_directories(path_);
  }
  ~TempDir() {
    std::error_code ec;
    fs::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

// A monotonic clock that moves only when told to. Copies of `source()` share
// its time.
class FakeClock {
 public:
  MonotonicClock source() const {
    auto t = ticks_;
    return [t] { return std::chrono::steady_clock::time_point(std::chrono::nanoseconds(t->load())); };
  }
  void advance(std::chrono::nanoseconds d) { ticks_->fetch_add(d.count()); }

 private:
  // Starts well after the clock's epoch, as a real steady clock would.
  std::shared_ptr<std::atomic<int64_t>> ticks_ =
      std::make_shared<std::atomic<int64_t>>(std::chrono::nanoseconds(std::chrono::hours(1000)).count());
};

// A decimal text the test writes; one that does not read fails the test.
inline core::Decimal dec(std::string_view text) {
  auto v = core::Decimal::parse(text);
  if (!v) ADD_FAILURE() << "not a decimal: " << text;
  return v ? *v : core::Decimal();
}
// An amount the test writes, known to read.
inline core::Decimal rupees(std::string_view text) { return *core::Decimal::parse(text); }
// A date the test writes, known to exist.
inline core::Date d(int y, unsigned m, unsigned day) { return *core::Date::from_ymd(y, m, day); }

inline std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

inline void write_file(const fs::path& p, std::string_view bytes) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// "Acme Traders" of Maharashtra, books from 1 April 2026.
inline core::company::Company sample_company() {
  return core::company::Company::new_("Acme Traders", *core::tax_id::StateCode::new_(27), 2026);
}

// A raw connection to a file, for looking inside it without the store.
inline sql::Db raw_open(const fs::path& p) {
  auto db = sql::Db::open(p, sql::OpenMode::ReadWrite);
  if (!db) ADD_FAILURE() << "cannot open " << p << ": " << db.error().message;
  return db ? std::move(*db) : sql::Db{};
}

// An integer read from a file (outside any store).
inline int64_t raw_int(const fs::path& p, std::string_view sql) {
  auto db = raw_open(p);
  auto v = db.query_int(sql);
  if (!v) ADD_FAILURE() << sql << ": " << v.error().message;
  return v && v->has_value() ? **v : -1;
}

// A text read from a file (outside any store); "<null>" for NULL.
inline std::string raw_text(const fs::path& p, std::string_view sql) {
  auto db = raw_open(p);
  auto v = db.query_text(sql);
  if (!v) ADD_FAILURE() << sql << ": " << v.error().message;
  return v && v->has_value() ? **v : "<null>";
}

class StoreFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(companies());
    auto s = Store::create_with(path(), sample_company(), "admin", std::nullopt, clock.source());
    ASSERT_TRUE(s) << s.error();
    store = *s;
  }

  fs::path companies() const { return dir.path() / "companies"; }
  fs::path path() const { return companies() / "acme-traders.ledger"; }

  // Runs `body` inside the store's transaction frame.
  template <class F>
  auto tx(F&& body) {
    return StoreTestAccess::transaction(*store, std::forward<F>(body));
  }

  // One integer read through the store.
  int64_t count(std::string_view sql) {
    auto v = tx([&](Conn& c) { return query_int(c, sql); });
    if (!v) ADD_FAILURE() << sql << ": " << v.error();
    return v ? *v : -1;
  }

  // The id of the group or voucher type of this name (a test failure when none).
  core::GroupId group_named(std::string_view name) {
    auto gs = store->groups();
    EXPECT_TRUE(gs) << gs.error();
    for (const auto& g : *gs)
      if (g.name == name) return g.id;
    ADD_FAILURE() << "no group " << name;
    return core::GroupId(0);
  }

  core::VoucherTypeId type_named(std::string_view name) {
    auto ts = store->voucher_types();
    EXPECT_TRUE(ts) << ts.error();
    for (const auto& t : *ts)
      if (t.name == name) return t.id;
    ADD_FAILURE() << "no voucher type " << name;
    return core::VoucherTypeId(0);
  }

  TempDir dir;
  FakeClock clock;
  std::shared_ptr<Store> store;
};

}  // namespace testing
}  // namespace storage
