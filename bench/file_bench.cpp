// quorvantis-file-bench: the statements a clerk opens first, timed in the
// store (no window) on a company file kept between runs, so that a large
// company is generated once and measured by one build after another.
//
//   quorvantis-file-bench make FILE COUNT            # the distributor's masters and COUNT vouchers
//   quorvantis-file-bench time FILE [ROUNDS [ONLY]]  # ROUNDS (default 5) of each statement
//
// `make` creates FILE (no Vault password) with the distributor's masters
// (company_gen.hpp) and COUNT vouchers dated evenly from 1-Apr-2026 to
// 16-Dec-2026, posted in batches of 1,000, then asks for a Trial Balance
// once, as the session that typed them would have. `time` prints, per
// statement, the median and the fastest of its rounds (ms of wall time and
// of the calling thread's processor time), its rows and a hash of its CSV
// (to compare two builds' output): the first Trial Balance after the file is
// opened (the open untimed), the GSTR-1 of November with its months built
// afresh (the kept months emptied and the file opened again, untimed), then
// warm: the Trial Balance, Profit & Loss and Balance Sheet of the year so
// far, the Ledger Account of "Sales" (the busiest ledger) for the year so
// far, the Day Book of November and of the year so far, and the outstanding
// receivables and payables as of 16-Dec-2026. With ONLY, only the statements
// whose name holds it (to profile one). The file changes only in its kept
// GSTR-1 months and what the store keeps beside the books; a build opening a
// file last opened by another may bring the derived tables to its own form
// first (untimed), so two builds compared are best given a copy each.

#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "company_gen.hpp"
#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "engine/report_request.hpp"
#include "storage/sql/sqlite.hpp"
#include "storage/store.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using engine::reports::Period;
using engine::reports::ReportRequest;

