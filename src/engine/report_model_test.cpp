/*
 * Checks a report model's three output forms against fixed expected values: the display text of a
 * cell, the CSV of a whole model, and its JSON, both written and read back. One sample model,
 * built afresh on each call, feeds the CSV and JSON tests, so a change to it must be matched in
 * the expected strings of both. Display text rounds, groups digits and blanks some zeros, while
 * CSV and JSON keep each decimal with the digits it holds. The reading tests then fix which JSON
 * is accepted, which is refused and how the refusal is worded.
 */
#include "engine/report_model.hpp"

#include <gtest/gtest.h>

#include <string>

namespace engine::reports {
namespace {

using core::Decimal;
using core::json::Json;
namespace json = core::json;

// The parse result is dereferenced unchecked, so pass only literals that are valid decimals. The
// scale of the text matters: "0.00" and "0" are equal in value but are written differently.
Decimal dec(const char* s) { return *Decimal::parse(s); }
// Needs well-formed JSON, as the result is dereferenced unchecked. The refusal tests rely on this:
// their texts parse, and it is the typed read that fails.
Json parsed(const char* text) { return *json::parse(text); }

// ---- display text ---------------------------------------------------------------

TEST(CellText, FollowsTheDisplayRulesOfEachVariant) {
  struct Case {
    Cell cell;
    const char* text;
  };
  // Digits are grouped by three and then by twos, so 1234567.891 gives 12,34,567.89. A balance
  // shows its sign as a suffix, 250.00 as Dr and -250.00 as Cr, while an amount keeps its minus. A
  // zero amount, balance or quantity with a unit is blank; a zero quantity without a unit shows
  // "0".
  const Case cases[] = {
      {Cell::empty(), ""},
      {Cell::of_text("  as is, \"quoted\" "), "  as is, \"quoted\" "},
      {Cell::amount(dec("0.00")), ""},
      {Cell::amount(dec("1500.00")), "1,500.00"},
      {Cell::amount(dec("-1234567.891")), "-12,34,567.89"},  // rounded for display only
      {Cell::amount(dec("0.001")), "0.00"},                  // not zero, so the formatter decides
      {Cell::balance(dec("0")), ""},
      {Cell::balance(dec("250.00")), "250.00 Dr"},
      {Cell::balance(dec("-250.00")), "250.00 Cr"},
      {Cell::balance(dec("-1234567.5")), "12,34,567.50 Cr"},
      {Cell::qty(dec("0.000"), "Nos"), ""},
      {Cell::qty(dec("2.500"), "Nos"), "2.5 Nos"},
      {Cell::qty(dec("12.500"), "Kg"), "12.5 Kg"},
      {Cell::qty(dec("10.000"), "Kg"), "10 Kg"},
      {Cell::qty(dec("-0.250"), "Ltr"), "-0.25 Ltr"},
      {Cell::qty(dec("1234567"), "Nos"), "1234567 Nos"},  // quantities are not grouped
      {Cell::qty(dec("14"), ""), "14"},                   // a count: no unit, shown even at zero
      {Cell::qty(dec("0"), ""), "0"},
  };
  // The cell's JSON is added to a failure because the display text can be empty for several kinds
  // of cell and would not tell which case failed.
  for (const auto& c : cases) EXPECT_EQ(c.cell.text(), c.text) << json::dump_compact(json::write(c.cell));
}

// ---- CSV --------------------------------------------------------------------------

ReportModel sample_model() {
  ReportModel m;
  m.title = "Trial Balance";
  m.subtitle = "Acme · 1-Apr-2025 to 31-Mar-2026";
  // The first caption stands over the row labels, so five captions go with four cells in a row.
  // The quotes in the second one exercise escaping in both CSV and JSON.
  m.columns = {"Particulars", "Closing \"Balance\"", "Amount", "Qty", "Note"};
  m.rows = {
      Row{0,
          "Current Assets",
          {Cell::balance(dec("-250.00")), Cell::amount(dec("-1234567.891")), Cell::qty(dec("2.500"), "Nos"),
           Cell::of_text("plain")},
          Drill::group(core::GroupId{3}),
          RowKind::Group},
      Row{1,
          "Sundry, Debtors",
          {Cell::balance(dec("250.00")), Cell::amount(dec("0.00")), Cell::qty(dec("0.000"), "Nos"),
           Cell::of_text("line\nbreak")},
          Drill::ledger(core::LedgerId{7}),
          RowKind::Normal},
      Row{2,
          "Zero",
          {Cell::balance(dec("0")), Cell::empty(), Cell::empty(), Cell::of_text("cr\ronly")},
          std::nullopt,
          RowKind::Heading},
      Row{0, "Total", {}, std::nullopt, RowKind::Total},
  };
  return m;
}

TEST(ReportCsv, WritesCaptionsAndRowsWithDecimalsAsHeld) {
  // The indent is part of the label field, so at depth 1 the two blanks fall inside the quotes
  // that the comma in "Sundry, Debtors" calls for. Zeros appear as held (0.00, 0.000, 0), unlike
  // in the display text, and only empty cells give empty fields. The Total row has no cells and is
  // not padded with commas to the column count.
  const std::string expected =
      "Particulars,\"Closing \"\"Balance\"\"\",Amount,Qty,Note\n"
      "Current Assets,-250.00,-1234567.891,2.500,plain\n"
      "\"  Sundry, Debtors\",250.00,0.00,0.000,\"line\nbreak\"\n"
      "    Zero,0,,,\"cr\ronly\"\n"
      "Total\n";
  EXPECT_EQ(sample_model().to_csv(), expected);
}

TEST(ReportCsv, IndentsTwoBlanksPerLevel) {
  ReportModel m;
  m.columns = {"Particulars"};
  m.rows = {Row{12, "Deep", {}, std::nullopt, RowKind::Normal}, Row{255, "x", {}, std::nullopt, RowKind::Normal}};
  // The indent has no upper limit: 12 levels give 24 blanks and 255 give 510. A width computed in
  // eight bits would wrap 510 to 254 and fail here.
  EXPECT_EQ(m.to_csv(), "Particulars\n" + std::string(24, ' ') + "Deep\n" + std::string(510, ' ') + "x\n");
}

TEST(ReportCsv, EmptyModels) {
  ReportModel no_rows;
  no_rows.title = "Not written";
  no_rows.columns = {"A", "B"};
  // The title is set only to show that it stays out of the CSV.
  EXPECT_EQ(no_rows.to_csv(), "A,B\n");

  ReportModel no_columns;
  no_columns.rows = {Row{0, "Only", {Cell::amount(dec("1.50"))}, std::nullopt, RowKind::Normal}};
  // Without columns the caption line is still written, as an empty line, and the row keeps its
  // cell even though no caption covers it.
  EXPECT_EQ(no_columns.to_csv(), "\nOnly,1.50\n");
  EXPECT_EQ(ReportModel{}.to_csv(), "\n");
}

TEST(ReportCsv, QuotesOnlyFieldsThatNeedIt) {
  ReportModel m;
  m.columns = {"a b", "semi;colon", "tab\there", "comma,", "\"", "cr\r", "lf\n", ""};
  // Comma, quote, CR and LF call for quotes; blank, semicolon and tab do not. A lone quote becomes
  // four characters, two enclosing and two for the doubled quote. The last caption is empty, which
  // leaves the line ending in a comma.
  EXPECT_EQ(m.to_csv(), "a b,semi;colon,tab\there,\"comma,\",\"\"\"\",\"cr\r\",\"lf\n\",\n");
}

// ---- JSON -------------------------------------------------------------------------

TEST(ReportJson, WritesMembersInOrderWithDecimalText) {
  ReportModel m = sample_model();
  // The comparison is on text, so the order of members is part of the format. A variant with a
  // value is a map of one key, one without is a bare string, and a missing drill is written as
  // null rather than left out. In these raw strings \n and \r are the JSON escapes, not real line
  // breaks.
  const std::string expected =
      R"({"title":"Trial Balance","subtitle":"Acme · 1-Apr-2025 to 31-Mar-2026",)"
      R"("columns":["Particulars","Closing \"Balance\"","Amount","Qty","Note"],"rows":[)"
      R"({"depth":0,"label":"Current Assets","cells":[{"Balance":"-250.00"},{"Amount":"-1234567.891"},)"
      R"({"Qty":["2.500","Nos"]},{"Text":"plain"}],"drill":{"Group":3},"kind":"Group"},)"
      R"({"depth":1,"label":"Sundry, Debtors","cells":[{"Balance":"250.00"},{"Amount":"0.00"},)"
      R"({"Qty":["0.000","Nos"]},{"Text":"line\nbreak"}],"drill":{"Ledger":7},"kind":"Normal"},)"
      R"({"depth":2,"label":"Zero","cells":[{"Balance":"0"},"Empty","Empty",{"Text":"cr\ronly"}],)"
      R"("drill":null,"kind":"Heading"},)"
      R"({"depth":0,"label":"Total","cells":[],"drill":null,"kind":"Total"}]})";
  EXPECT_EQ(json::dump_compact(json::write(m)), expected);
}

TEST(ReportJson, ExportFormIsIndentedTwoBlanksPerLevel) {
  ReportModel m;
  m.title = "T";
  m.columns = {"A"};
  m.rows = {Row{0, "x", {Cell::amount(dec("1.00"))}, Drill::profit_loss(), RowKind::Normal}};
  // The empty subtitle is still written, since reading a model requires that member.
  EXPECT_EQ(json::dump_pretty(json::write(m)),
            "{\n"
            "  \"title\": \"T\",\n"
            "  \"subtitle\": \"\",\n"
            "  \"columns\": [\n"
            "    \"A\"\n"
            "  ],\n"
            "  \"rows\": [\n"
            "    {\n"
            "      \"depth\": 0,\n"
            "      \"label\": \"x\",\n"
            "      \"cells\": [\n"
            "        {\n"
            "          \"Amount\": \"1.00\"\n"
            "        }\n"
            "      ],\n"
            "      \"drill\": \"ProfitLoss\",\n"
            "      \"kind\": \"Normal\"\n"
            "    }\n"
            "  ]\n"
            "}");
}

TEST(ReportJson, RoundTripsKeepingScales) {
  ReportModel m = sample_model();
  // The added rows bring in drills the sample lacks, a two-digit depth and empty labels.
  m.rows.push_back(
      Row{12, "Stock", {Cell::qty(dec("12.500"), "Kg")}, Drill::stock_item(core::StockItemId{4}), RowKind::Normal});
  m.rows.push_back(Row{0, "", {}, Drill::stock_summary(), RowKind::Normal});
  m.rows.push_back(Row{0, "", {}, Drill::voucher(core::VoucherId{9}), RowKind::Normal});
  std::string text = json::dump_pretty(json::write(m));
  auto back = json::read_text<ReportModel>(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, m);
  // Equality compares decimals by value; the written forms show the scales survived.
  EXPECT_EQ(json::dump_pretty(json::write(*back)), text);
  // CSV writes decimals as held, so a lost scale, such as 2.500 turned into 2.5, would show here
  // too.
  EXPECT_EQ(back->to_csv(), m.to_csv());
}

TEST(ReportJson, EveryDrillAndRowKindRoundTrips) {
  // The order must match the alternatives of the variant inside Drill, because the loop compares
  // each position with the index read back. The voucher id is the largest 64-bit integer, which
  // would not survive a passage through floating point, and the ledger id shows that negative ids
  // are kept.
  const Drill drills[] = {Drill::group(core::GroupId{1}),
                          Drill::ledger(core::LedgerId{-2}),
                          Drill::voucher(core::VoucherId{INT64_MAX}),
                          Drill::profit_loss(),
                          Drill::stock_summary(),
                          Drill::stock_item(core::StockItemId{5})};
  const char* forms[] = {R"({"Group":1})",  R"({"Ledger":-2})",  R"({"Voucher":9223372036854775807})",
                         R"("ProfitLoss")", R"("StockSummary")", R"({"StockItem":5})"};
  for (std::size_t i = 0; i < std::size(drills); ++i) {
    EXPECT_EQ(json::dump_compact(json::write(drills[i])), forms[i]);
    auto back = json::read<Drill>(parsed(forms[i]));
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, drills[i]);
    EXPECT_EQ(back->v.index(), i);
  }
  // Only the round trip is checked here; the written spelling of the four kinds is fixed by the
  // expected text of the sample model.
  for (auto k : {RowKind::Normal, RowKind::Group, RowKind::Heading, RowKind::Total})
    EXPECT_EQ(*json::read<RowKind>(json::write(k)), k);
  // A variant without a value may also be read as a map whose value is null.
  EXPECT_EQ(*json::read<RowKind>(parsed(R"({"Heading":null})")), RowKind::Heading);
}

