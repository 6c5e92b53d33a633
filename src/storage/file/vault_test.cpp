// The Vault password of a company file: setting, changing and removing it with
// the books intact, the refusals, the re-key file, and telling an encrypted
// file from a plain one.

#include "storage/file/vault.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "storage/file/sha256.hpp"
#include "storage/store.hpp"
#include "storage/store_fixture_test.hpp"

namespace storage::vault {
namespace {

namespace fs = std::filesystem;
using engine::BooksError;
using testing::sample_company;
using testing::slurp;
using testing::TempDir;
using testing::write_file;

constexpr std::string_view kPassword = "correct horse";

// A new company file, keyed with `password` when one is given.
void make_company(const fs::path& p, std::optional<std::string_view> password) {
  auto s = Store::create_with(p, sample_company(), "admin", password);
  ASSERT_TRUE(s) << s.error();
}

// A connection to the file that reads with `password` (outside any store).
sql::Db open_keyed(const fs::path& p, std::optional<std::string_view> password) {
  // This mode does not create a missing file. When the open fails, the empty connection returned
  // answers false to `is_open()`, which `contents` checks; when only the unlocking fails, the
  // connection is still returned and the test is marked as failed.
  auto c = sql::Db::open(p, sql::OpenMode::ReadWrite);
  EXPECT_TRUE(c) << c.error().message;
  if (!c) return {};
  auto u = unlock(*c, password);
  EXPECT_TRUE(u) << u.error();
  return std::move(*c);
}

// What the books hold: the schema version and every row of every table (the
// rows of a table sorted, each column as text), read through a connection
// with the given password.
std::string contents(const fs::path& p, std::optional<std::string_view> password) {
  auto c = open_keyed(p, password);
  if (!c.is_open()) return "<cannot open>";
  std::string out = "version " + std::to_string(c.query_int("PRAGMA user_version").value().value_or(-1)) + "\n";
  std::vector<std::string> tables;
  {
    // The order by name keeps two dumps comparable even if the export creates the tables in
    // another order. The statement ends with this block, before the tables themselves are read.
    auto st = c.prepare("SELECT name FROM sqlite_master WHERE type = 'table' ORDER BY name");
    EXPECT_TRUE(st);
    while (st && st->step().value_or(false)) tables.push_back(st->text(0));
  }
  for (const auto& t : tables) {
    // The write stamp counts the openings and commits of the file, not books.
    if (t == "write_stamp") continue;
    // A table name cannot be a bound value, so it is put into the text as a quoted identifier.
    auto st = c.prepare("SELECT * FROM \"" + t + "\"");
    EXPECT_TRUE(st) << t;
    std::vector<std::string> rows;
    while (st && st->step().value_or(false)) {
      std::string row;
      // NULL is written out so that it differs from an empty text: the values 1, NULL and '' give
      // "1|NULL||".
      for (int i = 0; i < st->column_count(); ++i) row += (st->is_null(i) ? "NULL" : st->text(i)) + "|";
      rows.push_back(std::move(row));
    }
    // Without ORDER BY the rows may come in any order. Sorting removes that difference while
    // duplicates stay, and the count in the heading shows a lost row.
    std::sort(rows.begin(), rows.end());
    out += "table " + t + " (" + std::to_string(rows.size()) + ")\n";
    for (const auto& r : rows) out += "  " + r + "\n";
  }
  return out;
}

// The caller owns the store: where the result is used only inside an expectation, the store closes
// at the end of that statement.
BooksResult<std::shared_ptr<Store>> open(const fs::path& p, std::optional<std::string_view> password) {
  return Store::open_with(p, password);
}

// GoogleTest makes a new fixture object for each test, so each has a folder of its own. `path()`
// only names the file; nothing exists there until a test makes it, which the tests of a missing
// file rely on.
class VaultTest : public ::testing::Test {
 protected:
  fs::path path() const { return dir.path() / "acme.ledger"; }
  TempDir dir;
};

TEST_F(VaultTest, NewPasswordNeedsEightCharactersNotBytes) {
  make_company(path(), std::nullopt);
  const std::string before = slurp(path());
  struct Case {
    std::string password;
    bool accepted;
  };
  const std::vector<Case> cases = {
      {"1234567", false},
      {"", false},
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false},         // 7 characters, 14 bytes
      {"\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true},  // 8 two-byte characters
  };
  // The accepted password has to come last. It turns the file into a Vault file, after which a
  // call without the current password would be refused as locked and the bytes would no longer
  // equal `before`.
  for (const auto& c : cases) {
    auto r = set_vault_password(path(), std::nullopt, c.password);
    if (!c.accepted) {
      ASSERT_FALSE(r) << c.password;
      EXPECT_EQ(r.error(), BooksError::conflict("a Vault password needs at least 8 characters"));
      EXPECT_EQ(slurp(path()), before);
      // The length is checked before the temporary file is made, so a refusal leaves no trace of
      // one.
      EXPECT_FALSE(fs::exists(rekey_path(path())));
    } else {
      ASSERT_TRUE(r) << r.error();
      EXPECT_TRUE(is_vault(path()));
      EXPECT_TRUE(open(path(), c.password));
    }
  }
}

TEST_F(VaultTest, ShortPasswordIsRefusedBeforeAnyFileIsCreated) {
  auto r = set_vault_password(path(), std::nullopt, "short");
  ASSERT_FALSE(r);
  // The company file does not exist either, yet the answer is `Conflict` and not `Storage`: the
  // five characters are refused before the path is looked at.
  EXPECT_TRUE(r.error().is<BooksError::Conflict>());
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(VaultTest, SetChangeAndRemoveKeepTheBooks) {
  make_company(path(), std::nullopt);
  const std::string books = contents(path(), std::nullopt);
  // Makes sure the reference dump holds real books. Two dumps that both failed to open would be
  // equal, and the comparisons below would then prove nothing.
  ASSERT_NE(books.find("version 4"), std::string::npos) << books;
  ASSERT_NE(books.find("Acme Traders"), std::string::npos) << books;
  EXPECT_FALSE(is_vault(path()));

  // Set.
  {
    auto r = set_vault_password(path(), std::nullopt, kPassword);
    ASSERT_TRUE(r) << r.error();
  }
  EXPECT_TRUE(is_vault(path()));
  // One comparison covers the schema version, the list of tables and their rows. `contents` closes
  // its connection on return, as the next change of password requires.
  EXPECT_EQ(contents(path(), kPassword), books);
  {
    auto plain = open(path(), std::nullopt);
    ASSERT_FALSE(plain);
    EXPECT_EQ(plain.error(), BooksError::locked("this company is protected by a Vault password"));
    auto wrong = open(path(), "not the password");
    ASSERT_FALSE(wrong);
    EXPECT_EQ(wrong.error(), BooksError::locked("wrong Vault password"));
    // The store held here closes with the block, before the next change replaces the file
    // underneath.
    auto right = open(path(), kPassword);
    ASSERT_TRUE(right) << right.error();
  }

  // Change, to a password that would break SQL text if it were pasted in.
  const std::string quoted = "it's a \"secret\"; --'";
  {
    auto r = set_vault_password(path(), kPassword, quoted);
    ASSERT_TRUE(r) << r.error();
  }
  EXPECT_TRUE(is_vault(path()));
  EXPECT_EQ(contents(path(), quoted), books);
  {
    auto old = open(path(), kPassword);
    ASSERT_FALSE(old);
    EXPECT_EQ(old.error(), BooksError::locked("wrong Vault password"));
    EXPECT_TRUE(open(path(), quoted));
  }

  // Remove.
  {
    auto r = set_vault_password(path(), quoted, std::nullopt);
    ASSERT_TRUE(r) << r.error();
  }
  EXPECT_FALSE(is_vault(path()));
  // `is_vault` also answers false for a file that is short or unreadable, so the header itself is
  // compared to prove the file is a plain database again.
  EXPECT_EQ(slurp(path()).substr(0, 16), std::string(kPlainHeader));
  EXPECT_EQ(contents(path(), std::nullopt), books);
  EXPECT_TRUE(open(path(), std::nullopt));

  // Nothing of the change is left beside the file.
  EXPECT_FALSE(fs::exists(rekey_path(path())));
  // The copy is opened under its temporary name while in WAL mode, so a log of that name could
  // have been left behind.
  EXPECT_FALSE(fs::exists(dir.path() / "acme.ledger.rekey-wal"));
}

TEST_F(VaultTest, CopyKeepsSchemaVersionAndWriteAheadLogging) {
  make_company(path(), std::nullopt);
  {
    auto r = set_vault_password(path(), std::nullopt, kPassword);
    ASSERT_TRUE(r) << r.error();
  }
  // A bare connection reads what the copy itself carries; opening a store might set these values
  // before they could be looked at. The export transfers neither of them, so `set_vault_password`
  // has to write both into the copy.
  auto c = open_keyed(path(), kPassword);
  EXPECT_EQ(c.query_int("PRAGMA user_version").value(), 4);
  EXPECT_EQ(c.query_text("PRAGMA journal_mode").value(), "wal");
}

TEST_F(VaultTest, OpeningTheChangedFileRunsNoMigration) {
  make_company(path(), std::nullopt);
  const std::string books = contents(path(), std::nullopt);
  {
    auto r = set_vault_password(path(), std::nullopt, kPassword);
    ASSERT_TRUE(r) << r.error();
  }
  // A copy without the schema version would have its migration steps run
  // again on opening, over tables that already exist.
  {
    auto s = open(path(), kPassword);
    ASSERT_TRUE(s) << s.error();
  }
  // The opening above may alter the write stamp, which the dump leaves out; the rest must be as it
  // was before the password was set.
  EXPECT_EQ(contents(path(), kPassword), books);
}

TEST_F(VaultTest, WrongOrMissingCurrentPasswordLeavesTheFileAlone) {
  make_company(path(), kPassword);
  const std::string before = slurp(path());
  const std::string digest = sha256_hex(before);

  // The new password is long enough, so the refusal can come only from trying the current one.
  auto wrong = set_vault_password(path(), "not the password", "another password");
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error(), BooksError::locked("wrong Vault password"));

  auto missing = set_vault_password(path(), std::nullopt, "another password");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(), BooksError::locked("this company is protected by a Vault password"));

