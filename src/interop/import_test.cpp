// The import run as a whole: its text readers, its report and error texts,
// and runs over small files.

#include "interop/import.hpp"

#include <gtest/gtest.h>

#include <algorithm>

#include "core/tax_id.hpp"
#include "core/text.hpp"
#include "interop/counting_books_test.hpp"
#include "interop/interop_fixture_test.hpp"

namespace interop::import {
namespace {

// One row of the table. Both readers give either a decimal or an error text, so a single expected
// string serves for the two outcomes.
struct NumCase {
  std::string name;
  std::string text;
  std::string want;  // the decimal's text, or the error
};

class NumTable : public ::testing::TestWithParam<NumCase> {};

TEST_P(NumTable, ReadsNumbersAndHeads) {
  const auto& c = GetParam();
  // The row's name picks the reader: a name that begins with Lead goes to lead, any other to num.
  // A new row for lead has to keep that prefix.
  auto r = c.name.starts_with("Lead") ? lead(c.text) : num(c.text);
  EXPECT_EQ(r ? r->to_string() : r.error(), c.want);
}

// Commas are dropped wherever they stand, so "1,23,456.50" reads as 123456.50, and blank text
// reads as 0. The decimals are kept as written: 1000.50 does not become 1000.5. In errors num
// quotes the whole text with its blanks, while lead quotes just the piece it tried. The names
// become test names, so they have to be plain letters and digits.
INSTANTIATE_TEST_SUITE_P(Readers, NumTable,
                         ::testing::Values(NumCase{"Grouped", " -1,000 ", "-1000"},
                                           NumCase{"Indian", "1,23,456.50", "123456.50"}, NumCase{"Empty", "  ", "0"},
                                           NumCase{"Scientific", "1e2", "100"}, NumCase{"Underscore", "1_000", "1000"},
                                           NumCase{"Plus", "+7.5", "7.5"},
                                           NumCase{"Percent", "12.5%", "\"12.5%\" is not a number"},
                                           NumCase{"QuotedRaw", " a\"b ", "\" a\\\"b \" is not a number"},
                                           NumCase{"LeadDays", "30 Days", "30"},
                                           NumCase{"LeadRate", "1,000.50/kg", "1000.50"}, NumCase{"LeadEmpty", "", "0"},
                                           NumCase{"LeadSlashFirst", "/5", "5"},
                                           NumCase{"LeadBadPiece", "abc 5", "\"abc\" is not a number"}),
                         [](const auto& info) { return info.param.name; });

// Blanks at the ends and the case of ASCII letters do not count, but blanks inside a name do: two
// spaces differ from one.
TEST(Names, SameAliasAndParent) {
  EXPECT_TRUE(same("Sundry Debtors", "sundry debtors  "));
  EXPECT_TRUE(same(" Cash", "CASH "));
  EXPECT_FALSE(same("Sundry Debtors", "Sundry  Debtors"));
  EXPECT_FALSE(same("\xc3\x89", "\xc3\xa9"));  // only ASCII letters fold
  // Known spellings of standard groups are replaced by the name that the books use. The match is
  // exact, so the lower-case form comes back unchanged.
  EXPECT_EQ(group_alias("Income (Direct)"), "Direct Incomes");
  EXPECT_EQ(group_alias("Misc. Expenses (ASSET)"), "Misc. Expenses (Asset)");
  EXPECT_EQ(group_alias("income (direct)"), "income (direct)");
  auto parent = [](std::string_view xml) { return parent_of(*xml::parse(xml)); };
  // Primary in any case, an empty PARENT and a missing PARENT all mean the top of the tree and
  // give nullopt.
  EXPECT_EQ(parent("<G><PARENT> PRIMARY </PARENT></G>"), std::nullopt);
  EXPECT_EQ(parent("<G><PARENT></PARENT></G>"), std::nullopt);
  EXPECT_EQ(parent("<G/>"), std::nullopt);
  // The parent passes through the alias table as well, so the spelling without blanks is turned
  // into the books' own.
  EXPECT_EQ(parent("<G><PARENT>Branch/Divisions</PARENT></G>"), "Branch / Divisions");
}

// The run's name index answers what a scan of the list with `same` would: the
// same pairs match, and of two names `same` as each other the first holds.
TEST(Names, IndexMatchesSameAndKeepsTheFirst) {
  // The pairs include matches and mismatches, among them blanks of other kinds, letters beyond
  // ASCII and empty names. The expected answer is taken from same itself, so the index and the
  // function cannot drift apart unnoticed.
  const std::pair<std::string_view, std::string_view> pairs[] = {{"Sundry Debtors", "sundry debtors  "},
                                                                 {" Cash", "CASH "},
                                                                 {"Sundry Debtors", "Sundry  Debtors"},
                                                                 {"\xc3\x89", "\xc3\xa9"},
                                                                 {"a\tb", "A\tB"},
                                                                 {"\xe2\x80\x83Rent\t", "rent"},
                                                                 {"", " "},
                                                                 {"x", ""}};
  for (const auto& [a, b] : pairs) {
    // A new index for each pair, so that a name from an earlier pair cannot give the match.
    Names<int> names;
    names.add(1, a);
    EXPECT_EQ(names.find(b) != nullptr, same(a, b)) << a << " / " << b;
  }
  // The first two names are the same to the index, so looking up "cash" has to give 1, not 2. The
  // later duplicate does not disturb Bank, nor what first returns.
  Names<int> names;
  names.add(1, "Cash");
  names.add(2, " CASH");
  names.add(3, "Bank");
  EXPECT_EQ(*names.find("cash"), 1);
  EXPECT_EQ(*names.find("BANK "), 3);
  EXPECT_EQ(names.find("Banks"), nullptr);
  EXPECT_EQ(names.first(), 1);
}

// A state is found by `same` over the names of STATES, the first in code order.
TEST(Names, StateNamedAsSame) {
  // Each state is looked up by its name as written, then in upper case with a blank before it and
  // a tab after it.
  for (const auto& row : core::tax_id::STATES) {
    EXPECT_EQ(state_named(row.name), row.code) << row.name;
    EXPECT_EQ(state_named(" " + core::text::ascii_upper(row.name) + "\t"), row.code) << row.name;
  }
  // A name that lacks its last letter is no match, so the lookup does not go by prefix, and an
  // empty name finds no state.
  EXPECT_EQ(state_named("Maharashtr"), std::nullopt);
  EXPECT_EQ(state_named(""), std::nullopt);
}

TEST(Report, SummaryAndErrorTexts) {
  ImportReport r;
  // With nothing created the text says "no masters" instead of an empty list, and the part about
  // notes is left out.
  EXPECT_EQ(r.summary(), "Imported 0 voucher(s); created no masters; 0 master(s) already existed");
  // The kinds are given out of alphabetical order here, and the summary lists them in it: cost
  // centres, groups, ledgers, stock items, units.
  r.created = {{"groups", 2}, {"ledgers", 5}, {"units", 1}, {"cost centres", 1}, {"stock items", 3}};
  r.existing = 30;
  r.vouchers = 12;
  r.notes = {"a note"};
  EXPECT_EQ(r.summary(),
            "Imported 12 voucher(s); created 1 cost centres, 2 groups, 5 ledgers, 3 stock items, 1 units; "
            "30 master(s) already existed; 1 note(s)");
  // The three kinds of error differ in what they tell. An unreadable file gives the reason alone,
  // problems add what was created before the run stopped, and a books error keeps its own text.
  EXPECT_EQ(ImportError(ImportError::NotInterchange{"empty document"}).text(),
            "not an interchange file: empty document");
  EXPECT_EQ(ImportError(ImportError::Problems{{"ledger A: x", "unit B: y"}}).text(),
            "2 problem(s):\nledger A: x\nunit B: y\nNothing posted; created no masters; 0 master(s) already existed");
  EXPECT_EQ(ImportError(ImportError::Books{engine::BooksError::storage("disk full")}).text(), "storage: disk full");
}

TEST(Report, RefusalText) {
  ImportReport r;
  r.created = {{"ledgers", 2}, {"units", 1}};
  r.existing = 31;
  r.notes = {"a note"};  // the refusal says what was created and found, not the notes
  const ImportError refused(ImportError::Refused{"Sales 3 of 9-Dec-2026", "the sales ledgers must carry 1050.00", r});
  EXPECT_EQ(refused.text(),
            "No voucher was imported: Sales 3 of 9-Dec-2026: the sales ledgers must carry 1050.00; created 2 ledgers, "
            "1 units; 31 master(s) already existed");
  // Without a voucher name the reason follows directly, with no empty name or stray colon before
  // it.
  EXPECT_EQ(ImportError(ImportError::Refused{"", "the books are closed", ImportReport{}}).text(),
            "No voucher was imported: the books are closed; created no masters; 0 master(s) already existed");
  // The extra parentheses are needed because the macro would otherwise split the braced list at
  // its commas. An empty number must not leave a double blank before "of".
  EXPECT_EQ((DraftName{"Sales", "3", *core::Date::from_ymd(2026, 12, 9)}.text()), "Sales 3 of 9-Dec-2026");
  EXPECT_EQ((DraftName{"Sales", "", *core::Date::from_ymd(2026, 12, 9)}.text()), "Sales of 9-Dec-2026");
}

// The walk goes down through unknown elements such as X and Y, but stops at an element it gathers.
// The ledger inside the group and the inner voucher are therefore not gathered, and element names
// are matched by case.
TEST(Collect, GathersAtAnyDepthButNotInsideGathered) {
  auto root = xml::parse(
      "<ENVELOPE><BODY><X><Y><LEDGER NAME=\"a\"/></Y></X></BODY>"
      "<GROUP NAME=\"g\"><LEDGER NAME=\"inside\"/></GROUP>"
      "<VOUCHER><VOUCHER/></VOUCHER><ledger/></ENVELOPE>");
  ASSERT_TRUE(root);
  ElementMap map;
  // The map refers to elements of the parsed tree, so the tree has to outlive it.
  collect(*root, map);
  EXPECT_EQ(map["LEDGER"].size(), 1u);
  EXPECT_EQ(map["LEDGER"][0]->name_of(), "a");
  EXPECT_EQ(map["GROUP"].size(), 1u);
  EXPECT_EQ(map["VOUCHER"].size(), 1u);
  // This uses count because the index operator would insert an empty entry and so make the name
  // present.
  EXPECT_EQ(map.count("ledger"), 0u);
}

class ImportRun : public testing::InteropFixture {};

// Wraps the elements in the nesting of a full import request. The remote tests use a shorter form,
// and both work because elements are gathered at any depth.
std::string envelope(std::string_view body) {
  return "<ENVELOPE><BODY><IMPORTDATA><REQUESTDATA>" + std::string(body) +
         "</REQUESTDATA></IMPORTDATA></BODY></ENVELOPE>";
}

// Turns success and failure alike into text, so that one comparison covers both and a mismatch
// shows what the run said.
std::string outcome(const std::expected<ImportReport, ImportError>& r) { return r ? r->summary() : r.error().text(); }

struct DecimalsCase {
  std::string text;  // the DECIMALPLACES value
  int want;          // the unit's decimals, or -1 for the store's refusal of more than 3
};

class UnitDecimals : public testing::InteropFixture, public ::testing::WithParamInterface<DecimalsCase> {};

TEST_P(UnitDecimals, ReadAsAWholeNumberUpTo255) {
  auto books = company("u.ledger");
  const auto& c = GetParam();
  auto r = import(
      *books,
      envelope("<UNIT NAME=\"U\"><ISSIMPLEUNIT>Yes</ISSIMPLEUNIT><DECIMALPLACES>" + c.text + "</DECIMALPLACES></UNIT>"),
      "u");
  // A refusal by the store becomes a problem that names the unit, and the run creates nothing.
  if (c.want < 0) {
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(),
              "1 problem(s):\nunit U: decimals: at most 3 decimal places\nNothing posted; created no masters; 0 "
              "master(s) already existed");
    return;
  }
  ASSERT_TRUE(r) << r.error().text();
  // A text that is no whole number is read as 0 without a note, so the report cannot tell it from
  // a real 0.
  EXPECT_TRUE(r->notes.empty());
  auto units = *books->units();
  ASSERT_EQ(units.size(), 1u);
  EXPECT_EQ(int(units[0].input.decimals), c.want);
}

// Blanks at the ends, one plus sign and leading zeros are accepted. 255 is still read as a number
// and reaches the store, which refuses it for being above 3. 256 is out of range and falls back to
// 0, as do a minus sign, two plus signs, a decimal point and a blank in the middle.
INSTANTIATE_TEST_SUITE_P(Units, UnitDecimals,
                         ::testing::Values(DecimalsCase{"2", 2}, DecimalsCase{"0002", 2}, DecimalsCase{"+0003", 3},
                                           DecimalsCase{" 3 ", 3}, DecimalsCase{"+0", 0}, DecimalsCase{"", 0},
                                           DecimalsCase{"000000000001", 1}, DecimalsCase{"0004", -1},
                                           DecimalsCase{"255", -1}, DecimalsCase{"256", 0}, DecimalsCase{"-1", 0},
                                           DecimalsCase{"+", 0}, DecimalsCase{"++1", 0}, DecimalsCase{"1.0", 0},
                                           DecimalsCase{"0 2", 0}));

// The system's own GST elements of a voucher: ISTAXINCLUSIVE and the item
// line's LINEGSTRATE and LINETAXABILITY; a Sales invoice of a party in
// Maharashtra, intra-state unless its terms say another state.
struct OwnGstCase {
  std::string name;
  std::string terms;    // the voucher's elements after its number
  std::string line;     // the item entry's elements after its rate; none: no item line
  std::string entries;  // "{ledger} {file amount}", comma-separated
  std::string want;     // "pos{} rc{} incl{} [{rate}% n{nature}]" of the posted voucher, or the error
};

class OwnGst : public testing::InteropFixture, public ::testing::WithParamInterface<OwnGstCase> {};

// What a refused run of the file below leaves.
constexpr std::string_view kKept =
    "Nothing posted; created 5 ledgers, 1 stock items, 1 units; 0 master(s) already existed";

// The file has the same masters in each case: a party in Maharashtra, one sales ledger, three tax
// ledgers and the item Towel at 5%. Its line is 10 Nos at 105, or 1050.00. Just the voucher's
// terms, the line's own elements and the ledger entries change.
TEST_P(OwnGst, ReadAsTheVouchersTerms) {
  const auto& c = GetParam();
  auto books = company("g.ledger");
  auto entry = [](std::string_view ledger, std::string_view amount) {
    return "<ALLLEDGERENTRIES.LIST><LEDGERNAME>" + std::string(ledger) + "</LEDGERNAME><AMOUNT>" + std::string(amount) +
           "</AMOUNT></ALLLEDGERENTRIES.LIST>";
  };
  std::string entries;
  for (std::string_view rest = c.entries; !rest.empty();) {
    // For the last entry find gives npos, which is cut down to the length of the rest, so the
    // entry runs to the end.
    const auto comma = std::min(rest.find(','), rest.size());
    const std::string_view e = rest.substr(0, comma);
    // The ledger name ends at the first blank, so the cases can use names of one word only.
    const auto space = e.find(' ');
    entries += entry(e.substr(0, space), e.substr(space + 1));
    // Steps over the entry and its comma. The second minimum keeps the step within the text when
    // no comma follows, and the loop then ends.
    rest.remove_prefix(std::min(comma + 1, rest.size()));
  }
  std::string line;
  // "none" leaves out the item line altogether, while an empty text gives a line without rate or
  // taxability of its own, which then takes the item's terms.
  if (c.line != "none")
    line = "<ALLINVENTORYENTRIES.LIST><STOCKITEMNAME>Towel</STOCKITEMNAME><RATE>105/Nos</RATE>" + c.line +
           "<AMOUNT>-1050.00</AMOUNT><ACTUALQTY>10 Nos</ACTUALQTY></ALLINVENTORYENTRIES.LIST>";
  const std::string file = envelope(
      "<UNIT NAME=\"Nos\"><ISSIMPLEUNIT>Yes</ISSIMPLEUNIT></UNIT>"
      "<LEDGER NAME=\"Party\"><PARENT>Sundry Debtors</PARENT><LEDSTATENAME>Maharashtra</LEDSTATENAME></LEDGER>"
      "<LEDGER NAME=\"Sales\"><PARENT>Sales Accounts</PARENT></LEDGER>"
      "<LEDGER NAME=\"CGST\"><PARENT>Duties &amp; Taxes</PARENT><TAXTYPE>GST</TAXTYPE>"
      "<GSTDUTYHEAD>CGST</GSTDUTYHEAD></LEDGER>"
      "<LEDGER NAME=\"SGST\"><PARENT>Duties &amp; Taxes</PARENT><TAXTYPE>GST</TAXTYPE>"
      "<GSTDUTYHEAD>SGST/UTGST</GSTDUTYHEAD></LEDGER>"
      "<LEDGER NAME=\"IGST\"><PARENT>Duties &amp; Taxes</PARENT><TAXTYPE>GST</TAXTYPE>"
      "<GSTDUTYHEAD>IGST</GSTDUTYHEAD></LEDGER>"
      "<STOCKITEM NAME=\"Towel\"><BASEUNITS>Nos</BASEUNITS><GSTDETAILS.LIST><STATEWISEDETAILS.LIST><RATEDETAILS.LIST>"
      "<GSTRATEDUTYHEAD>IGST</GSTRATEDUTYHEAD><GSTRATE>5</GSTRATE></RATEDETAILS.LIST></STATEWISEDETAILS.LIST>"
      "</GSTDETAILS.LIST></STOCKITEM>"
      "<VOUCHER VCHTYPE=\"Sales\"><DATE>20261209</DATE><VOUCHERNUMBER>3</VOUCHERNUMBER>" +
      c.terms + entries + line + "</VOUCHER>");
  // The case's expected text is either an error or a description of the posted voucher. If a run
  // succeeds where an error is expected, the comparison at the end fails.
  auto r = import(*books, file, "u");
  if (!r) {
    EXPECT_EQ(r.error().text(), c.want);
    return;
  }
  const auto posted = *books->vouchers_between(testing::day(2026, 12, 9), testing::day(2026, 12, 9));
  ASSERT_EQ(posted.size(), 1u);
  const auto& d = posted[0].draft;
  std::string got;
  // A voucher without GST terms adds nothing here, and an item line without them shows as a dash.
  // The rate is normalized, so 5.0 and 5 read alike.
  if (d.gst)
    got = "pos" + std::to_string(d.gst->place_of_supply.code()) + " rc" + std::to_string(d.gst->reverse_charge) +
          " incl" + std::to_string(d.gst->inclusive);
  for (const auto& l : d.inventory)
    got +=
        " [" + (l.gst ? l.gst->rate.normalize().to_string() + "% n" + std::to_string(int(l.gst->nature)) : "-") + "]";
  EXPECT_EQ(got, c.want);
}

// With tax included, 1050.00 at 5% holds 1050 / 1.05 = 1000.00 of taxable value and 50.00 of tax.
// That is 25.00 each of CGST and SGST within Maharashtra (27), or 50.00 of IGST to Karnataka (29).
// A line rate of 0 is a rate of its own and does not fall back to the item's 5%. Where no place of
// supply is given, the result is the party's state.
INSTANTIATE_TEST_SUITE_P(
    Vouchers, OwnGst,
    ::testing::Values(
        OwnGstCase{"InclusiveLine", "<PLACEOFSUPPLY>Maharashtra</PLACEOFSUPPLY><ISTAXINCLUSIVE>Yes</ISTAXINCLUSIVE>",
                   "", "Party -1050.00,Sales 1000.00,CGST 25.00,SGST 25.00", "pos27 rc0 incl1 [5% n0]"},
        // Without the mark 1,050 is the taxable value, as before it.
        OwnGstCase{"NoMarkIsExclusive", "<PLACEOFSUPPLY>Maharashtra</PLACEOFSUPPLY>", "",
                   "Party -1050.00,Sales 1000.00,CGST 25.00,SGST 25.00",
                   "No voucher was imported: Sales 3 of 9-Dec-2026: the sales ledgers must carry the taxable value "
                   "1050.00 (they carry 1000.00); created 5 ledgers, 1 stock items, 1 units; 0 master(s) already "
                   "existed"},
        // The line's own terms, not the item's taxable 5 %: an exempt line at 12 %, untaxed.
        OwnGstCase{"LineTermsOverTheItems",
                   "<PLACEOFSUPPLY>Maharashtra</PLACEOFSUPPLY><ISTAXINCLUSIVE>No</ISTAXINCLUSIVE>",
                   "<LINEGSTRATE>12</LINEGSTRATE><LINETAXABILITY>Exempt</LINETAXABILITY>",
                   "Party -1050.00,Sales 1050.00", "pos27 rc0 incl0 [12% n1]"},
        OwnGstCase{"LineRateWithoutTaxabilityIsTaxable",
                   "<ISTAXINCLUSIVE>Yes</ISTAXINCLUSIVE><PLACEOFSUPPLY>Karnataka</PLACEOFSUPPLY>",
                   "<LINEGSTRATE>5.0</LINEGSTRATE>", "Party -1050.00,Sales 1000.00,IGST 50.00",
                   "pos29 rc0 incl1 [5% n0]"},
        OwnGstCase{"BadLineRate", "", "<LINEGSTRATE>five</LINEGSTRATE>", "Party -1050.00,Sales 1050.00",
                   "1 problem(s):\nSales 3 dated 9-Dec-2026: \"five\" is not a number\n" + std::string(kKept)},
        OwnGstCase{"NegativeLineRate", "", "<LINEGSTRATE>-18</LINEGSTRATE>", "Party -1050.00,Sales 1050.00",
                   "1 problem(s):\nSales 3 dated 9-Dec-2026: GST rate \"-18\" of stock item \"Towel\" is negative\n" +
                       std::string(kKept)},
        OwnGstCase{"ZeroLineRate", "", "<LINEGSTRATE>0</LINEGSTRATE>", "Party -1050.00,Sales 1050.00",
                   "pos27 rc0 incl0 [0% n0]"},
        // The mark is Yes or No, in any case and with blanks around it; anything else is refused.
        OwnGstCase{"InclusiveInAnyCase",
                   "<PLACEOFSUPPLY>Maharashtra</PLACEOFSUPPLY><ISTAXINCLUSIVE> yes </ISTAXINCLUSIVE>", "",
                   "Party -1050.00,Sales 1000.00,CGST 25.00,SGST 25.00", "pos27 rc0 incl1 [5% n0]"},
        OwnGstCase{"InclusiveNeitherYesNorNo",
                   "<PLACEOFSUPPLY>Maharashtra</PLACEOFSUPPLY><ISTAXINCLUSIVE>perhaps</ISTAXINCLUSIVE>", "",
                   "Party -1050.00,Sales 1000.00,CGST 25.00,SGST 25.00",
                   "1 problem(s):\nSales 3 dated 9-Dec-2026: tax inclusive \"perhaps\" is not Yes or No\n" +
                       std::string(kKept)},
        // Without item lines the terms are kept only with the mark.
        OwnGstCase{"NoLinesWithTheMark",
                   "<PLACEOFSUPPLY>Karnataka</PLACEOFSUPPLY><ISREVERSECHARGEAPPLICABLE>Yes</ISREVERSECHARGEAPPLICABLE>"
                   "<ISTAXINCLUSIVE>No</ISTAXINCLUSIVE>",
                   "none", "Party -1000.00,Sales 1000.00", "pos29 rc1 incl0"},
        OwnGstCase{"NoLinesWithoutTheMark",
                   "<PLACEOFSUPPLY>Karnataka</PLACEOFSUPPLY><ISREVERSECHARGEAPPLICABLE>Yes</ISREVERSECHARGEAPPLICABLE>",
                   "none", "Party -1000.00,Sales 1000.00", "pos27 rc0 incl0"}),
    [](const auto& info) { return info.param.name; });

// The top element is matched by case, so a lower-case envelope is refused. An envelope with
// nothing to import is no error and gives an empty report.
TEST_F(ImportRun, FilesThatAreNotInterchange) {
  auto books = company("a.ledger");
  EXPECT_EQ(outcome(import(*books, "<envelope/>", "u")),
            "not an interchange file: the top element is <envelope>, not <ENVELOPE>");
  EXPECT_EQ(outcome(import(*books, "<ENVELOPE>", "u")), "not an interchange file: unclosed elements");
  EXPECT_EQ(outcome(import(*books, "", "u")), "not an interchange file: empty document");
  EXPECT_EQ(outcome(import(*books, "<ENVELOPE><HEADER/></ENVELOPE>", "u")),
            "Imported 0 voucher(s); created no masters; 0 master(s) already existed");
}

// Debits are negative in the file: Rent is debited and Cash credited with 100.00. Other tests edit
// this text by searching for the number element, for Rent and for -100.00, so those pieces have to
// stay as they are.
const char* kPayment =
    "<VOUCHER VCHTYPE=\"Payment\"><DATE>20260410</DATE><VOUCHERNUMBER>1</VOUCHERNUMBER>"
    "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Rent</LEDGERNAME><AMOUNT>-100.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
    "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Cash</LEDGERNAME><AMOUNT>100.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
    "</VOUCHER>";

// The bad ledger stands between two good ones. Stationery comes after it and is still created, so
// the step goes on past a failure; the payment could be posted by itself but is held back.
TEST_F(ImportRun, OneBadLedgerPostsNothingButKeepsTheMasters) {
  auto books = company("a.ledger");
  auto xml = envelope(std::string("<LEDGER NAME=\"Rent\"><PARENT>Indirect Expenses</PARENT></LEDGER>"
                                  "<LEDGER NAME=\"Bad\"><PARENT>No Such Group</PARENT></LEDGER>"
                                  "<LEDGER NAME=\"Stationery\"><PARENT>Indirect Expenses</PARENT></LEDGER>") +
                      kPayment);
  auto r = import(*books, xml, "u");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().problems(), nullptr);
  EXPECT_EQ(*r.error().problems(), std::vector<std::string>{"ledger Bad: group \"No Such Group\" not found"});
  EXPECT_EQ(books->ledgers()->size(), 3u);  // Cash, Rent, Stationery
  EXPECT_TRUE(books->vouchers_between(testing::day(2026, 4, 1), testing::day(2026, 4, 30))->empty());
}

