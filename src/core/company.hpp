#pragma once
// The company record: who keeps the books, when the financial year starts and
// from which date the books are kept, which features are switched on, the GST
// scheme and the print settings of invoices. It also answers the calendar
// questions of the books: which financial year a date falls in and when the
// next one starts.

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/date.hpp"
#include "core/json.hpp"
#include "core/tax_id.hpp"
#include "core/taxes.hpp"
#include "core/validation.hpp"

namespace core::company {

// The feature switches of a company.
struct Features {
  bool inventory = false;     // stock items and item lines
  bool gst = false;           // GST on invoices
  bool tds = false;           // TDS on payments
  bool cost_centres = false;  // cost-centre allocations
  bool multi_currency = false;
  bool bill_wise = false;  // bill-by-bill details of party balances
  friend bool operator==(const Features&, const Features&) = default;
};

// What printed invoices carry.
struct PrintSettings {
  std::string terms;         // the invoice terms, one text with the terms on lines separated by "\n"
  std::string bank_details;  // printed on invoices as the bank details
  uint8_t copies = 0;        // number of invoice copies
  friend bool operator==(const PrintSettings&, const PrintSettings&) = default;
};

struct Company {
  std::string name;
  std::string mailing_name;
  std::string address;
  tax_id::StateCode state;
  std::string pincode;  // empty or exactly 6 ASCII digits
  std::optional<tax_id::Gstin> gstin;
  std::optional<tax_id::Pan> pan;
  Date fy_start;    // first day of the first financial year; every year starts on its day and month
  Date books_from;  // first date of the books, within the first financial year
  Features features;
  taxes::GstScheme gst_scheme = taxes::GstScheme::Regular;
  PrintSettings print;

  // A new company named `name` (also its mailing name) in `state`, whose books
  // start on 1 April of `year`: inventory, GST and bill-wise on, the other
  // switches off, scheme Regular, no GSTIN or PAN, empty address, pincode and
  // print settings. A year outside 1..9999 is taken as the nearest of them.
  static Company new_(std::string name, tax_id::StateCode state, int year);

  // The first failing check, in this order: name, fy_start (never 29 February),
  // books_from (within the first financial year), gstin (its state is the
  // company's), pan (matches the GSTIN), pincode.
  std::expected<void, ValidationError> validate() const;

  // The first day of the financial year that contains `d` (the years extend
  // backwards before `fy_start` too).
  Date fy_containing(Date d) const;

  // The first day of the financial year after the one starting on `start`: the
  // same day and month one year later. Only meaningful for a company that
  // passed `validate`.
  Date fy_start_of_next(Date start) const;

  friend bool operator==(const Company&, const Company&) = default;
};

// The reason given when a financial year would start on 29 February.
inline constexpr std::string_view kLeapDayStart = "a financial year cannot start on 29 February";

// JSON forms. Company: "name", "mailing_name", "address", "state", "pincode",
// "gstin", "pan", "fy_start", "books_from", "features", "gst_scheme", "print"
// (absent GSTIN and PAN written as null). A reader requires the first five,
// "fy_start", "books_from" and "features"; a missing or null "gstin", "pan",
// "gst_scheme" or "print" means none, Regular and the empty print settings.
// Features and PrintSettings require all their keys.
json::Json encode(const Features& f);
json::Result<Features> decode(const json::Json& j, json::As<Features>);
json::Json encode(const PrintSettings& p);
json::Result<PrintSettings> decode(const json::Json& j, json::As<PrintSettings>);
json::Json encode(const Company& c);
json::Result<Company> decode(const json::Json& j, json::As<Company>);

}  // namespace core::company
