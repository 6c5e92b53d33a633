// A large request refused before its body is read, through the desktop's own
// HTTP client: against the real books server program (which reads and drops
// the rest of a refused body), and against a server that answers and closes
// while the body is still being sent. Either way the refusal's status is
// what the client reports, not a failed send.

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "remote/fake_http_test.hpp"
#include "remote/http_agent.hpp"
#include "remote/server_program_test.hpp"
#include "storage/store.hpp"

namespace remote::http {
namespace {

namespace fs = std::filesystem;

const std::string kToken = "upload-t0ken";

TEST(RefusedUpload, AWrongTokenWithALargeBodyIsReportedAsTheRefusalByTheRealServer) {
  testing::clear_proxy_environment();
  const fs::path dir = fs::temp_directory_path() / ("qv-refused-upload-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir / "companies");
  {
    auto co = core::company::Company::new_("Acme Traders", *core::tax_id::StateCode::new_(27), 2026);
    ASSERT_TRUE(storage::Store::create_with(dir / "companies" / "acme.ledger", co, "admin", std::nullopt));
  }
  {
    testing::ServerProgram server(QV_SERVER_PROGRAM, dir, kToken);
    Agent agent;
    const std::string body = R"({"method": "company", "args": {}, "padding": ")" + std::string(20u << 20, 'x') + "\"}";
    const std::string url = server.address() + "/api/companies/acme/call";
    for (int i = 0; i < 3; ++i) {
      auto refused = agent.post_json(url, "Bearer wrong-token", body);
      ASSERT_FALSE(refused.has_value());
      EXPECT_EQ(refused.error(), (Failure{401, "http status: 401"})) << refused.error().description;
    }
    // The right token with the same body is served.
    auto served = agent.post_json(url, "Bearer " + kToken, body);
    ASSERT_TRUE(served.has_value()) << served.error().description;
    EXPECT_NE(served->find("Acme Traders"), std::string::npos);
  }
  fs::remove_all(dir);
}

// A server that reads the request's headers, answers 401 and closes at once,
// the body unread.
class ImpatientServer {
 public:
  ImpatientServer() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    socklen_t len = sizeof addr;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
    port_ = ntohs(addr.sin_port);
    ::listen(fd_, 4);
    thread_ = std::thread([this] {
      const int c = ::accept(fd_, nullptr, nullptr);
      if (c < 0) return;
      std::string head;
      char buf[4096];
      while (head.find("\r\n\r\n") == std::string::npos) {
        const ssize_t n = ::recv(c, buf, sizeof buf, 0);
        if (n <= 0) break;
        head.append(buf, static_cast<std::size_t>(n));
      }
      const std::string answer =
          "HTTP/1.1 401 Unauthorized\r\nContent-Type: text/plain\r\nContent-Length: 21\r\nConnection: close\r\n\r\n"
          "access token required";
      (void)::send(c, answer.data(), answer.size(), MSG_NOSIGNAL);
      ::close(c);  // unread bytes make this a reset
    });
  }
  ~ImpatientServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    thread_.join();
  }
  std::string address() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::thread thread_;
};

TEST(RefusedUpload, AnAnswerThatArrivedBeforeTheSendFailedIsStillRead) {
  testing::clear_proxy_environment();
  ImpatientServer server;
  Agent agent;
  const std::string body(20u << 20, ' ');
  auto refused = agent.post_json(server.address() + "/api/companies/acme/call", "Bearer wrong-token", body);
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), (Failure{401, "http status: 401"})) << refused.error().description;
}

}  // namespace
}  // namespace remote::http
