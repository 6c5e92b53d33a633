// quorvantis-bench: posting and report timings over a generated company.
//
// Makes a company file in a fresh temporary folder and times the books at two
// sizes in one run: first with a tenth of QV_BENCH_VOUCHERS vouchers (default
// 100000, so 10,000 first), then with all of them. At each size the vouchers
// are spread over two financial years (1-Apr-2024 to 31-Mar-2026), posted in
// batches through post_vouchers; the posting rate is printed and the
// benchmarks run with the size in their names ("10000/Report/TrialBalance/year").
// Then a second company of the distributor's shape (company_gen.hpp: 10,000
// ledgers, 2,000 stock items in two godowns) is made beside it, all
// QV_BENCH_VOUCHERS vouchers posted the same way, and the same benchmarks run
// with "10000-ledgers" in their names ("100000/10000-ledgers/Report/..."),
// then twice as many more vouchers posted over the same dates and the same
// benchmarks run again at three times the size ("300000/10000-ledgers/...").
// QV_BENCH_SHAPE=small (or distributor) runs only the one company. The
// folder is removed at the end. Google Benchmark flags work as usual,
// e.g. --benchmark_filter=Report.
//
//   QV_BENCH_VOUCHERS=2000 ./quorvantis-bench

#include <benchmark/benchmark.h>

#include <unistd.h>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <system_error>

#include "company_gen.hpp"
#include "core/company.hpp"
#include "core/inventory.hpp"
#include "core/tax_id.hpp"
#include "core/voucher.hpp"
#include "engine/report_request.hpp"
#include "storage/sql/sqlite.hpp"
#include "storage/store.hpp"

namespace {

namespace fs = std::filesystem;
using engine::reports::Period;
using engine::reports::ReportRequest;

constexpr std::size_t kBatch = 1000;

core::Date day(int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); }

struct World {
  fs::path dir;
  fs::path file;
  std::shared_ptr<storage::Store> store;
  std::optional<bench::Generator> gen;
};

World& world() {
  static World w;
  return w;
}

// Creates the company of `shape` in file `name` of the run's folder (made at
// the first call); false (with a message) on any failure.
bool create_company(bench::Shape shape, const std::string& name) {
  World& w = world();
  std::error_code ec;
  if (w.dir.empty()) {
    w.dir = fs::temp_directory_path(ec) / ("quorvantis-bench-" + std::to_string(::getpid()));
    fs::remove_all(w.dir, ec);
    if (!fs::create_directories(w.dir, ec)) {
      std::fprintf(stderr, "cannot create %s: %s\n", w.dir.c_str(), ec.message().c_str());
      return false;
    }
  }
  w.store.reset();
  w.gen.reset();
  w.file = w.dir / name;

  auto company = core::company::Company::new_("Bench Traders", *core::tax_id::StateCode::new_(27), 2024);
  company.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
  auto store = storage::Store::create_with(w.file, company, "bench", std::nullopt);
  if (!store) {
    std::fprintf(stderr, "cannot create the company: %s\n", store.error().text().c_str());
    return false;
  }
  w.store = *store;
  auto gen = bench::Generator::create(*w.store, shape);
  if (!gen) {
    std::fprintf(stderr, "cannot make the masters: %s\n", gen.error().c_str());
    return false;
  }
  w.gen.emplace(std::move(*gen));
  return true;
}

// Posts `count` more vouchers, their dates rising evenly over the two years.
bool generate(std::size_t count, std::size_t in_books) {
  World& w = world();
  const core::Date from = day(2024, 4, 1), to = day(2026, 3, 31);
  const auto start = std::chrono::steady_clock::now();
  for (std::size_t done = 0; done < count; done += kBatch) {
    const std::size_t n = std::min(kBatch, count - done);
    auto drafts = w.gen->next_batch(n, from, to, done, count);
    auto posted = w.store->post_vouchers(drafts, "bench");
    if (!posted) {
      std::fprintf(stderr, "post_vouchers failed at voucher %zu: %s\n", done, posted.error().text().c_str());
      return false;
    }
  }
  const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  std::printf("Books at %zu vouchers: %zu posted in batches of %zu in %.2f s, %.0f vouchers/s (post_vouchers)\n",
              in_books, count, kBatch, secs, static_cast<double>(count) / secs);
  std::error_code size_ec;
  const auto bytes = fs::file_size(w.file, size_ec);
  if (!size_ec) std::printf("Company file: %.1f MB\n", static_cast<double>(bytes) / (1024.0 * 1024.0));
  std::fflush(stdout);
  return true;
}

