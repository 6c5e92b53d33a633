/*
 * Tests the company record in three parts: defaults and validation, financial-year arithmetic, and
 * the JSON form. Nearly all of them start from `acme()`, a record that passes validation, and
 * change only what the case is about, so a failure points at that change. `full()` is its
 * counterpart for JSON, with values that differ from the defaults. The validation and calendar
 * tests run over tables, whose rows carry the input and the wanted answer.
 */
#include "core/company.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace core::company {
namespace {

using tax_id::Gstin;
using tax_id::Pan;
using tax_id::StateCode;

// Unwraps without a check, so it may be given only codes that `StateCode` accepts.
StateCode state(uint8_t code) { return *StateCode::new_(code); }
// Likewise only for dates that exist, since the result is unwrapped unchecked.
Date ymd(int y, unsigned m, unsigned d) { return *Date::from_ymd(y, m, d); }

// Acme Traders of Karnataka, books from 1 April 2025: valid as made.
Company acme() { return Company::new_("Acme Traders", state(29), 2025); }

TEST(Company, NewGivesTheDefaultsOfTheCompanyForm) {
  const Company c = acme();
  EXPECT_EQ(c.name, "Acme Traders");
  EXPECT_EQ(c.mailing_name, "Acme Traders");
  EXPECT_EQ(c.address, "");
  EXPECT_EQ(c.pincode, "");
  EXPECT_EQ(c.state, state(29));
  EXPECT_FALSE(c.gstin);
  EXPECT_FALSE(c.pan);
  EXPECT_EQ(c.fy_start, ymd(2025, 4, 1));
  EXPECT_EQ(c.books_from, ymd(2025, 4, 1));
  // The extra parentheses keep the preprocessor from splitting the braced list into several macro
  // arguments at its commas.
  EXPECT_EQ(c.features, (Features{.inventory = true,
                                  .gst = true,
                                  .tds = false,
                                  .cost_centres = false,
                                  .multi_currency = false,
                                  .bill_wise = true}));
  EXPECT_EQ(c.gst_scheme, taxes::GstScheme::Regular);
  EXPECT_EQ(c.print, (PrintSettings{"", "", 0}));
  // The defaults must validate as they stand, because the other tests build on this record and
  // count on their own change being the sole fault.
  EXPECT_TRUE(c.validate());
}

// Checks one year below and one above the accepted range; both end at the nearest limit, still on
// 1 April.
TEST(Company, NewKeepsTheYearWithinTheRangeOfDates) {
  EXPECT_EQ(Company::new_("A", state(29), 0).fy_start, ymd(1, 4, 1));
  EXPECT_EQ(Company::new_("A", state(29), 12000).fy_start, ymd(9999, 4, 1));
}

// Each row edits a fresh `acme()` and names the error expected, or none. Rows that break several
// rules at once prove the order of the checks; rows with one fault prove the rule itself.
TEST(Company, ValidateReturnsTheFirstFailureInOrder) {
  // Carries state 29, the state of `acme()`, and the PAN `ABCDE1234F` in its third to twelfth
  // characters. The rows below use both facts to make it agree or clash with the company.
  const auto gstin29 = *Gstin::parse("29ABCDE1234F1ZW");
  struct Case {
    const char* what;
    std::function<void(Company&)> change;
    std::optional<ValidationError> want;  // none: passes
  };
  const auto invalid = [](std::string_view field, std::string reason) {
    return ValidationError::invalid(field, std::move(reason));
  };
  const auto leap = invalid("fy_start", std::string(kLeapDayStart));
  const auto outside = invalid("books_from", "must fall within the first financial year");
  const auto pincode = invalid("pincode", "must be 6 digits");
  // The first failing row uses a tab and an ideographic space beside plain ones, so a name made
  // only of such blanks counts as missing. The lambdas that capture by reference use `gstin29`,
  // which has to outlive the table.
  const Case cases[] = {
      {"as made", [](Company&) {}, std::nullopt},
      {"blank name", [](Company& c) { c.name = " \t\u3000 "; }, ValidationError::required("name")},
      {"blank name before every other fault",
       [&](Company& c) {
         // The start, `books_from`, GSTIN state and pincode are broken as well, so only a name
         // check that runs first gives the wanted error.
         c.name = "  ";
         c.fy_start = ymd(2024, 2, 29);
         c.books_from = ymd(2030, 1, 1);
         c.state = state(27);
         c.gstin = gstin29;
         c.pincode = "x";
       },
       ValidationError::required("name")},
      {"start on 29 February", [](Company& c) { c.fy_start = c.books_from = ymd(2024, 2, 29); }, leap},
      {"start on 29 February before books_from",
       [](Company& c) {
         // `books_from` lies before the start too, so this row would report the other error if the
         // two checks changed places.
         c.fy_start = ymd(2024, 2, 29);
         c.books_from = ymd(2020, 1, 1);
       },
       leap},
      {"start on 28 February", [](Company& c) { c.fy_start = c.books_from = ymd(2024, 2, 28); }, std::nullopt},
      {"books from the last day of the year", [](Company& c) { c.books_from = ymd(2026, 3, 31); }, std::nullopt},
      {"books from the next year's first day", [](Company& c) { c.books_from = ymd(2026, 4, 1); }, outside},
      {"books from the day before the start", [](Company& c) { c.books_from = ymd(2025, 3, 31); }, outside},
      {"calendar year, books from 31 December",
       [](Company& c) {
         // A January start puts the end of the year in the same calendar year: the next one begins
         // on 1 January 2026, so 31 December 2025 is the last day accepted.
         c.fy_start = ymd(2025, 1, 1);
         c.books_from = ymd(2025, 12, 31);
       },
       std::nullopt},
      {"books_from before gstin",
       [&](Company& c) {
         // Past the end of the first year, which is 31 March 2026, while the GSTIN also clashes
         // with state 27.
         c.books_from = ymd(2027, 1, 1);
         c.state = state(27);
         c.gstin = gstin29;
       },
       outside},
      {"GSTIN of another state",
       [&](Company& c) {
         // The company's state is changed rather than the GSTIN, which keeps the GSTIN itself well
         // formed.
         c.state = state(27);
         c.gstin = gstin29;
       },
       invalid("gstin", "GSTIN is for Karnataka but company state is Maharashtra")},
      {"GSTIN state before PAN and pincode",
       [&](Company& c) {
         // Three faults together: state, PAN and pincode. The state must win, as the PAN
         // comparison follows it.
         c.state = state(27);
         c.gstin = gstin29;
         c.pan = *Pan::parse("ABCDE1234G");
         c.pincode = "1";
       },
       invalid("gstin", "GSTIN is for Karnataka but company state is Maharashtra")},
      {"GSTIN of the company's state", [&](Company& c) { c.gstin = gstin29; }, std::nullopt},
      {"PAN not that of the GSTIN",
       [&](Company& c) {
         // The PAN differs from the GSTIN's part in its last letter only, G for F, so a comparison
         // of just a prefix would miss it.
         c.gstin = gstin29;
         c.pan = *Pan::parse("ABCDE1234G");
       },
       invalid("pan", "does not match GSTIN")},
      {"PAN of the GSTIN",
       [&](Company& c) {
         c.gstin = gstin29;
         c.pan = *Pan::parse("ABCDE1234F");
       },
       std::nullopt},
      {"PAN without GSTIN", [](Company& c) { c.pan = *Pan::parse("ZZZZZ9999Z"); }, std::nullopt},
      {"PAN before pincode",
       [&](Company& c) {
         // The state agrees here, so the check gets as far as the PAN and must stop there, before
         // the pincode.
         c.gstin = gstin29;
         c.pan = *Pan::parse("ABCDE1234G");
         c.pincode = "1";
       },
       invalid("pan", "does not match GSTIN")},
      {"six digits", [](Company& c) { c.pincode = "560001"; }, std::nullopt},
      {"empty pincode", [](Company& c) { c.pincode = ""; }, std::nullopt},
      {"five digits", [](Company& c) { c.pincode = "56001"; }, pincode},
      {"seven digits", [](Company& c) { c.pincode = "5600011"; }, pincode},
      {"letter O for a zero", [](Company& c) { c.pincode = "56O001"; }, pincode},
      {"blank around six digits", [](Company& c) { c.pincode = " 560001"; }, pincode},
      {"six blanks", [](Company& c) { c.pincode = "      "; }, pincode},
      {"non-ASCII digits", [](Company& c) { c.pincode = "\u0665\u0666\u0660"; }, pincode},
  };
  for (const auto& c : cases) {
    // Made anew for each row, so that no edit leaks into the next.
    Company co = acme();
    c.change(co);
    auto r = co.validate();
    if (c.want) {
      // Must be an ASSERT: the next line reads the error, which exists only when validation
      // failed.
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), *c.want) << c.what << ": " << r.error();
    } else {
      // The streamed message is evaluated only if the expectation fails, so `r.error()` is never
      // read on a successful result.
      EXPECT_TRUE(r) << c.what << ": " << r.error();
    }
  }
}

