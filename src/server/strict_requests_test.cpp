// The program reading requests strictly: a body is one JSON value and
// nothing but whitespace after it, the token header is compared as sent, a
// token file open to others is warned of, and the protocol description's examples work.

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <regex>

#include "server/server_fixture_test.hpp"
#include "server/token.hpp"

namespace server::strict_requests {
namespace {

using server::testing::make_company;
using server::testing::Served;
using server::testing::TempDir;

// Starts the server program on temporary folders and checks how it answers requests that differ by
// a few bytes. The first two tests write the HTTP text themselves with call_request and send it
// over a raw Connection, since a trailing blank or a NUL must arrive exactly as given. The token
// file test starts a bare Child and judges its start lines, and the last one sends the protocol
// file's own examples through a Client.
const std::string kToken = "fedcba9876543210fedcba9876543210";

// The authorization line is passed whole, name and colon included, so that a case can vary its
// blanks and letter case. Content-Length comes from the size of the body, so NUL bytes count and
// are sent too.
std::string call_request(std::string_view slug, std::string_view authorization_line, std::string_view body) {
  return "POST /api/companies/" + std::string(slug) + "/call HTTP/1.1\r\nHost: x\r\n" +
         std::string(authorization_line) +
         "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n" +
         std::string(body);
}

TEST(StrictRequests, ABodyIsOneJsonValueWithNothingButWhitespaceAfterIt) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken);
  const std::string call = R"({"method":"company","args":{}})";
  struct Case {
    std::string body;
    int status;
  };
  // The lengths are given because a literal would otherwise end at its NUL: "\0garbage" is 8
  // bytes, the NUL and seven letters, but without the 8 it would add nothing and the case would
  // send the valid call.
  for (const Case& c : {Case{call, 200}, Case{call + " \r\n\t ", 200}, Case{call + std::string(1, '\0'), 400},
                        Case{call + std::string("\0garbage", 8), 400}, Case{call + std::string(" \0", 2), 400},
                        Case{call + " x", 400}, Case{call + "{}", 400}}) {
    // A new connection for each case, so that a close after a refused body cannot fail the next
    // one.
    server::testing::Connection conn(server.port());
    auto r = conn.exchange(call_request("acme", "Authorization: Bearer " + kToken, c.body));
    EXPECT_EQ(r.status(), c.status) << r.text;
    if (c.status == 200) {
      EXPECT_NE(r.body().find("Acme Traders"), std::string::npos) << r.text;
    }
  }
}

TEST(StrictRequests, TheTokenHeaderIsComparedAsSentWithNoBlankTrimmed) {
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken);
  const std::string body = R"({"method":"company","args":{}})";
  struct Case {
    std::string line;
    int status;
  };
  // Only the letter case of the header's name and the single space after the colon may vary; that
  // space may also be absent.
  for (const Case& c : {
           Case{"Authorization: Bearer " + kToken, 200},
           Case{"Authorization:Bearer " + kToken, 200},
           Case{"authorization: Bearer " + kToken, 200},
           Case{"Authorization: Bearer " + kToken + " ", 401},
           Case{"Authorization: Bearer " + kToken + "\t", 401},
           Case{"Authorization:  Bearer " + kToken, 401},
           Case{"Authorization: \tBearer " + kToken, 401},
           Case{"Authorization:\tBearer " + kToken, 401},
           Case{"Authorization: Bearer  " + kToken, 401},
           Case{"Authorization: bearer " + kToken, 401},
       }) {
    server::testing::Connection conn(server.port());
    auto r = conn.exchange(call_request("acme", c.line, body));
    EXPECT_EQ(r.status(), c.status) << "[" << c.line << "] " << r.text;
    if (c.status == 401) {
      EXPECT_EQ(r.body(), "access token required");
    }
  }
  // The company list reads the header the same way.
  server::testing::Connection conn(server.port());
  // The blank after the token is what is refused here.
  auto r = conn.exchange("GET /api/companies HTTP/1.1\r\nHost: x\r\nAuthorization: Bearer " + kToken + " \r\n\r\n");
  EXPECT_EQ(r.status(), 401);
}

