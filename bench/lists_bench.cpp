// quorvantis-lists-bench: the desktop's long lists of a year, offscreen, on
// the generated books, and the same lists from the real books server.
//
// Makes a company of QV_BENCH_VOUCHERS vouchers (default 100,000) in a fresh
// temporary folder, dated evenly from 1-Apr-2025 to 31-Mar-2027, so that the
// financial year of today (the register's year) holds about half of them and
// the year so far (the Day Book's default period) about a third. Like
// quorvantis-bench it times the lists at two sizes in one run, a tenth of the
// vouchers first, each benchmark's name starting with the size. It does so
// for two companies one after the other: the small one (about 260 ledgers,
// "10000/DayBook/...") and the distributor (company_gen.hpp: 10,000 ledgers,
// 2,000 stock items in two godowns, "10000/10000-ledgers/DayBook/..."), the
// distributor then grown to three times the vouchers over the same dates
// ("300000/10000-ledgers/...");
// QV_BENCH_SHAPE=small (or distributor) runs only the one company:
//
//   DayBook/year/cold     the Day Book of the year so far opened in a workspace
//                         on a store just opened (its page cache empty), painted
//   DayBook/year/back     Escape back to it from a voucher opened from it,
//                         nothing changed, painted
//   Register/year/show    the voucher register of the year built and painted
//   Register/year/rows    its rows read from the file (and /store: the store's part)
//   Register/filter/key   one key typed into the register's filter (a query
//                         typed letter by letter and erased), painted; the
//                         counters give the median and the worst key
//   Remote/...            with the real quorvantis-server on 127.0.0.1 serving
//                         the same file: vouchers_between of the register's
//                         year (checked equal to the local store's), the Day
//                         Book and the register opened in a workspace on it,
//                         and single postings, back to back and with the
//                         server idle for 5 ms before each (/spaced); the
//                         first one's counter gives the pages a posting wrote
//                         to the log
//   Fsync/...             a one-row transaction with fsync on the same disk,
//                         and one that writes as many pages as a posting
//
//   QV_BENCH_VOUCHERS=2000 ./quorvantis-lists-bench

#include <benchmark/benchmark.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QListView>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "company_gen.hpp"
#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "remote/client.hpp"
#include "server_child.hpp"
#include "storage/sql/sqlite.hpp"
#include "storage/store.hpp"
#include "ui/lists/pick_list.hpp"
#include "ui/lists/rows.hpp"
#include "ui/report/report_view.hpp"
#include "ui/toolkit/cell.hpp"
#include "ui/toolkit/keymap.hpp"
#include "ui/toolkit/theme.hpp"
#include "ui/workspace/frame.hpp"
#include "ui/workspace/workspace.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using engine::reports::ReportRequest;
using ui::workspace::ScreenKind;
using ui::workspace::Workspace;

const std::string kToken = "lists-bench-token";

core::Date day(int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); }

struct World {
  fs::path dir;
  fs::path file;
  std::shared_ptr<storage::Store> store;
  std::optional<bench::Generator> gen;
  ui::KeyRouter* router = nullptr;
  pid_t server = -1;
  int port = 0;
};

World& world() {
  static World w;
  return w;
}

// Makes the company of `shape` in the run's folder (made at the first call),
// in place of the one made before: the server serves it under one name.
bool create_company(bench::Shape shape) {
  World& w = world();
  std::error_code ec;
  if (w.dir.empty()) {
    w.dir = fs::temp_directory_path(ec) / ("quorvantis-lists-bench-" + std::to_string(::getpid()));
    fs::remove_all(w.dir, ec);
    fs::create_directories(w.dir / "companies", ec);
  }
  w.store.reset();
  w.gen.reset();
  w.file = w.dir / "companies" / "bench.ledger";
  for (const char* end : {"", "-wal", "-shm"}) fs::remove(fs::path(w.file) += end, ec);
  auto company = core::company::Company::new_("Bench Traders", *core::tax_id::StateCode::new_(27), 2025);
  company.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
  auto store = storage::Store::create_with(w.file, company, "bench", std::nullopt);
  if (!store) return std::fprintf(stderr, "cannot create the company: %s\n", store.error().text().c_str()), false;
  w.store = *store;
  auto gen = bench::Generator::create(*w.store, shape);
  if (!gen) return std::fprintf(stderr, "cannot make the masters: %s\n", gen.error().c_str()), false;
  w.gen.emplace(std::move(*gen));
  return true;
}

