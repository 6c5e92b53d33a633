// The program serving company files that change under it: a second name
// (hard link), a copy written onto a served file, a file renamed over one,
// and calls on many slugs that have no file.

#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "server/server_fixture_test.hpp"

namespace server::odd_files {
namespace {

using namespace std::chrono_literals;
using core::json::Json;
using server::testing::make_company;
using server::testing::Served;
using server::testing::TempDir;

const std::string kToken = "0123456789abcdef0123456789abcdef";
const std::string kHardLink = "this company file has another name (a hard link); copy it instead";

// Calls on the program over one kept-alive connection.
class Caller {
 public:
  explicit Caller(int port) : client_("127.0.0.1", port) {}
  Json call(std::string_view slug, std::string_view method, Json args = Json::object()) {
    auto r = client_.Post("/api/companies/" + std::string(slug) + "/call", {{"Authorization", "Bearer " + kToken}},
                          Json{{"method", method}, {"args", std::move(args)}}.dump(), "application/json");
    if (!r) return Json("no reply");
    if (r->status != 200) return Json(std::to_string(r->status) + " " + r->body);
    return Json::parse(r->body);
  }
  Json list() {
    auto r = client_.Get("/api/companies", {{"Authorization", "Bearer " + kToken}});
    return r && r->status == 200 ? Json::parse(r->body) : Json("no list");
  }
  // A new ledger under Indirect Expenses, the server's id for it.
  Json add_ledger(std::string_view slug, const std::string& name) {
    Json groups = call(slug, "groups");
    Json expenses;
    for (const auto& g : groups["Ok"])
      if (g["name"] == "Indirect Expenses") expenses = g["id"];
    return call(slug, "create_ledger",
                {{"input", core::json::write(core::ledger::LedgerInput::new_(
                               name, core::GroupId{expenses.is_null() ? 0 : expenses.get<int64_t>()}))},
                 {"by", "asha"}});
  }

 private:
  server::testing::Client client_;
};

Json storage_error(const std::string& text) { return Json{{"Err", {{"Storage", text}}}}; }

std::string company_name(const Json& reply) {
  return reply.contains("Ok") ? reply["Ok"]["name"].get<std::string>() : reply.dump();
}

// A company file "{slug}.ledger" in `data` itself, beside the served folder.
void make_unserved(const std::filesystem::path& data, const std::string& slug, std::string name) {
  make_company(data, slug, std::move(name));
  std::filesystem::rename(data / "companies" / (slug + ".ledger"), data / (slug + ".ledger"));
}

// Writes `from`'s bytes onto `to` in place: the same inode, new content.
void copy_onto(const std::filesystem::path& from, const std::filesystem::path& to) {
  const std::string bytes = server::testing::read_file(from);
  std::ofstream out(to, std::ios::binary | std::ios::trunc);
  out << bytes;
}

// The company file after the program ended: its company, whether it checks,
// and whether a ledger of that name is in it.
struct AfterwardsFile {
  std::string name;
  bool sound = false;
  std::size_t ledgers = 0;
};
AfterwardsFile afterwards(const std::filesystem::path& file) {
  AfterwardsFile a;
  auto store = storage::Store::open_with(file, std::nullopt);
  if (!store) {
    a.name = store.error().text();
    return a;
  }
  a.name = (*store)->company()->name;
  auto checked = (*store)->verify();
  a.sound = checked.has_value() && checked->empty();
  if (auto l = (*store)->ledgers()) a.ledgers = l->size();
  return a;
}

TEST(OddFiles, AFileWithASecondNameIsRefusedUnderEveryNameAndLeftOutOfTheList) {
  TempDir tmp;
  make_company(tmp.path(), "alpha", "Alpha Stores");
  make_company(tmp.path(), "beta", "Beta Traders");
  const auto dir = tmp.path() / "companies";
  Served server(tmp.path(), kToken);
  Caller c(server.port());
  ASSERT_EQ(company_name(c.call("beta", "company")), "Beta Traders");
  ASSERT_TRUE(c.add_ledger("beta", "Rent").contains("Ok"));

  ASSERT_EQ(::link((dir / "beta.ledger").c_str(), (dir / "hard.ledger").c_str()), 0);
  // The open store lets go of the file at the next look, every name refuses.
  for (int round = 0; round < 3; ++round)
    for (const char* slug : {"beta", "hard"}) {
      EXPECT_EQ(c.call(slug, "company"), storage_error(kHardLink)) << slug;
      EXPECT_EQ(c.add_ledger(slug, "Wages " + std::to_string(round))["Err"], storage_error(kHardLink)["Err"]) << slug;
    }
  EXPECT_EQ(c.list(), Json::parse(R"([{"slug": "alpha", "name": "Alpha Stores"}])"));
  EXPECT_EQ(company_name(c.call("alpha", "company")), "Alpha Stores");

  // With one name again, it is served as before.
  ASSERT_EQ(::unlink((dir / "hard.ledger").c_str()), 0);
  EXPECT_EQ(company_name(c.call("beta", "company")), "Beta Traders");
  EXPECT_TRUE(c.add_ledger("beta", "Wages").contains("Ok"));
  EXPECT_EQ(server.stop(), 0);

  const auto file = afterwards(dir / "beta.ledger");
  EXPECT_EQ(file.name, "Beta Traders");
  EXPECT_TRUE(file.sound);
}

TEST(OddFiles, ACopyWrittenOntoAServedFileIsNoticedAndTheNewContentServedUnmixed) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  const auto dir = tmp.path() / "companies";
  make_unserved(tmp.path(), "other", "Other Works");  // the copy's source
  std::size_t other_ledgers = afterwards(tmp.path() / "other.ledger").ledgers;

