// quorvantis-desk-xvfb: the real desktop program on a company of a
// distributor's size under a bare X server, timed by wall clock from a key to
// the finished screen. Not a test: a run takes minutes and its figures depend
// on the machine.
//
// 1. Makes the company once: a file of the distributor's shape
//    (company_gen.hpp: 10,000 ledgers, 2,000 stock items in two godowns) with
//    QV_BENCH_VOUCHERS vouchers (default 100,000) dated evenly from 1 April
//    of the financial year of today to yesterday, so that the Day Book and
//    GSTR-1 of their default period (the year so far) and the register (the
//    year) hold them all. It is made at {folder}/data/companies/distributor.ledger
//    without a Vault password and kept for the next run (delete the folder to
//    make it again); a Trial Balance is asked for once after the postings,
//    as the session that typed them would have.
// 2. Starts Xvfb at 1280x800 and the real quorvantis with QUORVANTIS_DATA
//    pointing at {folder}/data (as the desktop's Xvfb tests do), and drives it
//    with XTest key events: the company opened from the list, then each
//    screen from the home menu. After each key the screen is read back
//    (the root window through shared memory, over and over) until it has not changed
//    for 700 ms (the first change awaited up to 30 s); the time printed is
//    from the key to the first read that shows the final screen (changes of
//    fewer than 24 pixels, the blinking text cursor, do not count). Each run
//    starts the program afresh, so the first opening of a screen after the
//    company is opened is "cold" and the later ones "warm". The screens are
//    saved as PNG files in {folder}/shots.
//
// Runs (each a fresh program): "lists" (Day Book of the year cold and warm,
// the voucher register cold and warm, keys typed into its filter),
// "statements" (the first Trial Balance after opening, warm, the Stock
// Summary, GSTR-1 cold and warm), "accounts" (the Ledger Account of "Sales"
// cold and warm, the receivables cold and warm, the payables) and "gstr1"
// (GSTR-1 as the first screen after opening).
//
//   taskset -c 2-7 build-bench/bench/quorvantis-desk-xvfb [folder] [run...]
//   QV_DESK_CPUS=2-5 taskset -c 6-7 build-bench/bench/quorvantis-desk-xvfb [folder] [run...]
//
// The folder is by default "desk-xvfb" beside the program; QV_DESKTOP names
// another desktop program to drive (an older build, to compare). QV_DESK_CPUS
// puts the program on processors of its own, apart from the X server and the
// reads of the screen (which run where this program runs): on the same ones
// those take a processor of the program's. Needs Xvfb and xdotool (to find
// and focus the window), and libXtst.

#include <dlfcn.h>
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "app/xvfb_display_test.hpp"
#include "company_gen.hpp"
#include "core/company.hpp"
#include "core/tax_id.hpp"
#include "engine/report_request.hpp"
#include "storage/store.hpp"

// Last: Xlib's macros (Status, Bool, None...) clash with the names above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <X11/keysym.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

double ms_since(Clock::time_point t) { return std::chrono::duration<double, std::milli>(Clock::now() - t).count(); }

// ---- the company ----------------------------------------------------------------

core::Date today() {
  const std::time_t now = std::time(nullptr);
  std::tm local{};
  ::localtime_r(&now, &local);
  return *core::Date::from_ymd(local.tm_year + 1900, static_cast<unsigned>(local.tm_mon + 1),
                               static_cast<unsigned>(local.tm_mday));
}