bool generate(std::size_t count, std::size_t in_books) {
  World& w = world();
  for (std::size_t done = 0; done < count; done += 1000) {
    const std::size_t n = std::min<std::size_t>(1000, count - done);
    auto posted = w.store->post_vouchers(w.gen->next_batch(n, day(2025, 4, 1), day(2027, 3, 31), done, count), "bench");
    if (!posted) return std::fprintf(stderr, "posting failed: %s\n", posted.error().text().c_str()), false;
  }
  std::printf("Books at %zu vouchers\n", in_books);
  std::fflush(stdout);
  return true;
}

// A workspace of its own on `books` (a local store when `store` is given).
std::unique_ptr<Workspace> workspace(std::shared_ptr<engine::Books> books, std::shared_ptr<storage::Store> store) {
  World& w = world();
  auto ws = std::make_unique<Workspace>(w.dir, "bench", std::nullopt, std::nullopt);
  ui::workspace::build_frame(*ws, *w.router);
  ws->resize(1280, 800);
  ws->show();
  if (!ws->open_company(std::move(books), std::move(store), w.file)) {
    std::fprintf(stderr, "cannot open the company: %s\n", ws->status().c_str());
    return nullptr;
  }
  return ws;
}

// What the event loop does between two keys: the screens closed with
// deleteLater deleted, and the posted events. processEvents alone leaves the
// deletions to a running loop, so without the first call every closed screen
// would stay a hidden child of the window and each later layout and paint
// would walk all of them. They come first, as in a running loop, which
// deletes what a key closed before it paints (a paint is a posted event of
// low priority): a screen deleted after the paint would have the one below
// it painted a second time, which the program does not do.
void settle() {
  for (int i = 0; i < 3; ++i) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QApplication::processEvents();
  }
}

ui::report::ReportView* top_report(Workspace& ws) {
  if (ws.stack().empty() || ws.stack().back().kind != ScreenKind::Report) return nullptr;
  return qobject_cast<ui::report::ReportView*>(ws.stack().back().view.data());
}

ui::PickList* top_list(Workspace& ws) {
  if (ws.stack().empty() || ws.stack().back().kind != ScreenKind::Register) return nullptr;
  return ws.stack().back().view->findChild<ui::PickList*>();
}

void paint(Workspace& ws) {
  settle();
  benchmark::DoNotOptimize(ws.grab());
}

// Opens the Day Book of the year so far; false with the status line's error.
bool open_day_book(benchmark::State& state, Workspace& ws) {
  ws.open_report(ReportRequest::DayBook{*ws.default_period()});
  auto* view = top_report(ws);
  if (!view) {
    state.SkipWithError(("no Day Book: " + ws.status()).c_str());
    return false;
  }
  // The rows shown, without making every row of a Day Book made as it is drawn.
  state.counters["rows"] = static_cast<double>(view->shown_rows().size());
  return true;
}

void day_book_cold(benchmark::State& state) {
  World& w = world();
  for (auto _ : state) {
    state.PauseTiming();
    // A store opened afresh: nothing of the file in its page cache.
    w.store.reset();
    auto store = storage::Store::open_with(w.file, std::nullopt);
    if (!store) {
      state.SkipWithError(store.error().text().c_str());
      return;
    }
    w.store = *store;
    auto ws = workspace(w.store, w.store);
    if (!ws) {
      state.SkipWithError("no workspace");
      return;
    }
    settle();
    state.ResumeTiming();
    if (!open_day_book(state, *ws)) return;
    paint(*ws);
    state.PauseTiming();
    ws.reset();
    settle();
    state.ResumeTiming();
  }
}

void day_book_back(benchmark::State& state) {
  World& w = world();
  auto ws = workspace(w.store, w.store);
  if (!ws || !open_day_book(state, *ws)) return;
  paint(*ws);
  auto* view = top_report(*ws);
  // The last voucher of the list (its rows looked at from the end, each made
  // only when looked at).
  const auto& rows = view->shown_rows();
  std::optional<core::VoucherId> id;
  for (std::size_t i = rows.size(); i-- > 0 && !id;)
    if (const auto& drill = rows.row(i).drill)
      if (const auto* v = std::get_if<engine::reports::Drill::Voucher>(&drill->v)) id = v->id;
  if (!id) return state.SkipWithError("no voucher in the Day Book");
  auto voucher = w.store->voucher(*id);
  if (!voucher) return state.SkipWithError(voucher.error().text().c_str());
  const std::size_t depth = ws->stack().size();
  for (auto _ : state) {
    state.PauseTiming();
    ws->alter_voucher(*voucher);
    settle();
    if (ws->stack().size() != depth + 1) return state.SkipWithError(("no voucher screen: " + ws->status()).c_str());
    state.ResumeTiming();
    ws->pop();
    paint(*ws);
  }
  if (top_report(*ws) != view) state.SkipWithError("the Day Book did not come back");
}

