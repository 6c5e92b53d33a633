// quorvantis-interchange-bench: the interchange import and export at a real
// company's size (Google Benchmark, one timed run of each).
//
// The file: 1,000 account groups in chains of 10 (every other chain listed
// child first), 10,000 ledgers (half bill-wise with opening bills), 2,000 stock
// items with opening stock and 100,000 vouchers of seven kinds (sales and
// purchases with item lines, receipts settling the sales' bills, payments over
// cost centres, contras, journals, credit notes). Timed, each into a fresh
// company file:
//   - the import of that file, and of the same file at a tenth of its size;
//   - the export of the imported books;
//   - the same masters with 10,000 vouchers, imported locally and through the
//     remote books client against the real server program on loopback, and
//     locally once more with every commit waiting for the disk, as each of
//     the server's does (the local import lets its masters' commits reach
//     the disk together, which no call of the server's protocol asks for);
//   - the request body of the 100,000 vouchers' `post_vouchers`;
//   - the XML reader on one element of 200,000 attributes.
// The import and the export give their peak resident memory above the
// memory just before (the peak reset through /proc/self/clear_refs).
// A summary of the figures against their targets follows the table.
//
//   build-bench/bench/quorvantis-interchange-bench
//   QV_INTERCHANGE_SCALE=0.1 build-bench/bench/quorvantis-interchange-bench   # a quick check

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>

#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "engine/forwarding_books_test.hpp"
#include "interop/export.hpp"
#include "interop/generated_file_test.hpp"
#include "interop/import.hpp"
#include "interop/xml.hpp"
#include "remote/client.hpp"
#include "server_child.hpp"
#include "storage/store.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

const std::string kToken = "interchange-bench-token-0123456789";

double scale() {
  const char* s = std::getenv("QV_INTERCHANGE_SCALE");
  double v = s ? std::atof(s) : 1.0;
  return v > 0 ? v : 1.0;
}
int scaled(int n) { return std::max(1, static_cast<int>(n * scale())); }

interop::testing::FileShape shape(int vouchers_full, double part = 1.0) {
  return {.groups = static_cast<int>(scaled(1000) * part),
          .depth = 10,
          .ledgers = static_cast<int>(scaled(10000) * part),
          .items = static_cast<int>(scaled(2000) * part),
          .vouchers = static_cast<int>(scaled(vouchers_full) * part)};
}

fs::path& folder() {
  static fs::path dir = fs::temp_directory_path() / ("qv-interchange-bench-" + std::to_string(::getpid()));
  return dir;
}

std::shared_ptr<storage::Store> new_company(const fs::path& path) {
  fs::create_directories(path.parent_path());
  auto co = core::company::Company::new_("Bench Traders", *core::tax_id::StateCode::new_(27), 2026);
  co.features.inventory = co.features.bill_wise = co.features.cost_centres = true;
  auto s = storage::Store::create_with(path, co, "bench", std::nullopt);
  if (!s) {
    std::fprintf(stderr, "cannot create %s: %s\n", path.c_str(), s.error().text().c_str());
    std::exit(1);
  }
  return *s;
}

std::map<std::string, double> g_seconds;  // figure -> seconds
std::map<std::string, double> g_values;   // figure -> value
std::shared_ptr<storage::Store> g_full;   // the books of the full import, for the export

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// A field of /proc/self/status in kB ("VmRSS:", "VmHWM:").
long status_kb(const char* field) {
  std::FILE* f = std::fopen("/proc/self/status", "r");
  if (!f) return -1;
  char line[256];
  long kb = -1;
  const std::size_t n = std::strlen(field);
  while (std::fgets(line, sizeof line, f))
    if (std::strncmp(line, field, n) == 0) kb = std::atol(line + n);
  std::fclose(f);
  return kb;
}

