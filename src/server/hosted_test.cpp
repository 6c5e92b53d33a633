/*
 * Runs a Hosted over temporary data folders and checks which company files it will serve. A
 * typical test builds company files, creates the host, calls store() or companies(), and then
 * looks at the folder itself, since a refused request must leave no trace on disk. Several tests
 * change or replace a file while the host is alive, because a store once opened is kept and must
 * still follow what the file name now refers to. Tests that swap files let go of their own store
 * pointers first, so that only the host decides when the old store closes.
 */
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

// The one error for a bad slug, a missing file, a folder, a link and a file holding no company, so
// a caller can't tell these cases apart.
const BooksError kNoCompany = BooksError::not_found("company", 0);

TEST(Slug, LettersDigitsHyphenAndUnderscoreOnly) {
  for (const char* yes : {"a", "acme", "Acme-2025_b", "0", "-", "_x"}) EXPECT_TRUE(valid_slug(yes)) << yes;
  // The accented letter is two bytes outside ASCII, and "%2e" fails on its percent sign: the slug
  // is judged as it stands, with no decoding.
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
  // "../companies/acme" would lead back to an existing file if it were joined to the folder, so
  // only the slug rule can refuse it. "ACME" and "folder" pass that rule and fail later, on the
  // exact file name and on not being a regular file.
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
  // A failure becomes null here, so it is asserted after the joins, on the main thread. Each
  // thread writes its own pointer, which is read only once both have ended.
  std::thread t1([&] { a = host->store("acme").value_or(nullptr); });
  std::thread t2([&] { b = host->store("acme").value_or(nullptr); });
  t1.join();
  t2.join();
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a, b);
  EXPECT_EQ(*host->store("acme"), a);

  // Both a and b still hold the open store at this point, so the refusal below comes from looking
  // at the file again, not from the store having closed.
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
  // The second attempt shows that a failed open leaves nothing behind that changes the next
  // answer. The same host then opens the real company put under this name.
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
  // Here the data folder itself is absent; in the next line it exists but has no companies folder.
  // Neither call may create one.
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
  // "C" is a valid slug, yet the list below has no entry for it: the extension is matched in lower
  // case only.
  std::filesystem::rename(dir / "m.ledger", dir / "C.LEDGER");
  write_file(dir / "notes.txt", "not a company");
  make_company(tmp.path(), "mb", "My Books");
  std::filesystem::rename(dir / "mb.ledger", dir / "my books.ledger");
  write_file(dir / "v.ledger", std::string(4096, '\x33'));  // cannot be opened without a password
  std::filesystem::create_directories(dir / "x.ledger");

  auto host = Hosted::new_(tmp.path(), "t");
  auto list = host->companies();
  ASSERT_EQ(list.size(), 3u);
  // Names are compared byte by byte, so "Zeta" comes before "alpha" because upper case sorts
  // first, although the slugs b and a would give the reverse.
  EXPECT_EQ(list[0], (remote::CompanyEntry{"b", "Zeta"}));
  EXPECT_EQ(list[1], (remote::CompanyEntry{"a", "alpha"}));
  // A file that can't be opened is still listed, with its slug standing in for the name that can't
  // be read.
  EXPECT_EQ(list[2], (remote::CompanyEntry{"v", "v (Vault: open it on the server machine)"}));
  // Listing left the opened stores in the cache.
  EXPECT_TRUE(host->store("b").has_value());
}

