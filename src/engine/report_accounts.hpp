#pragma once
// The account statements: the trial balance, the group summary, the ledger
// account and the day book, laid out as report models from books that the
// store has loaded. Pure; they never fail (names that cannot be resolved show
// as "?", "Group", "#id" or the empty text).
//
//   ReportModel tb = trial_balance(in, /*detailed=*/true);
//   ReportModel la = ledger_account(in, cash, vouchers, names);
//
// Vouchers come as the store lists them: every voucher dated within the
// period, in date order and by id within a date, in their current form.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"
#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "engine/report_input.hpp"
#include "engine/report_model.hpp"

namespace engine::reports {

// Each primary group (id order) with its figures, expanded into sub-groups
// and ledgers when `detailed`; then "Opening Stock", "Profit & Loss A/c" and
// "Difference in opening balances" when not zero; then "Grand Total".
ReportModel trial_balance(const Input& in, bool detailed);

// One row per sub-group of `group` and per ledger directly in it (those with
// figures), then "Grand Total" of the whole group. Title "Group Summary: {}".
ReportModel group_summary(const Input& in, core::GroupId group);

// The opening balance, one row per line of a posted voucher on the ledger
// with the running balance, and the closing balance. Vouchers of kinds that
// do not touch accounts (orders, notes, stock vouchers, memoranda) and
// optional or cancelled ones are left out. Title "Ledger: {}".
ReportModel ledger_account(const Input& in, core::LedgerId ledger, std::span<const core::voucher::Voucher> vouchers,
                           const NameLists& names);

// What a ledger account reads of a voucher: the store reads these from the
// journal's columns without decoding the voucher bodies.
struct LedgerVoucher {
  struct Line {
    core::LedgerId ledger;
    int64_t paise = 0;  // debit positive
    bool operator==(const Line&) const = default;
  };
  core::VoucherId id;
  std::string number;
  core::VoucherTypeId voucher_type;
  core::Date date;
  core::voucher::Status status = core::voucher::Status::Posted;
  std::vector<Line> lines;  // every entry line, in the voucher's order
  bool operator==(const LedgerVoucher&) const = default;
};

// The part of `v` that a ledger account reads.
LedgerVoucher ledger_voucher(const core::voucher::Voucher& v);

// The same statement from those parts, in the same order as the vouchers.
ReportModel ledger_account(const Input& in, core::LedgerId ledger, std::span<const LedgerVoucher> vouchers,
                           const NameLists& names);

// The same statement made a voucher at a time, as the store reads them: each
// voucher `add`ed in the list's order, then `finish`; a voucher's part is
// read only while it is added. `in` and `names` outlive the builder, and
// `rows` is how many rows to make room for.
//
//   LedgerAccountRows la(in, cash, names);
//   for (const LedgerVoucher& v : vouchers) la.add(v);
//   ReportModel m = std::move(la).finish();
class LedgerAccountRows {
 public:
  LedgerAccountRows(const Input& in, core::LedgerId ledger, const NameLists& names, std::size_t rows = 0);
  void add(const LedgerVoucher& v);
  ReportModel finish() &&;

