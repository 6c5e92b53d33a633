/*
 * Tests how a group's nature and gross-profit flag are resolved, and how groups and inputs pass
 * through JSON. The resolving rules run as a table of inputs with their expected value or error.
 * The JSON tests compare exact written text, read it back, then leave out or spoil single keys to
 * see what the readers accept and refuse.
 */
#include "core/group.hpp"

#include <gtest/gtest.h>

#include <string>

namespace core::group {
namespace {

// A primary group with nature Income and a true flag, so a sub-group that sends Asset and false
// shows clearly whose values were taken.
Group sales_accounts() { return Group{GroupId{10}, "Sales Accounts", std::nullopt, Nature::Income, true, false, true}; }

TEST(Group, ResolveReturnsTheFirstFailureOrTheNatureTaken) {
  using R = GroupInput::Resolved;
  // `parent` is given next to the id inside `input` because resolve uses only the group passed to
  // it and does not look at the input's own parent id.
  struct Case {
    const char* what;
    GroupInput input;
    std::optional<Group> parent;
    std::expected<R, ValidationError> want;
  };
  const auto gp_error = std::unexpected(
      ValidationError::invalid("affects_gross_profit", "only income/expense groups can affect gross profit"));
  // Some inputs break more than one rule, which pins the order of the checks: an empty name with
  // no nature must report the name. "Fixtures" sends a true flag and no nature under an asset
  // group, and must resolve to Asset and false instead of failing.
  const Case cases[] = {
      {"sub-group takes the parent's nature and flag",
       {"Export Sales", GroupId{10}, Nature::Asset, false, false},
       sales_accounts(),
       R{Nature::Income, true}},
      {"sub-group without a nature of its own",
       {"Export Sales", GroupId{10}, std::nullopt, false, true},
       sales_accounts(),
       R{Nature::Income, true}},
      {"sub-group ignores its own flag",
       {"Fixtures", GroupId{2}, std::nullopt, true, false},
       Group{GroupId{2}, "Fixed Assets", std::nullopt, Nature::Asset, false, false, true},
       R{Nature::Asset, false}},
      {"blank name under a parent",
       {" \t ", GroupId{10}, Nature::Income, false, false},
       sales_accounts(),
       std::unexpected(ValidationError::required("name"))},
      {"blank name before a missing nature",
       {"", std::nullopt, std::nullopt, true, false},
       std::nullopt,
       std::unexpected(ValidationError::required("name"))},
      {"primary without nature",
       {"Misc", std::nullopt, std::nullopt, false, false},
       std::nullopt,
       std::unexpected(ValidationError::required("nature"))},
      {"primary liability affecting gross profit",
       {"Misc", std::nullopt, Nature::Liability, true, false},
       std::nullopt,
       gp_error},
      {"primary asset affecting gross profit",
       {"Misc", std::nullopt, Nature::Asset, true, false},
       std::nullopt,
       gp_error},
      {"primary expense affecting gross profit",
       {"Misc", std::nullopt, Nature::Expense, true, false},
       std::nullopt,
       R{Nature::Expense, true}},
      {"primary income not affecting gross profit",
       {"Misc", std::nullopt, Nature::Income, false, false},
       std::nullopt,
       R{Nature::Income, false}},
      {"primary liability",
       {"Misc", std::nullopt, Nature::Liability, false, true},
       std::nullopt,
       R{Nature::Liability, false}},
  };
  for (const auto& c : cases) {
    auto r = c.input.resolve(c.parent);
    if (c.want) {
      // ASSERT_TRUE leaves the test at once, so an r without a value is not dereferenced on the
      // next line.
      ASSERT_TRUE(r) << c.what << ": " << r.error();
      EXPECT_EQ(*r, *c.want) << c.what;
    } else {
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), c.want.error()) << c.what << ": " << r.error();
    }
  }
}

TEST(Group, ResolveErrorsDisplay) {
  GroupInput g{"Misc", std::nullopt, Nature::Liability, true, false};
  EXPECT_EQ(g.resolve(std::nullopt).error().text(),
            "affects_gross_profit: only income/expense groups can affect gross profit");
  // The flag is still true, but the missing nature is reported first.
  g.nature.reset();
  EXPECT_EQ(g.resolve(std::nullopt).error().text(), "nature is required");
}

