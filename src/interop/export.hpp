#pragma once
// The interchange export: a company's masters and vouchers as one XML
// document, returned as text. It reads the books only through `Books`, so a
// local company file and a server company export alike, and it touches no
// file: the caller writes the text (under `file_name`).
//
//   auto xml = interop::export_::export_(*books, std::nullopt);   // books_from .. 31-12-9999
//   if (!xml) show(xml.error().text());                           // the first failing Books call
//
// The file carries every ledger opening, ledger entry, bill and cost-centre
// allocation negated (a debit negative); the import turns them back. Masters go
// out in list order (simple units before compound ones), then the vouchers
// of the period whose voucher type is known. Seeded voucher types, bank and
// TDS details, numbering details and manual numbers are not written. Whether
// an invoice's amounts include the tax, the GST terms of its item lines and
// the status of an Optional or Cancelled voucher go in elements of the
// system's own (docs/interchange.md).

#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/date.hpp"
#include "core/decimal.hpp"
#include "engine/books.hpp"

namespace interop::export_ {

// The indented writer: a line at depth d starts with d spaces and ends with a
// line feed; values are escaped, tags are not.
class W {
 public:
  void open(int depth, std::string_view tag);
  // Closes the tag by its name alone (the text up to its first blank).
  void close(int depth, std::string_view tag);
  void val(int depth, std::string_view tag, std::string_view value);
  // `val` at depth 5 with "Yes" or "No".
  void yn(std::string_view tag, bool flag);
  std::string& text() { return out_; }

 private:
  void indent(int depth) { out_.append(static_cast<std::size_t>(depth), ' '); }
  std::string out_;
};

// The value forms of the file.
std::string amount_form(const core::Decimal& d);  // "-150.50", "0.00"
std::string plain(const core::Decimal& d);        // "12.5", "18"
std::string date_form(core::Date d);              // "20260405"

// The whole document, or the first error of a `Books` call.
engine::BooksResult<std::string> export_(engine::Books& books, std::optional<std::pair<core::Date, core::Date>> period);

// The export's file name, "{}-{}.xml": every character of the company name
// mapped on its own (an ASCII letter lower-cased, a digit kept, anything else
// one "-", nothing collapsed or trimmed) and the caller's time stamp.
std::string file_name(std::string_view company_name, std::string_view stamp);

}  // namespace interop::export_
