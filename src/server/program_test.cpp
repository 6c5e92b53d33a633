// The server program as the operator starts it: a child process with its own
// command line and environment.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "core/on_threads.hpp"
#include "server/program.hpp"
#include "server/server_fixture_test.hpp"

namespace server {
namespace {

using testing::Child;
using testing::read_file;
using testing::run_program;
using testing::TempDir;

// Compared with the whole of standard output, so the newline at its end counts too: it is the one
// main writes after usage().
const std::string kUsage = "quorvantis-server [--data DIR] [--bind HOST:PORT]  (default 0.0.0.0:7420)\n";

// The data folder is named only through the environment and must still be absent afterwards: main
// returns on Help before it asks for a token. The last argument list ends in a "--bind" without
// its value, yet help wins over that fault.
TEST(Program, HelpPrintsTheUsageAndDoesNothingElse) {
  TempDir tmp;
  const auto data = tmp.path() / "data";
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--bind", "1.2.3.4:5", "--help"}, {"--help", "--bind"}}) {
    auto f = run_program(args, {{"QUORVANTIS_DATA", data.string()}});
    EXPECT_EQ(f.status, 0);
    EXPECT_EQ(f.out, kUsage);
    EXPECT_EQ(f.err, "");
  }
  EXPECT_FALSE(std::filesystem::exists(data));
}

// A fault from parse_args ends main before server::token runs. The empty standard output shows
// that no token was announced, and the absent folder that none was stored.
TEST(Program, ArgumentFaultsEndWithStatus1BeforeAnyToken) {
  TempDir tmp;
  const auto data = tmp.path() / "data";
  struct Case {
    std::vector<std::string> args;
    std::string err;
  };
  const Case cases[] = {
      {{"--verbose"}, "Error: unknown argument \"--verbose\" (try --help)\n"},
      {{"--bind"}, "Error: --bind needs host:port\n"},
      {{"--data"}, "Error: --data needs a folder\n"},
      {{"--data", data.string(), "--bind"}, "Error: --bind needs host:port\n"},
  };
  for (const auto& c : cases) {
    auto f = run_program(c.args, {{"QUORVANTIS_DATA", data.string()}});
    EXPECT_EQ(f.status, 1);
    EXPECT_EQ(f.err, c.err);
    EXPECT_EQ(f.out, "");
  }
  EXPECT_FALSE(std::filesystem::exists(data));
}

TEST(Program, AnAddressInUseIsABindingError) {
  TempDir tmp;
  // Port 0 lets the system pick a free port and bound() gives the real one. The listener stays
  // open until the test ends, so the program's own bind to that address must fail.
  auto taken = listen_on("127.0.0.1:0");
  ASSERT_TRUE(taken.has_value());
  auto f = run_program({"--bind", taken->bound()},
                       {{"QUORVANTIS_DATA", tmp.path().string()}, {"QUORVANTIS_TOKEN", "t0ken"}});
  EXPECT_EQ(f.status, 1);
  EXPECT_EQ(f.err, "Error: binding " + taken->bound() + "\n\nCaused by:\n    Address already in use\n");

  // An address without a port fails under the same "binding" heading. Only the beginning is
  // compared, which leaves the wording of the cause open.
  auto bad =
      run_program({"--bind", "127.0.0.1"}, {{"QUORVANTIS_DATA", tmp.path().string()}, {"QUORVANTIS_TOKEN", "t"}});
  EXPECT_EQ(bad.status, 1);
  EXPECT_TRUE(bad.err.starts_with("Error: binding 127.0.0.1\n\nCaused by:\n    ")) << bad.err;
}

// Starts the program on an ephemeral port; returns the port from its start line.
int start_line_port(Child& c, const std::filesystem::path& data) {
  // Takes the next line of output, so a caller that expects the "new access token" line must read
  // that one first. The result is 0 when no line comes or the line has another form, which is why
  // callers check for a port above 0.
  auto line = c.line();
  if (!line) return 0;
  const std::regex start(R"(^\S+Z  INFO quorvantis_server: serving (.*) on 127\.0\.0\.1:(\d+)$)");
  std::smatch m;
  if (!std::regex_match(*line, m, start)) {
    // A fatal ASSERT needs a function returning void, so the failure is recorded here and the 0
    // stops the caller.
    ADD_FAILURE() << "start line: " << *line;
    return 0;
  }
  EXPECT_EQ(m[1].str(), (data / "companies").string());
  return std::stoi(m[2].str());
}

TEST(Program, GeneratesItsTokenServesAndStopsAtCtrlC) {
  TempDir tmp;
  const auto data = tmp.path() / "fresh";
  const auto token_file = data / "server-token";
  std::string token;
  {
    Child c({"--data", data.string(), "--bind", "127.0.0.1:0"}, {});
    // main creates the token before it listens, so this line comes ahead of the start line.
    auto first = c.line();
    ASSERT_TRUE(first.has_value());
    EXPECT_NE(first->find("new access token"), std::string::npos) << *first;
    EXPECT_NE(first->find(token_file.string()), std::string::npos) << *first;
    token = read_file(token_file);
    EXPECT_EQ(first->find(token), std::string::npos) << "the token itself is not printed";
    // regex_match covers the whole text, so the file holds exactly 32 hex digits and no newline
    // after them.
    EXPECT_TRUE(std::regex_match(token, std::regex("[0-9a-f]{32}"))) << token;
    struct stat st {};
    ::stat(token_file.c_str(), &st);
    // The mask drops the file type and keeps the permission bits with setuid, setgid and sticky:
    // the owner may read and write, nobody else anything.
    EXPECT_EQ(st.st_mode & 07777, 0600u);

    const int port = start_line_port(c, data);
    ASSERT_GT(port, 0);
    testing::Client client("127.0.0.1", port);
    auto list = client.Get("/api/companies", {{"Authorization", "Bearer " + token}});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    EXPECT_EQ(list->body, "[]");

    c.signal(SIGINT);
    EXPECT_EQ(c.wait(), 0);
    EXPECT_EQ(c.rest_of_stdout(), "");  // nothing is logged at shutdown
    EXPECT_EQ(c.stderr_text(), "");
  }
  {
    // A second start reuses the token silently.
    Child c({"--data", data.string(), "--bind", "127.0.0.1:0"}, {});
    // The start line must be the first one here: a second token message would not match the
    // pattern and would give port 0.
    ASSERT_GT(start_line_port(c, data), 0);
    EXPECT_EQ(read_file(token_file), token);
    c.signal(SIGINT);
    EXPECT_EQ(c.wait(), 0);
  }
}

TEST(Program, ATokenFromTheEnvironmentCreatesNothing) {
  TempDir tmp;
  const auto data = tmp.path() / "absent";
  // The client below sends "from-env" without the blanks and the newline, so the program must trim
  // the variable for the call to get 200.
  Child c({"--bind", "127.0.0.1:0"}, {{"QUORVANTIS_DATA", data.string()}, {"QUORVANTIS_TOKEN", "  from-env \n"}});
  const int port = start_line_port(c, data);
  ASSERT_GT(port, 0);
  testing::Client client("127.0.0.1", port);
  auto list = client.Get("/api/companies", {{"Authorization", "Bearer from-env"}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->status, 200);
  EXPECT_EQ(list->body, "[]");
  // Looked at after a list call was answered, so neither starting nor listing companies may create
  // the folder.
  EXPECT_FALSE(std::filesystem::exists(data));
  c.signal(SIGINT);
  EXPECT_EQ(c.wait(), 0);
}

TEST(Program, ABlankTokenVariableIsTreatedAsUnset) {
  TempDir tmp;
  // Trimming leaves nothing of the three spaces, so a token is generated as if the variable were
  // not there, and its message comes before the start line.
  Child c({"--data", tmp.path().string(), "--bind", "127.0.0.1:0"}, {{"QUORVANTIS_TOKEN", "   "}});
  auto first = c.line();
  ASSERT_TRUE(first.has_value());
  EXPECT_NE(first->find("new access token"), std::string::npos) << *first;
  ASSERT_GT(start_line_port(c, tmp.path()), 0);
  c.signal(SIGINT);
  EXPECT_EQ(c.wait(), 0);
}

TEST(Program, TheLogFilterComesFromTheEnvironment) {
  TempDir tmp;
  {
    // "off": not even the start line. With no line to wait for, the test waits
    // until the server answers on a port it picked, so the signal below never
    // comes before the server handles it.
    std::string address;
    {
      // The listener lives only in this block: it learns a free port and closes at the brace, so
      // that the child can bind the same address.
      auto probe = listen_on("127.0.0.1:0");
      ASSERT_TRUE(probe.has_value());
      address = probe->bound();
    }
    const int port = std::stoi(address.substr(address.rfind(':') + 1));
    Child c({"--data", tmp.path().string(), "--bind", address},
            {{"QUORVANTIS_TOKEN", "t"}, {"SPDLOG_LEVEL", "quorvantis_server=off"}});
    bool answered = false;
    // Up to 200 tries with 50 ms between them, about 10 seconds of waiting, each on a new client
    // because early ones may find nobody listening.
    for (int i = 0; i < 200 && !answered; ++i) {
      testing::Client client("127.0.0.1", port);
      auto r = client.Get("/api/companies", {{"Authorization", "Bearer t"}});
      answered = r && r->status == 200;
      if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    ASSERT_TRUE(answered);
    // main logs the start line before it serves, so after an answer the line would already have
    // been written; 200 ms without one shows it was silenced.
    EXPECT_FALSE(c.line(std::chrono::milliseconds(200)).has_value());
    c.signal(SIGINT);
    EXPECT_EQ(c.wait(), 0);
  }
  {
    // A filter that does not parse is info as a whole.
    Child c({"--data", tmp.path().string(), "--bind", "127.0.0.1:0"},
            {{"QUORVANTIS_TOKEN", "t"}, {"SPDLOG_LEVEL", "off,quorvantis_server=noisy"}});
    // The "off" part is valid by itself and would hide the start line if it were kept; the line
    // appearing shows that one bad part discards the whole filter.
    EXPECT_GT(start_line_port(c, tmp.path()), 0);
    c.signal(SIGINT);
    EXPECT_EQ(c.wait(), 0);
  }
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// SIGTERM (what service managers send) drains like Ctrl-C: the idle
// kept-alive connection is closed and the program ends with status 0.
TEST(Program, CtrlCAndSigtermBothDrainAndEndWithStatus0) {
  for (int sig : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
    TempDir tmp;
    Child c({"--data", tmp.path().string(), "--bind", "127.0.0.1:0"}, {{"QUORVANTIS_TOKEN", "t"}});
    const int port = start_line_port(c, tmp.path());
    ASSERT_GT(port, 0);
    // The client outlives the wait below, so its connection is still open when the signal arrives
    // and the server has to end it.
    testing::Client client("127.0.0.1", port);
    auto list = client.Get("/api/companies", {{"Authorization", "Bearer t"}});
    ASSERT_TRUE(list);
    EXPECT_EQ(list->status, 200);
    c.signal(sig);
    EXPECT_EQ(c.wait(qv_test::scaled(std::chrono::milliseconds(5000))), 0);
    EXPECT_EQ(c.stderr_text(), "");
  }
}

}  // namespace
}  // namespace server

namespace server {
namespace {

// The program with its thread starts failed by the store's test hook, as the
// system fails them under a limit on processes: the thread that takes Ctrl-C
// and SIGTERM starts first, so that with one thread to give the program
// serves, doing its work on the threads it has; with none it ends at once
// with its reason, never by an abort.
TEST(Program, AThreadTheSystemWillNotGiveEndsItOnlyWhenItGetsNone) {
  // Built from the error code rather than written out, so the expected text follows the system's
  // own wording.
  const std::string no_room = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  struct Case {
    std::string what;
    // Counts thread starts from 1, and and_later says whether those after it fail too: 2 with true
    // lets the first start through and fails the rest.
    std::size_t nth;
    bool and_later;
    bool serves;
  };
  // The first start is the watcher's, and main ends when it fails without trying again, so failing
  // it alone is as fatal as failing every start.
  const std::vector<Case> cases{
      {"every start", 1, true, false},
      {"the first start alone", 1, false, false},
      {"every start after the first", 2, true, true},
      {"the second start alone", 2, false, true},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    TempDir tmp;
    testing::make_company(tmp.path(), "acme", "Acme Traders");
    const std::string data = tmp.path().string();
    Child c([&] {
      ::setenv("QUORVANTIS_TOKEN", "t", 1);
      ::setenv("NO_COLOR", "1", 1);
      // Set before server::main is entered, since the watcher's start inside it is already the
      // first one counted.
      core::fail_thread_start_for_test(k.nth, k.and_later);
      std::vector<std::string> args{"quorvantis-server", "--data", data, "--bind", "127.0.0.1:0"};
      std::vector<char*> argv;
      // The pointers lead into the strings of args, which must stay unchanged while main runs. The
      // null added after them ends argv and is not counted in argc.
      for (auto& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      return server::main(static_cast<int>(args.size()), argv.data());
    });
    // The start line is logged before the watcher is started, so a port is read even in the cases
    // that then end with status 1.
    const int port = start_line_port(c, tmp.path());
    ASSERT_GT(port, 0);
    if (!k.serves) {
      EXPECT_EQ(c.wait(), 1);
      EXPECT_EQ(c.stderr_text(), "Error: could not start a thread\n\nCaused by:\n    " + no_room + "\n");
      continue;
    }
    testing::Client client("127.0.0.1", port);
    client.set_read_timeout(20);
    const testing::Headers auth{{"Authorization", "Bearer t"}};
    for (const char* body : {R"({"method": "company", "args": {}})",
                             R"({"method": "vouchers_between", "args": {"from": "2025-04-01", "to": "2026-03-31"}})"}) {
      auto r = client.Post("/api/companies/acme/call", auth, body, "application/json");
      ASSERT_TRUE(r) << body;
      EXPECT_EQ(r->status, 200) << r->body;
      // A reply with status 200 can also carry "Err", so the beginning of the body is checked as
      // well.
      EXPECT_TRUE(r->body.starts_with(R"({"Ok":)")) << r->body;
    }
    // A clean end here shows that the one thread granted went to the watcher, which takes the
    // signal.
    c.signal(SIGTERM);
    EXPECT_EQ(c.wait(qv_test::scaled(std::chrono::milliseconds(5000))), 0);
    EXPECT_EQ(c.stderr_text(), "");
  }
}

}  // namespace
}  // namespace server
