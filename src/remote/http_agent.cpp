#include "remote/http_agent.hpp"

#include <curl/curl.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

namespace remote::http {

namespace {

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

const char* env(const char* name) {
  const char* v = std::getenv(name);
  if (!v) return nullptr;
  std::string_view s(v);
  return s.find_first_not_of(" \t\r\n") == std::string_view::npos ? nullptr : v;
}

// What one transfer collects.
struct Sink {
  CURL* curl = nullptr;
  std::string body;
  bool too_long = false;
  bool refused_status = false;
  // A second descriptor of the transfer's connection, for reading an answer
  // that arrived before a send failed (-1: none).
  int watch = -1;
};

// From this size up a body goes on a new connection, watched through a
// second descriptor: a server may answer (a refusal) and close while the
// body is still being sent.
constexpr std::size_t kWatchedBody = 1 << 20;

int on_socket(void* user, curl_socket_t fd, curlsocktype purpose) {
  auto* sink = static_cast<Sink*>(user);
  if (purpose == CURLSOCKTYPE_IPCXN && sink->watch < 0) sink->watch = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
  return CURL_SOCKOPT_OK;
}

// The status of an answer waiting unread on the connection, or 0.
long status_waiting(int fd) {
  std::string text;
  char buf[4096];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    if (::poll(&p, 1, text.empty() ? 200 : 0) <= 0) break;
    const ssize_t n = ::recv(fd, buf, sizeof buf, MSG_DONTWAIT);
    if (n <= 0) break;
    text.append(buf, static_cast<std::size_t>(n));
    if (text.size() >= 12) break;
  }
  // "HTTP/1.1 401 ..."
  if (text.size() < 12 || !text.starts_with("HTTP/1.") || text[8] != ' ') return 0;
  long status = 0;
  for (int i = 9; i < 12; ++i) {
    if (text[static_cast<std::size_t>(i)] < '0' || text[static_cast<std::size_t>(i)] > '9') return 0;
    status = status * 10 + (text[static_cast<std::size_t>(i)] - '0');
  }
  return status;
}

size_t on_data(char* data, size_t size, size_t count, void* user) {
  auto* sink = static_cast<Sink*>(user);
  const size_t n = size * count;
  long status = 0;
  curl_easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) {
    // The body of a refusal (or of a status no server of ours sends) is
    // never read.
    sink->refused_status = true;
    return 0;
  }
  if (sink->body.size() + n > kMaxReplyBytes) {
    sink->too_long = true;
    return 0;
  }
  sink->body.append(data, n);
  return n;
}

// Whether a header value would end the header or start another one.
bool has_control(std::string_view v) {
  return std::any_of(v.begin(), v.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20 || c == 0x7f; });
}

}  // namespace

std::string describe(int curl_code, int os_errno, std::string_view message) {
  switch (curl_code) {
    case CURLE_OPERATION_TIMEDOUT:
      return "timeout: global";
    case CURLE_COULDNT_RESOLVE_HOST:
      return "host not found";
    case CURLE_URL_MALFORMAT:
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "bad uri: " + std::string(message);
    default:
      break;
  }
  if (os_errno != 0) return "io: " + std::string(std::strerror(os_errno));
  return "io: " + std::string(message);
}

Proxy proxy_from_environment() {
  Proxy p;
  for (const char* name : {"ALL_PROXY", "all_proxy", "HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy"})
    if (const char* v = env(name)) {
      p.address = v;
      break;
    }
  for (const char* name : {"NO_PROXY", "no_proxy"})
    if (const char* v = env(name)) {
      p.exceptions = v;
      break;
    }
  return p;
}

// Idle connection handles, each keeping its own connection to the server.
struct Agent::Pool {
  static constexpr std::size_t kMaxIdle = 4;
  std::mutex mutex;
  std::vector<CURL*> idle;  // guarded by mutex

