/*
 * Checks the validation error from its making to its JSON form and back, then the field-name table
 * behind the decoder, then the typed identifiers. The JSON tests go through two helpers, one that
 * parses text and one that gives the decoder's message. The field-name table is shared by the
 * tests of one process, so they compare counts before and after, and the test that fills it runs
 * in a child process.
 */
#include "core/validation.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>
#include <unordered_set>
#include <vector>

#include "core/ids.hpp"

namespace core {
namespace {

using json::Json;

// A failed parse is recorded as a test failure and a default Json is returned, so the caller goes
// on. ASSERT_TRUE cannot stand here because it returns without a value.
Json parsed(std::string_view text) {
  auto j = json::parse(text);
  EXPECT_TRUE(j) << text;
  return j ? *j : Json();
}

// Gives the marker "<decoded>" on success, so a refusal test can compare with one string whether
// or not decoding failed.
std::string decode_error(std::string_view text) {
  auto e = json::read<ValidationError>(parsed(text));
  return e ? std::string("<decoded>") : e.error().message;
}

// ---- required and display texts ---------------------------------------------

TEST(Required, BlankValuesFail) {
  // The last text is U+00A0 and U+3000 in UTF-8, so a check for ASCII spaces alone would not pass.
  for (std::string_view blank : {"", "   ", "\t\n", "\xc2\xa0\xe3\x80\x80"}) {
    auto r = required("name", blank);
    ASSERT_FALSE(r) << testing::PrintToString(blank);
    EXPECT_EQ(r.error(), ValidationError::required("name"));
    EXPECT_EQ(r.error().text(), "name is required");
  }
  EXPECT_TRUE(required("name", " a "));
}

TEST(ValidationErrorText, BothVariants) {
  auto inv = ValidationError::invalid("state", "does not match GSTIN");
  EXPECT_EQ(inv.text(), "state: does not match GSTIN");
  EXPECT_TRUE(inv.is_invalid());
  EXPECT_EQ(inv.field(), "state");
  EXPECT_EQ(inv.reason(), "does not match GSTIN");

  auto req = ValidationError::required("pincode");
  EXPECT_TRUE(req.is_required());
  EXPECT_EQ(req.field(), "pincode");
  EXPECT_EQ(req.reason(), "");
  // Same field and an empty reason, yet unequal: variants holding different alternatives never
  // compare equal.
  EXPECT_NE(req, ValidationError::invalid("pincode", ""));
}

TEST(ValidationErrorText, CopiesShareTheFieldName) {
  static constexpr std::string_view kField = "gstin";
  ValidationError e = ValidationError::invalid(kField, "bad");
  ValidationError copy = e;
  // Comparing the data pointers, not the characters, shows that the copy refers to the same text.
  EXPECT_EQ(copy.field().data(), kField.data());
}

// ---- JSON form ----------------------------------------------------------------

TEST(ValidationErrorJson, WrittenForms) {
  EXPECT_EQ(json::dump_compact(json::write(ValidationError::required("name"))), R"({"Required":"name"})");
  EXPECT_EQ(json::dump_compact(json::write(ValidationError::invalid("state", "does not match GSTIN"))),
            R"({"Invalid":{"field":"state","reason":"does not match GSTIN"}})");
}

TEST(ValidationErrorJson, RoundTrips) {
  for (const ValidationError& e :
       {ValidationError::required("name"), ValidationError::invalid("state", "does not match GSTIN")}) {
    auto back = json::read_text<ValidationError>(json::dump_pretty(json::write(e)));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, e);
  }
}

TEST(ValidationErrorJson, ReaderAcceptsUnknownInnerKeysInAnyOrder) {
  // The reason comes before the field and a key the reader does not ask for lies between them, so
  // neither order nor extras may matter.
  auto e = json::read<ValidationError>(parsed(R"({"Invalid": {"reason": "r", "extra": [1], "field": "f"}})"));
  ASSERT_TRUE(e) << e.error().message;
  EXPECT_EQ(*e, ValidationError::invalid("f", "r"));
}

TEST(ValidationErrorJson, ReaderRefusals) {
  EXPECT_EQ(decode_error(R"({"Invalid": {"reason": "r"}})"), "missing field `field`");
  EXPECT_EQ(decode_error(R"({"Invalid": {"field": "f"}})"), "missing field `reason`");
  // For several malformed shapes only the refusal is checked, not its wording; the exact messages
  // are fixed where an EXPECT_EQ stands.
  EXPECT_NE(decode_error(R"("Required")"), "<decoded>");
  EXPECT_NE(decode_error(R"("Invalid")"), "<decoded>");
  EXPECT_EQ(decode_error(R"("Other")"), "unknown variant `Other`, expected one of `Required`, `Invalid`");
  // Variant names are matched by case.
  EXPECT_EQ(decode_error(R"({"required": "name"})"),
            "unknown variant `required`, expected one of `Required`, `Invalid`");
  // Two valid variants in one object are still refused, because the decoder accepts exactly one
  // key.
  EXPECT_NE(decode_error(R"({"Required": "a", "Invalid": {"field": "f", "reason": "r"}})"), "<decoded>");
  EXPECT_NE(decode_error(R"({})"), "<decoded>");
  EXPECT_NE(decode_error(R"({"Invalid": ["f", "r"]})"), "<decoded>");
  EXPECT_NE(decode_error(R"([])"), "<decoded>");
  // The string reader's error passes through unchanged.
  EXPECT_EQ(decode_error(R"({"Required": 5})"), "invalid type: integer `5`, expected a string");
  // A key that is present with null is not a missing field: the decoder finds it and the string
  // reader refuses its value.
  EXPECT_EQ(decode_error(R"({"Invalid": {"field": null, "reason": "r"}})"), "invalid type: null, expected a string");
  // A key given twice is refused by the parser, inside and outside.
  EXPECT_EQ(
      json::read_text<ValidationError>(R"({"Invalid": {"field": "a", "field": "b", "reason": "r"}})").error().message,
      "duplicate field `field`");
  // These two cases call read_text themselves, since parsed() would record the refused parse as a
  // test failure.
  EXPECT_EQ(json::read_text<ValidationError>(R"({"Required": "a", "Required": "a"})").error().message,
            "duplicate field `Required`");
}

// ---- intern ----------------------------------------------------------------

TEST(Intern, SameTextIsStoredOnce) {
  // Other tests of the process may have stored names already, so only the growth of the count can
  // be checked.
  const std::size_t before = intern_count();
  auto a = json::read<ValidationError>(parsed(R"({"Required": "intern-test-once"})"));
  auto b = json::read<ValidationError>(parsed(R"({"Required": "intern-test-once"})"));
  ASSERT_TRUE(a && b);
  EXPECT_EQ(a->field(), "intern-test-once");
  // Equal pointers prove that the second decoding found the stored copy instead of making another.
  EXPECT_EQ(a->field().data(), b->field().data());
  EXPECT_EQ(intern_count(), before + 1);
}

TEST(Intern, DecodingErrorPassesThrough) {
  const std::size_t before = intern_count();
  EXPECT_EQ(intern(Json(true)).error().message, "invalid type: boolean `true`, expected a string");
  // A value that is not a string is refused before the table is touched.
  EXPECT_EQ(intern_count(), before);
}

TEST(Intern, ConcurrentCallersGetOneCopy) {
  constexpr int kThreads = 8;
  // Sized before the threads start, so each thread writes its own element with no lock and no
  // reallocation.
  std::vector<const char*> seen(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&seen, t] {
      // All threads intern the same 200 texts, so they compete for the first insert of each one.
      // The pointer for text 7 is kept while 192 later texts follow, which gives the table reason
      // to grow.
      for (int i = 0; i < 200; ++i) {
        auto v = intern(Json("intern-test-" + std::to_string(i)));
        if (i == 7) seen[t] = v ? v->data() : nullptr;
      }
    });
  // Joining first makes the writes to seen visible here and ends the use of the captured
  // reference.
  for (auto& th : threads) th.join();
  // On const char* EXPECT_EQ compares addresses, not characters. The null check after the loop is
  // needed because eight null pointers would also be equal.
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(seen[t], seen[0]);
  EXPECT_NE(seen[0], nullptr);
}