  Served server(tmp.path(), kToken);
  Caller c(server.port());
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(c.add_ledger("acme", "Old " + std::to_string(i)).contains("Ok"));

  copy_onto(tmp.path() / "other.ledger", dir / "acme.ledger");
  // The call that finds the copy is refused, unless the host saw it first.
  const Json first = c.call("acme", "company");
  if (first.contains("Err")) EXPECT_EQ(first, storage_error("the company file was replaced by a copy; try again"));
  else EXPECT_EQ(company_name(first), "Other Works");
  EXPECT_EQ(company_name(c.call("acme", "company")), "Other Works");
  int posted = 0;
  for (int i = 0; i < 50; ++i) posted += c.add_ledger("acme", "New " + std::to_string(i)).contains("Ok");
  EXPECT_EQ(posted, 50);
  EXPECT_EQ(server.stop(), 0);

  const auto file = afterwards(dir / "acme.ledger");
  EXPECT_EQ(file.name, "Other Works");
  EXPECT_TRUE(file.sound);
  EXPECT_EQ(file.ledgers, other_ledgers + 50);  // none of the old content's ledgers
}

TEST(OddFiles, AFileRenamedOverAServedOneIsLetGoWithinASecondWithoutACall) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  const auto dir = tmp.path() / "companies";
  make_unserved(tmp.path(), "fresh", "Fresh Books");

  Served server(tmp.path(), kToken);
  Caller c(server.port());
  for (int i = 0; i < 20; ++i) ASSERT_TRUE(c.add_ledger("acme", "Old " + std::to_string(i)).contains("Ok"));
  ASSERT_GT(std::filesystem::file_size(dir / "acme.ledger-wal"), 0u);

  std::filesystem::rename(tmp.path() / "fresh.ledger", dir / "acme.ledger");
  // No call comes; the server looks at its files every second and lets the
  // old one go: the old log under the name is emptied (or gone), so a local
  // open of the new file reads the new file alone. Waited for up to 15 s.
  auto log_empty = [&] {
    std::error_code ec;
    const auto size = std::filesystem::file_size(dir / "acme.ledger-wal", ec);
    return ec || size == 0;
  };
  const auto give_up = std::chrono::steady_clock::now() + qv_test::scaled(15s);
  while (!log_empty() && std::chrono::steady_clock::now() < give_up) std::this_thread::sleep_for(20ms);
  EXPECT_TRUE(log_empty());
  {
    auto store = storage::Store::open_with(dir / "acme.ledger", std::nullopt);
    ASSERT_TRUE(store.has_value()) << store.error().text();
    EXPECT_EQ((*store)->company()->name, "Fresh Books");
    auto checked = (*store)->verify();
    ASSERT_TRUE(checked.has_value());
    EXPECT_TRUE(checked->empty());
    auto groups = (*store)->groups();
    ASSERT_TRUE(groups.has_value());
    EXPECT_TRUE((*store)->create_ledger(core::ledger::LedgerInput::new_("Local", groups->front().id), "asha"));
  }
  EXPECT_EQ(company_name(c.call("acme", "company")), "Fresh Books");
  EXPECT_EQ(server.stop(), 0);
  const auto file = afterwards(dir / "acme.ledger");
  EXPECT_TRUE(file.sound);
  EXPECT_EQ(file.name, "Fresh Books");
}

TEST(OddFiles, CallsOnManySlugsWithoutAFileLeaveNothingBehind) {
  QV_SKIP_UNLESS_MEMORY_MEASURABLE();
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken);
  Caller c(server.port());
  server::testing::Connection raw(server.port());
  const std::string stem(10000, 'x');  // long slugs, the request line within the header limit
  auto calls = [&](int from, int to) {
    for (int i = from; i < to; ++i) {
      const std::string body = R"({"method": "company", "args": {}})";
      auto r = raw.exchange("POST /api/companies/" + stem + std::to_string(i) +
                            "/call HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken +
                            "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
                            "\r\n\r\n" + body);
      ASSERT_EQ(r.body(), R"({"Err":{"NotFound":["company",0]}})") << i;
    }
  };
  calls(0, 500);
  const long before = server.resident_kib();
  calls(500, 4500);
  const long after = server.resident_kib();
  // What was kept per slug (its name at least) would be over 40 MB here.
  EXPECT_LT(after - before, 16 * 1024) << before << " KiB before, " << after << " KiB after";
  EXPECT_EQ(company_name(c.call("acme", "company")), "Acme Traders");
  EXPECT_EQ(server.stop(), 0);
}

}  // namespace
}  // namespace server::odd_files
