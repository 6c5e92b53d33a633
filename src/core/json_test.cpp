/*
 * Checks the JSON layer from the outside: strict parsing, the writers' exact text, the wording of
 * faults, and typed reading and writing. Item and Colour live in a namespace of their own, so the
 * templates of core::json have to find their encode, decode and variant_names by
 * argument-dependent lookup, as they would for a record of another module. Typed tests go through
 * read when the value is built in place and through read_text when the parser's choice of number
 * type or its key check matters. Messages are mostly compared whole, so a change of wording fails
 * here.
 */
#include "core/json.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/expected.hpp"

namespace qv_json_test {

enum class Colour { Red, DarkGreen };

// The names stand in the order of the enumerators, the only link between a value and its text:
// DarkGreen has the value 1 and names[1] is its text. The array is static, so the returned span
// stays valid after the call.
inline std::span<const std::string_view> variant_names(core::json::As<Colour>) {
  static constexpr std::array<std::string_view, 2> names{"Red", "DarkGreen"};
  return names;
}

// A small record in the form every record of the system takes.
struct Item {
  std::string name;
  core::Decimal rate;
  std::optional<core::Date> since;
  Colour colour = Colour::Red;
  // The same default as the fallback in decode; the two have to change together.
  uint8_t copies = 1;
};

// Members keep the order they are added in, and the RecordFields test compares the whole text, so
// moving a line here changes the output.
core::json::Json encode(const Item& i) {
  core::json::Json o = core::json::Json::object();
  o["name"] = core::json::write(i.name);
  o["rate"] = core::json::write(i.rate);
  // An empty date still gets its key, with null as the value; decode takes that null as no date.
  o["since"] = core::json::write(i.since);
  o["colour"] = core::json::write(i.colour);
  o["copies"] = core::json::write(i.copies);
  return o;
}

// Fields are read one by one and the first failure is returned, so the order of the reads decides
// which fault is reported when several fields are bad.
core::json::Result<Item> decode(const core::json::Json& j, core::json::As<Item>) {
  QV_TRY(o, core::json::Object::of(j, "struct Item"));
  QV_TRY(name, o.req<std::string>("name"));
  QV_TRY(rate, o.req<core::Decimal>("rate"));
  QV_TRY(since, o.opt<core::Date>("since"));
  QV_TRY(colour, o.req<Colour>("colour"));
  // An absent or null key gives 1, but a value that is present must still fit: 300 is a fault, not
  // a fallback.
  QV_TRY(copies, o.get_or<uint8_t>("copies", 1));
  return Item{std::move(name), rate, since, colour, copies};
}

}  // namespace qv_json_test