TEST(Company, ValidationErrorsDisplayAsFieldAndReason) {
  Company c = acme();
  c.pincode = "56001";
  EXPECT_EQ(c.validate().error().text(), "pincode: must be 6 digits");
  // The pincode is still wrong here, yet the name is reported, since it is checked earlier. A
  // missing value also has its own wording, without the colon.
  c.name = "";
  EXPECT_EQ(c.validate().error().text(), "name is required");
}

TEST(Company, FyContainingFindsTheStartOfTheYear) {
  struct Case {
    Date start, d, want;
  };
  // Covers the first and last day of a year, dates before the company's own first year and dates
  // well after it. In the last row the start in the year of the date is 31 December 2024, a day
  // too late for 30 December, so the year before is the answer.
  const Case cases[] = {
      {ymd(2025, 4, 1), ymd(2025, 4, 1), ymd(2025, 4, 1)},   {ymd(2025, 4, 1), ymd(2026, 3, 31), ymd(2025, 4, 1)},
      {ymd(2025, 4, 1), ymd(2026, 4, 1), ymd(2026, 4, 1)},   {ymd(2025, 4, 1), ymd(2024, 12, 31), ymd(2024, 4, 1)},
      {ymd(2025, 4, 1), ymd(2031, 7, 15), ymd(2031, 4, 1)},  {ymd(2025, 4, 1), ymd(2025, 3, 31), ymd(2024, 4, 1)},
      {ymd(2025, 1, 1), ymd(2025, 12, 31), ymd(2025, 1, 1)}, {ymd(2025, 1, 1), ymd(2026, 1, 1), ymd(2026, 1, 1)},
      {ymd(2023, 3, 1), ymd(2024, 2, 29), ymd(2023, 3, 1)},  {ymd(2023, 12, 31), ymd(2024, 12, 30), ymd(2023, 12, 31)},
  };
  for (const auto& c : cases) {
    Company co = acme();
    // `books_from` moves along to keep the record consistent, though `fy_containing` reads only
    // `fy_start`.
    co.fy_start = co.books_from = c.start;
    EXPECT_EQ(co.fy_containing(c.d), c.want) << c.start.iso() << " " << c.d.iso();
  }
}

