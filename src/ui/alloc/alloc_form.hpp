#pragma once
// `AllocForm`: the keyboard-driven sub-form in which the operator splits one
// line amount into bill-wise allocations (`AllocForm::bills`: rows of bill
// type, bill name, due days and amount) or cost-centre allocations
// (`AllocForm::centres`: rows of cost centre and amount). The form never talks
// to the books: its owner passes in the party's open bills and credit period,
// or the company's cost centres and categories, and receives the finished
// allocations through `alloc_event`.
//
// The form works in magnitudes: every amount typed or shown is positive. The
// sign of the owner's amount is put on each allocation only when they are
// handed back (a credit line of 500.00 gives allocations of -500.00).
//
// Keys (the form's root carries the key context "AllocForm"): Enter checks the
// cell under the cursor and moves on; Backspace on an empty cell moves back
// (and drops a blank row below the first); Up/Down move the highlight in the
// cell's filtered choices; Ctrl+A finishes; Escape cancels. Enter on the empty
// first cell of a blank row below the first finishes, and so does an amount
// that leaves nothing to allocate (bill-wise, or cost-centre with one cost
// category).
//
// Events: `alloc_event` carries `AllocEvent::Bills`, `AllocEvent::Centres` or
// `AllocEvent::Cancelled`. It is delivered after the handler that raised it
// returns (queued), so the owner may drop the form on it (with deleteLater).
// The form never closes or clears itself: a refused finish leaves the rows,
// the cursor and the message in place.
//
//   auto* form = ui::alloc::AllocForm::bills("Acme Traders", line_amount, open_bills, credit_days, line.bills);
//   QObject::connect(form, &ui::alloc::AllocForm::alloc_event, owner,
//                    [](const ui::alloc::AllocEvent& e) { if (auto* b = e.bills()) ...; });
//   layout->addWidget(form);
//   form->focus_current();  // once the form is shown

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <QWidget>

#include "core/cost.hpp"
#include "core/decimal.hpp"
#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "engine/open_bill.hpp"

class QLabel;

namespace ui {

class Cell;
class ChoiceList;

namespace alloc {

// The labels of the four bill kinds, in `BillKind` order (the order of the
// type choice list).
inline constexpr std::array<std::string_view, 4> kBillKindLabels = {"New Ref", "Agst Ref", "Advance", "On Account"};

// Renames the New Ref allocations named `from` to `to` (an invoice's own bill,
// named by the number its screen showed, when the voucher is saved under
// another); answers whether any was.
bool rename_new_ref(std::vector<core::voucher::BillAlloc>& bills, std::string_view from, std::string_view to);

// The label of `kind` ("New Ref", "Agst Ref", "Advance", "On Account").
std::string_view label_of(core::voucher::BillKind kind);
// The kind whose label equals `text` exactly (case and blanks count), or none.
std::optional<core::voucher::BillKind> kind_of(std::string_view text);

// The form's hint line.
inline constexpr std::string_view kAllocHint =
    "Enter next \u00b7 empty row ends \u00b7 Backspace on empty back \u00b7 Ctrl+A done \u00b7 Esc cancel";

// What the form works on, chosen by its constructor.
struct Mode {
  // Bill-wise: the party's open bills as the books report them (in the order
  // given) and the party's default credit period.
  struct Bills {
    std::vector<engine::OpenBill> open_bills;
    std::optional<uint16_t> credit_days;
    // An invoice's own bill: its first row starts as New Ref of this name.
    std::optional<std::string> new_ref;
  };
  // Cost-centre: the company's cost centres and cost categories.
  struct Centres {
    std::vector<core::cost::CostCentre> centres;
    std::vector<core::cost::CostCategory> categories;
  };
  std::variant<Bills, Centres> what;

  const Bills* bills() const { return std::get_if<Bills>(&what); }
  const Centres* centres() const { return std::get_if<Centres>(&what); }
};

// One row of the form: four single-line cells, always in this order.
// Bill-wise: type, name, due days, amount. Cost-centre: unused (empty),
// cost centre name, unused (empty), amount.
struct Row {
  static constexpr std::size_t kType = 0, kName = 1, kDue = 2, kAmount = 3;
  std::array<Cell*, 4> cells{};
  QWidget* line = nullptr;  // the row's line widget holding the cells
};

// The form's only event.
struct AllocEvent {
  struct Bills {
    std::vector<core::voucher::BillAlloc> bills;
  };
  struct Centres {
    std::vector<core::voucher::CentreAlloc> centres;
  };
  struct Cancelled {};
  std::variant<Bills, Centres, Cancelled> what;

  bool cancelled() const { return std::holds_alternative<Cancelled>(what); }
  // The finished bill-wise allocations, or null.
  const std::vector<core::voucher::BillAlloc>* bills() const {
    const auto* b = std::get_if<Bills>(&what);
    return b ? &b->bills : nullptr;
  }
  // The finished cost-centre allocations, or null.
  const std::vector<core::voucher::CentreAlloc>* centres() const {
    const auto* c = std::get_if<Centres>(&what);
    return c ? &c->centres : nullptr;
  }
};

// The choices of one cell: the list's title ("Bill types", "Pending bills",
// "Cost centres"), the item texts and their details (empty, or one per item).
struct Choices {
  std::string title;
  std::vector<std::string> items;
  std::vector<std::string> details;
};

class AllocForm : public QWidget {
  Q_OBJECT

