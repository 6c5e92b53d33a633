#pragma once
// The e-invoice document (schema version "1.1") of one return invoice, and the
// JSON number forms that it and the e-way bill share.
//
//   Outcome out = einvoice(company, invoice);
//   if (auto* doc = std::get_if<core::json::Json>(&out)) write(core::json::dump_compact(*doc));
//   else for (const std::string& p : std::get<Problems>(out)) show(p);
//
// The document is built only when every readiness check passes; otherwise the
// result is the text of every failed check, in check order. Keys are written in
// the portal's order. Amounts are JSON numbers rounded to 2 places (quantities
// to 3) with a midpoint going to the even digit; pincodes are JSON integers.
// Everything here is a pure function.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/decimal.hpp"
#include "core/json.hpp"
#include "gst/compute.hpp"
#include "gst/returns.hpp"

namespace gst::einvoice {

// The readiness problems that kept a document from being made, in the order found.
using Problems = std::vector<std::string>;

// The finished document (index 0) or the non-empty list of problems (index 1);
// the same type as the books' `engine::DocumentOutcome`.
using Outcome = std::variant<core::json::Json, Problems>;

// An amount: rounded to 2 places, midpoint to even, as a double (118 is written
// 118.0; a value that rounds to zero is 0.0, never -0.0).
core::json::Json num(const core::Decimal& amount);

// A quantity: as `num` but rounded to 3 places (1.2345 is written 1.234).
core::json::Json qty(const core::Decimal& quantity);

// The e-invoice of a sales invoice or credit note to a registered buyer.
// Checks, each adding its text when it fails: the kind is Sales or Credit
// Note; the company has a GSTIN, a 6-digit pincode, an address and a name of
// 3 characters or more; the party has a GSTIN, a 6-digit pincode, an address
// and such a name; the document number is what the portal takes
// (`check_doc_number`, its first character a letter or a digit 1-9); no
// name, address or line description holds a double quote or a backslash;
// there are lines; each line has an HSN code of at least 4 bytes.
// The invoice value is the party's amount (`detail::values`); a line's unit
// price is before tax, also on a tax-inclusive invoice.
Outcome einvoice(const core::company::Company& company, const returns::Invoice& invoice);

namespace detail {
// Exactly 6 characters, each an ASCII digit.
bool is_pincode(std::string_view pincode);
// The number of a pincode that `is_pincode`.
int64_t pin_number(std::string_view pincode);
// "05/04/2026".
std::string doc_date(core::Date d);
// Field-by-field sum of the lines' tax, exact (zeros for no lines).
compute::Tax totals(const std::vector<returns::Line>& lines);

// What an invoice's document values rest on: the amount the party owes
// (`Invoice::party_amount`, else the taxable value with the taxes it pays),
// and its difference `rest` from the taxable value with the taxes the party
// pays (none under reverse charge). `rest` splits into the whole rupees,
// other charges when positive and a discount when negative, and the round
// off below one rupee with rest's sign: rest = other_charges − discount + round_off.
struct Values {
  core::Decimal party_amount;
  core::Decimal rest;
  core::Decimal other_charges;  // ≥ 0
  core::Decimal discount;       // ≥ 0
  core::Decimal round_off;      // |round_off| < 1
};
Values values(const returns::Invoice& invoice, const compute::Tax& totals);

// The readiness problems of a document number that the e-invoice and the
// e-way bill refuse: longer than 16 characters, or holding other than ASCII
// letters, digits, "/" and "-" (after its first character when
// `first_letter_or_digit` asks that one to be a letter or a digit 1-9).
void check_doc_number(std::string_view number, bool first_letter_or_digit, std::vector<std::string>& out);
}  // namespace detail

}  // namespace gst::einvoice
