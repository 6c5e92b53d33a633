// quorvantis-interop-bench: the interchange export and import of a generated
// company, with the time and the peak memory of each.
//
// Posts QV_BENCH_VOUCHERS vouchers (default 100000) into a generated company
// of QV_BENCH_SHAPE (distributor, the default: 10,000 ledgers and 2,000 stock
// items; or small) through post_vouchers in batches of 1,000, timing the
// posting rate; exports the books to XML, timed, and writes the file; reads
// the file back and imports it into a new company through the function the
// desktop's Import XML calls, timed, with the part of it spent inside
// `post_vouchers` and in the books' list reads. For the export and the import
// the peak resident memory of the process less its resident memory just
// before is given beside the file's size (the peak is reset through
// /proc/self/clear_refs). Last, the trial balance of the imported books is
// compared with the source's, to the paisa. The temporary folder is removed.
//
//   QV_BENCH_VOUCHERS=5000 ./quorvantis-interop-bench
//   QV_BENCH_XML=/tmp/company.xml ./quorvantis-interop-bench    # import that file only
//   QV_BENCH_KEEP_XML=/tmp/company.xml ./quorvantis-interop-bench  # keep the exported file there
//   QV_BENCH_EMPTY_COMPANY=/tmp/x.ledger ./quorvantis-interop-bench  # only make the empty company to import into

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "company_gen.hpp"
#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "engine/forwarding_books_test.hpp"
#include "interop/export.hpp"
#include "interop/import.hpp"
#include "storage/store.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using engine::BooksResult;

double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

double cpu_seconds() {
  rusage u{};
  ::getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
long status_kb(const char* field) {
  std::ifstream in("/proc/self/status");
  std::string line;
  while (std::getline(in, line))
    if (line.starts_with(field)) return std::atol(line.c_str() + std::strlen(field));
  return -1;
}

// The resident memory now, with the peak set back to it.
long reset_peak() {
  std::ofstream("/proc/self/clear_refs") << "5";
  return status_kb("VmRSS:");
}

double mb(double bytes) { return bytes / 1e6; }

std::shared_ptr<storage::Store> new_company(const fs::path& path) {
  auto co = core::company::Company::new_("Bench Traders", *core::tax_id::StateCode::new_(27), 2024);
  co.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
  auto s = storage::Store::create_with(path, co, "bench", std::nullopt);
  if (!s) {
    std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), s.error().text().c_str());
    std::exit(1);
  }
  return *s;
}

bench::Shape shape_of_env() {
  const char* s = std::getenv("QV_BENCH_SHAPE");
  if (s && std::string_view(s) == "small") return bench::Shape::Small;
  return bench::Shape::Distributor;
}

std::string trial_balance(engine::Books& b) {
  auto tb = b.report(engine::reports::ReportRequest::TrialBalance{
      {*core::Date::from_ymd(2024, 4, 1), *core::Date::from_ymd(2026, 3, 31)}, false});
  return tb ? tb->to_csv() : "error: " + tb.error().text();
}

// Books that pass every operation on, timing `post_vouchers`, the master
// creations and the list reads, in wall time and in CPU time.
class TimedBooks final : public engine::testing::ForwardingBooks {
 public:
  using ForwardingBooks::ForwardingBooks;
  struct Spent {
    double wall = 0, cpu = 0;
  };
  Spent posting, lists, creating;
  int post_calls = 0;

 protected:
  // The share of the run an operation's time counts to: the lists of the
  // masters and the vouchers, the creations (with the syncs of their
  // commits), the posting, or none.
  Spent* share(std::string_view name) {
    static constexpr std::string_view kLists[] = {
        "groups",  "ledgers",     "voucher_types",   "units",        "stock_groups",    "stock_categories",
        "godowns", "stock_items", "cost_categories", "cost_centres", "vouchers_between"};
    if (name == "post_vouchers") return &posting;
    if (name.starts_with("create_") || name.starts_with("commit_syncs")) return &creating;
    for (std::string_view l : kLists)
      if (name == l) return &lists;
    return nullptr;
  }
  void calling(std::string_view name) override {
    if (name == "post_vouchers") ++post_calls;
    started_ = Clock::now();
    cpu_ = cpu_seconds();
  }
  void called(std::string_view name) override {
    if (Spent* into = share(name)) {
      into->wall += seconds_since(started_);
      into->cpu += cpu_seconds() - cpu_;
    }
  }

 private:
  Clock::time_point started_;
  double cpu_ = 0;
};

}  // namespace

