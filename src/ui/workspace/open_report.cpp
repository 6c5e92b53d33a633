// Opening a report: its first model is computed here and its view pushed.
// The workspace then answers the view's events: Close pops it, and a voucher
// drilled on opens for alteration above it.
#include <QPointer>

#include "ui/report/day_book.hpp"
#include "ui/report/report_view.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

void Workspace::open_report(engine::reports::ReportRequest request) {
  if (!books()) return say(std::string(kNoCompany), true);
  // Reports open only while a company record is at hand, whatever their kind.
  if (!default_period()) return;
  // A Day Book of a local company comes back from a voucher without being
  // read again while its file is unchanged (taken before each read).
  const auto is_day_book = [](const engine::reports::ReportRequest& r) {
    return std::holds_alternative<engine::reports::ReportRequest::DayBook>(r.v);
  };
  auto unchanged = std::make_shared<std::function<bool()>>();
  if (is_day_book(request)) *unchanged = file_unchanged_check();
  // A Day Book is read as the parts of its vouchers, each row made only
  // when it is drawn; any other statement as the books make it.
  report::ReportView::Reader reader =
      [this](const engine::reports::ReportRequest& r) -> engine::BooksResult<report::Shown> {
    using Day = engine::reports::ReportRequest::DayBook;
    if (const auto* day = std::get_if<Day>(&r.v)) return report::read_day_book(*books(), day->period);
    auto model = books()->report(r);
    if (!model) return std::unexpected(model.error());
    return report::Shown(std::move(*model));
  };
  auto rows = reader(request);
  if (!rows) return say(rows.error().text(), true);

  auto* view = new report::ReportView(books(), actor(), std::move(*rows), std::move(request), data_dir() / "exports");
  view->set_reader(std::move(reader));
  QPointer<report::ReportView> guarded = view;
  connect(view, &report::ReportView::shown, this, &Workspace::changed);
  connect(view, &report::ReportView::report_event, this, [this, guarded](const report::ReportEvent& event) {
    if (std::holds_alternative<report::events::Close>(event.what)) {
      if (guarded && !stack().empty() && stack().back().view == guarded.data()) pop();
      return;
    }
    const auto& open = std::get<report::events::OpenVoucher>(event.what);
    if (!books()) return;
    auto voucher = books()->voucher(open.voucher);
    if (!voucher) return say(voucher.error().text(), true);
    alter_voucher(std::move(*voucher));
  });
  push(Screen{.kind = ScreenKind::Report,
              .view = view,
              .title = [guarded] { return guarded ? guarded->title() : std::string(); },
              .focus =
                  [guarded] {
                    if (guarded) guarded->focus_current();
                  },
              .selected_row = [guarded] { return guarded ? guarded->selected().value_or(-1) : -1; },
              .refresh =
                  [this, guarded, unchanged, is_day_book] {
                    if (!guarded) return;
                    *unchanged = is_day_book(guarded->request()) ? file_unchanged_check() : nullptr;
                    guarded->show(guarded->request(), guarded->selected().value_or(0));
                  },
              .unchanged =
                  [guarded, unchanged, is_day_book] {
                    return guarded && is_day_book(guarded->request()) && *unchanged && (*unchanged)();
                  }});
}

}  // namespace ui::workspace
