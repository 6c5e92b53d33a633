#pragma once
// The fixture of the tests that run the real desktop program under a bare X
// server (Xvfb, no window manager, on a display number it chooses itself:
// xvfb_display_test.hpp) and drive it with xdotool. Each state a test looks
// at is saved as a screenshot in the build folder ("xvfb-shots").
// Skipped when Xvfb, xdotool or ImageMagick's import is missing.
#include <gtest/gtest.h>

#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/company.hpp"
#include "core/ledger.hpp"
#include "core/tax_id.hpp"
#include "core/taxes.hpp"
#include "core/test_time_test.hpp"
#include "engine/books.hpp"
#include "storage/store.hpp"
#include "xvfb_display_test.hpp"

namespace qv_xvfb {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

inline bool have(const char* tool) {
  const std::string cmd = std::string("command -v ") + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

// Runs a command to its end and answers its standard output.
inline std::string capture(const std::string& cmd) {
  std::string out;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[256];
    while (size_t n = fread(buf, 1, sizeof buf, p)) out.append(buf, n);
    pclose(p);
  }
  return out;
}

inline std::string slurp(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The id of the group named `name` in the books a test prepares (a default id
// when there is none, which the books then refuse).
inline core::GroupId group_named(engine::Books& books, std::string_view name) {
  if (auto groups = books.groups())
    for (const auto& g : *groups)
      if (g.name == name) return g.id;
  return core::GroupId{};
}

// The id of the ledger named `name` (a default id when there is none).
inline core::LedgerId ledger_named(engine::Books& books, std::string_view name) {
  if (auto ledgers = books.ledgers())
    for (const auto& l : *ledgers)
      if (l.input.name == name) return l.id;
  return core::LedgerId{};
}

// The id of the voucher type named `name` (a default id when there is none).
inline core::VoucherTypeId voucher_type_named(engine::Books& books, std::string_view name) {
  if (auto types = books.voucher_types())
    for (const auto& t : *types)
      if (t.name == name) return t.id;
  return core::VoucherTypeId{};
}

// A GSTIN: its first 14 characters and their check character.
inline std::string gstin(std::string first14) {
  first14 += core::tax_id::check_char(first14);
  return first14;
}

// A GST company of Maharashtra named `name`, books from 1 April 2026, with
// its GSTIN and address, made at `file` (its folder made too); answers its store.
inline std::shared_ptr<storage::Store> create_gst_company(const fs::path& file, std::string name) {
  auto company = core::company::Company::new_(std::move(name), *core::tax_id::StateCode::new_(27), 2026);
  company.gstin = core::tax_id::Gstin::parse(gstin("27AAPFU0939F1Z")).value();
  company.address = "12 Market Road, Pune";
  company.pincode = "411001";
  fs::create_directories(file.parent_path());
  return storage::Store::create_with(file, company, "asha", std::nullopt).value();
}

// The CGST, SGST and IGST ledgers, under Duties & Taxes.
inline void create_gst_ledgers(storage::Store& store) {
  for (auto [name, duty] : {std::pair{"CGST", core::taxes::Duty::Cgst}, std::pair{"SGST", core::taxes::Duty::Sgst},
                            std::pair{"IGST", core::taxes::Duty::Igst}}) {
    auto l = core::ledger::LedgerInput::new_(name, group_named(store, "Duties & Taxes"));
    l.duty = duty;
    store.create_ledger(l, "asha").value();
  }
}

// A stock item "Widget" counted in Nos, of HSN 8471 and GST at 18 %.
inline core::StockItemId create_widget(storage::Store& store) {
  const auto unit = store.create_unit(core::inventory::UnitInput::simple("Nos", 0), "asha").value();
  auto input = core::inventory::StockItemInput::new_("Widget", unit);
  input.hsn = "8471";
  input.gst_rate = core::Decimal(18, 0);
  return store.create_stock_item(input, "asha").value();
}

// A buyer registered for GST in Maharashtra, under Sundry Debtors.
inline core::LedgerId create_gst_buyer(storage::Store& store, std::string name) {
  auto buyer = core::ledger::LedgerInput::new_(std::move(name), group_named(store, "Sundry Debtors"));
  buyer.gst_registration = core::ledger::GstRegistration::Regular;
  buyer.gstin = core::tax_id::Gstin::parse(gstin("27AABCB1234C1Z")).value();
  buyer.address = "4 Station Road, Mumbai";
  buyer.pincode = "400001";
  return store.create_ledger(buyer, "asha").value();
}

// Whether `done` came to hold within `limit` (stretched by QV_TEST_TIME_SCALE):
// each limit is about ten times what the wait takes on a quiet machine.
template <class F>
inline bool wait_for(F done, std::chrono::milliseconds limit) {
  const auto end = Clock::now() + qv_test::scaled(limit);
  while (Clock::now() < end) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return done();
}

class DesktopUnderXvfb : public ::testing::Test {
 protected:
  void SetUp() override {
#ifndef QV_DESKTOP_PROGRAM
    GTEST_SKIP() << "the desktop program is not built";
#else
    if (!have("Xvfb") || !have("xdotool") || !have("import"))
      GTEST_SKIP() << "Xvfb, xdotool or ImageMagick's import is missing";
    root_ = fs::temp_directory_path() / ("qv-xvfb-" + std::to_string(getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "data");
    fs::create_directories(root_ / "runtime");
    chmod((root_ / "runtime").c_str(), 0700);
    shots_ = fs::path(QV_DESKTOP_PROGRAM).parent_path() / "xvfb-shots";
    fs::create_directories(shots_);

    start_x();
#endif
  }

  // Starts a bare X server on a display number of its own (xvfb_display_test.hpp).
  void start_x() {
    auto x = start_xvfb("1280x800x24", root_ / "xvfb.log", qv_test::scaled(std::chrono::seconds(10)));
    ASSERT_TRUE(x) << x.error();
    x_ = *x;
    display_ = x_.display();
  }

  void stop_x() { stop_xvfb(x_); }

  void TearDown() override {
    if (program_ > 0) {
      kill(program_, SIGKILL);
      waitpid(program_, nullptr, 0);
    }
    stop_x();
    if (!root_.empty()) fs::remove_all(root_);
  }

  std::string x(const std::string& args) { return capture("DISPLAY=" + display_ + " " + args + " 2>/dev/null"); }

  void keys(const std::string& what) { x("xdotool " + what); }

  // Saves the screen as `name`.png; answers its bytes.
  std::string shot(const std::string& name) {
    const fs::path file = shots_ / (name + ".png");
    x("import -window root " + file.string());
    return slurp(file);
  }

  // Waits until the screen differs from `before` and then holds still (two
  // equal captures in a row, so a screen caught mid-redraw is not kept), and
  // saves it as `name`.
  std::string shot_after_change(const std::string& name, const std::string& before) {
    std::string now, last;
    wait_for(
        [&] {
          last = now;
          now = shot(name);
          return !now.empty() && now != before && now == last;
        },
        std::chrono::seconds(8));
    return now;
  }

  // Starts the program with the test's data and runtime folders (plus
  // `extra_env`) and waits for its window; answers the window's id, having
  // pointed the mouse into it and given it the keyboard.
  std::string start_program(const std::vector<std::string>& extra_env = {}) {
#ifdef QV_DESKTOP_PROGRAM
    std::vector<std::string> env = {"DISPLAY=" + display_,  "QUORVANTIS_DATA=" + (root_ / "data").string(),
                                    "QUORVANTIS_NO_OPEN=1", "XDG_RUNTIME_DIR=" + (root_ / "runtime").string(),
                                    "QT_QPA_PLATFORM=xcb",  "USER=asha"};
    env.insert(env.end(), extra_env.begin(), extra_env.end());
    std::string found;
    // A program that ends before its window shows could not reach the
    // display: seen once beside other X servers of parallel tests starting
    // and stopping, so the display is made again and the program started
    // again, once.
    for (int attempt = 0; attempt < 2 && found.empty(); ++attempt) {
      if (attempt > 0) {
        stop_x();
        start_x();
        if (::testing::Test::HasFatalFailure()) return {};
        env[0] = "DISPLAY=" + display_;
      }
      program_ = spawn({QV_DESKTOP_PROGRAM}, env);
      bool ended = false;
      wait_for(
          [&] {
            found = x("xdotool search --onlyvisible --name '^Quorvantis$'");
            if (found.empty() && waitpid(program_, nullptr, WNOHANG) == program_) {
              ended = true;
              program_ = -1;
            }
            return !found.empty() || ended;
          },
          std::chrono::seconds(60));  // a few seconds alone; half a minute seen beside a heavy load
      if (!ended) break;
    }
    if (found.empty()) return {};
    const std::string window = found.substr(0, found.find('\n'));
    // No window manager: point into the window and give it the keyboard.
    keys("mousemove 640 400");
    keys("windowfocus --sync " + window);
    return window;
#else
    (void)extra_env;
    return {};
#endif
  }

  // Sends the last keys (the last of them quits) and waits for the program to end.
  void quit_with(const std::string& last_keys) {
    keys("key --delay 60 " + last_keys);
    int status = 0;
    ASSERT_TRUE(wait_for([&] { return waitpid(program_, &status, WNOHANG) == program_; }, std::chrono::seconds(10)))
        << "the program did not end";
    program_ = -1;
  }

  fs::path root_, shots_;
  std::string display_;
  XServer x_;
  pid_t program_ = -1;
};

}  // namespace qv_xvfb