  // With no new password there is no length to check, but removal still needs the current password
  // and is refused like a change.
  auto remove = set_vault_password(path(), std::nullopt, std::nullopt);
  ASSERT_FALSE(remove);
  EXPECT_EQ(remove.error(), BooksError::locked("this company is protected by a Vault password"));

  // Only the company file is compared. The temporary file is made before the current password is
  // tried, and after a refusal it can stay until the next attempt clears it. Comparing digests
  // keeps the message of a failure short.
  EXPECT_EQ(sha256_hex(slurp(path())), digest);
  EXPECT_TRUE(open(path(), kPassword));
}

TEST_F(VaultTest, StaleRekeyFilesOfAnEarlierAttemptAreReplaced) {
  make_company(path(), std::nullopt);
  const std::string books = contents(path(), std::nullopt);
  // Neither leftover is a database. If this one stayed, the exclusive creation of the new copy
  // would fail and the attach would meet this text instead of an empty file; the log beside it
  // must go too.
  write_file(rekey_path(path()), "left over from an interrupted attempt");
  write_file(dir.path() / "acme.ledger.rekey-wal", std::string(4096, 'x'));
  {
    auto r = set_vault_password(path(), std::nullopt, kPassword);
    ASSERT_TRUE(r) << r.error();
  }
  EXPECT_EQ(contents(path(), kPassword), books);
  EXPECT_FALSE(fs::exists(rekey_path(path())));
  EXPECT_FALSE(fs::exists(dir.path() / "acme.ledger.rekey-wal"));
}

TEST_F(VaultTest, RekeyPathReplacesTheExtension) {
  EXPECT_EQ(rekey_path("/d/acme.ledger"), fs::path("/d/acme.ledger.rekey"));
  EXPECT_EQ(rekey_path("/d/acme.db"), fs::path("/d/acme.ledger.rekey"));
  // A name without an extension gets one added, and the dot before "ledger.rekey" is put in by
  // `replace_extension`.
  EXPECT_EQ(rekey_path("/d/acme"), fs::path("/d/acme.ledger.rekey"));
}

TEST_F(VaultTest, FileNameThatIsNotUtf8IsUsedByteForByte) {
  // The byte 0xFF never occurs in UTF-8, so any step that passed the name through a text
  // conversion would end up at a different file.
  const fs::path odd = dir.path() / "acme\xFF.ledger";
  make_company(odd, std::nullopt);
  const std::string books = contents(odd, std::nullopt);
  {
    auto r = set_vault_password(odd, std::nullopt, kPassword);
    ASSERT_TRUE(r) << r.error();
  }
  EXPECT_TRUE(is_vault(odd));
  EXPECT_EQ(contents(odd, kPassword), books);
  // Only the company file is left: no copy under a repaired name.
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(dir.path())) names.push_back(e.path().filename().native());
  // The whole listing is compared, so a temporary file or a side file left behind would fail here
  // too.
  EXPECT_EQ(names, std::vector<std::string>{"acme\xFF.ledger"});
}

