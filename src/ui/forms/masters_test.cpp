// The company form and the cost forms, driven through their submit callbacks
// against a real company file.

#include "ui/forms/masters.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "ui/forms/masters_fixture_test.hpp"

namespace ui::masters {
namespace {

namespace fs = std::filesystem;
using test::gstin_27;

// The texts of a new company as the creation form starts, with `changes` applied.
Submission company_texts(std::vector<std::pair<std::string, std::string>> changes) {
  // The creation form's own starting values seed the submission, so a test names just the texts
  // that matter to it and a later change of a default reaches every case here.
  Submission pairs;
  for (const auto& f : company_fields(nullptr)) pairs.emplace_back(std::string(f.key), f.value);
  // An existing key gets its text replaced in place, which keeps one pair per key in field order.
  for (auto& [key, text] : changes) {
    bool found = false;
    for (auto& p : pairs)
      if (p.first == key) p.second = text, found = true;
    // A key the form does not have is still appended, so a test can send the callback a pair that
    // no field produced.
    if (!found) pairs.emplace_back(key, text);
  }
  return pairs;
}

// Gives these tests a suite name of their own; each test still gets a fresh folder and fresh books
// from SetUp.
class CompanyForm : public test::MastersFixture {};

// The rows depend on each other: every creation leaves its file in the folder, and the next row
// with the same stem must get the next number. Reordering the rows changes the expected file
// names.
TEST_F(CompanyForm, CreationGivesEachCompanyItsOwnFile) {
  const fs::path folder = dir.path() / "companies";
  fs::create_directories(folder);
  // One callback serves all five rows, so the path has to be worked out at submit, from the
  // submitted name and what the folder holds then.
  auto create = create_company(folder, "asha");
  struct Row {
    std::string name, file;
  };
  // The first name finds its stem free, the second finds acme-traders.ledger and takes -2, and the
  // third comes down to the same stem despite its extra blanks, so it takes -3. "!!!" and the
  // Devanagari name leave nothing usable for a stem and both fall back to "company", the second of
  // them as company-2.
  const std::vector<Row> rows{{"Acme Traders", "acme-traders.ledger"},
                              {"Acme Traders", "acme-traders-2.ledger"},
                              {"  Acme   Traders ", "acme-traders-3.ledger"},
                              {"!!!", "company.ledger"},
                              {"\u0930\u093e\u092e", "company-2.ledger"}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto r = create(company_texts({{"name", row.name}}));
    ASSERT_TRUE(r) << r.error().message;
    const auto& made = std::get<SavedKind::Company>(*r);
    EXPECT_EQ(made.path, folder / row.file);
    // The message and the stored name are both checked against the trimmed text, so the outer
    // blanks of the third row must not survive into the company record.
    EXPECT_EQ(made.message, "Created " + std::string(core::text::trim(row.name)));
    auto company = made.store->company();
    ASSERT_TRUE(company) << company.error();
    EXPECT_EQ(company->name, core::text::trim(row.name));
    EXPECT_TRUE(company->features.gst) << "GST is on for a new company";
  }
  // Three files with this stem exist by now, so the next free name carries the number 4.
  EXPECT_EQ(unique_path(folder, "Acme Traders"), folder / "acme-traders-4.ledger");
}

// Three ways a creation can meet trouble: the wanted name is taken by something that is not a
// regular file, the texts are refused, and the folder does not exist.
TEST_F(CompanyForm, CreationSkipsAFileThatAppearedAndRemovesNothingOnRefusal) {
  const fs::path folder = dir.path() / "companies";
  fs::create_directories(folder);
  // A dangling link is an entry: its name is taken, and exclusive creation never follows it.
  fs::create_symlink(folder / "nowhere", folder / "acme.ledger");
  // fs::exists follows links and would report the dangling link as absent. The name must count as
  // taken all the same, so "Acme" moves on to acme-2.ledger.
  auto r = create_company(folder, "asha")(company_texts({{"name", "Acme"}}));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(std::get<SavedKind::Company>(*r).path, folder / "acme-2.ledger");
  // Had the creation opened the link, the store would have been written to its target, and
  // "nowhere" would now exist.
  EXPECT_FALSE(fs::exists(folder / "nowhere"));

  // A refused company touches no file.
  auto bad = create_company(folder, "asha")(company_texts({{"name", "Beta"}, {"pincode", "12"}}));
  // The key appears twice because refusal_of puts the field in front of a message that itself
  // begins with "pincode:".
  EXPECT_EQ(refusal_of(bad), "pincode: pincode: must be 6 digits");
  EXPECT_FALSE(fs::exists(folder / "beta.ledger"));

  // A folder that cannot take the file gives a message, not a crash.
  auto missing = create_company(dir.path() / "absent", "asha")(company_texts({{"name", "Gamma"}}));
  // The folder "absent" is not made anywhere in this test, so the failure comes from the file
  // system and not from the texts.
  ASSERT_FALSE(missing);
  // No single input is at fault, so the error names no field and the form has none to point to.
  EXPECT_EQ(missing.error().field, std::nullopt);
  EXPECT_NE(missing.error().message.find("cannot create"), std::string::npos) << missing.error().message;
}

// Pins the keys, their order and the starting values, since the tests here reach fields by
// position: 3 is the state, 6 the scheme, 8 to 10 the switches, 11 and 12 the two dates.
TEST_F(CompanyForm, CreationFieldsStartAsANewCompany) {
  const auto fields = company_fields(nullptr);
  // Creation has 13 fields; alteration adds three print settings at the end, which makes 16 and
  // leaves the earlier positions unchanged.
  ASSERT_EQ(fields.size(), 13u);
  std::vector<std::string> keys;
  for (const auto& f : fields) keys.emplace_back(f.key);
  EXPECT_EQ(keys,
            (std::vector<std::string>{"name", "mailing_name", "address", "state", "pincode", "gstin", "gst_scheme",
                                      "pan", "bill_wise", "cost_centres", "inventory", "fy_start", "books_from"}));
  EXPECT_EQ(fields[3].value, "Maharashtra");
  const auto& states = *std::get<Kind::Choice>(fields[3].kind).choices;
  // The first and last entries show that the list is not sorted by name, so a change to
  // alphabetical order would fail here.
  ASSERT_EQ(states.size(), 37u);
  EXPECT_EQ(states.front(), "Jammu & Kashmir");
  EXPECT_EQ(states.back(), "Other Territory");
  EXPECT_EQ(fields[8].value, "Yes");
  EXPECT_EQ(fields[9].value, "No");
  EXPECT_EQ(fields[10].value, "Yes");
  // The test compares the two dates with each other instead of with a fixed date: books start with
  // the financial year unless the user says otherwise.
  EXPECT_EQ(fields[11].value, fields[12].value);
  // The scheme shows only with a GSTIN.
  const auto& rule = *fields[6].rule;
  // The rule receives a lookup from key to shown text. A GSTIN of blanks hides the scheme, while
  // the unfinished "27X" already shows it, so the rule asks whether something is typed and not
  // whether it is valid.
  EXPECT_FALSE(rule([](std::string_view k) { return k == "gstin" ? std::string("  ") : std::string(); }));
  EXPECT_TRUE(rule([](std::string_view k) { return k == "gstin" ? std::string("27X") : std::string(); }));
}

// January to March belong to the year that began the April before: 31 March 2026 gives 1 April
// 2025, and one day later the answer jumps to 1 April 2026. The December and January rows check
// that the turn of the calendar year changes nothing.
TEST(CompanyYear, StartsOnTheFirstOfAprilOfTheYearHoldingToday) {
  // The result of from_ymd is dereferenced unchecked, so the rows must use real dates.
  const auto day = [](int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); };
  EXPECT_EQ(fy_start_for(day(2026, 3, 31)), day(2025, 4, 1));
  EXPECT_EQ(fy_start_for(day(2026, 4, 1)), day(2026, 4, 1));
  EXPECT_EQ(fy_start_for(day(2026, 12, 31)), day(2026, 4, 1));
  EXPECT_EQ(fy_start_for(day(2027, 1, 1)), day(2026, 4, 1));
}

struct CompanyCase {
  // Also becomes the last part of the test's name, so it must be unique in the list and hold just
  // letters, digits or underscores, as GoogleTest requires.
  std::string name;
  std::vector<std::pair<std::string, std::string>> changes;
  std::string want;  // "field: message"
};

// Needs no fixture, because company_from turns texts into a company without opening any books.
class CompanyFromErrors : public ::testing::TestWithParam<CompanyCase> {};

// Each case must fail on its own field, so its other texts have to be acceptable; otherwise an
// earlier check could answer first and the wanted text would not match.
TEST_P(CompanyFromErrors, NameTheirField) {
  auto c = company_from(company_texts(GetParam().changes), nullptr);
  ASSERT_FALSE(c);
  EXPECT_EQ(std::string(c.error().field.value_or("-")) + ": " + c.error().message, GetParam().want);
}

// BooksFromOutsideTheYear uses the first day after a year running from 1-4-2026 to 31-3-2027, the
// nearest date that must fail. PanNotOfTheGstin uses a well-formed PAN, so it passes the format
// check and fails just because characters 3 to 12 of the GSTIN read AAPFU0939F. Where a want
// repeats its key, the message itself starts with it, as in the pincode case above.
INSTANTIATE_TEST_SUITE_P(
    Company, CompanyFromErrors,
    ::testing::Values(CompanyCase{"UnknownState", {{"name", "A"}, {"state", "Maharashtr"}}, "state: pick a state"},
                      CompanyCase{"BlankYearStart",
                                  {{"name", "A"}, {"fy_start", " "}},
                                  "fy_start: \"\" is not a date (try 1-4-2026)"},
                      CompanyCase{"BadBooksFrom",
                                  {{"name", "A"}, {"fy_start", "1-4-2026"}, {"books_from", "31-2-2026"}},
                                  "books_from: \"31-2-2026\" is not a date (try 1-4-2026)"},
                      CompanyCase{"BooksFromOutsideTheYear",
                                  {{"name", "A"}, {"fy_start", "1-4-2026"}, {"books_from", "1-4-2027"}},
                                  "books_from: books_from: must fall within the first financial year"},
                      CompanyCase{"BlankName", {{"name", "  "}}, "name: name is required"},
                      CompanyCase{"BadGstin",
                                  {{"name", "A"}, {"gstin", "27ABC"}},
                                  "gstin: \"27ABC\" is not a valid GSTIN: must be 15 letters/digits"},
                      CompanyCase{"GstinOfAnotherState",
                                  {{"name", "A"}, {"state", "Goa"}, {"gstin", gstin_27()}},
                                  "gstin: gstin: GSTIN is for Maharashtra but company state is Goa"},
                      CompanyCase{"BadPan", {{"name", "A"}, {"pan", "ABC"}}, "pan: \"ABC\" is not a valid PAN"},
                      CompanyCase{"PanNotOfTheGstin",
                                  {{"name", "A"}, {"gstin", gstin_27()}, {"pan", "AAAAA1111A"}},
                                  "pan: pan: does not match GSTIN"}),
    [](const auto& info) { return info.param.name; });

// Sets nearly every text away from its default, so a field that is not read shows up as a wrong
// value instead of passing by luck.
TEST(CompanyFrom, ReadsEveryFieldOfANewCompany) {
  auto c = company_from(company_texts({{"name", " Acme "},
                                       {"mailing_name", ""},
                                       {"address", "1 Main Road"},
                                       {"pincode", "411001"},
                                       {"gstin", gstin_27()},
                                       {"gst_scheme", "Composition"},
                                       {"pan", "aapfu0939f"},
                                       {"bill_wise", "No"},
                                       {"cost_centres", "Yes"},
                                       {"inventory", "yes"},
                                       {"fy_start", "1-1-2026"},
                                       {"books_from", ""}}),
                        nullptr);
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_EQ(c->name, "Acme");
  EXPECT_EQ(c->mailing_name, "Acme") << "a blank mailing name is the name";
  EXPECT_EQ(c->address, "1 Main Road");
  EXPECT_EQ(c->pincode, "411001");
  EXPECT_EQ(c->gstin->str(), gstin_27());
  // Composition is kept here because a GSTIN is given; the alteration test shows it falling back
  // without one.
  EXPECT_EQ(c->gst_scheme, core::taxes::GstScheme::Composition);
  // Typed in lower case, the PAN is stored in capitals and accepted as the one inside the GSTIN.
  EXPECT_EQ(c->pan->str(), "AAPFU0939F");
  EXPECT_FALSE(c->features.bill_wise);
  EXPECT_TRUE(c->features.cost_centres);
  EXPECT_FALSE(c->features.inventory) << "only the exact text Yes is yes";
  EXPECT_TRUE(c->features.gst);
  // The year may start on a day other than 1 April: the form takes 1-1-2026 as typed.
  EXPECT_EQ(c->fy_start.iso(), "2026-01-01");
  EXPECT_EQ(c->books_from.iso(), "2026-01-01") << "a blank books-from is the year's start";
  EXPECT_EQ(c->print, core::company::PrintSettings{}) << "creation has no print settings";
}

// Submits one set of pairs three times, with edits adding up, and compares whole records, so a
// member that the form loses is caught even if no field shows it.
TEST_F(CompanyForm, AlterationChangesOnlyWhatWasEdited) {
  auto before = value(books->company());
  before.gstin = *core::tax_id::Gstin::parse(gstin_27());
  before.gst_scheme = core::taxes::GstScheme::Composition;
  // The form has no field for these two switches. They are set so that the comparisons below fail
  // if saving builds the company afresh instead of starting from the stored one.
  before.features.tds = true;
  before.features.multi_currency = true;
  // Chosen to need conversion on the way to the form: a Windows line end, a trailing line end and
  // more copies than the form offers.
  before.print = {.terms = "Goods once sold\r\nare not taken back\n", .bank_details = "SBI 1234", .copies = 7};
  // Saved straight through the books, because the form could not have produced these values.
  ASSERT_TRUE(books->alter_company(before, "asha"));

  const auto fields = company_fields(&before);
  ASSERT_EQ(fields.size(), 16u);
  // The terms are edited on a single line, so line ends become "; " and the trailing one leaves no
  // empty piece.
  EXPECT_EQ(fields[13].value, "Goods once sold; are not taken back");
  EXPECT_EQ(fields[14].value, "SBI 1234");
  EXPECT_EQ(fields[15].value, "3") << "more than 3 copies show as 3";

  Submission pairs;
  for (const auto& f : fields) pairs.emplace_back(std::string(f.key), f.value);
  auto alter = alter_company(books, "asha");

  // Submitted untouched: the record comes back as it was, but for the copies the form can show.
  ASSERT_EQ(message_of(alter(pairs)), "Company details saved");
  auto same = value(books->company());
  auto want = before;
  // Splitting the shown text at ";" and joining with plain line ends cannot restore the carriage
  // return or the final line end, so an untouched submit still normalises the terms.
  want.print.terms = "Goods once sold\nare not taken back";
  want.print.copies = 3;
  EXPECT_EQ(same, want);

  // One edit: the address; everything else stays, the hidden switches included.
  for (auto& p : pairs)
    if (p.first == "address") p.second = "2 New Road";
  ASSERT_EQ(message_of(alter(pairs)), "Company details saved");
  want.address = "2 New Road";
  EXPECT_EQ(value(books->company()), want);

  // Terms with blanks, an empty piece and a trailing ";"; empty copies; the GSTIN cleared.
  for (auto& p : pairs) {
    // The pieces are "Pay in 30 days", an empty one, "E&OE" and a blank one; each is trimmed and
    // the empty ones are dropped, which leaves two lines.
    if (p.first == "print_terms") p.second = "  Pay in 30 days ;; E&OE ; ";
    if (p.first == "print_copies") p.second = "";
    if (p.first == "gstin") p.second = "";
  }
  ASSERT_EQ(message_of(alter(pairs)), "Company details saved");
  const auto after = value(books->company());
  EXPECT_EQ(after.print.terms, "Pay in 30 days\nE&OE");
  // Empty copies read as one copy and not as an error or zero.
  EXPECT_EQ(after.print.copies, 1);
  EXPECT_FALSE(after.gstin);
  // The pairs still carry "Composition", since clearing the GSTIN merely hides the scheme field.
  // Saving must therefore reset the scheme itself.
  EXPECT_EQ(after.gst_scheme, core::taxes::GstScheme::Regular) << "no GSTIN, no composition";
  EXPECT_EQ(company_fields(&after)[13].value, "Pay in 30 days; E&OE");
}

// Ravi holds the company lock while asha submits texts that are valid, so the lock is the sole
// reason for the refusal.
TEST_F(CompanyForm, AlterationShowsTheLockOfAnotherUser) {
  ASSERT_TRUE(books->lock(engine::Lock::Company{}, "ravi"));
  Submission pairs;
  const auto current = value(books->company());
  for (const auto& f : company_fields(&current)) pairs.emplace_back(std::string(f.key), f.value);
  auto r = alter_company(books, "asha")(pairs);
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().message.find("is being altered by ravi"), std::string::npos) << r.error().message;
  EXPECT_EQ(r.error().field, std::nullopt);
}

