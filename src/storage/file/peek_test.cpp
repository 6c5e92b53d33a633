// Reading a company file's record without changing the file: each kind of
// file a companies folder may hold gives its answer, and afterwards the file is
// byte-identical and no side file has appeared.

#include "storage/file/peek.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <set>
#include <string>

#include "storage/file/vault.hpp"
#include "storage/store.hpp"
#include "storage/store_fixture_test.hpp"

namespace fs = std::filesystem;

namespace storage {
namespace {

using testing::slurp;

// Takes only the entries directly in the folder, without going into subfolders. A set makes two
// listings comparable whatever order the directory is read in, and a side file such as
// "x.ledger-wal" shows up as one more name.
std::set<std::string> names_in(const fs::path& dir) {
  std::set<std::string> names;
  for (const auto& e : fs::directory_iterator(dir)) names.insert(e.path().filename().string());
  return names;
}

core::company::Company acme() { return core::company::Company::new_("Acme", *core::tax_id::StateCode::new_(29), 2026); }

// The store closes when `made` goes out of scope, so the file is free for the next step. A failed
// ASSERT leaves only this helper, not the case that called it; the test looks for that failure
// afterwards.
void make_company(const fs::path& path) {
  auto made = Store::create_with(path, acme(), "asha", std::nullopt);
  ASSERT_TRUE(made) << made.error().text();
}

void write_bytes(const fs::path& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// Works on a bare connection instead of a store, so it can leave a file in states a store would
// not make, such as another program's tables or a future schema version. The mode creates the file
// when it is missing, which the foreign database cases need.
void run_sql(const fs::path& path, std::string_view sql) {
  auto conn = sql::Db::open(path, sql::OpenMode::ReadWriteCreate);
  ASSERT_TRUE(conn) << conn.error().message;
  auto done = conn->exec(sql);
  ASSERT_TRUE(done) << done.error().message;
}

// What a peek must answer: the company's name, or an error of one variant
// with its text (empty: any text).
struct Answer {
  std::string name;
  // `std::variant_npos` is the index of no real alternative, so it can stand for success: an
  // answer written as {"Acme"} expects a company of that name and no error.
  std::size_t error = std::variant_npos;
  std::string text;
};

struct Case {
  std::string label;
  // Writes "x.ledger" (and whatever else) into the folder; may keep something
  // open for the duration of the peek.
  std::function<std::shared_ptr<void>(const fs::path& dir, const fs::path& file)> make;
  std::optional<std::string> password;
  Answer answer;
};

// Positions of the alternatives inside the error's variant, compared with `index()` below. They
// must change together with the order of those alternatives.
constexpr std::size_t kNotFound = 3, kConflict = 4, kLocked = 7;

std::shared_ptr<void> nothing_open() { return nullptr; }

const Case kCases[] = {
    {"Company",
     [](const fs::path&, const fs::path& f) {
       make_company(f);
       return nothing_open();
     },
     std::nullopt,
     {"Acme"}},
    {"CompanyOpenInAStore",
     [](const fs::path&, const fs::path& f) -> std::shared_ptr<void> {
       make_company(f);
       // With a store open the log exists, so the peek takes its other way: a read through the log
       // instead of an immutable read of the file alone.
       auto store = Store::open_existing(f, std::nullopt);
       EXPECT_TRUE(store);
       // A change still in the write-ahead log must be seen.
       auto c = acme();
       c.name = "Acme Traders";
       EXPECT_TRUE((*store)->alter_company(c, "asha"));
       // The caller keeps this pointer during the peek. If the store closed here, SQLite would
       // copy the log into the file and the case would test no more than "Company" does.
       return *store;
     },
     std::nullopt,
     {"Acme Traders"}},
    {"VaultCompanyWithItsPassword",
     [](const fs::path&, const fs::path& f) {
       make_company(f);
       EXPECT_TRUE(vault::set_vault_password(f, std::nullopt, "s3cret-pass"));
       return nothing_open();
     },
     "s3cret-pass",
     {"Acme"}},
    {"VaultCompanyWithoutPassword",
     [](const fs::path&, const fs::path& f) {
       make_company(f);
       EXPECT_TRUE(vault::set_vault_password(f, std::nullopt, "s3cret-pass"));
       return nothing_open();
     },
     std::nullopt,
     {"", kLocked, std::string(vault::kProtected)}},
    {"VaultCompanyWithAWrongPassword",
     [](const fs::path&, const fs::path& f) {
       make_company(f);
       EXPECT_TRUE(vault::set_vault_password(f, std::nullopt, "s3cret-pass"));
       return nothing_open();
     },
     "wrong-pass",
     {"", kLocked, std::string(vault::kWrongPassword)}},
    {"ForeignDatabase",
     [](const fs::path&, const fs::path& f) {
       run_sql(f, "CREATE TABLE notes (id INTEGER PRIMARY KEY, body TEXT); INSERT INTO notes (body) VALUES ('hi');");
       return nothing_open();
     },
     std::nullopt,
     {"", kNotFound, "company 0 not found"}},
    {"ForeignDatabaseInWalMode",
     [](const fs::path&, const fs::path& f) {
       // WAL mode is recorded in the file itself and outlasts this connection, so an ordinary read
       // could create side files. The table named company does not make it a company file: the
       // schema version is still 0, and that is refused before any table is looked for.
       run_sql(f, "PRAGMA journal_mode = WAL; CREATE TABLE company (id INTEGER PRIMARY KEY, data TEXT);");
       return nothing_open();
     },
     std::nullopt,
     {"", kNotFound, "company 0 not found"}},
    {"EmptyFile",
     [](const fs::path&, const fs::path& f) {
       // SQLite reads a file of zero bytes as an empty database, so this one passes the unlocking
       // and is refused for its version 0, unlike the text file below.
       write_bytes(f, "");
       return nothing_open();
     },
     std::nullopt,
     {"", kNotFound, "company 0 not found"}},
    // A file that is no database cannot be told from an encrypted one.
    {"TextFile",
     [](const fs::path&, const fs::path& f) {
       write_bytes(f, "these are not the books you are looking for\n");
       return nothing_open();
     },
     std::nullopt,
     {"", kLocked, std::string(vault::kProtected)}},
    {"SchemaWithoutCompany",
     [](const fs::path&, const fs::path& f) -> std::shared_ptr<void> {
       // Opening makes the schema without a company row, so version and table are both there and
       // the count of rows with id 1 decides the answer.
       EXPECT_TRUE(Store::open_with(f, std::nullopt));
       return nullptr;
     },
     std::nullopt,
     {"", kNotFound, "company 0 not found"}},
    {"NewerFile",
     [](const fs::path&, const fs::path& f) {
       make_company(f);
       // The company row is still intact; the version is checked before the row is read, so the
       // answer is the conflict and not the name.
       run_sql(f, "PRAGMA user_version = 99");
       return nothing_open();
     },
     std::nullopt,
     {"", kConflict, "this file was created by a newer version of Quorvantis"}},
    {"SymbolicLinkToACompany",
     [](const fs::path& dir, const fs::path& f) {
       fs::create_directory(dir / "elsewhere");
       make_company(dir / "elsewhere" / "real.ledger");
       // The target is a good company file, so only the refusal to follow links can give this
       // answer.
       fs::create_symlink(dir / "elsewhere" / "real.ledger", f);
       return nothing_open();
     },
     std::nullopt,
     {"", kNotFound, "company 0 not found"}},
    {"Folder",
     [](const fs::path&, const fs::path& f) {
       fs::create_directory(f);
       return nothing_open();
     },
     std::nullopt,
     {"", kNotFound, "company 0 not found"}},
    {"Missing",
     [](const fs::path&, const fs::path&) { return nothing_open(); },
     std::nullopt,
     {"", kNotFound, "company 0 not found"}},
};

class PeekCompany : public ::testing::TestWithParam<Case> {};

TEST_P(PeekCompany, AnswersAndLeavesTheFileAsItWas) {
  const Case& c = GetParam();
  testing::TempDir dir;
  const fs::path file = dir.path() / "x.ledger";
  // Declared after `dir` and so destroyed before it: a store still open closes before the folder
  // object goes.
  auto keep = c.make(dir.path(), file);
  if (::testing::Test::HasFatalFailure()) return;

  const auto names_before = names_in(dir.path());
  // `symlink_status` does not follow links, so for the link, the folder and the missing file only
  // the names are compared.
  const bool regular = fs::is_regular_file(fs::symlink_status(file));
  const std::string bytes_before = regular ? slurp(file) : std::string();

  auto got = peek_company(file, c.password);
  if (c.answer.error == std::variant_npos) {
    ASSERT_TRUE(got) << got.error().debug();
    EXPECT_EQ(got->name, c.answer.name);
  } else {
    ASSERT_FALSE(got) << "read " << got->name;
    EXPECT_EQ(got.error().index(), c.answer.error) << got.error().debug();
    EXPECT_EQ(got.error().text(), c.answer.text);
  }

  // The side files of a store still open are in both listings, so a peek that removed them would
  // fail here as well as one that added some.
  EXPECT_EQ(names_in(dir.path()), names_before);
  if (regular) {
    // Copying the log into the file would change these bytes even though the company reads the
    // same.
    EXPECT_EQ(slurp(file), bytes_before);
  }
}

// GoogleTest builds the test names from the labels, which must therefore be unique and hold only
// letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(Files, PeekCompany, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return info.param.label; });

}  // namespace
}  // namespace storage
