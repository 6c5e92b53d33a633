// The compact reader against the JSON layer: the writer's texts read to the
// same vouchers, texts of other forms are left to the JSON layer, and no
// damaged text reads to anything the JSON layer would not give.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/ledger.hpp"
#include "core/tax_id.hpp"
#include "core/voucher.hpp"
#include "core/voucher_compact.hpp"

namespace core::voucher {
namespace {

using inventory::InventoryLine;

Decimal dec(std::string_view s) { return *Decimal::parse(s); }

std::string compact_text(const Voucher& v) { return json::dump_compact(json::write(v)); }

// Vouchers of every shape the writer has: each optional part absent and
// present, amounts of other places and signs, texts with escapes and
// characters of one to four bytes, the ends of the integer ranges.
std::vector<Voucher> shapes() {
  std::vector<Voucher> out;

  VoucherDraft plain;
  plain.voucher_type = VoucherTypeId{2};
  plain.date = *Date::from_ymd(2025, 5, 1);
  plain.entries = {Entry{LedgerId{7}, dec("1200.5"), {}, {}}, Entry{LedgerId{3}, dec("-1200.50"), {}, {}}};
  out.push_back(Voucher{VoucherId{1}, 1, "1", plain});

  VoucherDraft full = plain;
  full.manual_number = "S/0001";
  full.reference = "PO \"17\" \\ \t/";
  full.narration = "rent \u20b9 for June\n\u00e9\U0001F600 \"narration\":\"x\"\b\f\r";
  full.status = Status::Optional;
  full.entries = {
      Entry{LedgerId{21},
            dec("1180.00"),
            {BillAlloc{BillKind::NewRef, "S/0001", dec("1000.00"), uint16_t{65535}},
             BillAlloc{BillKind::OnAccount, "", dec("180.00"), std::nullopt}},
            {CentreAlloc{CostCentreId{5}, dec("600.00")}, CentreAlloc{CostCentreId{6}, dec("580")}}},
      Entry{LedgerId{31}, dec("-1000.00"), {}, {CentreAlloc{CostCentreId{5}, dec("-1000")}}},
      Entry{LedgerId{41}, dec("-180.0000"), {BillAlloc{BillKind::AgstRef, "B", dec("-180"), uint16_t{0}}}, {}},
  };
  InventoryLine line = *InventoryLine::new_(StockItemId{11}, GodownId{2}, dec("2.500"), dec("400"));
  line.batch = "B-7 \u00e9";
  line.tracking = "DN/0003";
  line.gst = taxes::LineGst{dec("18"), taxes::GstNature::NilRated};
  line.discount_pct = dec("2.5");
  InventoryLine bare = *InventoryLine::new_(StockItemId{12}, GodownId{1}, dec("1"), dec("0.0001"));
  full.inventory = {line, bare};
  full.party = LedgerId{21};
  full.gst = taxes::VoucherGst{*tax_id::StateCode::new_(97), true, true};
  out.push_back(Voucher{VoucherId{77}, 4294967295u, "S/0001", full});

  VoucherDraft stock = plain;
  stock.status = Status::Cancelled;
  stock.entries.clear();
  InventoryLine in = *InventoryLine::new_(StockItemId{9223372036854775807}, GodownId{-5}, dec("3"), dec("10"));
  in.direction = inventory::Direction::Out;
  stock.inventory = {in};
  out.push_back(Voucher{VoucherId{-9223372036854775807 - 1}, 2, "", stock});

  VoucherDraft gst_only = plain;
  gst_only.gst = taxes::VoucherGst{*tax_id::StateCode::new_(27), false, false};
  out.push_back(Voucher{VoucherId{5}, 1, "5", gst_only});
  return out;
}

TEST(VoucherCompact, ReadsTheWritersTextsAsTheJsonLayerDoes) {
  for (const Voucher& v : shapes()) {
    const std::string text = compact_text(v);
    auto fast = read_compact(text);
    ASSERT_TRUE(fast) << text;
    EXPECT_EQ(*fast, v) << text;
    // Places kept: written again, the text is the same.
    EXPECT_EQ(compact_text(*fast), text);
  }
}

// The writer gives the JSON layer's text byte for byte: every shape above,
// and each text holding every ASCII character (the escapes, the control
// characters written as \u00xx, DEL as it is), characters of one to four
// bytes and sequences that are not well-formed UTF-8 (which the JSON layer
// replaces), in each place a text is written.
TEST(VoucherCompact, WritesTheJsonLayersTextByteForByte) {
  for (const Voucher& v : shapes()) EXPECT_EQ(write_compact(v), compact_text(v));

  std::string ascii;
  for (int c = 0; c < 0x80; ++c) ascii.push_back(static_cast<char>(c));
  Voucher base = shapes()[1];
  for (const std::string& t : {ascii, std::string("\u0041 \\\""), std::string("rent \u20b9 \U0001F600"),
                               std::string("\xc3\x28 \xff \xe2\x82"), std::string("\x7f"), std::string()}) {
    std::vector<Voucher> edited(7, base);
    edited[0].number = t;
    edited[1].draft.manual_number = t;
    edited[2].draft.reference = t;
    edited[3].draft.narration = t;
    edited[4].draft.entries[0].bills[0].name = t;
    edited[5].draft.inventory[0].batch = t;
    edited[6].draft.inventory[0].tracking = t;
    for (const Voucher& v : edited) EXPECT_EQ(write_compact(v), compact_text(v)) << compact_text(v);
  }
}

// Amount texts of every form decimal text may take, in a body otherwise as
// written: each reads exactly as the JSON layer reads it, places and sign
// included, or not at all when the JSON layer refuses it.
TEST(VoucherCompact, ReadsAmountsAsTheJsonLayerDoes) {
  const std::string text = compact_text(shapes()[0]);
  const std::string_view amount = "\"amount\":\"1200.5\"";
  const auto at = text.find(amount);
  ASSERT_NE(at, std::string::npos) << text;
  for (std::string_view a : {"0",
                             "-0",
                             "-0.00",
                             "007.50",
                             "-1180.50",
                             "5.",
                             ".5",
                             "+5",
                             "1e3",
                             "2E-2",
                             "-",
                             "",
                             "1.2.3",
                             "1,5",
                             " 5",
                             "123456789012345678",
                             "-0.12345678901234567",
                             "1234567890123456789",
                             "0.0000000000000000000000000001",
                             "99999999999999999999999999999",
                             "79228162514264337593543950335",
                             "79228162514264337593543950336",
                             "1.00000000000000000000000000000"}) {
    std::string edited = text;
    edited.replace(at, amount.size(), "\"amount\":\"" + std::string(a) + "\"");
    auto fast = read_compact(edited);
    auto full = json::read_text<Voucher>(edited);
    ASSERT_EQ(fast.has_value(), full.has_value()) << a;
    if (!fast) continue;
    EXPECT_EQ(*fast, *full) << a;
    EXPECT_EQ(fast->draft.entries[0].amount.to_string(), full->draft.entries[0].amount.to_string()) << a;
    EXPECT_EQ(fast->draft.entries[0].amount.is_negative(), full->draft.entries[0].amount.is_negative()) << a;
  }
}

// Narrations of every kind of byte sequence: each reads exactly as the JSON
// layer reads it, or, where the JSON layer refuses it (a sequence that is not
// well-formed UTF-8, a raw control character, an unknown escape), not at all.
TEST(VoucherCompact, ReadsTextsAsTheJsonLayerDoes) {
  const std::string text = compact_text(shapes()[0]);
  const std::string_view narration = "\"narration\":\"\"";
  const auto at = text.find(narration);
  ASSERT_NE(at, std::string::npos) << text;
  for (std::string_view n : {"plain",
                             "\xc2\x80 \xdf\xbf",
                             "\xe0\xa0\x80 \xed\x9f\xbf \xee\x80\x80 \xef\xbf\xbf",
                             "\xf0\x90\x80\x80 \xf4\x8f\xbf\xbf",
                             "\x7f",
                             "\xc0\x80",
                             "\xc1\xbf",
                             "\xe0\x80\x80",
                             "\xed\xa0\x80",
                             "\xf0\x80\x80\x80",
                             "\xf4\x90\x80\x80",
                             "\xf5\x80\x80\x80",
                             "\xe2\x82",
                             "\xe2\x82\x20",
                             "\x80",
                             "\xff",
                             "\x01",
                             "\t",
                             "\\n\\t\\/\\\"",
                             "\\u0041",
                             "\\x",
                             "\\"}) {
    std::string edited = text;
    edited.replace(at, narration.size(), "\"narration\":\"" + std::string(n) + "\"");
    auto fast = read_compact(edited);
    auto full = json::read_text<Voucher>(edited);
    if (fast) {
      ASSERT_TRUE(full) << n;
      EXPECT_EQ(*fast, *full) << n;
    } else if (n.find("\\u") == std::string_view::npos) {
      EXPECT_FALSE(full) << n;  // refused by both, unless left to the JSON layer
    }
  }
}

// Texts the JSON layer reads but the writer never gives: they are left to it.
TEST(VoucherCompact, LeavesOtherFormsToTheJsonLayer) {
  const std::string text = compact_text(shapes()[1]);
  auto replaced = [&](std::string_view from, std::string_view to) {
    std::string t = text;
    const auto at = t.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? t : t.replace(at, from.size(), to);
  };
  const std::vector<std::string> others{
      json::dump_pretty(json::write(shapes()[1])),
      replaced("{\"id\":77,\"rev\":4294967295", "{\"rev\":4294967295,\"id\":77"),  // keys in another order
      replaced("\"reference\"", "\"extra\":1,\"reference\""),                      // an unknown key
      replaced("\"PO ", "\"\\u0050O "),                                            // a \u escape
      replaced("\"party\":21", "\"party\":null"),                                  // none written as null
      replaced("\"manual_number\":\"S/0001\"", "\"manual_number\" : \"S/0001\""),  // white space
      text + " ",
  };
  for (const std::string& other : others) {
    auto full = json::read_text<Voucher>(other);
    ASSERT_TRUE(full) << other << ": " << full.error().message;
    EXPECT_FALSE(read_compact(other)) << other;
  }
}

// Every text one edit away from `text`: a character dropped, doubled or
// replaced by one that matters to the syntax or the values.
std::vector<std::string> one_edit_away(const std::string& text) {
  static const std::string kReplacements =
      std::string("0159-.e\"\\},:[]nx ") + "\x01\x7f\x80\xbf\xc3\xe2\xed\xf0\xf4\xff";
  std::vector<std::string> edits;
  for (std::size_t i = 0; i < text.size(); ++i) {
    edits.push_back(std::string(text).erase(i, 1));
    edits.push_back(std::string(text).insert(i, 1, text[i]));
    for (char c : kReplacements)
      if (c != text[i]) edits.push_back(std::string(text).replace(i, 1, 1, c));
  }
  return edits;
}

// Whatever `fast` reads of a text one edit away from one of `texts`, the JSON
// layer reads too, as the same value; both kinds occur more than `least` times
// (edits of a digit or a letter inside a text still read).
template <class T, class Fast>
void expect_reads_only_what_the_json_layer_reads(const std::vector<std::string>& texts, Fast fast, std::size_t least) {
  std::size_t read = 0, refused = 0;
  for (const std::string& text : texts)
    for (const std::string& edit : one_edit_away(text)) {
      auto got = fast(edit);
      if (!got) {
        ++refused;
        continue;
      }
      ++read;
      auto full = json::read_text<T>(edit);
      ASSERT_TRUE(full) << edit << ": the JSON layer refuses it: " << full.error().message;
      ASSERT_EQ(*got, *full) << edit;
    }
  EXPECT_GT(read, least);
  EXPECT_GT(refused, least);
}

// Every text one edit away from a written one (a character dropped, doubled
// or replaced by one that matters to the syntax or the values): whatever the
// compact reader gives, the JSON layer gives too. Damaged texts that the JSON
// layer refuses (a syntax error, a duplicate key, an integer out of range, a
// bad decimal, date, variant or UTF-8 sequence) give nothing.
TEST(VoucherCompact, ReadsNoDamagedTextTheJsonLayerWouldNot) {
  std::vector<std::string> texts;
  for (const Voucher& v : shapes()) texts.push_back(compact_text(v));
  expect_reads_only_what_the_json_layer_reads<Voucher>(
      texts, [](const std::string& t) { return read_compact(t); }, 1000);
}

// ---- ledgers ---------------------------------------------------------------------

// Ledger definitions of every shape the writer has: each optional part
// absent and present, texts with escapes and characters of several bytes,
// the ends of the ranges; and those left to the JSON layer (a bank, a TDS
// nature).
std::vector<ledger::LedgerInput> ledger_shapes() {
  std::vector<ledger::LedgerInput> out;
  out.push_back(ledger::LedgerInput::new_("Cash", GroupId{3}));
  auto party = ledger::LedgerInput::new_("Bharat \"Traders\" \\ \u20b9 \U0001F600\n", GroupId{28});
  party.alias = "BT/1";
  party.opening = dec("-1234.50");
  party.bill_wise = true;
  party.credit_days = 65535;
  party.gst_registration = ledger::GstRegistration::Regular;
  party.gstin = *tax_id::Gstin::parse("27AABCB1234C1ZE");
  party.state = *tax_id::StateCode::new_(27);
  party.pan = *tax_id::Pan::parse("ABCDE1234G");
  party.tds_applicable = true;
  party.cost_centres = true;
  party.address = "12, M.G. Road\tPune";
  party.pincode = "411001";
  out.push_back(party);
  auto consumer = ledger::LedgerInput::new_("Walk-in", GroupId{28});
  consumer.gst_registration = ledger::GstRegistration::Consumer;
  consumer.state = *tax_id::StateCode::new_(97);
  consumer.credit_days = 0;
  out.push_back(consumer);
  auto duty = ledger::LedgerInput::new_("CGST", GroupId{9});
  duty.duty = taxes::Duty::Cgst;
  out.push_back(duty);
  auto banked = party;
  banked.bank = ledger::BankDetails{"Bharat Traders", "0012", "HDFC0000123", "HDFC"};
  out.push_back(banked);
  auto tds = ledger::LedgerInput::new_("Contractor", GroupId{30});
  tds.tds_nature = taxes::TdsNature{"194C", dec("1"), dec("30000"), dec("100000")};
  out.push_back(tds);
  return out;
}

std::string ledger_text(const ledger::LedgerInput& l) { return json::dump_compact(json::write(l)); }

// The writer's texts read to what the JSON layer reads; a bank or a TDS
// nature set, another key order, white space or a \u escape are left to it.
TEST(VoucherCompact, ReadsLedgersAsTheJsonLayerDoes) {
  const auto shapes = ledger_shapes();
  for (std::size_t i = 0; i < shapes.size(); ++i) {
    const std::string text = ledger_text(shapes[i]);
    auto full = json::read_text<ledger::LedgerInput>(text);
    ASSERT_TRUE(full) << text << ": " << full.error().message;
    ASSERT_EQ(*full, shapes[i]) << text;
    auto fast = read_compact_ledger(text);
    if (shapes[i].bank || shapes[i].tds_nature) {
      EXPECT_FALSE(fast) << text;
      continue;
    }
    ASSERT_TRUE(fast) << text;
    EXPECT_EQ(*fast, *full) << text;
  }
  const std::string text = ledger_text(shapes[1]);
  for (const std::string& other :
       {json::dump_pretty(json::write(shapes[1])), std::string(text).insert(1, " "), text + " ",
        std::string(text).replace(text.find("\"alias\""), 7, "\"\\u0061lias\"")}) {
    EXPECT_FALSE(read_compact_ledger(other)) << other;
  }
}

// Every text one edit away from a written ledger: whatever the compact
// reader gives, the JSON layer gives too.
TEST(VoucherCompact, ReadsNoDamagedLedgerTheJsonLayerWouldNot) {
  std::vector<std::string> texts;
  for (const auto& l : ledger_shapes()) texts.push_back(ledger_text(l));
  expect_reads_only_what_the_json_layer_reads<ledger::LedgerInput>(
      texts, [](const std::string& t) { return read_compact_ledger(t); }, 500);
}

// ---- stock items -------------------------------------------------------------------

std::vector<inventory::StockItemInput> item_shapes() {
  std::vector<inventory::StockItemInput> out;
  out.push_back(inventory::StockItemInput::new_("Widget", UnitId{1}));
  auto full = inventory::StockItemInput::new_("Router \"AX\" \\ \u20b9\t", UnitId{9});
  full.alias = "RTR";
  full.group = StockGroupId{4};
  full.category = StockCategoryId{7};
  full.hsn = "85176290";
  full.gst_rate = dec("18.00");
  full.costing = inventory::Costing::Average;
  full.batches = true;
  full.opening = {inventory::OpeningStock{GodownId{1}, std::nullopt, dec("1000000"), dec("200")},
                  inventory::OpeningStock{GodownId{2}, std::string("B-7"), dec("2.500"), dec("0.75")}};
  full.gst_nature = taxes::GstNature::Exempt;
  out.push_back(full);
  return out;
}

std::string item_text(const inventory::StockItemInput& s) { return json::dump_compact(json::write(s)); }

TEST(VoucherCompact, ReadsStockItemsAsTheJsonLayerDoes) {
  for (const auto& item : item_shapes()) {
    const std::string text = item_text(item);
    auto full = json::read_text<inventory::StockItemInput>(text);
    ASSERT_TRUE(full) << text << ": " << full.error().message;
    ASSERT_EQ(*full, item) << text;
    auto fast = read_compact_item(text);
    ASSERT_TRUE(fast) << text;
    EXPECT_EQ(*fast, *full) << text;
    // Without "gst_nature" (read as Taxable), with white space: the JSON layer's.
    EXPECT_FALSE(read_compact_item(json::dump_pretty(json::write(item))));
    const std::string older = std::string(text).erase(text.find(",\"gst_nature\""));
    EXPECT_FALSE(read_compact_item(older + "}")) << older;
  }
}

TEST(VoucherCompact, ReadsNoDamagedStockItemTheJsonLayerWouldNot) {
  std::vector<std::string> texts;
  for (const auto& item : item_shapes()) texts.push_back(item_text(item));
  expect_reads_only_what_the_json_layer_reads<inventory::StockItemInput>(
      texts, [](const std::string& t) { return read_compact_item(t); }, 200);
}

}  // namespace
}  // namespace core::voucher
