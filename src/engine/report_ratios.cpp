#include "engine/report_ratios.hpp"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "core/money.hpp"
#include "engine/report_final.hpp"
#include "engine/report_rows.hpp"

namespace engine::reports {

namespace {

using core::group::Group;
using core::group::Nature;
using core::ledger::Ledger;

constexpr std::string_view kNoValue = "\u2014";  // shown for a zero denominator

// The closing balance of the first seeded group named exactly `name`, or 0
// when there is none.
int64_t seeded_closing(const InputIndex& ix, std::string_view name) {
  for (const Group& g : ix.input().groups)
    if (g.seeded && g.name == name) return ix.group_figures(g.id).closing();
  return 0;
}

// The quotient written with `decimals` fixed places and then `suffix`
// ("2.00 : 1"): rounded to the nearest, an exact half to the even digit, no
// grouping, "-" when negative. An exact zero shows without a sign.
std::string fixed(double value, int decimals, std::string_view suffix) {
  value += 0.0;  // turns -0.0 into 0.0
  const int n = std::snprintf(nullptr, 0, "%.*f", decimals, value);
  std::string text(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::snprintf(text.data(), text.size() + 1, "%.*f", decimals, value);
  text += suffix;
  return text;
}

Row value_row(std::string label, int64_t paise) {
  return Row{1, std::move(label), {Cell::of_text(core::money::fmt_inr(rupees(paise)))}, std::nullopt, RowKind::Normal};
}

// numerator * factor / denominator written with its template, or "—" when the
// denominator is zero.
Row ratio_row(std::string label, int64_t numerator, double factor, int64_t denominator, int decimals,
              std::string_view suffix) {
  std::string text =
      denominator == 0
          ? std::string(kNoValue)
          : fixed(static_cast<double>(numerator) * factor / static_cast<double>(denominator), decimals, suffix);
  return Row{1, std::move(label), {Cell::of_text(std::move(text))}, std::nullopt, RowKind::Normal};
}

}  // namespace

ReportModel ratios(const Input& in) {
  const InputIndex ix(in);
  const int64_t current_assets = seeded_closing(ix, "Current Assets");
  const int64_t current_liabilities = -seeded_closing(ix, "Current Liabilities");
  const int64_t loans = -seeded_closing(ix, "Loans (Liability)");
  const int64_t capital = -seeded_closing(ix, "Capital Account");
  const int64_t debtors = seeded_closing(ix, "Sundry Debtors");
  const int64_t creditors = -seeded_closing(ix, "Sundry Creditors");
  const int64_t cash_bank = seeded_closing(ix, "Cash-in-Hand") + seeded_closing(ix, "Bank Accounts");

  int64_t sales = 0;
  int64_t gross_pl = 0;
  for (const Group& g : in.groups) {
    if (g.parent) continue;
    if (g.name == "Sales Accounts") sales -= pl_group_amount(ix, g.id);
    if (g.affects_gross_profit) gross_pl += pl_group_amount(ix, g.id);
  }
  const int64_t closing_stock = in.stock.at_end;
  const int64_t net = net_profit(ix);
  const int64_t gross = in.stock.at_end - in.stock.at_start - gross_pl;
  // The capital plus the profit accumulated since the books began: the
  // Balance Sheet's capital and "Profit & Loss A/c" together.
  const int64_t equity = capital + accumulated_profit(ix);
  const int64_t days = in.from.days_until(in.to) + 1;
  const int64_t current = current_assets + closing_stock;

  ReportModel m{"Ratio Analysis", in.subtitle(), {"Particulars", "Value"}, {}};
  auto& rows = m.rows;
  rows.push_back(heading("Principal groups", 1));
  rows.push_back(
      value_row("Working capital (current assets \u2212 current liabilities)", current - current_liabilities));
  rows.push_back(value_row("Cash and bank balances", cash_bank));
  rows.push_back(value_row("Sundry debtors", debtors));
  rows.push_back(value_row("Sundry creditors", creditors));
  rows.push_back(value_row("Sales", sales));
  rows.push_back(value_row("Closing stock", closing_stock));
  rows.push_back(value_row("Net profit", net));

  rows.push_back(heading("Ratios", 1));
  rows.push_back(ratio_row("Current ratio", current, 1.0, current_liabilities, 2, " : 1"));
  rows.push_back(ratio_row("Quick ratio", current_assets, 1.0, current_liabilities, 2, " : 1"));
  rows.push_back(ratio_row("Debt / equity", loans, 1.0, equity, 2, " : 1"));
  rows.push_back(ratio_row("Gross profit %", gross, 100.0, sales, 2, " %"));
  rows.push_back(ratio_row("Net profit %", net, 100.0, sales, 2, " %"));
  rows.push_back(ratio_row("Operating cost %", sales - net, 100.0, sales, 2, " %"));
  rows.push_back(ratio_row("Receivable turnover (days)", debtors, static_cast<double>(days), sales, 0, " days"));
  rows.push_back(ratio_row("Return on investment %", net, 100.0, equity, 2, " %"));
  rows.push_back(ratio_row("Stock turnover", sales, 1.0, closing_stock, 2, " times"));
  return m;
}

}  // namespace engine::reports
