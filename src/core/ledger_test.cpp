/*
 * Exercises a ledger input from construction through validation to its JSON form and back. Small
 * helpers turn literals into states, decimals and TDS natures, and one fully filled ledger feeds
 * the JSON tests, several of which change a single key of its written form and read it again. The
 * validation table starts each case from a fresh valid ledger, applies one change and compares the
 * exact error, so it pins both the rules and their order. The tests share no mutable state and can
 * run in any order.
 */
#include "core/ledger.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace core::ledger {
namespace {

using tax_id::Gstin;
using tax_id::Pan;
using tax_id::StateCode;

// Dereferences the result unchecked, so pass only codes that StateCode::new_ accepts, such as the
// 27 and 29 used below.
StateCode state(uint8_t code) { return *StateCode::new_(code); }
// The text must parse, as the result is dereferenced unchecked. Its decimal places matter: "1.00"
// and "1" have different scales and are written differently to JSON.
Decimal dec(std::string_view s) { return *Decimal::parse(s); }
// Only the section and the rate vary between cases. The fixed 30000 and 100000 come out as
// threshold_single and threshold_annual in the JSON expected below.
taxes::TdsNature tds(std::string section, std::string_view rate) {
  return taxes::TdsNature{std::move(section), dec(rate), dec("30000"), dec("100000")};
}

TEST(LedgerInput, NewLeavesEveryOtherFieldEmpty) {
  const LedgerInput l = LedgerInput::new_("Cash", GroupId{21});
  EXPECT_EQ(l.name, "Cash");
  EXPECT_EQ(l.group, GroupId{21});
  EXPECT_EQ(l.alias, "");
  EXPECT_EQ(l.address, "");
  EXPECT_EQ(l.pincode, "");
  EXPECT_TRUE(l.opening.is_zero());
  EXPECT_FALSE(l.bill_wise);
  EXPECT_FALSE(l.tds_applicable);
  EXPECT_FALSE(l.cost_centres);
  EXPECT_FALSE(l.credit_days);
  EXPECT_EQ(l.gst_registration, GstRegistration::Unknown);
  EXPECT_FALSE(l.gstin);
  EXPECT_FALSE(l.state);
  EXPECT_FALSE(l.pan);
  EXPECT_FALSE(l.bank);
  EXPECT_FALSE(l.duty);
  EXPECT_FALSE(l.tds_nature);
  // A name and a group are enough to pass; the validation table relies on this, since its cases
  // add faults to such a ledger.
  EXPECT_TRUE(l.validate());
}

TEST(LedgerInput, ValidateReturnsTheFirstFailureInOrder) {
  // The leading 29 is the state code, so this GSTIN agrees with state(29) and conflicts with
  // state(27).
  const auto gstin29 = *Gstin::parse("29ABCDE1234F1ZW");
  const auto invalid = [](std::string_view field, std::string reason) {
    return ValidationError::invalid(field, std::move(reason));
  };
  const auto pincode = invalid("pincode", "must be 6 digits");
  const auto tds_error = invalid("tds_nature", "give the section and a rate between 0 and 100");
  const auto state_error = invalid("state", "GSTIN is for Karnataka but State is Maharashtra");
  const auto gstin_error = invalid("gstin", "an unregistered/consumer party has no GSTIN");
  // `change` edits a fresh valid ledger; an empty `want` means the result must still be valid.
  struct Case {
    const char* what;
    std::function<void(LedgerInput&)> change;
    std::optional<ValidationError> want;
  };
  // Cases with several faults prove the order, the rest prove the limits. The TDS rate must be
  // above 0 and at most 100: 0.01 and 100.00 pass, 0.00 and 100.01 do not. An opening of 1500.5000
  // passes because trailing zeros do not count as places. 92233720368547758.08 rupees is
  // 9223372036854775808 paise, one more than a signed 64-bit integer holds.
  const Case cases[] = {
      {"as made", [](LedgerInput&) {}, std::nullopt},
      {"blank name", [](LedgerInput& l) { l.name = " \n "; }, ValidationError::required("name")},
      {"blank name before every other fault",
       [&](LedgerInput& l) {
         // Name, pincode, TDS nature, opening and state are all wrong here, yet only the error of
         // the name, the first check, may come back.
         l.name = "";
         l.pincode = "1";
         l.tds_nature = tds("", "0");
         l.opening = dec("0.001");
         l.gstin = gstin29;
         l.state = state(27);
       },
       ValidationError::required("name")},
      {"pincode 56001", [](LedgerInput& l) { l.pincode = "56001"; }, pincode},
      {"pincode with a blank", [](LedgerInput& l) { l.pincode = "560001 "; }, pincode},
      {"pincode 560001", [](LedgerInput& l) { l.pincode = "560001"; }, std::nullopt},
      {"pincode before TDS nature",
       [](LedgerInput& l) {
         // Six characters, so a check of the length alone would let it pass.
         l.pincode = "ABCDEF";
         l.tds_nature = tds("194C", "0");
       },
       pincode},
      {"TDS rate 0", [](LedgerInput& l) { l.tds_nature = tds("194C", "0"); }, tds_error},
      {"TDS rate 0.00", [](LedgerInput& l) { l.tds_nature = tds("194C", "0.00"); }, tds_error},
      {"TDS rate negative", [](LedgerInput& l) { l.tds_nature = tds("194C", "-1"); }, tds_error},
      {"TDS rate 0.01", [](LedgerInput& l) { l.tds_nature = tds("194C", "0.01"); }, std::nullopt},
      {"TDS rate 100", [](LedgerInput& l) { l.tds_nature = tds("194C", "100"); }, std::nullopt},
      {"TDS rate 100.00", [](LedgerInput& l) { l.tds_nature = tds("194C", "100.00"); }, std::nullopt},
      {"TDS rate 100.01", [](LedgerInput& l) { l.tds_nature = tds("194C", "100.01"); }, tds_error},
      {"TDS blank section", [](LedgerInput& l) { l.tds_nature = tds("  ", "1"); }, tds_error},
      {"TDS nature before opening",
       [](LedgerInput& l) {
         // The blank section and the three-place opening would each fail alone; the TDS nature is
         // checked first.
         l.tds_nature = tds("", "1");
         l.opening = dec("1.001");
       },
       tds_error},
      {"opening 1500.5", [](LedgerInput& l) { l.opening = dec("1500.5"); }, std::nullopt},
      {"opening -1500.50", [](LedgerInput& l) { l.opening = dec("-1500.50"); }, std::nullopt},
      {"opening 1500.5000", [](LedgerInput& l) { l.opening = dec("1500.5000"); }, std::nullopt},
      {"opening 1500.505", [](LedgerInput& l) { l.opening = dec("1500.505"); },
       invalid("opening", "1500.505 has more than 2 decimal places")},
      {"opening too large", [](LedgerInput& l) { l.opening = dec("92233720368547758.08"); },
       invalid("opening", "92233720368547758.08 is out of range")},
      {"opening before state",
       [&](LedgerInput& l) {
         l.opening = dec("0.001");
         l.gstin = gstin29;
         l.state = state(27);
       },
       invalid("opening", "0.001 has more than 2 decimal places")},
      {"GSTIN of another state",
       [&](LedgerInput& l) {
         l.gstin = gstin29;
         l.state = state(27);
       },
       state_error},
      {"state before registration",
       [&](LedgerInput& l) {
         // The mismatch of 29 and 27 and the GSTIN on an unregistered party are both faults. The
         // state check comes first, so its error wins.
         l.gstin = gstin29;
         l.state = state(27);
         l.gst_registration = GstRegistration::Unregistered;
       },
       state_error},
      {"GSTIN without state", [&](LedgerInput& l) { l.gstin = gstin29; }, std::nullopt},
      {"GSTIN of its state",
       [&](LedgerInput& l) {
         l.gstin = gstin29;
         l.state = state(29);
         l.gst_registration = GstRegistration::Regular;
       },
       std::nullopt},
      {"GSTIN of an unregistered party",
       [&](LedgerInput& l) {
         // No state is set, so there is nothing to compare with the GSTIN and the registration
         // rule is the one that fails.
         l.gstin = gstin29;
         l.gst_registration = GstRegistration::Unregistered;
       },
       gstin_error},
      {"GSTIN of a consumer",
       [&](LedgerInput& l) {
         l.gstin = gstin29;
         l.gst_registration = GstRegistration::Consumer;
       },
       gstin_error},
      {"GSTIN of a composition dealer",
       [&](LedgerInput& l) {
         // Only unregistered and consumer parties are refused a GSTIN; a composition dealer may
         // have one.
         l.gstin = gstin29;
         l.gst_registration = GstRegistration::Composition;
       },
       std::nullopt},
      {"regular party without GSTIN", [](LedgerInput& l) { l.gst_registration = GstRegistration::Regular; },
       std::nullopt},
      {"unregistered party of any state",
       [](LedgerInput& l) {
         // Without a GSTIN there is no second state to disagree with, so state 27 is accepted.
         l.gst_registration = GstRegistration::Unregistered;
         l.state = state(27);
       },
       std::nullopt},
  };
  for (const auto& c : cases) {
    // Made anew in each pass, so that no fault carries over from the case before.
    LedgerInput l = LedgerInput::new_("Party", GroupId{5});
    c.change(l);
    auto r = l.validate();
    if (c.want) {
      // An ASSERT, because the next line reads r.error(), which is valid only when r holds an
      // error.
      ASSERT_FALSE(r) << c.what;
      EXPECT_EQ(r.error(), *c.want) << c.what << ": " << r.error();
    } else {
      // The streamed message is evaluated only on failure, when r does hold an error.
      EXPECT_TRUE(r) << c.what << ": " << r.error();
    }
  }
}

TEST(LedgerInput, OpeningErrorDisplaysTheMoneyError) {
  LedgerInput l = LedgerInput::new_("Party", GroupId{5});
  l.opening = dec("10.005");
  // The text is the field name, a colon and the wording of the money error. The amount is shown as
  // given, not rounded to 10.01.
  EXPECT_EQ(l.validate().error().text(), "opening: 10.005 has more than 2 decimal places");
}

TEST(LedgerInput, EffectiveStateIsOwnStateThenTheGstinsThenNone) {
  LedgerInput l = LedgerInput::new_("Party", GroupId{5});
  EXPECT_EQ(l.effective_state(), std::nullopt);
  l.gstin = *Gstin::parse("29ABCDE1234F1ZW");
  EXPECT_EQ(l.effective_state(), state(29));
  // The ledger's own state 27 now overrides the GSTIN's 29. validate() would refuse this pair, but
  // effective_state() only picks a state and does not check that they agree.
  l.state = state(27);
  EXPECT_EQ(l.effective_state(), state(27));
  l.gstin.reset();
  EXPECT_EQ(l.effective_state(), state(27));
}

// A ledger input with every optional set.
LedgerInput party() {
  LedgerInput l = LedgerInput::new_("Sharma & Sons", GroupId{26});
  l.alias = "Sharma";
  // A credit with a trailing zero, so the JSON tests notice a lost sign or a lost decimal place.
  l.opening = dec("-1500.50");
  l.bill_wise = true;
  l.credit_days = 30;
  l.gst_registration = GstRegistration::Regular;
  // State 29 and the PAN below match the parts embedded in this GSTIN.
  l.gstin = *Gstin::parse("29ABCDE1234F1ZW");
  l.state = state(29);
  l.pan = *Pan::parse("ABCDE1234F");
  l.tds_applicable = true;
  l.cost_centres = true;
  // The account number starts with zeros, which survive only while it is handled as text.
  l.bank = BankDetails{"Sharma & Sons", "0012345", "HDFC0000123", "HDFC Bank"};
  // The line break must be escaped in the JSON text and restored on reading.
  l.address = "4 Park Street\nBengaluru";
  l.pincode = "560001";
  l.duty = taxes::Duty::Tds;
  l.tds_nature = tds("194C", "1.00");
  return l;
}

TEST(LedgerJson, WritesKeysInOrder) {
  // Compares text, not parsed values, because only the text shows the key order, the quoted
  // decimals and the nulls written for absent optionals.
  EXPECT_EQ(json::dump_compact(json::write(LedgerInput::new_("Cash", GroupId{21}))),
            R"({"name":"Cash","alias":"","group":21,"opening":"0","bill_wise":false,"credit_days":null,)"
            R"("gst_registration":"Unknown","gstin":null,"state":null,"pan":null,"tds_applicable":false,)"
            R"("cost_centres":false,"bank":null,"address":"","pincode":"","duty":null,"tds_nature":null})");
  // The id comes first and the input's keys follow at the same level, with no nested object for
  // the input.
  EXPECT_EQ(json::dump_compact(json::write(Ledger{LedgerId{7}, party()})),
            R"({"id":7,"name":"Sharma & Sons","alias":"Sharma","group":26,"opening":"-1500.50","bill_wise":true,)"
            R"("credit_days":30,"gst_registration":"Regular","gstin":"29ABCDE1234F1ZW","state":29,)"
            R"("pan":"ABCDE1234F","tds_applicable":true,"cost_centres":true,)"
            R"("bank":{"account_holder":"Sharma & Sons","account_no":"0012345","ifsc":"HDFC0000123",)"
            R"("bank_name":"HDFC Bank"},"address":"4 Park Street\nBengaluru","pincode":"560001","duty":"Tds",)"
            R"("tds_nature":{"section":"194C","rate":"1.00","threshold_single":"30000",)"
            R"("threshold_annual":"100000"}})");
}

TEST(LedgerJson, ReadsBackEqual) {
  // One input has every optional set and the other has none, so both values and nulls make the
  // round trip.
  for (const LedgerInput& l : {party(), LedgerInput::new_("Cash", GroupId{21})}) {
    // Kept for comparison after reading, since Decimal equality goes by value: a rate of 1.00 read
    // back as 1 would still compare equal but would be written differently.
    const auto text = json::dump_pretty(json::write(l));
    auto back = json::read_text<LedgerInput>(text);
    ASSERT_TRUE(back) << back.error().message;
    EXPECT_EQ(*back, l);
    EXPECT_EQ(json::dump_pretty(json::write(*back)), text);  // scales kept too

    const Ledger stored{LedgerId{7}, l};
    const auto flat = json::dump_compact(json::write(stored));
    auto ledger = json::read_text<Ledger>(flat);
    ASSERT_TRUE(ledger) << ledger.error().message;
    EXPECT_EQ(*ledger, stored);
    EXPECT_EQ(json::dump_compact(json::write(*ledger)), flat);
  }
}

TEST(LedgerJson, ReaderAppliesDefaults) {
  // Leaves out each key that has a default and adds one the reader does not know, which it must
  // ignore even when the value is an object.
  auto l = json::read_text<LedgerInput>(
      R"({"name":"Cash","alias":"","group":21,"opening":"12.50","bill_wise":false,"gst_registration":"Unknown",)"
      R"("tds_applicable":false,"cost_centres":false,"unknown":{"a":1}})");
  ASSERT_TRUE(l) << l.error().message;
  EXPECT_EQ(l->address, "");
  EXPECT_EQ(l->pincode, "");
  EXPECT_FALSE(l->credit_days);
  EXPECT_FALSE(l->gstin);
  EXPECT_FALSE(l->state);
  EXPECT_FALSE(l->pan);
  EXPECT_FALSE(l->bank);
  EXPECT_FALSE(l->duty);
  EXPECT_FALSE(l->tds_nature);
  // 12.50 and 12.5 differ in scale but are equal in value, which is what this comparison tests.
  EXPECT_EQ(l->opening, dec("12.5"));

  // Null address and pincode read as the empty text, like the left-out keys.
  auto j = json::write(party());
  j["address"] = nullptr;
  j["pincode"] = nullptr;
  auto n = json::read<LedgerInput>(j);
  ASSERT_TRUE(n) << n.error().message;
  EXPECT_EQ(n->address, "");
  EXPECT_EQ(n->pincode, "");
}

TEST(LedgerJson, ReaderRefusesMissingRequiredKeys) {
  for (const char* key :
       {"name", "alias", "group", "opening", "bill_wise", "gst_registration", "tds_applicable", "cost_centres"}) {
    // Written anew for each key, so exactly one key is missing at a time.
    auto j = json::write(party());
    j.erase(key);
    auto r = json::read<LedgerInput>(j);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, "missing field `" + std::string(key) + "`");
    // The stored form holds the input's keys at its top level, so erasing the same key there must
    // make reading a Ledger fail too.
    auto flat = json::write(Ledger{LedgerId{7}, party()});
    flat.erase(key);
    EXPECT_FALSE(json::read<Ledger>(flat)) << key;
  }
  auto no_id = json::write(Ledger{LedgerId{7}, party()});
  no_id.erase("id");
  auto r = json::read<Ledger>(no_id);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().message, "missing field `id`");
  for (const char* key : {"account_holder", "account_no", "ifsc", "bank_name"}) {
    auto j = json::write(party());
    j["bank"].erase(key);
    auto b = json::read<LedgerInput>(j);
    ASSERT_FALSE(b) << key;
    // The error of the nested bank object comes through as it is, naming the key but not "bank".
    EXPECT_EQ(b.error().message, "missing field `" + std::string(key) + "`");
  }
}

