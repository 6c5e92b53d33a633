/*
 * Reads a finished e-invoice or e-way bill document and returns a list of complaints, empty when
 * nothing was found. `einvoice` and `ewaybill` share the small helpers in `detail`, which append
 * to the caller's list and let the checks go on, so one call can report several problems. Both
 * work on the JSON alone and keep no state between calls. Amounts are compared as doubles with a
 * tolerance, since decimal fractions are not exact in them.
 */
#pragma once
// An independent reading of the portals' published limits (the e-invoice
// schema of the registration portal, the e-way bill's request table): what
// either would refuse in a document, written apart from the builders so that
// a document the system calls ready is checked against the portal, not
// against the builder's own rules.
//
//   EXPECT_EQ(portal_check::einvoice(doc), std::vector<std::string>{});

#include <cmath>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace gst::portal_check {

namespace detail {
using core::json::Json;

// Adds `what` only when the condition fails, and never stops the caller.
inline void need(bool ok, const std::string& what, std::vector<std::string>& out) {
  if (!ok) out.push_back(what);
}
// A string of `min` to `max` characters (code points), without a double quote or backslash.
inline void text(const Json& o, const char* key, std::size_t min, std::size_t max, bool required,
                 std::vector<std::string>& out) {
  // A missing key is a complaint only if required; the length limits apply to an optional text
  // once it is present.
  if (!o.contains(key)) {
    need(!required, std::string(key) + " missing", out);
    return;
  }
  if (!o[key].is_string()) {
    out.push_back(std::string(key) + " not a string");
    return;
  }
  const std::string s = o[key].get<std::string>();
  std::size_t n = 0;
  // Counts the bytes that do not continue a UTF-8 character (those of the form 10xxxxxx), so "é",
  // two bytes long, counts as one.
  for (unsigned char c : s) n += (c & 0xC0) != 0x80;
  need(n >= min && n <= max, std::string(key) + " length " + std::to_string(n), out);
  need(s.find_first_of("\"\\") == std::string::npos, std::string(key) + " holds a quote or backslash", out);
}
// An absent amount counts as zero, so the sums below also work for documents that leave out
// optional amounts.
inline double number(const Json& o, const char* key) { return o.contains(key) ? o[key].get<double>() : 0.0; }
inline void pin(const Json& o, const char* key, std::vector<std::string>& out) {
  // The order matters: the value is read as an integer only after it is known to be present and to
  // be one. A PIN written as a string is refused.
  need(o.contains(key) && o[key].is_number_integer() && o[key].get<int64_t>() >= 100000 &&
           o[key].get<int64_t>() <= 999999,
       std::string(key) + " not 100000 to 999999", out);
}
// Keys that are absent are passed over; a value that is not a number is reported under the same
// "negative" message.
inline void amounts_not_negative(const Json& o, std::initializer_list<const char*> keys,
                                 std::vector<std::string>& out) {
  for (const char* k : keys)
    if (o.contains(k)) need(o[k].is_number() && o[k].get<double>() >= 0, std::string(k) + " negative", out);
}
}  // namespace detail