// The register of the year built, pushed and painted.
void register_show(benchmark::State& state, std::shared_ptr<engine::Books> books,
                   std::shared_ptr<storage::Store> store) {
  auto ws = workspace(std::move(books), std::move(store));
  if (!ws) return state.SkipWithError("no workspace");
  for (auto _ : state) {
    auto screen = ws->register_screen();
    if (!screen) return state.SkipWithError(ws->status().c_str());
    ws->push(std::move(*screen));
    paint(*ws);
    state.PauseTiming();
    if (auto* list = top_list(*ws)) state.counters["rows"] = static_cast<double>(list->size());
    ws->pop();
    settle();
    state.ResumeTiming();
  }
}

// Keys typed into the register's filter, each timed with its repaint.
void register_filter(benchmark::State& state) {
  World& w = world();
  auto ws = workspace(w.store, w.store);
  if (!ws) return state.SkipWithError("no workspace");
  auto screen = ws->register_screen();
  if (!screen) return state.SkipWithError(ws->status().c_str());
  ws->push(std::move(*screen));
  paint(*ws);
  ui::PickList* list = top_list(*ws);
  if (!list) return state.SkipWithError("no register");
  ui::Cell* filter = list->filter();
  filter->setFocus();
  // A party's name, then a voucher number, each typed and erased.
  const std::vector<std::string> queries{"mehta", "sales 123"};
  std::vector<double> keys;
  std::size_t q = 0, at = 0;
  bool erasing = false;
  for (auto _ : state) {
    const std::string& query = queries[q];
    const auto start = Clock::now();
    if (!erasing) {
      QTest::keyClick(filter, query[at]);
    } else {
      QTest::keyClick(filter, Qt::Key_Backspace);
    }
    benchmark::DoNotOptimize(list->visible().size());
    benchmark::DoNotOptimize(list->view()->viewport()->grab());
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    state.SetIterationTime(ms / 1000.0);
    keys.push_back(ms);
    if (!erasing && ++at == query.size()) erasing = true;
    if (erasing && filter->text().isEmpty()) {
      erasing = false;
      at = 0;
      q = (q + 1) % queries.size();
    }
  }
  std::sort(keys.begin(), keys.end());
  if (!keys.empty()) {
    state.counters["median_ms"] = keys[keys.size() / 2];
    state.counters["worst_ms"] = keys.back();
    state.counters["rows"] = static_cast<double>(list->size());
  }
}

// ---- the real books server ------------------------------------------------------

bool start_server() {
  World& w = world();
  const auto server = bench::start_server(QV_SERVER_PROGRAM, w.dir, kToken);
  w.server = server.pid;
  w.port = server.port;
  return w.port > 0;
}

void stop_server() {
  World& w = world();
  if (w.server <= 0) return;
  ::kill(w.server, SIGINT);
  int status = 0;
  ::waitpid(w.server, &status, 0);
  w.server = -1;
}

std::shared_ptr<remote::client::RemoteBooks> remote_books() {
  return remote::client::RemoteBooks::connect("http://127.0.0.1:" + std::to_string(world().port), kToken, "bench");
}

engine::reports::Period register_year() {
  const core::Date today = ui::workspace::local_today();
  const core::Date first = world().store->company()->fy_containing(today);
  return {first, world().store->company()->fy_start_of_next(first).add_days(-1)};
}

void remote_vouchers(benchmark::State& state) {
  auto books = remote_books();
  const auto year = register_year();
  auto local = world().store->vouchers_between(year.from, year.to);
  if (!local) return state.SkipWithError(local.error().text().c_str());
  for (auto _ : state) {
    auto list = books->vouchers_between(year.from, year.to);
    if (!list) return state.SkipWithError(list.error().text().c_str());
    state.PauseTiming();
    if (*list != *local) return state.SkipWithError("the remote list differs from the local store's");
    state.counters["vouchers"] = static_cast<double>(list->size());
    state.ResumeTiming();
  }
}

void remote_day_book(benchmark::State& state) {
  auto ws = workspace(remote_books(), nullptr);
  if (!ws) return state.SkipWithError("no workspace");
  for (auto _ : state) {
    if (!open_day_book(state, *ws)) return;
    paint(*ws);
    state.PauseTiming();
    ws->pop();
    settle();
    state.ResumeTiming();
  }
}