TEST_F(ImportRun, NoteAloneStillPostsAndSecondRunFindsEverything) {
  auto books = company("a.ledger");
  auto xml = envelope(std::string("<LEDGER NAME=\"Rent\"><PARENT>Indirect Expenses</PARENT></LEDGER>"
                                  "<LEDGER NAME=\"Profit &amp; Loss A/c\"><PARENT></PARENT></LEDGER>"
                                  "<LEDGER NAME=\"Cash\"><PARENT>Cash-in-Hand</PARENT></LEDGER>") +
                      kPayment);
  auto r = import(*books, xml, "u");
  ASSERT_TRUE(r) << r.error().text();
  // Cash comes with the new company, so it is the one master found. The Profit & Loss ledger is
  // neither created nor found; it just gives a note, and notes do not stop the posting.
  EXPECT_EQ(r->summary(), "Imported 1 voucher(s); created 1 ledgers; 1 master(s) already existed; 1 note(s)");
  EXPECT_EQ(r->notes[0], "ledger Profit & Loss A/c: primary ledgers are not imported (the P&L account is computed)");
  // Importing the same file again has to be harmless: Rent now counts as existing beside Cash, and
  // the payment is recognised and skipped with a note instead of being posted twice.
  auto again = import(*books, xml, "u");
  ASSERT_TRUE(again) << again.error().text();
  EXPECT_EQ(again->summary(), "Imported 0 voucher(s); created no masters; 2 master(s) already existed; 2 note(s)");
  EXPECT_EQ(again->notes[1], "Payment 1 dated 10-Apr-2026: already in the books, skipped");
}