// What the registration portal would refuse in an e-invoice (schema 1.1).
inline std::vector<std::string> einvoice(const core::json::Json& doc) {
  using namespace detail;
  std::vector<std::string> out;
  for (const char* k : {"Version", "TranDtls", "DocDtls", "SellerDtls", "BuyerDtls", "ItemList", "ValDtls"})
    need(doc.contains(k), std::string(k) + " missing", out);
  // The checks below index straight into these sections, so they run only when all seven are
  // there.
  if (!out.empty()) return out;
  const Json& d = doc["DocDtls"];
  need(std::set<std::string>{"INV", "CRN", "DBN"}.contains(d["Typ"].get<std::string>()), "Typ", out);
  // One to 16 characters, the first neither 0 nor a sign: "A/001" passes, "0123" does not.
  need(std::regex_match(d["No"].get<std::string>(), std::regex("^([a-zA-Z1-9]{1}[a-zA-Z0-9/-]{0,15})$")), "No", out);
  need(std::regex_match(d["Dt"].get<std::string>(), std::regex("^[0-3][0-9]/[01][0-9]/20[0-9]{2}$")), "Dt", out);
  for (const char* side : {"SellerDtls", "BuyerDtls"}) {
    const Json& p = doc[side];
    text(p, "LglNm", 3, 100, true, out);
    text(p, "TrdNm", 3, 100, false, out);
    text(p, "Addr1", 1, 100, true, out);
    text(p, "Addr2", 3, 100, false, out);
    text(p, "Loc", 3, std::string(side) == "SellerDtls" ? 50 : 100, true, out);
    pin(p, "Pin", out);
    // The lookahead refuses codes made of zeros only, so "7" and "07" pass but "00" does not.
    need(std::regex_match(p["Stcd"].get<std::string>(), std::regex("^(?!0+$)([0-9]{1,2})$")), "Stcd", out);
  }
  need(std::regex_match(doc["BuyerDtls"]["Pos"].get<std::string>(), std::regex("^(?!0+$)([0-9]{1,2})$")), "Pos", out);
  double items = 0, ass = 0;
  for (const Json& l : doc["ItemList"]) {
    text(l, "PrdDesc", 3, 300, false, out);
    const std::string hsn = l["HsnCd"].get<std::string>();
    need(std::regex_match(hsn, std::regex("^([0-9]{4}|[0-9]{6}|[0-9]{8})$")) &&
             hsn.find_first_not_of('0') != std::string::npos,
         "HsnCd " + hsn, out);
    // Codes starting with 99 are services: 9983 needs "Y", 8471 needs "N".
    need(l["IsServc"] == (hsn.starts_with("99") ? "Y" : "N"), "IsServc", out);
    amounts_not_negative(
        l, {"Qty", "UnitPrice", "TotAmt", "Discount", "AssAmt", "GstRt", "IgstAmt", "CgstAmt", "SgstAmt", "TotItemVal"},
        out);
    // Half a paisa of tolerance absorbs the error of doubles, while a real difference of 0.01 is
    // still reported.
    need(std::abs(number(l, "TotAmt") - number(l, "Discount") - number(l, "AssAmt")) < 0.005, "AssAmt", out);
    items += number(l, "TotItemVal");
    ass += number(l, "AssAmt");
  }
  const Json& v = doc["ValDtls"];
  amounts_not_negative(v, {"AssVal", "CgstVal", "SgstVal", "IgstVal", "Discount", "OthChrg", "TotInvVal"}, out);
  // Rounding can go either way, so this amount is left out of the check for negatives and has a
  // range of its own.
  const double round_off = number(v, "RndOffAmt");
  need(round_off >= -99.99 && round_off <= 99.99, "RndOffAmt", out);
  need(std::abs(number(v, "AssVal") - ass) < 0.005, "AssVal", out);
  // The invoice value ties: without the taxes the buyer pays itself under reverse charge.
  const bool reverse = doc["TranDtls"]["RegRev"] == "Y";
  const double taxes = number(v, "CgstVal") + number(v, "SgstVal") + number(v, "IgstVal");
  // Item totals include tax. An item of 1000 with 90 + 90 has a total of 1180, and under reverse
  // charge 1180 - 180 = 1000 is what the invoice value must tie to.
  const double base = reverse ? items - taxes : items;
  need(std::abs(base + number(v, "OthChrg") - number(v, "Discount") + round_off - number(v, "TotInvVal")) < 0.005,
       "TotInvVal does not tie", out);
  // The section is optional. A preceding document's number needs at least two characters, whereas
  // the document's own may have one.
  if (doc.contains("RefDtls"))
    for (const Json& p : doc["RefDtls"]["PrecDocDtls"])
      need(std::regex_match(p["InvNo"].get<std::string>(), std::regex("^[1-9a-zA-Z]{1}[0-9a-zA-Z/-]{1,15}$")),
           "PrecDocDtls InvNo", out);
  return out;
}

// What the e-way bill portal would refuse (the generation request of API 1.03).
inline std::vector<std::string> ewaybill(const core::json::Json& doc) {
  using namespace detail;
  std::vector<std::string> out;
  const std::string supply = doc["supplyType"], sub = doc["subSupplyType"], type = doc["docType"];
  // The combinations of supply type, sub-type and document type allowed.
  const std::set<std::string> allowed{"O1INV", "O1BIL", "O3INV", "O3BIL", "O4CHL", "O8CHL", "O8OTH",
                                      "I1INV", "I1BIL", "I7CHL", "I8CHL", "I8OTH", "I2BOE"};
  // The three codes are joined into one key, so supply type "O", sub-type "1" and document "INV"
  // look up "O1INV".
  need(allowed.contains(supply + sub + type), "combination " + supply + "/" + sub + "/" + type, out);
  // Only sub-type 8 requires a description in words.
  if (sub == "8") text(doc, "subSupplyDesc", 1, 20, true, out);
  need(std::regex_match(doc["docNo"].get<std::string>(), std::regex("^[a-zA-Z0-9/-]{1,16}$")), "docNo", out);
  pin(doc, "fromPincode", out);
  pin(doc, "toPincode", out);
  // Becomes true with the first line whose code does not start with 99. A bill of services only,
  // or one without items, is therefore refused.
  bool goods = false;
  for (const Json& l : doc["itemList"]) {
    text(l, "productName", 0, 100, false, out);
    const int64_t hsn = l["hsnCode"].get<int64_t>();
    // The code is a number here, and the range stands for four to eight digits.
    need(hsn >= 1000 && hsn <= 99999999, "hsnCode " + std::to_string(hsn), out);
    goods = goods || std::to_string(hsn).substr(0, 2) != "99";
  }
  need(goods, "no goods", out);
  const double sum = number(doc, "totalValue") + number(doc, "cgstValue") + number(doc, "sgstValue") +
                     number(doc, "igstValue") + number(doc, "otherValue");
  // Only a total that is too low is refused, with two rupees allowed for rounding: for a sum of
  // 1180, a total of 1178 passes and 1177 does not.
  need(number(doc, "totInvValue") >= sum - 2.0, "totInvValue below the sum", out);
  return out;
}

}  // namespace gst::portal_check
