/*
 * Pins down the report models built from change records: short texts for values and field lists,
 * the audit trail, the voucher history with and without master names, and the data check. The
 * tests build their input by hand and compare titles, labels, cells, drills and row kinds
 * literally, so a change of wording, order or number format shows up here. Two fixtures carry
 * state: one sets the time zone of the whole process so that UTC stamps give known local times,
 * the other holds the master lists through which ids become names. Cases in tables are run by a
 * loop at the end of their test.
 */
#include "engine/trail.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace engine::trail {
namespace {

using audit::Change;
using audit::Revision;
using audit::RevisionKind;
using core::json::Json;
using reports::Cell;
using reports::Drill;
using reports::ReportModel;
using reports::Row;
using reports::RowKind;

Cell text(std::string s) { return Cell::of_text(std::move(s)); }

// A side left out is JSON null, the mark of a field that had no value before or has none after.
// The history shows such a side as empty text.
Change change(std::string field, Json before = nullptr, Json after = nullptr) {
  return Change{std::move(field), std::move(before), std::move(after)};
}

// The sides 1 and 2 are filler, since the expectations built on this list look at the field names
// and how many there are.
std::vector<Change> changes_named(std::initializer_list<const char*> names) {
  std::vector<Change> out;
  for (const char* n : names) out.push_back(change(n, 1, 2));
  return out;
}

// ---- brief and fields ------------------------------------------------------

TEST(Brief, ShortTextOfAnyValue) {
  struct Case {
    Json value;
    std::string want;
  };
  // Strings come out bare, without quotes or escapes, and other values as compact JSON, except
  // null, which gives empty text just as "" does. The number 1180.0 keeps its decimal, and object
  // keys keep the order they were read in, b before a.
  const Case cases[] = {
      {nullptr, ""},
      {"Cash", "Cash"},
      {"", ""},
      {"say \"hi\"", "say \"hi\""},
      {12, "12"},
      {-3, "-3"},
      {1180.0, "1180.0"},
      {true, "true"},
      {false, "false"},
      {Json::array(), "[]"},
      {Json::parse(R"([{"ledger":7,"amount":"100.00"}])"), R"([{"ledger":7,"amount":"100.00"}])"},
      {Json::parse(R"({"b":1,"a":"x"})"), R"({"b":1,"a":"x"})"},
  };
  // The cases have no names, so the dumped value tells which one failed.
  for (const auto& c : cases) EXPECT_EQ(brief(c.value), c.want) << c.value.dump();
}

TEST(Brief, LongTextIsCutToEightyCharacters) {
  const std::string s200(200, 'a');
  // The ellipsis counts towards the limit: 79 letters and the mark make 80 characters.
  EXPECT_EQ(brief(s200), std::string(79, 'a') + "\u2026");

  // Exactly 80 characters stay whole; 81 are cut.
  EXPECT_EQ(brief(std::string(80, 'b')), std::string(80, 'b'));
  EXPECT_EQ(brief(std::string(81, 'b')), std::string(79, 'b') + "\u2026");

  // Characters, not bytes: 80 two-byte letters stay whole, and a cut never
  // splits a character.
  std::string rupees;
  for (int i = 0; i < 80; ++i) rupees += "\u20b9";  // three bytes each
  EXPECT_EQ(brief(rupees), rupees);
  // 81 characters here are 243 bytes. The cut has to keep 79 whole characters, 237 bytes, before
  // the ellipsis; a limit counted in bytes would already have cut the 80-character text above.
  std::string longer = rupees + "\u20b9";
  std::string want;
  for (int i = 0; i < 79; ++i) want += "\u20b9";
  EXPECT_EQ(brief(longer), want + "\u2026");

  // A long array is cut on its compact text.
  Json arr = Json::array();
  // The compact text has 10 one-digit and 30 two-digit numbers, 39 commas and 2 brackets, 111
  // characters in all.
  for (int i = 0; i < 40; ++i) arr.push_back(i);
  const std::string compact = arr.dump();
  // Guards the premise of the next check: a text of 80 characters or fewer would not be cut at
  // all.
  ASSERT_GT(compact.size(), 80u);
  // The text is plain ASCII, so substr(), which counts bytes, counts characters here too.
  EXPECT_EQ(brief(arr), compact.substr(0, 79) + "\u2026");
}

TEST(Fields, NamesTheChangedFields) {
  // Up to four names are listed in the order given. Past that only the number left over is added,
  // so five names end in +1 more and six in +2 more.
  EXPECT_EQ(fields({}), "");
  EXPECT_EQ(fields(changes_named({"narration"})), "narration");
  EXPECT_EQ(fields(changes_named({"date", "entries", "narration", "status"})), "date, entries, narration, status");
  EXPECT_EQ(fields(changes_named({"date", "entries", "narration", "status", "party"})),
            "date, entries, narration, status (+1 more)");
  EXPECT_EQ(fields(changes_named({"a", "b", "c", "d", "e", "f"})), "a, b, c, d (+2 more)");
}

// ---- audit trail -----------------------------------------------------------

const core::Date kFrom = *core::Date::from_ymd(2025, 4, 1);
// Both dates of the period are dereferenced without a check, which holds because they are real
// calendar dates.
const core::Date kTo = *core::Date::from_ymd(2026, 3, 31);

TEST(AuditTrail, PeriodWithoutChangesHasOnlyTheTotal) {
  const ReportModel m = audit_trail("Acme Traders", kFrom, kTo, {});
  EXPECT_EQ(m.title, "Audit Trail");
  EXPECT_EQ(m.subtitle, "Acme Traders \u00b7 1-Apr-2025 to 31-Mar-2026");
  EXPECT_EQ(m.columns, (std::vector<std::string>{"Record", "When", "User", "Action", "Changed"}));
  ASSERT_EQ(m.rows.size(), 1u);
  // The total row is there even without events. The record is the row's label rather than a cell,
  // so the five columns go with four cells, and the three unused ones are filled to keep the row
  // at full width.
  EXPECT_EQ(m.rows[0], (Row{0,
                            "Total",
                            {text("0 change(s)"), Cell::empty(), Cell::empty(), Cell::empty()},
                            std::nullopt,
                            RowKind::Total}));
}

TEST(AuditTrail, OneRowPerEventInTheGivenOrder) {
  // The three events differ in what they leave out: the first has a voucher and more fields than
  // are listed, the second has no voucher id, the third has no changes.
  const std::vector<AuditEvent> events{
      {core::VoucherId{12}, "5-Apr-2025 10:15", "asha", "Amended", "Sales 12",
       changes_named({"date", "entries", "narration", "party", "reference", "status"})},
      {std::nullopt, "5-Apr-2025 10:20", "admin", "alter", "ledger Cash", changes_named({"name"})},
      {core::VoucherId{3}, "6-Apr-2025 09:00", "ravi", "Created", "Payment 1", {}},
  };
  const ReportModel m = audit_trail("Acme", kFrom, kTo, events);
  // Three events and the total row, which comes last.
  ASSERT_EQ(m.rows.size(), 4u);
  EXPECT_EQ(
      m.rows[0],
      (Row{0,
           "Sales 12",
           {text("5-Apr-2025 10:15"), text("asha"), text("Amended"), text("date, entries, narration, party (+2 more)")},
           Drill::voucher(core::VoucherId{12}),
           RowKind::Normal}));
  // A master change opens nothing.
  EXPECT_EQ(m.rows[1], (Row{0,
                            "ledger Cash",
                            {text("5-Apr-2025 10:20"), text("admin"), text("alter"), text("name")},
                            std::nullopt,
                            RowKind::Normal}));
  EXPECT_EQ(m.rows[2].label, "Payment 1");
  // No changed fields give an empty text in the last column, and the row itself is still shown.
  EXPECT_EQ(m.rows[2].cells[3], text(""));
  EXPECT_EQ(m.rows[2].drill, Drill::voucher(core::VoucherId{3}));
  EXPECT_EQ(m.rows[3].cells[0], text("3 change(s)"));
  EXPECT_EQ(m.rows[3].kind, RowKind::Total);
}

// ---- voucher history -------------------------------------------------------

// Fixes the local time zone for a test and puts back what was there.
class VoucherHistory : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so the old value is kept for TearDown(). It must
  // be copied before setenv(), which may invalidate the pointer getenv() returned.
  void SetUp() override {
    if (const char* tz = std::getenv("TZ")) saved_ = tz;
    // POSIX counts offsets west of Greenwich as positive, so the minus sign puts local time 5
    // hours 30 minutes ahead of UTC.
    setenv("TZ", "IST-5:30", 1);  // India, without relying on the zone database
    // Makes the C library take up the new zone now; localtime_r() is not required to look at TZ
    // again by itself.
    tzset();
  }
  void TearDown() override {
    // A variable that was not set is removed again rather than set to empty text, as the two can
    // mean different zones. The tzset() after it is needed for the same reason as in SetUp().
    if (saved_) setenv("TZ", saved_->c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

  // Every revision made here belongs to voucher 41 and has no voucher type set. The number is
  // given per revision because a voucher can be renumbered between two of them, and the time is
  // plain text so that a test can pass one that does not parse.
  static Revision revision(RevisionKind kind, std::string at, std::string user, std::vector<Change> changes,
                           std::string number = "7") {
    Revision r;
    r.voucher.id = core::VoucherId{41};
    r.voucher.number = std::move(number);
    r.kind = kind;
    r.user = std::move(user);
    r.at = std::move(at);
    r.changes = std::move(changes);
    return r;
  }

 private:
  // The value of TZ before the test, or nothing when it was not set.
  std::optional<std::string> saved_;
};

TEST_F(VoucherHistory, GroupRowPerRevisionThenItsChanges) {
  // The times are UTC and are shown in the zone of the fixture, without seconds. 08:33 becomes
  // 14:03 on the same day, while 18:45 on 6 April plus 5:30 becomes 00:15 on 7 April, so the date
  // has to move as well.
  const std::vector<Revision> revs{
      revision(RevisionKind::Created, "2026-04-05T08:33:10.123Z", "asha", {}, "7"),
      revision(RevisionKind::Amended, "2026-04-06T18:45:00.000Z", "ravi",
               {change("narration", "old", "new"), change("party", nullptr, 5), change("reference", "INV-1", nullptr)},
               "7A"),
  };
  const ReportModel m = voucher_history(revs);
  EXPECT_EQ(m.title, "Voucher History");
  // The number is that of the last revision, 7A and not 7. No names are passed, so the plain word
  // Voucher stands where the type's name would be.
  EXPECT_EQ(m.subtitle, "Voucher 7A \u00b7 2 revision(s)") << "a type not among the names";
  EXPECT_EQ(m.columns, (std::vector<std::string>{"Revision / change", "Before (or when)", "After (or who)"}));
  // Group rows have depth 0 and hold time and user in the columns that hold before and after for
  // the change rows at depth 1. A null side is empty text, and party 5 appears as "ledger 5"
  // because there is no ledger list to look it up in.
  const std::vector<Row> want{
      {0, "Revision 1 \u00b7 Created", {text("5-Apr-2026 14:03"), text("asha")}, std::nullopt, RowKind::Group},
      {0, "Revision 2 \u00b7 Amended", {text("7-Apr-2026 00:15"), text("ravi")}, std::nullopt, RowKind::Group},
      {1, "Narration", {text("old"), text("new")}, std::nullopt, RowKind::Normal},
      {1, "Party", {text(""), text("ledger 5")}, std::nullopt, RowKind::Normal},
      {1, "Reference", {text("INV-1"), text("")}, std::nullopt, RowKind::Normal},
  };
  EXPECT_EQ(m.rows, want);
}

TEST_F(VoucherHistory, CancelledRevisionAndUnreadableTime) {
  const std::vector<Revision> revs{
      revision(RevisionKind::Cancelled, "yesterday at noon", "asha", {change("status", "Posted", "Cancelled")})};
  const ReportModel m = voucher_history(revs);
  // One group row and one row for the status change.
  ASSERT_EQ(m.rows.size(), 2u);
  EXPECT_EQ(m.rows[0].label, "Revision 1 \u00b7 Cancelled");
  EXPECT_EQ(m.rows[0].cells[0], text("yesterday at noon"));  // shown unchanged
}

TEST_F(VoucherHistory, NoRevisions) {
  const ReportModel m = voucher_history({});
  // Without a revision there is no number to show, so the subtitle goes from the word straight to
  // the count.
  EXPECT_EQ(m.subtitle, "Voucher \u00b7 0 revision(s)");
  EXPECT_TRUE(m.rows.empty());
}

// ---- voucher history: the changed lines by name ----------------------------

core::Decimal dec(const char* s) { return core::Decimal::parse(s).value(); }

// Builds a line whose amount agrees with its quantity, rate and discount, for example 1.5 at 450
// without discount for 675. Tests that show the whole line rely on that amount.
core::inventory::InventoryLine item_line(int64_t item, int64_t godown, const char* qty, const char* rate,
                                         const char* discount = "0") {
  auto l = core::inventory::InventoryLine::new_(core::StockItemId{item}, core::GodownId{godown}, dec(qty), dec(rate))
               .value();
  l.discount_pct = dec(discount);
  // Has to come after the discount is set: new_() is not given the discount, so its amount could
  // not take it into account.
  l.amount = core::inventory::line_amount(l.qty, l.rate, l.discount_pct).value();
  return l;
}

// The sign of the amount is the side of the entry: 59000 is shown as 59,000.00 Dr and -50000 as
// 50,000.00 Cr. Bills and cost centres follow the same rule.
core::voucher::Entry entry(int64_t ledger, const char* amount, std::vector<core::voucher::BillAlloc> bills = {},
                           std::vector<core::voucher::CentreAlloc> centres = {}) {
  return core::voucher::Entry{core::LedgerId{ledger}, dec(amount), std::move(bills), std::move(centres)};
}

// Holds a small set of masters and runs single changes through the history with them. Ids that are
// not in the lists, such as ledger 99 and cost centre 5, are used by the tests to reach the
// fallback text of kind and number.
class HistoryByName : public ::testing::Test {
 protected:
  HistoryByName() {
    const core::GroupId group{1};
    for (auto [id, name] : {std::pair{1, "Deccan Distributors"}, std::pair{2, "Sales"}, std::pair{3, "CGST"}})
      ledgers.push_back({core::LedgerId{id}, core::ledger::LedgerInput::new_(name, group)});
    units.push_back({core::UnitId{1}, core::inventory::UnitInput::simple("Nos", 0)});
    // Both items refer to unit 1 added above, which is where the "Nos" after each quantity comes
    // from.
    for (auto [id, name] : {std::pair{2, "Ceiling Fan"}, std::pair{3, "Table Lamp"}})
      items.push_back({core::StockItemId{id}, core::inventory::StockItemInput::new_(name, core::UnitId{1})});
    godowns = {{core::GodownId{1}, "Main Location", std::nullopt}, {core::GodownId{2}, "Main Shop", std::nullopt}};
    centres = {{core::CostCentreId{4}, "Pune", core::CostCategoryId{1}, std::nullopt}};
    core::voucher::VoucherType sales;
    sales.id = core::VoucherTypeId{9};
    sales.name = "Sales";
    types.push_back(sales);
  }

  // The change rows of one revision holding `c`.
  std::vector<Row> rows_of(const Change& c) const {
    // User and kind stay at their defaults, since the group row that would show them is dropped
    // below.
    Revision r;
    r.voucher.id = core::VoucherId{41};
    r.at = "2026-04-05T08:33:10.123Z";
    r.changes = {c};
    const HistoryNames names{ledgers, types, items, units, godowns, centres};
    const std::vector<Revision> revs{r};
    auto m = voucher_history(revs, names);
    // A revision gives its group row even when its change gives no rows, so there is always a
    // first row to erase. What is left may be empty, and several cases expect just that.
    m.rows.erase(m.rows.begin());  // the revision's group row
    return m.rows;
  }

  std::vector<core::ledger::Ledger> ledgers;
  std::vector<core::voucher::VoucherType> types;
  std::vector<core::inventory::StockItem> items;
  std::vector<core::inventory::Unit> units;
  std::vector<core::inventory::Node<core::GodownId>> godowns;
  std::vector<core::cost::CostCentre> centres;
};

// The history is subtitled with the voucher as the screens name it, by the
// type and number of its latest revision.
TEST_F(HistoryByName, SubtitledByTheVouchersTypeAndNumber) {
  const HistoryNames names{ledgers, types, items, units, godowns, centres};
  Revision first;
  first.voucher.draft.voucher_type = core::VoucherTypeId{9};
  first.voucher.number = "4";
  // A copy keeps voucher type 9, which the fixture names Sales, so only the kind and the number
  // differ between the two revisions.
  Revision renumbered = first;
  renumbered.kind = RevisionKind::Amended;
  renumbered.voucher.number = "5";
  EXPECT_EQ(voucher_history(std::vector<Revision>{first, renumbered}, names).subtitle, "Sales 5 \u00b7 2 revision(s)");
  // With an empty number the space before it goes too, leaving the type's name alone.
  renumbered.voucher.number.clear();
  EXPECT_EQ(voucher_history(std::vector<Revision>{renumbered}, names).subtitle, "Sales \u00b7 1 revision(s)");
}

// Each case sends one field change through rows_of() and compares all the rows it gives. Stored
// lines are written with the same JSON writer the types use, so the history has to read them back
// before it can compare them.
TEST_F(HistoryByName, OneRowPerChangedLineWithNamesAndFigures) {
  using core::json::write;
  using core::voucher::BillAlloc;
  using core::voucher::BillKind;
  using Lines = std::vector<core::inventory::InventoryLine>;
  using Entries = std::vector<core::voucher::Entry>;
  auto centre = [](int64_t id, const char* amount) {
    return core::voucher::CentreAlloc{core::CostCentreId{id}, dec(amount)};
  };
  // Takes the line by value and returns the altered copy, so that it can wrap item_line() inside a
  // braced list; `batch` works the same way.
  auto gst = [](core::inventory::InventoryLine l, const char* rate) {
    l.gst = core::taxes::LineGst{dec(rate), core::taxes::GstNature::Taxable};
    return l;
  };
  auto batch = [](core::inventory::InventoryLine l, const char* b) {
    l.batch = b;
    return l;
  };
  using Want = std::vector<std::array<std::string, 3>>;
  struct Case {
    const char* name;
    Change change;
    // Label, before and after of each expected row in order. An empty list means the change must
    // show nothing.
    Want want;
  };
  // Item lines are matched by item and godown, not by position: reordering gives no rows, while a
  // lamp moved from godown 1 to 2 gives one line removed and one added. A matched line shows only
  // the figures that differ; an unmatched one shows them whole with its amount. Figures compare by
  // value, so 1 and 1.000 are the same. Bills and cost centres get rows of their own under the
  // ledger's name, even when the ledger's amount did not change. Text that does not read as lines
  // keeps its raw field name and value.
  const Case cases[] = {
      {"a quantity",
       change("inventory", write(Lines{item_line(2, 2, "50", "1000")}), write(Lines{item_line(2, 2, "60", "1000")})),
       {{"Ceiling Fan \u00b7 Main Shop", "50 Nos", "60 Nos"}}},
      {"a rate and a discount",
       change("inventory", write(Lines{item_line(2, 2, "5", "1000")}), write(Lines{item_line(2, 2, "5", "950", "5")})),
       {{"Ceiling Fan \u00b7 Main Shop", "@ 1,000.00 no discount", "@ 950.00 less 5%"}}},
      {"a line added and one removed, an unchanged one not shown",
       change("inventory", write(Lines{item_line(2, 1, "1", "100"), item_line(3, 1, "2", "450")}),
              write(Lines{item_line(2, 1, "1", "100"), item_line(3, 2, "1.5", "450")})),
       {{"Table Lamp \u00b7 Main Location", "2 Nos @ 450.00 = 900.00", ""},
        {"Table Lamp \u00b7 Main Shop", "", "1.5 Nos @ 450.00 = 675.00"}}},
      {"a tax rate only",
       change("inventory", write(Lines{gst(item_line(2, 1, "1", "100"), "12")}),
              write(Lines{gst(item_line(2, 1, "1", "100"), "18")})),
       {{"Ceiling Fan \u00b7 Main Location", "GST 12%", "GST 18%"}}},
      {"figures stored in another form only",
       change("inventory", write(Lines{item_line(2, 1, "1", "100")}), write(Lines{item_line(2, 1, "1.000", "100.00")})),
       {}},
      {"an amount stored in another form only",
       change("entries", write(Entries{entry(2, "-100")}), write(Entries{entry(2, "-100.00")})),
       {}},
      {"lines only reordered",
       change("inventory", write(Lines{item_line(2, 1, "1", "100"), item_line(3, 1, "2", "4")}),
              write(Lines{item_line(3, 1, "2", "4"), item_line(2, 1, "1", "100")})),
       {}},
      {"a batch names its line",
       change("inventory", write(Lines{batch(item_line(2, 1, "3", "10"), "B-7")}),
              write(Lines{batch(item_line(2, 1, "4", "10"), "B-7")})),
       {{"Ceiling Fan \u00b7 Main Location \u00b7 B-7", "3 Nos", "4 Nos"}}},
      {"ledger lines and a bill",
       change("entries",
              write(Entries{entry(1, "59000", {BillAlloc{BillKind::NewRef, "7", dec("59000"), 30}}), entry(2, "-50000"),
                            entry(3, "-9000")}),
              write(Entries{entry(1, "70800", {BillAlloc{BillKind::NewRef, "7", dec("70800"), 30}}), entry(2, "-60000"),
                            entry(3, "-9000"), entry(99, "-1800")})),
       {{"Deccan Distributors", "59,000.00 Dr", "70,800.00 Dr"},
        {"Deccan Distributors \u00b7 7", "New Ref 59,000.00 Dr, 30 day(s)", "New Ref 70,800.00 Dr, 30 day(s)"},
        {"Sales", "50,000.00 Cr", "60,000.00 Cr"},
        {"ledger 99", "", "1,800.00 Cr"}}},
      {"a cost centre only",
       change("entries", write(Entries{entry(2, "-100", {}, {centre(4, "-100")})}),
              write(Entries{entry(2, "-100", {}, {centre(4, "-60"), centre(5, "-40")})})),
       {{"Sales \u00b7 Pune", "100.00 Cr", "60.00 Cr"}, {"Sales \u00b7 cost centre 5", "", "40.00 Cr"}}},
      {"the date in its display form",
       change("date", "2026-12-09", "2026-12-10"),
       {{"Date", "9-Dec-2026", "10-Dec-2026"}}},
      {"the party and the type by name", change("party", 1, 99), {{"Party", "Deccan Distributors", "ledger 99"}}},
      {"the voucher type by name", change("voucher_type", 9, 9), {{"Voucher type", "Sales", "Sales"}}},
      {"lines that do not read stay as stored", change("entries", "garbled", nullptr), {{"entries", "garbled", ""}}},
  };
  for (const auto& c : cases) {
    // Adds the case name to each failure inside this pass of the loop.
    SCOPED_TRACE(c.name);
    const auto rows = rows_of(c.change);
    // Must be an ASSERT, because want[i] is indexed by the rows below. It leaves the whole test,
    // so later cases do not run after a mismatch here.
    ASSERT_EQ(rows.size(), c.want.size());
    for (std::size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(rows[i].depth, 1u);
      EXPECT_EQ(rows[i].kind, RowKind::Normal);
      ASSERT_EQ(rows[i].cells.size(), 2u);
      // The extra parentheses keep the commas of the array type from being read as separate macro
      // arguments.
      EXPECT_EQ((std::array<std::string, 3>{rows[i].label, rows[i].cells[0].text(), rows[i].cells[1].text()}),
                c.want[i]);
    }
  }
}

// ---- data verification -----------------------------------------------------

TEST(DataCheck, AllPassed) {
  // The middle value is the number of failures; zero gives OK, and the details are passed on as
  // they are, empty or not.
  const std::vector<CheckResult> results{{"Balances", 0, "42 ledger-days agree"}, {"Numbering", 0, ""}};
  const ReportModel m = data_check("Acme", results);
  EXPECT_EQ(m.title, "Data Verification");
  EXPECT_EQ(m.subtitle, "Acme");
  EXPECT_EQ(m.columns, (std::vector<std::string>{"Check", "Status", "Details"}));
  const std::vector<Row> want{
      {0, "Balances", {text("OK"), text("42 ledger-days agree")}, std::nullopt, RowKind::Normal},
      {0, "Numbering", {text("OK"), text("")}, std::nullopt, RowKind::Normal},
      {0, "Result", {text("All checks passed"), Cell::empty()}, std::nullopt, RowKind::Total},
  };
  EXPECT_EQ(m.rows, want);
}

TEST(DataCheck, CountsFailedChecks) {
  // The closing row adds up the failure counts, 1 + 0 + 1 = 2. The figures inside the details
  // text, such as "3 mismatches", play no part.
  const std::vector<CheckResult> results{
      {"Balances", 1, "3 mismatches"}, {"Integrity", 0, "ok"}, {"Bills", 1, "2 orphan allocations"}};
  const ReportModel m = data_check("Acme", results);
  ASSERT_EQ(m.rows.size(), 4u);
  EXPECT_EQ(m.rows[0].cells[0], text("PROBLEM"));
  EXPECT_EQ(m.rows[1].cells[0], text("OK"));
  EXPECT_EQ(m.rows[2].cells[0], text("PROBLEM"));
  EXPECT_EQ(m.rows[3].cells[0], text("2 check(s) failed"));

  // No checks at all: nothing failed.
  EXPECT_EQ(data_check("Acme", {}).rows.back().cells[0], text("All checks passed"));
}

TEST(DataCheck, HugeCountsNeverWrapToPassed) {
  // In 64 bits max + 1 wraps to 0, and a sum of 0 would read as all checks passed. The sum has to
  // stop at max instead.
  const uint64_t max = std::numeric_limits<uint64_t>::max();
  const std::vector<CheckResult> results{{"A", max, ""}, {"B", 1, ""}};
  EXPECT_EQ(data_check("Acme", results).rows.back().cells[0], text(std::to_string(max) + " check(s) failed"));
}

}  // namespace
}  // namespace engine::trail
