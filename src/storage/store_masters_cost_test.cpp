// Cost categories and cost centres: their refusals in the order the
// operations meet them, the trees that stay trees, the category that is fixed
// once a centre has allocations, and the audit rows.

#include <gtest/gtest.h>

#include "core/expected.hpp"
#include "engine/lock.hpp"
#include "storage/store_masters_fixture_test.hpp"

namespace storage::testing {
namespace {

using core::CostCategoryId;
using core::CostCentreId;
using core::cost::CostCategory;
using core::cost::CostCentre;
using core::cost::CostCentreInput;
using engine::Lock;

// The id of the category a new company starts with; the first test below pins it.
const CostCategoryId kPrimary{1};

// The helpers create masters through the public Store calls, so setup leaves audit rows too. Tests
// that count audit rows therefore take their starting count after the setup.
class CostTest : public MastersTest {
 protected:
  CostCategoryId make_category(std::string name) {
    auto id = store->create_cost_category(name, "admin");
    // EXPECT rather than ASSERT, because ASSERT needs a function returning void. On failure the
    // test goes on with a default id.
    EXPECT_TRUE(id) << id.error();
    return id ? *id : CostCategoryId{};
  }
  // Leaving out the parent makes a top-level centre.
  CostCentreId make_centre(std::string name, CostCategoryId category, std::optional<CostCentreId> parent = {}) {
    auto id = store->create_cost_centre({std::move(name), category, parent}, "admin");
    EXPECT_TRUE(id) << id.error();
    return id ? *id : CostCentreId{};
  }
  CostCentre centre(CostCentreId id) {
    const auto all = store->cost_centres();
    EXPECT_TRUE(all) << all.error();
    // EXPECT_TRUE doesn't stop the function, so this guard keeps a failed read from being
    // dereferenced. The search then falls through to ADD_FAILURE and an empty centre.
    if (all)
      for (const auto& c : *all)
        if (c.id == id) return c;
    ADD_FAILURE() << "no centre " << id;
    return {};
  }
};

using MastersCostCategoryTest = CostTest;
using MastersCostCentreTest = CostTest;

// Both suite names are aliases of CostTest, so the suites are reported separately but share one
// fixture.
TEST_F(MastersCostCategoryTest, ANewCompanyHasTheSeededCategoryAndNoCentres) {
  // The last field is true for the seeded category; the next test shows it false for a created
  // one.
  EXPECT_EQ(*store->cost_categories(), (std::vector<CostCategory>{{kPrimary, "Primary Cost Category", true}}));
  EXPECT_TRUE(store->cost_centres()->empty());
}

TEST_F(MastersCostCategoryTest, CreateStoresTheTrimmedNameAndRefusesATakenOne) {
  auto id = store->create_cost_category("  Projects ", "asha");
  ASSERT_TRUE(id) << id.error();
  // "Projects" follows "Primary Cost Category" by name as well as by id, so back() finds it in
  // either order.
  EXPECT_EQ(store->cost_categories()->back(), (CostCategory{*id, "Projects", false}));
  auto row = last_audit();
  EXPECT_EQ(row.entity, "cost_category");
  EXPECT_EQ(row.entity_id, id->value());
  EXPECT_EQ(row.action, "create");
  EXPECT_EQ(row.before, "<null>");
  // The audit holds the trimmed name as a JSON string, so the quotes are part of the expected
  // text.
  EXPECT_EQ(row.after, "\"Projects\"");
  run_cases({
      {"blank", [&] { return error_of(store->create_cost_category("\t ", "a")); }, required("name")},
      {"the seeded name in other case",
       [&] { return error_of(store->create_cost_category("primary COST category", "a")); },
       exists_already("primary COST category")},
      {"a centre's name is free",
       [&] {
         // The centre is made first, so the category of the same name shows that the two kinds
         // don't compete for names. The nullopt below means no error.
         make_centre("Delhi", kPrimary);
         return error_of(store->create_cost_category("Delhi", "a"));
       },
       std::nullopt},
  });
  // With the connection poisoned, a blank name still gets its own error while a good name gets
  // kPoisoned, which shows that validation comes before database work.
  poison();
  EXPECT_EQ(error_of(store->create_cost_category(" ", "a")), required("name"));
  EXPECT_EQ(error_of(store->create_cost_category("Regions", "a")), kPoisoned);
}

// Several cases carry more than one fault, and the expected error shows which check comes first. A
// blank name with category 99 and parent 99 reports the name; "South" with the same ids reports
// the category; with a good category, the parent.
TEST_F(MastersCostCentreTest, CreateRefusalsInTheirOrder) {
  const CostCategoryId regions = make_category("Regions");
  const CostCentreId north = make_centre("North", kPrimary);
  const int64_t audits = audit_rows();
  // Returns a closure, so the call is made when the case runs and not while the table is built. It
  // captures the input by value because the parameter is gone by then.
  auto create = [&](CostCentreInput in) { return [this, in] { return error_of(store->create_cost_centre(in, "a")); }; };
  run_cases({
      {"blank name", create({" ", CostCategoryId{99}, CostCentreId{99}}), required("name")},
      {"a name taken in another category", create({" NORTH ", regions, std::nullopt}), exists_already("NORTH")},
      {"a missing category before the parent", create({"South", CostCategoryId{99}, CostCentreId{99}}),
       BooksError::not_found("cost category", 99)},
      {"a missing parent", create({"South", kPrimary, CostCentreId{99}}), BooksError::not_found("cost centre", 99)},
      {"a parent in another category", create({"South", regions, north}),
       conflict("parent cost centre must be in the same category")},
  });
  // Refusals must leave nothing behind: no audit row, and North still the one centre.
  EXPECT_EQ(audit_rows(), audits);
  EXPECT_EQ(store->cost_centres()->size(), 1u);
}

TEST_F(MastersCostCentreTest, CreateStoresTheTrimmedNameAndAuditsTheInputAsSubmitted) {
  const CostCentreId north = make_centre("North", kPrimary);
  const CostCentreInput in{"  North East ", kPrimary, north};
  auto id = store->create_cost_centre(in, "asha");
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(centre(*id), (CostCentre{*id, "North East", kPrimary, north}));
  auto row = last_audit();
  EXPECT_EQ(row.entity, "cost_centre");
  EXPECT_EQ(row.entity_id, id->value());
  EXPECT_EQ(row.action, "create");
  EXPECT_EQ(row.before, "<null>");
  // The row stores "North East", but the audit keeps the whole input with its spaces.
  EXPECT_EQ(row.after, json(in));
  // Listed by name regardless of letter case.
  make_centre("alpha", kPrimary);
  std::vector<std::string> names;
  const auto all = store->cost_centres();
  ASSERT_TRUE(all) << all.error();
  for (const auto& c : *all) names.push_back(c.name);
  // Plain byte order would put "North" first, since 'N' is 78 and 'a' is 97; "alpha" in front
  // proves that case is ignored.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "North", "North East"}));
}

TEST_F(MastersCostCentreTest, OnlyTheImmediateParentMustShareTheCategory) {
  const CostCategoryId regions = make_category("Regions");
  const CostCentreId top = make_centre("Top", kPrimary);
  const CostCentreId mid = make_centre("Mid", kPrimary, top);
  // Top moves away to another category (it has no allocations); Mid stays.
  ASSERT_TRUE(store->alter_cost_centre(top, {"Top", regions, std::nullopt}, "a"));
  EXPECT_EQ(centre(mid).category, kPrimary) << "a child keeps its own category";
  // Low is accepted under Mid because both are in the primary category, although Mid's own parent,
  // Top, is now in Regions.
  EXPECT_EQ(error_of(store->create_cost_centre({"Low", kPrimary, mid}, "a")), std::nullopt);
}

// The cases work on the chain Top, Mid, Low in the primary category, with Other in Regions to
// supply a taken name.
TEST_F(MastersCostCentreTest, AlterRefusalsInTheirOrder) {
  const CostCategoryId regions = make_category("Regions");
  const CostCentreId top = make_centre("Top", kPrimary);
  const CostCentreId mid = make_centre("Mid", kPrimary, top);
  const CostCentreId low = make_centre("Low", kPrimary, mid);
  make_centre("Other", regions);
  // The lease belongs to ravi while the alter helper below acts as asha, so her call meets it. The
  // blank name in that case shows that the lease is checked first.
  store->lock(Lock::CostCentre{top}, "ravi");
  auto alter = [&](CostCentreId id, CostCentreInput in) {
    return [this, id, in] { return error_of(store->alter_cost_centre(id, in, "asha")); };
  };
  run_cases({
      {"another user's lease before validation", alter(top, {"", kPrimary, std::nullopt}),
       conflict("cost centre " + std::to_string(top.value()) + " is being altered by ravi")},
  });
  // Released so that the remaining cases get past the lease and reach the later checks.
  store->unlock(Lock::CostCentre{top}, "ravi");
  const int64_t audits = audit_rows();
  // The loop cases place Top under itself, its child and its grandchild, so checking the direct
  // parent isn't enough: from Low the walk goes up through Mid before it meets Top.
  run_cases({
      {"blank name before a missing centre", alter(CostCentreId{99}, {" ", kPrimary, std::nullopt}), required("name")},
      {"a missing centre", alter(CostCentreId{99}, {"X", CostCategoryId{99}, std::nullopt}),
       BooksError::not_found("cost centre", 99)},
      {"another centre's name", alter(top, {"other", kPrimary, std::nullopt}), exists_already("other")},
      {"a missing category", alter(top, {"Top", CostCategoryId{99}, std::nullopt}),
       BooksError::not_found("cost category", 99)},
      {"under itself", alter(top, {"Top", kPrimary, top}), conflict("a cost centre cannot be placed under itself")},
      {"under its child", alter(top, {"Top", kPrimary, mid}), conflict("a cost centre cannot be placed under itself")},
      {"under its grandchild", alter(top, {"Top", kPrimary, low}),
       conflict("a cost centre cannot be placed under itself")},
      {"under a missing centre", alter(top, {"Top", kPrimary, CostCentreId{99}}),
       BooksError::not_found("cost centre", 99)},
      {"under a centre of another category", alter(low, {"Low", regions, mid}),
       conflict("parent cost centre must be in the same category")},
  });
  // None of the refused alterations may write an audit row or change Top.
  EXPECT_EQ(audit_rows(), audits);
  EXPECT_EQ(centre(top), (CostCentre{top, "Top", kPrimary, std::nullopt}));
  // Its former grandparent may become its parent.
  EXPECT_EQ(error_of(store->alter_cost_centre(low, {"Low", kPrimary, top}, "asha")), std::nullopt);
  // Moving Low from Mid to Top makes no loop, because Low isn't among the parents of Top.
  EXPECT_EQ(centre(low).parent, top);
}

TEST_F(MastersCostCentreTest, AllocationsFixTheCategoryEvenOnACancelledVoucher) {
  const CostCategoryId regions = make_category("Regions");
  const CostCentreId top = make_centre("Top", kPrimary);
  const CostCentreId used = make_centre("Used", kPrimary, top);
  const core::LedgerId cash = ledger("Cash");
  const core::LedgerId rent = make_ledger("Rent", group("Indirect Expenses"));
  // Two identical sets of lines, each balancing 100 against -100, give the voucher two revisions.
  raw_voucher("2026-04-05", {{{rent, 100}, {cash, -100}}, {{rent, 100}, {cash, -100}}}, "Cancelled",
              [&](Conn& c, int64_t v, int64_t rev) -> BooksResult<void> {
                // The allocation goes on revision 1 alone, so the refusal below has to come from a
                // superseded revision of a cancelled voucher.
                if (rev != 1) return {};
                QV_CHECK(exec(c,
                              "INSERT INTO centre_allocations (voucher_id, rev, line, seq, centre_id, amount) "
                              "VALUES (?1, ?2, 1, 1, ?3, 100)",
                              v, rev, used));
                return {};
              });
  // The parent is dropped in the same call; keeping Top, which is in the primary category, would
  // bring in the rule on the parent's category as well.
  EXPECT_EQ(error_of(store->alter_cost_centre(used, {"Used", regions, std::nullopt}, "a")),
            conflict("a cost centre with allocations cannot move to another category"));
  // Allocations fix just the category: a new name and the loss of the parent still go through.
  EXPECT_EQ(error_of(store->alter_cost_centre(used, {" Used Renamed ", kPrimary, std::nullopt}, "asha")), std::nullopt);
  EXPECT_EQ(centre(used), (CostCentre{used, "Used Renamed", kPrimary, std::nullopt}));
  auto row = last_audit();
  EXPECT_EQ(row.entity, "cost_centre");
  EXPECT_EQ(row.entity_id, used.value());
  EXPECT_EQ(row.action, "alter");
  // An alteration audits names alone, unlike a creation, which audits the whole input: the stored
  // name before, and the name as submitted, spaces included, after.
  EXPECT_EQ(row.before, "\"Used\"");
  EXPECT_EQ(row.after, "\" Used Renamed \"");
}

// Because the audit of an alteration holds just the name, a move leaves equal texts in the row,
// and the new parent has to be read from the centre itself.
TEST_F(MastersCostCentreTest, AnAlterationOfTheParentAloneShowsTheSameNameBeforeAndAfter) {
  const CostCentreId a = make_centre("A", kPrimary);
  const CostCentreId b = make_centre("B", kPrimary);
  ASSERT_TRUE(store->alter_cost_centre(b, {"B", kPrimary, a}, "asha"));
  auto row = last_audit();
  EXPECT_EQ(row.before, "\"B\"");
  EXPECT_EQ(row.after, "\"B\"");
  EXPECT_EQ(centre(b).parent, a);
}

TEST_F(MastersCostCentreTest, ValidationAndTheLeaseComeBeforeThePoisonedConnection) {
  const CostCentreId a = make_centre("A", kPrimary);
  store->lock(Lock::CostCentre{a}, "ravi");
  // Poisoned after the setup, since make_centre needs a working connection.
  poison();
  EXPECT_EQ(error_of(store->create_cost_centre({" ", kPrimary, std::nullopt}, "asha")), required("name"));
  EXPECT_EQ(error_of(store->create_cost_centre({"B", kPrimary, std::nullopt}, "asha")), kPoisoned);
  // The same blank name gives asha the lease conflict and ravi, who holds the lease, the name
  // error. Neither call reaches the poisoned connection, so both checks come before it, the lease
  // first.
  EXPECT_EQ(error_of(store->alter_cost_centre(a, {" ", kPrimary, std::nullopt}, "asha")),
            conflict("cost centre " + std::to_string(a.value()) + " is being altered by ravi"));
  EXPECT_EQ(error_of(store->alter_cost_centre(a, {" ", kPrimary, std::nullopt}, "ravi")), required("name"));
}

TEST_F(MastersCostCentreTest, AParentLoopLeftByADamagedFileEndsTheWalk) {
  const CostCentreId a = make_centre("A", kPrimary);
  const CostCentreId b = make_centre("B", kPrimary, a);
  // Written with raw SQL because alter_cost_centre refuses to place a centre under its own child.
  // A now points to B and B to A.
  sql("UPDATE cost_centres SET parent_id = " + std::to_string(b.value()) + " WHERE id = " + std::to_string(a.value()));
  // The new centre C isn't part of the loop, so a walk looking just for C would go A, B, A without
  // end; it has to notice the repeat and report it.
  EXPECT_EQ(error_of(store->create_cost_centre({"C", kPrimary, a}, "asha")),
            conflict("the parents of cost centre " + std::to_string(a.value()) + " form a loop"));
}

}  // namespace
}  // namespace storage::testing