// The text is compared whole, so key order counts. `sub` and the fixture have opposite subledger
// and seeded values, so swapping those two would show.
TEST(GroupJson, WritesKeysInOrderAndReadsBackEqual) {
  const Group sub{GroupId{31}, "Export Sales", GroupId{10}, Nature::Income, true, true, false};
  EXPECT_EQ(json::dump_compact(json::write(sub)),
            R"({"id":31,"name":"Export Sales","parent":10,"nature":"Income","affects_gross_profit":true,)"
            R"("subledger":true,"seeded":false})");
  EXPECT_EQ(json::dump_compact(json::write(sales_accounts())),
            R"({"id":10,"name":"Sales Accounts","parent":null,"nature":"Income","affects_gross_profit":true,)"
            R"("subledger":false,"seeded":true})");
  // Groups return through pretty-printed text and the inputs below through compact text, so
  // reading is tried with and without added whitespace.
  for (const Group& g : {sub, sales_accounts()}) {
    auto back = json::read_text<Group>(json::dump_pretty(json::write(g)));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, g);
  }

  const GroupInput in{"Export Sales", GroupId{10}, std::nullopt, false, true};
  EXPECT_EQ(json::dump_compact(json::write(in)),
            R"({"name":"Export Sales","parent":10,"nature":null,"affects_gross_profit":false,"subledger":true})");
  const GroupInput primary{"Misc", std::nullopt, Nature::Expense, true, false};
  EXPECT_EQ(json::dump_compact(json::write(primary)),
            R"({"name":"Misc","parent":null,"nature":"Expense","affects_gross_profit":true,"subledger":false})");
  for (const GroupInput& g : {in, primary}) {
    auto back = json::read_text<GroupInput>(json::dump_compact(json::write(g)));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, g);
  }
}

TEST(GroupJson, ReadersTakeMissingOptionalsAsNone) {
  // The keys are out of order, "parent" is missing and "u" belongs to no field; reading must
  // succeed all the same.
  auto g = json::read_text<Group>(
      R"({"seeded":false,"id":4,"name":"X","nature":"Asset","affects_gross_profit":false,"subledger":false,"u":0})");
  ASSERT_TRUE(g) << g.error().message;
  EXPECT_FALSE(g->parent);
  auto in = json::read_text<GroupInput>(R"({"name":"X","affects_gross_profit":false,"subledger":false})");
  ASSERT_TRUE(in) << in.error().message;
  EXPECT_FALSE(in->parent);
  EXPECT_FALSE(in->nature);
}

TEST(GroupJson, ReadersRefuseMissingRequiredKeysAndUnknownNatures) {
  const Group sub{GroupId{31}, "Export Sales", GroupId{10}, Nature::Income, true, true, false};
  for (const char* key : {"id", "name", "nature", "affects_gross_profit", "subledger", "seeded"}) {
    // A fresh copy for each key leaves just one missing at a time, so the message must name that
    // key.
    auto j = json::write(sub);
    j.erase(key);
    auto r = json::read<Group>(j);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, "missing field `" + std::string(key) + "`");
  }
  const GroupInput in{"Export Sales", GroupId{10}, Nature::Income, false, true};
  for (const char* key : {"name", "affects_gross_profit", "subledger"}) {
    auto j = json::write(in);
    j.erase(key);
    auto r = json::read<GroupInput>(j);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, "missing field `" + std::string(key) + "`");
  }
  auto j = json::write(sub);
  // Neither text tried here is a nature name: "Equity" is unknown, and "income" differs from
  // "Income" in case.
  j["nature"] = "Equity";
  EXPECT_FALSE(json::read<Group>(j));
  j["nature"] = "income";
  EXPECT_FALSE(json::read<Group>(j));
  auto k = json::write(in);
  // An optional nature may be absent, but a wrong name is still an error and does not turn into
  // none.
  k["nature"] = "Equity";
  EXPECT_FALSE(json::read<GroupInput>(k));
}

}  // namespace
}  // namespace core::group
