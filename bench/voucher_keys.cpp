// quorvantis-voucher-keys-bench: how quickly the accounting voucher screen
// answers a key in the ledger field while its choice list holds 10,000 ledgers.
//
// Makes an empty company in a fresh temporary folder, loads a Payment's setup
// from it and adds 10,000 ledgers to that setup in memory, opens the screen
// offscreen with the cursor in the first line's ledger field, and times one
// key with everything it causes (filtering the choices, redrawing): typing a
// letter ("Key/Letter") and taking it back ("Key/Backspace"). The folder is
// removed at the end.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <QTest>
#include <QWindow>

#include <unistd.h>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "storage/store.hpp"
#include "ui/toolkit/keymap.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/voucher/voucher_entry.hpp"

namespace {

namespace fs = std::filesystem;

// Sends one key to the screen's window, as the keyboard would, and runs
// what it queued.
void press(QWidget* screen, int key, char text = 0) {
  QWindow* window = screen->window()->windowHandle();
  if (text) {
    QTest::keyClick(window, text);
  } else {
    QTest::keyClick(window, static_cast<Qt::Key>(key));
  }
  QApplication::processEvents();
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  ui::keymap::install(app);  // Enter, Backspace and the rest reach the screen as its actions
  ui::theme::apply(ui::theme::Mode::Light, nullptr);
  benchmark::Initialize(&argc, argv);

  std::error_code ec;
  const fs::path dir = fs::temp_directory_path(ec) / ("quorvantis-keys-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir, ec);
  auto company = core::company::Company::new_("Bench Traders", *core::tax_id::StateCode::new_(27), 2024);
  auto store = storage::Store::create_with(dir / "bench.ledger", company, "bench", std::nullopt);
  if (!store) return std::fprintf(stderr, "cannot create the company: %s\n", store.error().text().c_str()), 1;
  auto setup = ui::voucher::Setup::load(*store, "bench", core::voucher::BaseKind::Payment);
  if (!setup) return std::fprintf(stderr, "cannot load the setup: %s\n", setup.error().text().c_str()), 1;
  core::GroupId expenses;
  if (auto groups = (*store)->groups())
    for (const auto& g : *groups)
      if (g.name == "Indirect Expenses") expenses = g.id;
  for (int i = 0; i < 10000; ++i) {
    core::ledger::Ledger l;
    l.id = core::LedgerId(100000 + i);
    l.input = core::ledger::LedgerInput::new_("Expense Head " + std::to_string(i), expenses);
    setup->ledgers.push_back(std::move(l));
  }

  auto* screen = ui::voucher::VoucherEntry::create(std::move(*setup), std::nullopt, std::nullopt);
  screen->resize(1280, 760);
  screen->show();
  screen->activateWindow();
  if (!QTest::qWaitForWindowActive(screen)) return std::fprintf(stderr, "the screen's window never became active\n"), 1;
  screen->focus_current();
  QApplication::processEvents();
  for (int i = 0; i < 3; ++i) press(screen, Qt::Key_Return);  // date, reference, side: on to the ledger
  press(screen, Qt::Key_H, 'h');
  const std::size_t shown = screen->matches(ui::voucher::Cursor::ledger(0)).size();
  press(screen, Qt::Key_Backspace);
  if (!(screen->cursor() == ui::voucher::Cursor::ledger(0)) || shown < 10000)
    return std::fprintf(stderr, "the keys did not reach the ledger field (%zu choices)\n", shown), 1;

  benchmark::RegisterBenchmark("Key/Letter", [&](benchmark::State& state) {
    for (auto _ : state) {
      press(screen, Qt::Key_H, 'h');
      state.PauseTiming();
      press(screen, Qt::Key_Backspace);
      state.ResumeTiming();
    }
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark("Key/Backspace", [&](benchmark::State& state) {
    for (auto _ : state) {
      state.PauseTiming();
      press(screen, Qt::Key_H, 'h');
      state.ResumeTiming();
      press(screen, Qt::Key_Backspace);
    }
  })->Unit(benchmark::kMillisecond);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  delete screen;
  store->reset();
  fs::remove_all(dir, ec);
  return 0;
}