core::Date on(int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); }
double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// The processor time of the calling thread so far, in ms: a shared machine's
// other work shows less in it than in the wall time.
double thread_ms() {
  timespec t{};
  ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

const Period kYearSoFar{on(2026, 4, 1), on(2026, 12, 16)};
const Period kNovember{on(2026, 11, 1), on(2026, 11, 30)};

int make(const fs::path& file, std::size_t count) {
  std::error_code ec;
  if (fs::exists(file, ec)) return std::fprintf(stderr, "%s exists already\n", file.c_str()), 1;
  if (file.has_parent_path()) fs::create_directories(file.parent_path(), ec);
  auto company = core::company::Company::new_("Distributor Traders", *core::tax_id::StateCode::new_(27), 2026);
  company.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
  company.address = "12 Market Road, Pune";
  company.pincode = "411001";
  auto store = storage::Store::create_with(file, company, "asha", std::nullopt);
  if (!store) return std::fprintf(stderr, "cannot create the company: %s\n", store.error().text().c_str()), 1;
  auto gen = bench::Generator::create(**store, bench::Shape::Distributor);
  if (!gen) return std::fprintf(stderr, "cannot make the masters: %s\n", gen.error().c_str()), 1;
  const auto start = Clock::now();
  for (std::size_t n = 0; n < count; n += 1000) {
    const std::size_t batch = std::min<std::size_t>(1000, count - n);
    auto posted = (*store)->post_vouchers(gen->next_batch(batch, kYearSoFar.from, kYearSoFar.to, n, count), "asha");
    if (!posted) return std::fprintf(stderr, "posting failed: %s\n", posted.error().text().c_str()), 1;
  }
  std::printf("made %zu vouchers in %.0f s\n", count, ms_since(start) / 1000);
  (void)(*store)->report(ReportRequest::TrialBalance{kYearSoFar, false});
  return 0;
}

struct Timing {
  double median = 0, fastest = 0;
};

Timing summary(std::vector<double> ms) {
  std::sort(ms.begin(), ms.end());
  return {ms[ms.size() / 2], ms.front()};
}

void print(const char* name, const Timing& wall, const Timing& cpu, std::size_t rows, std::size_t csv_hash) {
  std::printf("%-40s %8.1f ms (fastest %8.1f), cpu %8.1f (fastest %8.1f)  %zu rows  csv %016zx\n", name, wall.median,
              wall.fastest, cpu.median, cpu.fastest, rows, csv_hash);
  std::fflush(stdout);
}

int time_file(const fs::path& file, int rounds, const std::string& only) {
  std::shared_ptr<storage::Store> store;
  auto reopen = [&](bool unkept) -> bool {
    store.reset();
    if (unkept) {
      auto db = storage::sql::Db::open(file, storage::sql::OpenMode::ReadWrite);
      if (!db || !db->exec("DELETE FROM gstr1_parts")) return std::fprintf(stderr, "cannot empty gstr1_parts\n"), false;
    }
    auto opened = storage::Store::open_existing(file, std::nullopt);
    if (!opened)
      return std::fprintf(stderr, "cannot open %s: %s\n", file.c_str(), opened.error().text().c_str()), false;
    store = *opened;
    return true;
  };
  // One statement timed `rounds` times, `before` (untimed) ahead of each.
  auto measure = [&](const char* name, const ReportRequest& request, const std::function<bool()>& before) -> bool {
    if (std::string_view(name).find(only) == std::string_view::npos) return true;
    std::vector<double> ms, cpu;
    std::size_t rows = 0, csv_hash = 0;
    for (int i = 0; i < rounds; ++i) {
      if (before && !before()) return false;
      const auto start = Clock::now();
      const double cpu_start = thread_ms();
      auto m = store->report(request);
      cpu.push_back(thread_ms() - cpu_start);
      ms.push_back(ms_since(start));
      if (!m) return std::fprintf(stderr, "%s failed: %s\n", name, m.error().text().c_str()), false;
      rows = m->rows.size();
      if (i == 0) csv_hash = std::hash<std::string>{}(m->to_csv());
    }
    print(name, summary(std::move(ms)), summary(std::move(cpu)), rows, csv_hash);
    return true;
  };
  if (!reopen(false)) return 1;
  auto names = store->ledger_names();
  if (!names) return std::fprintf(stderr, "cannot read the ledgers: %s\n", names.error().text().c_str()), 1;
  auto sales = std::find_if(names->begin(), names->end(), [](const auto& l) { return l.input.name == "Sales"; });
  if (sales == names->end()) return std::fprintf(stderr, "no ledger \"Sales\"\n"), 1;
  const core::LedgerId sales_id = sales->id;
  using R = ReportRequest;
  const bool ok = measure("Trial Balance, first after opening", R::TrialBalance{kYearSoFar, false},
                          [&] { return reopen(false); }) &&
                  measure("GSTR-1 of November, built afresh", R::Gstr1{kNovember}, [&] { return reopen(true); }) &&
                  measure("Trial Balance, year so far", R::TrialBalance{kYearSoFar, false}, {}) &&
                  measure("Profit & Loss, year so far", R::ProfitLoss{kYearSoFar, false}, {}) &&
                  measure("Balance Sheet, year so far", R::BalanceSheet{kYearSoFar, false}, {}) &&
                  measure("Ledger Account, Sales, year so far", R::LedgerAccount{sales_id, kYearSoFar}, {}) &&
                  measure("Day Book, November", R::DayBook{kNovember}, {}) &&
                  measure("Day Book, year so far", R::DayBook{kYearSoFar}, {}) &&
                  measure("Outstanding receivables, 16-Dec-2026", R::Outstanding{true, kYearSoFar.to}, {}) &&
                  measure("Outstanding payables, 16-Dec-2026", R::Outstanding{false, kYearSoFar.to}, {});
  return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (what == "make" && argc == 4) {
    const long count = std::atol(argv[3]);
    if (count > 0) return make(argv[2], static_cast<std::size_t>(count));
  } else if (what == "time" && argc >= 3 && argc <= 5) {
    const int rounds = argc >= 4 ? std::atoi(argv[3]) : 5;
    if (rounds > 0) return time_file(argv[2], rounds, argc == 5 ? argv[4] : "");
  }
  std::fprintf(stderr, "usage: %s make FILE COUNT | time FILE [ROUNDS [ONLY]]\n", argv[0]);
  return 2;
}
