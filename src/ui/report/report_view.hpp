#pragma once
// `ReportView`: the screen that shows one statement of the books as a
// keyboard-driven table, with drill-down and a way back, a period form, the
// condensed or detailed form of a statement, printing and export.
//
// State: the books handle, the shown `request` and its `model` (shared with
// the table's `ReportTable`, never copied), `history` (the requests left
// behind by drilling, each with the row drilled on), the exports folder, the
// message line (text and error flag) and the period form while it is open.
// The workspace computes the first model and builds the view around it; every
// later `report` call is the view's own.
//
//   auto* view = new ui::report::ReportView(books, actor, std::move(model), request, exports);
//   connect(view, &ReportView::report_event, ...);   // OpenVoucher or Close, queued
//
// Keys (context "Report"; the table carries "DataTable"): Enter drill,
// Escape back, Alt+F1 condensed/detailed, Alt+F2 period, Alt+E export, Alt+P
// print. The view's header row shows only the subtitle: the workspace's
// header shows the title. A failing `report` call keeps the shown report and
// puts the books' error on the message line.

#include <QAbstractTableModel>
#include <QPointer>
#include <QWidget>

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "core/ids.hpp"
#include "engine/books.hpp"
#include "engine/report_accounts.hpp"
#include "engine/report_model.hpp"
#include "engine/report_request.hpp"
#include "ui/forms/master_form.hpp"

class QLabel;
class QTableView;

namespace ui::report {

using Model = engine::reports::ReportModel;
using Request = engine::reports::ReportRequest;
using Period = engine::reports::Period;

// One column of the table: its key ("c0", "c1", ...), title, width in pixels
// and alignment.
struct Column {
  std::string key;
  std::string title;
  int width = 150;
  bool left = false;
  int need = 0;  // the width its caption and longest text need, as measured; 0 when not measured
};

// The narrowest a left-aligned column other than column 0 (the text
// columns: particulars, voucher type and number, dates) is made to fit the
// table into its viewport.
inline constexpr int kNarrowestTextColumn = 90;

// The narrowest column 0 (the row's name: a ledger, an item, an invoice) is
// made: below it a name is no longer readable, and the table scrolls instead.
inline constexpr int kNarrowestFirstColumn = 200;

// The widths the columns are drawn at in a viewport `viewport` pixels wide.
// When the widths the columns need (`need` where measured, else `width`) add
// up to no more than the viewport, every column gets that width and column 0
// takes the rest, so no text is cut while there is room. When they add up to
// more, the columns' own widths are the wanted ones (a measured column 0
// wanting no more than it needs, a measured text column what it needs): the
// left-aligned columns other than column 0 shrink first, in proportion to
// their widths and none below `kNarrowestTextColumn`; then column 0, to no
// less than `kNarrowestFirstColumn`; only then does the table scroll
// sideways. Amount columns always keep their width, so a figure is never cut.
// A viewport of no width changes nothing.
std::vector<int> fit_widths(const std::vector<Column>& columns, int viewport);

// A text that a column shows, and whether its row draws it bold (every row
// but a plain one: groups, headings, totals).
struct ShownText {
  std::string text;
  bool bold = false;
  bool operator==(const ShownText&) const = default;
};

// A text of a table's cell to be measured with the font of its row and the
// indent it is drawn after.
struct LongText {
  std::string text;
  bool bold = false;
  int indent = 0;
};

// The texts of an amount column of `model` (index as in the table: 1 is the
// rows' first cell) among which is its widest, found without formatting
// every row: an amount's text grows with its magnitude, so only the largest
// and the most negative amount and the largest balance are formatted, beside
// the longest text and quantity; those of the plain rows first, then those
// of the bold ones, each to be measured in its own font. Empty when the
// column shows nothing.
std::vector<ShownText> widest_texts(const Model& model, int column);

// The rows a view shows: a whole statement, or a Day Book whose rows are
// made only when they are drawn (a year holds 100,000 vouchers, and a screen
// shows a few dozen). Either way `row(i)` is the row the statement has at i
// and `whole()` the statement itself, made once for a Day Book when something
// needs all of it (export, print). The rows last made are kept, a few pages'
// worth, so that painting a page makes each of its rows once.
class Shown {
 public:
  explicit Shown(Model whole);
  explicit Shown(std::shared_ptr<const Model> whole);
  explicit Shown(engine::reports::DayBookRows rows);

  // The title, subtitle and columns (a Day Book's without its rows).
  const Model& frame() const;
  std::size_t size() const;
  const engine::reports::Row& row(std::size_t i) const;
  const Model& whole() const;
  // `widest_texts` of the whole statement's column (the same texts, in the
  // same order), and the longest label of its rows (none without rows).
  std::vector<ShownText> widest_texts(int column) const;
  std::optional<std::string> longest_label() const;
  // The texts of a column likely widest as drawn: up to `n` of the plain
  // rows and `n` of the bold ones, the longest first, column 0's labels with
  // their indents counted. A Day Book's rows are made one at a time for it
  // and let go.
  std::vector<LongText> longest_texts(int column, std::size_t n) const;
  // Whether only some rows are made so far (a Day Book not yet made whole).
  bool lazy() const { return lazy_ && !whole_; }