// Runs in a child process: it fills the process-wide table.
TEST(InternDeathTest, TableIsBounded) {
  // In this style the child starts the test program anew and runs only this test, so it does not
  // inherit the parent's threads or table.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The texts fill-0 to fill-4096 are stored, which makes 4097; the other 903 of the 5000 calls
  // get "field". The child collects its checks in one flag and reports it by exit code, the only
  // result the parent looks at.
  EXPECT_EXIT(
      {
        for (int i = 0; i < 5000; ++i) (void)intern(Json("fill-" + std::to_string(i)));
        bool ok = intern_count() == 4097;
        // A name already held is still found; a new one gives "field" and is not kept.
        auto held = intern(Json("fill-0"));
        ok = ok && held && *held == "fill-0";
        auto e = json::read<ValidationError>(Json::parse(R"({"Required": "never-seen-before"})"));
        ok = ok && e && *e == ValidationError::required("field") && e->field() == "field";
        for (int i = 0; i < 100; ++i) (void)intern(Json("more-" + std::to_string(i)));
        ok = ok && intern_count() == 4097;
        std::exit(ok ? 0 : 1);
      },
      testing::ExitedWithCode(0), "");
}

// ---- identifiers -----------------------------------------------------------

static_assert(!std::is_convertible_v<GroupId, LedgerId>);
// Stricter than the check above: it also rules out an explicit conversion between two kinds of id.
static_assert(!std::is_constructible_v<LedgerId, GroupId>);
// A raw number must be wrapped on purpose, as in LedgerId{7}, and cannot slip in as an argument.
static_assert(!std::is_convertible_v<int64_t, LedgerId>);
static_assert(std::is_trivially_copyable_v<VoucherId>);
static_assert(LedgerId{7}.value() == 7);