namespace core::json {
namespace {

using qv_json_test::Colour;
using qv_json_test::Item;

// A text that parses gives a marker no real message equals, so a comparison fails readably instead
// of asking a success for its error.
std::string error_of(std::string_view text) {
  auto r = parse(text);
  return r ? std::string("<parsed>") : r.error().message;
}

// The key z comes before a, so an object type that sorted its keys would fail here.
TEST(JsonParse, KeepsKeyOrderAndValues) {
  auto j = parse(R"({"z": 1, "a": [true, null, "x"], "m": {"k": -2.5}})");
  ASSERT_TRUE(j) << j.error().message;
  EXPECT_EQ(dump_compact(*j), R"({"z":1,"a":[true,null,"x"],"m":{"k":-2.5}})");
}

// The refusal comes from a set of keys kept for each open object, which is why the same key may
// appear in a sibling or in a nested object.
TEST(JsonParse, RefusesDuplicateKeysAtAnyLevel) {
  EXPECT_EQ(error_of(R"({"a": 1, "a": 2})"), "duplicate field `a`");
  EXPECT_EQ(error_of(R"({"a": {"b": 1, "c": 2, "b": 3}})"), "duplicate field `b`");
  EXPECT_EQ(error_of(R"([1, {"x": [{"k": 1, "k": 1}]}])"), "duplicate field `k`");
  // The same key in sibling objects and at different levels is fine.
  EXPECT_TRUE(parse(R"([{"k": 1}, {"k": 2}])"));
  EXPECT_TRUE(parse(R"({"k": {"k": {"k": 1}}, "j": {"k": 2}})"));

  // A large object keeps every member in order; a repeat at its end is still seen.
  std::string big = "{";
  // With 20000 members, a linear search on each insertion would need about 200 million key
  // comparisons; appending after a lookup in the set avoids that.
  for (int i = 0; i < 20000; ++i) big += "\"k" + std::to_string(i) + "\":" + std::to_string(i) + ",";
  auto ok = parse(big + "\"last\":0}");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->size(), 20001u);
  EXPECT_EQ(ok->begin().key(), "k0");
  EXPECT_EQ((*ok)["k19999"], 19999);
  // k0 is the very first key, so the set must still hold the whole object's keys when its last
  // member arrives.
  EXPECT_EQ(error_of(big + "\"k0\":0}"), "duplicate field `k0`");
}

TEST(JsonParse, RefusesSyntaxErrorsAndTrailingContent) {
  for (std::string_view bad : {"", "   ", "{", "[1,]", "{\"a\" 1}", "tru", "{} x", "1 2", "[1]]", "'a'", "{\"a\":1,}",
                               "01", "NaN", "1e999", "\"\\ud800\""}) {
    auto r = parse(bad);
    EXPECT_FALSE(r) << bad;
    if (!r) {
      EXPECT_FALSE(r.error().message.empty()) << bad;
    }
  }
  // The library's internal exception id is not part of the message.
  EXPECT_EQ(error_of("[1,]").find("[json.exception"), std::string::npos);
}

// The parser underneath stops at a NUL byte as at the end of the text: a
// NUL anywhere is refused at its line and column, as other syntax errors are.
TEST(JsonParse, RefusesANulByteAnywhereAtItsLineAndColumn) {
  using namespace std::string_view_literals;
  struct Case {
    std::string_view text;
    std::string_view at;
  };
  const Case cases[] = {
      {"{\"a\":1}\0garbage"sv, "line 1, column 8"},
      {"{\"a\":1}\0"sv, "line 1, column 8"},
      {"\0{\"a\":1}"sv, "line 1, column 1"},
      {"{\"a\":\"x\0y\"}"sv, "line 1, column 8"},
      {"{\n  \"a\": [1,\n   \0 2]}"sv, "line 3, column 4"},
      {"[1, 2]\n\0"sv, "line 2, column 1"},
  };
  for (const Case& c : cases) {
    auto r = parse(c.text);
    ASSERT_FALSE(r) << c.at;
    // The colon after the place is part of the comparison, so column 1 cannot pass for column 10.
    EXPECT_TRUE(r.error().message.starts_with("parse error at " + std::string(c.at) + ": ")) << r.error().message;
  }
  // Other syntax errors name their place the same way.
  EXPECT_TRUE(error_of("{\"a\":1}x").starts_with("parse error at line 1, column 8: ")) << error_of("{\"a\":1}x");
}

TEST(JsonParse, RefusesInvalidUtf8InStrings) {
  // The byte ff never occurs in UTF-8, and c3 on the next line opens a two-byte sequence that the
  // closing quote cuts short.
  EXPECT_FALSE(parse("\"a\xff\""));
  EXPECT_FALSE(parse("\"\xc3\""));
  auto ok = parse("\"\xe2\x82\xb9\"");  // the rupee sign
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->get<std::string>(), "\xe2\x82\xb9");
}

TEST(JsonParse, DepthLimit) {
  // Gives `depth` containers around one leaf; objects need a key at each level, so depth 2 with
  // braces and leaf 1 is {"k":{"k":1}}.
  auto nested = [](int depth, char open, char close, std::string_view leaf) {
    std::string s;
    for (int i = 0; i < depth; ++i) {
      s += open;
      if (open == '{') s += "\"k\":";
    }
    s += leaf;
    s.append(static_cast<std::size_t>(depth), close);
    return s;
  };
  // A scalar leaf opens no container, so exactly kMaxDepth levels pass.
  EXPECT_TRUE(parse(nested(kMaxDepth, '[', ']', "1")));
  EXPECT_TRUE(parse(nested(kMaxDepth, '{', '}', "1")));
  // An empty container at the limit counts as one level too.
  EXPECT_TRUE(parse(nested(kMaxDepth - 1, '[', ']', "[]")));
  // The object is level kMaxDepth and the array inside it is one more, so the limit counts arrays
  // and objects together.
  EXPECT_FALSE(parse(nested(kMaxDepth - 1, '[', ']', "{\"a\":[]}")));

  const std::string limit = "nesting deeper than " + std::to_string(kMaxDepth) + " levels";
  EXPECT_EQ(error_of(nested(kMaxDepth + 1, '[', ']', "1")), limit);
  EXPECT_EQ(error_of(nested(kMaxDepth + 1, '{', '}', "1")), limit);
  // Far deeper inputs, closed and unclosed, are refused without recursing.
  EXPECT_EQ(error_of(nested(10000, '[', ']', "1")), limit);
  EXPECT_EQ(error_of(nested(10000, '{', '}', "null")), limit);
  // The limit is met long before the end of the text, so the fault is the depth and not the
  // missing brackets.
  EXPECT_EQ(error_of(std::string(100000, '[')), limit);
}