// The pages a commit writes to the company's log, on average over the
// commits the log holds now (those of its current generation: their frames
// carry the log header's salts). 0 when it cannot be read.
double log_pages_per_commit(const fs::path& log) {
  std::FILE* f = std::fopen(log.c_str(), "rb");
  if (!f) return 0;
  auto be32 = [](const unsigned char* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) | p[3];
  };
  unsigned char head[32];
  std::size_t frames = 0, commits = 0, in_commit = 0;
  if (std::fread(head, 1, sizeof head, f) == sizeof head) {
    const std::uint32_t page = be32(head + 8);
    std::vector<unsigned char> frame(24 + page);
    while (page > 0 && std::fread(frame.data(), 1, frame.size(), f) == frame.size()) {
      if (be32(frame.data() + 8) != be32(head + 16) || be32(frame.data() + 12) != be32(head + 20)) break;
      ++in_commit;
      if (be32(frame.data() + 4) != 0) frames += in_commit, in_commit = 0, ++commits;
    }
  }
  std::fclose(f);
  return commits ? static_cast<double>(frames) / static_cast<double>(commits) : 0;
}

// Pages a posting writes, as last measured (a typical figure until then).
double& posting_pages() {
  static double pages = 32;
  return pages;
}

// One voucher posted through the server, and for comparison one row written
// in a transaction of its own to a file of the same journal and sync settings
// on the same disk (WAL, synchronous FULL): the floor a posting cannot beat.
void remote_post_voucher(benchmark::State& state) {
  auto books = remote_books();
  for (auto _ : state) {
    state.PauseTiming();
    auto draft = world().gen->next(day(2027, 3, 31));
    state.ResumeTiming();
    auto posted = books->post_voucher(draft, "bench");
    if (!posted) return state.SkipWithError(posted.error().text().c_str());
  }
  if (const double pages = log_pages_per_commit(fs::path(world().file) += "-wal"); pages > 0) {
    posting_pages() = pages;
    state.counters["pages"] = pages;
  }
}

// The same with the server idle for a while before each call, as between
// the vouchers a user types: the time of the call alone.
void remote_post_voucher_spaced(benchmark::State& state) {
  auto books = remote_books();
  for (auto _ : state) {
    state.PauseTiming();
    auto draft = world().gen->next(day(2027, 3, 31));
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    state.ResumeTiming();
    auto posted = books->post_voucher(draft, "bench");
    if (!posted) return state.SkipWithError(posted.error().text().c_str());
  }
}

void one_row_transaction(benchmark::State& state) {
  auto db = storage::sql::Db::open(world().dir / "fsync-floor.db", storage::sql::OpenMode::ReadWriteCreate);
  if (!db) return state.SkipWithError(db.error().message.c_str());
  if (!db->query_text("PRAGMA journal_mode = WAL") || !db->exec("PRAGMA synchronous = FULL") ||
      !db->exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, body TEXT NOT NULL)"))
    return state.SkipWithError("cannot set up the file");
  for (auto _ : state) {
    if (!db->exec("BEGIN IMMEDIATE; INSERT INTO t (body) VALUES ('one voucher''s worth of text'); COMMIT"))
      return state.SkipWithError("the transaction failed");
  }
}

// A transaction that writes as many pages as a posting (scattered over a
// file of 4,000, one row a page) with the same journal and sync settings:
// what the disk alone asks for a posting's pages.
void posting_pages_transaction(benchmark::State& state) {
  auto db = storage::sql::Db::open(world().dir / "fsync-pages.db", storage::sql::OpenMode::ReadWriteCreate);
  if (!db) return state.SkipWithError(db.error().message.c_str());
  constexpr int kRows = 4000;
  if (!db->query_text("PRAGMA journal_mode = WAL") || !db->exec("PRAGMA synchronous = FULL") ||
      !db->exec("CREATE TABLE IF NOT EXISTS t (id INTEGER PRIMARY KEY, n INTEGER NOT NULL, body BLOB NOT NULL)") ||
      !db->exec(
          "INSERT INTO t (id, n, body) WITH RECURSIVE k(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM k WHERE i < " +
          std::to_string(kRows) + ") SELECT i, 0, randomblob(3500) FROM k WHERE NOT EXISTS (SELECT 1 FROM t)"))
    return state.SkipWithError("cannot set up the file");
  auto begin = db->prepare("BEGIN IMMEDIATE");
  auto touch = db->prepare("UPDATE t SET n = n + 1 WHERE id = ?1");
  auto commit = db->prepare("COMMIT");
  if (!begin || !touch || !commit) return state.SkipWithError("cannot prepare the statements");
  const int pages = std::max(1, static_cast<int>(std::lround(posting_pages())));
  std::uint32_t seed = 12345;
  for (auto _ : state) {
    bool ok = begin->run() && begin->reset();
    for (int n = 0; ok && n < pages; ++n) {
      seed = seed * 1664525u + 1013904223u;
      ok = touch->bind(1, static_cast<int64_t>(1 + seed % kRows)) && touch->run() && touch->reset();
    }
    if (!ok || !commit->run() || !commit->reset()) return state.SkipWithError("the transaction failed");
  }
  state.counters["pages"] = pages;
}

