/*
 * Fixes how two versions of a record are compared and how changes and revisions pass through JSON.
 * The diff tests alter a copy of the voucher from `sample` and check which top-level keys come
 * back, or send hand-written text through `parsed` for cases that a voucher does not express. A
 * table then tries `json_equal` on pairs of values, and the last groups cover the names of
 * revision kinds, the written key order and the documents a reader must refuse. The tests share no
 * mutable state, since the helpers build fresh values.
 */
#include "engine/audit.hpp"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace engine::audit {
namespace {

using core::Date;
using core::Decimal;
using core::LedgerId;
using core::json::Json;
using core::voucher::Entry;
using core::voucher::Status;
using core::voucher::Voucher;

// A text that does not parse fails the test but does not stop it: the caller goes on with a null
// Json. `diff` gives an empty list for null, so without this check a mistyped literal could pass
// as "no changes".
Json parsed(std::string_view text) {
  auto j = core::json::parse(text);
  EXPECT_TRUE(j.has_value()) << text;
  return j.value_or(Json());
}

// The two entries are 100.00 and -100.00 (10000 at two decimals), so they sum to zero. The voucher
// is returned by value, so a test can alter its own copy and still compare it with a new
// `sample()`.
Voucher sample() {
  Voucher v;
  v.id = core::VoucherId{12};
  v.rev = 1;
  v.number = "P/1";
  v.draft.voucher_type = core::VoucherTypeId{2};
  v.draft.date = *Date::from_ymd(2026, 4, 5);
  v.draft.narration = "rent";
  v.draft.entries = {Entry{LedgerId{7}, Decimal(10000, 2), {}, {}}, Entry{LedgerId{3}, Decimal(-10000, 2), {}, {}}};
  return v;
}

// Keeps the order of the changes, so comparing the result with a list checks the sorting as well
// as the set of keys.
std::vector<std::string> fields(const std::vector<Change>& cs) {
  std::vector<std::string> out;
  for (const auto& c : cs) out.push_back(c.field);
  return out;
}

TEST(Diff, EqualVouchersGiveNoChanges) { EXPECT_TRUE(diff(sample(), sample()).empty()); }

TEST(Diff, NarrationAloneChanged) {
  Voucher after = sample();
  after.draft.narration = "office rent";
  const auto cs = diff(sample(), after);
  ASSERT_EQ(cs.size(), 1u);
  // The narration is set on the draft, yet its key is the bare "narration": the voucher's JSON
  // holds the draft's fields at the top level, beside `rev`.
  EXPECT_EQ(cs[0], (Change{"narration", Json("rent"), Json("office rent")}));
}

TEST(Diff, OneLineAmountIsOneChangeOfAllEntries) {
  Voucher after = sample();
  after.draft.entries[0].amount = Decimal(12000, 2);
  after.draft.entries[1].amount = Decimal(-12000, 2);
  const auto cs = diff(sample(), after);
  // Two entries differ, but the whole array is the value of one key, so the change carries both
  // full arrays and not the altered lines.
  ASSERT_EQ(cs.size(), 1u);
  EXPECT_EQ(cs[0].field, "entries");
  EXPECT_EQ(cs[0].before, core::json::write(sample().draft.entries));
  EXPECT_EQ(cs[0].after, core::json::write(after.draft.entries));
}

TEST(Diff, ChangesAreSortedByKeyBytes) {
  Voucher after = sample();
  after.rev = 2;
  after.draft.status = Status::Cancelled;
  after.draft.narration = "void";
  // The fields were set in the order rev, status, narration; the result follows the keys instead.
  EXPECT_EQ(fields(diff(sample(), after)), (std::vector<std::string>{"narration", "rev", "status"}));

  // Bytes, not letters: upper case sorts before lower case.
  EXPECT_EQ(fields(diff(parsed(R"({"b": 1, "a": 1, "B": 1})"), parsed(R"({"b": 2, "a": 2, "B": 2})"))),
            (std::vector<std::string>{"B", "a", "b"}));
}

TEST(Diff, MissingKeysCountAsNull) {
  // `due` is null on one side and absent on the other, which counts as equal.
  EXPECT_TRUE(diff(parsed(R"({"due": null, "x": 1})"), parsed(R"({"x": 1})")).empty());
  const auto added = diff(parsed(R"({"x": 1})"), parsed(R"({"x": 1, "party": 5})"));
  ASSERT_EQ(added.size(), 1u);
  EXPECT_EQ(added[0], (Change{"party", Json(nullptr), Json(5)}));
  const auto removed = diff(parsed(R"({"party": 5})"), parsed(R"({})"));
  ASSERT_EQ(removed.size(), 1u);
  EXPECT_EQ(removed[0], (Change{"party", Json(5), Json(nullptr)}));
}

TEST(Diff, NonObjectsGiveNothing) {
  const Json obj = parsed(R"({"a": 1})");
  for (const char* text : {"[1, 2]", "\"text\"", "null", "5"}) {
    // Tried both ways round, because one object is not enough: even null against an object lists
    // nothing, not its keys as added.
    EXPECT_TRUE(diff(parsed(text), obj).empty()) << text;
    EXPECT_TRUE(diff(obj, parsed(text)).empty()) << text;
  }
}

TEST(Diff, KeyOrderInsideValuesDoesNotMatter) {
  EXPECT_TRUE(diff(parsed(R"({"a": 1, "b": {"x": 1, "y": [1, {"p": 1, "q": 2}]}})"),
                   parsed(R"({"b": {"y": [1, {"q": 2, "p": 1}], "x": 1}, "a": 1})"))
                  .empty());
  // Array order does matter.
  EXPECT_EQ(diff(parsed(R"({"a": [1, 2]})"), parsed(R"({"a": [2, 1]})")).size(), 1u);
}

TEST(JsonEqual, NumbersCompareWithinTheirKind) {
  // The pair -1 and 18446744073709551615 has the same 64 bits, so a comparison that merely cast
  // one side to the other's type would call them equal.
  struct Case {
    const char* a;
    const char* b;
    bool equal;
  } cases[] = {
      {"1", "1.0", false},
      {"1.0", "1.0", true},
      {"1.5", "1.50", true},
      {"18446744073709551615", "18446744073709551615", true},
      {"5", "5", true},  // unsigned against signed below
      {"-1", "18446744073709551615", false},
      {"\"1\"", "1", false},
      {"true", "1", false},
      {"null", "false", false},
      {"{}", "[]", false},
      {R"({"a": 1})", R"({"a": 1, "b": null})", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(json_equal(parsed(c.a), parsed(c.b)), c.equal) << c.a << " vs " << c.b;
    EXPECT_EQ(json_equal(parsed(c.b), parsed(c.a)), c.equal) << c.b << " vs " << c.a;
  }
  // Parsing the same text twice gives both sides the same type, so the mix of signed and unsigned
  // has to be built from C++ values.
  EXPECT_TRUE(json_equal(Json(5), Json(5u)));
  EXPECT_TRUE(json_equal(Json(int64_t{5}), Json(uint64_t{5})));
  EXPECT_FALSE(json_equal(Json(-5), Json(uint64_t{5})));
  // The rule reaches `diff` too: 1 against 1.0 is reported as a change.
  EXPECT_EQ(diff(parsed(R"({"n": 1})"), parsed(R"({"n": 1.0})")).size(), 1u);
}

TEST(RevisionKind, NamesAndDiagnosticForm) {
  std::ostringstream os;
  os << RevisionKind::Created << " " << RevisionKind::Amended << " " << RevisionKind::Cancelled;
  EXPECT_EQ(os.str(), "Created Amended Cancelled");
  EXPECT_EQ(core::json::write(RevisionKind::Amended), Json("Amended"));
  // Names must match exactly: an unknown name and a known one in lower case are both refused.
  EXPECT_FALSE(core::json::read_text<RevisionKind>(R"("Deleted")").has_value());
  EXPECT_FALSE(core::json::read_text<RevisionKind>(R"("amended")").has_value());
}

TEST(RevisionJson, WrittenInFieldOrderAndRoundTrips) {
  Voucher after = sample();
  after.rev = 2;
  after.draft.narration = "office rent";
  const Revision r{after, RevisionKind::Amended, "ravi", "2026-04-05T10:11:12.345Z", diff(sample(), after)};
  const Json j = core::json::write(r);
  std::vector<std::string> keys;
  // Iteration follows the order in which the keys were written; sorted by name they would start
  // with "at".
  for (auto it = j.begin(); it != j.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"voucher", "kind", "user", "at", "changes"}));
  EXPECT_EQ(j["voucher"], core::json::write(after));
  EXPECT_EQ(core::json::dump_compact(j["changes"]),
            R"([{"field":"narration","before":"rent","after":"office rent"},{"field":"rev","before":1,"after":2}])");
  const auto back = core::json::read<Revision>(j);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, r);
}

