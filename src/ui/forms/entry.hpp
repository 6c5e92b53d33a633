#pragma once
// How the desktop reads what the operator types into date and amount fields,
// and how it shows amounts back. Every date and amount cell of every screen
// (forms, voucher and item entry, the period dialog) goes through these three
// pure functions, so one text means one thing everywhere.
//
//   ui::parse_date(" 1 Apr 26 ")          -> 2026-04-01
//   ui::parse_amount("1,25,000 Cr", false) -> -125000
//   ui::format_amount(-1234567.891)       -> "12,34,567.89 Cr"
//
// Errors are texts for the caller's message line.

#include <expected>
#include <string>
#include <string_view>

#include "core/date.hpp"
#include "core/decimal.hpp"

namespace ui {

// "YYYY-MM-DD" (a four-digit year, one or two digits of month and day), else
// day, month (a number or an English month name, only its first three letters
// count) and year split at "-", "/", "." and blanks; a year from 0 to 99 is
// 2000 plus it. The error is "{} is not a date (try 1-4-2026)" with the trimmed
// text quoted, whatever went wrong.
std::expected<core::Date, std::string> parse_date(std::string_view text);

// Blanks and commas ignored; an optional trailing "Dr" or "Cr" in any case
// (else the side given by `default_credit`); nothing left is zero. A credit
// amount is negative; the scale typed is kept. Errors: "{} is not an amount"
// (the text as passed, quoted) or the money error's text ("{} has more than 2
// decimal places", "{} is out of range").
std::expected<core::Decimal, std::string> parse_amount(std::string_view text, bool default_credit);

// Empty for zero; else the grouped magnitude with two decimals and " Dr" for a
// positive or " Cr" for a negative amount ("12,34,567.89 Cr").
std::string format_amount(const core::Decimal& amount);

}  // namespace ui
