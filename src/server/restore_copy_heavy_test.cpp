// The program serving a company file that an operator restores by copying an
// earlier copy of it back over the served file (or an earlier log over the
// live one), and a desktop writing the same file beside it, which is no copy.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <set>
#include <thread>

#include "server/server_fixture_test.hpp"
#include "storage/sql/sqlite.hpp"

namespace server::restore_copy {
namespace {

using namespace std::chrono_literals;
using server::testing::Json;
using server::testing::make_company;
using server::testing::Served;
using server::testing::TempDir;
namespace fs = std::filesystem;

const std::string kToken = "0123456789abcdef0123456789abcdef";
const std::string kReplaced = "the company file was replaced by a copy; try again";

// Payments of 10.00 from Cash to Rent, each with its own narration, on one
// kept-alive connection.
class Poster {
 public:
  explicit Poster(int port) : client_("127.0.0.1", port) {}

  Json call(std::string_view method, Json args = Json::object()) {
    auto r = client_.Post("/api/companies/acme/call", {{"Authorization", "Bearer " + kToken}},
                          Json{{"method", method}, {"args", std::move(args)}}.dump(), "application/json");
    if (!r) return Json("no reply");
    if (r->status != 200) return Json(std::to_string(r->status) + " " + r->body);
    return Json::parse(r->body);
  }

  // Finds the ledgers and the voucher type; makes Rent on a file without it.
  void prepare() {
    const Json types = call("voucher_types");
    for (const auto& t : types["Ok"])
      if (t["name"] == "Payment") payment_ = t["id"];
    auto find = [&](const char* name) {
      const Json ledgers = call("ledgers");
      for (const auto& l : ledgers["Ok"])
        if (l["name"] == name) return l["id"];
      return Json();
    };
    cash_ = find("Cash");
    rent_ = find("Rent");
    if (rent_.is_null()) {
      Json expenses;
      const Json groups = call("groups");
      for (const auto& g : groups["Ok"])
        if (g["name"] == "Indirect Expenses") expenses = g["id"];
      ASSERT_FALSE(expenses.is_null()) << groups.dump();
      rent_ = call("create_ledger", {{"input", core::json::write(core::ledger::LedgerInput::new_(
                                                   "Rent", core::GroupId{expenses.get<int64_t>()}))},
                                     {"by", "asha"}})["Ok"];
    }
    ASSERT_FALSE(payment_.is_null() || cash_.is_null() || rent_.is_null());
  }

  Json post(const std::string& narration) {
    const Json draft{{"voucher_type", payment_},
                     {"date", "2025-04-05"},
                     {"manual_number", nullptr},
                     {"reference", ""},
                     {"narration", narration},
                     {"status", "Posted"},
                     {"entries", Json::array({Json{{"ledger", rent_}, {"amount", "10.00"}},
                                              Json{{"ledger", cash_}, {"amount", "-10.00"}}})}};
    return call("post_voucher", {{"draft", draft}, {"by", "asha"}});
  }

  // Posts `n` payments named "{tag}-{i}", each acknowledged.
  void post_all(const std::string& tag, int n) {
    for (int i = 0; i < n; ++i) ASSERT_TRUE(post(tag + "-" + std::to_string(i)).contains("Ok")) << tag << i;
  }

