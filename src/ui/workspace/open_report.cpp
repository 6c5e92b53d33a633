// Opening a report: its first model is computed here and its view pushed.
// The workspace then answers the view's events: Close pops it, and a voucher
// drilled on opens for alteration above it.
#include <QPointer>

#include "ui/report/report_view.hpp"
#include "ui/workspace/workspace.hpp"

namespace ui::workspace {

void Workspace::open_report(engine::reports::ReportRequest request) {
  if (!books()) return say(std::string(kNoCompany), true);
  // Reports open only while a company record is at hand, whatever their kind.
  if (!default_period()) return;
  auto model = books()->report(request);
  if (!model) return say(model.error().text(), true);

  auto* view = new report::ReportView(books(), actor(), std::move(*model), std::move(request), data_dir() / "exports");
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
              .title = [guarded] { return guarded ? guarded->model().title : std::string(); },
              .focus =
                  [guarded] {
                    if (guarded) guarded->focus_current();
                  },
              .selected_row = [guarded] { return guarded ? guarded->selected().value_or(-1) : -1; },
              .refresh =
                  [guarded] {
                    if (guarded) guarded->show(guarded->request(), guarded->selected().value_or(0));
                  }});
}

}  // namespace ui::workspace
