/*
 * Pins the JSON form of vouchers and of voucher errors: key order, decimal scales, omitted parts
 * and the messages for some refusals. The writing tests compare exact keys or text, then read the
 * result back and compare it with the starting value. The refusal tests take input that is valid
 * but for a chosen defect, or short bad texts, and expect the reader to fail. One fully populated
 * voucher serves both as the round-trip sample and as the base that the voucher refusals alter.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/voucher.hpp"

namespace core::voucher {
namespace {

using inventory::InventoryLine;
using inventory::LineError;
using money::MoneyError;

// Dereferences the parse result unchecked, so pass only valid decimal text. The scale typed here
// matters, since the tests compare the written text.
Decimal D(std::string_view s) { return *Decimal::parse(s); }

// Lists the keys in the order the object yields them, so comparing with a vector checks order as
// well as presence.
std::vector<std::string> keys(const json::Json& j) {
  std::vector<std::string> out;
  for (const auto& [k, v] : j.items()) out.push_back(k);
  return out;
}

// A stored sales invoice with every optional part present.
Voucher full_voucher() {
  InventoryLine line = *InventoryLine::new_(StockItemId{11}, GodownId{2}, D("2.500"), D("400"));
  line.batch = "B-7";
  line.tracking = "DN/0003";
  line.gst = taxes::LineGst{D("18"), taxes::GstNature::Taxable};

  VoucherDraft d;
  d.voucher_type = VoucherTypeId{4};
  d.date = *Date::from_ymd(2026, 4, 5);
  d.manual_number = "S/0001";
  d.reference = "PO 17";
  d.narration = "Sold on credit";
  d.status = Status::Optional;
  // The figures add up at each level: 1180.00 - 1000.00 - 180.00 is 0, the bills 1000.00 + 180.00
  // make 1180.00, and the centres -600.00 - 400 make -1000.00. One centre is written "-400"
  // without decimals so that a change of scale would show.
  d.entries = {
      Entry{LedgerId{21},
            D("1180.00"),
            {BillAlloc{BillKind::NewRef, "S/0001", D("1000.00"), uint16_t{30}},
             BillAlloc{BillKind::OnAccount, "", D("180.00"), std::nullopt}},
            {}},
      Entry{LedgerId{31},
            D("-1000.00"),
            {},
            {CentreAlloc{CostCentreId{5}, D("-600.00")}, CentreAlloc{CostCentreId{6}, D("-400")}}},
      Entry{LedgerId{41}, D("-180.00"), {}, {}},
  };
  d.inventory = {line};
  d.party = LedgerId{21};
  d.gst = taxes::VoucherGst{*tax_id::StateCode::new_(29), false, true};
  return Voucher{VoucherId{77}, 3, "S/0001", d};
}

TEST(VoucherJson, FullVoucherWritesExactKeysAndOrderAndReadsBack) {
  const Voucher v = full_voucher();
  const json::Json j = json::write(v);
  // The draft's fields follow id, rev and number at the same level instead of sitting in a nested
  // object.
  EXPECT_EQ(keys(j),
            (std::vector<std::string>{"id", "rev", "number", "voucher_type", "date", "manual_number", "reference",
                                      "narration", "status", "entries", "inventory", "party", "gst"}));
  // An entry's empty bills or centres list leaves its key out: the first entry has no centres, the
  // second no bills, the third neither.
  EXPECT_EQ(keys(j["entries"][0]), (std::vector<std::string>{"ledger", "amount", "bills"}));
  EXPECT_EQ(keys(j["entries"][1]), (std::vector<std::string>{"ledger", "amount", "centres"}));
  EXPECT_EQ(keys(j["entries"][2]), (std::vector<std::string>{"ledger", "amount"}));
  EXPECT_EQ(keys(j["entries"][0]["bills"][0]), (std::vector<std::string>{"kind", "name", "amount", "due_days"}));
  EXPECT_EQ(keys(j["entries"][1]["centres"][0]), (std::vector<std::string>{"centre", "amount"}));

  // Amounts are written as strings and ids as numbers. A bill without due days still writes the
  // key, as null, unlike the empty lists.
  EXPECT_EQ(
      json::dump_compact(j["entries"]),
      R"([{"ledger":21,"amount":"1180.00","bills":[{"kind":"NewRef","name":"S/0001","amount":"1000.00","due_days":30},)"
      R"({"kind":"OnAccount","name":"","amount":"180.00","due_days":null}]},)"
      R"({"ledger":31,"amount":"-1000.00","centres":[{"centre":5,"amount":"-600.00"},{"centre":6,"amount":"-400"}]},)"
      R"({"ledger":41,"amount":"-180.00"}])");
  EXPECT_EQ(j["id"], 77);
  EXPECT_EQ(j["rev"], 3);
  EXPECT_EQ(j["date"], "2026-04-05");
  EXPECT_EQ(j["status"], "Optional");
  EXPECT_EQ(j["party"], 21);
  // Compared with what the parts' own writers give, so this checks where they are placed, not
  // their inner format.
  EXPECT_EQ(j["inventory"], json::write(v.draft.inventory));
  EXPECT_EQ(j["gst"], json::write(*v.draft.gst));

  // Read back from text, and written again to the same text (scales kept).
  const std::string text = json::dump_pretty(j);
  // Going through text puts the parser in the round trip too, and the indented layout must not
  // matter.
  auto back = json::read_text<Voucher>(text);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, v);
  // Comparing text would expose an amount that came back with another scale, such as "-400" as
  // "-400.00".
  EXPECT_EQ(json::dump_compact(json::write(*back)), json::dump_compact(j));
}

TEST(VoucherJson, BareDraftAndEntryLeaveOutEmptyParts) {
  VoucherDraft d;
  d.voucher_type = VoucherTypeId{1};
  d.date = *Date::from_ymd(2026, 3, 31);
  d.entries = {Entry{LedgerId{1}, D("5"), {}, {}}, Entry{LedgerId{2}, D("-5"), {}, {}}};
  const json::Json j = json::write(d);
  // With nothing set, inventory, party and gst disappear, while manual_number stays as null and
  // reference and narration as empty strings.
  EXPECT_EQ(json::dump_compact(j),
            R"({"voucher_type":1,"date":"2026-03-31","manual_number":null,"reference":"","narration":"",)"
            R"("status":"Posted","entries":[{"ledger":1,"amount":"5"},{"ledger":2,"amount":"-5"}]})");
  auto back = json::read<VoucherDraft>(j);
  ASSERT_TRUE(back) << back.error().message;
  EXPECT_EQ(*back, d);
}

TEST(VoucherJson, ReadersAcceptLeftOutAndNullForms) {
  // The first entry gives its lists as null and the second as [], with its keys in another order.
  // The unknown keys "extra" and "later" must be ignored.
  const std::string with_nulls =
      R"({"id":1,"rev":1,"number":"1","voucher_type":2,"date":"2026-04-01","manual_number":null,"reference":"",)"
      R"("narration":"","status":"Posted","entries":[{"ledger":1,"amount":"5","bills":null,"centres":null},)"
      R"({"amount":"-5","ledger":2,"bills":[],"centres":[],"extra":true}],"inventory":null,"party":null,"gst":null,"later":[1]})";
  const std::string left_out =
      R"({"id":1,"rev":1,"number":"1","voucher_type":2,"date":"2026-04-01","reference":"",)"
      R"("narration":"","status":"Posted","entries":[{"ledger":1,"amount":"5"},{"ledger":2,"amount":"-5"}]})";
  auto a = json::read_text<Voucher>(with_nulls);
  auto b = json::read_text<Voucher>(left_out);
  ASSERT_TRUE(a) << a.error().message;
  ASSERT_TRUE(b) << b.error().message;
  // Null, an empty list and a missing key must all read as the same value.
  EXPECT_EQ(*a, *b);
  EXPECT_FALSE(a->draft.manual_number);
  EXPECT_FALSE(a->draft.party);
  EXPECT_TRUE(a->draft.inventory.empty());
  EXPECT_TRUE(a->draft.entries[0].bills.empty());
  // Both write the left-out form, which keeps "manual_number" as null.
  EXPECT_EQ(json::write(*a)["manual_number"], nullptr);
  // The full voucher has 13 keys; without inventory, party and gst, 10 remain.
  EXPECT_EQ(keys(json::write(*a)).size(), 10u);
}

TEST(VoucherJson, ReaderRefusals) {
  json::Json base = json::write(full_voucher());
  // Each row spoils one top-level key. Names must match exactly, so a trailing space or a small
  // first letter is refused, as is a date without zero padding. 4294967296 is 2^32, one more than
  // an unsigned 32-bit number can hold.
  struct Case {
    const char* key;
    json::Json value;  // null: remove the key
    // When null, only the refusal is checked and the wording is left open.
    const char* message;
  } cases[] = {
      {"reference", nullptr, "missing field `reference`"},
      {"number", nullptr, "missing field `number`"},
      {"entries", nullptr, "missing field `entries`"},
      {"status", "Cancelled ", nullptr},
      {"status", "posted", nullptr},
      {"rev", -1, nullptr},
      {"rev", 4294967296LL, nullptr},
      {"date", "2026-4-5", nullptr},
      {"party", "21", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    // A fresh copy for each row keeps one defect from hiding another.
    json::Json j = base;
    // As null means removal here, this table cannot try a key that is present with the value null.
    if (c.value.is_null()) j.erase(c.key);
    else j[c.key] = c.value;
    auto r = json::read<Voucher>(j);
    ASSERT_FALSE(r);
    if (c.message) {
      EXPECT_EQ(r.error().message, c.message);
    }
  }
  // Inside an entry and a bill.
  json::Json j = base;
  j["entries"][0]["amount"] = 1180;  // a bare number is not decimal text
  EXPECT_FALSE(json::read<Voucher>(j));
  j = base;
  // The stored name is "NewRef", without a space.
  j["entries"][0]["bills"][0]["kind"] = "New Ref";
  EXPECT_FALSE(json::read<Voucher>(j));
  j = base;
  // due_days is a uint16_t, whose largest value is 65535, so this is the first one too large.
  j["entries"][0]["bills"][0]["due_days"] = 65536;
  EXPECT_FALSE(json::read<Voucher>(j));
  j = base;
  j["entries"][1]["centres"][0].erase("centre");
  auto r = json::read<Voucher>(j);
  ASSERT_FALSE(r);
  // The message names only the inner field, with no path to the entry or centre.
  EXPECT_EQ(r.error().message, "missing field `centre`");
  // A key given twice.
  auto dup = json::read_text<Voucher>(R"({"id":1,"id":2})");
  // This has to start from text, since a parsed object holds each key once. Other required fields
  // are missing as well, so the duplicate must be reported ahead of them.
  ASSERT_FALSE(dup);
  EXPECT_EQ(dup.error().message, "duplicate field `id`");
}

// ---- VoucherError -------------------------------------------------------------------

TEST(VoucherErrorJson, EveryVariantWritesItsFormAndReadsBack) {
  using E = VoucherError;
  // Each row gives an error, its compact JSON and its display text. Items has two rows, one for
  // each LineError form used here, and its text carries no voucher line prefix. Nothing ties the
  // table to the variant list, so a new alternative needs a row added by hand.
  struct Case {
    VoucherError error;
    const char* json;
    const char* text;
  } cases[] = {
      {E::TooFewEntries{}, R"("TooFewEntries")", "a voucher needs at least one debit and one credit line"},
      {E::ZeroAmount{2}, R"({"ZeroAmount":2})", "line 2: amount must not be zero"},
      {E::Money{1, MoneyError::sub_paise(D("10.005"))}, R"({"Money":{"line":1,"err":{"SubPaise":"10.005"}}})",
       "line 1: 10.005 has more than 2 decimal places"},
      {E::Unbalanced{D("-10.00")}, R"({"Unbalanced":"-10.00"})", "debits and credits differ by -10.00"},
      {E::UnexpectedEntries{"Sales Order"}, R"({"UnexpectedEntries":"Sales Order"})",
       "Sales Order vouchers have no ledger entries"},
      {E::CancelledDraft{}, R"("CancelledDraft")", "use cancel to cancel a voucher"},
      {E::NumberRequired{}, R"("NumberRequired")", "voucher number is required for manual numbering"},
      {E::AllocationMismatch{2, "bill", D("500.00"), D("600.00")},
       R"({"AllocationMismatch":{"line":2,"what":"bill","allocated":"500.00","amount":"600.00"}})",
       "line 2: bill allocations total 500.00, but the line is 600.00"},
      {E::AllocationSign{3, "cost centre"}, R"({"AllocationSign":{"line":3,"what":"cost centre"}})",
       "line 3: each cost centre allocation must be non-zero and on the same side as the line"},
      {E::BillName{4}, R"({"BillName":4})", "line 4: bill reference name is required"},
      {E::Items{LineError::invalid(2, "quantity must be positive")},
       R"({"Items":{"Invalid":[2,"quantity must be positive"]}})", "item line 2: quantity must be positive"},
      {E::Items{LineError::missing("Delivery Note")}, R"({"Items":{"Missing":"Delivery Note"}})",
       "Delivery Note needs at least one item line"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(c.error.text(), c.text);
    EXPECT_EQ(json::dump_compact(json::write(c.error)), c.json);
    auto back = json::read_text<VoucherError>(c.json);
    ASSERT_TRUE(back) << back.error().message;
    // Decimals in the error's own fields are compared with identical(), so 500.0 in place of
    // 500.00 would fail here.
    EXPECT_EQ(*back, c.error);
    EXPECT_EQ(back->text(), c.text);
  }
}

// The views are taken inside the block and read after it, when both the parsed JSON and the errors
// are destroyed. They hold only if the reader pointed them at interned text.
TEST(VoucherErrorJson, ReaderInternsNamesSoTheyOutliveTheJson) {
  std::string_view kind;
  std::string_view what;
  {
    auto a = json::read_text<VoucherError>(R"({"UnexpectedEntries":"Zz Kind"})");
    auto b = json::read_text<VoucherError>(R"({"AllocationSign":{"line":1,"what":"zz alloc"}})");
    ASSERT_TRUE(a && b);
    kind = a->get<VoucherError::UnexpectedEntries>()->kind;
    what = b->get<VoucherError::AllocationSign>()->what;
  }
  EXPECT_EQ(kind, "Zz Kind");
  EXPECT_EQ(what, "zz alloc");
  auto again = json::read_text<VoucherError>(R"({"UnexpectedEntries":"Zz Kind"})");
  ASSERT_TRUE(again);
  // Compares addresses, not characters: reading the same name again must give the same stored text
  // instead of a second copy.
  EXPECT_EQ(again->get<VoucherError::UnexpectedEntries>()->kind.data(), kind.data());
}

TEST(VoucherErrorJson, ReaderRefusals) {
  // Each text is well-formed JSON, so the refusal has to come from the decoding. The rows cover
  // the wrong shape for a variant, a wrong number of keys, payloads of the wrong type, missing
  // fields and values that are neither string nor object.
  const char* bad[] = {
      R"("ZeroAmount")",  // data variant as a bare name
      R"("Unknown")",
      R"({"TooFewEntries":null})",         // unit variant as an object
      R"({"ZeroAmount":1,"BillName":2})",  // two keys
      R"({"ZeroAmount":-1})",
      R"({"ZeroAmount":"1"})",
      R"({"Unbalanced":10})",  // bare number, not decimal text
      R"({"Money":{"line":1}})",
      R"({"Money":{"line":1,"err":"SubPaise"}})",
      R"({"AllocationMismatch":{"line":1,"what":"bill","allocated":"1"}})",
      R"({"AllocationSign":{"line":1}})",
      R"({"AllocationSign":{"line":1,"what":5}})",
      R"({"Items":{"Other":"x"}})",
      R"(7)",
      R"([])",
  };
  for (const char* text : bad) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(json::read_text<VoucherError>(text));
  }
  // Repeats one row to pin its message, because decode writes the text for a missing "what"
  // itself.
  auto missing = json::read_text<VoucherError>(R"({"AllocationSign":{"line":1}})");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `what`");
}

}  // namespace
}  // namespace core::voucher
