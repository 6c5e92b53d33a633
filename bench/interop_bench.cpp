// quorvantis-interop-bench: the interchange export and import over a
// generated company.
//
// Posts QV_BENCH_VOUCHERS vouchers (default 100000) into a generated company
// through post_vouchers, timing the posting rate; exports the books to XML,
// timed (the target is under 10 s for 100,000 vouchers); imports the file into
// a new company, timed, and prints its voucher rate against the posting rate
// (the target is at least half of it). The temporary folder is removed.
//
//   QV_BENCH_VOUCHERS=5000 ./quorvantis-interop-bench

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "company_gen.hpp"
#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "interop/export.hpp"
#include "interop/import.hpp"
#include "storage/store.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

std::shared_ptr<storage::Store> new_company(const fs::path& path) {
  auto co = core::company::Company::new_("Bench Traders", *core::tax_id::StateCode::new_(27), 2024);
  auto s = storage::Store::create_with(path, co, "bench", std::nullopt);
  if (!s) {
    std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), s.error().text().c_str());
    std::exit(1);
  }
  return *s;
}

}  // namespace

int main() {
  const std::size_t total = bench::voucher_count();
  fs::path dir = fs::temp_directory_path() / ("qv-interop-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  int status = 0;
  {
    auto from = new_company(dir / "from.ledger");
    auto gen = bench::Generator::create(*from);
    if (!gen) {
      std::fprintf(stderr, "cannot make the masters: %s\n", gen.error().c_str());
      return 1;
    }
    const core::Date first = *core::Date::from_ymd(2024, 4, 1), last = *core::Date::from_ymd(2026, 3, 31);
    auto t = Clock::now();
    for (std::size_t done = 0; done < total;) {
      std::size_t n = std::min<std::size_t>(1000, total - done);
      auto drafts = gen->next_batch(n, first, last, done, total);
      if (auto r = from->post_vouchers(drafts, "bench"); !r) {
        std::fprintf(stderr, "posting failed: %s\n", r.error().text().c_str());
        return 1;
      }
      done += n;
    }
    const double post_rate = static_cast<double>(total) / seconds_since(t);
    std::printf("post_vouchers: %zu vouchers, %.0f vouchers/s\n", total, post_rate);

    t = Clock::now();
    auto xml = interop::export_::export_(*from, std::nullopt);
    const double export_s = seconds_since(t);
    if (!xml) {
      std::fprintf(stderr, "export failed: %s\n", xml.error().text().c_str());
      return 1;
    }
    std::printf("export: %.2f s, %.1f MB (target under 10 s for 100000 vouchers)\n", export_s,
                static_cast<double>(xml->size()) / 1e6);

    auto to = new_company(dir / "to.ledger");
    t = Clock::now();
    auto report = interop::import::import(*to, *xml, "bench");
    const double import_s = seconds_since(t);
    if (!report) {
      std::fprintf(stderr, "import failed: %s\n", report.error().text().substr(0, 2000).c_str());
      status = 1;
    } else {
      const double rate = static_cast<double>(report->vouchers) / import_s;
      std::printf("import: %.2f s, %.0f vouchers/s, %.0f%% of the posting rate (target at least 50%%)\n", import_s,
                  rate, 100.0 * rate / post_rate);
      std::printf("  %s\n", report->summary().c_str());
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