bool make_company(const fs::path& file) {
  const fs::path done = fs::path(file) += ".made";
  if (fs::exists(done) && fs::exists(file)) return true;
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  for (const char* end : {"", "-wal", "-shm"}) fs::remove(fs::path(file) += end, ec);
  const core::Date yesterday = today().add_days(-1);
  int year = yesterday.year();
  if (yesterday.month() < 4) --year;
  auto company = core::company::Company::new_("Distributor Traders", *core::tax_id::StateCode::new_(27), year);
  company.gstin = *core::tax_id::Gstin::parse("27AAPFU0939F1ZV");
  company.address = "12 Market Road, Pune";
  company.pincode = "411001";
  auto store = storage::Store::create_with(file, company, "asha", std::nullopt);
  if (!store) return std::fprintf(stderr, "cannot create the company: %s\n", store.error().text().c_str()), false;
  auto gen = bench::Generator::create(**store, bench::Shape::Distributor);
  if (!gen) return std::fprintf(stderr, "cannot make the masters: %s\n", gen.error().c_str()), false;
  const std::size_t count = bench::voucher_count();
  const core::Date from = company.fy_containing(yesterday);
  const auto start = Clock::now();
  for (std::size_t n = 0; n < count; n += 1000) {
    const std::size_t batch = std::min<std::size_t>(1000, count - n);
    auto posted = (*store)->post_vouchers(gen->next_batch(batch, from, yesterday, n, count), "asha");
    if (!posted) return std::fprintf(stderr, "posting failed: %s\n", posted.error().text().c_str()), false;
  }
  std::printf("made %zu vouchers from %s to %s in %.0f s\n", count, from.display().c_str(), yesterday.display().c_str(),
              ms_since(start) / 1000);
  using engine::reports::Period;
  using engine::reports::ReportRequest;
  (void)(*store)->report(ReportRequest::TrialBalance{Period{from, yesterday}, false});
  std::ofstream(done) << count << "\n";
  return true;
}

// ---- processes -------------------------------------------------------------------

// The processors a list such as "2-5" or "2,3,6" names.
cpu_set_t cpus_of(const std::string& list) {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::size_t at = 0;
  while (at < list.size()) {
    std::size_t end = list.find(',', at);
    if (end == std::string::npos) end = list.size();
    const std::string part = list.substr(at, end - at);
    const std::size_t dash = part.find('-');
    const int low = std::atoi(part.substr(0, dash).c_str());
    const int high = dash == std::string::npos ? low : std::atoi(part.substr(dash + 1).c_str());
    for (int cpu = low; cpu <= high && cpu < CPU_SETSIZE; ++cpu) CPU_SET(cpu, &set);
    at = end + 1;
  }
  return set;
}

// `cpus`, when given, are the processors the child runs on.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int keep_fd = -1,
            const char* cpus = nullptr) {
  pid_t pid = fork();
  if (pid == 0) {
    if (cpus) {
      const cpu_set_t set = cpus_of(cpus);
      sched_setaffinity(0, sizeof set, &set);
    }
    for (const auto& e : env) putenv(const_cast<char*>(e.c_str()));
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    if (keep_fd < 0) dup2(null, 1);
    std::vector<char*> args;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    execvp(args[0], args.data());
    _exit(127);
  }
  return pid;
}

std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