const char* kRent = "<LEDGER NAME=\"Rent\"><PARENT>Indirect Expenses</PARENT></LEDGER>";

// A payment of Rent numbered `n`, paid to `ledger`.
std::string payment(int n, std::string_view ledger = "Rent") {
  // The lengths go with the searched texts: "<VOUCHERNUMBER>1<" has 17 characters and "Rent" has
  // 4. The first Rent in the text is the debited ledger's name.
  std::string v = kPayment;
  v.replace(v.find("<VOUCHERNUMBER>1<"), 17, "<VOUCHERNUMBER>" + std::to_string(n) + "<");
  v.replace(v.find("Rent"), 4, ledger);
  return v;
}

// Masters are created before vouchers are resolved, whatever their order in the file, so a ledger
// that stands last still serves the payments before it.
TEST_F(ImportRun, VouchersWrittenBeforeTheirMastersFindThem) {
  auto books = company("a.ledger");
  auto r = import(*books, envelope(payment(1) + payment(2) + kRent), "u");
  EXPECT_EQ(outcome(r), "Imported 2 voucher(s); created 1 ledgers; 0 master(s) already existed");
}

TEST_F(ImportRun, AProblemInALateVoucherIsReportedInItsPlaceAndNothingIsPosted) {
  auto books = company("a.ledger");
  std::string body = kRent;
  // Two of the 2500 payments name unknown ledgers, at 1200 and 2400. Both are reported, in file
  // order, so resolving goes on after the first problem, and the 2498 good ones are not posted.
  for (int n = 1; n <= 2500; ++n) body += payment(n, n == 2400 ? "Ghost" : n == 1200 ? "Nobody" : "Rent");
  body += "<LEDGER NAME=\"Stationery\"><PARENT>Indirect Expenses</PARENT></LEDGER>";
  auto r = import(*books, envelope(body), "u");
  ASSERT_FALSE(r);
  ASSERT_NE(r.error().problems(), nullptr) << r.error().text();
  EXPECT_EQ(*r.error().problems(),
            (std::vector<std::string>{"Payment 1200 dated 10-Apr-2026: ledger \"Nobody\" not found",
                                      "Payment 2400 dated 10-Apr-2026: ledger \"Ghost\" not found"}));
  EXPECT_EQ(books->ledgers()->size(), 3u);  // Cash, Rent and Stationery, created before the vouchers were read
  EXPECT_TRUE(books->vouchers_between(testing::day(2026, 4, 1), testing::day(2026, 4, 30))->empty());
}