  CURL* take() {
    {
      std::lock_guard guard(mutex);
      if (!idle.empty()) {
        CURL* c = idle.back();
        idle.pop_back();
        return c;
      }
    }
    return curl_easy_init();
  }
  void give_back(CURL* c) {
    {
      std::lock_guard guard(mutex);
      if (idle.size() < kMaxIdle) {
        idle.push_back(c);
        return;
      }
    }
    curl_easy_cleanup(c);
  }
  ~Pool() {
    for (CURL* c : idle) curl_easy_cleanup(c);
  }
};

Agent::Agent(std::chrono::milliseconds timeout)
    : timeout_(timeout), proxy_(proxy_from_environment()), pool_(std::make_unique<Pool>()) {
  global_init();
}

Agent::~Agent() = default;

Result<std::string> Agent::post_json(const std::string& url, std::string_view authorization, std::string_view body,
                                     std::optional<std::chrono::milliseconds> timeout) {
  return exchange(url, authorization, &body, timeout.value_or(timeout_));
}

Result<std::string> Agent::get(const std::string& url, std::string_view authorization) {
  return exchange(url, authorization, nullptr, timeout_);
}

Result<std::string> Agent::exchange(const std::string& url, std::string_view authorization,
                                    const std::string_view* body, std::chrono::milliseconds timeout) {
  // A line break in the token would add headers of the token's choosing.
  if (has_control(authorization))
    return std::unexpected(Failure{std::nullopt, "bad header: the access token holds a control character"});

  CURL* curl = pool_->take();
  if (!curl) return std::unexpected(Failure{std::nullopt, "io: cannot make an HTTP client"});
  curl_easy_reset(curl);  // keeps the connection, drops the options of the last request

  char message[CURL_ERROR_SIZE] = {};
  Sink sink;
  sink.curl = curl;
  const std::string auth_header = "Authorization: " + std::string(authorization);
  curl_slist* headers = curl_slist_append(nullptr, auth_header.c_str());
  if (body) {
    headers = curl_slist_append(headers, "Content-Type: application/json; charset=utf-8");
    // No "Expect: 100-continue" pause before a large body.
    headers = curl_slist_append(headers, "Expect:");
  }

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  // Plain HTTP and nothing else: an address is never read as a file or
  // another scheme, and a redirect is never followed.
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http");
  curl_easy_setopt(curl, CURLOPT_DEFAULT_PROTOCOL, "http");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, message);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, on_data);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(curl, CURLOPT_PROXY, proxy_.address.c_str());  // "" is no proxy
  if (!proxy_.exceptions.empty()) curl_easy_setopt(curl, CURLOPT_NOPROXY, proxy_.exceptions.c_str());
  if (body && body->size() >= kWatchedBody) {
    curl_easy_setopt(curl, CURLOPT_FRESH_CONNECT, 1L);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTFUNCTION, on_socket);
    curl_easy_setopt(curl, CURLOPT_SOCKOPTDATA, &sink);
  }
  if (body) {
    curl_easy_setopt(curl, CURLOPT_POST, 1L);
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  } else {
    curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  }

  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  long os_errno = 0;
  curl_easy_getinfo(curl, CURLINFO_OS_ERRNO, &os_errno);
  // A send that failed may have been a server answering and closing before
  // the body was all sent: its answer is read from the connection.
  if (rc != CURLE_OK && status == 0 && sink.watch >= 0) status = status_waiting(sink.watch);
  if (sink.watch >= 0) ::close(sink.watch);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, nullptr);
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, nullptr);
  curl_slist_free_all(headers);
  pool_->give_back(curl);

  if (status >= 400 && status <= 599)
    return std::unexpected(Failure{static_cast<int>(status), "http status: " + std::to_string(status)});
  if (status >= 600)
    return std::unexpected(
        Failure{static_cast<int>(status), "unexpected reply: http status: " + std::to_string(status)});
  if (sink.too_long) return std::unexpected(Failure{std::nullopt, "json: " + reply_too_long_text()});
  if (rc != CURLE_OK) {
    const std::string_view text = message[0] ? std::string_view(message) : curl_easy_strerror(rc);
    return std::unexpected(Failure{std::nullopt, describe(rc, static_cast<int>(os_errno), text)});
  }
  return std::move(sink.body);
}

}  // namespace remote::http