TEST(Hosted, EqualNamesKeepTheFoldersOrder) {
  TempDir tmp;
  for (const char* slug : {"one", "two", "three"}) make_company(tmp.path(), slug, "Same Name");
  std::vector<std::string> folder_order;
  // The order of a directory iterator is unspecified, so the expected order is read from the
  // folder rather than written down. Equal names must keep it, which needs a stable sort.
  for (const auto& e : std::filesystem::directory_iterator(tmp.path() / "companies"))
    if (e.path().extension() == ".ledger") folder_order.push_back(e.path().stem().string());
  auto list = Hosted::new_(tmp.path(), "t")->companies();
  std::vector<std::string> slugs;
  for (const auto& e : list) slugs.push_back(e.slug);
  EXPECT_EQ(slugs, folder_order);
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// The names of the ledgers of a company file, read by a store of its own.
std::vector<std::string> ledger_names(const std::filesystem::path& file) {
  auto store = storage::Store::open_existing(file, std::nullopt);
  EXPECT_TRUE(store.has_value()) << store.error().text();
  std::vector<std::string> names;
  // EXPECT_TRUE records the failure but does not stop the function, so this return keeps the code
  // below from using a store that isn't there.
  if (!store) return names;
  auto ledgers = (*store)->ledgers();
  EXPECT_TRUE(ledgers.has_value());
  for (const auto& l : *ledgers) names.push_back(l.input.name);
  auto mismatches = (*store)->verify();
  EXPECT_TRUE(mismatches.has_value() && mismatches->empty());
  return names;
}

// Finds the group by name so that no test depends on its id. The fallback with group 1 only
// satisfies the return type after the failure is recorded, since a fatal assertion can't be used
// in a function that returns a value.
core::ledger::LedgerInput cash_ledger(storage::Store& store, std::string name) {
  auto groups = store.groups();
  EXPECT_TRUE(groups.has_value());
  for (const auto& g : *groups)
    if (g.name == "Cash-in-Hand") return core::ledger::LedgerInput::new_(std::move(name), g.id);
  ADD_FAILURE() << "no Cash-in-Hand";
  return core::ledger::LedgerInput::new_(std::move(name), core::GroupId{1});
}

TEST(Hosted, AReplacedCompanyFileIsServedAsTheNewOneAndARemovedOneIsNotFound) {
  struct Case {
    const char* name;
    bool replace;  // else remove
  };
  for (const Case c : {Case{"replaced", true}, Case{"removed", false}}) {
    SCOPED_TRACE(c.name);
    TempDir tmp;
    const auto dir = tmp.path() / "companies";
    make_company(tmp.path(), "a", "Old Books");
    make_company(tmp.path(), "b", "New Books");
    auto host = Hosted::new_(tmp.path(), "t");

    auto before = host->store("a");
    ASSERT_TRUE(before.has_value());
    ASSERT_TRUE((*before)->create_ledger(cash_ledger(**before, "Petty Cash"), "asha").has_value());
    // Drops the test's own reference, leaving the old store to the host alone.
    before->reset();
    // The old file stays reachable under another name to look into afterwards.
    std::filesystem::create_hard_link(dir / "a.ledger", dir / "old-a.kept");
    // The rename puts another file under the name a.ledger, while the hard link keeps the old one
    // alive. A host that trusted the name alone would go on writing to the old file.
    if (c.replace) std::filesystem::rename(dir / "b.ledger", dir / "a.ledger");
    else std::filesystem::remove(dir / "a.ledger");

    auto after = host->store("a");
    if (!c.replace) {
      ASSERT_FALSE(after.has_value());
      EXPECT_EQ(after.error(), kNoCompany);
    } else {
      ASSERT_TRUE(after.has_value()) << after.error().text();
      EXPECT_EQ((*after)->company()->name, "New Books");
      ASSERT_TRUE((*after)->create_ledger(cash_ledger(**after, "Till"), "asha").has_value());
    }
    // The test's reference has to go before the host does, or the store would stay open while the
    // files are read below.
    after = {};
    host.reset();  // every store closes

    // Nothing reached the old file after it was replaced or removed, and the
    // new one holds exactly its own and the new write.
    EXPECT_EQ(ledger_names(dir / "old-a.kept"), (std::vector<std::string>{"Cash", "Petty Cash"}));
    if (c.replace) {
      EXPECT_EQ(ledger_names(dir / "a.ledger"), (std::vector<std::string>{"Cash", "Till"}));
    }
  }
}

TEST(Hosted, FilesThatHoldNoCompanyAreRefusedAndLeftAsTheyAre) {
  TempDir tmp;
  const auto dir = tmp.path() / "companies";
  make_company(tmp.path(), "acme", "Acme Traders");
  make_company(tmp.path() / "elsewhere", "real", "Somebody Else");
  // The link leads to a valid company, so its refusal is due to being a link and not to its
  // content.
  std::filesystem::create_symlink(tmp.path() / "elsewhere" / "companies" / "real.ledger", dir / "link.ledger");
  write_file(dir / "empty.ledger", "");
  {
    // This is a working database with a table of its own but no company in it, so being readable
    // as a database is not enough. The block closes it before its bytes are recorded.
    auto foreign = storage::sql::Db::open(dir / "foreign.ledger", storage::sql::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(foreign.has_value());
    ASSERT_TRUE(foreign->exec("CREATE TABLE notes (body TEXT); INSERT INTO notes VALUES ('mine');").has_value());
  }
  const auto tree_before = entries_of(dir);
  std::map<std::string, std::string> bytes;
  for (const char* f : {"empty.ledger", "foreign.ledger"}) bytes[f] = testing::read_file(dir / f);
  const auto target = tmp.path() / "elsewhere" / "companies" / "real.ledger";
  bytes["target"] = testing::read_file(target);

  auto host = Hosted::new_(tmp.path(), "t");
  // The second round repeats every request on the same host, so a refusal must neither be
  // forgotten nor alter a file on the way.
  for (int round = 0; round < 2; ++round) {
    auto list = host->companies();
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(list[0], (remote::CompanyEntry{"acme", "Acme Traders"}));
    for (const char* slug : {"link", "empty", "foreign"}) {
      auto s = host->store(slug);
      ASSERT_FALSE(s.has_value()) << slug;
      EXPECT_EQ(s.error(), kNoCompany) << slug;
    }
  }
  // The listing opened no store either: the company file keeps no open log.
  EXPECT_EQ(entries_of(dir), tree_before);
  for (const char* f : {"empty.ledger", "foreign.ledger"}) EXPECT_EQ(testing::read_file(dir / f), bytes[f]) << f;
  EXPECT_EQ(testing::read_file(target), bytes["target"]);
}

}  // namespace
}  // namespace server