TEST_F(ImportRun, AFileThatFailsToReadLateCreatesNothing) {
  auto books = company("a.ledger");
  // The whole file is read before the first master is created.
  auto r = import(*books, envelope(std::string(kRent) + payment(1) + "<VOUCHER><DATE>&nope;</DATE></VOUCHER>"), "u");
  // The unknown entity stands in the last element, after a ledger and a payment that could both be
  // read. The books still hold just the Cash ledger they began with.
  EXPECT_EQ(outcome(r), "not an interchange file: unknown entity &nope;");
  EXPECT_EQ(books->ledgers()->size(), 1u);
}

TEST_F(ImportRun, OnlyTheLastTopLevelElementIsRead) {
  auto books = company("a.ledger");
  // Two top-level elements follow each other in one text. What the first holds, a ledger and
  // payment 7, leaves no trace in the counts or in the ledger list.
  const std::string before =
      "<A><LEDGER NAME=\"Early\"><PARENT>Indirect Expenses</PARENT></LEDGER>" + payment(7) + "</A>";
  auto r = import(*books, before + envelope(std::string(kRent) + payment(1)), "u");
  EXPECT_EQ(outcome(r), "Imported 1 voucher(s); created 1 ledgers; 0 master(s) already existed");
  EXPECT_EQ(books->ledgers()->size(), 2u);  // Cash and Rent
}

