#include "gst/einvoice.hpp"

#include <cstdio>

#include "core/money.hpp"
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

Values values(const Invoice& invoice, const compute::Tax& totals) {
  const Decimal owed_base = invoice.terms.reverse_charge ? totals.taxable : totals.gross();
  Values v;
  v.party_amount = invoice.party_amount.value_or(owed_base);
  v.rest = compute::detail::exact(v.party_amount.checked_sub(owed_base));
  const Decimal whole = v.rest.trunc();
  v.round_off = compute::detail::exact(v.rest.checked_sub(whole));
  if (whole.is_negative()) v.discount = -whole;
  else v.other_charges = whole;
  return v;
}

void check_doc_number(std::string_view number, bool first_letter_or_digit, std::vector<std::string>& out) {
  auto letter_or_digit = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  std::string_view rest = number;
  if (first_letter_or_digit) {
    if (number.empty() || !letter_or_digit(number.front()) || number.front() == '0')
      out.emplace_back("document number must begin with a letter or a digit 1-9");
    if (!rest.empty()) rest.remove_prefix(1);
  }
  if (core::text::char_count(number) > 16) out.emplace_back("document number is longer than 16 characters");
  for (char c : rest)
    if (!letter_or_digit(c) && c != '/' && c != '-') {
      out.emplace_back("document number may hold only letters, digits, / and -");
      break;
    }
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

// The portal's legal name takes at least 3 characters.
bool short_name(std::string_view name) { return core::text::char_count(core::text::trim(name)) < 3; }

// The portal's free texts take neither a double quote nor a backslash.
bool has_quote_or_backslash(std::string_view text) { return text.find_first_of("\"\\") != std::string_view::npos; }

void check_text(std::string_view field, std::string_view text, Problems& out) {
  if (has_quote_or_backslash(text)) out.push_back(std::string(field) + " holds a double quote or a backslash");
}

Problems readiness(const core::company::Company& company, const Invoice& invoice) {
  Problems out;
  if (invoice.kind != BaseKind::Sales && invoice.kind != BaseKind::CreditNote)
    out.push_back(std::string(core::voucher::display_name(invoice.kind)) +
                  " is not an outward document for e-invoicing");
  if (!company.gstin) out.emplace_back("the company has no GSTIN");
  if (!detail::is_pincode(company.pincode)) out.emplace_back("the company's pincode is missing (Company Details)");
  if (!has_address(company.address)) out.emplace_back("the company's address is missing (Company Details)");
  if (short_name(company.name)) out.emplace_back("the company's legal name is shorter than 3 characters");

  const returns::Party* party = invoice.party ? &*invoice.party : nullptr;
  if (!party || !party->gstin) out.emplace_back("e-invoices are for registered buyers (B2B): the party has no GSTIN");
  if (!party || !detail::is_pincode(party->pincode)) out.emplace_back("the party's pincode is missing (ledger)");
  if (!party || !has_address(party->address)) out.emplace_back("the party's address is missing (ledger)");
  if (party && short_name(party->name)) out.emplace_back("the party's legal name is shorter than 3 characters");

  detail::check_doc_number(invoice.number, true, out);
  check_text("the company's name", company.name, out);
  check_text("the company's address", company.address, out);
  if (party) {
    check_text("the party's name", party->name, out);
    check_text("the party's address", party->address, out);
  }

  if (invoice.lines.empty()) {
    out.emplace_back("an e-invoice needs item lines (item invoice mode)");
  } else {
    for (std::size_t i = 0; i < invoice.lines.size(); ++i) {
      const Line& l = invoice.lines[i];
      if (l.hsn.size() < 4)
        out.push_back("line " + std::to_string(i + 1) + ": " + l.description + " has no HSN code (4+ digits)");
      check_text("line " + std::to_string(i + 1) + "'s description", l.description, out);
    }
  }
  return out;
}

// The line's gross amount before discount and its discount, both before tax:
// on a tax-inclusive line the entered rate and discount hold the tax, which
// is taken out of them in the proportion of the taxable value to the amount,
// so that the unit price times the quantity is the gross amount and the gross
// amount less the discount is the taxable value.
struct Gross {
  Decimal unit_price;
  Decimal amount;
  Decimal discount;
};

Gross gross_of(const Line& l, bool inclusive) {
  if (!inclusive) return Gross{l.rate, compute::detail::exact(l.tax.taxable.checked_add(l.discount)), l.discount};
  const Decimal with_tax = l.tax.gross();
  Decimal discount = l.discount;
  Decimal unit = l.rate;
  if (!with_tax.is_zero()) {
    discount = core::money::round_paise(
        compute::detail::exact(compute::detail::exact(l.discount.checked_mul(l.tax.taxable)).checked_div(with_tax)));
    unit = compute::detail::exact(compute::detail::exact(l.rate.checked_mul(l.tax.taxable)).checked_div(with_tax));
  }
  const Decimal amount = compute::detail::exact(l.tax.taxable.checked_add(discount));
  if (!l.qty.is_zero()) unit = compute::detail::exact(amount.checked_div(l.qty));
  return Gross{unit.round_dp(3, core::Rounding::HalfEven), amount, discount};
}

Json item(std::size_t number, const Line& l, bool inclusive) {
  const Gross g = gross_of(l, inclusive);
  Json j = Json::object();
  j["SlNo"] = std::to_string(number);
  j["PrdDesc"] = l.description;
  // A code of chapter 99 (SAC) is a service.
  j["IsServc"] = l.hsn.starts_with("99") ? "Y" : "N";
  j["HsnCd"] = l.hsn;
  j["Qty"] = qty(l.qty);
  j["Unit"] = l.uqc;
  j["UnitPrice"] = qty(g.unit_price);
  j["TotAmt"] = num(g.amount);
  j["Discount"] = num(g.discount);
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
  for (std::size_t i = 0; i < invoice.lines.size(); ++i)
    items.push_back(item(i + 1, invoice.lines[i], invoice.terms.inclusive));
  doc["ItemList"] = std::move(items);

  const compute::Tax total = detail::totals(invoice.lines);
  Json val = Json::object();
  val["AssVal"] = num(total.taxable);
  val["CgstVal"] = num(total.cgst);
  val["SgstVal"] = num(total.sgst);
  val["IgstVal"] = num(total.igst);
  // The party's amount, with the difference from the items' sums as whole
  // rupees of other charges or discount and the round off below a rupee.
  const detail::Values v = detail::values(invoice, total);
  if (!v.discount.is_zero()) val["Discount"] = num(v.discount);
  if (!v.other_charges.is_zero()) val["OthChrg"] = num(v.other_charges);
  if (!v.round_off.is_zero()) val["RndOffAmt"] = num(v.round_off);
  val["TotInvVal"] = num(v.party_amount);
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
