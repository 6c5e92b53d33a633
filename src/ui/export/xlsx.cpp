// The spreadsheet of a report: title, subtitle, captions and one worksheet
// row per report row, amounts as numbers in the Indian grouping.
#include <xlsxwriter.h>

#include <cmath>
#include <memory>
#include <string>

#include "core/text.hpp"
#include "ui/export/export.hpp"

namespace ui::export_ {
namespace {

// Amounts in the Indian grouping: crores, then lakhs, then the rest. In the
// first two sections "\," is a literal comma, so the digits group 2-2-3.
constexpr const char* kAmountFormat = R"([>=10000000]##\,##\,##\,##0.00;[>=100000]##\,##\,##0.00;##,##0.00)";
// A signed balance: debit positive, credit negative shown without a sign, zero blank.
constexpr const char* kBalanceFormat = R"(#,##0.00 "Dr";#,##0.00 "Cr";"")";

constexpr double kLabelWidth = 40;
constexpr double kValueWidth = 18;

struct WorkbookCloser {
  void operator()(lxw_workbook* wb) const {
    if (wb) workbook_close(wb);
  }
};

double number_of(const core::Decimal& value) {
  const double d = value.to_double();
  return std::isfinite(d) ? d : 0.0;
}

}  // namespace

Result<void> xlsx(const engine::reports::ReportModel& model, const std::filesystem::path& path) {
  using engine::reports::Cell;
  using engine::reports::RowKind;
  const std::string file = path.string();
  lxw_workbook* wb = workbook_new(file.c_str());
  if (!wb) return std::unexpected(Error{core::text::lossy_utf8(file) + ": the spreadsheet cannot be created"});
  std::unique_ptr<lxw_workbook, WorkbookCloser> owner(wb);
  lxw_worksheet* sheet = workbook_add_worksheet(wb, nullptr);
  if (!sheet) return std::unexpected(Error{"the spreadsheet's worksheet cannot be added"});

  lxw_format* bold = workbook_add_format(wb);
  format_set_bold(bold);
  lxw_format* amount = workbook_add_format(wb);
  format_set_num_format(amount, kAmountFormat);
  lxw_format* bold_amount = workbook_add_format(wb);
  format_set_num_format(bold_amount, kAmountFormat);
  format_set_bold(bold_amount);
  lxw_format* balance = workbook_add_format(wb);
  format_set_num_format(balance, kBalanceFormat);

  // The first failed write is kept and ends the export after the loop, so a
  // sheet never goes out silently short of a cell.
  lxw_error failed = LXW_NO_ERROR;
  auto note = [&failed](lxw_error e) {
    if (failed == LXW_NO_ERROR && e != LXW_NO_ERROR) failed = e;
  };
  auto text = [&](lxw_row_t row, lxw_col_t col, const std::string& s, lxw_format* f) {
    note(worksheet_write_string(sheet, row, col, core::text::lossy_utf8(s).c_str(), f));
  };

  text(0, 0, model.title, bold);
  if (!model.subtitle.empty()) text(1, 0, model.subtitle, nullptr);
  for (std::size_t c = 0; c < model.columns.size(); ++c) text(3, static_cast<lxw_col_t>(c), model.columns[c], bold);

  lxw_row_t row = 4;
  for (const auto& r : model.rows) {
    const bool strong = r.kind != RowKind::Normal;
    text(row, 0, std::string(4u * r.depth, ' ') + r.label, strong ? bold : nullptr);
    for (std::size_t k = 0; k < r.cells.size(); ++k) {
      const auto col = static_cast<lxw_col_t>(k + 1);
      std::visit(
          [&](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, Cell::Text>) {
              text(row, col, c.text, nullptr);
            } else if constexpr (std::is_same_v<C, Cell::Amount>) {
              if (!c.value.is_zero())
                note(worksheet_write_number(sheet, row, col, number_of(c.value), strong ? bold_amount : amount));
            } else if constexpr (std::is_same_v<C, Cell::Balance>) {
              if (!c.value.is_zero()) note(worksheet_write_number(sheet, row, col, number_of(c.value), balance));
            } else if constexpr (std::is_same_v<C, Cell::Qty>) {
              if (!c.qty.is_zero() || c.unit.empty())
                note(worksheet_write_number(sheet, row, col, number_of(c.qty), nullptr));
            }
          },
          r.cells[k].v);
    }
    ++row;
  }

  note(worksheet_set_column(sheet, 0, 0, kLabelWidth, nullptr));
  if (model.columns.size() > 1)
    note(worksheet_set_column(sheet, 1, static_cast<lxw_col_t>(model.columns.size() - 1), kValueWidth, nullptr));
  if (failed != LXW_NO_ERROR) return std::unexpected(Error{std::string("spreadsheet: ") + lxw_strerror(failed)});

  const lxw_error saved = workbook_close(owner.release());
  if (saved != LXW_NO_ERROR) return std::unexpected(Error{core::text::lossy_utf8(file) + ": " + lxw_strerror(saved)});
  return {};
}

}  // namespace ui::export_