TEST_F(ImportRun, AUtf16FileImportsAsItsUtf8Text) {
  auto books = company("a.ledger");
  const std::string text = envelope(std::string(kRent) + payment(1));
  // The first two bytes are the mark of little-endian UTF-16. Each character is then followed by a
  // zero byte, which gives its UTF-16 form because the text is plain ASCII.
  std::string bytes = "\xff\xfe";
  for (char c : text) bytes += c, bytes += '\0';
  EXPECT_EQ(outcome(import(*books, bytes, "u")),
            "Imported 1 voucher(s); created 1 ledgers; 0 master(s) already existed");
}

TEST_F(ImportRun, PostingFailureRollsEveryVoucherBack) {
  auto books = company("a.ledger");
  // The second voucher does not balance: the store refuses it and the first is not kept either.
  std::string unbalanced = kPayment;
  // The debit falls to 90.00 against a credit of 100.00, so debits less credits come to -10.00.
  // Both payments carry the number 1, and it is this difference in the error that tells which of
  // them was refused.
  unbalanced.replace(unbalanced.find("-100.00"), 7, "-90.00");
  auto r = import(*books,
                  envelope(std::string("<LEDGER NAME=\"Rent\"><PARENT>Indirect Expenses</PARENT></LEDGER>") + kPayment +
                           unbalanced),
                  "u");
  ASSERT_FALSE(r);
  // A list of problems would mean that the run stopped before posting. Here it got as far as the
  // books, which refused the batch.
  EXPECT_EQ(r.error().problems(), nullptr);
  // The refused voucher is named as the file names it, with what the run created.
  ASSERT_NE(r.error().refused(), nullptr) << r.error().text();
  EXPECT_EQ(r.error().text(),
            "No voucher was imported: Payment 1 of 10-Apr-2026: debits and credits differ by -10.00; "
            "created 1 ledgers; 0 master(s) already existed");
  EXPECT_TRUE(books->vouchers_between(testing::day(2026, 4, 1), testing::day(2026, 4, 30))->empty());
}