 private:
  mutable std::shared_ptr<const Model> whole_;
  std::shared_ptr<const engine::reports::DayBookRows> lazy_;
  mutable std::unordered_map<std::size_t, engine::reports::Row> made_;
  // A Day Book's `longest_texts` of every column, found in one pass.
  mutable std::unordered_map<int, std::vector<LongText>> longest_;
  mutable std::size_t longest_n_ = 0;
};

// What one cell shows.
struct Td {
  std::string text;
  int indent = 0;        // pixels before the text
  bool bold = false;     // Group, Heading and Total rows
  bool heading = false;  // drawn in the title's colour
  bool left = false;
};

// The table's rows and cells over a shared model: column 0 the row's label,
// column i the display text of cell i - 1 (blank where a row has fewer cells).
// A cell's text is formatted when the view asks for it, so only the rows on
// screen are ever formatted; the columns are worked out once.
class ReportTable : public QAbstractTableModel {
  Q_OBJECT

 public:
  explicit ReportTable(std::shared_ptr<const Shown> rows, QObject* parent = nullptr);
  explicit ReportTable(std::shared_ptr<const Model> model, QObject* parent = nullptr);

  const Model& model() const { return rows_->whole(); }
  Column column(int index) const;
  Td render_td(int row, int column) const;

  int rowCount(const QModelIndex& parent = {}) const override;
  int columnCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

 private:
  std::shared_ptr<const Shown> rows_;
  std::vector<Column> columns_;
};

namespace events {
struct OpenVoucher {
  core::VoucherId voucher;
};
struct Close {};
}  // namespace events
struct ReportEvent {
  std::variant<events::OpenVoucher, events::Close> what;
};

struct HistoryEntry {
  Request request;
  int row = 0;
};

// The hint line under the table: every key of a report; `report_hint` names
// only those that do something on the one shown.
inline constexpr std::string_view kHint =
    "Enter drill down \u00b7 Esc back \u00b7 Alt+F1 condensed/detailed \u00b7 Alt+F2 period \u00b7 Alt+E export "
    "\u00b7 Alt+P print";
std::string report_hint(bool drills, bool detailed, bool period);

// Whether the report has a condensed and a detailed form (Alt+F1 switches
// them): the Trial Balance, the Profit & Loss and the Balance Sheet.
bool has_detailed_form(const Request& request);
// Whether the report is of a period or a date that Alt+F2 changes.
bool has_period(const Request& request);

class ReportView : public QWidget {
  Q_OBJECT

 public:
  // Around a model the caller already has for `request`; calls no `Books`
  // operation. `actor` is accepted for symmetry with the other screens and unused.
  ReportView(std::shared_ptr<engine::Books> books, std::string actor, Model model, Request request,
             std::filesystem::path exports, QWidget* parent = nullptr);
  // The same around rows the caller already has (a Day Book made as it is drawn).
  ReportView(std::shared_ptr<engine::Books> books, std::string actor, Shown rows, Request request,
             std::filesystem::path exports, QWidget* parent = nullptr);

  // How the view reads a request itself (drilling, back, another period):
  // by default the books' `report`; a local company's Day Book can be read
  // as rows made when drawn.
  using Reader = std::function<engine::BooksResult<Shown>(const Request&)>;
  void set_reader(Reader reader) { reader_ = std::move(reader); }
  ~ReportView() override;

  // Asks the books for `request`; on success shows it with row
  // min(row, last) selected and answers true. On failure the message line
  // shows the error and nothing else changes.
  bool show(Request request, int row);
  using QWidget::show;
  // The period used where a request has none: the company's books-from date
  // to the end of the default report period (today's date when the company
  // cannot be read).
  static Period default_period(engine::Books& books);
  void change_period();
  void focus_current();

  // The six actions.
  void drill();
  void back();
  void toggle();
  void print();
  void export_();

  const Request& request() const { return request_; }
  // The statement shown, whole (a Day Book's rows are all made for it).
  const Model& model() const { return shown_->whole(); }
  const std::string& title() const { return shown_->frame().title; }
  const Shown& shown_rows() const { return *shown_; }
  const std::vector<HistoryEntry>& history() const { return history_; }
  // The selected row, or none.
  std::optional<int> selected() const;
  const std::optional<std::string>& message() const { return message_; }
  bool message_is_error() const { return message_error_; }
  MasterForm* period_form() const { return form_; }
  QTableView* table() const { return table_; }

 signals:
  void report_event(const ui::report::ReportEvent& event);
  // A new model is shown (the title may have changed).
  void shown();

 private:
  void set_table();
  // The columns of the model shown, each amount column as wide as its
  // longest figure and its caption need.
  std::vector<Column> wanted_columns() const;
  // The width column `c` needs for its widest text with its indent, inside
  // the cell's `margins`.
  int text_need(int c, int margins) const;
  // Gives the columns the widths that fit the table's viewport.
  void fit_columns();
  bool eventFilter(QObject* watched, QEvent* event) override;
  void select(int row);
  void say(std::string text, bool error);
  void on_form(const ui::FormEvent& event);
  void drop_form();
  void post(ReportEvent event);
  void refresh();

  std::shared_ptr<engine::Books> books_;
  Request request_;
  std::shared_ptr<const Shown> shown_;
  Reader reader_;
  std::vector<HistoryEntry> history_;
  std::filesystem::path exports_;
  std::optional<std::string> message_;
  bool message_error_ = false;

  QWidget* content_ = nullptr;
  QLabel* subtitle_ = nullptr;
  QTableView* table_ = nullptr;
  ReportTable* rows_ = nullptr;
  std::vector<Column> columns_;  // wanted_columns() of the model shown
  QLabel* message_label_ = nullptr;
  QLabel* hint_ = nullptr;
  // Whether a row of the rows shown opens something (worked out once for them).
  bool drills() const;
  mutable std::weak_ptr<const Shown> drills_of_;
  mutable bool drills_ = false;
  QPointer<MasterForm> form_;
};

}  // namespace ui::report