TEST(Company, FyStartOfNextIsOneYearLater) {
  const Company c = acme();
  // The company starts in April, but the next lines pass January and March starts: the answer
  // follows the argument.
  EXPECT_EQ(c.fy_start_of_next(ymd(2025, 4, 1)), ymd(2026, 4, 1));
  EXPECT_EQ(c.fy_start_of_next(ymd(2025, 1, 1)), ymd(2026, 1, 1));
  // Spans 29 February 2024, so the gap is 366 days; adding a fixed 365 would land on 29 February
  // instead.
  EXPECT_EQ(c.fy_start_of_next(ymd(2023, 3, 1)), ymd(2024, 3, 1));
  // The last representable year still gives a later bound to compare with.
  EXPECT_GT(c.fy_start_of_next(ymd(9999, 4, 1)), ymd(9999, 12, 31));
}

// A company with every field set away from its default.
Company full() {
  Company c = acme();
  c.mailing_name = "Acme Traders Pvt Ltd";
  c.address = "12 MG Road\nBengaluru";
  c.pincode = "560001";
  // State 29 and the PAN below match this GSTIN, so the record agrees with itself.
  c.gstin = *Gstin::parse("29ABCDE1234F1ZW");
  c.pan = *Pan::parse("ABCDE1234F");
  // Differs from `fy_start` yet stays within the first year, so mixing up the two dates would show
  // in the JSON.
  c.books_from = ymd(2025, 5, 10);
  // Alternating values, so exchanging two neighbouring switches changes the written text.
  c.features = Features{true, false, true, false, true, false};
  c.gst_scheme = taxes::GstScheme::Composition;
  // 255 is the largest count a `uint8_t` holds, and the line break in the terms exercises
  // escaping.
  c.print =
      PrintSettings{"Goods once sold are not taken back\nSubject to Bengaluru jurisdiction", "HDFC Bank A/c 123", 255};
  return c;
}

