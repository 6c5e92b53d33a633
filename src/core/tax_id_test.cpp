/*
 * Checks the state table, the PAN and GSTIN parsers, the check character and the JSON forms. The
 * parser tests compare the stored text or the error message, both in normalised form. The refusal
 * cases for a GSTIN use check_char to build their numbers, so they lean on its own test with fixed
 * results. The JSON tests repeat a few parser cases to show that reading goes through the same
 * checks.
 */
#include "core/tax_id.hpp"

#include <gtest/gtest.h>

#include <set>

#include "core/text.hpp"

namespace core::tax_id {
namespace {

// 24, 26, 27, 29 and 38 lie beside the gaps in the table, where a wrong range check would show
// first.
TEST(StateCode, AcceptsExactlyTheCodesOfTheTable) {
  for (int n : {1, 24, 26, 27, 29, 38, 97}) EXPECT_TRUE(StateCode::new_(static_cast<uint8_t>(n))) << n;
  for (int n : {0, 25, 28, 39, 96, 98, 99, 255}) EXPECT_FALSE(StateCode::new_(static_cast<uint8_t>(n))) << n;
  int valid = 0;
  // n is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
  for (int n = 0; n <= 255; ++n) {
    auto s = StateCode::new_(static_cast<uint8_t>(n));
    if (!s) continue;
    ++valid;
    EXPECT_EQ(s->code(), n);
    EXPECT_FALSE(s->name().empty());
  }
  // 1 to 38 without 25 and 28 makes 36, and 97 is the last.
  EXPECT_EQ(valid, 37);
}

TEST(StateCode, TableIsInCodeOrderWithoutRepeats) {
  ASSERT_EQ(STATES.size(), 37u);
  EXPECT_EQ(STATES.front().code.code(), 1);
  EXPECT_EQ(STATES.front().name, "Jammu & Kashmir");
  EXPECT_EQ(STATES.back().code.code(), 97);
  // Strictly rising codes prove both the order and that no code occurs twice; the names need the
  // set below.
  for (std::size_t i = 1; i < STATES.size(); ++i) EXPECT_LT(STATES[i - 1].code, STATES[i].code);
  std::set<std::string_view> names;
  for (const auto& row : STATES) names.insert(row.name);
  EXPECT_EQ(names.size(), 37u);
}

TEST(StateCode, Names) {
  EXPECT_EQ(StateCode::new_(26)->name(), "Dadra & Nagar Haveli and Daman & Diu");
  EXPECT_EQ(StateCode::new_(97)->name(), "Other Territory");
  EXPECT_EQ(StateCode::new_(38)->name(), "Ladakh");
  EXPECT_EQ(StateCode::new_(29)->name(), "Karnataka");
  EXPECT_EQ(StateCode::new_(27)->name(), "Maharashtra");
  EXPECT_EQ(state_name(7), "Delhi");
  EXPECT_EQ(state_name(25), "");
  EXPECT_EQ(state_name(0), "");
}

TEST(StateCode, FromU8NamesTheUnknownCodeWithTwoDigits) {
  EXPECT_EQ(StateCode::from_u8(27)->code(), 27);
  EXPECT_EQ(StateCode::from_u8(0).error(), "unknown GST state code 00");
  EXPECT_EQ(StateCode::from_u8(5).has_value(), true);
  EXPECT_EQ(StateCode::from_u8(25).error(), "unknown GST state code 25");
  EXPECT_EQ(StateCode::from_u8(200).error(), "unknown GST state code 200");
}

// The last input is wrapped in a no-break space and an ideographic space, which take several bytes
// each in UTF-8, so trimming has to go by characters and not by bytes.
TEST(Pan, ParseNormalisesCaseAndBlanks) {
  for (const char* in : {"ABCDE1234F", "abcde1234f", "  abcde1234f\t", "\u00a0AbCdE1234f\u3000"}) {
    auto p = Pan::parse(in);
    ASSERT_TRUE(p) << in;
    EXPECT_EQ(p->str(), "ABCDE1234F");
  }
}

// ABCDÉ1234F looks ten characters long but has 11 bytes in UTF-8, so the length check refuses it.
// In the last case the outer blanks are gone, while the inner quote and tab stay and are escaped
// by the quoting.
TEST(Pan, ParseRefusesWrongShapesWithTheNormalisedTextQuoted) {
  struct Case {
    const char* in;
    const char* message;
  };
  const Case cases[] = {
      {"", "\"\" is not a valid PAN"},
      {"abc", "\"ABC\" is not a valid PAN"},
      {"ABCD12345F", "\"ABCD12345F\" is not a valid PAN"},
      {"ABCDE1234FG", "\"ABCDE1234FG\" is not a valid PAN"},
      {"ABCDE12345", "\"ABCDE12345\" is not a valid PAN"},
      {"ABCDE123F4", "\"ABCDE123F4\" is not a valid PAN"},
      {"ABCDÉ1234F", "\"ABCDÉ1234F\" is not a valid PAN"},
      {" ab\"c\td ", "\"AB\\\"C\\tD\" is not a valid PAN"},
  };
  for (const auto& c : cases) {
    auto p = Pan::parse(c.in);
    ASSERT_FALSE(p) << c.in;
    EXPECT_EQ(p.error(), c.message);
  }
}

// For the first text the weighted sum is 184, which leaves 4 modulo 36, and position 32 is W. With
// 27 in place of 29 the doubled second digit adds 14 and not 18, so the sum is 180, the remainder
// 0 and the result '0'.
TEST(Gstin, CheckCharFollowsTheBase36LuhnRule) {
  EXPECT_EQ(check_char("29ABCDE1234F1Z"), 'W');
  EXPECT_EQ(check_char("27ABCDE1234F1Z"), '0');
  EXPECT_EQ(check_char(""), '0');
  EXPECT_EQ(check_char("1"), 'Z');  // S = 1, r = 1, position 35
}

TEST(Gstin, ParseAcceptsValidNumbers) {
  struct Case {
    const char* in;
    const char* stored;
    int state;
  };
  const Case cases[] = {
      {"29ABCDE1234F1ZW", "29ABCDE1234F1ZW", 29},
      {"29abcde1234f1zw", "29ABCDE1234F1ZW", 29},
      {" 29ABCDE1234F1ZW\n", "29ABCDE1234F1ZW", 29},
      {"27ABCDE1234F1Z0", "27ABCDE1234F1Z0", 27},
  };
  for (const auto& c : cases) {
    auto g = Gstin::parse(c.in);
    ASSERT_TRUE(g) << c.in << ": " << g.error();
    EXPECT_EQ(g->str(), c.stored);
    EXPECT_EQ(g->state().code(), c.state);
    EXPECT_EQ(g->pan_part(), "ABCDE1234F");
  }
  EXPECT_EQ(Gstin::parse("29ABCDE1234F1ZW")->state().name(), "Karnataka");
}

// A GSTIN with a correct check character for the given first 14 characters.
std::string with_check(std::string first14) { return first14 + check_char(first14); }

// with_check supplies the right check character, so the fault named is the only one in those
// numbers. Cases with two faults fix the order of the checks. W belongs to 29ABCDE1234F1Z; after
// 27 the right character is 0, hence the last mismatch.
TEST(Gstin, ParseReportsTheFirstFailingCheck) {
  struct Case {
    std::string in;
    std::string reason;
  };
  const Case cases[] = {
      {"", "must be 15 letters/digits"},
      {"29ABCDE1234F1Z", "must be 15 letters/digits"},
      {"29ABCDE1234F1ZWW", "must be 15 letters/digits"},
      {"29ABCDE-234F1ZW", "must be 15 letters/digits"},
      {"29ABCDE1234F1Z W", "must be 15 letters/digits"},
      {"29ABCDÉ234F1ZW", "must be 15 letters/digits"},  // 15 bytes, one of them not ASCII
      {with_check("00ABCDE1234F1Z"), "unknown state code"},
      {with_check("28ABCDE1234F1Z"), "unknown state code"},
      {with_check("99ABCDE1234F1Z"), "unknown state code"},
      {with_check("A9ABCDE1234F1Z"), "unknown state code"},
      {"00ABCDE12345678", "unknown state code"},  // state before PAN
      {with_check("291BCDE1234F1Z"), "characters 3-12 must be a PAN"},
      {with_check("29ABCDE12345"
                  "1Z"),
       "characters 3-12 must be a PAN"},
      {"291BCDE1234F1ZX", "characters 3-12 must be a PAN"},  // PAN before check character
      {"29ABCDE1234F1ZX", "check character mismatch"},
      {"27ABCDE1234F1ZW", "check character mismatch"},
  };
  for (const auto& c : cases) {
    auto g = Gstin::parse(c.in);
    ASSERT_FALSE(g) << c.in;
    // The expected text is built with the same helpers as the parser's, so the literals after the
    // loop check the message independently.
    std::string t = text::ascii_upper(text::trim(c.in));
    EXPECT_EQ(g.error(), text::quoted(t) + " is not a valid GSTIN: " + c.reason) << c.in;
  }
  EXPECT_EQ(Gstin::parse("29abcde1234f1zx").error(),
            "\"29ABCDE1234F1ZX\" is not a valid GSTIN: check character mismatch");
  EXPECT_EQ(Gstin::parse("").error(), "\"\" is not a valid GSTIN: must be 15 letters/digits");
}

TEST(TaxIdJson, StateCodeIsAnIntegerCheckedAgainstTheTable) {
  EXPECT_EQ(json::write(*StateCode::new_(27)), json::Json(27));
  EXPECT_EQ(json::read<StateCode>(json::Json(29))->code(), 29);
  EXPECT_EQ(json::read<StateCode>(json::Json(25)).error().message, "unknown GST state code 25");
  EXPECT_EQ(json::read<StateCode>(json::Json(0)).error().message, "unknown GST state code 00");
  EXPECT_FALSE(json::read<StateCode>(json::Json(256)));
  EXPECT_FALSE(json::read<StateCode>(json::Json(-1)));
  EXPECT_FALSE(json::read<StateCode>(json::Json("27")));
  // A number written as a float is refused although 27 is a code.
  EXPECT_FALSE(json::read<StateCode>(json::Json(27.0)));
}

TEST(TaxIdJson, PanAndGstinAreTextReadThroughTheirParsers) {
  auto g = *Gstin::parse("29ABCDE1234F1ZW");
  EXPECT_EQ(json::write(g), json::Json("29ABCDE1234F1ZW"));
  EXPECT_EQ(*json::read<Gstin>(json::Json(" 29abcde1234f1zw ")), g);
  EXPECT_EQ(json::read<Gstin>(json::Json("29ABCDE1234F1ZX")).error().message,
            "\"29ABCDE1234F1ZX\" is not a valid GSTIN: check character mismatch");
  EXPECT_FALSE(json::read<Gstin>(json::Json(29)));

  auto p = *Pan::parse("ABCDE1234F");
  EXPECT_EQ(json::write(p), json::Json("ABCDE1234F"));
  EXPECT_EQ(*json::read<Pan>(json::Json("abcde1234f")), p);
  EXPECT_EQ(json::read<Pan>(json::Json("abc")).error().message, "\"ABC\" is not a valid PAN");

  // An absent identifier is null in JSON. Reading null succeeds and gives an empty optional, so
  // the read and its content are checked apart.
  EXPECT_EQ(json::write(std::optional<Gstin>{}), json::Json(nullptr));
  auto none = json::read<std::optional<Pan>>(json::Json(nullptr));
  ASSERT_TRUE(none);
  EXPECT_FALSE(none->has_value());
}

}  // namespace
}  // namespace core::tax_id