// The resident memory now in kB, with the peak set back to it.
long reset_peak() {
  if (std::FILE* f = std::fopen("/proc/self/clear_refs", "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
  return status_kb("VmRSS:");
}

// The peak resident memory since `reset_peak` gave `before`, above it, in MB.
double peak_mb_above(long before) { return static_cast<double>(status_kb("VmHWM:") - before) / 1e3; }

// Imports `xml` into `books`, timed as the benchmark's one iteration.
void timed_import(benchmark::State& state, engine::Books& books, const std::string& xml, const std::string& figure,
                  const interop::import::ImportOptions* options = nullptr) {
  for (auto _ : state) {
    const long before = reset_peak();
    auto t = Clock::now();
    auto r =
        options ? interop::import::import(books, xml, "bench", *options) : interop::import::import(books, xml, "bench");
    const double s = since(t);
    const double peak = peak_mb_above(before);
    g_values[figure + " peak MB"] = peak;
    g_values[figure + " file MB"] = static_cast<double>(xml.size()) / 1e6;
    state.counters["peak MB"] = peak;
    state.counters["peak/file"] = peak * 1e6 / static_cast<double>(xml.size());
    state.SetIterationTime(s);
    if (!r) {
      state.SkipWithError(r.error().text().substr(0, 500).c_str());
      return;
    }
    g_seconds[figure] = s;
    state.counters["vouchers"] = static_cast<double>(r->vouchers);
    state.counters["MB"] = static_cast<double>(xml.size()) / 1e6;
    state.SetLabel(r->summary().substr(0, 60));
  }
}

void ImportTenth(benchmark::State& state) {
  const std::string xml = interop::testing::generated_file(shape(100000, 0.1));
  auto books = new_company(folder() / "tenth.ledger");
  timed_import(state, *books, xml, "import tenth");
}

void ImportFull(benchmark::State& state) {
  const std::string xml = interop::testing::generated_file(shape(100000));
  g_full = new_company(folder() / "full.ledger");
  timed_import(state, *g_full, xml, "import full");
}

void Export(benchmark::State& state) {
  if (!g_full) {
    state.SkipWithError("no imported books");
    return;
  }
  for (auto _ : state) {
    const long before = reset_peak();
    auto t = Clock::now();
    auto xml = interop::export_::export_(*g_full, std::nullopt);
    const double s = since(t);
    const double peak = peak_mb_above(before);
    g_values["export peak MB"] = peak;
    state.counters["peak MB"] = peak;
    state.SetIterationTime(s);
    if (!xml) {
      state.SkipWithError(xml.error().text().c_str());
      return;
    }
    g_seconds["export"] = s;
    state.counters["MB"] = static_cast<double>(xml->size()) / 1e6;
  }
  g_full.reset();
}

// The request body of the full file's vouchers, from the refusal of a limit of 0.
void PostBody(benchmark::State& state) {
  const std::string xml = interop::testing::generated_file(shape(100000));
  auto books = new_company(folder() / "body.ledger");
  for (auto _ : state) {
    auto t = Clock::now();
    auto r = interop::import::import(*books, xml, "bench", interop::import::ImportOptions{0});
    state.SetIterationTime(since(t));
    const auto* problems = r ? nullptr : r.error().problems();
    if (!problems || problems->size() != 1) {
      state.SkipWithError("the posting was not refused");
      return;
    }
    // "vouchers: posting the {n} vouchers takes a request of {size} bytes, ..."
    const std::string& p = problems->front();
    const auto at = p.find("request of ");
    const double size = std::atof(p.c_str() + at + 11);
    const double n = std::atof(p.c_str() + p.find("posting the ") + 12);
    g_values["post body bytes"] = size;
    g_values["post body vouchers"] = n;
    state.counters["bytes"] = size;
    state.counters["bytes/voucher"] = size / n;
  }
}

void Local10k(benchmark::State& state) {
  const std::string xml = interop::testing::generated_file(shape(10000));
  auto books = new_company(folder() / "local10k.ledger");
  timed_import(state, *books, xml, "local 10k");
}

// Local books that keep every commit waiting for the disk: the import's
// request to let its masters' commits reach the disk together is not passed on.
class EachCommitSynced final : public engine::testing::ForwardingBooks {
 public:
  using ForwardingBooks::ForwardingBooks;
  engine::BooksResult<void> commit_syncs(CommitSyncs) override { return {}; }
};

void Local10kEachCommitSynced(benchmark::State& state) {
  const std::string xml = interop::testing::generated_file(shape(10000));
  EachCommitSynced books(new_company(folder() / "local10k-synced.ledger"));
  timed_import(state, books, xml, "local 10k synced");
}

void Remote10k(benchmark::State& state) {
  const std::string xml = interop::testing::generated_file(shape(10000));
  const fs::path data = folder() / "server";
  new_company(data / "companies" / "bench.ledger");
  for (const char* n : {"ALL_PROXY", "all_proxy", "HTTP_PROXY", "http_proxy", "NO_PROXY", "no_proxy"}) ::unsetenv(n);
  bench::Server server = bench::start_server(QV_SERVER_PROGRAM, data, kToken);
  if (server.port == 0) {
    state.SkipWithError("the server did not start");
    return;
  }
  {
    auto books =
        remote::client::RemoteBooks::connect("http://127.0.0.1:" + std::to_string(server.port), kToken, "bench");
    timed_import(state, *books, xml, "remote 10k");
  }
  ::kill(server.pid, SIGTERM);
  int status = 0;
  ::waitpid(server.pid, &status, 0);
}

void Attributes200k(benchmark::State& state) {
  std::string x = "<A";
  for (int i = 0; i < 200000; ++i) x += " k" + std::to_string(i) + "=\"v\"";
  x += "/>";
  for (auto _ : state) {
    auto t = Clock::now();
    auto root = interop::xml::parse(x);
    const double s = since(t);
    state.SetIterationTime(s);
    if (!root || root->attrs.size() != 200000) {
      state.SkipWithError("the element did not read");
      return;
    }
    g_seconds["attributes"] = s;
  }
  state.counters["MB"] = static_cast<double>(x.size()) / 1e6;
}

void once(benchmark::internal::Benchmark* b) { b->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond); }

BENCHMARK(Attributes200k)->Apply(once);
BENCHMARK(ImportTenth)->Apply(once);
BENCHMARK(ImportFull)->Apply(once);
BENCHMARK(Export)->Apply(once);
BENCHMARK(PostBody)->Apply(once);
BENCHMARK(Local10k)->Apply(once);
BENCHMARK(Local10kEachCommitSynced)->Apply(once);
BENCHMARK(Remote10k)->Apply(once);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  std::error_code ec;
  fs::remove_all(folder(), ec);

  auto sec = [](const char* k) { return g_seconds.count(k) ? g_seconds[k] : -1.0; };
  std::printf("\nsummary (scale %.2f):\n", scale());
  std::printf("  import, full file: %.1f s (target at most 60 s)\n", sec("import full"));
  if (g_values.count("import full peak MB"))
    std::printf(
        "  import, full file: peak resident memory %.0f MB above the memory before (the file held already), "
        "%.2f x the %.1f MB file (target at most 3 x)\n",
        g_values["import full peak MB"], g_values["import full peak MB"] / g_values["import full file MB"],
        g_values["import full file MB"]);
  if (g_values.count("export peak MB"))
    std::printf("  export: peak resident memory %.0f MB above the memory before\n", g_values["export peak MB"]);
  if (sec("import tenth") > 0 && sec("import full") > 0)
    std::printf("  import, tenth of the file: %.2f s; full / tenth = %.1f (target at most 12)\n", sec("import tenth"),
                sec("import full") / sec("import tenth"));
  std::printf("  export: %.1f s (target at most 10 s)\n", sec("export"));
  if (sec("local 10k") > 0 && sec("remote 10k") > 0)
    std::printf("  masters and 10,000 vouchers: local %.1f s, remote %.1f s = %.2f x (target at most 2)\n",
                sec("local 10k"), sec("remote 10k"), sec("remote 10k") / sec("local 10k"));
  if (sec("local 10k synced") > 0 && sec("remote 10k") > 0)
    std::printf(
        "  the same, every local commit waiting for the disk as the server's do: local %.1f s, remote %.1f s = "
        "%.2f x\n",
        sec("local 10k synced"), sec("remote 10k"), sec("remote 10k") / sec("local 10k synced"));
  if (g_values.count("post body bytes")) {
    const double bytes = g_values["post body bytes"], n = g_values["post body vouchers"];
    const double limit = static_cast<double>(engine::kMaxRequestBytes);
    std::printf(
        "  post_vouchers body of %.0f vouchers: %.0f bytes (%.0f a voucher); the limit %.0f holds "
        "about %.0f such vouchers\n",
        n, bytes, bytes / n, limit, limit / (bytes / n));
  }
  std::printf("  200,000 attributes: %.3f s (target under 1 s)\n", sec("attributes"));
  return 0;
}
