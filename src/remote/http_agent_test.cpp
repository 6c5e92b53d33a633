/*
 * These tests cover the parts of the client that need no server: the wording of failures, the
 * choice of proxy from the environment, and the check of the authorization value before a request.
 * The first two run tables of cases through free functions, and the last goes through an Agent.
 */
#include "remote/http_agent.hpp"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <map>

namespace remote::http {
namespace {

TEST(HttpAgent, FailuresAreDescribedInTheirFixedForms) {
  struct Case {
    int code;
    int os_errno;
    std::string message, description;
  };
  // Time-outs and unknown hosts drop the library's message, and bad addresses keep it. For the
  // rest a nonzero system error wins over the message: ECONNREFUSED hides "Failed to connect",
  // while 0 lets "Empty reply from server" through.
  for (const Case& c : {
           Case{CURLE_OPERATION_TIMEDOUT, 0, "Operation timed out after 60000 milliseconds", "timeout: global"},
           Case{CURLE_COULDNT_RESOLVE_HOST, 0, "Could not resolve host: books", "host not found"},
           Case{CURLE_URL_MALFORMAT, 0, "URL rejected: Bad hostname", "bad uri: URL rejected: Bad hostname"},
           Case{CURLE_UNSUPPORTED_PROTOCOL, 0, "Protocol \"https\" not supported",
                "bad uri: Protocol \"https\" not supported"},
           Case{CURLE_COULDNT_CONNECT, ECONNREFUSED, "Failed to connect", "io: Connection refused"},
           Case{CURLE_RECV_ERROR, ECONNRESET, "Recv failure", "io: Connection reset by peer"},
           Case{CURLE_GOT_NOTHING, 0, "Empty reply from server", "io: Empty reply from server"},
       })
    EXPECT_EQ(describe(c.code, c.os_errno, c.message), c.description) << c.message;
}

TEST(HttpAgent, TheProxyIsTheFirstVariableSetInTheirOrder) {
  const char* names[] = {"ALL_PROXY",  "all_proxy",  "HTTPS_PROXY", "https_proxy",
                         "HTTP_PROXY", "http_proxy", "NO_PROXY",    "no_proxy"};
  struct Case {
    std::map<std::string, std::string> env;
    std::string address, exceptions;
  };
  // In the last case ALL_PROXY holds only blanks and counts as unset, so the search goes on to
  // HTTPS_PROXY.
  for (const Case& c : {
           Case{{}, "", ""},
           Case{{{"http_proxy", "http://p6:1"}, {"HTTP_PROXY", "http://p5:1"}}, "http://p5:1", ""},
           Case{{{"https_proxy", "http://p4:1"}, {"HTTP_PROXY", "http://p5:1"}}, "http://p4:1", ""},
           Case{{{"ALL_PROXY", "http://p1:1"}, {"all_proxy", "http://p2:1"}, {"no_proxy", "books"}},
                "http://p1:1",
                "books"},
           Case{{{"ALL_PROXY", "  "}, {"HTTPS_PROXY", "http://p3:1"}, {"NO_PROXY", "a,b"}, {"no_proxy", "c"}},
                "http://p3:1",
                "a,b"},
       }) {
    // Clearing all eight names first keeps the machine's settings and the previous case out of
    // this one.
    for (const char* n : names) ::unsetenv(n);
    for (const auto& [k, v] : c.env) ::setenv(k.c_str(), v.c_str(), 1);
    const Proxy p = proxy_from_environment();
    EXPECT_EQ(p.address, c.address);
    EXPECT_EQ(p.exceptions, c.exceptions);
  }
  for (const char* n : names) ::unsetenv(n);
}

TEST(HttpAgent, ATokenWithALineBreakIsNeverSent) {
  Agent agent;
  // The exact text checked below shows that the request was turned down before a connection was
  // tried, since a failed connection is described differently.
  auto r = agent.post_json("http://127.0.0.1:1/api/companies/a/call", "Bearer x\r\nX-Admin: yes", "{}");
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().description, "bad header: the access token holds a control character");
}

}  // namespace
}  // namespace remote::http
