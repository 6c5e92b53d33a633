/*
 * Runs the export functions against real temporary folders and checks file names, contents,
 * messages and the start of the opener. One fixture provides the folder and the sample report and
 * keeps the opener off; the parameterized suites derive from it and drive export_report with fake
 * books. The workbook is checked by a Python script using openpyxl, so that test needs
 * /usr/bin/python3 with the module installed. The opener test changes process-wide environment
 * variables and puts them back before its first assertion.
 */
#include "ui/export/export.hpp"
#include "core/test_time_test.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "core/json.hpp"
#include "remote/fake_books_test.hpp"
#include "storage/store_fixture_test.hpp"

namespace ui::export_ {
namespace {

namespace fs = std::filesystem;
using engine::reports::Cell;
using engine::reports::ReportModel;
using engine::reports::Row;
using engine::reports::RowKind;
using Json = core::json::Json;

// The result is dereferenced unchecked, so pass only literals that parse.
core::Decimal dec(std::string_view text) { return *core::Decimal::parse(text); }

// A file that does not exist reads as an empty string. The opener test relies on this while it
// polls for a log that the opener has yet to create.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The files of `folder` by name.
std::vector<std::string> names_in(const fs::path& folder) {
  // A folder that cannot be opened gives an empty list through `ec`. The names are sorted because
  // directory iteration has no specified order, and the tests compare whole lists.
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator(); ++it)
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// Only the shape of the stamp is checked, eight digits, a hyphen and six digits, since the second
// of writing cannot be foreseen.
constexpr std::string_view kStamp = R"(\d{8}-\d{6})";

// regex_match must cover the whole name, so an extra prefix or suffix fails too.
bool matches(const std::string& name, const std::string& pattern) {
  return std::regex_match(name, std::regex(pattern));
}

// ---- slug ------------------------------------------------------------------------

struct SlugCase {
  // `name` becomes part of the test's name, where blanks and punctuation are not allowed, so keep
  // it to letters and digits.
  std::string_view name, text, slug;
};

class Slugs : public ::testing::TestWithParam<SlugCase> {};

TEST_P(Slugs, KeepLettersAndDigitsAndJoinTheRestWithOneHyphen) { EXPECT_EQ(slug(GetParam().text), GetParam().slug); }

// In the NonAscii case the accented letter, the blank, the rupee sign and the next blank form one
// run of separators, so "caf" and "book" are joined by a single hyphen. Separators at either end
// add none, and a title of separators alone gives the empty slug.
INSTANTIATE_TEST_SUITE_P(Titles, Slugs,
                         ::testing::Values(SlugCase{"Plain", "Trial Balance", "trial-balance"},
                                           SlugCase{"Punctuation", "Profit & Loss A/c", "profit-loss-a-c"},
                                           SlugCase{"Brackets", "Stock Item: Rice (25 kg)", "stock-item-rice-25-kg"},
                                           SlugCase{"OnlySeparators", "\u2014", ""},
                                           SlugCase{"NonAscii", "Caf\u00e9 \u20b9 Book", "caf-book"},
                                           SlugCase{"EdgeSeparators", "  -GSTR-1-  ", "gstr-1"}),
                         [](const auto& info) { return std::string(info.param.name); });

// ---- the three files and the spreadsheet ------------------------------------------

class ExportFiles : public ::testing::Test {
 protected:
  // An empty value is enough, because the code tests only whether the variable exists. The last
  // argument overwrites any value the test run inherited.
  void SetUp() override { ::setenv("QUORVANTIS_NO_OPEN", "", 1); }