void stop(pid_t& pid, int sig) {
  if (pid <= 0) return;
  kill(pid, sig);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

// ---- the X server ----------------------------------------------------------------

using FakeKey = int (*)(Display*, unsigned, Bool, unsigned long);

struct Screen {
  Display* dpy = nullptr;
  Window root = 0;
  FakeKey fake_key = nullptr;
  int width = 1280, height = 800;

  XImage* shared = nullptr;  // read through shared memory: a read does not hold up the server
  XShmSegmentInfo segment{};

  void share() {
    if (!XShmQueryExtension(dpy)) return;
    const int screen = DefaultScreen(dpy);
    shared = XShmCreateImage(dpy, DefaultVisual(dpy, screen), DefaultDepth(dpy, screen), ZPixmap, nullptr, &segment,
                             width, height);
    if (!shared) return;
    segment.shmid = shmget(IPC_PRIVATE, static_cast<std::size_t>(shared->bytes_per_line) * height, IPC_CREAT | 0600);
    segment.shmaddr = shared->data = static_cast<char*>(shmat(segment.shmid, nullptr, 0));
    segment.readOnly = False;
    XShmAttach(dpy, &segment);
    XSync(dpy, False);
    shmctl(segment.shmid, IPC_RMID, nullptr);  // gone once both sides detach
  }

  // The screen's pixels now, 32 bits each.
  std::vector<uint32_t> read() const {
    std::vector<uint32_t> out;
    read(out);
    return out;
  }
  // The same into `out`, whose memory is used again: the reads go on while
  // the program works, on the same cores, so each takes as little as it can.
  void read(std::vector<uint32_t>& out) const {
    XImage* image = shared;
    if (shared) {
      if (!XShmGetImage(dpy, root, shared, 0, 0, AllPlanes)) return out.clear();
    } else {
      image = XGetImage(dpy, root, 0, 0, width, height, AllPlanes, ZPixmap);
    }
    if (!image) return out.clear();
    out.resize(static_cast<std::size_t>(width) * height);
    for (int y = 0; y < height; ++y)
      std::memcpy(out.data() + static_cast<std::size_t>(y) * width, image->data + y * image->bytes_per_line,
                  static_cast<std::size_t>(width) * 4);
    if (image != shared) XDestroyImage(image);
  }

  void key(KeySym sym) const {
    const unsigned code = XKeysymToKeycode(dpy, sym);
    fake_key(dpy, code, True, CurrentTime);
    fake_key(dpy, code, False, CurrentTime);
    XFlush(dpy);
  }
};

// How many pixels differ, counted up to `enough`.
std::size_t differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, std::size_t enough = SIZE_MAX) {
  if (a.size() != b.size()) return std::max(a.size(), b.size());
  std::size_t n = 0;
  for (std::size_t i = 0; i < a.size() && n <= enough; ++i) n += (a[i] & 0xffffff) != (b[i] & 0xffffff);
  return n;
}

fs::path g_shots;

void save(const Screen& s, const std::vector<uint32_t>& pixels, const std::string& name) {
  if (pixels.empty()) return;
  QImage image(reinterpret_cast<const uchar*>(pixels.data()), s.width, s.height, s.width * 4, QImage::Format_RGB32);
  image.save(QString::fromStdString((g_shots / (name + ".png")).string()));
}

struct Timed {
  double ms = -1;  // from the key to the first read showing the final screen; -1 when nothing changed
  std::vector<uint32_t> screen;
};

// Sends `sym` and waits for the screen to settle (unchanged for `quiet`, at
// most `limit` in all).
Timed after_key(const Screen& s, KeySym sym, milliseconds quiet = milliseconds(700),
                milliseconds limit = milliseconds(60000)) {
  constexpr std::size_t kNoise = 24;  // the text cursor's blink
  std::vector<uint32_t> last = s.read();
  std::vector<uint32_t> now;
  Timed out;
  const auto start = Clock::now();
  s.key(sym);
  auto changed_at = Clock::now();
  while (ms_since(start) < static_cast<double>(limit.count())) {
    s.read(now);
    const double at = ms_since(start);
    if (differing(now, last, kNoise) > kNoise) {
      out.ms = at;
      changed_at = Clock::now();
      std::swap(last, now);
    } else if (Clock::now() - changed_at > quiet && (out.ms >= 0 || Clock::now() - start > milliseconds(30000))) {
      break;
    }
    std::this_thread::sleep_for(milliseconds(2));
  }
  out.screen = std::move(last);
  return out;
}

struct Results {
  std::vector<std::pair<std::string, double>> rows;
  void add(const std::string& name, double ms) {
    rows.emplace_back(name, ms);
    std::printf("%-40s %8.0f ms\n", name.c_str(), ms);
    std::fflush(stdout);
  }
};

Results g_results;

double step(const Screen& s, KeySym sym, const std::string& name, const std::string& shot = {}) {
  Timed t = after_key(s, sym);
  if (!name.empty()) g_results.add(name, t.ms);
  if (!shot.empty()) save(s, t.screen, shot);
  return t.ms;
}

struct Session {
  fs::path folder;
  std::string display;
  pid_t xvfb = -1, program = -1;
  Screen screen;