TEST(ReportJson, RowDrillIsOptionalAndEverythingElseRequired) {
  // Members are out of order, one is unknown and drill is absent, yet the row reads. Writing it
  // again gives the fixed order, drops the unknown member and adds a null drill.
  auto r = json::read<Row>(parsed(R"({"kind":"Total","cells":[],"label":"x","depth":12,"extra":[1,2]})"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (Row{12, "x", {}, std::nullopt, RowKind::Total}));
  EXPECT_EQ(json::dump_compact(json::write(*r)), R"({"depth":12,"label":"x","cells":[],"drill":null,"kind":"Total"})");

  auto with_null = json::read<Row>(parsed(R"({"depth":0,"label":"x","cells":[],"drill":null,"kind":"Normal"})"));
  ASSERT_TRUE(with_null);
  EXPECT_FALSE(with_null->drill);

  struct Bad {
    const char* text;
    // Null means that only the refusal is checked, not its wording.
    const char* message;
  };
  // After the four missing members come values of the wrong range or type. Depth must be an
  // integer from 0 to 255, so 256, -1 and even 1.0 fail. Kinds are case-sensitive, and a ledger
  // drill needs an integer id, so the bare name, "7" and 7.0 are refused.
  const Bad bad[] = {
      {R"({"depth":0,"label":"x","cells":[],"drill":null})", "missing field `kind`"},
      {R"({"label":"x","cells":[],"kind":"Normal"})", "missing field `depth`"},
      {R"({"depth":0,"cells":[],"kind":"Normal"})", "missing field `label`"},
      {R"({"depth":0,"label":"x","kind":"Normal"})", "missing field `cells`"},
      {R"({"depth":256,"label":"x","cells":[],"kind":"Normal"})", nullptr},
      {R"({"depth":-1,"label":"x","cells":[],"kind":"Normal"})", nullptr},
      {R"({"depth":1.0,"label":"x","cells":[],"kind":"Normal"})", nullptr},
      {R"({"depth":0,"label":"x","cells":[],"kind":"total"})", nullptr},
      {R"({"depth":0,"label":"x","cells":[],"kind":"Normal","drill":"Ledger"})", nullptr},
      {R"({"depth":0,"label":"x","cells":[],"kind":"Normal","drill":{"Ledger":"7"}})", nullptr},
      {R"({"depth":0,"label":"x","cells":[],"kind":"Normal","drill":{"Ledger":7.0}})", nullptr},
      {R"({"depth":0,"label":"x","cells":[],"kind":"Normal","drill":{"Account":7}})", nullptr},
      {R"({"depth":0,"label":"x","cells":{},"kind":"Normal"})", nullptr},
  };
  for (const auto& b : bad) {
    auto res = json::read<Row>(parsed(b.text));
    // Stops the test on an unexpected success, as the error read below exists only after a
    // failure.
    ASSERT_FALSE(res) << b.text;
    if (b.message) {
      EXPECT_EQ(res.error().message, b.message);
    }
  }
  EXPECT_EQ(json::read<Drill>(parsed(R"({"Account":7})")).error().message,
            "unknown variant `Account`, expected one of `Group`, `Ledger`, `Voucher`, `ProfitLoss`, "
            "`StockSummary`, `StockItem`");
}

TEST(ReportJson, CellReadingRules) {
  // Accepted forms.
  EXPECT_EQ(*json::read<Cell>(parsed(R"("Empty")")), Cell::empty());
  EXPECT_EQ(*json::read<Cell>(parsed(R"({"Empty":null})")), Cell::empty());
  // An empty text is its own kind of cell and does not turn into the empty cell, though both
  // display as nothing.
  EXPECT_EQ(*json::read<Cell>(parsed(R"({"Text":""})")), Cell::of_text(""));
  auto amount = json::read<Cell>(parsed(R"({"Amount":"0.00"})"));
  ASSERT_TRUE(amount);
  // Unlike ==, this also compares the scale: a reader that turned "0.00" into 0 would pass an
  // equality check but fail here.
  EXPECT_TRUE(std::get<Cell::Amount>(amount->v).value.identical(Decimal(0, 2)));
  auto qty = json::read<Cell>(parsed(R"({"Qty":["0.000","Nos"]})"));
  ASSERT_TRUE(qty);
  EXPECT_TRUE(std::get<Cell::Qty>(qty->v).qty.identical(Decimal(0, 3)));
  EXPECT_EQ(std::get<Cell::Qty>(qty->v).unit, "Nos");

  // Refused forms, each with the start of its message.
  struct Bad {
    const char* text;
    const char* message;
  };
  // Decimals are accepted only as text without grouping, so 1500 and "12,00" both fail. A quantity
  // is an array of exactly two, value then unit, and a cell given as a map must have exactly one
  // key.
  const Bad bad[] = {
      {R"("empty")", "unknown variant `empty`"},
      {R"({"Amt":"1"})", "unknown variant `Amt`"},
      {R"({"Amount":1500})", "invalid type: integer `1500`, expected decimal text"},
      {R"({"Balance":-2.5})", "invalid type: floating point"},
      {R"({"Amount":"12,00"})", "invalid value"},
      {R"({"Text":5})", "invalid type: integer `5`, expected a string"},
      {R"({"Qty":["1.000"]})", "invalid length 1"},
      {R"({"Qty":["1.000","Nos","x"]})", "invalid length 3"},
      {R"({"Qty":{"qty":"1","unit":"Nos"}})", "invalid type: map"},
      {R"({"Qty":[1,"Nos"]})", "invalid type: integer"},
      {R"({"Qty":["1",null]})", "invalid type: null"},
      {R"("Text")", "invalid type: unit variant"},
      {R"({"Empty":1})", "invalid type: integer `1`, expected unit variant `Empty`"},
      {R"({"Text":"a","Amount":"1"})", "invalid length: map of 2 keys"},
      {R"({})", "invalid length: map of 0 keys"},
      {R"(null)", "invalid type: null"},
      {R"(["Text","a"])", "invalid type: sequence"},
  };
  for (const auto& b : bad) {
    auto res = json::read<Cell>(parsed(b.text));
    ASSERT_FALSE(res) << b.text;
    // Searching backwards from position 0 can match only at the start, so this tests for a prefix
    // and leaves the rest of the message free.
    EXPECT_EQ(res.error().message.rfind(b.message, 0), 0u) << b.text << " gave " << res.error().message;
  }
}

TEST(ReportJson, AnyErrorFailsTheWholeModel) {
  Json j = json::write(sample_model());
  // Replaces a quantity deep in the second row with a bare string; that one bad cell is enough to
  // refuse the model.
  j["rows"][1]["cells"][2] = parsed(R"({"Qty":"2.500"})");
  EXPECT_FALSE(json::read<ReportModel>(j));

  Json k = json::write(sample_model());
  // Unlike a row's drill, an absent subtitle is an error, although an empty one is valid.
  k.erase("subtitle");
  EXPECT_EQ(json::read<ReportModel>(k).error().message, "missing field `subtitle`");

  Json c = json::write(sample_model());
  c["columns"][0] = 1;
  EXPECT_FALSE(json::read<ReportModel>(c));

  // A repeated key anywhere in the text is refused by the reader.
  auto dup = json::read_text<ReportModel>(
      R"({"title":"a","subtitle":"","columns":[],"rows":[{"depth":0,"depth":1,"label":"x","cells":[],"kind":"Normal"}]})");
  ASSERT_FALSE(dup);
  // The repeated key sits in a nested row, and the refusal names it; neither the first nor the
  // last value wins.
  EXPECT_EQ(dup.error().message, "duplicate field `depth`");

  // Keys in any order and unknown keys are fine.
  auto ok = json::read_text<ReportModel>(R"({"rows":[],"columns":["A"],"version":2,"subtitle":"s","title":"t"})");
  ASSERT_TRUE(ok) << ok.error().message;
  EXPECT_EQ(*ok, (ReportModel{"t", "s", {"A"}, {}}));
}

}  // namespace
}  // namespace engine::reports