// ---- cost categories and cost centres ----------------------------------------------

class CostForms : public test::MastersFixture {};

// Follows two categories and two centres through saving, listing and altering; the later checks
// rely on the records that the earlier saves left behind.
TEST_F(CostForms, CentresStartOnTheFirstCategoryAndAlterWithoutThemselves) {
  const auto categories = value(books->cost_categories());
  auto fields = cost_centre_fields(categories, {}, nullptr);
  ASSERT_EQ(fields.size(), 3u);
  EXPECT_EQ(fields[1].value, "Primary Cost Category");
  EXPECT_EQ(fields[2].value, "Primary");

  auto save_category = save_cost_category(books, "asha");
  EXPECT_EQ(message_of(save_category({{"name", "  Projects "}})), "Cost category \"Projects\" saved");
  // Category names are unique without regard to case: "projects" collides with the stored
  // "Projects".
  EXPECT_EQ(refusal_of(save_category({{"name", "projects"}})), "name: \"projects\" already exists");

  auto save = save_cost_centre(books, "asha", std::nullopt);
  EXPECT_EQ(message_of(save({{"name", "North"}, {"category", "Projects"}, {"parent", "Primary"}})),
            "Cost centre \"North\" saved");
  // Quotes inside a name are escaped in the message, so the end of the name stays clear.
  EXPECT_EQ(message_of(save({{"name", "Pune \"A\""}, {"category", "Projects"}, {"parent", "North"}})),
            "Cost centre \"Pune \\\"A\\\"\" saved");
  // Picking is exact where uniqueness is not: "projects" is not a listed choice, although it would
  // be refused as a new name.
  EXPECT_EQ(refusal_of(save({{"name", "X"}, {"category", "projects"}, {"parent", "Primary"}})),
            "category: pick a category");
  EXPECT_EQ(refusal_of(save({{"name", "X"}, {"category", "Projects"}, {"parent", "South"}})),
            "parent: pick a cost centre");
  EXPECT_EQ(refusal_of(save({{"name", "north"}, {"category", "Projects"}, {"parent", "Primary"}})),
            "name: \"north\" already exists");

  const auto centres = value(books->cost_centres());
  // The three refused saves left nothing behind, so only North and its sub-centre exist.
  ASSERT_EQ(centres.size(), 2u);
  EXPECT_EQ(centres[1].parent, centres[0].id);
  // North is being altered, so it is missing from its own list of parents, but its sub-centre is
  // still offered.
  fields = cost_centre_fields(value(books->cost_categories()), centres, &centres[0]);
  EXPECT_EQ(*std::get<Kind::Choice>(fields[2].kind).choices, (std::vector<std::string>{"Primary", "Pune \"A\""}));
  EXPECT_EQ(fields[1].value, "Projects");

  // Moving a centre under its own sub-centre passes the form; the books refuse it.
  auto alter = save_cost_centre(books, "asha", centres[0].id);
  auto cycle = alter({{"name", "North"}, {"category", "Projects"}, {"parent", "Pune \"A\""}});
  ASSERT_FALSE(cycle);
  // Compares the complete list, so a refusal that had already changed the name or parent would be
  // noticed.
  EXPECT_EQ(value(books->cost_centres()), centres);
  EXPECT_EQ(message_of(alter({{"name", "North Zone"}, {"category", "Projects"}, {"parent", "Primary"}})),
            "Cost centre \"North Zone\" saved");
  // The centre is found by the id given to the callback, so a rename keeps its place in the list
  // instead of adding a third centre.
  EXPECT_EQ(value(books->cost_centres())[0].name, "North Zone");
}

TEST_F(CostForms, NoCategoryNoCentre) {
  // A cost centre list with no category starts empty and cannot be saved.
  auto fields = cost_centre_fields({}, {}, nullptr);
  EXPECT_EQ(fields[1].value, "");
  // The submission has no "parent" pair at all; the category is what gets refused.
  EXPECT_EQ(refusal_of(save_cost_centre(books, "asha", std::nullopt)({{"name", "X"}, {"category", ""}})),
            "category: pick a category");
}

}  // namespace
}  // namespace ui::masters