namespace server {
namespace {

TEST(Hosted, ACopyOntoAnOpenFileIsRefusedOnceThenTheNewContentIsServedWithoutTheOldLog) {
  TempDir tmp;
  make_company(tmp.path(), "a", "Old Books");
  make_company(tmp.path(), "b", "New Books");
  const auto dir = tmp.path() / "companies";
  const std::string copy = testing::read_file(dir / "b.ledger");
  auto host = Hosted::new_(tmp.path(), "t", std::chrono::hours(1));  // no look between calls
  auto before = host->store("a");
  ASSERT_TRUE(before.has_value());
  auto groups = (*before)->groups();
  ASSERT_TRUE(groups.has_value());
  ASSERT_TRUE((*before)->create_ledger(core::ledger::LedgerInput::new_("Only Old", groups->front().id), "asha"));
  // Counted with "Only Old" included. If a new company starts with just Cash, this is 2 and the
  // copied file must show 1.
  const auto old_ledgers = (*before)->ledgers()->size();
  // Assigning an error destroys the store pointer held here, so the host is free to close the old
  // store.
  before = std::unexpected(engine::BooksError::storage(""));

  { std::ofstream(dir / "a.ledger", std::ios::binary | std::ios::trunc) << copy; }
  // Writing over the file in place keeps its identity, unlike the rename in the earlier test, so
  // the change has to be noticed by other means. This call reports it, and the next one opens the
  // new content.
  auto refused = host->store("a");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), BooksError::storage("the company file was replaced by a copy; try again"));
  auto after = host->store("a");
  ASSERT_TRUE(after.has_value()) << after.error().text();
  EXPECT_EQ((*after)->company()->name, "New Books");
  EXPECT_EQ((*after)->ledgers()->size(), old_ledgers - 1);
  // The ledger count alone could match by chance; verify() also has to find the books consistent,
  // which leftovers of the old log mixed into the new content could upset.
  auto checked = (*after)->verify();
  ASSERT_TRUE(checked.has_value());
  EXPECT_TRUE(checked->empty());
}

}  // namespace
}  // namespace server
