// Opening a company file that must exist, and the store's own backup.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "storage/file/backup.hpp"
#include "storage/store.hpp"
#include "storage/store_fixture_test.hpp"

namespace fs = std::filesystem;

namespace storage {
namespace {

using testing::slurp;

// The error must be of the Storage kind, and the path must still be absent afterwards: a plain
// SQLite open would create the file it was asked for.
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
    // The result is dropped at the end of this block, so the name checked below comes from a fresh
    // open of the file.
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
  // Read after the backup has run, so the restored copy is compared with the file as the backup
  // left it.
  const std::string original = slurp(path);

  auto restored = vault::restore(*file, dir.path() / "restored");
  ASSERT_TRUE(restored) << restored.error().text();
  EXPECT_EQ(slurp(restored->path), original);
}

}  // namespace
}  // namespace storage

namespace storage {
namespace {

// Reads bytes 68 to 71 as a big-endian number, the place and order in which SQLite's file header
// keeps application_id: 00 00 01 02 gives 258. A file under 72 bytes gives 0, the same as one with
// no identity.
uint32_t header_bytes_68(const fs::path& p) {
  const std::string bytes = slurp(p);
  if (bytes.size() < 72) return 0;
  // Plain char may be signed; without the unsigned step a byte such as 0x80 would widen to
  // 0xFFFFFF80 and spoil the bytes above it.
  auto b = [&](std::size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(bytes[i])); };
  return (b(68) << 24) | (b(69) << 16) | (b(70) << 8) | b(71);
}

core::company::Company acme() { return core::company::Company::new_("Acme", *core::tax_id::StateCode::new_(29), 2026); }

TEST(StoreIdentity, AFileGetsARandomIdentityInItsOwnHeaderAtCreationAndAtItsFirstOpen) {
  testing::TempDir dir;
  const auto a = dir.path() / "a.ledger", b = dir.path() / "b.ledger";
  uint32_t id_a = 0;
  {
    auto made = Store::create_with(a, acme(), "asha", std::nullopt);
    ASSERT_TRUE(made) << made.error().text();
    id_a = (*made)->identity();
    EXPECT_NE(id_a, 0u);
    EXPECT_EQ((*made)->header_identity(), id_a);  // in the file itself, not only in the log
    EXPECT_EQ(header_bytes_68(a), id_a);
    ASSERT_TRUE(Store::create_with(b, acme(), "asha", std::nullopt));
  }
  EXPECT_NE(header_bytes_68(b), id_a);
  // Kept across opens; a file of an older build (no identity) gets one, the
  // schema version stays.
  EXPECT_EQ((*Store::open_existing(a, std::nullopt))->identity(), id_a);
  {
    // This connection ends with the block. In WAL mode SQLite copies the log into the main file
    // when the last connection closes, and the raw read below sees only the main file.
    auto conn = sql::Db::open(b, sql::OpenMode::CompanyFile);
    ASSERT_TRUE(conn);
    // Zero is SQLite's default application_id, so b now looks like a file that was never given
    // one.
    ASSERT_TRUE(conn->exec("PRAGMA application_id = 0"));
  }
  EXPECT_EQ(header_bytes_68(b), 0u);
  auto reopened = Store::open_existing(b, std::nullopt);
  ASSERT_TRUE(reopened) << reopened.error().text();
  EXPECT_NE((*reopened)->identity(), 0u);
  EXPECT_EQ(header_bytes_68(b), (*reopened)->identity());
  auto conn = sql::Db::open(b, sql::OpenMode::CompanyFile);
  EXPECT_EQ(conn->query_int("PRAGMA user_version")->value_or(-1), 4);
}

// SQLite names its log after the path it opened, so one file under two names could get two
// separate logs. Both names and both ways of opening must therefore refuse.
TEST(StoreIdentity, AFileWithASecondNameIsRefusedAndLeftAsItWas) {
  testing::TempDir dir;
  const auto a = dir.path() / "a.ledger", hard = dir.path() / "hard.ledger";
  ASSERT_TRUE(Store::create_with(a, acme(), "asha", std::nullopt));
  fs::create_hard_link(a, hard);
  const std::string before = slurp(a);
  for (const auto& name : {a, hard}) {
    for (auto opened : {Store::open_with(name, std::nullopt), Store::open_existing(name, std::nullopt)}) {
      ASSERT_FALSE(opened);
      EXPECT_EQ(opened.error(), engine::BooksError::storage(std::string(kHardLinkText)));
    }
  }
  EXPECT_EQ(slurp(a), before);
  EXPECT_FALSE(fs::exists(dir.path() / "a.ledger-wal"));
  // With one name left the same file opens again, so the refusal hangs on the link count and
  // leaves no mark behind.
  fs::remove(hard);
  EXPECT_TRUE(Store::open_existing(a, std::nullopt));
}

}  // namespace
}  // namespace storage