TEST(JsonDump, CompactAndPretty) {
  auto j = parse(R"({"a": [1, "x"], "b": {}})");
  ASSERT_TRUE(j);
  EXPECT_EQ(dump_compact(*j), R"({"a":[1,"x"],"b":{}})");
  EXPECT_EQ(dump_pretty(*j), "{\n  \"a\": [\n    1,\n    \"x\"\n  ],\n  \"b\": {}\n}");
  // The trailing .0 keeps the value a float when the text is parsed again; 1180 would come back as
  // an integer.
  EXPECT_EQ(dump_compact(Json(1180.0)), "1180.0");
  EXPECT_EQ(dump_compact(Json(0.25)), "0.25");
}

// The library's own writer turns to an exponent from 1e15 upwards and from 0.00001 downwards, so
// the cases sit on both sides of those points.
TEST(JsonDump, NumbersStayInPlainDecimalForm) {
  struct Case {
    double value;
    const char* text;
  };
  // Digits are the shortest that name the double, padded with zeros. Near 1234567890123456.75
  // doubles are 0.25 apart, so one decimal is enough; near 92233720368547758 they are 16 apart, so
  // the last digit before the point becomes 0.
  for (const Case& c : {Case{1e15, "1000000000000000.0"}, Case{-1e15, "-1000000000000000.0"},
                        Case{999999999999999.9, "999999999999999.9"}, Case{1234567890123456.75, "1234567890123456.7"},
                        Case{92233720368547758.07, "92233720368547760.0"}, Case{1.5e20, "150000000000000000000.0"},
                        Case{0.00001, "0.00001"}, Case{-0.000015, "-0.000015"}, Case{0.0, "0.0"}}) {
    EXPECT_EQ(dump_compact(Json(c.value)), c.text) << c.text;
  }
  // The layout around such a number is the writer's usual one, also when indented.
  Json j = Json::object();
  j["a"] = Json::array({1e15, "x\n", Json::object()});
  j["b"] = Json::object({{"k", 2.5}});
  EXPECT_EQ(dump_compact(j), R"({"a":[1000000000000000.0,"x\n",{}],"b":{"k":2.5}})");
  EXPECT_EQ(dump_pretty(j),
            "{\n  \"a\": [\n    1000000000000000.0,\n    \"x\\n\",\n    {}\n  ],\n  \"b\": {\n    \"k\": 2.5\n  }\n}");
  // With 1.0 in place of 1e15 no number needs special treatment, so the library's own indented
  // dump must match byte for byte.
  Json plain = j;
  plain["a"][0] = 1.0;
  EXPECT_EQ(dump_pretty(plain), plain.dump(2));
}

// The library's dump throws on invalid UTF-8 by default; here the bad byte becomes U+FFFD, the
// bytes ef bf bd.
TEST(JsonDump, InvalidUtf8IsReplacedNotThrown) {
  Json j = Json::object();
  // The literal is split because a hex escape takes as many hex digits as follow, and b is one of
  // them.
  j["bad"] = std::string(
      "a\xff"
      "b");
  EXPECT_EQ(dump_compact(j),
            "{\"bad\":\"a\xef\xbf\xbd"
            "b\"}");
  EXPECT_NO_THROW(dump_pretty(j));
  EXPECT_EQ(describe(j["bad"]),
            "string \"a\xef\xbf\xbd"
            "b\"");
}

// These forms are the part of a type fault that says what was found, as in "invalid type: integer
// `0`, expected a variant name".
TEST(JsonDescribe, Forms) {
  struct Case {
    Json j;
    std::string want;
  };
  const Case cases[] = {
      {Json(nullptr), "null"},
      {Json(true), "boolean `true`"},
      {Json(5), "integer `5`"},
      {Json(-5), "integer `-5`"},
      {Json(5.0), "floating point `5.0`"},
      {Json("ab\"c"), "string \"ab\\\"c\""},
      {Json::array(), "sequence"},
      {Json::object(), "map"},
  };
  for (const auto& c : cases) EXPECT_EQ(describe(c.j), c.want);
}

