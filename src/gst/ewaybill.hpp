#pragma once
// The e-way bill document of one return invoice and its transport details.
//
//   Outcome out = ewaybill(company, invoice, core::taxes::Transport{Road, 120, "mh-12 ab 1234", ""});
//
// Sales go out as a supply on the invoice (or the bill of supply) and Debit
// Notes as a purchase return on another document (the company is the sender); Credit Notes come
// in as a sales return on a delivery challan and every other kind as a
// supply (the party is the sender). The document is built only when every
// readiness check passes; otherwise the result is the text of every failed
// check, in check order. Value forms are those of the e-invoice. The total
// is what the party owes, with what it holds beyond the taxable value and the
// taxes (other charges, discount, round off) as the other value; under
// reverse charge the taxes listed on the bill are added to it.
// Everything here is a pure function.

#include <cstdint>
#include <string>
#include <string_view>

#include "core/company.hpp"
#include "core/taxes.hpp"
#include "gst/einvoice.hpp"
#include "gst/returns.hpp"

namespace gst::einvoice {

// Checks, each adding its text when it fails: the company has a GSTIN; the
// company's and the party's pincodes are 100000 to 999999 (named by the
// side they stand on, "from" or "to"); the document number is 16
// characters or fewer of letters, digits, "/" and "-"; the distance is 1 to
// 4000 km; by road, the vehicle number is 7 to 10 ASCII letters and digits;
// not every line is a service (a code of chapter 99); each line has an HSN
// code of 4, 6 or 8 digits, not all zero, and a name of at most 100
// characters. A sale or purchase of only exempt, nil-rated or non-GST lines,
// or of a company under the composition scheme, is a bill of supply
// ("BIL"). A Debit Note that raises a sale goes out as "Others" described
// as a sales debit note.
Outcome ewaybill(const core::company::Company& company, const returns::Invoice& invoice,
                 const core::taxes::Transport& transport);

namespace detail {
// The vehicle number as the document carries it: ASCII spaces and hyphens
// removed, ASCII letters upper-cased, other characters kept.
std::string vehicle_number(std::string_view entered);
// The HSN text as an unsigned number (digits after an optional "+"); 0 when
// it is not one (empty, a sign alone, another character, too large).
uint64_t hsn_number(std::string_view hsn);
}  // namespace detail

}  // namespace gst::einvoice
