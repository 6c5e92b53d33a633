// The workspace's list screens (the chart of accounts and the voucher
// register), running a home-menu entry, and printing a voucher.
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

#include "print/doc.hpp"
#include "print/doc_layout.hpp"
#include "storage/file/vault.hpp"
#include "storage/store.hpp"
#include "ui/export/export.hpp"
#include "ui/lists/pick_list.hpp"
#include "ui/lists/rows.hpp"
#include "ui/toolkit/actions.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/context.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/workspace/frame.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

namespace {

// Turns rows read from the open books into filterable list screens, and turns one voucher into a
// PDF file. Both screen builders read first and pass the rows to one shared template, so a failed
// read gives a message and no widget. They return the screen without pushing it, and the rebuild
// callback stored in it calls the same builder again, so a rebuilt list comes from a fresh read.
// Choosing a row hands over to the alteration code, which takes the edit lock.
constexpr std::string_view kRegisterSubtitle =
    "This financial year, newest first \u00b7 Enter alters \u00b7 Alt+X inside cancels";

// A titled pick list over `rows` in a screen of `kind` (with a muted
// subtitle under the title when one is given), the first row selected;
// `choose` runs for a chosen row, cancel pops the screen while it is on top.
template <class Row>
Screen list_screen(Workspace& ws, ScreenKind kind, std::string_view context_name, std::string_view placeholder,
                   std::vector<Row> rows, std::function<void(const Row&)> choose,
                   std::function<std::optional<Screen>()> rebuild, std::string_view subtitle = {}) {
  auto* view = new QWidget();
  context::set(view, context_name);
  auto* column = new QVBoxLayout(view);
  column->setContentsMargins(14, 14, 14, 14);
  column->setSpacing(7);
  const std::string_view title = fixed_title(kind);
  auto* heading = new QLabel(QString::fromUtf8(title.data(), static_cast<qsizetype>(title.size())), view);
  heading->setObjectName("screenTitle");
  theme::set_role(heading, "title");
  column->addWidget(heading);
  if (!subtitle.empty()) {
    auto* line = new QLabel(QString::fromUtf8(subtitle.data(), static_cast<qsizetype>(subtitle.size())), view);
    line->setObjectName("screenSubtitle");
    theme::set_role(line, "muted");
    theme::set_text_size(line, 0.75);
    column->addWidget(line);
  }
  auto* list = new PickList(placeholder, view);
  list->set_rows(std::move(rows));
  // An empty list has no position 0, so nothing is selected then.
  if (list->size() > 0) list->select_position(0);
  column->addWidget(list, 1);

  // The callbacks run in the workspace's context, which outlives a screen, so they hold guarded
  // pointers that turn null once the widgets are deleted.
  QPointer<PickList> guarded = list;
  QPointer<QWidget> screen_view = view;
  // The position counts the rows left by the filter, not all rows loaded: with 40 rows filtered to
  // 3, only 0 to 2 pass the check.
  QObject::connect(list, &PickList::chosen, &ws, [guarded, choose = std::move(choose)](std::size_t position) {
    if (!guarded || position >= guarded->visible().size()) return;
    const Row row = guarded->row<Row>(position);  // a copy: choosing may replace the list
    choose(row);
  });
  // A cancel from a list covered by another screen is ignored; popping then would close the wrong
  // screen.
  QObject::connect(list, &PickList::cancelled, &ws, [&ws, screen_view] {
    if (!ws.stack().empty() && ws.stack().back().view == screen_view) ws.pop();
  });
  Screen screen = pick_list_screen(kind, view, list);
  screen.rebuild = std::move(rebuild);
  return screen;
}

}  // namespace

std::optional<Screen> Workspace::chart_screen() {
  if (!books_) {
    say(std::string(kNoCompany), true);
    return std::nullopt;
  }
  auto rows = lists::load_chart(*books_);
  if (!rows) {
    say(rows.error().text(), true);
    return std::nullopt;
  }
  Screen screen = list_screen<lists::ChartRow>(
      *this, ScreenKind::Chart, context::kChart, "Type to filter groups and ledgers \u00b7 Enter to alter",
      std::move(*rows), [this](const lists::ChartRow& row) { alter_master(row.target); },
      [this] { return chart_screen(); });
  screen.view->setObjectName("chartScreen");
  return screen;
}

// Without a company record there is no financial year to list, so nullopt is returned with no
// message; the other failures say why.
std::optional<Screen> Workspace::register_screen() {
  if (!books_) {
    say(std::string(kNoCompany), true);
    return std::nullopt;
  }
  if (!company_) return std::nullopt;
  // Today is raised to the start of the books, so the year always holds dates the books cover. If
  // years start on 1 April, books begin on 1 April 2025 and today is 10 March 2025, the range is 1
  // April 2025 to 31 March 2026, both ends included.
  const core::Date d = std::max(local_today(), company_->books_from);
  const core::Date first = company_->fy_containing(d);
  const core::Date last = company_->fy_start_of_next(first).add_days(-1);
  // Taken before the read: a change made while it runs reads again next time.
  auto unchanged = file_unchanged_check();
  auto rows = lists::load_register(*books_, first, last);
  if (!rows) {
    say(rows.error().text(), true);
    return std::nullopt;
  }
  Screen screen = list_screen<lists::VoucherRow>(
      *this, ScreenKind::Register, context::kRegister, "Type to filter by number, type, party or narration",
      std::move(*rows),
      [this](const lists::VoucherRow& row) {
        // The row keeps only what it shows: the voucher is read whole.
        if (!books_) return say(std::string(kNoCompany), true);
        // A failed read leaves the register open with the error shown.
        auto voucher = books_->voucher(row.id);
        if (!voucher) return say(voucher.error().text(), true);
        alter_voucher(std::move(*voucher));
      },
      [this] { return register_screen(); }, kRegisterSubtitle);
  screen.view->setObjectName("registerScreen");
  screen.unchanged = std::move(unchanged);
  return screen;
}

void Workspace::open_home_item(std::size_t index) {
  const auto& items = home_menu();
  if (index >= items.size()) return;
  // The selection is stored and announced before the action runs, since the action may put another
  // screen on top.
  home_selection_ = index;
  emit changed();
  actions::dispatch(this, items[index].action);
}

// Does nothing, without a message, when no company is open; a failure in building or writing the
// document is reported.
void Workspace::print_voucher(core::VoucherId id) {
  if (!books_) return;
  auto doc = print::doc::voucher_doc(*books_, id);
  if (!doc) return say("Print failed: " + doc.error().text(), true);
  // The title and number joined by a space, such as "Payment 12", are what the PDF writer receives
  // as the title.
  const std::string title = doc->title + " " + doc->number;
  auto written = export_::write_pdf(data_dir_ / "exports", title, print::render::doc_pdf(*doc));
  if (!written) return say("Print failed: " + written.error().text, true);
  say("Printed to " + storage::vault::path_text(*written), false);
}

}  // namespace ui::workspace
