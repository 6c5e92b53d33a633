// Hostile Vault passwords: a lone quote and passwords of 4 KiB, set on a
// company file and then used to open it. A refused password leaves the file
// byte for byte as it was; an accepted one opens the books unchanged and
// nothing else does; nothing is left in the folder but the company file.

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

#include "storage/file/vault.hpp"
#include "storage/store.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage {
namespace {

namespace fs = std::filesystem;
using engine::BooksError;
using testing::sample_company;
using testing::slurp;
using testing::TempDir;

std::set<std::string> entries(const fs::path& dir) {
  std::set<std::string> out;
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

// What a reader sees of the books: the company's name and the ledgers' names.
std::string books_of(Store& s) {
  auto c = s.company();
  auto ls = s.ledgers();
  if (!c || !ls) return "<unreadable>";
  std::string out = c->name;
  for (const auto& l : *ls) out += "|" + l.input.name;
  return out;
}

std::string repeat_to(std::string_view unit, std::size_t bytes) {
  std::string s;
  while (s.size() + unit.size() <= bytes) s += unit;
  s.append(bytes - s.size(), 'x');
  return s;
}

class HostilePassword : public ::testing::Test {
 protected:
  void SetUp() override {
    auto s = Store::create_with(path(), sample_company(), "admin", std::nullopt);
    ASSERT_TRUE(s) << s.error();
    books = books_of(**s);
  }
  fs::path path() const { return dir.path() / "acme.ledger"; }
  TempDir dir;
  std::string books;
};

TEST_F(HostilePassword, ALoneQuoteIsTooShortAndTouchesNothing) {
  const std::string before = slurp(path());
  const auto listed = entries(dir.path());
  auto r = vault::set_vault_password(path(), std::nullopt, "'");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error(), BooksError::conflict(std::string(vault::kPasswordTooShort)));
  EXPECT_EQ(slurp(path()), before);
  EXPECT_EQ(entries(dir.path()), listed);

  // Offered to a plain file it is a wrong key, and the file stays as it was.
  auto opened = Store::open_with(path(), "'");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error(), BooksError::locked(std::string(vault::kWrongPassword)));
  EXPECT_EQ(slurp(path()), before);
  EXPECT_EQ(entries(dir.path()), listed);
}

TEST_F(HostilePassword, QuotesLongAndOddPasswordsProtectTheFileExactly) {
  struct Case {
    const char* name;
    std::string password;
    std::string near_miss;  // one that must not open it
  };
  const std::string kib_sql = repeat_to("'\\\"; --", 4096);
  const std::string kib_utf8 = repeat_to("\xe2\x82\xb9", 4096);  // the rupee sign, 3 bytes each
  const std::vector<Case> cases = {
      {"4 KiB of quotes and SQL", kib_sql, kib_sql.substr(0, 4095)},
      {"4 KiB of multi-byte characters", kib_utf8, kib_utf8.substr(0, 4093)},
      {"a NUL inside", std::string("pass\0word'!", 11), "pass"},
  };
  const fs::path plain = dir.path() / "plain.copy";
  fs::copy_file(path(), plain);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove(path());
    fs::copy_file(plain, path());
    auto set = vault::set_vault_password(path(), std::nullopt, c.password);
    ASSERT_TRUE(set) << set.error();
    EXPECT_TRUE(vault::is_vault(path()));
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"acme.ledger", "plain.copy"}));

    const std::string locked = slurp(path());
    for (const std::optional<std::string_view> wrong :
         {std::optional<std::string_view>(c.near_miss), std::optional<std::string_view>()}) {
      auto no = Store::open_with(path(), wrong);
      ASSERT_FALSE(no);
      EXPECT_TRUE(no.error().is<BooksError::Locked>()) << no.error();
      EXPECT_EQ(slurp(path()), locked);
    }
    {
      auto yes = Store::open_with(path(), c.password);
      ASSERT_TRUE(yes) << yes.error();
      EXPECT_EQ(books_of(**yes), books);
    }
    EXPECT_EQ(entries(dir.path()), (std::set<std::string>{"acme.ledger", "plain.copy"}));
  }
}

}  // namespace
}  // namespace storage