TEST(JsonEnum, ReadsExactNamesOnly) {
  EXPECT_EQ(read<Colour>(Json("DarkGreen")), Colour::DarkGreen);
  EXPECT_EQ(read<Colour>(Json("darkgreen")).error().message,
            "unknown variant `darkgreen`, expected one of `Red`, `DarkGreen`");
  EXPECT_EQ(read<Colour>(Json(" Red")).error().message, "unknown variant ` Red`, expected one of `Red`, `DarkGreen`");
  // The number is refused although Red has the value 0: only names are read.
  EXPECT_EQ(read<Colour>(Json(0)).error().message, "invalid type: integer `0`, expected a variant name");
  EXPECT_EQ(write(Colour::DarkGreen), Json("DarkGreen"));
  EXPECT_EQ(name_of(Colour::Red), "Red");
  // With no names to offer, the message ends differently instead of giving an empty list.
  EXPECT_EQ(unknown_variant_message("x", {}), "unknown variant `x`, there are no variants");
}

// A number of the wrong size is an invalid value, while a float or a string is an invalid type,
// even when it spells a number that fits. An unchecked cast would turn 300 into 44 and -1 into
// 255.
TEST(JsonInteger, RangeChecks) {
  EXPECT_EQ(read<uint8_t>(Json(255)), uint8_t{255});
  EXPECT_EQ(read<uint8_t>(Json(300)).error().message, "invalid value: integer `300`, expected u8");
  EXPECT_EQ(read<uint8_t>(Json(-1)).error().message, "invalid value: integer `-1`, expected u8");
  EXPECT_EQ(read<uint8_t>(Json(5.0)).error().message, "invalid type: floating point `5.0`, expected u8");
  EXPECT_EQ(read<uint8_t>(Json("5")).error().message, "invalid type: string \"5\", expected u8");
  EXPECT_EQ(read<uint32_t>(Json(4294967296LL)).error().message, "invalid value: integer `4294967296`, expected u32");
  EXPECT_EQ(read<int8_t>(Json(-129)).error().message, "invalid value: integer `-129`, expected i8");
  EXPECT_EQ(read<int32_t>(Json(-2147483648LL)), INT32_MIN);

  // Parsed text: the parser gives non-negative integers as unsigned.
  EXPECT_EQ(read_text<int64_t>("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(read_text<int64_t>("-9223372036854775808"), INT64_MIN);
  // This is 2^63, one above INT64_MAX. It arrives unsigned, so converting it to signed before the
  // range check would make it negative and let it through.
  EXPECT_EQ(read_text<int64_t>("9223372036854775808").error().message,
            "invalid value: integer `9223372036854775808`, expected i64");
  EXPECT_EQ(read_text<uint64_t>("18446744073709551615"), UINT64_MAX);
  EXPECT_FALSE(read_text<uint64_t>("18446744073709551616"));  // a float beyond u64
  // Any exponent makes the number a float, even though 1e2 is the whole number 100.
  EXPECT_FALSE(read_text<int64_t>("1e2"));
  EXPECT_EQ(read_text<int64_t>("-0"), 0);
}

TEST(JsonDecimal, TextOnly) {
  auto d = read_text<Decimal>(R"("1234.50")");
  ASSERT_TRUE(d);
  // Decimal(123450, 2) is 123450 with two decimal places, so 1234.50 keeps its last zero, as the
  // write at the end of this test shows.
  EXPECT_TRUE(d->identical(Decimal(123450, 2)));
  EXPECT_EQ(read_text<Decimal>(R"("1.5e3")"), Decimal::from_i64(1500));
  EXPECT_EQ(read_text<Decimal>(R"("-0.05")"), Decimal(-5, 2));
  // Numbers are refused, whole ones too, so no amount passes through a binary double on its way
  // in.
  EXPECT_EQ(read<Decimal>(Json(12.5)).error().message, "invalid type: floating point `12.5`, expected decimal text");
  EXPECT_EQ(read<Decimal>(Json(12)).error().message, "invalid type: integer `12`, expected decimal text");
  auto bad = read<Decimal>(Json("12,5"));
  ASSERT_FALSE(bad);
  // Only the start is compared, rfind at position 0 being a prefix test; what follows is left
  // open.
  EXPECT_EQ(bad.error().message.rfind("invalid value: string \"12,5\", expected decimal text", 0), 0u)
      << bad.error().message;
  EXPECT_FALSE(read<Decimal>(Json(" 1")));
  EXPECT_EQ(write(Decimal(123450, 2)), Json("1234.50"));
}

TEST(JsonDate, IsoText) {
  EXPECT_EQ(read<Date>(Json("2026-04-05")), *Date::from_ymd(2026, 4, 5));
  // Month and day need two digits. The next case has the right form but names a day that 2026, not
  // a leap year, does not have.
  EXPECT_FALSE(read<Date>(Json("2026-4-5")));
  EXPECT_FALSE(read<Date>(Json("2026-02-29")));
  EXPECT_EQ(read<Date>(Json(20260405)).error().message, "invalid type: integer `20260405`, expected a date YYYY-MM-DD");
  EXPECT_EQ(write(*Date::from_ymd(2026, 4, 1)), Json("2026-04-01"));
}

TEST(JsonObject, RecordFields) {
  Item item{"Bolt", Decimal(1850, 2), Date::from_ymd(2026, 4, 1), Colour::DarkGreen, 3};
  // Keys come out in the order encode adds them, and the rate is text so that 18.50 keeps its
  // zero.
  const std::string text = dump_compact(write(item));
  EXPECT_EQ(text, R"({"name":"Bolt","rate":"18.50","since":"2026-04-01","colour":"DarkGreen","copies":3})");

  auto back = read_text<Item>(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(back->name, "Bolt");
  EXPECT_TRUE(back->rate.identical(Decimal(1850, 2)));
  EXPECT_EQ(back->since, item.since);
  EXPECT_EQ(back->colour, Colour::DarkGreen);
  EXPECT_EQ(back->copies, 3);

  // Unknown keys are ignored; optional and defaulted keys may be absent or null.
  auto minimal =
      read_text<Item>(R"({"extra": [1, {"y": 2}], "colour": "Red", "rate": "1", "name": "N", "since": null})");
  ASSERT_TRUE(minimal) << minimal.error().message;
  EXPECT_EQ(minimal->since, std::nullopt);
  EXPECT_EQ(minimal->copies, 1);

  // The absent rate is reported by its key, whereas a rate of the wrong type, as in the next case,
  // is described by the value found.
  EXPECT_EQ(read_text<Item>(R"({"name": "N", "colour": "Red"})").error().message, "missing field `rate`");
  EXPECT_EQ(read_text<Item>(R"({"name": "N", "rate": 1, "colour": "Red"})").error().message,
            "invalid type: integer `1`, expected decimal text");
  // The repeated key is refused while parsing, before decode runs, so neither N nor M is taken.
  EXPECT_EQ(read_text<Item>(R"({"name": "N", "rate": "1", "colour": "Red", "name": "M"})").error().message,
            "duplicate field `name`");
  EXPECT_EQ(read_text<Item>("[]").error().message, "invalid type: sequence, expected struct Item");
  EXPECT_EQ(read_text<Item>(R"("x")").error().message, "invalid type: string \"x\", expected struct Item");
}

TEST(JsonContainers, NestedOptionalsAndSequences) {
  std::optional<std::vector<int>> ov = std::vector<int>{1, 2};
  EXPECT_EQ(dump_compact(write(ov)), "[1,2]");
  std::vector<std::optional<Decimal>> vo{Decimal(5, 1), std::nullopt};
  EXPECT_EQ(dump_compact(write(vo)), R"(["0.5",null])");
  std::vector<std::vector<Colour>> vv{{Colour::Red}, {}};
  EXPECT_EQ(dump_compact(write(vv)), R"([["Red"],[]])");

  // The element type is itself optional, so null is an element of its own and the size stays 2.
  auto back = read_text<std::vector<std::optional<Decimal>>>(R"(["0.5", null])");
  ASSERT_TRUE(back);
  EXPECT_EQ(back->size(), 2u);
  // A bad element fails the whole sequence with the element's own message: 256 is one above the
  // range of u8.
  EXPECT_EQ(read_text<std::vector<uint8_t>>("[1, 256]").error().message, "invalid value: integer `256`, expected u8");
  EXPECT_EQ(read_text<std::vector<int>>("{}").error().message, "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace core::json