// The masters' commits reach the disk together: the run defers the store's
// syncs before its first master and takes them up again after its last,
// before the vouchers are posted, whether it posts or ends with problems; a
// file that does not read creates nothing and changes nothing. The store
// syncs each commit again afterwards.
TEST_F(ImportRun, TheMastersCommitsAreSyncedTogetherBeforeTheVouchers) {
  // The flag reads tells a file that cannot be read from one that ends with problems, as both fail
  // to post. It is true unless a case says otherwise.
  struct Case {
    std::string name;
    std::string xml;
    bool posts;
    bool reads = true;
  };
  const Case cases[] = {
      {"posted",
       envelope(std::string(kRent) + "<LEDGER NAME=\"Stationery\"><PARENT>Indirect Expenses</PARENT></LEDGER>" +
                payment(1)),
       true},
      {"problems",
       envelope(std::string(kRent) + "<LEDGER NAME=\"Bad\"><PARENT>No Such Group</PARENT></LEDGER>" + payment(1)),
       false},
      {"unread", envelope(std::string(kRent) + "<VOUCHER><DATE>&nope;</DATE></VOUCHER>"), false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto store = company(c.name + ".ledger");
    testing::CountingBooks books(*store);
    auto r = import(books, c.xml, "u");
    EXPECT_EQ(r.has_value(), c.posts) << outcome(r);
    const auto& order = books.order;
    // Gives the place of the first call with that name, or the length of the list if there was
    // none, so a missing call sorts after all others in the comparisons below.
    auto first = [&](std::string_view name) { return std::ranges::find(order, name) - order.begin(); };
    // Without a readable file the run must not touch the sync setting at all, neither deferring
    // nor restoring it.
    if (!c.reads) {
      EXPECT_EQ(books.calls["commit_syncs Deferred"], 0);
      EXPECT_EQ(books.calls["commit_syncs EachCommit"], 0);
    } else {
      EXPECT_EQ(books.calls["commit_syncs Deferred"], 1);
      EXPECT_EQ(books.calls["commit_syncs EachCommit"], 1);
      // The first case creates Rent and Stationery. In the second, Bad fails when its group is
      // looked up, before the books are asked to create it, so Rent is the one call.
      EXPECT_EQ(books.calls["create_ledger"], c.posts ? 2 : 1);
      const auto creates = std::ranges::find_if(order, [](const std::string& n) { return n.starts_with("create_"); });
      // Searching from the back finds the last create call.
      const auto last_create =
          std::find_if(order.rbegin(), order.rend(), [](const std::string& n) { return n.starts_with("create_"); });
      EXPECT_LT(first("commit_syncs Deferred"), creates - order.begin());
      // Turns the reverse position into a forward index: with five calls and the last create at
      // index 2, rend less the iterator is 3, and less one is 2. Syncing must be restored after
      // that call.
      EXPECT_GT(first("commit_syncs EachCommit"), order.rend() - last_create - 1);
      EXPECT_EQ(books.calls["post_vouchers"], c.posts ? 1 : 0);
      if (c.posts) {
        EXPECT_LT(first("commit_syncs EachCommit"), first("post_vouchers"));
      }
    }
    // Asks the store's own database connection, not the counted calls, so this shows the setting
    // really in force after the run, in all three cases.
    auto sync = storage::StoreTestAccess::transaction(
        *store, [](storage::Conn& conn) { return storage::db(conn.query_text("PRAGMA synchronous")); });
    ASSERT_TRUE(sync && *sync);
    EXPECT_EQ(**sync, "2");  // FULL
  }
}

// The status of a voucher in the file: VOUCHERSTATUS, the system's own, brings
// an Optional or Cancelled voucher in with its status and number; the standard
// marks alone pass it over. Payments 1 to 3 of Rent, the second marked.
TEST_F(ImportRun, AVouchersStatusComesInWithItsOwnElement) {
  struct Case {
    std::string name;
    std::string marks;  // the second payment's elements after its number
    std::string said;   // the summary or the error
    std::string books;  // "{number} {status}" of each voucher, then Rent's balance
  };
  // A refused run still creates Rent, so both texts share the part about the masters and differ in
  // whether anything was posted.
  const std::string imported = "; created 1 ledgers; 0 master(s) already existed";
  const std::string refused = "\nNothing posted" + imported;
  // Each payment debits Rent with 100.00. With the second one Optional, Cancelled or passed over,
  // the balance is 200.00, so an Optional or Cancelled voucher is in the books but not in the
  // balance. When the run is refused no payment is posted, and Rent stands at 0.00.
  const Case cases[] = {
      {"Optional", "<ISOPTIONAL>Yes</ISOPTIONAL><VOUCHERSTATUS>Optional</VOUCHERSTATUS>",
       "Imported 3 voucher(s)" + imported, "1 0, 2 1, 3 0, Rent 200.00"},
      {"Cancelled", "<ISCANCELLED>Yes</ISCANCELLED><VOUCHERSTATUS>Cancelled</VOUCHERSTATUS>",
       "Imported 3 voucher(s)" + imported, "1 0, 2 2, 3 0, Rent 200.00"},
      {"StatusAnyCaseWithoutTheMark", "<VOUCHERSTATUS> cancelled </VOUCHERSTATUS>", "Imported 3 voucher(s)" + imported,
       "1 0, 2 2, 3 0, Rent 200.00"},
      {"CancelledMarkAlone", "<ISCANCELLED>Yes</ISCANCELLED>", "Imported 2 voucher(s)" + imported + "; 1 note(s)",
       "1 0, 3 0, Rent 200.00"},
      {"OptionalMarkAlone", "<ISOPTIONAL>Yes</ISOPTIONAL>", "Imported 2 voucher(s)" + imported + "; 1 note(s)",
       "1 0, 3 0, Rent 200.00"},
      {"DeletedWithAStatus", "<ISDELETED>Yes</ISDELETED><VOUCHERSTATUS>Optional</VOUCHERSTATUS>",
       "Imported 2 voucher(s)" + imported + "; 1 note(s)", "1 0, 3 0, Rent 200.00"},
      {"UnknownStatus", "<ISCANCELLED>Yes</ISCANCELLED><VOUCHERSTATUS>Void</VOUCHERSTATUS>",
       "1 problem(s):\nPayment 2 dated 10-Apr-2026: voucher status \"Void\" is not Optional or Cancelled" + refused,
       "Rent 0.00"},
      {"EmptyStatus", "<VOUCHERSTATUS></VOUCHERSTATUS>",
       "1 problem(s):\nPayment 2 dated 10-Apr-2026: voucher status \"\" is not Optional or Cancelled" + refused,
       "Rent 0.00"},
      // A voucher has one status: two that differ are refused, the same one twice is that status.
      {"TwoStatuses", "<VOUCHERSTATUS>Optional</VOUCHERSTATUS><VOUCHERSTATUS>Cancelled</VOUCHERSTATUS>",
       "1 problem(s):\nPayment 2 dated 10-Apr-2026: two voucher statuses, \"Optional\" and \"Cancelled\"" + refused,
       "Rent 0.00"},
      {"StatusAgainstItsMark", "<ISCANCELLED>Yes</ISCANCELLED><VOUCHERSTATUS>Optional</VOUCHERSTATUS>",
       "1 problem(s):\nPayment 2 dated 10-Apr-2026: two voucher statuses, \"Cancelled\" and \"Optional\"" + refused,
       "Rent 0.00"},
      {"OneStatusTwice",
       "<ISOPTIONAL>Yes</ISOPTIONAL><VOUCHERSTATUS>Optional</VOUCHERSTATUS><VOUCHERSTATUS> optional "
       "</VOUCHERSTATUS><ISCANCELLED>No</ISCANCELLED>",
       "Imported 3 voucher(s)" + imported, "1 0, 2 1, 3 0, Rent 200.00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto books = company(c.name + ".ledger");
    std::string marked = payment(2);
    // The 16 is the length of the closing tag searched for, so the marks go in right after it.
    marked.insert(marked.find("</VOUCHERNUMBER>") + 16, c.marks);
    auto r = import(*books, envelope(std::string(kRent) + payment(1) + marked + payment(3)), "u");
    EXPECT_EQ(outcome(r), c.said);
    // Of the cases that succeed, the ones with notes are those that pass the second payment over,
    // and the note has the same words whichever mark caused it.
    if (r && !r->notes.empty()) {
      EXPECT_EQ(r->notes,
                std::vector<std::string>{"Payment 2 dated 10-Apr-2026: cancelled/optional/deleted, not imported"});
    }
    std::string got;
    const auto vouchers = books->vouchers_between(testing::day(2026, 4, 1), testing::day(2026, 4, 30));
    ASSERT_TRUE(vouchers);
    for (const auto& v : *vouchers) got += v.number + " " + std::to_string(int(v.draft.status)) + ", ";
    const auto listed = books->ledgers();
    ASSERT_TRUE(listed);
    const auto& ledgers = *listed;
    const auto rent = std::ranges::find(ledgers, "Rent", [](const auto& l) { return l.input.name; });
    // A missing Rent ledger also reads as 0.00, so this part of the text cannot show whether the
    // ledger was created; the summary compared above does.
    got += "Rent " + (rent == ledgers.end() ? std::string("0.00")
                                            : books->ledger_balance(rent->id, testing::day(2026, 4, 30))->to_string());
    EXPECT_EQ(got, c.books);
  }
}

// A cancelled sale keeps its number, so the series of documents issued runs
// on through it and counts it cancelled; it is cancelled by the importing user.
TEST_F(ImportRun, ACancelledSaleKeepsItsNumberInTheSeries) {
  auto books = company("s.ledger");
  // The number doubles as the last digit of the date, giving 11 to 14 April, so it has to be a
  // single digit.
  auto sale = [](int n, std::string_view marks) {
    return "<VOUCHER VCHTYPE=\"Sales\"><DATE>2026041" + std::to_string(n) + "</DATE><VOUCHERNUMBER>" +
           std::to_string(n) + "</VOUCHERNUMBER>" + std::string(marks) +
           "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Walk-in</LEDGERNAME><AMOUNT>-100.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
           "<ALLLEDGERENTRIES.LIST><LEDGERNAME>Fees</LEDGERNAME><AMOUNT>100.00</AMOUNT></ALLLEDGERENTRIES.LIST>"
           "</VOUCHER>";
  };
  const std::string cancelled = "<ISCANCELLED>Yes</ISCANCELLED><VOUCHERSTATUS>Cancelled</VOUCHERSTATUS>";
  // Numbers 2 and 4 are cancelled: one lies inside the series and one ends it. If cancelled
  // vouchers were dropped, the series would stop at 3.
  auto r = import(*books,
                  envelope("<LEDGER NAME=\"Walk-in\"><PARENT>Sundry Debtors</PARENT></LEDGER>"
                           "<LEDGER NAME=\"Fees\"><PARENT>Sales Accounts</PARENT></LEDGER>" +
                           sale(1, "") + sale(2, cancelled) + sale(3, "") + sale(4, cancelled)),
                  "u");
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->summary(), "Imported 4 voucher(s); created 2 ledgers; 0 master(s) already existed");
  const auto vouchers = *books->vouchers_between(testing::day(2026, 4, 1), testing::day(2026, 4, 30));
  ASSERT_EQ(vouchers.size(), 4u);
  // The sales are dated in the order of their numbers, so the second one listed is number 2.
  EXPECT_EQ(vouchers[1].number, "2");
  EXPECT_EQ(vouchers[1].draft.status, core::voucher::Status::Cancelled);
  const auto history = *books->voucher_history(vouchers[1].id);
  ASSERT_FALSE(history.empty());
  EXPECT_EQ(history.back().kind, engine::audit::RevisionKind::Cancelled);
  EXPECT_EQ(history.back().user, "u");
  const engine::reports::Period april{testing::day(2026, 4, 1), testing::day(2026, 4, 30)};
  auto gstr1 = books->report(engine::reports::ReportRequest::Gstr1{april});
  ASSERT_TRUE(gstr1) << gstr1.error().text();
  // The series runs from 1 to 4 and counts two cancelled, which holds just when both cancelled
  // sales kept their numbers.
  EXPECT_NE(gstr1->to_csv().find("Sales: 1 \u2013 4, 2 cancelled"), std::string::npos) << gstr1->to_csv();
}

// Books that refuse every cancellation.
class NoCancelling final : public engine::testing::ForwardingBooks {
 public:
  using ForwardingBooks::ForwardingBooks;
  // Returns the same conflict whatever the voucher or user, and leaves the voucher in the wrapped
  // store untouched.
  engine::BooksResult<core::voucher::Voucher> cancel_voucher(core::VoucherId, std::string_view) override {
    return std::unexpected(engine::BooksError::conflict("voucher is being altered by ravi"));
  }
};

// A cancellation that the books refuse leaves the voucher posted Optional,
// and the summary names it as a refusal of the posting would.
TEST_F(ImportRun, ACancellationThatFailsIsSaidInTheSummary) {
  auto store = company("c.ledger");
  NoCancelling books(*store);
  std::string marked = payment(2);
  marked.insert(marked.find("</VOUCHERNUMBER>") + 16, "<VOUCHERSTATUS>Cancelled</VOUCHERSTATUS>");
  auto r = import(books, envelope(std::string(kRent) + payment(1) + marked), "u");
  // A failed cancellation does not undo the batch, which is already posted by then. The run counts
  // as a success, with both vouchers in its count.
  ASSERT_TRUE(r) << r.error().text();
  EXPECT_EQ(r->vouchers, 2u);
  EXPECT_EQ(r->summary(),
            "Imported 2 voucher(s); created 1 ledgers; 0 master(s) already existed; Payment 2 of 10-Apr-2026 was "
            "imported as Optional, not cancelled: voucher is being altered by ravi");
  const auto vouchers = *store->vouchers_between(testing::day(2026, 4, 1), testing::day(2026, 4, 30));
  ASSERT_EQ(vouchers.size(), 2u);
  // A voucher to be cancelled is posted as Optional first and cancelled in a second step. If that
  // step fails it therefore stays out of the balances instead of counting as an ordinary payment.
  EXPECT_EQ(vouchers[1].draft.status, core::voucher::Status::Optional);
}

}  // namespace
}  // namespace interop::import
