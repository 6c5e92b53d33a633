// quorvantis-report-view-bench: how quickly a report appears on screen once the
// books have answered, and how quickly the table answers a key.
//
// Makes a generated company of QV_BENCH_VOUCHERS vouchers (default 100000)
// over two financial years in a fresh temporary folder, asks the books for a
// Day Book of one month and the bank's Ledger Account once, and then times,
// offscreen: building the report view around the model and painting it
// ("Show/..."), and one Down or PageDown key on the shown table with its
// repaint ("Key/..."). The folder is removed at the end.
//
//   QV_BENCH_VOUCHERS=20000 ./quorvantis-report-view-bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <unistd.h>

#include "company_gen.hpp"
#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "storage/store.hpp"
#include "ui/report/report_view.hpp"
#include "ui/toolkit/theme.hpp"

namespace {

namespace fs = std::filesystem;
using engine::reports::Period;
using engine::reports::ReportModel;
using engine::reports::ReportRequest;

core::Date day(int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); }

struct World {
  fs::path dir;
  std::shared_ptr<storage::Store> store;
  ReportRequest day_book = ReportRequest::DayBook{Period{day(2025, 6, 1), day(2025, 6, 30)}};
  ReportRequest ledger = ReportRequest::DataCheck{};
  ReportModel day_book_model, ledger_model;
};

World& world() {
  static World w;
  return w;
}

bool prepare() {
  World& w = world();
  std::error_code ec;
  w.dir = fs::temp_directory_path(ec) / ("quorvantis-report-bench-" + std::to_string(::getpid()));
  fs::remove_all(w.dir, ec);
  fs::create_directories(w.dir, ec);
  auto company = core::company::Company::new_("Bench Traders", *core::tax_id::StateCode::new_(27), 2024);
  company.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
  auto store = storage::Store::create_with(w.dir / "bench.ledger", company, "bench", std::nullopt);
  if (!store) return std::fprintf(stderr, "cannot create the company: %s\n", store.error().text().c_str()), false;
  w.store = *store;
  auto gen = bench::Generator::create(*w.store);
  if (!gen) return std::fprintf(stderr, "cannot make the masters: %s\n", gen.error().c_str()), false;
  const char* env = std::getenv("QV_BENCH_VOUCHERS");
  const std::size_t count = env ? std::strtoull(env, nullptr, 10) : 100000;
  for (std::size_t done = 0; done < count; done += 1000) {
    const std::size_t n = std::min<std::size_t>(1000, count - done);
    auto posted = w.store->post_vouchers(gen->next_batch(n, day(2024, 4, 1), day(2026, 3, 31), done, count), "bench");
    if (!posted) return std::fprintf(stderr, "posting failed: %s\n", posted.error().text().c_str()), false;
  }
  w.ledger = ReportRequest::LedgerAccount{gen->ids().bank, Period{day(2024, 4, 1), day(2026, 3, 31)}};
  auto db = w.store->report(w.day_book);
  auto la = w.store->report(w.ledger);
  if (!db || !la) return std::fprintf(stderr, "the books refused a report\n"), false;
  w.day_book_model = std::move(*db);
  w.ledger_model = std::move(*la);
  std::printf("Day Book of June 2025: %zu rows; bank ledger account: %zu rows\n", w.day_book_model.rows.size(),
              w.ledger_model.rows.size());
  return true;
}

// Builds the view around a model already in hand and paints it once.
void show(benchmark::State& state, const ReportModel& model, const ReportRequest& request) {
  for (auto _ : state) {
    state.PauseTiming();
    ReportModel copy = model;
    state.ResumeTiming();
    ui::report::ReportView view(world().store, "bench", std::move(copy), request, world().dir / "exports");
    view.resize(1280, 760);
    view.show();
    benchmark::DoNotOptimize(view.grab());
  }
  state.counters["rows"] = static_cast<double>(model.rows.size());
}

// One key on the shown table and the repaint it causes.
void key(benchmark::State& state, const ReportModel& model, const ReportRequest& request, int qt_key) {
  ui::report::ReportView view(world().store, "bench", model, request, world().dir / "exports");
  view.resize(1280, 760);
  view.show();
  view.focus_current();
  QTableView* table = view.table();
  for (auto _ : state) {
    QKeyEvent press(QEvent::KeyPress, qt_key, Qt::NoModifier);
    QApplication::sendEvent(table, &press);
    benchmark::DoNotOptimize(table->viewport()->grab());
    if (view.selected().value_or(0) + 40 >= static_cast<int>(model.rows.size())) {
      state.PauseTiming();
      table->selectRow(0);
      state.ResumeTiming();
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::theme::apply(ui::theme::Mode::Light, nullptr);
  benchmark::Initialize(&argc, argv);
  if (!prepare()) return 1;
  World& w = world();
  benchmark::RegisterBenchmark("Show/DayBook/month", [&](benchmark::State& s) { show(s, w.day_book_model, w.day_book); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Show/LedgerAccount/bank", [&](benchmark::State& s) { show(s, w.ledger_model, w.ledger); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Key/Down/LedgerAccount",
                               [&](benchmark::State& s) { key(s, w.ledger_model, w.ledger, Qt::Key_Down); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Key/PageDown/LedgerAccount",
                               [&](benchmark::State& s) { key(s, w.ledger_model, w.ledger, Qt::Key_PageDown); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  w.store.reset();
  std::error_code ec;
  fs::remove_all(w.dir, ec);
  return 0;
}