TEST_F(VaultTest, MissingFileIsAnErrorAndCreatesNothing) {
  auto r = set_vault_password(path(), std::nullopt, kPassword);
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().is<BooksError::Storage>()) << r.error();
  // The check that the company file exists comes before the temporary file is created; in the
  // other order an empty copy would be left in the folder.
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

TEST_F(VaultTest, AFileThatIsNoDatabaseAnswersAsAProtectedOne) {
  // The bytes lack the plain header, and without the right key an encrypted file looks just the
  // same. The answer therefore depends only on whether a password was given.
  write_file(path(), std::string(8192, 'z'));
  auto none = open(path(), std::nullopt);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), BooksError::locked("this company is protected by a Vault password"));
  auto some = open(path(), kPassword);
  ASSERT_FALSE(some);
  EXPECT_EQ(some.error(), BooksError::locked("wrong Vault password"));
  // The current password is tried before anything is exported, so such a file is never taken for a
  // plain database and encrypted.
  auto change = set_vault_password(path(), std::nullopt, kPassword);
  ASSERT_FALSE(change);
  EXPECT_EQ(change.error(), BooksError::locked("this company is protected by a Vault password"));
}

TEST_F(VaultTest, IsVaultLooksAtTheFirstSixteenBytes) {
  struct Case {
    std::string name;
    std::optional<std::string> bytes;  // none: no such file
    bool vault;
  };
  // The cases lie around the limit of 16 bytes: ten are too few to judge and give false, exactly
  // sixteen are compared. "SQLite format 3!" has sixteen characters and differs from the header
  // only in the last, which is enough for true.
  const std::vector<Case> cases = {
      {"missing", std::nullopt, false},
      {"empty", std::string(), false},
      {"ten bytes", std::string(10, 'q'), false},
      {"plain header only", std::string(kPlainHeader), false},
      {"plain header and more", std::string(kPlainHeader) + std::string(100, '\0'), false},
      {"header without its zero byte", std::string("SQLite format 3!"), true},
      {"sixteen other bytes", std::string(16, '\x7f'), true},
  };
  for (const auto& c : cases) {
    const fs::path p = dir.path() / (c.name + ".ledger");
    if (c.bytes) write_file(p, *c.bytes);
    EXPECT_EQ(is_vault(p), c.vault) << c.name;
  }
  // A folder can be opened for reading but not read, so this reaches the failure of the read
  // itself; the missing file above already fails at the open.
  EXPECT_FALSE(is_vault(dir.path()));  // a folder cannot be read
}

}  // namespace
}  // namespace storage::vault
