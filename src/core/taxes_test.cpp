/*
 * Pins down the JSON forms of the tax types: the exact text written, the values read back and the
 * inputs refused. Cases start either from a value passed to json::write or from JSON built by
 * hand, and json::read gives a result that is then dereferenced or asked for its error. Several
 * refusals are compared with the full message, so a changed key or wording in the library has to
 * be changed here too. The tests share no state.
 */
#include "core/taxes.hpp"

#include <gtest/gtest.h>

namespace core::taxes {
namespace {

using json::Json;

// Dereferences the result unchecked, so the text must be a valid decimal.
Decimal dec(const char* s) { return *Decimal::parse(s); }

// The JSON value of text that the test writes by hand.
Json parsed(const char* text) { return *json::parse(text); }

TEST(Taxes, EnumerationsUseTheirVariantNames) {
  EXPECT_EQ(json::write(Duty::Cgst), Json("Cgst"));
  EXPECT_EQ(json::write(Duty::Tds), Json("Tds"));
  EXPECT_EQ(json::write(GstNature::NilRated), Json("NilRated"));
  EXPECT_EQ(json::write(GstNature::NonGst), Json("NonGst"));
  EXPECT_EQ(json::write(GstScheme::Composition), Json("Composition"));
  EXPECT_EQ(json::write(TransportMode::Ship), Json("Ship"));
  // The sizes catch a table that gains or loses a name.
  EXPECT_EQ(variant_names(json::As<Duty>{}).size(), 5u);
  EXPECT_EQ(variant_names(json::As<GstNature>{}).size(), 4u);
  EXPECT_EQ(variant_names(json::As<GstScheme>{}).size(), 2u);
  EXPECT_EQ(variant_names(json::As<TransportMode>{}).size(), 4u);

  EXPECT_EQ(*json::read<Duty>(Json("Sgst")), Duty::Sgst);
  EXPECT_EQ(*json::read<GstNature>(Json("Exempt")), GstNature::Exempt);
  EXPECT_EQ(*json::read<GstScheme>(Json("Regular")), GstScheme::Regular);
  EXPECT_EQ(*json::read<TransportMode>(Json("Air")), TransportMode::Air);
  // Matching is exact in case and spacing, and "Utgst" is no alias although Sgst covers that tax.
  for (const char* bad : {"cgst", "CGST", "Nil Rated", "", "Utgst"}) EXPECT_FALSE(json::read<Duty>(Json(bad))) << bad;
  EXPECT_FALSE(json::read<GstNature>(Json("nilrated")));
  // Road has the value 0, yet the number is refused: an enumeration is read from its name.
  EXPECT_FALSE(json::read<TransportMode>(Json(0)));
}

TEST(Taxes, EveryVariantRoundTrips) {
  // The enumerators are listed by hand, so a new one has to be added here to be covered.
  for (auto d : {Duty::Cgst, Duty::Sgst, Duty::Igst, Duty::Cess, Duty::Tds})
    EXPECT_EQ(*json::read<Duty>(json::write(d)), d);
  for (auto n : {GstNature::Taxable, GstNature::Exempt, GstNature::NilRated, GstNature::NonGst})
    EXPECT_EQ(*json::read<GstNature>(json::write(n)), n);
  for (auto m : {TransportMode::Road, TransportMode::Rail, TransportMode::Air, TransportMode::Ship})
    EXPECT_EQ(*json::read<TransportMode>(json::write(m)), m);
}

TEST(Taxes, VoucherGstKeepsKeyOrderAndReadsBack) {
  // The two flags differ, so exchanging them in encode would change the text expected below.
  VoucherGst g{*tax_id::StateCode::new_(29), false, true};
  Json j = json::write(g);
  EXPECT_EQ(json::dump_compact(j), R"({"place_of_supply":29,"reverse_charge":false,"inclusive":true})");
  EXPECT_EQ(*json::read<VoucherGst>(j), g);
  // Only the state code differs, which shows that equality takes it into account.
  EXPECT_NE(*json::read<VoucherGst>(parsed(R"({"place_of_supply":27,"reverse_charge":false,"inclusive":true})")), g);

  // Keys in another order and unknown keys are fine.
  auto r = json::read<VoucherGst>(parsed(R"({"inclusive":true,"x":1,"reverse_charge":false,"place_of_supply":29})"));
  // Ends the test on a failure, before the result is dereferenced.
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, g);
}

TEST(Taxes, VoucherGstRefusesMissingKeysAndBadStates) {
  EXPECT_EQ(json::read<VoucherGst>(parsed(R"({"reverse_charge":false,"inclusive":true})")).error().message,
            "missing field `place_of_supply`");
  EXPECT_EQ(json::read<VoucherGst>(parsed(R"({"place_of_supply":29,"inclusive":true})")).error().message,
            "missing field `reverse_charge`");
  EXPECT_EQ(json::read<VoucherGst>(parsed(R"({"place_of_supply":29,"reverse_charge":true})")).error().message,
            "missing field `inclusive`");
  // All three keys are present, so this error comes from the value: 25 is a number, as required,
  // but not a known state code.
  EXPECT_EQ(json::read<VoucherGst>(parsed(R"({"place_of_supply":25,"reverse_charge":false,"inclusive":true})"))
                .error()
                .message,
            "unknown GST state code 25");
  // Values are not converted: the text "29" is no state code and 0 is no false. An array is
  // refused even with its values in field order.
  EXPECT_FALSE(json::read<VoucherGst>(parsed(R"({"place_of_supply":"29","reverse_charge":false,"inclusive":true})")));
  EXPECT_FALSE(json::read<VoucherGst>(parsed(R"({"place_of_supply":29,"reverse_charge":0,"inclusive":true})")));
  EXPECT_FALSE(json::read<VoucherGst>(parsed("[29,false,true]")));
}

TEST(Taxes, LineGstNeedsDecimalTextAndANature) {
  auto r = json::read<LineGst>(parsed(R"({"rate":"18","nature":"Taxable"})"));
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, (LineGst{dec("18"), GstNature::Taxable}));
  EXPECT_EQ(json::dump_compact(json::write(LineGst{dec("0.25"), GstNature::NilRated})),
            R"({"rate":"0.25","nature":"NilRated"})");
  // A rate has to be JSON text; the bare number 18 is refused although "18" is read above.
  EXPECT_FALSE(json::read<LineGst>(parsed(R"({"rate":18,"nature":"Taxable"})")));
  EXPECT_EQ(json::read<LineGst>(parsed(R"({"rate":"18"})")).error().message, "missing field `nature`");
  EXPECT_EQ(json::read<LineGst>(parsed(R"({"nature":"Taxable"})")).error().message, "missing field `rate`");
  EXPECT_FALSE(json::read<LineGst>(parsed(R"({"rate":"18","nature":"taxable"})")));