 private:
  NameIndex names_;
  core::LedgerId ledger_;
  ReportModel m_;
  int64_t running_ = 0, debit_total_ = 0, credit_total_ = 0;
  // Vouchers of a day come together: the date's text is made once per day.
  std::optional<core::Date> shown_;
  std::string date_text_;
};

// One row per voucher of the list, whatever its kind and status, with its
// first line's ledger and amount (a voucher without entry lines: its party
// and the sum of its item lines, on the debit side for the sales-side kinds,
// Sales Order and Delivery Note, on the credit side for the others); a
// cancelled voucher's particulars begin "(Cancelled) "; no total.
ReportModel day_book(const core::company::Company& company, core::Date from, core::Date to,
                     std::span<const core::voucher::Voucher> vouchers, const NameLists& names);

// What a day book reads of a voucher: the store reads these from the
// journal's columns, taking from the body only the first line's amount as
// stored (with its own places).
struct DayBookVoucher {
  struct Line {
    core::LedgerId ledger;
    core::Decimal amount;  // debit positive, with the places it was stored with
    bool operator==(const Line&) const = default;
  };
  core::VoucherId id;
  std::string number;
  core::VoucherTypeId voucher_type;
  core::Date date;
  core::voucher::Status status = core::voucher::Status::Posted;
  std::optional<Line> first;  // none for a voucher without entry lines
  // A voucher without entry lines (an order, a note, a stock voucher): its
  // party, when it names one, and the sum of its item lines' amounts.
  std::optional<core::LedgerId> party;
  core::Decimal items;
  bool operator==(const DayBookVoucher&) const = default;
};

// The part of `v` that a day book reads.
DayBookVoucher day_book_voucher(const core::voucher::Voucher& v);

// JSON forms: a line is {"ledger", "amount"} (the amount's text with its
// places); a voucher {"id", "number", "voucher_type", "date", "status",
// "first", "party", "items"}, "first" and "party" null when absent (and read
// as none when null or absent), every other key required.
core::json::Json encode(const DayBookVoucher::Line& l);
core::json::Result<DayBookVoucher::Line> decode(const core::json::Json& j, core::json::As<DayBookVoucher::Line>);
core::json::Json encode(const DayBookVoucher& v);
core::json::Result<DayBookVoucher> decode(const core::json::Json& j, core::json::As<DayBookVoucher>);

// The same statement from those parts, in the same order as the vouchers.
ReportModel day_book(const core::company::Company& company, core::Date from, core::Date to,
                     std::span<const DayBookVoucher> vouchers, const NameLists& names);

// The same statement a row at a time, for a reader that makes the rows as it
// reads the vouchers (a year's list of parts is never held beside its rows):
// the statement without rows, and the row of one voucher. `day_book` is
// `day_book_frame` with `day_book_row` of each voucher in order.
ReportModel day_book_frame(const core::company::Company& company, core::Date from, core::Date to);
Row day_book_row(const DayBookVoucher& v, const NameIndex& names);
// The same row with `date_text` as its date's text (v.date.display()): the
// rows of a day book come by date, and a day's text is made once.
Row day_book_row(const DayBookVoucher& v, const NameIndex& names, std::string date_text);

// The amount a day book's row shows, debit positive (none for a cancelled
// voucher, whose row shows no figure): its first line's amount, or for a
// voucher without entry lines its item lines' sum on its party's side.
std::optional<core::Decimal> day_book_figure(const DayBookVoucher& v, const NameIndex& names);

// A day book whose rows are made when they are asked for, for a screen that
// shows a year of vouchers a page at a time: the statement without rows, the
// parts of its vouchers and the ledgers and voucher types its rows name (its
// own copies). `row(i)` equals `day_book_row` of the i-th part and `model()`
// equals `day_book` of all of them.
class DayBookRows {
 public:
  DayBookRows(ReportModel frame, std::vector<DayBookVoucher> vouchers, std::vector<core::ledger::Ledger> ledgers,
              std::vector<core::voucher::VoucherType> types);
  DayBookRows(DayBookRows&&) noexcept = default;
  DayBookRows& operator=(DayBookRows&&) noexcept = default;
  DayBookRows(const DayBookRows&) = delete;
  DayBookRows& operator=(const DayBookRows&) = delete;

  // The statement's title, subtitle and columns, without rows.
  const ReportModel& frame() const { return frame_; }
  std::size_t size() const { return vouchers_.size(); }
  const DayBookVoucher& voucher(std::size_t i) const { return vouchers_[i]; }
  Row row(std::size_t i) const { return day_book_row(vouchers_[i], names_); }
  std::optional<core::Decimal> figure(std::size_t i) const { return day_book_figure(vouchers_[i], names_); }
  ReportModel model() const;

 private:
  ReportModel frame_;
  std::vector<DayBookVoucher> vouchers_;
  // The index points into the two lists' buffers, which a move keeps.
  std::vector<core::ledger::Ledger> ledgers_;
  std::vector<core::voucher::VoucherType> types_;
  NameIndex names_;
};

}  // namespace engine::reports
