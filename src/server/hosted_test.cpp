#include "server/hosted.hpp"

#include <gtest/gtest.h>

#include <thread>

#include "server/server_fixture_test.hpp"

namespace server {
namespace {

using engine::BooksError;
using testing::entries_of;
using testing::make_company;
using testing::TempDir;
using testing::write_file;

const BooksError kNoCompany = BooksError::not_found("company", 0);

TEST(Slug, LettersDigitsHyphenAndUnderscoreOnly) {
  for (const char* yes : {"a", "acme", "Acme-2025_b", "0", "-", "_x"}) EXPECT_TRUE(valid_slug(yes)) << yes;
  for (const char* no : {"", ".", "..", "a.b", "a b", "a/b", "a\\b", "caf\xc3\xa9", "a\nb", "%2e"})
    EXPECT_FALSE(valid_slug(no)) << no;
}

TEST(Hosted, AnInvalidOrMissingCompanyIsNotFoundAndNoFileIsMade) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  std::filesystem::create_directories(tmp.path() / "companies" / "folder.ledger");
  auto host = Hosted::new_(tmp.path(), "t");
  EXPECT_EQ(host->companies_dir(), tmp.path() / "companies");
  const auto before = entries_of(tmp.path() / "companies");
  for (const char* slug : {"", "..", "../companies/acme", "acme.ledger", "a b", "nobody", "ACME", "folder"}) {
    auto s = host->store(slug);
    ASSERT_FALSE(s.has_value()) << slug;
    EXPECT_EQ(s.error(), kNoCompany) << slug;
  }
  EXPECT_EQ(entries_of(tmp.path() / "companies"), before);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "acme.ledger"));
}

TEST(Hosted, ACompanyIsOpenedOnceAndStaysOpenButNotFoundWhenItsFileGoes) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  auto host = Hosted::new_(tmp.path(), "t");

  std::shared_ptr<storage::Store> a, b;
  std::thread t1([&] { a = host->store("acme").value_or(nullptr); });
  std::thread t2([&] { b = host->store("acme").value_or(nullptr); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(*host->store("acme"), a);

  std::filesystem::remove(tmp.path() / "companies" / "acme.ledger");
  auto gone = host->store("acme");
  ASSERT_FALSE(gone.has_value());
  EXPECT_EQ(gone.error(), kNoCompany);
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "companies" / "acme.ledger"));  // not made again
}

TEST(Hosted, AFileThatIsNoDatabaseIsLockedEveryTimeUntilReplaced) {
  TempDir tmp;
  const auto file = tmp.path() / "companies" / "v.ledger";
  write_file(file, std::string(4096, '\x5a'));
  auto host = Hosted::new_(tmp.path(), "t");
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto s = host->store("v");
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), BooksError::locked("this company is protected by a Vault password"));
  }
  std::filesystem::remove(file);
  make_company(tmp.path(), "v", "Vivid Books");
  EXPECT_TRUE(host->store("v").has_value());
}

TEST(Hosted, AMissingCompaniesFolderListsNothing) {
  TempDir tmp;
  EXPECT_TRUE(Hosted::new_(tmp.path() / "absent", "t")->companies().empty());
  EXPECT_TRUE(Hosted::new_(tmp.path(), "t")->companies().empty());
  EXPECT_FALSE(std::filesystem::exists(tmp.path() / "companies"));
}

TEST(Hosted, ListsLedgerFilesWithValidSlugsSortedByName) {
  TempDir tmp;
  const auto dir = tmp.path() / "companies";
  make_company(tmp.path(), "b", "Zeta");
  make_company(tmp.path(), "a", "alpha");
  make_company(tmp.path(), "m", "Mango");
  std::filesystem::rename(dir / "m.ledger", dir / "C.LEDGER");
  write_file(dir / "notes.txt", "not a company");
  make_company(tmp.path(), "mb", "My Books");
  std::filesystem::rename(dir / "mb.ledger", dir / "my books.ledger");
  write_file(dir / "v.ledger", std::string(4096, '\x33'));  // cannot be opened without a password
  std::filesystem::create_directories(dir / "x.ledger");

  auto host = Hosted::new_(tmp.path(), "t");
  auto list = host->companies();
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0], (remote::CompanyEntry{"b", "Zeta"}));
  EXPECT_EQ(list[1], (remote::CompanyEntry{"a", "alpha"}));
  EXPECT_EQ(list[2], (remote::CompanyEntry{"v", "v (Vault: open it on the server machine)"}));
  // Listing left the opened stores in the cache.
  EXPECT_TRUE(host->store("b").has_value());
}

TEST(Hosted, EqualNamesKeepTheFoldersOrder) {
  TempDir tmp;
  for (const char* slug : {"one", "two", "three"}) make_company(tmp.path(), slug, "Same Name");
  std::vector<std::string> folder_order;
  for (const auto& e : std::filesystem::directory_iterator(tmp.path() / "companies"))
    if (e.path().extension() == ".ledger") folder_order.push_back(e.path().stem().string());
  auto list = Hosted::new_(tmp.path(), "t")->companies();
  std::vector<std::string> slugs;
  for (const auto& e : list) slugs.push_back(e.slug);
  EXPECT_EQ(slugs, folder_order);
}

}  // namespace
}  // namespace server