  // The rows cover the cell kinds with zero and non-zero values, and the workbook test names their
  // cells by address. Rows 5 to 8 of the sheet are these four in order, so adding or moving one
  // means changing that table as well.
  static ReportModel sample() {
    ReportModel m{
        "Profit & Loss A/c", "Acme \u00b7 1-Apr-2026 to 31-Mar-2027", {"Particulars", "A", "B", "C", "D"}, {}};
    // The leading 1 is the indent level: the sheet shows this caption with four blanks in front,
    // while a level of 0 shows none. The negative balance exercises the "Cr" side of the balance
    // format.
    m.rows.push_back(Row{1,
                         "Sales",
                         {Cell::amount(dec("12345678.90")), Cell::balance(dec("-500.00")), Cell::qty(dec("7"), "Nos"),
                          Cell::of_text("note")},
                         std::nullopt,
                         RowKind::Normal});
    // 123456.00 falls in the middle band of the amount format and 1234.50 in the lowest, while
    // 12345678.90 above takes the highest. The zero balance and the zero quantity with a unit must
    // leave D6 and E6 without a cell.
    m.rows.push_back(Row{0,
                         "Rent",
                         {Cell::amount(dec("123456.00")), Cell::amount(dec("1234.50")), Cell::balance(dec("0.00")),
                          Cell::qty(dec("0.000"), "Nos")},
                         std::nullopt,
                         RowKind::Normal});
    m.rows.push_back(
        Row{0,
            "Total",
            {Cell::amount(dec("0.00")), Cell::amount(dec("1234.50")), Cell::balance(dec("300.00")), Cell::empty()},
            std::nullopt,
            RowKind::Total});
    // Counts: quantities without a unit, written as numbers even at zero.
    m.rows.push_back(Row{1,
                         "Invoices",
                         {Cell::qty(dec("3"), ""), Cell::qty(dec("0"), ""), Cell::empty(), Cell::empty()},
                         std::nullopt,
                         RowKind::Normal});
    return m;
  }

  // The workbook as an independent reader sees it: every cell's value, type,
  // number format and boldness, the column widths and the sheet's name.
  static Json read_back(const fs::path& xlsx) {
    // The script lands beside the workbook, so list the folder's files before calling this, or
    // read.py will be among them.
    const fs::path script = xlsx.parent_path() / "read.py";
    // The unnamed stream is closed at the end of this statement, so the script is fully on disk
    // before Python starts.
    std::ofstream(script) << R"(import json, sys
import openpyxl
wb = openpyxl.load_workbook(sys.argv[1])
ws = wb.worksheets[0]
cells = {}
for row in ws.iter_rows():
    for c in row:
        if c.value is None:
            continue
        cells[c.coordinate] = {"v": c.value, "t": c.data_type, "fmt": c.number_format, "bold": bool(c.font.b)}
cols = [[d.min, d.max, d.width] for k, d in sorted(ws.column_dimensions.items()) if d.customWidth]
print(json.dumps({"sheets": wb.sheetnames, "cells": cells, "cols": cols}))
)";
    // The quotes keep a path with blanks as one shell word. The path must not contain a single
    // quote itself.
    const std::string cmd = "/usr/bin/python3 '" + script.string() + "' '" + xlsx.string() + "'";
    FILE* out = ::popen(cmd.c_str(), "r");
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns Json. The code below therefore copes with a null `out`.
    EXPECT_TRUE(out);
    std::string text;
    char buf[4096];
    while (out && !std::feof(out)) {
      std::size_t n = std::fread(buf, 1, sizeof buf, out);
      text.append(buf, n);
      if (n == 0) break;
    }
    if (out) {
      // pclose gives the exit status of the command, so a missing module or an unreadable workbook
      // shows up here as non-zero.
      EXPECT_EQ(::pclose(out), 0) << text;
    }
    auto j = core::json::parse(text);
    EXPECT_TRUE(j) << text;
    // Unparsable output gives a default Json; the caller asserts that it holds an object before
    // indexing it.
    return j ? *j : Json();
  }