// The register's rows of the year read from the file, and the store's part of it.
void register_rows(benchmark::State& state, bool whole) {
  const auto year = register_year();
  for (auto _ : state) {
    if (whole) {
      auto rows = ui::lists::load_register(*world().store, year.from, year.to);
      if (!rows) return state.SkipWithError(rows.error().text().c_str());
      benchmark::DoNotOptimize(rows->size());
    } else {
      auto listed = world().store->voucher_list(year.from, year.to);
      if (!listed) return state.SkipWithError(listed.error().text().c_str());
      benchmark::DoNotOptimize(listed->size());
    }
  }
}

void register_all(std::size_t in_books, const std::string& shape, bool remote) {
  const std::string size = std::to_string(in_books) + "/" + shape;
  auto add = [&](const std::string& name, auto fn) {
    return benchmark::RegisterBenchmark((size + name).c_str(), fn)->Unit(benchmark::kMillisecond);
  };
  add("DayBook/year/cold", day_book_cold)->Iterations(5);
  add("DayBook/year/back", day_book_back);
  add("Register/year/show", [](benchmark::State& s) { register_show(s, world().store, world().store); });
  add("Register/year/rows", [](benchmark::State& s) { register_rows(s, true); });
  add("Register/year/store", [](benchmark::State& s) { register_rows(s, false); });
  add("Register/filter/key", register_filter)->UseManualTime()->Iterations(200);
  if (remote) {
    add("Remote/VouchersBetween/year", remote_vouchers)->Iterations(3);
    add("Remote/DayBook/year", remote_day_book)->Iterations(3);
    add("Remote/Register/year/show", [](benchmark::State& s) {
      register_show(s, remote_books(), nullptr);
    })->Iterations(3);
    add("Remote/PostVoucher/single", remote_post_voucher)->UseRealTime();
    add("Remote/PostVoucher/spaced", remote_post_voucher_spaced)->UseRealTime()->Iterations(400);
    add("Fsync/one-row-transaction", one_row_transaction)->UseRealTime();
    add("Fsync/posting-pages-transaction", posting_pages_transaction)->UseRealTime();
  }
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  ::setenv("QUORVANTIS_NO_OPEN", "1", 1);
  QApplication app(argc, argv);
  World& w = world();
  w.router = &ui::keymap::install(app);
  ui::theme::apply(ui::theme::Mode::Light, nullptr);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  auto run = [](const std::string& shape) {
    return [shape](std::size_t size) {
      const bool remote = start_server();
      if (!remote) std::fprintf(stderr, "the books server did not start: no remote figures\n");
      benchmark::ClearRegisteredBenchmarks();
      register_all(size, shape, remote);
      benchmark::ConsoleReporter display;
      benchmark::RunSpecifiedBenchmarks(&display);
      stop_server();
    };
  };
  // QV_BENCH_SHAPE=small or distributor runs one of the two companies only.
  const char* only = std::getenv("QV_BENCH_SHAPE");
  const std::string shape = only == nullptr ? "" : only;
  bool ok = true;
  if (shape != "distributor") ok = create_company(bench::Shape::Small) && bench::at_two_sizes(generate, run(""));
  if (ok && shape != "small") {
    ok = create_company(bench::Shape::Distributor) && bench::at_two_sizes(generate, run("10000-ledgers/"));
    // Three times the vouchers over the same dates: a distributor three times the size.
    const std::size_t total = bench::voucher_count();
    if (ok) ok = generate(2 * total, 3 * total);
    if (ok) run("10000-ledgers/")(3 * total);
  }
  benchmark::Shutdown();
  w.store.reset();
  w.gen.reset();
  std::error_code ec;
  if (!w.dir.empty()) fs::remove_all(w.dir, ec);
  return ok ? 0 : 1;
}