 public:
  // A bill-wise form for the party `title` ("Bill-wise details for {title}").
  // `amount` is the signed line amount; `open_bills` what the books report as
  // the party's open bills; `credit_days` its default credit period;
  // `existing` the line's current allocations (shown as rows; no empty row is
  // added when there are any). The form is owned by `parent` (or the caller).
  // Without allocations the first row starts as Agst Ref when the party has
  // open bills, else as New Ref; given `new_ref` (a Sales or Purchase
  // invoice's number), it starts as New Ref of that name.
  static AllocForm* bills(std::string title, core::Decimal amount, std::vector<engine::OpenBill> open_bills,
                          std::optional<uint16_t> credit_days, const std::vector<core::voucher::BillAlloc>& existing,
                          QWidget* parent = nullptr, std::optional<std::string> new_ref = std::nullopt);
  // A cost-centre form for the ledger `title` ("Cost centres for {title}").
  // An allocation whose centre is not in `centres` shows an empty name.
  static AllocForm* centres(std::string title, core::Decimal amount, std::vector<core::cost::CostCentre> centres,
                            std::vector<core::cost::CostCategory> categories,
                            const std::vector<core::voucher::CentreAlloc>& existing, QWidget* parent = nullptr);
  ~AllocForm() override;

  const Mode& mode() const { return mode_; }
  bool bill_wise() const { return mode_.bills() != nullptr; }
  const std::string& title() const { return title_; }
  // "Bill-wise details for {}" or "Cost centres for {}".
  const std::string& heading() const { return heading_; }
  const core::Decimal& amount() const { return amount_; }

  // The cursor and the highlight in the cursor cell's filtered choices.
  std::size_t row() const { return row_; }
  std::size_t col() const { return col_; }
  std::size_t highlight() const { return highlight_; }
  const std::optional<std::string>& message() const { return message_; }

  std::size_t row_count() const { return rows_.size(); }
  // The cell at row `r`, column `c` (0 to 3), or null when out of range.
  Cell* cell(std::size_t r, std::size_t c) const;
  // The whole text of that cell (empty when out of range).
  std::string text(std::size_t r, std::size_t c) const;

  // The choices of the cell at (r, c), or none when it has none.
  std::optional<Choices> choices(std::size_t r, std::size_t c) const;
  // The positions into the cursor cell's choice items matching its text, best
  // first; empty when it has no choices.
  std::vector<std::size_t> matches() const;

  // Derived values.
  // The kind of row `r` by its type cell's full text; none when unknown.
  std::optional<core::voucher::BillKind> kind_of_row(std::size_t r) const;
  // The amount cell read as an amount (magnitude expected); zero when it does not parse.
  core::Decimal row_amount(std::size_t r) const;
  // Name and amount cells both empty after trimming.
  bool row_is_blank(std::size_t r) const;
  // Cost-centre mode: the first centre named exactly as row `r`'s name cell.
  const core::cost::CostCentre* centre_of(std::size_t r) const;
  // The magnitude of the amount minus the sum of row amounts, leaving out
  // row `leave_out` and, given a category, counting only rows whose centre
  // belongs to it. Can be negative.
  core::Decimal remaining(std::optional<std::size_t> leave_out = std::nullopt,
                          std::optional<core::CostCategoryId> category = std::nullopt) const;

  // What the form shows: "Up to {} {}", "Remaining: {}".
  std::string up_to_text() const;
  std::string remaining_text() const;

  // Gives the keyboard to the cell under the cursor (the owner calls it when
  // the form is shown or its screen comes back to the top).
  void focus_current();

  // Finishes: checks the rows and emits `Bills`/`Centres`, or shows why not.
  void finish();

 signals:
  void alloc_event(const ui::alloc::AllocEvent& event);

 private:
  AllocForm(std::string title, core::Decimal amount, Mode mode, QWidget* parent);

  void start();
  void push_row(std::array<std::string, 4> texts);
  void remove_row(std::size_t r);
  void on_enter();
  void on_backspace();
  void on_escape();
  void move_choice(bool down);
  void move_to(std::size_t r, std::size_t c);
  void go_to_amount();
  void next_after_name_or_type();
  void enter_amount();
  void append_default_row();
  std::size_t first_col() const;
  void show_message(std::string text);
  void post(AllocEvent event);
  void refresh();

  std::string title_;
  std::string heading_;
  core::Decimal amount_;
  Mode mode_;
  std::vector<Row> rows_;
  std::size_t row_ = 0;
  std::size_t col_ = 0;
  std::size_t highlight_ = 0;
  std::optional<std::string> message_;

  QWidget* rows_box_ = nullptr;
  QLabel* heading_label_ = nullptr;
  QLabel* up_to_label_ = nullptr;
  std::array<QLabel*, 4> captions_{};
  QLabel* remaining_label_ = nullptr;
  QLabel* message_label_ = nullptr;
  QLabel* hint_label_ = nullptr;
  ChoiceList* choice_list_ = nullptr;
};

}  // namespace alloc
}  // namespace ui

Q_DECLARE_METATYPE(ui::alloc::AllocEvent)