  // GoogleTest builds a new fixture object for each test, so no test sees the files of another.
  storage::testing::TempDir dir;
};

TEST_F(ExportFiles, WritesCsvJsonAndASpreadsheetAReaderSeesAsLaidOut) {
  const fs::path folder = dir.path() / "data" / "exports";  // not there yet: made with its parents
  const ReportModel m = sample();
  auto csv = write_all(m, folder);
  ASSERT_TRUE(csv) << csv.error().text;
  // The other names are derived from the CSV's stem, which proves that the three files carry the
  // same stamp.
  const std::string stem = csv->stem().string();
  EXPECT_TRUE(matches(stem, "profit-loss-a-c-" + std::string(kStamp))) << stem;
  EXPECT_EQ(names_in(folder), (std::vector<std::string>{stem + ".csv", stem + ".json", stem + ".xlsx"}));

  EXPECT_EQ(read(*csv), m.to_csv());
  const std::string json = read(folder / (stem + ".json"));
  EXPECT_EQ(json, core::json::dump_pretty(core::json::write(m)));
  EXPECT_NE(json.back(), '\n');
  EXPECT_NE(json.find("\n  \"title\": \"Profit & Loss A/c\""), std::string::npos) << "two blanks a level";

  const Json book = read_back(folder / (stem + ".xlsx"));
  ASSERT_TRUE(book.is_object());
  EXPECT_EQ(book["sheets"], Json::array({"Sheet1"}));
  const Json& c = book["cells"];
  // The escaped commas are literal characters that give Indian grouping: 12345678.90 shows as
  // 1,23,45,678.90 and 123456 as 1,23,456.00. Numbers under 100000 use the last section, where
  // 1234.5 shows as 1,234.50.
  const std::string amount = R"([>=10000000]##\,##\,##\,##0.00;[>=100000]##\,##\,##0.00;##,##0.00)";
  // The sections apply to positive, negative and zero values in that order: 300 shows as 300.00
  // Dr, -500 as 500.00 Cr, and zero as nothing.
  const std::string balance = R"(#,##0.00 "Dr";#,##0.00 "Cr";"")";
  // The lengths guard the two literals above against a lost or doubled character. In a raw string
  // each backslash counts once.
  ASSERT_EQ(amount.size(), 65u);
  ASSERT_EQ(balance.size(), 30u);
  // `value` is a Json so that one table can hold both texts and numbers. `type` is openpyxl's
  // code, "s" for text and "n" for a number.
  struct Expect {
    std::string_view at;
    Json value;
    std::string_view type, format;
    bool bold;
  };
  // The title is in row 1, the subtitle in row 2, the captions in row 4, and the data starts at
  // row 5. Bold is expected for the title, the captions, and the total row's caption and amount,
  // but not for its balance in D7.
  const Expect expected[] = {
      {"A1", "Profit & Loss A/c", "s", "General", true},
      {"A2", "Acme \u00b7 1-Apr-2026 to 31-Mar-2027", "s", "General", false},
      {"A4", "Particulars", "s", "General", true},
      {"E4", "D", "s", "General", true},
      {"A5", "    Sales", "s", "General", false},
      {"B5", 12345678.9, "n", amount, false},
      {"C5", -500, "n", balance, false},
      {"D5", 7, "n", "General", false},
      {"E5", "note", "s", "General", false},
      {"A6", "Rent", "s", "General", false},
      {"B6", 123456, "n", amount, false},
      {"C6", 1234.5, "n", amount, false},
      {"A7", "Total", "s", "General", true},
      {"C7", 1234.5, "n", amount, true},
      {"D7", 300, "n", balance, false},
      {"A8", "    Invoices", "s", "General", false},
      {"B8", 3, "n", "General", false},
      {"C8", 0, "n", "General", false},
  };
  for (const auto& e : expected) {
    SCOPED_TRACE(std::string(e.at));
    ASSERT_TRUE(c.contains(std::string(e.at)));
    const Json& cell = c[std::string(e.at)];
    // Numbers are compared as doubles, because the reader may deliver 7 as an integer or as a
    // float.
    if (e.value.is_number()) {
      EXPECT_DOUBLE_EQ(cell["v"].get<double>(), e.value.get<double>());
    } else {
      EXPECT_EQ(cell["v"], e.value);
    }
    EXPECT_EQ(cell["t"], std::string(e.type));
    EXPECT_EQ(cell["fmt"], std::string(e.format));
    EXPECT_EQ(cell["bold"], e.bold);
  }
  // Zero amounts, balances and quantities and Empty cells leave no cell; row 3 stays empty.
  for (const char* empty : {"D6", "E6", "B7", "E7", "A3", "B4x"}) EXPECT_FALSE(c.contains(empty)) << empty;
  // The 18 cells listed plus three captions make 21, so a stray cell anywhere in the sheet fails
  // here.
  EXPECT_EQ(c.size(), std::size(expected) + 3) << "B4, C4 and D4 are the other captions";

  // Column A 40 characters, B to E 18 (the writer adds its own padding).
  const Json& cols = book["cols"];
  // Each entry is first column, last column and width. Column A stands alone, and B to E form one
  // range because they share a width.
  ASSERT_EQ(cols.size(), 2u) << cols.dump();
  EXPECT_EQ(cols[0][0], 1);
  EXPECT_EQ(cols[0][1], 1);
  EXPECT_NEAR(cols[0][2].get<double>(), 40.71, 0.01);
  EXPECT_EQ(cols[1][0], 2);
  EXPECT_EQ(cols[1][1], 5);
  EXPECT_NEAR(cols[1][2].get<double>(), 18.71, 0.01);
}

TEST_F(ExportFiles, AFolderThatCannotBeMadeFailsWithItsText) {
  // A regular file in place of a parent folder blocks creation for every user, whereas removed
  // permissions would not stop root.
  const fs::path blocker = dir.path() / "file";
  std::ofstream(blocker) << "x";
  auto csv = write_all(sample(), blocker / "exports");
  ASSERT_FALSE(csv);
  // The error text begins with the path that could not be made, so the folder's name must appear
  // in it.
  EXPECT_NE(csv.error().text.find("exports"), std::string::npos) << csv.error().text;
  auto pdf = write_pdf(blocker / "exports", "Trial Balance", "%PDF-1.4");
  ASSERT_FALSE(pdf);
}

// ---- the view's export and print steps ---------------------------------------------

// Books that answer the portal documents, or fail one of them.
class PortalBooks : public remote::testing::FakeBooks {
 public:
  bool fail_3b = false;
  // Only this document can be made to fail; with the flag off the call goes to the base fake. The
  // error text is fixed so that the message can be matched against it.
  engine::BooksResult<Json> gstr3b_json(const engine::reports::Period& p) override {
    if (fail_3b) return std::unexpected(engine::BooksError::storage("gstr3b: no books"));
    return FakeBooks::gstr3b_json(p);
  }
};

// `portal` names the kind even in the failing case, since the test also picks the report's title
// by it. `fail` then tells that no portal file is expected.
struct PortalCase {
  std::string_view name;
  engine::reports::ReportRequest request;
  bool fail;
  std::string_view portal;   // the portal file's kind; empty: none
  std::string_view message;  // a regex over the message
  bool error;
  // GoogleTest finds this by argument lookup and prints the case's name in failures instead of its
  // raw bytes.
  friend void PrintTo(const PortalCase& c, std::ostream* os) { *os << c.name; }
};

// ExportFiles already derives from Test, so only the parameter interface is added. TestWithParam
// would bring in a second Test base.
class ExportSteps : public ExportFiles, public ::testing::WithParamInterface<PortalCase> {};

TEST_P(ExportSteps, WriteTheFilesThenThePortalJsonAndSaySo) {
  const PortalCase& c = GetParam();
  PortalBooks books;
  books.fail_3b = c.fail;
  ReportModel m = sample();
  // The title shapes the names of the three report files, while the portal file is named by its
  // kind: "GSTR-1" gives gstr-1 for the former and gstr1 for the latter.
  m.title = c.portal.empty() ? "Trial Balance" : (c.portal == "gstr1" ? "GSTR-1" : "GSTR-3B");
  const fs::path folder = dir.path() / "exports";
  const Message msg = export_report(m, c.request, books, folder);
  EXPECT_EQ(msg.error, c.error) << msg.text;
  EXPECT_TRUE(std::regex_match(msg.text, std::regex(std::string(c.message)))) << msg.text;
  const auto names = names_in(folder);
  // A refusal by the books leaves the three report files in place, although the message is an
  // error.
  ASSERT_EQ(names.size(), (c.portal.empty() || c.fail) ? 3u : 4u) << ::testing::PrintToString(names);
  if (!c.portal.empty() && !c.fail) {
    const auto portal = std::find_if(names.begin(), names.end(),
                                     [](const std::string& n) { return n.find("-portal-") != std::string::npos; });
    ASSERT_NE(portal, names.end());
    EXPECT_TRUE(matches(*portal, std::string(c.portal) + "-portal-" + std::string(kStamp) + "\\.json")) << *portal;
    const std::string text = read(folder / *portal);
    auto j = core::json::parse(text);
    ASSERT_TRUE(j) << text;
    // Parsing and dumping again must reproduce the file byte for byte, which shows that it was
    // written in the pretty form.
    EXPECT_EQ(text, core::json::dump_pretty(*j));
    // The two fake documents are told apart by a key, so a call to the wrong books method would be
    // noticed.
    EXPECT_TRUE(j->contains(c.portal == "gstr1" ? "gstin" : "ret_period"));
    EXPECT_NE(msg.text.find((folder / *portal).string()), std::string::npos);
  }
}

// Both dates lie in April 2026, so the return requests pass the one-month check and do reach the
// books.
const engine::reports::Period kApril{*core::Date::from_ymd(2026, 4, 1), *core::Date::from_ymd(2026, 4, 30)};

INSTANTIATE_TEST_SUITE_P(
    Requests, ExportSteps,
    ::testing::Values(
        PortalCase{"TrialBalance", engine::reports::ReportRequest::TrialBalance{kApril, false}, false, "",
                   R"(Exported CSV, Excel and JSON to .*/trial-balance-\d{8}-\d{6}\.csv)", false},
        PortalCase{"Gstr1", engine::reports::ReportRequest::Gstr1{kApril}, false, "gstr1",
                   "Exported to .*/gstr-1-\\d{8}-\\d{6}\\.csv \u00b7 portal JSON: .*/gstr1-portal-\\d{8}-\\d{6}\\.json",
                   false},
        PortalCase{"Gstr3b", engine::reports::ReportRequest::Gstr3b{kApril}, false, "gstr3b",
                   "Exported to .*\\.csv \u00b7 portal JSON: .*/gstr3b-portal-.*\\.json", false},
        PortalCase{"Gstr3bRefused", engine::reports::ReportRequest::Gstr3b{kApril}, true, "gstr3b",
                   "Export failed: (storage: )?gstr3b: no books", true}),
    [](const auto& info) { return std::string(info.param.name); });

// A return is filed per calendar month: for any other period the three files
// are written, the books are never asked for the portal document, and the
// notice says why there is none.
struct PeriodCase {
  std::string_view name;
  bool gstr1;
  engine::reports::Period period;
  bool portal;  // one calendar month: the portal file is written
  friend void PrintTo(const PeriodCase& c, std::ostream* os) { *os << c.name; }
};

class PortalPeriods : public ExportFiles, public ::testing::WithParamInterface<PeriodCase> {};

TEST_P(PortalPeriods, WriteThePortalFileOnlyForOneCalendarMonth) {
  const PeriodCase& c = GetParam();
  remote::testing::FakeBooks books;
  ReportModel m = sample();
  m.title = c.gstr1 ? "GSTR-1" : "GSTR-3B";
  const engine::reports::ReportRequest request =
      c.gstr1 ? engine::reports::ReportRequest{engine::reports::ReportRequest::Gstr1{c.period}}
              : engine::reports::ReportRequest{engine::reports::ReportRequest::Gstr3b{c.period}};
  const fs::path folder = dir.path() / "exports";
  const Message msg = export_report(m, request, books, folder);
  EXPECT_FALSE(msg.error) << msg.text;
  const std::string op = c.gstr1 ? "gstr1_json" : "gstr3b_json";
  // The blank after the operation's name keeps a longer name with the same beginning from being
  // counted.
  const auto asked = std::count_if(books.log.begin(), books.log.end(),
                                   [&](const std::string& line) { return line.starts_with(op + " "); });
  EXPECT_EQ(asked, c.portal ? 1 : 0) << ::testing::PrintToString(books.log);
  const auto names = names_in(folder);
  EXPECT_EQ(names.size(), c.portal ? 4u : 3u) << ::testing::PrintToString(names);
  // This local hides the function slug for the rest of the test. It holds the expected text
  // itself, so the check does not lean on the code under test.
  const std::string slug = c.gstr1 ? "gstr-1" : "gstr-3b";
  if (c.portal)
    EXPECT_TRUE(std::regex_match(msg.text,
                                 std::regex("Exported to .*/" + slug + "-\\d{8}-\\d{6}\\.csv \u00b7 portal JSON: .*")))
        << msg.text;
  else
    EXPECT_TRUE(std::regex_match(
        msg.text, std::regex("Exported CSV, Excel and JSON to .*/" + slug +
                             "-\\d{8}-\\d{6}\\.csv \u00b7 portal file not written: choose one month \\(Alt\\+F2\\)")))
        << msg.text;
}

// The date is dereferenced unchecked, so the table may hold only days that exist.
core::Date ymd(int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); }