void report(benchmark::State& state, const ReportRequest& request) {
  std::size_t rows = 0;
  for (auto _ : state) {
    auto m = world().store->report(request);
    if (!m) {
      state.SkipWithError(m.error().text().c_str());
      return;
    }
    rows = m->rows.size();
    benchmark::DoNotOptimize(rows);
  }
  state.counters["rows"] = static_cast<double>(rows);
}

// The statement right after a posting that moves stock (a sale or purchase
// posted, untimed, before each call): what a user waits for when a report
// follows an entry, the stock item's valuation being replayed.
void report_after_posting(benchmark::State& state, const ReportRequest& request) {
  for (auto _ : state) {
    state.PauseTiming();
    auto draft = world().gen->next(day(2026, 3, 31));
    while (draft.inventory.empty()) draft = world().gen->next(day(2026, 3, 31));
    auto posted = world().store->post_voucher(draft, "bench");
    state.ResumeTiming();
    if (!posted) {
      state.SkipWithError(posted.error().text().c_str());
      return;
    }
    auto m = world().store->report(request);
    if (!m) {
      state.SkipWithError(m.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(m->rows.size());
  }
}

// The first statement after the company file is opened again (the open
// itself untimed): what a user waits for when the company is loaded. With
// `unkept`, none of the GSTR-1 months are kept in the file (their rows
// deleted, untimed, before the open): what a user waits for after an import
// or a day of postings, when every month is built afresh from the vouchers.
void report_after_opening(benchmark::State& state, const ReportRequest& request, bool unkept = false) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    w.store.reset();
    if (unkept) {
      auto db = storage::sql::Db::open(w.file, storage::sql::OpenMode::ReadWrite);
      if (!db || !db->exec("DELETE FROM gstr1_parts")) {
        state.SkipWithError("cannot empty gstr1_parts");
        return;
      }
    }
    auto store = storage::Store::open_existing(w.file, std::nullopt);
    if (!store) {
      state.SkipWithError(store.error().text().c_str());
      return;
    }
    w.store = *store;
    state.ResumeTiming();
    auto m = w.store->report(request);
    if (!m) {
      state.SkipWithError(m.error().text().c_str());
      return;
    }
    benchmark::DoNotOptimize(m->rows.size());
  }
}

