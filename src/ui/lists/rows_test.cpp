/*
 * Runs the row loaders and the folder scan against real company files that each test creates in a
 * temporary directory of its own. The scan tests write several files, readable and not, then
 * compare the listed names, details and order with exact strings. The loader test creates one
 * company, adds a ledger and posts vouchers through the books interface, then checks the chart,
 * the ledger choices and the register built from them. Its steps depend on each other: the ledger
 * choices supply the cash id that the vouchers use, and the order of posting decides the expected
 * register order.
 */
#include "ui/lists/rows.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <map>
#include <string>

#include <unistd.h>

#include "storage/file/vault.hpp"
#include "storage/sql/sqlite.hpp"
#include "storage/store.hpp"

namespace ui::lists {
namespace {

namespace fs = std::filesystem;

// State code 27 and year 2026 are what the expected details show as "Maharashtra" and "books from
// 1-Apr-2026"; changing either here changes those strings.
core::company::Company company(std::string name) {
  auto c = core::company::Company::new_(std::move(name), core::tax_id::StateCode::new_(27).value(), 2026);
  return c;
}

// Stream-buffer iterators keep whitespace, and binary mode prevents newline translation, so the
// comparison is byte for byte. A file that cannot be opened gives an empty string.
std::string bytes_of(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Gives each test an empty directory and removes it afterwards. The test name and process id in
// the path keep tests and parallel runs from sharing files; the two suites are aliases of this one
// fixture.
class TempDir : public ::testing::Test {
 protected:
  void SetUp() override {
    dir = fs::temp_directory_path() /
          ("qv-ui-" + std::string(::testing::UnitTest::GetInstance()->current_test_info()->name()) + "-" +
           std::to_string(::getpid()));
    // Clears whatever an interrupted run left under the same path; removing a path that does not
    // exist is no error.
    fs::remove_all(dir);
    fs::create_directories(dir);
  }
  void TearDown() override { fs::remove_all(dir); }
  fs::path dir;
};

using ScanCompanies = TempDir;

TEST_F(ScanCompanies, ListsEachFileAsItReadsAndChangesNone) {
  ASSERT_TRUE(storage::Store::create_with(dir / "acme.ledger", company("Acme Traders"), "asha", std::nullopt));
  ASSERT_TRUE(storage::Store::create_with(dir / "zeta.ledger", company("zeta exports"), "asha", std::nullopt));
  ASSERT_TRUE(storage::Store::create_with(dir / "safe.ledger", company("Safe Co"), "asha", std::nullopt));
  // Once the file has a password its company name cannot be read, so the row is expected under the
  // stem "safe" and not as "Safe Co".
  ASSERT_TRUE(storage::vault::set_vault_password(dir / "safe.ledger", std::nullopt, "s3cret-pass"));
  {
    // A valid database without a company in it, to reach the "cannot open" row. The inner block
    // ends the life of `db` before the folder's bytes are recorded.
    auto db = storage::sql::Db::open(dir / "x.ledger", storage::sql::OpenMode::ReadWriteCreate);
    ASSERT_TRUE(db);
    ASSERT_TRUE(db->exec("CREATE TABLE songs(title TEXT); INSERT INTO songs VALUES('a');"));
  }
  // Each unnamed stream is destroyed at the end of its statement, which flushes and closes the
  // file before the snapshot below reads it.
  std::ofstream(dir / "notes.ledger") << "not a database\n";
  // The extension is compared with case, so ".LEDGER" gives no row.
  std::ofstream(dir / "upper.LEDGER") << "skipped\n";
  std::ofstream(dir / "readme.txt") << "skipped\n";

  // Keyed by file name, so a side file left behind by the scan would show up as an extra key, not
  // only as changed bytes.
  std::map<fs::path, std::string> before;
  for (const auto& e : fs::directory_iterator(dir)) before[e.path().filename()] = bytes_of(e.path());

  const auto rows = scan_companies(dir);
  std::vector<std::string> lines;
  for (const auto& r : rows) lines.push_back(r.name + " | " + r.detail);
  const std::vector<std::string> expected{
      "Acme Traders | Maharashtra \u00b7 books from 1-Apr-2026 \u00b7 acme.ledger",
      // A file that is no database at all reads like a Vault file without its password.
      "notes | Vault \u00b7 password needed \u00b7 notes.ledger",
      "safe | Vault \u00b7 password needed \u00b7 safe.ledger",
      "x.ledger | cannot open: company 0 not found",
      "zeta exports | Maharashtra \u00b7 books from 1-Apr-2026 \u00b7 zeta.ledger",
  };
  EXPECT_EQ(lines, expected);
  EXPECT_EQ(rows[0].path, dir / "acme.ledger");

  std::map<fs::path, std::string> after;
  for (const auto& e : fs::directory_iterator(dir)) after[e.path().filename()] = bytes_of(e.path());
  EXPECT_EQ(after, before) << "no file changed, created or removed";
}

TEST_F(ScanCompanies, SortsByTheNameLowerCasedBeyondAscii) {
  // Full lower-casing: "École" and "école" sort as one word, so the second word decides.
  for (auto [file, name] :
       {std::pair{"a.ledger", "École Supplies"}, std::pair{"b.ledger", "école Agencies"},
        std::pair{"c.ledger", "Émile Works"}, std::pair{"d.ledger", "ZED Ltd"}, std::pair{"e.ledger", "eagle Co"}})
    ASSERT_TRUE(storage::Store::create_with(dir / file, company(name), "asha", std::nullopt));
  std::vector<std::string> names;
  for (const auto& r : scan_companies(dir)) names.push_back(r.name);
  // "ZED Ltd" comes before the accented names because keys compare by bytes: "z" is one ASCII
  // byte, while "é" starts with a higher one in UTF-8.
  EXPECT_EQ(names,
            (std::vector<std::string>{"eagle Co", "ZED Ltd", "école Agencies", "École Supplies", "Émile Works"}));
}

// Two files of one company name (a restored copy beside its original) are
// each listed and labelled with the file name; a name of its own stays bare.
TEST_F(ScanCompanies, CompaniesOfOneNameAreToldApartByTheirFiles) {
  for (auto [file, name] :
       {std::pair{"sahyadri.ledger", "Sahyadri Traders"}, std::pair{"sahyadri-restored.ledger", "Sahyadri Traders"},
        std::pair{"acme.ledger", "Acme Traders"}})
    ASSERT_TRUE(storage::Store::create_with(dir / file, company(name), "asha", std::nullopt));
  std::vector<std::string> lines;
  for (const auto& r : scan_companies(dir)) lines.push_back(r.name + " | " + r.detail);
  // Sorting runs on the labelled names, and "-" orders before "." in ASCII, so the restored copy
  // comes first. The labelled rows drop the file name from the end of their detail.
  EXPECT_EQ(lines, (std::vector<std::string>{
                       "Acme Traders | Maharashtra \u00b7 books from 1-Apr-2026 \u00b7 acme.ledger",
                       "Sahyadri Traders (sahyadri-restored.ledger) | Maharashtra \u00b7 books from 1-Apr-2026",
                       "Sahyadri Traders (sahyadri.ledger) | Maharashtra \u00b7 books from 1-Apr-2026"}));
  // The label skips the file itself when looking for namesakes: here the restored copy remains as
  // a match, while for "Acme Traders" none does. A missing folder has no other files, so the name
  // stays bare.
  EXPECT_EQ(company_label(dir, dir / "sahyadri.ledger", "Sahyadri Traders"), "Sahyadri Traders (sahyadri.ledger)");
  EXPECT_EQ(company_label(dir, dir / "acme.ledger", "Acme Traders"), "Acme Traders");
  EXPECT_EQ(company_label(dir / "missing", dir / "acme.ledger", "Acme Traders"), "Acme Traders");
}

TEST_F(ScanCompanies, MissingFolderGivesNoRows) { EXPECT_TRUE(scan_companies(dir / "missing").empty()); }

using Loaders = TempDir;

TEST_F(Loaders, ChartRegisterAndLedgerChoicesFromTheBooks) {
  auto made = storage::Store::create_with(dir / "acme.ledger", company("Acme"), "asha", std::nullopt);
  ASSERT_TRUE(made) << made.error();
  engine::Books& books = **made;
  const auto groups = books.groups().value();
  // Finds a group's id by name; an unknown name gives a default id.
  const auto group_id = [&](std::string_view name) {
    for (const auto& g : groups)
      if (g.name == name) return g.id;
    return core::GroupId{};
  };
  auto bank_input = core::ledger::LedgerInput::new_("HDFC Bank", group_id("Bank Accounts"));
  // Minus 250000 at two decimals is -2,500.00; a negative opening is a credit, hence "2,500.00 Cr"
  // below.
  bank_input.opening = core::Decimal(-250000, 2);
  const auto bank = books.create_ledger(bank_input, "asha");
  ASSERT_TRUE(bank) << bank.error();

  const auto chart = load_chart(books);
  ASSERT_TRUE(chart) << chart.error();
  // The pointers refer into `chart`, which must stay unchanged while they are used.
  std::map<std::string, const ChartRow*> by_name;
  for (const auto& r : *chart) by_name[r.name] = &r;
  ASSERT_TRUE(by_name.count("Current Assets") && by_name.count("Bank Accounts") && by_name.count("HDFC Bank"));
  EXPECT_EQ(by_name["Current Assets"]->detail, "Assets");
  EXPECT_EQ(by_name["Current Assets"]->depth, 0);
  EXPECT_EQ(by_name["Bank Accounts"]->detail, "") << "a sub-group shows nothing";
  EXPECT_EQ(by_name["Bank Accounts"]->depth, 1);
  EXPECT_EQ(by_name["HDFC Bank"]->detail, "2,500.00 Cr");
  EXPECT_EQ(by_name["HDFC Bank"]->depth, 2);
  EXPECT_EQ(by_name["Cash"]->detail, "") << "no opening balance";
  EXPECT_EQ(by_name["Capital Account"]->detail, "Liabilities");
  // Under a group first its sub-groups with everything under them, then its own ledgers.
  const auto at = [&](std::string_view name) {
    // Position of the first row with this name, or the row count when there is none.
    for (std::size_t i = 0; i < chart->size(); ++i)
      if ((*chart)[i].name == name) return i;
    return chart->size();
  };
  EXPECT_LT(at("Current Assets"), at("Bank Accounts"));
  EXPECT_EQ(at("HDFC Bank"), at("Bank Accounts") + 1);
  EXPECT_EQ(at("Cash"), at("Cash-in-Hand") + 1);

  const auto choices = ledger_choices(books);
  ASSERT_TRUE(choices) << choices.error();
  // New books already hold the "Cash" ledger, so with the bank ledger there are two, in the books'
  // order; index 0 is used as cash further down.
  ASSERT_EQ(choices->size(), 2u);
  EXPECT_EQ((*choices)[1].name, "HDFC Bank");
  EXPECT_EQ((*choices)[1].group, "Bank Accounts");

  // The register: newest first, a cancelled voucher still counts its debit total.
  const auto types = books.voucher_types().value();
  core::VoucherTypeId contra;
  for (const auto& t : types)
    if (t.name == "Contra") contra = t.id;
  const auto cash = (*choices)[0].id;
  // Posts a balanced voucher: cash is debited and the bank credited by the same amount, so 50000
  // paise gives a debit total of "500.00". Cash is the first entry and therefore the party.
  const auto post = [&](std::string_view date, int64_t paise, std::string narration) {
    core::voucher::VoucherDraft d;
    d.voucher_type = contra;
    d.date = core::Date::parse_iso(date).value();
    d.narration = std::move(narration);
    d.entries = {core::voucher::Entry{cash, core::Decimal(paise, 2), {}, {}},
                 core::voucher::Entry{*bank, core::Decimal(-paise, 2), {}, {}}};
    auto v = books.post_voucher(d, "asha");
    // A fatal assertion needs a function returning void, so this lambda records the failure and
    // returns a default id.
    EXPECT_TRUE(v) << v.error();
    return v ? v->id : core::VoucherId{};
  };
  // Posted out of date order, with two on one date: the 7th must come first, then "third" before
  // "first", as the later stored of the 5th.
  post("2026-04-05", 100000, "first");
  const auto second = post("2026-04-07", 50000, "second");
  post("2026-04-05", 2500, "third");
  ASSERT_TRUE(books.cancel_voucher(second, "asha"));
  const auto from = core::Date::parse_iso("2026-04-01").value(), to = core::Date::parse_iso("2027-03-31").value();
  const auto reg = load_register(books, from, to);
  ASSERT_TRUE(reg) << reg.error();
  ASSERT_EQ(reg->size(), 3u);
  EXPECT_EQ((*reg)[0].narration, "second");
  EXPECT_EQ((*reg)[0].status, "Cancelled");
  EXPECT_EQ((*reg)[0].amount, "500.00");
  EXPECT_EQ((*reg)[0].date, "7-Apr-2026");
  EXPECT_EQ((*reg)[1].narration, "third");
  EXPECT_EQ((*reg)[2].narration, "first");
  EXPECT_EQ((*reg)[2].status, "");
  EXPECT_EQ((*reg)[2].voucher_type, "Contra");
  EXPECT_EQ((*reg)[2].party, "Cash");
  EXPECT_EQ((*reg)[2].search, (*reg)[2].number + " Contra Cash first");
  // 300 days after 1 April 2026 is 26 January 2027, past all three vouchers; an empty range is a
  // success with no rows.
  const auto none = load_register(books, from.add_days(300), to);
  ASSERT_TRUE(none);
  EXPECT_TRUE(none->empty());

  // Read from the file's columns, the rows are the same.
  const auto local = load_register(**made, from, to);
  ASSERT_TRUE(local) << local.error();
  // Fatal, because the loop indexes both lists by the length of one.
  ASSERT_EQ(local->size(), reg->size());
  for (std::size_t i = 0; i < reg->size(); ++i) {
    // The pair holds references, so no row is copied; binding it to a const reference keeps it
    // alive for the loop body.
    const auto& [a, b] = std::pair<const VoucherRow&, const VoucherRow&>{(*local)[i], (*reg)[i]};
    EXPECT_EQ(std::tie(a.search, a.date, a.voucher_type, a.party, a.amount, a.status),
              std::tie(b.search, b.date, b.voucher_type, b.party, b.amount, b.status))
        << i;
    EXPECT_EQ(a.id, b.id);
    EXPECT_EQ(a.number, b.number);
    EXPECT_EQ(a.narration, b.narration);
  }
}

}  // namespace
}  // namespace ui::lists
