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

// The e-invoice of an outward document (`returns::is_outward`: a sales
// invoice, a credit note or a debit note raising a sale) to a registered
// buyer. Checks, each adding its text when it fails: the document is
// outward; the company has a GSTIN, a pincode of 100000 to 999999, an
// address, a legal name of 3 to 100 characters and an address of at most
// 100; the party has a GSTIN, a state, such a pincode, name and address;
// the document number is what the portal takes (`check_doc_number`, its
// first character a letter or a digit 1-9) and no other document of its
// kind in the year carries it (`Invoice::same_number`); no name, address
// or line description holds a double quote or a backslash; there are
// lines; each line has an HSN code (`is_hsn`) and a description of 3 to
// 300 characters. The invoice value is the party's amount
// (`detail::values`); a line's unit price is before tax, also on a
// tax-inclusive invoice. A note names the invoice it goes against
// (`Invoice::preceding`) in "RefDtls".
Outcome einvoice(const core::company::Company& company, const returns::Invoice& invoice);

namespace detail {
// Six ASCII digits that make a number from 100000 to 999999.
bool is_pincode(std::string_view pincode);
// Adds the problem of a pincode that is not `is_pincode`: `missing` for a
// blank one, else "{field} {pincode} must be 100000 to 999999".
void check_pincode(std::string_view field, std::string_view pincode, std::string_view missing,
                   std::vector<std::string>& out);
// Adds "{field} {text} must be {min} to {max} characters" (or "at most {max}
// characters" when `min` is 1) when the text once trimmed is shorter than
// `min` characters, or the text is longer than `max`.
void check_length(std::string_view field, std::string_view text, std::size_t min, std::size_t max,
                  std::vector<std::string>& out);
// An HSN or SAC code as both portals take it: 4, 6 or 8 ASCII digits, not all zero.
bool is_hsn(std::string_view hsn);
// Adds "{at}HSN code {hsn} must be 4, 6 or 8 digits, not all zero" for a code
// that is not `is_hsn`.
void check_hsn(std::string_view at, std::string_view hsn, std::vector<std::string>& out);
// A number the e-invoice can name as the invoice a note goes against: 2 to 16
// ASCII letters, digits, "/" and "-", the first a letter or a digit 1-9.
bool is_preceding_number(std::string_view number);

// The number of a pincode that `is_pincode`.
int64_t pin_number(std::string_view pincode);
// "05/04/2026".
std::string doc_date(core::Date d);
// Field-by-field sum of the lines' tax, exact (zeros for no lines).
compute::Tax totals(const std::vector<returns::Line>& lines);

// What an invoice's document values rest on: the amount the party owes
// (`Invoice::party_amount`, else the taxable value with the taxes it pays),
// and its difference `rest` from the taxable value with the taxes the party
// pays (none under reverse charge). With the invoice's charges read, the one
// charge below a rupee that makes the party's amount whole rupees is the
// round off, the others are other charges when positive and a discount when
// negative, and whatever of `rest` no charge books goes to the one or the
// other by its sign; without them `rest` splits into its whole rupees (the
// same way) and the round off below one rupee with rest's sign. Always
// rest = other_charges − discount + round_off.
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
