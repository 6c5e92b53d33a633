// Company files written by the earlier database engine (SQLCipher 4.5.5 on
// SQLite 3.42.0) open, read and take vouchers under the engine built now.
//
// The two files in testdata/ were made with that build and are never written
// here (each test works on a copy). Both hold the same books: "Acme Traders"
// (Maharashtra, books from 1 April 2026) with the ledgers Cash, Capital, HDFC
// Bank, Rent and Sales, and four vouchers posted by "asha":
//   Receipt 1  2026-04-01  Cash 50,000.00 Dr, Capital Cr
//   Contra 1   2026-04-02  HDFC Bank 30,000.00 Dr, Cash Cr
//   Payment 1  2026-04-05  Rent 12,500.50 Dr, HDFC Bank Cr
//   Receipt 2  2026-04-10  Cash 8,420.75 Dr, Sales Cr
// The second file is protected by the Vault password "older build's vault".

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "storage/file/vault.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage {
namespace {

using core::Decimal;
using testing::TempDir;
namespace fs = std::filesystem;

const fs::path kTestData = QV_STORAGE_TESTDATA;
constexpr std::string_view kVaultPassword = "older build's vault";

core::Date on(std::string_view iso) { return *core::Date::parse_iso(iso); }
Decimal amount(std::string_view text) { return *Decimal::parse(text); }

// Everything written to standard error (file descriptor 2) while `body` runs.
template <class F>
std::string stderr_of(F&& body) {
  std::fflush(stderr);
  char name[] = "/tmp/qv-stderr-XXXXXX";
  const int capture = ::mkstemp(name);
  EXPECT_GE(capture, 0);
  const int saved = ::dup(2);
  ::dup2(capture, 2);
  body();
  std::fflush(stderr);
  ::dup2(saved, 2);
  ::close(saved);
  ::close(capture);
  std::string text = testing::slurp(name);
  ::unlink(name);
  return text;
}

struct EarlierFile {
  std::string name;  // the test's name
  std::string file;  // in testdata/
  std::optional<std::string> password;
};

std::ostream& operator<<(std::ostream& os, const EarlierFile& f) { return os << f.name; }

class EarlierFileTest : public ::testing::TestWithParam<EarlierFile> {
 protected:
  void SetUp() override { fs::copy_file(kTestData / GetParam().file, path()); }

  fs::path path() const { return dir.path() / "acme.ledger"; }

  std::optional<std::string_view> password() const {
    if (!GetParam().password) return std::nullopt;
    return std::string_view(*GetParam().password);
  }

  std::shared_ptr<Store> open() {
    auto store = Store::open_with(path(), password());
    EXPECT_TRUE(store) << store.error();
    return store ? *store : nullptr;
  }

  core::LedgerId ledger(Store& store, std::string_view name) {
    auto all = store.ledgers();
    EXPECT_TRUE(all) << all.error();
    if (all)
      for (const auto& l : *all)
        if (l.input.name == name) return l.id;
    ADD_FAILURE() << "no ledger " << name;
    return core::LedgerId{};
  }

  Decimal balance(Store& store, std::string_view name) {
    auto b = store.ledger_balance(ledger(store, name), on("2027-03-31"));
    EXPECT_TRUE(b) << b.error();
    return b ? *b : Decimal{};
  }

  int64_t count(Store& store, std::string_view sql) {
    auto n = StoreTestAccess::transaction(store, [&](Conn& c) { return query_int(c, sql); });
    EXPECT_TRUE(n) << sql << ": " << n.error();
    return n ? *n : -1;
  }