  LineGst back = *json::read<LineGst>(json::write(LineGst{dec("12.50"), GstNature::Exempt}));
  EXPECT_TRUE(back.rate.identical(dec("12.50")));  // the scale survives
}

TEST(Taxes, TdsNatureRequiresAllFourKeys) {
  // One threshold has decimals and the other has none, which shows that each is written with the
  // scale it was given.
  TdsNature t{"194C", dec("1"), dec("30000"), dec("100000.00")};
  Json j = json::write(t);
  EXPECT_EQ(json::dump_compact(j),
            R"({"section":"194C","rate":"1","threshold_single":"30000","threshold_annual":"100000.00"})");
  EXPECT_EQ(*json::read<TdsNature>(j), t);
  for (const char* key : {"section", "rate", "threshold_single", "threshold_annual"}) {
    // A fresh copy for each key, so that exactly one is missing and the message must name it.
    Json partial = j;
    partial.erase(key);
    auto r = json::read<TdsNature>(partial);
    ASSERT_FALSE(r) << key;
    EXPECT_EQ(r.error().message, std::string("missing field `") + key + "`");
  }
  // Only the rate is a bare number; the other values are valid text.
  EXPECT_FALSE(json::read<TdsNature>(
      parsed(R"({"section":"194C","rate":1,"threshold_single":"30000","threshold_annual":"100000"})")));
}

TEST(Taxes, TransportChecksItsDistanceAndMode) {
  Transport t{TransportMode::Road, 120, "KA01AB1234", "29ABCDE1234F1ZW"};
  Json j = json::write(t);
  EXPECT_EQ(json::dump_compact(j),
            R"({"mode":"Road","distance_km":120,"vehicle_no":"KA01AB1234","transporter_id":"29ABCDE1234F1ZW"})");
  EXPECT_EQ(*json::read<Transport>(j), t);

  // Copies the valid object and overwrites one key, so a refusal can come only from that value,
  // and j stays intact for the next case.
  auto with = [&](const char* key, Json value) {
    Json k = j;
    k[key] = std::move(value);
    return json::read<Transport>(k);
  };
  EXPECT_TRUE(with("distance_km", Json(0)));
  // The largest uint32_t, 2^32 - 1, is accepted and one more is refused below; a plain cast would
  // turn 4294967296 into 0.
  EXPECT_EQ(with("distance_km", Json(4294967295LL))->distance_km, 4294967295u);
  EXPECT_FALSE(with("distance_km", Json(-1)));
  EXPECT_FALSE(with("distance_km", Json(4294967296LL)));
  // A fraction is refused, not cut down to 12.
  EXPECT_FALSE(with("distance_km", Json(12.5)));
  EXPECT_FALSE(with("distance_km", Json("120")));
  EXPECT_FALSE(with("mode", Json("road")));
  // Null does not stand for an empty string.
  EXPECT_FALSE(with("vehicle_no", Json(nullptr)));
  for (const char* key : {"mode", "distance_km", "vehicle_no", "transporter_id"}) {
    Json partial = j;
    partial.erase(key);
    EXPECT_EQ(json::read<Transport>(partial).error().message, std::string("missing field `") + key + "`");
  }
}

TEST(Taxes, WritersAgreeAcrossCompactAndIndentedForms) {
  VoucherGst g{*tax_id::StateCode::new_(7), true, false};
  Json j = json::write(g);
  // Line breaks and indentation must not affect the value: both texts parse back to an equal
  // record.
  EXPECT_EQ(*json::read<VoucherGst>(*json::parse(json::dump_pretty(j))), g);
  EXPECT_EQ(*json::read<VoucherGst>(*json::parse(json::dump_compact(j))), g);
}

}  // namespace
}  // namespace core::taxes