  bool start_x() {
    auto x = qv_xvfb::start_xvfb("1280x800x24", folder / "xvfb.log", std::chrono::seconds(20));
    if (!x) {
      std::fprintf(stderr, "%s\n", x.error().c_str());
      return false;
    }
    xvfb = x->pid;
    display = x->display();
    screen.dpy = XOpenDisplay(display.c_str());
    if (!screen.dpy) return false;
    screen.root = DefaultRootWindow(screen.dpy);
    screen.share();
    void* xtst = dlopen("libXtst.so.6", RTLD_NOW);
    screen.fake_key = xtst ? reinterpret_cast<FakeKey>(dlsym(xtst, "XTestFakeKeyEvent")) : nullptr;
    return screen.fake_key != nullptr;
  }

  std::string x(const std::string& args) { return capture("DISPLAY=" + display + " " + args + " 2>/dev/null"); }

  // Starts the program and waits for the company list to settle; the time
  // from the start to it.
  bool start_program() {
    fs::create_directories(folder / "runtime");
    chmod((folder / "runtime").c_str(), 0700);
    const auto start = Clock::now();
    const char* other = std::getenv("QV_DESKTOP");
    program = spawn({other ? std::string(other) : std::string(QV_DESKTOP_PROGRAM)},
                    {"DISPLAY=" + display, "QUORVANTIS_DATA=" + (folder / "data").string(), "QUORVANTIS_NO_OPEN=1",
                     "XDG_RUNTIME_DIR=" + (folder / "runtime").string(), "QT_QPA_PLATFORM=xcb", "USER=asha"},
                    -1, std::getenv("QV_DESK_CPUS"));
    std::string found;
    while (ms_since(start) < 120000 && found.empty()) {
      found = x("xdotool search --onlyvisible --name '^Quorvantis$'");
      if (found.empty()) std::this_thread::sleep_for(milliseconds(100));
    }
    if (found.empty()) return false;
    const std::string window = found.substr(0, found.find('\n'));
    x("xdotool mousemove 640 400");
    x("xdotool windowfocus --sync " + window);
    // The company list settled.
    std::vector<uint32_t> last = screen.read();
    auto still = Clock::now();
    while (ms_since(still) < 1000) {
      std::this_thread::sleep_for(milliseconds(50));
      auto now = screen.read();
      if (differing(now, last) > 24) still = Clock::now(), last = std::move(now);
    }
    std::printf("program up, company list shown after %.0f ms\n", ms_since(start) - 1000);
    return true;
  }

  ~Session() {
    stop(program, SIGKILL);
    if (screen.dpy) {
      if (screen.shared) XShmDetach(screen.dpy, &screen.segment), shmdt(screen.segment.shmaddr);
      XCloseDisplay(screen.dpy);
    }
    stop(xvfb, SIGTERM);
  }
};

// The company opened from the list (the only one), timed to the home screen.
void open_company(Session& s) { step(s.screen, XK_Return, "open company (Enter to home)", "home"); }

void run_lists(Session& s) {
  open_company(s);
  step(s.screen, XK_k, "DayBook/year/cold", "daybook-year");
  step(s.screen, XK_Escape, "DayBook Escape to home");
  step(s.screen, XK_k, "DayBook/year/warm");
  step(s.screen, XK_Escape, "");
  step(s.screen, XK_k, "DayBook/year/warm");
  step(s.screen, XK_Escape, "");
  step(s.screen, XK_r, "Register/year/cold", "register-year");
  step(s.screen, XK_Escape, "Register Escape to home");
  step(s.screen, XK_r, "Register/year/warm");
  // Keys typed into the register's filter (a party's name and number:
  // "ret 51"), then erased.
  std::vector<double> keys;
  const KeySym query[] = {XK_r, XK_e, XK_t, XK_space, XK_5, XK_1};
  for (KeySym k : query) keys.push_back(after_key(s.screen, k).ms);
  {
    Timed t = after_key(s.screen, XK_BackSpace);
    save(s.screen, t.screen, "register-filter");
    keys.push_back(t.ms);
  }
  for (int i = 0; i < 5; ++i) keys.push_back(after_key(s.screen, XK_BackSpace).ms);
  for (std::size_t i = 0; i < keys.size(); ++i) g_results.add("Register/filter/key " + std::to_string(i + 1), keys[i]);
  // A key that changed nothing on screen (-1: the same rows shown) is left out.
  std::erase_if(keys, [](double ms) { return ms < 0; });
  std::sort(keys.begin(), keys.end());
  if (!keys.empty()) g_results.add("Register/filter/key median", keys[keys.size() / 2]);
  step(s.screen, XK_Escape, "Register Escape to home");
}

