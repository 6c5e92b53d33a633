/*
 * Turns one return invoice into the e-invoice JSON, or into the list of all the reasons why it
 * cannot be made. The entry point runs the readiness checks first and builds the document when
 * they find nothing; the builder reads optional fields without testing them and so depends on that
 * order. Items and totals come from the same line figures, and the difference between their sum
 * and what the party owes is spread over other charges, discount and round off so that the invoice
 * value ties. No state is kept between calls.
 */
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

// Goes through the returns' own number form, so that an amount is rounded and written the same way
// in both.
Json num(const Decimal& amount) { return returns::num(amount); }

Json qty(const Decimal& quantity) {
  // A midpoint goes to the even digit, so 1.2355 becomes 1.236. A small negative such as -0.0004
  // becomes zero here, which is why the zero test comes after the rounding and not before it.
  const Decimal r = quantity.round_dp(3, core::Rounding::HalfEven);
  if (r.is_zero()) return Json(0.0);  // never -0.0
  return Json(r.to_double());
}

namespace detail {

// The length is tested first, so front() is not reached on an empty text. Six digits without a
// leading zero are exactly the numbers from 100000 to 999999.
bool is_pincode(std::string_view pincode) {
  if (pincode.size() != 6 || pincode.front() == '0') return false;
  for (char c : pincode)
    if (c < '0' || c > '9') return false;
  return true;
}

// Reads the digits from the left, so "560001" runs 5, 56, 560 and on to 560001. Nothing is checked
// here: the text must have passed is_pincode, or a stray character would be added in as if it were
// a digit.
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

// The line figures are added as they stand, with no further rounding, so the document's totals
// equal the sums of its items.
compute::Tax totals(const std::vector<Line>& lines) {
  compute::Tax t = compute::zero_tax();
  for (const Line& l : lines) t += l.tax;
  return t;
}

// Example without charges: the items come to 1180.40 and the party owes 1200.00, so rest is 19.60,
// split into 19 of other charges and 0.60 of round off. A rest of -2.25 gives a discount of 2 and
// a round off of -0.25. With charges read, items of 117.60 and one charge of 0.40 make 118.00, and
// the 0.40 is the round off.
Values values(const Invoice& invoice, const compute::Tax& totals) {
  // Under reverse charge the party does not pay the tax to the seller, so the amount owed is
  // compared with the taxable value alone.
  const Decimal owed_base = invoice.terms.reverse_charge ? totals.taxable : totals.gross();
  Values v;
  // Without a party amount the owed sum takes its place, which makes rest zero.
  v.party_amount = invoice.party_amount.value_or(owed_base);
  v.rest = compute::detail::exact(v.party_amount.checked_sub(owed_base));
  // Adds instead of assigning, because several charges and the final remainder can fall into the
  // same field.
  auto add_to = [](Decimal& into, const Decimal& d) { into = core::exact_add(into, d); };
  // What is not booked as a charge: whole rupees and a round off below one.
  auto split = [&](const Decimal& rest) {
    const Decimal whole = rest.trunc();
    add_to(v.round_off, compute::detail::exact(rest.checked_sub(whole)));
    if (whole.is_negative()) add_to(v.discount, -whole);
    else add_to(v.other_charges, whole);
  };
  // Absent charges and an empty list are different cases. When they are absent, rest is split into
  // rupees and paise; with an empty list nothing is booked, so the whole of rest, paise included,
  // ends up as other charges or discount.
  if (!invoice.charges) {
    split(v.rest);
    return v;
  }
  // The one charge below a rupee that makes the party's amount whole rupees
  // is the round off; the others are charges or discounts by their sign.
  const std::vector<Decimal>& charges = *invoice.charges;
  std::optional<std::size_t> round_at;
  // A round off is looked for only when the party's amount is whole rupees. The search stops at
  // the first non-zero charge below a rupee, so a second small charge is treated as an ordinary
  // one.
  if (v.party_amount.trunc() == v.party_amount)
    for (std::size_t i = 0; i < charges.size() && !round_at; ++i)
      if (!charges[i].is_zero() && charges[i].abs() < Decimal(1, 0)) round_at = i;
  Decimal booked;
  for (std::size_t i = 0; i < charges.size(); ++i) {
    const Decimal& c = charges[i];
    add_to(booked, c);
    // An empty optional equals no index, so when no round off was found every charge falls to the
    // sign tests below.
    if (round_at == i) add_to(v.round_off, c);
    else if (c.is_negative()) add_to(v.discount, -c);
    else add_to(v.other_charges, c);
  }
  // Whatever else the party's amount holds (a cess ledger, say), so that the
  // total still ties.
  const Decimal left = compute::detail::exact(v.rest.checked_sub(booked));
  if (left.is_negative()) add_to(v.discount, -left);
  else add_to(v.other_charges, left);
  return v;
}

bool is_pincode(std::string_view pincode);

// The pincode is not trimmed, so one with a space around it is reported as malformed and not as
// missing.
void check_pincode(std::string_view field, std::string_view pincode, std::string_view missing,
                   std::vector<std::string>& out) {
  if (core::text::is_blank(pincode)) out.emplace_back(missing);
  else if (!is_pincode(pincode))
    out.push_back(std::string(field) + " " + std::string(pincode) + " must be 100000 to 999999");
}

void check_length(std::string_view field, std::string_view text, std::size_t min, std::size_t max,
                  std::vector<std::string>& out) {
  // Lengths are counted in characters, not bytes. The minimum looks at the trimmed text, so
  // padding cannot make "ab" long enough for 3, while the maximum counts the padding too, because
  // the text is written out untrimmed.
  const std::size_t n = core::text::char_count(text);
  if (core::text::char_count(core::text::trim(text)) >= min && n <= max) return;
  const std::string limit = min <= 1 ? "at most " + std::to_string(max) + " characters"
                                     : std::to_string(min) + " to " + std::to_string(max) + " characters";
  out.push_back(std::string(field) + " " + std::string(text) + " must be " + limit);
}

// "0101" passes, while "0000" has a valid length and valid digits but fails for want of a non-zero
// one.
bool is_hsn(std::string_view hsn) {
  if (hsn.size() != 4 && hsn.size() != 6 && hsn.size() != 8) return false;
  bool nonzero = false;
  for (char c : hsn) {
    if (c < '0' || c > '9') return false;
    nonzero = nonzero || c != '0';
  }
  return nonzero;
}

void check_hsn(std::string_view at, std::string_view hsn, std::vector<std::string>& out) {
  if (!is_hsn(hsn))
    out.push_back(std::string(at) + "HSN code " + std::string(hsn) + " must be 4, 6 or 8 digits, not all zero");
}

// The minimum of 2 is tested first, so both front() and substr(1) have something to read. Bytes of
// a non-ASCII letter lie outside all the ranges and fail.
bool is_preceding_number(std::string_view number) {
  if (number.size() < 2 || number.size() > 16) return false;
  const char first = number.front();
  if (!((first >= '1' && first <= '9') || (first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z')))
    return false;
  for (char c : number.substr(1))
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '/' || c == '-'))
      return false;
  return true;
}

// The checks are independent, so one number can add several problems. An empty number is a problem
// only when first_letter_or_digit is set.
void check_doc_number(std::string_view number, bool first_letter_or_digit, std::vector<std::string>& out) {
  auto letter_or_digit = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
  };
  std::string_view rest = number;
  if (first_letter_or_digit) {
    if (number.empty() || !letter_or_digit(number.front()) || number.front() == '0')
      out.emplace_back("document number must begin with a letter or a digit 1-9");
    // The first character has been judged by the stricter rule above and is taken off here, so
    // that "/12" is not reported a second time by a looser one.
    if (!rest.empty()) rest.remove_prefix(1);
  }
  if (core::text::char_count(number) > 16) out.emplace_back("document number is longer than 16 characters");
  for (char c : rest)
    if (!letter_or_digit(c) && c != '/' && c != '-') {
      out.emplace_back("document number may hold only letters, digits, / and -");
      // One bad character is enough; going on would repeat the same message for each further one.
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

// The portal's free texts take neither a double quote nor a backslash.
bool has_quote_or_backslash(std::string_view text) { return text.find_first_of("\"\\") != std::string_view::npos; }

// The message names the field but does not quote the text.
void check_text(std::string_view field, std::string_view text, Problems& out) {
  if (has_quote_or_backslash(text)) out.push_back(std::string(field) + " holds a double quote or a backslash");
}

// The document's party texts within the schema's lengths (in characters).
void check_party(std::string_view side, const std::string& name, const std::string& address, std::size_t place_max,
                 std::string_view place, Problems& out) {
  detail::check_length(std::string(side) + " legal name", name, 3, 100, out);
  // Skipped for an address that has_address turns down, since the caller reports that one as
  // missing and a second problem would say the same.
  if (has_address(address)) detail::check_length(std::string(side) + " address", address, 1, 100, out);
  // An empty place stands for a state that is not known, which readiness reports by itself.
  if (!place.empty()) detail::check_length(std::string(side) + " place", place, 3, place_max, out);
}

// Runs through all the checks without returning early, so that the user can mend everything in one
// go. An empty result is what document() relies on for the company's GSTIN, the party with its
// GSTIN, and both pincodes; dropping one of those checks would let it read an empty optional.
Problems readiness(const core::company::Company& company, const Invoice& invoice) {
  Problems out;
  if (!returns::is_outward(invoice))
    out.push_back(std::string(core::voucher::display_name(invoice.kind)) +
                  " is not an outward document for e-invoicing");
  if (!company.gstin) out.emplace_back("the company has no GSTIN");
  detail::check_pincode("seller pincode", company.pincode, "the company's pincode is missing (Company Details)", out);
  if (!has_address(company.address)) out.emplace_back("the company's address is missing (Company Details)");
  check_party("seller", company.name, company.address, 50, company.state.name(), out);

  // A null pointer stands for an invoice without a party, so the tests below must look at it
  // before any field.
  const returns::Party* party = invoice.party ? &*invoice.party : nullptr;
  if (!party || !party->gstin) out.emplace_back("e-invoices are for registered buyers (B2B): the party has no GSTIN");
  // Without a party the empty text is reported as a missing pincode, so no separate case is
  // needed.
  detail::check_pincode("buyer pincode", party ? std::string_view(party->pincode) : std::string_view(),
                        "the party's pincode is missing (ledger)", out);
  if (!party || !has_address(party->address)) out.emplace_back("the party's address is missing (ledger)");
  // Asked only of a party with a GSTIN; without one the message above has already refused the
  // invoice.
  if (party && party->gstin && !party->state) out.emplace_back("the party's state is missing (ledger)");
  if (party)
    check_party("buyer", party->name, party->address, 100, party->state ? party->state->name() : std::string_view(),
                out);

  detail::check_doc_number(invoice.number, true, out);
  if (!invoice.same_number.empty())
    out.push_back("document number " + invoice.number + " is already used by " +
                  returns::uses_text(invoice.same_number));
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
      // Lines are counted from 1, which matches the serial number that item() writes.
      const std::string at = "line " + std::to_string(i + 1) + ": ";
      if (l.hsn.empty()) out.push_back(at + l.description + " has no HSN code (4+ digits)");
      else detail::check_hsn(at, l.hsn, out);
      detail::check_length(at + "description", l.description, 3, 300, out);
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

// Example of an inclusive line: 2 pieces at 118 less a discount of 23.60 come to 212.40, of which
// 180.00 is taxable. The discount before tax is 23.60 × 180.00 / 212.40 = 20.00, the gross amount
// 200.00 and the unit price 100.
Gross gross_of(const Line& l, bool inclusive) {
  if (!inclusive) return Gross{l.rate, compute::detail::exact(l.tax.taxable.checked_add(l.discount)), l.discount};
  const Decimal with_tax = l.tax.gross();
  Decimal discount = l.discount;
  Decimal unit = l.rate;
  // A line that comes to zero has no proportion to work with and would divide by zero, so its
  // entered rate and discount are kept.
  if (!with_tax.is_zero()) {
    // Multiplies before dividing, so that the division's inexact result is not multiplied up.
    // Rounding to paise here makes the gross amount below differ from the taxable value by exactly
    // the discount that is written.
    discount = core::money::round_paise(
        compute::detail::exact(compute::detail::exact(l.discount.checked_mul(l.tax.taxable)).checked_div(with_tax)));
    unit = compute::detail::exact(compute::detail::exact(l.rate.checked_mul(l.tax.taxable)).checked_div(with_tax));
  }
  const Decimal amount = compute::detail::exact(l.tax.taxable.checked_add(discount));
  // Worked back from the gross amount, which has the rounded discount in it, so that price times
  // quantity ties to it. The price scaled from the rate remains for a line with no quantity.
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
  // Unit prices take the form of quantities, for their 3 places instead of 2.
  j["UnitPrice"] = qty(g.unit_price);
  j["TotAmt"] = num(g.amount);
  j["Discount"] = num(g.discount);
  j["AssAmt"] = num(l.tax.taxable);
  // An exempt, nil-rated or non-GST line may still carry a rate such as 18; it is written as 0 to
  // agree with its zero tax.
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
  // Any kind other than the two notes is written as an invoice; readiness has already refused the
  // documents that are not outward.
  dtls["Typ"] = invoice.kind == BaseKind::CreditNote ? "CRN" : invoice.kind == BaseKind::DebitNote ? "DBN" : "INV";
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
  // The place of supply comes from the invoice's terms and Stcd from the party's own state, so the
  // two can differ.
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
  // The three parts are left out when zero. Items of 117.60 against 118.00 owed give a RndOffAmt
  // of 0.4 and neither of the other two.
  if (!v.discount.is_zero()) val["Discount"] = num(v.discount);
  if (!v.other_charges.is_zero()) val["OthChrg"] = num(v.other_charges);
  if (!v.round_off.is_zero()) val["RndOffAmt"] = num(v.round_off);
  // What the party owes, not the sum of the items: under reverse charge 1000.00 with 180.00 of
  // IGST gives 1000.00 when no party amount is set.
  val["TotInvVal"] = num(v.party_amount);
  doc["ValDtls"] = std::move(val);

  // The invoice a note goes against, when the schema can name it (2 to 16
  // characters, the first a letter or a digit 1-9).
  if (invoice.preceding && detail::is_preceding_number(invoice.preceding->number)) {
    // A number that does not fit is no readiness problem: the note is still made, without RefDtls.
    Json prec = Json::object();
    prec["InvNo"] = invoice.preceding->number;
    prec["InvDt"] = detail::doc_date(invoice.preceding->date);
    Json ref = Json::object();
    ref["PrecDocDtls"] = Json::array({std::move(prec)});
    doc["RefDtls"] = std::move(ref);
  }
  return doc;
}

}  // namespace

// The checks have to come first, because document() takes their result for granted.
Outcome einvoice(const core::company::Company& company, const Invoice& invoice) {
  Problems problems = readiness(company, invoice);
  // The alternative is named by its index, 1 for problems and 0 for the document, so that no
  // conversion between a list of texts and a Json value can choose it.
  if (!problems.empty()) return Outcome(std::in_place_index<1>, std::move(problems));
  return Outcome(std::in_place_index<0>, document(company, invoice));
}

}  // namespace gst::einvoice
