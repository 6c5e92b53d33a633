// Opening a company file that must exist, and the store's own backup.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "storage/backup.hpp"
#include "storage/store.hpp"
#include "storage/store_fixture_test.hpp"

namespace fs = std::filesystem;

namespace storage {
namespace {

std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(StoreOpenExisting, AMissingFileIsRefusedAndNotCreated) {
  testing::TempDir dir;
  const auto path = dir.path() / "absent.ledger";
  auto opened = Store::open_existing(path, std::nullopt);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().is<engine::BooksError::Storage>()) << opened.error().text();
  EXPECT_FALSE(fs::exists(path));
}

TEST(StoreOpenExisting, OpensACompanyMadeBefore) {
  testing::TempDir dir;
  const auto path = dir.path() / "acme.ledger";
  {
    auto made = Store::create_with(path, core::company::Company::new_("Acme", *core::tax_id::StateCode::new_(29), 2026),
                                   "asha", std::nullopt);
    ASSERT_TRUE(made) << made.error().text();
  }
  auto opened = Store::open_existing(path, std::nullopt);
  ASSERT_TRUE(opened) << opened.error().text();
  auto company = (*opened)->company();
  ASSERT_TRUE(company) << company.error().text();
  EXPECT_EQ(company->name, "Acme");
}

TEST(StoreBackup, WritesAFileThatRestoresByteForByte) {
  testing::TempDir dir;
  const auto path = dir.path() / "acme.ledger";
  auto made = Store::create_with(path, core::company::Company::new_("Acme", *core::tax_id::StateCode::new_(29), 2026),
                                 "asha", std::nullopt);
  ASSERT_TRUE(made) << made.error().text();
  auto file = (*made)->backup(dir.path() / "backups");
  ASSERT_TRUE(file) << file.error().text();
  EXPECT_EQ(file->extension(), ".qvbk");
  const std::string original = slurp(path);

  auto restored = vault::restore(*file, dir.path() / "restored");
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(slurp(restored->path), original);
}

}  // namespace
}  // namespace storage
