#include "gst/einvoice.hpp"

#include <cstdio>

#include "core/tax_id.hpp"
#include "core/text.hpp"
#include "core/voucher_kind.hpp"

namespace gst::einvoice {

using core::Decimal;
using core::json::Json;
using core::voucher::BaseKind;
using returns::Invoice;
using returns::Line;

Json num(const Decimal& amount) { return returns::num(amount); }

Json qty(const Decimal& quantity) {
  const Decimal r = quantity.round_dp(3, core::Rounding::HalfEven);
  if (r.is_zero()) return Json(0.0);  // never -0.0
  return Json(r.to_double());
}

namespace detail {

bool is_pincode(std::string_view pincode) {
  if (pincode.size() != 6) return false;
  for (char c : pincode)
    if (c < '0' || c > '9') return false;
  return true;
}

int64_t pin_number(std::string_view pincode) {
  int64_t n = 0;
  for (char c : pincode) n = n * 10 + (c - '0');
  return n;
}

std::string doc_date(core::Date d) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%02u/%02u/%04d", d.day(), d.month(), d.year());
  return buf;
}

compute::Tax totals(const std::vector<Line>& lines) {
  compute::Tax t = compute::zero_tax();
  for (const Line& l : lines) t += l.tax;
  return t;
}

}  // namespace detail

namespace {

// The state code with at least two digits: 07, 27, 97.
std::string state_text(core::tax_id::StateCode s) {
  char buf[8];
  std::snprintf(buf, sizeof buf, "%02u", static_cast<unsigned>(s.code()));
  return buf;
}

// An address counts as given when it keeps at least 3 bytes once trimmed.
bool has_address(std::string_view address) { return core::text::trim(address).size() >= 3; }

Problems readiness(const core::company::Company& company, const Invoice& invoice) {
  Problems out;
  if (invoice.kind != BaseKind::Sales && invoice.kind != BaseKind::CreditNote)
    out.push_back(std::string(core::voucher::display_name(invoice.kind)) +
                  " is not an outward document for e-invoicing");
  if (!company.gstin) out.emplace_back("the company has no GSTIN");
  if (!detail::is_pincode(company.pincode))
    out.emplace_back("the company's pincode is missing (Company Details)");
  if (!has_address(company.address)) out.emplace_back("the company's address is missing (Company Details)");

  const returns::Party* party = invoice.party ? &*invoice.party : nullptr;
  if (!party || !party->gstin)
    out.emplace_back("e-invoices are for registered buyers (B2B): the party has no GSTIN");
  if (!party || !detail::is_pincode(party->pincode)) out.emplace_back("the party's pincode is missing (ledger)");
  if (!party || !has_address(party->address)) out.emplace_back("the party's address is missing (ledger)");

  if (invoice.lines.empty()) {
    out.emplace_back("an e-invoice needs item lines (item invoice mode)");
  } else {
    for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
      const Line& l = invoice.lines[i];
      if (l.hsn.size() < 4)
        out.push_back("line " + std::to_string(i + 1) + ": " + l.description + " has no HSN code (4+ digits)");
    }
  }
  return out;
}

Json item(std::size_t number, const Line& l) {
  Json j = Json::object();
  j["SlNo"] = std::to_string(number);
  j["PrdDesc"] = l.description;
  // A code of chapter 99 (SAC) is a service.
  j["IsServc"] = l.hsn.starts_with("99") ? "Y" : "N";
  j["HsnCd"] = l.hsn;
  j["Qty"] = qty(l.qty);
  j["Unit"] = l.uqc;
  j["UnitPrice"] = num(l.rate);
  j["TotAmt"] = num(compute::detail::exact(l.tax.taxable.checked_add(l.discount)));
  j["Discount"] = num(l.discount);
  j["AssAmt"] = num(l.tax.taxable);
  j["GstRt"] = num(l.nature == core::taxes::GstNature::Taxable ? l.gst_rate : Decimal());
  j["IgstAmt"] = num(l.tax.igst);
  j["CgstAmt"] = num(l.tax.cgst);
  j["SgstAmt"] = num(l.tax.sgst);
  j["TotItemVal"] = num(l.tax.gross());
  return j;
}

// Only called once the checks passed: the company has a GSTIN and a 6-digit
// pincode, the party is present with a GSTIN and a 6-digit pincode.
Json document(const core::company::Company& company, const Invoice& invoice) {
  const returns::Party& party = *invoice.party;
  const bool reverse = invoice.terms.reverse_charge;

  Json doc = Json::object();
  doc["Version"] = "1.1";

  Json tran = Json::object();
  tran["TaxSch"] = "GST";
  tran["SupTyp"] = "B2B";
  tran["RegRev"] = reverse ? "Y" : "N";
  tran["IgstOnIntra"] = "N";
  doc["TranDtls"] = std::move(tran);

  Json dtls = Json::object();
  dtls["Typ"] = invoice.kind == BaseKind::CreditNote ? "CRN" : "INV";
  dtls["No"] = invoice.number;
  dtls["Dt"] = detail::doc_date(invoice.date);
  doc["DocDtls"] = std::move(dtls);

  Json seller = Json::object();
  seller["Gstin"] = company.gstin->str();
  seller["LglNm"] = company.name;
  seller["Addr1"] = company.address;
  seller["Loc"] = std::string(company.state.name());
  seller["Pin"] = detail::pin_number(company.pincode);
  seller["Stcd"] = state_text(company.state);
  doc["SellerDtls"] = std::move(seller);

  Json buyer = Json::object();
  buyer["Gstin"] = *party.gstin;
  buyer["LglNm"] = party.name;
  buyer["Pos"] = state_text(invoice.terms.place_of_supply);
  buyer["Addr1"] = party.address;
  buyer["Loc"] = party.state ? std::string(party.state->name()) : std::string();
  buyer["Pin"] = detail::pin_number(party.pincode);
  buyer["Stcd"] = party.state ? state_text(*party.state) : std::string();
  doc["BuyerDtls"] = std::move(buyer);

  Json items = Json::array();
  for (std::size_t i = 0; i < invoice.lines.size(); ++i) items.push_back(item(i + 1, invoice.lines[i]));
  doc["ItemList"] = std::move(items);

  const compute::Tax total = detail::totals(invoice.lines);
  Json val = Json::object();
  val["AssVal"] = num(total.taxable);
  val["CgstVal"] = num(total.cgst);
  val["SgstVal"] = num(total.sgst);
  val["IgstVal"] = num(total.igst);
  val["TotInvVal"] = num(reverse ? total.taxable : total.gross());
  doc["ValDtls"] = std::move(val);
  return doc;
}

}  // namespace

Outcome einvoice(const core::company::Company& company, const Invoice& invoice) {
  Problems problems = readiness(company, invoice);
  if (!problems.empty()) return Outcome(std::in_place_index<1>, std::move(problems));
  return Outcome(std::in_place_index<0>, document(company, invoice));
}

}  // namespace gst::einvoice