// Compares whole texts, which pins key names, key order and value forms at once: the state as a
// number, dates as year-month-day, the scheme by name.
TEST(CompanyJson, WritesEveryKeyInOrder) {
  EXPECT_EQ(json::dump_compact(json::write(full())),
            R"({"name":"Acme Traders","mailing_name":"Acme Traders Pvt Ltd","address":"12 MG Road\nBengaluru",)"
            R"("state":29,"pincode":"560001","gstin":"29ABCDE1234F1ZW","pan":"ABCDE1234F",)"
            R"("fy_start":"2025-04-01","books_from":"2025-05-10",)"
            R"("features":{"inventory":true,"gst":false,"tds":true,"cost_centres":false,"multi_currency":true,)"
            R"("bill_wise":false},"gst_scheme":"Composition",)"
            R"("print":{"terms":"Goods once sold are not taken back\nSubject to Bengaluru jurisdiction",)"
            R"("bank_details":"HDFC Bank A/c 123","copies":255}})");
  // The same for a record without GSTIN and PAN, which must appear as null and not be left out.
  EXPECT_EQ(json::dump_compact(json::write(acme())),
            R"({"name":"Acme Traders","mailing_name":"Acme Traders","address":"","state":29,"pincode":"",)"
            R"("gstin":null,"pan":null,"fy_start":"2025-04-01","books_from":"2025-04-01",)"
            R"("features":{"inventory":true,"gst":true,"tds":false,"cost_centres":false,"multi_currency":false,)"
            R"("bill_wise":true},"gst_scheme":"Regular","print":{"terms":"","bank_details":"","copies":0}})");
}

TEST(CompanyJson, ReadsBackEqual) {
  for (const Company& c : {full(), acme()}) {
    const auto text = json::dump_pretty(json::write(c));
    auto back = json::read_text<Company>(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, c);
    // Writing the record again must give the same text, which also covers the form of the output
    // and not just equality of the fields.
    EXPECT_EQ(json::dump_pretty(json::write(*back)), text);
  }
}