// 15 December to 14 January is 31 days, no longer than a month, yet it is refused because it
// touches two. The same month a year apart would slip through if only months were compared. Part
// of a month is accepted, as the check looks at month and year and not at the days.
INSTANTIATE_TEST_SUITE_P(Periods, PortalPeriods,
                         ::testing::Values(
                             // The default period of the report: the financial year so far.
                             PeriodCase{"Gstr1YearSoFar", true, {ymd(2026, 4, 1), ymd(2026, 12, 16)}, false},
                             PeriodCase{"Gstr1TwoMonths", true, {ymd(2026, 11, 1), ymd(2026, 12, 31)}, false},
                             PeriodCase{"Gstr3bAcrossTheYearEnd", false, {ymd(2026, 12, 15), ymd(2027, 1, 14)}, false},
                             PeriodCase{
                                 "Gstr3bSameMonthAYearApart", false, {ymd(2026, 12, 1), ymd(2027, 12, 31)}, false},
                             PeriodCase{"Gstr1WholeMonth", true, {ymd(2026, 12, 1), ymd(2026, 12, 31)}, true},
                             PeriodCase{"Gstr1PartOfAMonth", true, {ymd(2026, 12, 1), ymd(2026, 12, 15)}, true},
                             PeriodCase{"Gstr3bFebruary", false, {ymd(2027, 2, 1), ymd(2027, 2, 28)}, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ExportFiles, PrintWritesThePdfUnderTheTitleAndSaysWhere) {
  remote::testing::FakeBooks books;
  ReportModel m = sample();
  m.title = "\u2014";  // separators only: the name begins with "-"
  const Message msg = print_report(m, books, dir.path() / "exports");
  ASSERT_FALSE(msg.error) << msg.text;
  const auto names = names_in(dir.path() / "exports");
  ASSERT_EQ(names.size(), 1u);
  EXPECT_TRUE(matches(names[0], "-" + std::string(kStamp) + "\\.pdf")) << names[0];
  EXPECT_EQ(msg.text, "Printed to " + (dir.path() / "exports" / names[0]).string());
  const std::string pdf = read(dir.path() / "exports" / names[0]);
  // With position 0, rfind can match only at the very start, so the header must be the first bytes
  // of the file.
  EXPECT_EQ(pdf.rfind("%PDF-1.4", 0), 0u);
  EXPECT_NE(pdf.find("Acme"), std::string::npos) << "the company's name is printed";

  // This print may fall in the same second and replace the first PDF, so only its message is
  // checked.
  books.fail = engine::BooksError::storage("offline");
  EXPECT_FALSE(print_report(m, books, dir.path() / "exports").error) << "an unreadable company prints without a name";
}

// ---- the opener -----------------------------------------------------------------------

// Children of this process that have ended and were not reaped.
int zombies() {
  int n = 0;
  const std::string me = std::to_string(::getpid());
  for (const auto& e : fs::directory_iterator("/proc")) {
    std::ifstream stat(e.path() / "stat");
    std::string line;
    // Entries of /proc that are not processes, and processes that end during the walk, yield no
    // line and are passed over.
    if (!std::getline(stat, line)) continue;
    // The command name stands in parentheses and may itself contain blanks or parentheses, so
    // parsing starts after the last one. From "4321 (xdg-open) Z 4300" the rest is "Z 4300": the
    // state, then the parent's id.
    const auto close = line.rfind(')');
    if (close == std::string::npos) continue;
    std::istringstream rest(line.substr(close + 2));
    std::string state, ppid;
    rest >> state >> ppid;
    if (ppid == me && state == "Z") ++n;
  }
  return n;
}

TEST_F(ExportFiles, OpensThePdfWithThePathAsOneArgumentUnlessToldNotToAndReapsTheOpener) {
  // A stand-in opener on PATH that logs its argument count and first argument.
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  const fs::path log = dir.path() / "log";
  // The script appends, so each start of the opener leaves a line of its own and an unwanted one
  // cannot be overwritten.
  std::ofstream(bin / "xdg-open") << "#!/bin/sh\nprintf '%s|%s\\n' \"$#\" \"$1\" >> '" << log.string() << "'\n";
  ::chmod((bin / "xdg-open").c_str(), 0755);
  // The value is copied because setenv may invalidate the pointer that getenv returned.
  const std::string old_path = std::getenv("PATH") ? std::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);

  // Set to the empty text: written, not opened. Unset: opened.
  const fs::path folder = dir.path() / "it's; $(touch pwned) exports";
  // SetUp has left the variable set to the empty text, so this call must write its file without
  // starting the opener.
  auto kept = write_pdf(folder, "Day Book", "%PDF-1.4\n");
  ::unsetenv("QUORVANTIS_NO_OPEN");
  auto pdf = write_pdf(folder, "Trial Balance", "%PDF-1.4\n");
  ::setenv("PATH", old_path.c_str(), 1);
  ::setenv("QUORVANTIS_NO_OPEN", "", 1);
  // The environment is restored before this first ASSERT, which leaves the test at once on failure
  // and would otherwise pass the changed PATH on to later tests. The opener was already looked up
  // when write_pdf returned.
  ASSERT_TRUE(kept) << kept.error().text;
  ASSERT_TRUE(pdf) << pdf.error().text;
  EXPECT_TRUE(fs::exists(*kept));

  const std::string line = "1|" + pdf->string() + "\n";
  // One deadline covers both waits below, the one for the log line and the one for the reaping.
  const auto until = std::chrono::steady_clock::now() + qv_test::scaled(std::chrono::seconds(5));
  // write_pdf does not wait for the opener, so the log has to be polled.
  while (read(log).find(line) == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // The whole log is compared, so a second start or a line for the Day Book would fail as well.
  EXPECT_EQ(read(log), line) << "one argument, the path; the Day Book was never opened";
  // The folder's name holds a quote, a semicolon and a command substitution. Had a shell run it,
  // the file could appear in its working directory, hence the relative check as well.
  EXPECT_FALSE(fs::exists(dir.path() / "pwned"));
  EXPECT_FALSE(fs::exists("pwned"));
  // The opener is reaped on a detached thread, which may run a little after the log line is seen.
  while (zombies() > 0 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(zombies(), 0);
}

}  // namespace
}  // namespace ui::export_
