// The company record, groups, ledgers and voucher types of the store: their
// conflict and validation cases in the order the operations meet them, the
// freezing of the financial year once vouchers exist, the seeded groups, the
// audit rows, and the checks of what is read back from the file.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "engine/lock.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/store_masters_fixture_test.hpp"

namespace storage::testing {
namespace {

using core::GroupId;
using core::LedgerId;
using core::group::Group;
using core::group::GroupInput;
using core::group::Nature;
using core::ledger::LedgerInput;
using engine::Lock;

using MastersCompanyTest = MastersTest;
using MastersGroupTest = MastersTest;
using MastersLedgerTest = MastersTest;
using MastersVoucherTypeTest = MastersTest;
using MastersPrecedenceTest = MastersTest;
using MastersCorruptRowTest = MastersTest;

// ---- company -------------------------------------------------------------------

TEST_F(MastersCompanyTest, ReadsAndReplacesTheWholeRecordWithAnAuditRow) {
  // A new store already holds a company record equal to sample_company(), so the other company
  // tests can build their input from that function without reading the store first.
  auto before = store->company();
  ASSERT_TRUE(before) << before.error();
  EXPECT_EQ(*before, sample_company());

  // The new record starts as a copy of the stored one and changes fields at the top level and
  // inside the nested features and print parts. The comparison below covers the whole record, so a
  // field that is dropped or not saved shows up.
  auto next = *before;
  next.name = "Acme Traders Pvt Ltd";
  next.address = "1 Main Road\nPune";
  next.pincode = "411001";
  next.features.cost_centres = true;
  next.print.copies = 2;
  ASSERT_TRUE(store->alter_company(next, "asha"));
  EXPECT_EQ(*store->company(), next);

  // An audit row carries the full record as JSON on both sides, not just the fields that changed.
  // The company is a single row, so its entity id is 1.
  auto row = last_audit();
  EXPECT_EQ(row.user, "asha");
  EXPECT_EQ(row.entity, "company");
  EXPECT_EQ(row.entity_id, 1);
  EXPECT_EQ(row.action, "alter");
  EXPECT_EQ(row.before, json(*before));
  EXPECT_EQ(row.after, json(next));
}

// The cases share one lease held by ravi and step past one check at a time: asha meets the lease,
// ravi meets the name check, then the date check, and finally succeeds.
TEST_F(MastersCompanyTest, RefusalsComeInOrderAndChangeNothing) {
  auto bad = sample_company();
  bad.name = "  ";
  auto good = sample_company();
  good.mailing_name = "Acme";
  store->lock(Lock::Company{}, "ravi");
  // Counted after the lease is taken, so the comparison at the end covers just the four calls. One
  // of them is accepted, hence audits + 1; a refused change that still wrote an audit row would
  // break the sum.
  const int64_t audits = audit_rows();
  run_cases({
      {"another user's lease wins over an invalid record", [&] { return error_of(store->alter_company(bad, "asha")); },
       conflict("the company is being altered by ravi")},
      {"the holder is stopped by validation", [&] { return error_of(store->alter_company(bad, "ravi")); },
       required("name")},
      {"books from outside the first year",
       [&] {
         // The sample year starts on 2026-04-01 and so ends on 2027-03-31. This date is the first
         // day outside it, which tests the upper bound exactly.
         auto c = good;
         c.books_from = day("2027-04-01");
         return error_of(store->alter_company(c, "ravi"));
       },
       invalid("books_from", "must fall within the first financial year")},
      {"the holder may change it", [&] { return error_of(store->alter_company(good, "ravi")); }, std::nullopt},
  });
  EXPECT_EQ(audit_rows(), audits + 1);
  // ravi never unlocks. Moving the test clock on by 180 seconds is enough for the lease to lapse,
  // so the same change that needed ravi's name above now passes for asha.
  clock.advance(std::chrono::seconds(180));
  EXPECT_TRUE(store->alter_company(good, "asha")) << "a stale lease no longer stops anybody";
}

// Without vouchers the single rule left for the dates is that the books begin within the first
// financial year; the year itself may move back or forward.
TEST_F(MastersCompanyTest, BothDatesMoveFreelyWhileThereAreNoVouchers) {
  auto c = sample_company();
  c.fy_start = day("2025-04-01");
  c.books_from = day("2025-07-01");
  ASSERT_TRUE(store->alter_company(c, "admin"));
  // The year need not start in April. One that starts on 2026-01-01 ends on 2026-12-31, so the
  // books-from date below is the last day still allowed.
  c.fy_start = day("2026-01-01");
  c.books_from = day("2026-12-31");
  ASSERT_TRUE(store->alter_company(c, "admin"));
  EXPECT_EQ(store->company()->books_from, day("2026-12-31"));
}

TEST_F(MastersCompanyTest, VouchersFreezeTheYearStartAndBoundTheBooksFromDate) {
  // Both ledgers must exist before the vouchers are written, since each posting names a ledger by
  // its id.
  const LedgerId cash = ledger("Cash");
  const LedgerId capital = make_ledger("Capital", group("Capital Account"));
  // The earliest revision counts even when the voucher was later cancelled.
  raw_voucher("2026-04-10", {{{cash, 100}, {capital, -100}}, {{cash, 100}, {capital, -100}}}, "Cancelled");
  // The outer list holds a voucher's revisions, oldest first, and each revision is a list of
  // ledger and amount pairs that add up to zero. If the cancelled voucher above did not count,
  // this one would be the earliest and books from 2026-04-11 would be accepted; the first case
  // below shows that they are not.
  raw_voucher("2026-05-01", {{{cash, 500}, {capital, -500}}});

  // Changes just the two dates of the sample record, so a refusal below can come from the date
  // rules alone.
  auto with = [](std::string_view fy, std::string_view from) {
    auto c = sample_company();
    c.fy_start = day(fy);
    c.books_from = day(from);
    return c;
  };
  // The second case breaks both rules at once, a moved year start and books that begin after
  // 2026-04-10, and so shows which is reported. The last two are accepted in turn: 2026-04-10 is
  // the latest date allowed, and 2026-04-05 then moves the stored date back again, which is the
  // value checked after the run.
  run_cases({
      {"a later books-from date",
       [&] { return error_of(store->alter_company(with("2026-04-01", "2026-04-11"), "admin")); },
       conflict("vouchers exist from 2026-04-10; books cannot begin later")},
      {"the year start is tested first",
       [&] { return error_of(store->alter_company(with("2026-03-01", "2026-04-11"), "admin")); },
       conflict("financial year start cannot change once vouchers exist")},
      {"a year start that keeps the books-from date",
       [&] { return error_of(store->alter_company(with("2026-04-02", "2026-04-02"), "admin")); },
       conflict("financial year start cannot change once vouchers exist")},
      {"books from the day of the earliest voucher",
       [&] { return error_of(store->alter_company(with("2026-04-01", "2026-04-10"), "admin")); }, std::nullopt},
      {"books from an earlier day",
       [&] { return error_of(store->alter_company(with("2026-04-01", "2026-04-05"), "admin")); }, std::nullopt},
  });
  EXPECT_EQ(store->company()->books_from, day("2026-04-05"));
}

// ---- groups --------------------------------------------------------------------

TEST_F(MastersGroupTest, ANewCompanyListsItsSeededGroupsInIdOrder) {
  auto gs = store->groups();
  ASSERT_TRUE(gs) << gs.error();
  ASSERT_EQ(gs->size(), 28u);
  // The seeded ids run from 1 to 28 without a gap, so the group at index i has id i + 1. The
  // lookup at index 9 below relies on this to reach id 10.
  for (std::size_t i = 0; i < gs->size(); ++i) {
    EXPECT_EQ((*gs)[i].id.value(), static_cast<int64_t>(i + 1));
    EXPECT_TRUE((*gs)[i].seeded);
  }
  EXPECT_EQ(gs->front().name, "Capital Account");
  const Group& sales = (*gs)[9];
  // After the nature come three switches: whether the group affects gross profit, the sub-ledger
  // switch, and whether it is seeded. The full comparison pins the values that a sub-group of
  // Sales Accounts takes over in a later test.
  EXPECT_EQ(sales, (Group{GroupId{10}, "Sales Accounts", std::nullopt, Nature::Income, true, false, true}));
  const Group& debtors = gs->back();
  EXPECT_EQ(debtors.name, "Sundry Debtors");
  EXPECT_EQ(debtors.parent, group("Current Assets"));
}

// Groups look up the parent before they check the name, because the parent decides the nature.
// Ledgers do it the other way round, as their own refusal test shows.
TEST_F(MastersGroupTest, CreateRefusalsInTheirOrder) {
  const GroupId assets = group("Current Assets");
  // Both counts are taken before the refused calls and compared after them: a refusal must leave
  // neither a group nor an audit row behind.
  const int64_t groups = count("SELECT COUNT(*) FROM groups");
  const int64_t audits = audit_rows();
  // Returns a callable instead of calling the store, so that the call happens when run_cases
  // reaches the case. The input is captured by value because the parameter is gone by then.
  auto create = [&](GroupInput in) { return [this, in] { return error_of(store->create_group(in, "admin")); }; };
  // Groups and ledgers share one name space, compared without regard to letter case or outer
  // blanks, so CASH collides with the seeded ledger Cash. The message quotes the name as typed but
  // trimmed, not the name already stored.
  run_cases({
      {"a missing parent is met before a blank name", create({" ", GroupId{999}, std::nullopt, false, false}),
       BooksError::not_found("group", 999)},
      {"blank name", create({" \t", assets, std::nullopt, false, false}), required("name")},
      {"a top-level group needs a nature", create({"Loose", std::nullopt, std::nullopt, false, false}),
       required("nature")},
      {"gross profit on an asset group", create({"Loose", std::nullopt, Nature::Asset, true, false}),
       invalid("affects_gross_profit", "only income/expense groups can affect gross profit")},
      {"a group's name in other case and blanks", create({"  sundry DEBTORS ", assets, std::nullopt, false, false}),
       exists_already("sundry DEBTORS")},
      {"a ledger's name", create({"CASH", assets, std::nullopt, false, false}), exists_already("CASH")},
  });
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups"), groups);
  EXPECT_EQ(audit_rows(), audits);

  // This creation has to succeed first, as it provides the name for the collision below.
  make_group("Say \"hi\"", assets);
  // The message puts the name in quotes and escapes the quotes inside it, so say "HI" appears with
  // a backslash before each inner quote.
  EXPECT_EQ(error_of(store->create_group({"say \"HI\"", assets, std::nullopt, false, false}, "admin")),
            conflict("\"say \\\"HI\\\"\" already exists"));
}

TEST_F(MastersGroupTest, ASubGroupTakesItsParentsNatureButTheAuditShowsTheInput) {
  const GroupId sales = group("Sales Accounts");
  // The input disagrees with the parent on purpose: Asset and no gross profit under Sales
  // Accounts, which is Income and affects gross profit. The stored group must show Income and
  // true. Only the sub-ledger switch, the last value, is taken from the input.
  const GroupInput in{"  Export Sales ", sales, Nature::Asset, false, true};
  auto id = store->create_group(in, "asha");
  ASSERT_TRUE(id) << id.error();
  auto g = stored_group(*id);
  EXPECT_EQ(g, (Group{*id, "Export Sales", sales, Nature::Income, true, true, false}));
  auto row = last_audit();
  EXPECT_EQ(row.entity, "group");
  EXPECT_EQ(row.entity_id, id->value());
  EXPECT_EQ(row.action, "create");
  EXPECT_EQ(row.before, "<null>");
  // The audit row of a creation keeps the input as it came, with the blanks around the name and
  // the Asset nature that was not used. An alteration is audited with the stored result instead.
  EXPECT_EQ(row.after, json(in));
  EXPECT_EQ(text("SELECT seeded FROM groups WHERE name = 'Export Sales'"), "0");
}

TEST_F(MastersGroupTest, AlterRefusalsInTheirOrder) {
  const GroupId assets = group("Current Assets");
  const GroupId debtors = group("Sundry Debtors");
  // Three levels are needed: placing the top group under its grandchild shows that the whole chain
  // of parents is followed, not just the direct one.
  const GroupId top = make_group("Projects", std::nullopt, Nature::Income);
  const GroupId child = make_group("Projects North", top);
  const GroupId grandchild = make_group("Projects North A", child);
  store->lock(Lock::Group{top}, "ravi");
  // The calls are made as asha, so ravi's lease stands in their way. The id and the input are
  // captured by value because the parameters end before the case runs.
  auto alter = [&](GroupId id, GroupInput in) {
    return [this, id, in] { return error_of(store->alter_group(id, in, "asha")); };
  };
  const std::string held = "group " + std::to_string(top.value()) + " is being altered by ravi";
  // The input here has a blank name and a missing parent as well, so the lease message proves that
  // the lease is tested before either of them.
  run_cases({
      {"the lease comes before a missing parent", alter(top, {"", GroupId{999}, std::nullopt, false, false}),
       conflict(held)},
  });
  // The lease has to go before the next cases. Several of them alter this same group as asha and
  // would otherwise all report the lease.
  store->unlock(Lock::Group{top}, "ravi");
  // For seeded groups each case changes one thing: the parent, the nature, or the gross profit
  // switch, which Sales Accounts has on. All of them keep the group's own name, so the refusal
  // cannot come from a name collision. The last two cases use a user group with a valid parent,
  // which leaves the name as the only reason to refuse.
  run_cases({
      {"missing group", alter(GroupId{999}, {"X", std::nullopt, Nature::Asset, false, false}),
       BooksError::not_found("group", 999)},
      {"under itself", alter(top, {"Projects", top, std::nullopt, false, false}),
       conflict("a group cannot be placed under itself or its sub-groups")},
      {"under its grandchild", alter(top, {"Projects", grandchild, std::nullopt, false, false}),
       conflict("a group cannot be placed under itself or its sub-groups")},
      {"under a missing group", alter(top, {"Projects", GroupId{999}, std::nullopt, false, false}),
       BooksError::not_found("group", 999)},
      {"top level without a nature", alter(top, {"Projects", std::nullopt, std::nullopt, false, false}),
       required("nature")},
      {"blank name", alter(child, {" ", top, std::nullopt, false, false}), required("name")},
      {"seeded group moved",
       alter(debtors, {"Sundry Debtors", group("Current Liabilities"), std::nullopt, false, false}),
       conflict("standard groups can be renamed but not restructured")},
      {"seeded group made top level", alter(debtors, {"Sundry Debtors", std::nullopt, Nature::Asset, false, false}),
       conflict("standard groups can be renamed but not restructured")},
      {"seeded group loses gross profit",
       alter(group("Sales Accounts"), {"Sales Accounts", std::nullopt, Nature::Income, false, false}),
       conflict("standard groups can be renamed but not restructured")},
      {"seeded nature changed", alter(assets, {"Current Assets", std::nullopt, Nature::Liability, false, false}),
       conflict("standard groups can be renamed but not restructured")},
      {"a ledger's name", alter(child, {" cash ", top, std::nullopt, false, false}), exists_already("cash")},
      {"another group's name", alter(child, {"projects", top, std::nullopt, false, false}), exists_already("projects")},
  });
  // Nothing of the refused changes was stored.
  EXPECT_EQ(stored_group(top), (Group{top, "Projects", std::nullopt, Nature::Income, false, false, false}));
  // The refused moves named Current Liabilities and the top level, so the old parent shows that
  // neither was stored.
  EXPECT_EQ(stored_group(debtors).parent, assets);
}

TEST_F(MastersGroupTest, SeededGroupsMayBeRenamedAndTakeTheSubLedgerSwitch) {
  const GroupId debtors = group("Sundry Debtors");
  const GroupId assets = group("Current Assets");
  // The test for restructuring must compare the values taken from the parent, not those in the
  // input. Judged by the input, Liability and the gross profit switch would count as a changed
  // seeded group and the rename would be refused.
  ASSERT_TRUE(store->alter_group(debtors, {" Trade Debtors ", assets, Nature::Liability, true, true}, "admin"))
      << "under a parent the input's own nature and switch do not count";
  auto g = stored_group(debtors);
  EXPECT_EQ(g, (Group{debtors, "Trade Debtors", assets, Nature::Asset, false, true, true}));
  // Keeping its own name in another letter case stores the new case.
  ASSERT_TRUE(store->alter_group(debtors, {"TRADE debtors", assets, std::nullopt, false, true}, "admin"));
  EXPECT_EQ(stored_group(debtors).name, "TRADE debtors");
}

TEST_F(MastersGroupTest, MovingAGroupWritesItsNatureToEveryGroupBelow) {
  // The sub-groups are created without a nature of their own and take Income and the gross profit
  // switch from this group.
  const GroupId top = make_group("Consulting", std::nullopt, Nature::Income, true);
  const GroupId child = make_group("Consulting North", top);
  const GroupId grandchild = make_group("Consulting North A", child);
  const GroupId assets = group("Current Assets");
  // The state before the move is kept for the audit comparison; after the call it can no longer be
  // read from the store.
  auto before = stored_group(top);
  // The input still says Income with gross profit, but the new parent is an asset group, so Asset
  // and false must win for the moved group and for both levels below it.
  ASSERT_TRUE(store->alter_group(top, {"Consulting", assets, Nature::Income, true, false}, "asha"));
  for (GroupId id : {top, child, grandchild}) {
    auto g = stored_group(id);
    EXPECT_EQ(g.nature, Nature::Asset) << g.name;
    EXPECT_FALSE(g.affects_gross_profit) << g.name;
  }
  // Although three groups change, the last audit row belongs to the group that was moved. Its
  // after side is the stored group with the nature already replaced, which the search for Asset in
  // the text confirms.
  auto row = last_audit();
  EXPECT_EQ(row.action, "alter");
  EXPECT_EQ(row.entity_id, top.value());
  EXPECT_EQ(row.before, json(before));
  EXPECT_EQ(row.after, json(stored_group(top)));
  EXPECT_NE(row.after.find("\"nature\":\"Asset\""), std::string::npos) << row.after;

  // Moving it back to the top restores the input's own nature below it too.
  ASSERT_TRUE(store->alter_group(top, {"Consulting", std::nullopt, Nature::Expense, true, false}, "asha"));
  // The grandchild is checked because it is the farthest from the change: a write that stopped at
  // the direct sub-groups would leave it at Asset.
  EXPECT_EQ(stored_group(grandchild).nature, Nature::Expense);
  EXPECT_TRUE(stored_group(grandchild).affects_gross_profit);
}

// Covers the two ways a group can be in use, by a sub-group and by a ledger, next to the lease,
// the missing id and the seeded group.
TEST_F(MastersGroupTest, DeleteRefusalsAndSuccess) {
  const GroupId top = make_group("Projects", std::nullopt, Nature::Asset);
  const GroupId child = make_group("Projects East", top);
  const GroupId with_ledger = make_group("Projects West", top);
  make_ledger("West Site", with_ledger);
  // This group could be deleted but for the lease, so its refusal can have no other cause.
  const GroupId empty = make_group("Spare", group("Current Assets"));
  store->lock(Lock::Group{empty}, "ravi");
  auto del = [&](GroupId id) { return [this, id] { return error_of(store->delete_group(id, "asha")); }; };
  // The order of the cases matters: the group with sub-groups is tried while its sub-groups exist,
  // and the one successful deletion comes last so that the audit row read below is its own.
  run_cases({
      {"another user's lease", del(empty),
       conflict("group " + std::to_string(empty.value()) + " is being altered by ravi")},
      {"missing", del(GroupId{999}), BooksError::not_found("group", 999)},
      {"an empty seeded group", del(group("Branch / Divisions")),
       conflict("\"Branch / Divisions\" is a standard group and cannot be deleted")},
      {"a group with sub-groups", del(top), conflict("\"Projects\" still has sub-groups or ledgers")},
      {"a group with a ledger", del(with_ledger), conflict("\"Projects West\" still has sub-groups or ledgers")},
      {"an empty user group", del(child), std::nullopt},
  });
  auto row = last_audit();
  EXPECT_EQ(row.action, "delete");
  EXPECT_EQ(row.entity_id, child.value());
  // The before side is the stored group, so it shows the nature Asset taken from the parent
  // although none was given when the group was made.
  EXPECT_EQ(row.before, json(Group{child, "Projects East", top, Nature::Asset, false, false, false}));
  EXPECT_EQ(row.after, "<null>");
  EXPECT_EQ(error_of(store->groups()), std::nullopt);
  EXPECT_EQ(count("SELECT COUNT(*) FROM groups WHERE id = " + std::to_string(child.value())), 0);
}

// ---- ledgers -------------------------------------------------------------------

TEST_F(MastersLedgerTest, CreateStoresTheTrimmedNameEverywhere) {
  // The name has outer blanks to be trimmed and an inner ampersand that must come through both the
  // column and the JSON unchanged.
  auto in = LedgerInput::new_("  Sharma & Sons ", group("Sundry Debtors"));
  in.alias = "Cash";  // an alias is not part of the name space
  // The column holds whole paise as a signed integer: -1250.50 becomes -125050. The decimal itself
  // stays in the JSON.
  in.opening = dec("-1250.50");
  in.bill_wise = true;
  auto id = store->create_ledger(in, "asha");
  ASSERT_TRUE(id) << id.error();
  // The expected record differs from the input in the name alone. The name is stored twice, in its
  // own column and inside the JSON, and the two copies must agree.
  auto trimmed = in;
  trimmed.name = "Sharma & Sons";
  EXPECT_EQ(text("SELECT name FROM ledgers WHERE id = " + std::to_string(id->value())), "Sharma & Sons");
  EXPECT_EQ(text("SELECT opening FROM ledgers WHERE id = " + std::to_string(id->value())), "-125050");
  EXPECT_EQ(text("SELECT data FROM ledgers WHERE id = " + std::to_string(id->value())), json(trimmed));
  auto row = last_audit();
  EXPECT_EQ(row.entity, "ledger");
  EXPECT_EQ(row.action, "create");
  EXPECT_EQ(row.before, "<null>");
  EXPECT_EQ(row.after, json(trimmed));
  auto ls = store->ledgers();
  ASSERT_TRUE(ls);
  // The list is ordered by name and holds just this ledger and the seeded Cash, so the new one
  // comes last.
  EXPECT_EQ(ls->back().input, trimmed);
}

TEST_F(MastersLedgerTest, ListsInCaseInsensitiveNameOrder) {
  const GroupId debtors = group("Sundry Debtors");
  make_ledger("Banana", debtors);
  make_ledger("apple", debtors);
  make_ledger("cherry", debtors);
  auto ls = store->ledgers();
  ASSERT_TRUE(ls) << ls.error();
  std::vector<std::string> names;
  for (const auto& l : *ls) names.push_back(l.input.name);
  // A plain byte comparison would put the capitals first and give Banana, Cash, apple, cherry.
  // Cash is the seeded ledger, present without being made here.
  EXPECT_EQ(names, (std::vector<std::string>{"apple", "Banana", "Cash", "cherry"}));
}

// The ledgers of a list of ids are those of the whole list with these ids,
// each once, in id order, whether sought one by one (a few) or read along
// the table (many); an id without a ledger gives none.
TEST_F(MastersLedgerTest, TheLedgersOfSomeIdsAreThoseOfTheWholeList) {
  const GroupId debtors = group("Sundry Debtors");
  std::vector<LedgerId> made;
  // Enough ledgers that half of them still make a long list of ids, so that both ways of reading
  // are used below.
  for (int i = 0; i < 150; ++i) made.push_back(make_ledger("Party " + std::to_string(i), debtors));
  auto all = tx([&](Conn& c) { return load_ledgers(c); });
  ASSERT_TRUE(all) << all.error();
  // Builds the expected result from the full list. It walks the ledgers, not the ids, so a
  // repeated id gives one entry and an unknown id none. The sort is needed because the full list
  // need not be in id order: by name, Party 10 comes before Party 2.
  auto want_of = [&](const std::vector<LedgerId>& ids) {
    std::vector<core::ledger::Ledger> want;
    for (const auto& l : *all)
      if (std::ranges::find(ids, l.id) != ids.end()) want.push_back(l);
    std::ranges::sort(want, {}, [](const core::ledger::Ledger& l) { return l.id.value(); });
    return want;
  };
  // Lies 1000 above the last id made, so no ledger has it.
  const LedgerId none{made.back().value() + 1000};
  // Out of order, with one id twice and one unknown: four ids that must give two ledgers, made[3]
  // and then made[7].
  std::vector<LedgerId> few{made[7], made[3], made[7], none};
  // Every second ledger gives 75 ids; the unknown id and a repeat of the first make 77, and 75
  // ledgers are expected.
  std::vector<LedgerId> many;
  for (std::size_t i = 0; i < made.size(); i += 2) many.push_back(made[i]);
  many.push_back(none);
  many.push_back(many.front());
  for (const auto& ids : {few, many}) {
    auto got = tx([&](Conn& c) { return load_ledgers_of(c, ids); });
    ASSERT_TRUE(got) << got.error();
    EXPECT_EQ(*got, want_of(ids)) << ids.size() << " ids";
  }
  // No ids must mean no ledgers. A query that treated an empty list as no filter at all would
  // return the whole table here.
  auto empty = tx([&](Conn& c) { return load_ledgers_of(c, {}); });
  ASSERT_TRUE(empty) << empty.error();
  EXPECT_TRUE(empty->empty());
}

TEST_F(MastersLedgerTest, CreateAndAlterRefusalsInTheirOrder) {
  const GroupId debtors = group("Sundry Debtors");
  const LedgerId party = make_ledger("Party", debtors);
  make_ledger("Other", debtors);
  // The defaults are valid values, so a case spells out only what it wants refused.
  auto with = [&](std::string name, GroupId g, std::string pincode = "", std::string opening = "0") {
    auto in = LedgerInput::new_(std::move(name), g);
    in.pincode = std::move(pincode);
    in.opening = dec(opening);
    return in;
  };
  auto create = [&](LedgerInput in) { return [this, in] { return error_of(store->create_ledger(in, "asha")); }; };
  auto alter = [&](LedgerId id, LedgerInput in) {
    return [this, id, in] { return error_of(store->alter_ledger(id, in, "asha")); };
  };
  store->lock(Lock::Ledger{party}, "ravi");
  const int64_t audits = audit_rows();
  // The input is validated before the file is asked for the group, so a blank name wins over group
  // 999. The lease on one ledger does not hinder creations. The last case has a blank name too,
  // and shows that the lease comes even before validation.
  run_cases({
      {"create: blank name before a missing group", create(with(" ", GroupId{999})), required("name")},
      {"create: pincode", create(with("New", debtors, "12345")), invalid("pincode", "must be 6 digits")},
      {"create: sub-paise opening", create(with("New", debtors, "", "1.005")),
       invalid("opening", "1.005 has more than 2 decimal places")},
      {"create: missing group", create(with("New", GroupId{999})), BooksError::not_found("group", 999)},
      {"create: a group's name", create(with(" sundry creditors", debtors)), exists_already("sundry creditors")},
      {"create: a ledger's name", create(with("OTHER", debtors)), exists_already("OTHER")},
      {"alter: another user's lease before validation", alter(party, with("", debtors)),
       conflict("ledger " + std::to_string(party.value()) + " is being altered by ravi")},
  });
  // Without this the alterations of the same ledger below would stop at ravi's lease and never
  // reach the later checks.
  store->unlock(Lock::Ledger{party}, "ravi");
  // The second case names a missing ledger and a missing group together and must report the
  // ledger, which is looked up first.
  run_cases({
      {"alter: blank name before a missing ledger", alter(LedgerId{999}, with("", debtors)), required("name")},
      {"alter: missing ledger", alter(LedgerId{999}, with("X", GroupId{999})), BooksError::not_found("ledger", 999)},
      {"alter: missing group", alter(party, with("Party", GroupId{999})), BooksError::not_found("group", 999)},
      {"alter: another ledger's name", alter(party, with("other ", debtors)), exists_already("other")},
      {"alter: a group's name", alter(party, with("Sundry Debtors", debtors)), exists_already("Sundry Debtors")},
  });
  // Every case since the count was refused, so the number of audit rows must not have moved.
  EXPECT_EQ(audit_rows(), audits);
}

TEST_F(MastersLedgerTest, AlterKeepsItsOwnNameInAnyCaseAndAuditsBeforeAndAfter) {
  const LedgerId cash = ledger("Cash");
  // Cash is the only ledger of a new store, so the front of the list is the one about to change.
  auto before = store->ledgers()->front().input;
  auto in = LedgerInput::new_(" CASH ", group("Bank Accounts"));
  in.opening = dec("100.00");
  ASSERT_TRUE(store->alter_ledger(cash, in, "asha")) << "the seeded ledger is altered like any other";
  // From here on the input serves as the expected record, so its name is set to the trimmed form
  // that the store keeps.
  in.name = "CASH";
  // Reads the three columns held beside the JSON, to show that an alteration updates them too. The
  // opening of 100.00 is 10000 paise.
  EXPECT_EQ(text("SELECT name || '|' || group_id || '|' || opening FROM ledgers WHERE id = 1"),
            "CASH|" + std::to_string(group("Bank Accounts").value()) + "|10000");
  auto row = last_audit();
  EXPECT_EQ(row.entity, "ledger");
  EXPECT_EQ(row.entity_id, cash.value());
  EXPECT_EQ(row.action, "alter");
  EXPECT_EQ(row.before, json(before));
  EXPECT_EQ(row.after, json(in));
}

TEST_F(MastersLedgerTest, DeleteIsRefusedForAnyRevisionThatPostsToTheLedger) {
  const GroupId debtors = group("Sundry Debtors");
  const LedgerId cash = ledger("Cash");
  const LedgerId amended_away = make_ledger("Old Party", debtors);
  const LedgerId cancelled = make_ledger("Gone Party", debtors);
  const LedgerId current = make_ledger("New Party", debtors);
  const LedgerId unused = make_ledger("Unused", debtors);
  // An amended voucher: the first revision posts to Old Party and the second, now current, to New
  // Party. Old Party is left in the history only, yet deleting it would leave that revision
  // pointing at nothing.
  raw_voucher("2026-04-02", {{{cash, 100}, {amended_away, -100}}, {{cash, 100}, {current, -100}}});
  // Both revisions post to Gone Party, and the voucher is cancelled. Cancelling keeps the
  // postings, so the ledger stays in use.
  raw_voucher("2026-04-03", {{{cash, 100}, {cancelled, -100}}, {{cash, 100}, {cancelled, -100}}}, "Cancelled");
  store->lock(Lock::Ledger{unused}, "ravi");
  auto del = [&](LedgerId id) { return [this, id] { return error_of(store->delete_ledger(id, "asha")); }; };
  // The leased ledger has no vouchers, so only the lease can refuse it. The other refusals all
  // give the same message, whether the posting is current, superseded or cancelled.
  run_cases({
      {"another user's lease", del(unused),
       conflict("ledger " + std::to_string(unused.value()) + " is being altered by ravi")},
      {"missing", del(LedgerId{999}), BooksError::not_found("ledger", 999)},
      {"only in a superseded revision", del(amended_away),
       conflict("\"Old Party\" has vouchers (including past revisions)")},
      {"only on a cancelled voucher", del(cancelled),
       conflict("\"Gone Party\" has vouchers (including past revisions)")},
      {"in the current revision", del(current), conflict("\"New Party\" has vouchers (including past revisions)")},
  });
  store->unlock(Lock::Ledger{unused}, "ravi");
  // Rebuilt from the name and group alone, which is all that was given when the ledger was made;
  // the audit row must hold exactly this record.
  auto before = LedgerInput::new_("Unused", debtors);
  ASSERT_TRUE(store->delete_ledger(unused, "asha"));
  auto row = last_audit();
  EXPECT_EQ(row.action, "delete");
  EXPECT_EQ(row.before, json(before));
  EXPECT_EQ(row.after, "<null>");
  // A second deletion reports the ledger as missing instead of passing quietly.
  EXPECT_EQ(error_of(store->delete_ledger(unused, "asha")), BooksError::not_found("ledger", unused.value()));
}

// ---- voucher types -------------------------------------------------------------

TEST_F(MastersVoucherTypeTest, ANewCompanyHasTheSixteenSeededTypes) {
  auto ts = store->voucher_types();
  ASSERT_TRUE(ts) << ts.error();
  ASSERT_EQ(ts->size(), 16u);
  for (std::size_t i = 0; i < ts->size(); ++i) {
    EXPECT_EQ((*ts)[i].id.value(), static_cast<int64_t>(i + 1));
    // The base kinds are declared in the order of the seeded ids, so the type at index i has base
    // value i. Reordering the enumeration or the seeds makes this fail.
    EXPECT_EQ(static_cast<std::size_t>((*ts)[i].base), i);
    EXPECT_TRUE((*ts)[i].seeded);
  }
  EXPECT_EQ((*ts)[6].name, "Credit Note");
}

TEST_F(MastersVoucherTypeTest, CreateStoresTheTrimmedNameAndAuditsTheInputAsReceived) {
  // A width and a start of zero are accepted and must be read back as given, not raised to some
  // minimum.
  core::voucher::Numbering n;
  n.method = core::voucher::NumberingMethod::Manual;
  n.prefix = "CS/";
  n.width = 0;
  n.start = 0;
  const engine::VoucherTypeInput in{"  Cash  ", core::voucher::BaseKind::Sales, n};
  auto id = store->create_voucher_type(in, "asha");
  ASSERT_TRUE(id) << id.error() << " (a ledger's name is free for a voucher type)";
  // The sixteen seeded types use ids 1 to 16, so the first one added gets 17.
  EXPECT_EQ(id->value(), 17);
  auto ts = store->voucher_types();
  ASSERT_TRUE(ts);
  EXPECT_EQ(ts->back(), (core::voucher::VoucherType{*id, "Cash", core::voucher::BaseKind::Sales, n, false}));
  auto row = last_audit();
  EXPECT_EQ(row.entity, "voucher_type");
  EXPECT_EQ(row.entity_id, 17);
  EXPECT_EQ(row.action, "create");
  EXPECT_EQ(row.before, "<null>");
  // As with a new group, the audit keeps the name with its blanks, while the stored type has it
  // trimmed. Ledgers differ: their audit row already shows the trimmed name.
  EXPECT_EQ(row.after, json(in));
  EXPECT_NE(row.after.find("\"  Cash  \""), std::string::npos);
}

TEST_F(MastersVoucherTypeTest, CreateRefusals) {
  auto create = [&](std::string name) {
    return [this, name] {
      return error_of(store->create_voucher_type({name, core::voucher::BaseKind::Journal, {}}, "asha"));
    };
  };
  // Voucher types have a name space of their own. A name is compared with other voucher types
  // regardless of case and outer blanks, but one used by a group is accepted.
  run_cases({
      {"blank", create(" \n "), required("name")},
      {"a seeded name in other case", create(" sales order "), conflict("voucher type \"sales order\" already exists")},
      {"a group's name is free", create("Sundry Debtors"), std::nullopt},
  });
}

// ---- what runs before the transaction ------------------------------------------

TEST_F(MastersPrecedenceTest, ChecksBeforeTheTransactionAreReportedOnAPoisonedConnection) {
  const GroupId debtors = group("Sundry Debtors");
  store->lock(Lock::Company{}, "ravi");
  store->lock(Lock::Ledger{LedgerId{1}}, "ravi");
  store->lock(Lock::Group{debtors}, "ravi");
  // The group lookup above needs a working connection, so poisoning comes after it. The leases
  // taken before remain in force, as the cases below show.
  poison();
  auto bad_company = sample_company();
  bad_company.pincode = "1";
  // The same bad input is sent twice where both checks exist: as asha it meets the lease, as ravi,
  // who holds it, the validation. Creating a group reports the connection even for a blank name,
  // because its parent has to be looked up first.
  run_cases({
      {"alter_company: the lease", [&] { return error_of(store->alter_company(bad_company, "asha")); },
       conflict("the company is being altered by ravi")},
      {"alter_company: validation", [&] { return error_of(store->alter_company(bad_company, "ravi")); },
       invalid("pincode", "must be 6 digits")},
      {"alter_group: the lease", [&] { return error_of(store->alter_group(debtors, {}, "asha")); },
       conflict("group " + std::to_string(debtors.value()) + " is being altered by ravi")},
      {"delete_group: the lease", [&] { return error_of(store->delete_group(debtors, "asha")); },
       conflict("group " + std::to_string(debtors.value()) + " is being altered by ravi")},
      {"create_group: its checks run inside",
       [&] {
         return error_of(store->create_group({"", std::nullopt, std::nullopt, false, false}, "asha"));
       },
       kPoisoned},
      {"create_ledger: validation",
       [&] { return error_of(store->create_ledger(LedgerInput::new_("", debtors), "asha")); }, required("name")},
      {"alter_ledger: the lease",
       [&] { return error_of(store->alter_ledger(LedgerId{1}, LedgerInput::new_("", debtors), "asha")); },
       conflict("ledger 1 is being altered by ravi")},
      {"alter_ledger: validation",
       [&] { return error_of(store->alter_ledger(LedgerId{1}, LedgerInput::new_("", debtors), "ravi")); },
       required("name")},
      {"delete_ledger: the lease", [&] { return error_of(store->delete_ledger(LedgerId{1}, "asha")); },
       conflict("ledger 1 is being altered by ravi")},
      {"create_voucher_type: blank name",
       [&] {
         return error_of(store->create_voucher_type({"  ", core::voucher::BaseKind::Sales, {}}, "asha"));
       },
       required("name")},
      {"a read", [&] { return error_of(store->groups()); }, kPoisoned},
  });
}

// ---- what is read back from the file -------------------------------------------

TEST_F(MastersCorruptRowTest, DamagedRowsGiveAStorageErrorNamingTheRow) {
  const GroupId debtors = group("Sundry Debtors");
  const LedgerId party = make_ledger("Party", debtors);
  const std::string p = std::to_string(party.value());

  // The JSON lacks its closing brace, so the row cannot be parsed at all. The exact parser message
  // is left open and only the start of the text, which names table and id, is compared.
  sql("UPDATE ledgers SET data = '{\"name\": \"Party\"' WHERE id = " + p);
  auto ls = store->ledgers();
  ASSERT_FALSE(ls);
  EXPECT_TRUE(ls.error().is<BooksError::Storage>());
  EXPECT_TRUE(ls.error().text().starts_with("storage: corrupt row: ledgers id " + p + ": ")) << ls.error();
  // Reading the one ledger must give the very same error as reading the list.
  EXPECT_EQ(error_of(tx([&](Conn& c) { return get_ledger(c, party); })), ls.error());

  // A stored opening that is not whole paise is refused too: every writer
  // stores paise, so such a row was damaged outside the store.
  auto in = LedgerInput::new_("Party", debtors);
  // This time the JSON is well formed and only the amount is wrong: 10.005 would be 1000.5 paise.
  in.opening = dec("10.005");
  sql("UPDATE ledgers SET data = '" + json(in) + "' WHERE id = " + p);
  EXPECT_EQ(error_of(store->ledgers()),
            BooksError::storage("corrupt row: ledgers id " + p + ": opening: 10.005 has more than 2 decimal places"));
  // Deletion reads the ledger before it removes it, so a damaged row cannot be deleted through the
  // store. That is why the next line removes it with plain SQL.
  EXPECT_EQ(error_of(store->delete_ledger(party, "admin")), error_of(store->ledgers()));
  sql("DELETE FROM ledgers WHERE id = " + p);

  sql("UPDATE voucher_types SET base = 'Bogus' WHERE id = 3");
  auto ts = store->voucher_types();
  ASSERT_FALSE(ts);
  EXPECT_TRUE(ts.error().text().starts_with("storage: corrupt row: voucher_types id 3: unknown variant `Bogus`"))
      << ts.error();
  // The base is made valid again first; otherwise its error would hide the one for the empty
  // numbering object.
  sql("UPDATE voucher_types SET base = 'Receipt', numbering = '{}' WHERE id = 3");
  EXPECT_EQ(error_of(store->voucher_types()),
            BooksError::storage("corrupt row: voucher_types id 3: missing field `method`"));
  // Borrows the numbering of a sound row, after which the list can be read again. This shows that
  // the errors came from the damaged columns alone.
  sql("UPDATE voucher_types SET numbering = (SELECT numbering FROM voucher_types WHERE id = 1) WHERE id = 3");
  EXPECT_TRUE(store->voucher_types());

  // The schema's CHECK keeps a bad nature out; a file damaged without it is still read safely.
  const GroupId odd = make_group("Odd", std::nullopt, Nature::Asset);
  const std::string g = std::to_string(odd.value());
  // The check has to be off for the update to get through, and is switched on again directly after
  // it so that the later statements run under the normal rules.
  sql("PRAGMA ignore_check_constraints = 1");
  sql("UPDATE groups SET nature = 'Equity' WHERE id = " + g);
  sql("PRAGMA ignore_check_constraints = 0");
  auto gs = store->groups();
  ASSERT_FALSE(gs);
  EXPECT_TRUE(gs.error().text().starts_with("storage: corrupt row: groups id " + g + ": unknown variant `Equity`"))
      << gs.error();
  // The error is the same through every path that reads the group: the list, the single read, and
  // the creation of a ledger under it, which must look up its group.
  EXPECT_EQ(error_of(tx([&](Conn& c) { return get_group(c, odd); })), gs.error());
  EXPECT_EQ(error_of(store->create_ledger(LedgerInput::new_("Under Odd", odd), "admin")), gs.error());
  sql("DELETE FROM groups WHERE id = " + g);

  // An empty array is valid JSON but not a company record, so this fails on the shape of the data
  // and not on its syntax.
  sql("UPDATE company SET data = '[]' WHERE id = 1");
  auto c = store->company();
  ASSERT_FALSE(c);
  EXPECT_TRUE(c.error().text().starts_with("storage: corrupt row: company id 1: ")) << c.error();
  // Altering reads the stored record before it replaces it, so even a valid new record cannot
  // overwrite a damaged one.
  EXPECT_EQ(error_of(store->alter_company(sample_company(), "admin")), c.error());
}

TEST_F(MastersCorruptRowTest, ACompanyFileWithoutACompanyIsAStorageError) {
  sql("DELETE FROM company");
  // Every company file must hold its one company row. Its absence is therefore reported as a
  // storage error, not as a record that was not found.
  EXPECT_EQ(error_of(store->company()), BooksError::storage("query returned no rows"));
}

TEST_F(MastersCorruptRowTest, AGroupLoopLeftByADamagedFileIsReportedNotWalkedForever) {
  // The loop is built in two steps: Loop B is made under Loop A in the normal way, then the SQL
  // below puts Loop A under Loop B. Such a move through the store would be refused as placing a
  // group under its own sub-group.
  const GroupId a = make_group("Loop A", std::nullopt, Nature::Asset);
  const GroupId b = make_group("Loop B", a);
  sql("UPDATE groups SET parent_id = " + std::to_string(b.value()) + " WHERE id = " + std::to_string(a.value()));
  // The requested change is valid in itself, a top-level group with its own name and a nature, so
  // only the stored loop can stop it. Walking the groups without noticing a repeat would go from A
  // to B and back to A without end.
  auto r = store->alter_group(a, {"Loop A", std::nullopt, Nature::Asset, false, false}, "admin");
  ASSERT_FALSE(r);
  EXPECT_TRUE(r.error().text().starts_with("storage: corrupt row: groups id " + std::to_string(a.value()) + ": "))
      << r.error();
}

}  // namespace
}  // namespace storage::testing