TEST(CompanyJson, ReaderAppliesDefaultsAndIgnoresUnknownKeys) {
  // The keys are out of order and include an unknown one at the top level and another inside the
  // features, while the four optional keys are left out.
  auto c = json::read_text<Company>(
      R"({"books_from":"2025-04-01","zzz":[1],"name":"A","mailing_name":"A","address":"","state":29,"pincode":"",)"
      R"("fy_start":"2025-04-01","features":{"inventory":false,"gst":true,"tds":false,"cost_centres":false,)"
      R"("multi_currency":false,"bill_wise":false,"extra":1}})");
  ASSERT_TRUE(c) << c.error().message;
  EXPECT_FALSE(c->gstin);
  EXPECT_FALSE(c->pan);
  EXPECT_EQ(c->gst_scheme, taxes::GstScheme::Regular);
  EXPECT_EQ(c->print, PrintSettings{});
  // GST is the only switch set to true in the text, so this shows that switches are found by name.
  EXPECT_TRUE(c->features.gst);

  // The null forms read the same as the left-out ones.
  auto j = json::write(acme());
  j["gstin"] = nullptr;
  j["pan"] = nullptr;
  j["gst_scheme"] = nullptr;
  j["print"] = nullptr;
  auto n = json::read<Company>(j);
  ASSERT_TRUE(n) << n.error().message;
  // Equality holds because `acme()` has just the values that the reader falls back to for these
  // four keys.
  EXPECT_EQ(*n, acme());
}

TEST(CompanyJson, ReaderRefusesMissingRequiredKeys) {
  for (const char* key :
       {"name", "mailing_name", "address", "state", "pincode", "fy_start", "books_from", "features"}) {
    auto j = json::write(acme());
    // One key is removed from an otherwise complete document, so the error can only concern that
    // key.
    j.erase(key);
    auto r = json::read<Company>(j);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, "missing field `" + std::string(key) + "`");
  }
  for (const char* key : {"inventory", "gst", "tds", "cost_centres", "multi_currency", "bill_wise"}) {
    auto j = json::write(acme());
    // The message gives the inner key alone, without the path through "features".
    j["features"].erase(key);
    auto r = json::read<Company>(j);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, "missing field `" + std::string(key) + "`");
  }
  // The print settings may be left out as a whole, but once the object is there it must have all
  // three keys.
  for (const char* key : {"terms", "bank_details", "copies"}) {
    auto j = json::write(acme());
    j["print"].erase(key);
    auto r = json::read<Company>(j);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, "missing field `" + std::string(key) + "`");
  }
}

TEST(CompanyJson, ReaderRefusesBadValues) {
  // Replaces one value in a valid document and reads it, leaving that value as the only cause of a
  // refusal.
  auto with = [](const char* key, json::Json v) {
    auto j = json::write(acme());
    j[key] = std::move(v);
    return json::read<Company>(j);
  };
  // Only the last character, the check character, differs from the valid GSTIN used above, so the
  // reader must verify it and not just the shape.
  auto bad_gstin = with("gstin", "29ABCDE1234F1ZX");
  ASSERT_FALSE(bad_gstin);
  // The reader passes on the message of the type's own parser unchanged; the PAN and state below
  // are held to the same rule.
  EXPECT_EQ(bad_gstin.error().message, Gstin::parse("29ABCDE1234F1ZX").error());
  auto bad_pan = with("pan", "ABCDE12345");
  ASSERT_FALSE(bad_pan);
  EXPECT_EQ(bad_pan.error().message, Pan::parse("ABCDE12345").error());
  auto bad_state = with("state", 25);
  ASSERT_FALSE(bad_state);
  EXPECT_EQ(bad_state.error().message, StateCode::from_u8(25).error());
  EXPECT_FALSE(with("gst_scheme", "Simple"));
  EXPECT_FALSE(with("fy_start", "1-4-2025"));
  // Null stands for a missing value only with optional keys; for a required one it is an error.
  EXPECT_FALSE(with("name", nullptr));
  EXPECT_FALSE(with("features", nullptr));
  auto j = json::write(acme());
  // One past the top of `uint8_t`; -1 below is one under the bottom. Both must be refused, as
  // wrapping would turn them into 0 and 255 copies.
  j["print"]["copies"] = 256;
  EXPECT_FALSE(json::read<Company>(j));
  j["print"]["copies"] = -1;
  EXPECT_FALSE(json::read<Company>(j));
}

}  // namespace
}  // namespace core::company