TEST(RevisionJson, ReaderRefusals) {
  const Revision r{sample(), RevisionKind::Created, "ravi", "2026-04-05T10:11:12.345Z", {}};
  const Json good = core::json::write(r);
  for (const char* key : {"voucher", "kind", "user", "at", "changes"}) {
    // A fresh copy for each key leaves exactly one key missing. `changes` is empty here, and its
    // absence is still refused.
    Json j = good;
    j.erase(key);
    EXPECT_FALSE(core::json::read<Revision>(j).has_value()) << key;
  }
  Json j = good;
  j["kind"] = "Deleted";
  EXPECT_FALSE(core::json::read<Revision>(j).has_value());
  EXPECT_FALSE(core::json::read_text<Revision>(R"([])").has_value());
}

TEST(ChangeJson, NullValuesArePresentNotMissing) {
  const auto c = core::json::read_text<Change>(R"({"after": 5, "field": "party", "before": null})");
  ASSERT_TRUE(c.has_value()) << c.error().message;
  EXPECT_EQ(*c, (Change{"party", Json(nullptr), Json(5)}));
  EXPECT_FALSE(core::json::read_text<Change>(R"({"field": "party", "after": 5})").has_value());
  // A repeated key is an error; neither of the two values is picked.
  EXPECT_FALSE(
      core::json::read_text<Change>(R"({"field": "party", "before": 1, "before": 2, "after": 5})").has_value());
  EXPECT_FALSE(core::json::read_text<Change>(R"({"field": 3, "before": 1, "after": 5})").has_value());
}

}  // namespace
}  // namespace engine::audit
