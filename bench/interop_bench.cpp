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
class TimedBooks final : public engine::Books {
 public:
  explicit TimedBooks(engine::Books& inner) : inner_(inner) {}
  struct Spent {
    double wall = 0, cpu = 0;
  };
  Spent posting, lists, creating;

  template <class F>
  auto timed(Spent& into, F&& f) {
    auto t = Clock::now();
    const double c = cpu_seconds();
    auto r = f();
    into.wall += seconds_since(t);
    into.cpu += cpu_seconds() - c;
    return r;
  }

#define QV_PASS(Ret, name, params, args) \
  Ret name params override { return inner_.name args; }
#define QV_LIST(Ret, name) \
  Ret name() override { return timed(lists, [&] { return inner_.name(); }); }
#define QV_MAKE(Ret, name, params, args) \
  Ret name params override { return timed(creating, [&] { return inner_.name args; }); }
  QV_PASS(BooksResult<Company>, company, (), ())
  QV_PASS(BooksResult<void>, alter_company, (const Company& c, std::string_view by), (c, by))
  QV_LIST(BooksResult<std::vector<Group>>, groups)
  QV_MAKE(BooksResult<core::GroupId>, create_group, (const GroupInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<void>, alter_group, (core::GroupId id, const GroupInput& i, std::string_view by), (id, i, by))
  QV_PASS(BooksResult<void>, delete_group, (core::GroupId id, std::string_view by), (id, by))
  QV_LIST(BooksResult<std::vector<Ledger>>, ledgers)
  QV_MAKE(BooksResult<core::LedgerId>, create_ledger, (const LedgerInput& i, std::string_view by), (i, by))
  QV_MAKE(BooksResult<void>, commit_syncs, (CommitSyncs s), (s))
  QV_PASS(BooksResult<void>, alter_ledger, (core::LedgerId id, const LedgerInput& i, std::string_view by), (id, i, by))
  QV_PASS(BooksResult<void>, delete_ledger, (core::LedgerId id, std::string_view by), (id, by))
  QV_LIST(BooksResult<std::vector<VoucherType>>, voucher_types)
  QV_MAKE(BooksResult<core::VoucherTypeId>, create_voucher_type,
          (const engine::VoucherTypeInput& i, std::string_view by), (i, by))
  QV_LIST(BooksResult<std::vector<Unit>>, units)
  QV_MAKE(BooksResult<core::UnitId>, create_unit, (const UnitInput& i, std::string_view by), (i, by))
  QV_LIST(BooksResult<std::vector<Node<core::StockGroupId>>>, stock_groups)
  QV_MAKE(BooksResult<core::StockGroupId>, create_stock_group,
          (const TreeInput<core::StockGroupId>& i, std::string_view by), (i, by))
  QV_LIST(BooksResult<std::vector<Node<core::StockCategoryId>>>, stock_categories)
  QV_MAKE(BooksResult<core::StockCategoryId>, create_stock_category,
          (const TreeInput<core::StockCategoryId>& i, std::string_view by), (i, by))
  QV_LIST(BooksResult<std::vector<Node<core::GodownId>>>, godowns)
  QV_MAKE(BooksResult<core::GodownId>, create_godown, (const TreeInput<core::GodownId>& i, std::string_view by),
          (i, by))
  QV_LIST(BooksResult<std::vector<StockItem>>, stock_items)
  QV_MAKE(BooksResult<core::StockItemId>, create_stock_item, (const StockItemInput& i, std::string_view by), (i, by))
  QV_PASS(BooksResult<void>, alter_stock_item, (core::StockItemId id, const StockItemInput& i, std::string_view by),
          (id, i, by))
  QV_PASS(BooksResult<int64_t>, stock_on_hand, (core::StockItemId i, core::GodownId g, core::Date d), (i, g, d))
  QV_LIST(BooksResult<std::vector<CostCategory>>, cost_categories)
  QV_MAKE(BooksResult<core::CostCategoryId>, create_cost_category, (std::string_view n, std::string_view by), (n, by))
  QV_LIST(BooksResult<std::vector<CostCentre>>, cost_centres)
  QV_MAKE(BooksResult<core::CostCentreId>, create_cost_centre, (const CostCentreInput& i, std::string_view by),
          (i, by))
  QV_PASS(BooksResult<void>, alter_cost_centre, (core::CostCentreId id, const CostCentreInput& i, std::string_view by),
          (id, i, by))
  QV_PASS(BooksResult<std::optional<std::string>>, next_voucher_number, (core::VoucherTypeId t, core::Date d), (t, d))
  QV_PASS(BooksResult<std::vector<engine::OpenBill>>, outstanding_bills,
          (core::LedgerId l, std::optional<core::VoucherId> e), (l, e))
  BooksResult<std::vector<Voucher>> vouchers_between(core::Date f, core::Date t) override {
    return timed(lists, [&] { return inner_.vouchers_between(f, t); });
  }
  QV_PASS(BooksResult<Voucher>, post_voucher, (const VoucherDraft& d, std::string_view by), (d, by))
  QV_PASS(BooksResult<Voucher>, amend_voucher, (core::VoucherId id, const VoucherDraft& d, std::string_view by),
          (id, d, by))
  QV_PASS(BooksResult<Voucher>, cancel_voucher, (core::VoucherId id, std::string_view by), (id, by))
  QV_PASS(BooksResult<Voucher>, voucher, (core::VoucherId id), (id))
  QV_PASS(BooksResult<std::vector<engine::audit::Revision>>, voucher_history, (core::VoucherId id), (id))
  QV_PASS(BooksResult<core::Decimal>, ledger_balance, (core::LedgerId id, core::Date d), (id, d))
  QV_PASS(BooksResult<std::vector<engine::balances::Mismatch>>, verify, (), ())
  QV_PASS(BooksResult<engine::reports::ReportModel>, report, (const engine::reports::ReportRequest& r), (r))
  QV_PASS(BooksResult<uint64_t>, rebuild_balances, (std::string_view by), (by))
  BooksResult<uint64_t> post_vouchers(const std::vector<VoucherDraft>& d, std::string_view by) override {
    ++post_calls;
    return timed(posting, [&] { return inner_.post_vouchers(d, by); });
  }
  QV_PASS(BooksResult<void>, lock, (const engine::Lock& w, std::string_view by), (w, by))
  QV_PASS(BooksResult<void>, unlock, (const engine::Lock& w, std::string_view by), (w, by))
  QV_PASS(BooksResult<Json>, gstr1_json, (const engine::reports::Period& p), (p))
  QV_PASS(BooksResult<Json>, gstr3b_json, (const engine::reports::Period& p), (p))
  QV_PASS(BooksResult<engine::DocumentOutcome>, einvoice, (core::VoucherId id), (id))
  QV_PASS(BooksResult<engine::DocumentOutcome>, ewaybill, (core::VoucherId id, const Transport& t), (id, t))
#undef QV_PASS
#undef QV_LIST
#undef QV_MAKE

  int post_calls = 0;

 private:
  engine::Books& inner_;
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
      std::printf("export: %.2f s (%.2f s CPU), %.1f MB; peak resident memory %.0f MB above the %.0f MB before "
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
      std::printf("import: peak resident memory %.0f MB above the %.0f MB before, %.2f x the %.1f MB file "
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