void run_statements(Session& s) {
  open_company(s);
  step(s.screen, XK_t, "TrialBalance/first-after-opening", "trial-balance");
  step(s.screen, XK_Escape, "");
  step(s.screen, XK_t, "TrialBalance/warm");
  step(s.screen, XK_Escape, "");
  step(s.screen, XK_y, "StockSummary/first", "stock-summary");
  step(s.screen, XK_Escape, "");
  step(s.screen, XK_1, "Gstr1/year/cold", "gstr1-year");
  step(s.screen, XK_Escape, "");
  step(s.screen, XK_1, "Gstr1/year/warm");
  step(s.screen, XK_Escape, "");
  step(s.screen, XK_1, "Gstr1/year/warm");
  step(s.screen, XK_Escape, "");
}

// The Ledger Account of "Sales", the busiest ledger: its name typed into the
// ledger list (untimed), then Enter timed to the statement.
void ledger_account_of_sales(Session& s, const std::string& name, const std::string& shot) {
  step(s.screen, XK_d, "");
  for (KeySym k : {XK_s, XK_a, XK_l, XK_e, XK_s}) after_key(s.screen, k, milliseconds(300));
  step(s.screen, XK_Return, name, shot);
  step(s.screen, XK_Escape, "");
}

// The busiest ledger's account and the outstanding bills, cold and warm.
void run_accounts(Session& s) {
  open_company(s);
  ledger_account_of_sales(s, "LedgerAccount/Sales/cold", "ledger-sales");
  ledger_account_of_sales(s, "LedgerAccount/Sales/warm", "");
  step(s.screen, XK_c, "Receivables/cold", "receivables");
  step(s.screen, XK_Escape, "");
  step(s.screen, XK_c, "Receivables/warm");
  step(s.screen, XK_Escape, "");
  step(s.screen, XK_a, "Payables/first", "payables");
  step(s.screen, XK_Escape, "");
}

void run_gstr1(Session& s) {
  open_company(s);
  step(s.screen, XK_1, "Gstr1/year/first-after-opening", "gstr1-first");
  step(s.screen, XK_Escape, "");
}

}  // namespace

int main(int argc, char** argv) {
  fs::path folder = argc > 1 ? fs::path(argv[1]) : fs::path(argv[0]).parent_path() / "desk-xvfb";
  std::vector<std::string> runs;
  for (int i = 2; i < argc; ++i) runs.emplace_back(argv[i]);
  if (runs.empty()) runs = {"lists", "statements", "accounts", "gstr1"};
  folder = fs::absolute(folder);
  g_shots = folder / "shots";
  fs::create_directories(g_shots);
  if (!make_company(folder / "data" / "companies" / "distributor.ledger")) return 1;
  for (const std::string& run : runs) {
    std::printf("---- run %s\n", run.c_str());
    Session s;
    s.folder = folder;
    if (!s.start_x()) return std::fprintf(stderr, "Xvfb did not start (or no libXtst)\n"), 1;
    if (!s.start_program()) return std::fprintf(stderr, "no window titled Quorvantis\n"), 1;
    if (run == "lists") run_lists(s);
    else if (run == "statements") run_statements(s);
    else if (run == "accounts") run_accounts(s);
    else if (run == "gstr1") run_gstr1(s);
    else std::fprintf(stderr, "no run named %s\n", run.c_str());
  }
  std::printf("screens saved in %s\n", g_shots.c_str());
  return 0;
}
