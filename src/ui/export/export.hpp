#pragma once
// Every file that leaves the desktop from a report or a printed voucher, and
// the rule that names them. All of them go to one folder the caller passes in
// (the "exports" folder of the data directory), created with its parents on
// first use.
//
//   auto csv = ui::export_::write_all(model, exports);        // x-T.csv, x-T.json, x-T.xlsx
//   auto pdf = ui::export_::write_pdf(exports, title, bytes); // x-T.pdf, then opened
//
// T is the local time of writing, "%Y%m%d-%H%M%S"; a second file of the same
// title within one second replaces the first. Errors are one value with a
// display text (the file-system, spreadsheet or books error's own text).
//
// A written PDF is opened with "xdg-open" unless QUORVANTIS_NO_OPEN is set (to
// any value, the empty one included). The path goes to the opener as one argv
// element, never through a shell, and the opener is reaped by a waiting
// thread, so no zombie is left behind; a failure to start it is ignored.

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "engine/books.hpp"
#include "engine/report_model.hpp"

namespace ui::export_ {

struct Error {
  std::string text;
};

template <class T>
using Result = std::expected<T, Error>;

// The file-name slug of a title: ASCII letters lower-cased and digits kept,
// every other character a separator, the pieces joined with single "-"
// ("Profit & Loss A/c" -> "profit-loss-a-c"); may be empty.
std::string slug(std::string_view text);

// The local time now as "%Y%m%d-%H%M%S".
std::string stamp_now();

// Writes the CSV, JSON and XLSX files of `model` into `folder` (in that
// order; the first failure stops and what was written stays) and returns the
// CSV file's path.
Result<std::filesystem::path> write_all(const engine::reports::ReportModel& model, const std::filesystem::path& folder);

// The spreadsheet of `model` at `path`, replacing any file there.
Result<void> xlsx(const engine::reports::ReportModel& model, const std::filesystem::path& path);

// Stores `bytes` as "{slug(title)}-T.pdf" in `folder`, starts the opener on it
// (see above) and returns its path. Nothing is opened when the write fails.
Result<std::filesystem::path> write_pdf(const std::filesystem::path& folder, std::string_view title,
                                        std::string_view bytes);

// A line for the report view's message line; `error` set means a failure.
struct Message {
  std::string text;
  bool error = false;
};

// The report view's Export: the three files of `model`, and for a GSTR-1 or
// GSTR-3B request the portal JSON beside them (asked of `books` before any
// file is written). The portal file is of one return period: for a period
// whose from and to dates are not in one calendar month the books are not
// asked, and the notice says "Exported CSV, Excel and JSON to {} · portal
// file not written: choose one month (Alt+F2)".
Message export_report(const engine::reports::ReportModel& model, const engine::reports::ReportRequest& request,
                      engine::Books& books, const std::filesystem::path& folder);

// The report view's Print: the report laid out as A4 pages with the company's
// name (empty when it cannot be read) and stored with write_pdf.
Message print_report(const engine::reports::ReportModel& model, engine::Books& books,
                     const std::filesystem::path& folder);

}  // namespace ui::export_
