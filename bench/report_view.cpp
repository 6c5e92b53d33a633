// quorvantis-report-view-bench: how quickly a report appears on screen once the
// books have answered, and how quickly the table answers a key.
//
// Makes a generated company of QV_BENCH_VOUCHERS vouchers (default 100000)
// over two financial years in a fresh temporary folder, asks the books for a
// Day Book of one month and of the first year and the bank's Ledger Account
// once, and then times, offscreen: building the report view around the model
// and painting it ("Show/..."), and one Down or PageDown key on the shown
// table with its repaint ("Key/..."). It does so for the small company
// (about 260 ledgers) and then for the distributor (company_gen.hpp: 10,000
// ledgers, 2,000 stock items; "10000-ledgers/Show/..."); QV_BENCH_SHAPE=small
// (or distributor) runs only the one. The folder is removed at the end.
//
//   QV_BENCH_VOUCHERS=20000 ./quorvantis-report-view-bench

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QKeyEvent>
#include <QTableView>

#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>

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
  ReportRequest day_book_year = ReportRequest::DayBook{Period{day(2024, 4, 1), day(2025, 3, 31)}};
  ReportRequest ledger = ReportRequest::DataCheck{};
  ReportModel day_book_model, day_book_year_model, ledger_model;
};

World& world() {
  static World w;
  return w;
}

bool prepare(bench::Shape shape) {
  World& w = world();
  std::error_code ec;
  if (w.dir.empty()) {
    w.dir = fs::temp_directory_path(ec) / ("quorvantis-report-bench-" + std::to_string(::getpid()));
    fs::remove_all(w.dir, ec);
    fs::create_directories(w.dir, ec);
  }
  w.store.reset();
  const std::string name = shape == bench::Shape::Small ? "bench.ledger" : "bench-distributor.ledger";
  auto company = core::company::Company::new_("Bench Traders", *core::tax_id::StateCode::new_(27), 2024);
  company.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
  auto store = storage::Store::create_with(w.dir / name, company, "bench", std::nullopt);
  if (!store) return std::fprintf(stderr, "cannot create the company: %s\n", store.error().text().c_str()), false;
  w.store = *store;
  auto gen = bench::Generator::create(*w.store, shape);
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
  auto year = w.store->report(w.day_book_year);
  auto la = w.store->report(w.ledger);
  if (!db || !year || !la) return std::fprintf(stderr, "the books refused a report\n"), false;
  w.day_book_model = std::move(*db);
  w.day_book_year_model = std::move(*year);
  w.ledger_model = std::move(*la);
  std::printf("Day Book of June 2025: %zu rows; of 2024-25: %zu rows; bank ledger account: %zu rows\n",
              w.day_book_model.rows.size(), w.day_book_year_model.rows.size(), w.ledger_model.rows.size());
  std::fflush(stdout);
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
  World& w = world();
  auto run = [&](const std::string& shape) {
    auto add = [&](const std::string& name, auto fn) {
      benchmark::RegisterBenchmark((shape + name).c_str(), fn)->Unit(benchmark::kMillisecond);
    };
    benchmark::ClearRegisteredBenchmarks();
    add("Show/DayBook/month", [&](benchmark::State& s) { show(s, w.day_book_model, w.day_book); });
    add("Show/DayBook/year", [&](benchmark::State& s) { show(s, w.day_book_year_model, w.day_book_year); });
    add("Show/LedgerAccount/bank", [&](benchmark::State& s) { show(s, w.ledger_model, w.ledger); });
    add("Key/Down/LedgerAccount", [&](benchmark::State& s) { key(s, w.ledger_model, w.ledger, Qt::Key_Down); });
    add("Key/PageDown/LedgerAccount", [&](benchmark::State& s) { key(s, w.ledger_model, w.ledger, Qt::Key_PageDown); });
    // A reporter of our own: the library's default one does not survive a
    // second run in one process.
    benchmark::ConsoleReporter display;
    benchmark::RunSpecifiedBenchmarks(&display);
  };
  // QV_BENCH_SHAPE=small or distributor runs one of the two companies only.
  const char* only = std::getenv("QV_BENCH_SHAPE");
  const std::string shape = only == nullptr ? "" : only;
  bool ok = true;
  if (shape != "distributor") {
    ok = prepare(bench::Shape::Small);
    if (ok) run("");
  }
  if (ok && shape != "small") {
    ok = prepare(bench::Shape::Distributor);
    if (ok) run("10000-ledgers/");
  }
  benchmark::Shutdown();
  w.store.reset();
  std::error_code ec;
  fs::remove_all(w.dir, ec);
  return ok ? 0 : 1;
}