 private:
  server::testing::Client client_;
  Json payment_, cash_, rent_;
};

// Writes `from`'s bytes onto `to` in place, as cp does: the same inode, new content.
void copy_onto(const fs::path& from, const fs::path& to) {
  const std::string bytes = server::testing::read_file(from);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The company file once no program has it open.
struct Afterwards {
  std::string integrity;
  bool verified = false;
  std::multiset<std::string> narrations;
};
Afterwards afterwards(const fs::path& file) {
  Afterwards a;
  {
    auto c = storage::sql::Db::open(file, storage::sql::OpenMode::ReadWrite);
    if (!c) return a;
    auto check = c->query_text("PRAGMA integrity_check");
    a.integrity = check ? check->value_or("") : check.error().message;
  }
  auto store = storage::Store::open_with(file, std::nullopt);
  if (!store) {
    a.integrity += " / " + store.error().text();
    return a;
  }
  auto checked = (*store)->verify();
  a.verified = checked.has_value() && checked->empty();
  auto vouchers = (*store)->vouchers_between(*core::Date::from_ymd(2025, 4, 1), *core::Date::from_ymd(2026, 3, 31));
  if (vouchers)
    for (const auto& v : *vouchers) a.narrations.insert(v.draft.narration);
  return a;
}

std::multiset<std::string> named(const std::string& tag, int n) {
  std::multiset<std::string> out;
  for (int i = 0; i < n; ++i) out.insert(tag + "-" + std::to_string(i));
  return out;
}

std::multiset<std::string> joined(std::multiset<std::string> a, const std::multiset<std::string>& b) {
  a.insert(b.begin(), b.end());
  return a;
}

// The files set aside beside `file` whose names begin "{file name}{side}.replaced-",
// with their modes.
std::vector<std::pair<std::string, unsigned>> set_aside(const fs::path& file, const std::string& side) {
  std::vector<std::pair<std::string, unsigned>> out;
  const std::string prefix = file.filename().string() + side + ".replaced-";
  for (const auto& e : fs::directory_iterator(file.parent_path())) {
    const std::string name = e.path().filename().string();
    if (!name.starts_with(prefix)) continue;
    struct stat st {};
    ::stat(e.path().c_str(), &st);
    out.emplace_back(name, st.st_mode & 07777);
  }
  return out;
}

// A company with 100 payments, served once and stopped: everything is in the
// file itself, whose copy is taken then.
struct Restore : ::testing::Test {
  TempDir tmp;
  fs::path file;
  fs::path copy;
  void SetUp() override {
    make_company(tmp.path(), "acme", "Acme Traders");
    file = tmp.path() / "companies" / "acme.ledger";
    copy = tmp.path() / "acme-copy.ledger";
    {
      Served server(tmp.path(), kToken);
      Poster p(server.port());
      ASSERT_NO_FATAL_FAILURE(p.prepare());
      ASSERT_NO_FATAL_FAILURE(p.post_all("copy", 100));
      ASSERT_EQ(server.stop(), 0);
    }
    ASSERT_FALSE(fs::exists(file.native() + "-wal"));
    fs::copy_file(file, copy);
  }

  // After the stop: the file checks, holds exactly `expected`, and the old
  // content's log is set aside, readable by its owner alone.
  void expect_restored(const std::multiset<std::string>& expected) {
    const auto a = afterwards(file);
    EXPECT_EQ(a.integrity, "ok");
    EXPECT_TRUE(a.verified);
    EXPECT_EQ(a.narrations.size(), expected.size());
    EXPECT_TRUE(a.narrations == expected) << "vouchers held that are not expected, or missing";
    const auto logs = set_aside(file, "-wal");
    ASSERT_EQ(logs.size(), 1u);
    EXPECT_EQ(logs[0].second, 0600u) << logs[0].first;
    EXPECT_EQ(logs[0].first.size(), std::string("acme.ledger-wal.replaced-20260101T000000").size()) << logs[0].first;
    for (const auto& [name, mode] : set_aside(file, "-shm")) EXPECT_EQ(mode, 0600u) << name;
  }
};

TEST_F(Restore, AnEarlierCopyWrittenBackAfterIdleIsNoticedAndServedAsItStands) {
  Served server(tmp.path(), kToken);
  Poster p(server.port());
  ASSERT_NO_FATAL_FAILURE(p.prepare());
  ASSERT_NO_FATAL_FAILURE(p.post_all("before", 200));
  std::this_thread::sleep_for(3s);
  copy_onto(copy, file);
  EXPECT_EQ(p.post("refused"), (Json{{"Err", {{"Storage", kReplaced}}}}));
  ASSERT_NO_FATAL_FAILURE(p.post_all("after", 200));
  ASSERT_EQ(server.stop(), 0);
  expect_restored(joined(named("copy", 100), named("after", 200)));
}

TEST_F(Restore, AnEarlierCopyWrittenBackWhilePostingIsNoticedAtTheNextCall) {
  Served server(tmp.path(), kToken);
  Poster p(server.port());
  ASSERT_NO_FATAL_FAILURE(p.prepare());
  ASSERT_NO_FATAL_FAILURE(p.post_all("before", 200));
  // A second client posts on while the copy is written.
  std::atomic<bool> stop{false};
  std::vector<std::pair<std::string, Json>> replies;
  std::thread posting([&] {
    Poster q(server.port());
    q.prepare();
    for (int i = 0; !stop; ++i) {
      const std::string name = "busy-" + std::to_string(i);
      replies.emplace_back(name, q.post(name));
    }
  });
  std::this_thread::sleep_for(300ms);
  // The copy is written just after one of the server's copies of its log
  // into the file (the file's time moved and then stood still), well before
  // the next: a copy written during one is the case docs/company-file.md names as not
  // noticed.
  const auto changed = [&] { return fs::last_write_time(file); };
  const auto before_copy = changed();
  for (int i = 0; i < 5000 && changed() == before_copy; ++i) std::this_thread::sleep_for(1ms);
  for (auto last = changed();; last = changed()) {
    std::this_thread::sleep_for(5ms);
    if (changed() == last) break;
  }
  copy_onto(copy, file);
  std::this_thread::sleep_for(1500ms);
  stop = true;
  posting.join();
  // Postings on the old content (numbered after its 300 vouchers), then the
  // refusal, then postings on the copy (numbered after its 100) only.
  std::size_t refused = 0;
  while (refused < replies.size() && replies[refused].second.contains("Ok")) {
    EXPECT_GT(replies[refused].second["Ok"]["id"].get<int64_t>(), 300) << replies[refused].first;
    ++refused;
  }
  ASSERT_LT(refused, replies.size());
  EXPECT_EQ(replies[refused].second, (Json{{"Err", {{"Storage", kReplaced}}}}));
  std::multiset<std::string> acknowledged_after;
  for (std::size_t i = refused + 1; i < replies.size(); ++i) {
    ASSERT_TRUE(replies[i].second.contains("Ok")) << replies[i].second.dump();
    EXPECT_EQ(replies[i].second["Ok"]["id"], 101 + (i - refused - 1));
    acknowledged_after.insert(replies[i].first);
  }
  EXPECT_FALSE(acknowledged_after.empty());
  ASSERT_NO_FATAL_FAILURE(p.prepare());
  ASSERT_NO_FATAL_FAILURE(p.post_all("after", 200));
  ASSERT_EQ(server.stop(), 0);
  expect_restored(joined(joined(named("copy", 100), acknowledged_after), named("after", 200)));
}

TEST_F(Restore, AnEarlierLogCopiedOverTheLiveOneIsNoticedAndTheFileKeptWhole) {
  Served server(tmp.path(), kToken);
  Poster p(server.port());
  ASSERT_NO_FATAL_FAILURE(p.prepare());
  ASSERT_NO_FATAL_FAILURE(p.post_all("early", 20));
  const fs::path log = file.native() + "-wal";
  const fs::path old_log = tmp.path() / "acme-copy.ledger-wal";
  fs::copy_file(log, old_log);
  ASSERT_NO_FATAL_FAILURE(p.post_all("before", 200));
  copy_onto(old_log, log);
  EXPECT_EQ(p.post("refused"), (Json{{"Err", {{"Storage", kReplaced}}}}));
  ASSERT_NO_FATAL_FAILURE(p.post_all("after", 200));
  ASSERT_EQ(server.stop(), 0);

  // What the file holds of the posts before the copy is what had reached the
  // file itself by then; nothing else, and everything after.
  const auto a = afterwards(file);
  EXPECT_EQ(a.integrity, "ok");
  EXPECT_TRUE(a.verified);
  const auto all = joined(joined(named("copy", 100), named("early", 20)), named("before", 200));
  for (const auto& n : joined(named("copy", 100), named("after", 200))) EXPECT_EQ(a.narrations.count(n), 1u) << n;
  for (const auto& n : a.narrations)
    EXPECT_TRUE(all.count(n) == 1 || n.starts_with("after-")) << "a voucher never acknowledged: " << n;
  EXPECT_EQ(set_aside(file, "-wal").size(), 1u);
}

TEST_F(Restore, TheOldLogStaysWhileADesktopHoldsTheFileAndIsSetAsideOnceTheServerIsAlone) {
  Served server(tmp.path(), kToken);
  Poster p(server.port());
  ASSERT_NO_FATAL_FAILURE(p.prepare());
  ASSERT_NO_FATAL_FAILURE(p.post_all("before", 50));
  auto desk = storage::Store::open_existing(file, std::nullopt);
  ASSERT_TRUE(desk.has_value()) << desk.error().text();
  ASSERT_NO_FATAL_FAILURE(p.post_all("beside", 10));
  copy_onto(copy, file);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(p.post("refused"), (Json{{"Err", {{"Storage", kReplaced}}}})) << i;
    std::this_thread::sleep_for(600ms);  // the watcher looks too
  }
  EXPECT_TRUE(fs::exists(file.native() + "-wal"));
  EXPECT_TRUE(set_aside(file, "-wal").empty());
  // The desktop finds the copy too and leaves the log as it is.
  EXPECT_TRUE((*desk)->replaced());
  desk->reset();
  ASSERT_NO_FATAL_FAILURE(p.post_all("after", 20));
  ASSERT_EQ(server.stop(), 0);
  expect_restored(joined(named("copy", 100), named("after", 20)));
}

// The desktop's case: a local store in another process writes the same file
// while the server serves it, each copying the log into the file now and
// then; and a connection that knows nothing of the write stamp (an earlier
// build) copies the log into the file too. None of it is a copy.
TEST_F(Restore, ADesktopWritingTheSameFileBesideTheServerIsNoCopy) {
  Served server(tmp.path(), kToken);
  Poster p(server.port());
  ASSERT_NO_FATAL_FAILURE(p.prepare());
  auto desk = storage::Store::open_existing(file, std::nullopt);
  ASSERT_TRUE(desk.has_value()) << desk.error().text();
  auto earlier = storage::sql::Db::open(file, storage::sql::OpenMode::ReadWrite);
  ASSERT_TRUE(earlier.has_value());
  ASSERT_TRUE(earlier->exec("PRAGMA busy_timeout = 5000"));

  const auto ledgers = (*desk)->ledgers();
  ASSERT_TRUE(ledgers.has_value());
  core::LedgerId cash, rent;
  for (const auto& l : *ledgers) {
    if (l.input.name == "Cash") cash = l.id;
    if (l.input.name == "Rent") rent = l.id;
  }
  core::VoucherTypeId payment;
  const auto types = (*desk)->voucher_types();
  ASSERT_TRUE(types.has_value());
  for (const auto& t : *types)
    if (t.name == "Payment") payment = t.id;
  int server_posts = 0;
  for (int round = 0; round < 6; ++round) {
    for (int i = 0; i < 40; ++i) {
      const std::string n = std::to_string(round * 40 + i);
      ASSERT_TRUE(p.post("server-" + n).contains("Ok")) << n;
      ++server_posts;
      core::voucher::VoucherDraft draft;
      draft.voucher_type = payment;
      draft.date = *core::Date::from_ymd(2025, 4, 6);
      draft.narration = "desk-" + n;
      draft.entries = {core::voucher::Entry{rent, *core::Decimal::parse("10.00"), {}, {}},
                       core::voucher::Entry{cash, *core::Decimal::parse("-10.00"), {}, {}}};
      ASSERT_TRUE((*desk)->post_voucher(draft, "ravi").has_value()) << n;
    }
    // The earlier build's write and its copy of the log into the file.
    ASSERT_TRUE(earlier->exec("UPDATE company SET data = data WHERE id = 1"));
    ASSERT_TRUE(earlier->query_int(round % 2 ? "PRAGMA wal_checkpoint(PASSIVE)" : "PRAGMA wal_checkpoint(RESTART)"));
    std::this_thread::sleep_for(600ms);  // a look of the watcher
  }
  EXPECT_TRUE((*desk)->checkpoint().has_value());
  ASSERT_TRUE(p.post("last").contains("Ok"));
  desk->reset();
  *earlier = storage::sql::Db();
  ASSERT_EQ(server.stop(), 0);

  const auto a = afterwards(file);
  EXPECT_EQ(a.integrity, "ok");
  EXPECT_TRUE(a.verified);
  EXPECT_EQ(
      a.narrations,
      joined(joined(joined(named("copy", 100), named("server", server_posts)), named("desk", server_posts)), {"last"}));
  EXPECT_TRUE(set_aside(file, "-wal").empty());
  EXPECT_TRUE(set_aside(file, "-shm").empty());
}

}  // namespace
}  // namespace server::restore_copy