int main() {
  if (const char* empty = std::getenv("QV_BENCH_EMPTY_COMPANY")) {
    new_company(empty);  // for bench/import_xvfb.sh: the company the desktop imports into
    return 0;
  }
  const std::size_t total = bench::voucher_count();
  fs::path dir = fs::temp_directory_path() / ("qv-interop-bench-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::printf("load average at the start: ");
  {
    std::ifstream l("/proc/loadavg");
    std::string a, b, c;
    l >> a >> b >> c;
    std::printf("%s %s %s\n", a.c_str(), b.c_str(), c.c_str());
  }
  int status = 0;
  {
    const char* given = std::getenv("QV_BENCH_XML");
    fs::path file = given ? fs::path(given) : dir / "company.xml";
    std::string source_tb;
    if (!given) {
      auto from = new_company(dir / "from.ledger");
      const bench::Shape shape = shape_of_env();
      auto gen = bench::Generator::create(*from, shape);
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
      std::printf("post_vouchers (%s, %zu ledgers): %zu vouchers in batches of 1000, %.0f vouchers/s\n",
                  shape == bench::Shape::Small ? "small" : "distributor", from->ledgers()->size(), total, post_rate);
      source_tb = trial_balance(*from);

      const long before = reset_peak();
      t = Clock::now();
      const double cpu = cpu_seconds();
      auto xml = interop::export_::export_(*from, std::nullopt);
      const double export_s = seconds_since(t), export_cpu = cpu_seconds() - cpu;
      const long peak = status_kb("VmHWM:") - before;
      if (!xml) {
        std::fprintf(stderr, "export failed: %s\n", xml.error().text().c_str());
        return 1;
      }
      std::printf(
          "export: %.2f s (%.2f s CPU), %.1f MB; peak resident memory %.0f MB above the %.0f MB before "
          "(%.2f x the file)\n",
          export_s, export_cpu, mb(static_cast<double>(xml->size())), peak / 1e3, before / 1e3,
          peak * 1e3 / static_cast<double>(xml->size()));
      if (const char* keep = std::getenv("QV_BENCH_KEEP_XML")) file = keep;
      std::ofstream(file, std::ios::binary) << *xml;
    }

    // As the desktop does it: the file read whole, then imported.
    auto to = new_company(dir / "to.ledger");
    TimedBooks timed(*to);
    const long before = reset_peak();
    auto t = Clock::now();
    const double cpu = cpu_seconds();
    std::string bytes;
    {
      std::error_code size_ec;
      bytes.resize(static_cast<std::size_t>(fs::file_size(file, size_ec)));
      std::FILE* f = std::fopen(file.c_str(), "rb");
      if (!f || std::fread(bytes.data(), 1, bytes.size(), f) != bytes.size()) {
        std::fprintf(stderr, "cannot read %s\n", file.c_str());
        return 1;
      }
      std::fclose(f);
    }
    auto report = interop::import::import(timed, bytes, "bench");
    const double import_s = seconds_since(t), import_cpu = cpu_seconds() - cpu;
    const long peak = status_kb("VmHWM:") - before;
    if (!report) {
      std::fprintf(stderr, "import failed: %s\n", report.error().text().substr(0, 2000).c_str());
      status = 1;
    } else {
      std::printf("import: %.2f s (%.2f s CPU), %.0f vouchers/s\n", import_s, import_cpu,
                  static_cast<double>(report->vouchers) / import_s);
      std::printf("  inside post_vouchers (%d call(s)): %.2f s (%.2f s CPU)\n", timed.post_calls, timed.posting.wall,
                  timed.posting.cpu);
      std::printf("  inside the master creations: %.2f s (%.2f s CPU)\n", timed.creating.wall, timed.creating.cpu);
      std::printf("  inside the list reads: %.2f s (%.2f s CPU)\n", timed.lists.wall, timed.lists.cpu);
      std::printf("  the rest (reading the file, the XML and the drafts): %.2f s (%.2f s CPU)\n",
                  import_s - timed.posting.wall - timed.creating.wall - timed.lists.wall,
                  import_cpu - timed.posting.cpu - timed.creating.cpu - timed.lists.cpu);
      std::printf(
          "import: peak resident memory %.0f MB above the %.0f MB before, %.2f x the %.1f MB file "
          "(target at most 3 x)\n",
          peak / 1e3, before / 1e3, peak * 1e3 / static_cast<double>(bytes.size()),
          mb(static_cast<double>(bytes.size())));
      std::printf("  %s\n", report->summary().substr(0, 300).c_str());
      if (!source_tb.empty())
        std::printf("trial balance of the imported books %s the source's\n",
                    trial_balance(*to) == source_tb ? "equals" : "DIFFERS FROM");
    }
  }
  std::error_code ec;
  fs::remove_all(dir, ec);
  return status;
}