// Batches of `state.range(0)` more vouchers in March 2026.
void post_vouchers(benchmark::State& state) {
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto drafts = world().gen->next_batch(n, day(2026, 3, 1), day(2026, 3, 31));
    state.ResumeTiming();
    auto posted = world().store->post_vouchers(drafts, "bench");
    if (!posted) {
      state.SkipWithError(posted.error().text().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void post_voucher(benchmark::State& state) {
  std::mt19937 days(7);
  for (auto _ : state) {
    state.PauseTiming();
    auto draft = world().gen->next(day(2026, 3, 1 + days() % 31));
    state.ResumeTiming();
    auto posted = world().store->post_voucher(draft, "bench");
    if (!posted) {
      state.SkipWithError(posted.error().text().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// Sales invoices made from Delivery Notes: the notes of one customer (the
// generator's first debtor), one widget each, and an invoice of that widget
// for each, which tracks it (or a plain one, the same without the note's
// number, to set beside it).
struct Tracked {
  core::VoucherTypeId notes;
  std::size_t serial = 0;
  bool bill_wise = false;  // the customer's
  fs::path seeded;         // the company file that has the customer's first 3,000 notes
};

Tracked& tracked() {
  static Tracked t;
  return t;
}

core::voucher::VoucherDraft delivery_note(core::Date date) {
  const auto& ids = world().gen->ids();
  core::voucher::VoucherDraft d;
  d.voucher_type = tracked().notes;
  d.date = date;
  d.party = ids.debtors.front();
  d.inventory.push_back(
      *core::inventory::InventoryLine::new_(ids.widget, ids.main, core::Decimal(1, 0), core::Decimal(500, 0)));
  return d;
}

core::voucher::VoucherDraft invoice_of(const std::optional<std::string>& note, core::Date date) {
  const auto& ids = world().gen->ids();
  auto rupees = [](int64_t r) { return core::Decimal(r, 0); };
  const std::string bill = "T-" + std::to_string(++tracked().serial);
  core::voucher::VoucherDraft d;
  d.voucher_type = ids.sales_type;
  d.date = date;
  d.party = ids.debtors.front();
  d.gst = core::taxes::VoucherGst{*core::tax_id::StateCode::new_(27), false, false};
  std::vector<core::voucher::BillAlloc> bills;
  if (tracked().bill_wise) bills.push_back({core::voucher::BillKind::NewRef, bill, rupees(590), 30});
  d.entries = {{ids.debtors.front(), rupees(590), std::move(bills), {}},
               {ids.sales, rupees(-500), {}, {}},
               {ids.cgst, rupees(-45), {}, {}},
               {ids.sgst, rupees(-45), {}, {}}};
  d.inventory.push_back(*core::inventory::InventoryLine::new_(ids.widget, ids.main, rupees(1), rupees(500)));
  d.inventory.back().tracking = note;
  return d;
}

// `count` more notes of the customer in March 2026, in one batch; their
// numbers, or none on a failure (reported in `state`).
std::optional<std::vector<std::string>> post_notes(std::size_t count, benchmark::State& state) {
  std::vector<core::voucher::VoucherDraft> drafts;
  for (std::size_t i = 0; i < count; ++i) drafts.push_back(delivery_note(day(2026, 3, 1 + i % 28)));
  auto next = world().store->next_voucher_number(tracked().notes, day(2026, 3, 1));
  auto posted = world().store->post_vouchers(drafts, "bench");
  if (!posted || !next || !*next) {
    const std::string why = posted ? "no next note number" : posted.error().text();
    state.SkipWithError(why.c_str());
    return std::nullopt;
  }
  // The type numbers automatically from 1 without prefix or suffix.
  const std::size_t first = std::stoul(**next);
  std::vector<std::string> numbers;
  for (std::size_t i = 0; i < count; ++i) numbers.push_back(std::to_string(first + i));
  return numbers;
}

// The customer's first 3,000 notes, once for the books (before the first
// benchmark of invoices made from notes, untimed); false on a failure.
bool seed_notes(benchmark::State& state) {
  Tracked& t = tracked();
  if (t.seeded == world().file) return true;
  auto types = world().store->voucher_types();
  auto ledgers = world().store->ledgers();
  if (!types || !ledgers) {
    state.SkipWithError("cannot read the voucher types and ledgers");
    return false;
  }
  for (const auto& vt : *types)
    if (vt.base == core::voucher::BaseKind::DeliveryNote) t.notes = vt.id;
  for (const auto& l : *ledgers)
    if (l.id == world().gen->ids().debtors.front()) t.bill_wise = l.input.bill_wise;
  if (!post_notes(3000, state)) return false;
  t.seeded = world().file;
  return true;
}

// One post_vouchers of `state.range(0)` invoices, each tracking a fresh note
// of the customer, who has 3,000 notes or more.
void post_tracked_batch(benchmark::State& state) {
  if (!seed_notes(state)) return;
  const auto n = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    auto numbers = post_notes(n, state);
    if (!numbers) return;
    std::vector<core::voucher::VoucherDraft> drafts;
    for (std::size_t i = 0; i < n; ++i) drafts.push_back(invoice_of((*numbers)[i], day(2026, 3, 1 + i % 28)));
    state.ResumeTiming();
    auto posted = world().store->post_vouchers(drafts, "bench");
    if (!posted) {
      state.SkipWithError(posted.error().text().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// One invoice of the customer's widget, tracking a fresh note (range 1) or
// plain (range 0).
void post_invoice(benchmark::State& state) {
  if (!seed_notes(state)) return;
  const bool tracking = state.range(0) != 0;
  for (auto _ : state) {
    state.PauseTiming();
    std::optional<std::string> note;
    if (tracking) {
      auto numbers = post_notes(1, state);
      if (!numbers) return;
      note = numbers->front();
    }
    auto draft = invoice_of(note, day(2026, 3, 20));
    state.ResumeTiming();
    auto posted = world().store->post_voucher(draft, "bench");
    if (!posted) {
      state.SkipWithError(posted.error().text().c_str());
      return;
    }
  }
  state.SetItemsProcessed(state.iterations());
}

// The benchmarks of invoices made from notes (the customer's first 3,000
// notes are posted before the first of them).
void register_tracked(const std::string& size) {
  benchmark::RegisterBenchmark((size + "PostVouchers/tracked-of-3000-notes").c_str(), post_tracked_batch)
      ->Arg(500)
      ->Iterations(3)
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((size + "PostVoucher/sale").c_str(), post_invoice)
      ->ArgName("tracked")
      ->Arg(0)
      ->Arg(1)
      ->Unit(benchmark::kMillisecond);
}

// The benchmarks of the books as they stand, named after their size.
void register_all(std::size_t in_books, const std::string& shape = "") {
  using R = ReportRequest;
  const Period year2{day(2025, 4, 1), day(2026, 3, 31)};
  const Period month{day(2025, 5, 1), day(2025, 5, 31)};
  const std::string size = std::to_string(in_books) + "/" + shape;
  auto add = [&](const std::string& name, R request) {
    benchmark::RegisterBenchmark((size + name).c_str(), [request](benchmark::State& s) {
      report(s, request);
    })->Unit(benchmark::kMillisecond);
  };
  const core::LedgerId cash{1};  // the seeded "Cash": no voucher of the generator uses it
  const core::LedgerId bank = world().gen->ids().bank;
  const core::LedgerId sales = world().gen->ids().sales;  // the busiest ledger: on every sale
  // Reports first: the posting benchmarks below add vouchers to the books.
  add("Report/TrialBalance/year", R::TrialBalance{year2, false});
  add("Report/DayBook/month", R::DayBook{month});
  // The year so far of the second year (to mid-December), about a third of the books.
  add("Report/DayBook/year-so-far", R::DayBook{Period{year2.from, day(2025, 12, 16)}});
  add("Report/DayBook/year", R::DayBook{year2});
  add("Report/ProfitLoss/year", R::ProfitLoss{year2, false});
  add("Report/BalanceSheet/year", R::BalanceSheet{year2, false});
  add("Report/LedgerAccount/Cash/year", R::LedgerAccount{cash, year2});
  add("Report/LedgerAccount/Bank/year", R::LedgerAccount{bank, year2});
  add("Report/LedgerAccount/Sales/year", R::LedgerAccount{sales, year2});
  add("Report/StockSummary/year", R::StockSummary{year2});
  add("Report/Outstanding/receivable", R::Outstanding{true, day(2026, 3, 31)});
  add("Report/Outstanding/payable", R::Outstanding{false, day(2026, 3, 31)});
  add("Report/Gstr1/month", R::Gstr1{month});
  add("Report/Gstr1/year", R::Gstr1{year2});
  benchmark::RegisterBenchmark((size + "VouchersBetween/year").c_str(), [year2](benchmark::State& s) {
    std::size_t n = 0;
    for (auto _ : s) {
      auto list = world().store->vouchers_between(year2.from, year2.to);
      if (!list) return s.SkipWithError(list.error().text().c_str());
      n = list->size();
    }
    s.counters["vouchers"] = static_cast<double>(n);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((size + "Report/TrialBalance/year/after-posting").c_str(), [request = R{R::TrialBalance{
                                                                                               year2, false}}](
                                                                                              benchmark::State& s) {
    report_after_posting(s, request);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((size + "Report/TrialBalance/year/after-opening").c_str(), [request = R{R::TrialBalance{
                                                                                               year2, false}}](
                                                                                              benchmark::State& s) {
    report_after_opening(s, request);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((size + "Report/Gstr1/year/after-opening").c_str(), [request = R{R::Gstr1{year2}}](
                                                                                       benchmark::State& s) {
    report_after_opening(s, request);
  })->Unit(benchmark::kMillisecond);
  // The year so far of the second year (to mid-December) and May, every month built afresh.
  benchmark::RegisterBenchmark((size + "Report/Gstr1/year-so-far/months-built-afresh").c_str(),
                               [request = R{R::Gstr1{Period{year2.from, day(2025, 12, 16)}}}](benchmark::State& s) {
                                 report_after_opening(s, request, true);
                               })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((size + "Report/Gstr1/month/months-built-afresh").c_str(), [request =
                                                                                               R{R::Gstr1{month}}](
                                                                                              benchmark::State& s) {
    report_after_opening(s, request, true);
  })->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark(
      (size + "Report/StockSummary/year/after-opening").c_str(),
      [request = R{R::StockSummary{year2}}](benchmark::State& s) { report_after_opening(s, request); })
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((size + "PostVouchers/batch").c_str(), post_vouchers)
      ->Arg(static_cast<int64_t>(kBatch))
      ->Unit(benchmark::kMillisecond);
  benchmark::RegisterBenchmark((size + "PostVoucher/single").c_str(), post_voucher)->Unit(benchmark::kMillisecond);
  register_tracked(size);
}

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  auto run = [](std::size_t size, const std::string& shape) {
    // The first statement after the growth values the stock that all its
    // postings moved (and keeps those values in the file); it is printed,
    // not timed as a statement of the books as they stand.
    const auto start = std::chrono::steady_clock::now();
    auto first = world().store->report(ReportRequest::TrialBalance{Period{day(2025, 4, 1), day(2026, 3, 31)}, false});
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    std::printf("First Trial Balance after the postings: %.0f ms%s\n", ms, first ? "" : " (failed)");
    std::fflush(stdout);
    benchmark::ClearRegisteredBenchmarks();
    register_all(size, shape);
    // A reporter of our own: the library's default one does not survive a
    // second run in one process.
    benchmark::ConsoleReporter display;
    benchmark::RunSpecifiedBenchmarks(&display);
  };
  // QV_BENCH_SHAPE=small or distributor runs one of the two companies only.
  const char* only = std::getenv("QV_BENCH_SHAPE");
  const std::string shape = only == nullptr ? "" : only;
  bool ok = true;
  if (shape != "distributor")
    ok = create_company(bench::Shape::Small, "bench-traders.ledger") &&
         bench::at_two_sizes(generate, [&](std::size_t size) { run(size, ""); });
  // The distributor at the full size, then grown to three times as many
  // vouchers over the same dates: a distributor three times the size.
  if (ok && shape != "small") {
    const std::size_t total = bench::voucher_count();
    ok = create_company(bench::Shape::Distributor, "bench-distributor.ledger") && generate(total, total);
    if (ok) run(total, "10000-ledgers/");
    if (ok) ok = generate(2 * total, 3 * total);
    if (ok) run(3 * total, "10000-ledgers/");
  }
  benchmark::Shutdown();
  World& w = world();
  w.store.reset();
  std::error_code ec;
  if (!w.dir.empty()) fs::remove_all(w.dir, ec);
  return ok ? 0 : 1;
}