  TempDir dir;
};

TEST_P(EarlierFileTest, OpensWithoutMigratingAndReadsItsBooks) {
  auto store = open();
  ASSERT_TRUE(store);
  EXPECT_EQ(count(*store, "PRAGMA user_version"), 4);
  // Opening wrote no audit row: no migration step and no seeding ran.
  EXPECT_EQ(count(*store, "SELECT COUNT(*) FROM audit_log WHERE action <> 'create'"), 0);

  auto company = store->company();
  ASSERT_TRUE(company) << company.error();
  EXPECT_EQ(company->name, "Acme Traders");

  auto vouchers = store->vouchers_between(on("2026-04-01"), on("2027-03-31"));
  ASSERT_TRUE(vouchers) << vouchers.error();
  std::vector<std::string> seen;
  for (const auto& v : *vouchers) seen.push_back(v.number + " " + v.draft.narration);
  EXPECT_EQ(seen,
            (std::vector<std::string>{"1 capital brought in", "1 cash deposited", "1 April rent", "2 counter sales"}));

  EXPECT_EQ(balance(*store, "Cash"), amount("28420.75"));
  EXPECT_EQ(balance(*store, "HDFC Bank"), amount("17499.50"));
  EXPECT_EQ(balance(*store, "Rent"), amount("12500.50"));
  EXPECT_EQ(balance(*store, "Capital"), amount("-50000.00"));
  auto mismatches = store->verify();
  ASSERT_TRUE(mismatches) << mismatches.error();
  EXPECT_TRUE(mismatches->empty());
}

TEST_P(EarlierFileTest, TakesANewVoucherThatReadsBackAfterReopening) {
  {
    auto store = open();
    ASSERT_TRUE(store);
    core::voucher::VoucherDraft d;
    d.voucher_type = [&] {
      auto types = store->voucher_types();
      if (types)
        for (const auto& t : *types)
          if (t.name == "Payment") return t.id;
      return core::VoucherTypeId{};
    }();
    d.date = on("2026-04-15");
    d.narration = "stationery";
    d.entries = {{ledger(*store, "Rent"), amount("1000.00"), {}, {}},
                 {ledger(*store, "Cash"), amount("-1000.00"), {}, {}}};
    auto posted = store->post_voucher(d, "ravi");
    ASSERT_TRUE(posted) << posted.error();
    EXPECT_EQ(posted->number, "2");
  }

  auto store = open();
  ASSERT_TRUE(store);
  auto vouchers = store->vouchers_between(on("2026-04-15"), on("2026-04-15"));
  ASSERT_TRUE(vouchers) << vouchers.error();
  ASSERT_EQ(vouchers->size(), 1u);
  EXPECT_EQ(vouchers->front().draft.narration, "stationery");
  EXPECT_EQ(balance(*store, "Cash"), amount("27420.75"));
  auto mismatches = store->verify();
  ASSERT_TRUE(mismatches) << mismatches.error();
  EXPECT_TRUE(mismatches->empty());
  store.reset();

  // A protected file stays encrypted after the new engine wrote to it.
  EXPECT_EQ(vault::is_vault(path()), GetParam().password.has_value());
}

INSTANTIATE_TEST_SUITE_P(Files, EarlierFileTest,
                         ::testing::Values(EarlierFile{"Plain", "sqlcipher-4.5.5-plain.ledger", std::nullopt},
                                           EarlierFile{"Vault", "sqlcipher-4.5.5-vault.ledger",
                                                       std::string(kVaultPassword)}),
                         [](const auto& info) { return info.param.name; });

// A wrong or missing Vault password is refused as before, and the engine
// prints nothing about it: its complaint must not reach the desktop's or the
// server's output.
TEST(EarlierVaultFile, AWrongPasswordIsRefusedWithoutAWordOnStandardError) {
  TempDir dir;
  const auto path = dir.path() / "acme.ledger";
  fs::copy_file(kTestData / "sqlcipher-4.5.5-vault.ledger", path);
  struct Try {
    std::optional<std::string_view> password;
    std::string_view error;
  };
  for (const Try& t : {Try{"not the password", vault::kWrongPassword}, Try{std::nullopt, vault::kProtected},
                       Try{"older build's vault ", vault::kWrongPassword}}) {
    std::optional<BooksResult<std::shared_ptr<Store>>> opened;
    const std::string printed = stderr_of([&] { opened.emplace(Store::open_with(path, t.password)); });
    ASSERT_FALSE(*opened) << t.password.value_or("<none>");
    EXPECT_EQ(opened->error(), BooksError::locked(std::string(t.error)));
    EXPECT_EQ(printed, "") << t.password.value_or("<none>");
  }
  // The same holds for a raw connection given a wrong key, before any store.
  const std::string printed = stderr_of([&] {
    auto db = sql::Db::open(path, sql::OpenMode::ReadWrite);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->key("wrong"));
    EXPECT_FALSE(db->query_int("SELECT COUNT(*) FROM sqlite_master"));
  });
  EXPECT_EQ(printed, "");
  // The file is untouched by the refused tries.
  EXPECT_EQ(testing::slurp(path), testing::slurp(kTestData / "sqlcipher-4.5.5-vault.ledger"));
}

}  // namespace
}  // namespace storage