TEST(LedgerJson, ReaderRefusesBadValues) {
  // Replaces one value in an otherwise readable ledger, so a refusal can only come from that
  // value.
  auto with = [](const char* key, json::Json v) {
    auto j = json::write(party());
    j[key] = std::move(v);
    return json::read<LedgerInput>(j);
  };
  // Differs from the accepted GSTIN in its last character alone, W against X.
  auto bad_gstin = with("gstin", "29ABCDE1234F1ZX");
  ASSERT_FALSE(bad_gstin);
  // The expected message is taken from the parser itself, so the test checks that the reader
  // passes it on and does not depend on its wording.
  EXPECT_EQ(bad_gstin.error().message, Gstin::parse("29ABCDE1234F1ZX").error());
  auto bad_state = with("state", 0);
  ASSERT_FALSE(bad_state);
  EXPECT_EQ(bad_state.error().message, StateCode::from_u8(0).error());
  auto bad_pan = with("pan", "1BCDE1234F");
  ASSERT_FALSE(bad_pan);
  EXPECT_EQ(bad_pan.error().message, Pan::parse("1BCDE1234F").error());
  EXPECT_FALSE(with("gst_registration", "Registered"));
  EXPECT_FALSE(with("duty", "Vat"));
  // Credit days are a uint16_t: 65536 and -1 lie just outside its range and must be refused, not
  // wrapped, while 65535 below is the largest accepted.
  EXPECT_FALSE(with("credit_days", 65536));
  EXPECT_FALSE(with("credit_days", -1));
  EXPECT_FALSE(with("opening", 1500.5));  // amounts are decimal text
  EXPECT_TRUE(with("credit_days", 65535));
}

}  // namespace
}  // namespace core::ledger