TEST(StrictRequests, ATokenFileReadableByOthersIsWarnedOfAndUsed) {
  for (const mode_t mode : {0600, 0640, 0604, 0644}) {
    TempDir tmp;
    const auto file = tmp.path() / "server-token";
    // The stream is a temporary, closed at the end of this statement, so the content is on file
    // before the mode changes. The mode is set by chmod because the umask would limit one given at
    // creation.
    std::ofstream(file) << kToken << "\n";
    ::chmod(file.c_str(), mode);
    // Served sets the variable; without it the file is read.
    server::testing::Child c({"--data", tmp.path().string(), "--bind", "127.0.0.1:0"}, {});
    std::vector<std::string> lines;
    // Ends as well when the output ends or the wait runs out; the check of the last line below
    // then fails.
    while (auto l = c.line()) {
      lines.push_back(*l);
      if (l->find("serving ") != std::string::npos) break;
    }
    ASSERT_FALSE(lines.empty());
    // Read permission of group or others: 0640 & 044 is 040 and 0604 & 044 is 04, both open, while
    // 0600 gives 0.
    const bool open_to_others = (mode & 044) != 0;
    const std::string warning = "WARN quorvantis_server: " + std::string(kReadableTokenText);
    bool warned = false;
    for (const auto& l : lines) warned = warned || l.ends_with(warning);
    EXPECT_EQ(warned, open_to_others) << std::oct << mode;
    EXPECT_NE(lines.back().find("serving "), std::string::npos) << lines.back();
    c.signal(SIGINT);
    // A child killed by the signal itself would give -1, so 0 means that the program ended on its
    // own.
    EXPECT_EQ(c.wait(), 0);
  }
}

// The curl examples of the protocol's description (its Routes section): each
// -d body, as the shell passes it on.
std::vector<std::string> protocol_call_bodies(std::string& list_example) {
  std::ifstream in(QV_SERVER_PROTOCOL_FILE);
  std::string line, section;
  bool inside = false;
  while (std::getline(in, line)) {
    // A heading of the next level, "### ", does not match and stays inside the section.
    if (line.starts_with("## ")) inside = line == "## Routes";
    if (inside) section += line + "\n";
  }
  std::vector<std::string> bodies;
  std::size_t at = 0;
  while ((at = section.find("    curl ", at)) != std::string::npos) {
    const std::size_t end = section.find("\n\n", at);
    std::size_t next = section.find("\n    curl ", at + 1);
    // An example ends at a blank line, the next curl line or the end of the section, whichever
    // comes first. Without a blank line end is npos, the largest value, so the other bound is
    // taken.
    const std::size_t stop = std::min(next == std::string::npos ? section.size() : next, end);
    const std::string command = section.substr(at, stop - at);
    // The body runs from after the four characters of -d ' to the last quote: with d at 10 and
    // that quote at 16, it starts at 14 and has 16 - 10 - 4 = 2 characters.
    if (auto d = command.find("-d '"); d != std::string::npos)
      bodies.push_back(command.substr(d + 4, command.rfind('\'') - d - 4));
    else list_example = command;
    at = stop;
  }
  return bodies;
}

TEST(StrictRequests, EveryExampleOfTheProtocolSucceedsOnAFreshCompany) {
  std::string list_example;
  const auto bodies = protocol_call_bodies(list_example);
  // An unreadable file gives no bodies, and the loop below would then pass without a single call.
  ASSERT_GE(bodies.size(), 5u);
  EXPECT_NE(list_example.find("/api/companies"), std::string::npos) << list_example;
  TempDir tmp;
  make_company(tmp.path(), "acme", "Acme Traders");
  Served server(tmp.path(), kToken);
  server::testing::Client client("127.0.0.1", server.port());
  auto list = client.Get("/api/companies", {{"Authorization", "Bearer " + kToken}});
  ASSERT_TRUE(list);
  EXPECT_EQ(list->body, R"([{"slug":"acme","name":"Acme Traders"}])");
  // The examples run in file order on one company, so each meets what the earlier ones left there.
  for (const auto& body : bodies) {
    auto r = client.Post("/api/companies/acme/call", {{"Authorization", "Bearer " + kToken}}, body, "application/json");
    ASSERT_TRUE(r) << body;
    EXPECT_EQ(r->status, 200) << body << "\n" << r->body;
    EXPECT_TRUE(r->body.starts_with(R"({"Ok":)")) << body << "\n" << r->body;
  }
}

}  // namespace
}  // namespace server::strict_requests
