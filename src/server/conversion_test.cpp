// A company file whose derived objects are another build's form, served:
// its conversion runs on a thread of its own, the calls that come meanwhile
// are told how far it has come, the call that starts it waits for another
// program's write as every write does, and the log says what happens.

#include <gtest/gtest.h>

#include <spdlog/sinks/ostream_sink.h>

#include <chrono>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/ledger.hpp"
#include "core/voucher.hpp"
#include "server/logging.hpp"
#include "server/routes.hpp"
#include "server/server_fixture_test.hpp"
#include "storage/derived/derived.hpp"
#include "storage/sql/query.hpp"

namespace server::conversion_testing {
namespace {

namespace fs = std::filesystem;
using core::json::Json;
using testing::TempDir;

const fs::path kEarlierFile = fs::path(QV_STORAGE_TESTDATA) / "earlier-derived-plain.ledger";
constexpr std::string_view kCompanyCall = R"({"method": "company", "args": {}})";

// The envelope of a call answered with status 200.
Json answer(Hosted& host, std::string_view slug) {
  const Response r = call(host, slug, kCompanyCall);
  EXPECT_EQ(r.status, 200) << r.body;
  auto j = core::json::parse(r.body);
  EXPECT_TRUE(j) << r.body;
  return j ? *j : Json();
}

Json storage_error(std::string_view text) { return Json{{"Err", {{"Storage", text}}}}; }

bool current(const fs::path& file) {
  auto db = storage::sql::Db::open(file, storage::sql::OpenMode::ReadWrite);
  if (!db) return false;
  auto is = storage::derived_current(*db);
  return is && *is;
}

class ServedConversion : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(tmp.path() / "companies");
    logging::install(logging::make_logger(std::make_shared<spdlog::sinks::ostream_sink_mt>(log), spdlog::level::info));
  }
  void TearDown() override { logging::install(nullptr); }
  fs::path file() const { return tmp.path() / "companies" / "acme.ledger"; }

  TempDir tmp;
  std::ostringstream log;
};

// Another program holds the file's write lock: released within the busy
// time-out (5 s), the first call waits, the file is converted and the call
// answered; held longer, the call is answered the busy text with status
// 200, the file stays as it was, and the next call converts it.
TEST_F(ServedConversion, TheFirstCallWaitsForABusyFileAsEveryWriteDoes) {
  struct Hold {
    std::chrono::seconds hold;
    bool served;
  };
  for (const Hold& h : {Hold{std::chrono::seconds(3), true}, Hold{std::chrono::seconds(8), false}}) {
    SCOPED_TRACE(std::to_string(h.hold.count()) + " s");
    fs::remove(file());
    fs::copy_file(kEarlierFile, file());
    auto host = Hosted::new_(tmp.path(), "t");
    auto holder = storage::sql::Db::open(file(), storage::sql::OpenMode::ReadWrite);
    ASSERT_TRUE(holder && holder->exec("BEGIN IMMEDIATE"));
    std::thread release([&] {
      std::this_thread::sleep_for(h.hold);
      (void)holder->exec("ROLLBACK");
    });
    const Json first = answer(*host, "acme");
    if (h.served) {
      EXPECT_EQ(first["Ok"]["name"], "Acme Traders") << first.dump();
    } else {
      EXPECT_EQ(first, storage_error(storage::kFileBusyText));
      EXPECT_FALSE(current(file()));
    }
    release.join();
    const Json next = answer(*host, "acme");
    EXPECT_EQ(next["Ok"]["name"], "Acme Traders") << next.dump();
    EXPECT_TRUE(current(file()));
  }
  EXPECT_NE(log.str().find("acme: not brought up to date: storage: " + std::string(storage::kFileBusyText)),
            std::string::npos)
      << log.str();
}