TEST(Ids, ValueComparisonHashAndDebug) {
  LedgerId a{7};
  EXPECT_EQ(a.value(), 7);
  EXPECT_EQ(a, LedgerId{7});
  EXPECT_LT(LedgerId{-1}, a);
  EXPECT_EQ(a.debug(), "LedgerId(7)");
  EXPECT_EQ(CostCentreId{-3}.debug(), "CostCentreId(-3)");
  EXPECT_EQ(testing::PrintToString(VoucherTypeId{2}), "VoucherTypeId(2)");
  // The repeated id 1 collapses, leaving 1 and 2, which needs the hash and equality to agree.
  std::unordered_set<StockItemId> set{StockItemId{1}, StockItemId{1}, StockItemId{2}};
  EXPECT_EQ(set.size(), 2u);
}

TEST(Ids, Json) {
  EXPECT_EQ(json::dump_compact(json::write(GroupId{5})), "5");
  EXPECT_EQ(json::dump_compact(json::write(GroupId{-5})), "-5");
  EXPECT_EQ(json::dump_compact(json::write(std::optional<GroupId>{})), "null");
  EXPECT_EQ(json::dump_compact(json::write(std::vector<UnitId>{UnitId{1}, UnitId{2}})), "[1,2]");

  EXPECT_EQ(json::read_text<VoucherId>("12"), VoucherId{12});
  // The lowest 64-bit value must survive reading, sign included.
  EXPECT_EQ(json::read_text<VoucherId>("-9223372036854775808"), VoucherId{INT64_MIN});
  // Two layers are checked: the reading succeeded, and the value it gave is an empty optional.
  auto none = json::read_text<std::optional<GodownId>>("null");
  ASSERT_TRUE(none);
  EXPECT_EQ(*none, std::nullopt);
  // This is one above the largest int64_t, so it must fail rather than wrap. A number with a
  // fraction part and a quoted number are refused too.
  EXPECT_FALSE(json::read_text<VoucherId>("9223372036854775808"));
  EXPECT_FALSE(json::read_text<VoucherId>("12.0"));
  EXPECT_FALSE(json::read_text<VoucherId>("\"12\""));

  json::Json o = parsed(R"({"id": 12})");
  auto obj = json::Object::of(o);
  ASSERT_TRUE(obj);
  EXPECT_EQ(obj->req<LedgerId>("id"), LedgerId{12});
}

}  // namespace
}  // namespace core