// A conversion with work to do (every derived trigger another build's, on
// some thousands of vouchers), the call that starts it not waiting for it:
// each call until it has ended is told how far it has come, with status
// 200; the first after it is served. The log tells the same at info. A
// server that stops meanwhile leaves the file as it was.
TEST_F(ServedConversion, CallsMeanwhileAreToldHowFarItHasCome) {
  testing::make_company(tmp.path(), "acme", "Acme Traders");
  {
    auto store = storage::Store::open_existing(file(), std::nullopt);
    ASSERT_TRUE(store) << store.error();
    core::GroupId expenses{}, capital{};
    auto groups = (*store)->groups();
    ASSERT_TRUE(groups);
    for (const auto& g : *groups) {
      if (g.name == "Indirect Expenses") expenses = g.id;
      if (g.name == "Capital Account") capital = g.id;
    }
    core::VoucherTypeId journal{};
    auto types = (*store)->voucher_types();
    ASSERT_TRUE(types);
    for (const auto& t : *types)
      if (t.name == "Journal") journal = t.id;
    auto rent = (*store)->create_ledger(core::ledger::LedgerInput::new_("Rent", expenses), "admin");
    auto owner = (*store)->create_ledger(core::ledger::LedgerInput::new_("Capital", capital), "admin");
    ASSERT_TRUE(rent && owner);
    for (int batch = 0; batch < 10; ++batch) {
      std::vector<core::voucher::VoucherDraft> drafts;
      for (int i = 0; i < 1000; ++i) {
        core::voucher::VoucherDraft v;
        v.voucher_type = journal;
        v.date = core::Date::from_ymd(2025, 4, 1)->add_days((batch * 1000 + i) % 360);
        v.entries = {{*rent, core::Decimal(1000, 2), {}, {}}, {*owner, core::Decimal(-1000, 2), {}, {}}};
        drafts.push_back(std::move(v));
      }
      ASSERT_TRUE((*store)->post_vouchers(drafts, "admin"));
    }
  }
  // Another build's triggers: none of them this build's text.
  {
    auto other = storage::sql::Db::open(file(), storage::sql::OpenMode::ReadWrite);
    ASSERT_TRUE(other);
    auto names = other->prepare(
        "SELECT name, sql FROM sqlite_master WHERE type = 'trigger' AND name IN "
        "('ledger_vouchers_refresh', 'voucher_rows_refresh', 'bill_totals_refresh', "
        "'ledger_monthly_insert', 'note_numbers_add')");
    ASSERT_TRUE(names);
    std::vector<std::pair<std::string, std::string>> triggers;
    while (auto row = names->step()) {
      if (!*row) break;
      triggers.emplace_back(names->text(0), names->text(1));
    }
    names = {};
    ASSERT_EQ(triggers.size(), 5u);
    for (const auto& [name, sql] : triggers) {
      ASSERT_TRUE(other->exec("DROP TRIGGER " + name));
      // The same trigger in another text: a comment after its last statement.
      ASSERT_TRUE(other->exec(sql.substr(0, sql.rfind("END")) + "-- another build's\nEND"));
    }
  }
  ASSERT_FALSE(current(file()));
  const fs::path untouched = tmp.path() / "untouched.ledger";
  fs::copy_file(file(), untouched);

  auto progress = [](const Json& reply) -> std::optional<int> {
    if (!reply.contains("Err")) return std::nullopt;
    const std::string text = reply["Err"]["Storage"].get<std::string>();
    const std::string head = "the company file is being brought up to date (", tail = " %); try again shortly";
    EXPECT_TRUE(text.starts_with(head) && text.ends_with(tail)) << text;
    return std::stoi(text.substr(head.size()));
  };

  // Stopped with the server.
  {
    auto host = Hosted::new_(tmp.path(), "t", std::chrono::milliseconds(500), std::chrono::milliseconds(0));
    const Json first = answer(*host, "acme");
    ASSERT_TRUE(progress(first)) << first.dump();
  }
  EXPECT_FALSE(current(file()));

  auto host = Hosted::new_(tmp.path(), "t", std::chrono::milliseconds(500), std::chrono::milliseconds(0));
  std::vector<int> told;
  Json last;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (std::chrono::steady_clock::now() < deadline) {
    last = answer(*host, "acme");
    const auto percent = progress(last);
    if (!percent) break;
    told.push_back(*percent);
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  ASSERT_EQ(last["Ok"]["name"], "Acme Traders") << last.dump();
  ASSERT_FALSE(told.empty()) << "the first call was answered before the conversion ended";
  EXPECT_TRUE(std::ranges::is_sorted(told));
  EXPECT_TRUE(current(file()));
  auto store = host->store("acme");
  ASSERT_TRUE(store) << store.error();
  auto mismatches = (*store)->verify();
  ASSERT_TRUE(mismatches) << mismatches.error();
  EXPECT_TRUE(mismatches->empty());

  const std::string logged = log.str();
  for (const char* line : {"acme: bringing the company file up to date\u2026 0 %",
                           "acme: bringing the company file up to date\u2026 100 %", "acme: brought up to date in "})
    EXPECT_NE(logged.find(line), std::string::npos) << line << "\n" << logged;
  EXPECT_NE(logged.find("acme: not brought up to date: storage: " + std::string(storage::kConversionStopped)),
            std::string::npos)
      << logged;
}

}  // namespace
}  // namespace server::conversion_testing
