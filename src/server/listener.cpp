/*
 * Turns a "HOST:PORT" text into a listening socket with a single owner. listen_on splits the text,
 * resolves the host and walks the addresses found until one can be bound and listened on;
 * address_of then asks the system what was really bound, and both results go into a Listener. A
 * descriptor of -1 marks a Listener that owns nothing, which is how moves and the destructor avoid
 * closing a socket twice.
 */
#include "server/listener.hpp"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <memory>
#include <system_error>

namespace server {

namespace {

std::string os_error(int err) { return std::system_category().message(err); }

// "ip:port", with brackets around an IPv6 address.
std::expected<std::string, int> address_of(int fd) {
  // sockaddr_storage has room for either address family; ss_family then tells which structure to
  // read it as.
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) return std::unexpected(errno);
  char host[INET6_ADDRSTRLEN] = {};
  if (addr.ss_family == AF_INET6) {
    const auto* a = reinterpret_cast<const sockaddr_in6*>(&addr);
    ::inet_ntop(AF_INET6, &a->sin6_addr, host, sizeof host);
    return "[" + std::string(host) + "]:" + std::to_string(ntohs(a->sin6_port));
  }
  const auto* a = reinterpret_cast<const sockaddr_in*>(&addr);
  ::inet_ntop(AF_INET, &a->sin_addr, host, sizeof host);
  return std::string(host) + ":" + std::to_string(ntohs(a->sin_port));
}

}  // namespace

Listener& Listener::operator=(Listener&& o) noexcept {
  // Without this check a move onto itself would close the socket it is meant to keep.
  if (this != &o) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = o.fd_;
    bound_ = std::move(o.bound_);
    o.fd_ = -1;
  }
  return *this;
}

Listener::~Listener() {
  if (fd_ >= 0) ::close(fd_);
}

std::expected<Listener, Fatal> listen_on(std::string_view address) {
  auto fail = [&](std::string cause) {
    return std::unexpected(Fatal{"binding " + std::string(address), std::move(cause)});
  };

  // The last colon is the separator, since an IPv6 host holds colons itself: "[::1]:7420" gives
  // "[::1]" and "7420", and the brackets are dropped below.
  const auto colon = address.rfind(':');
  if (colon == std::string_view::npos) return fail("invalid socket address: no port after \":\"");
  std::string host(address.substr(0, colon));
  const std::string_view port_text = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  unsigned port = 0;
  auto [end, ec] = std::from_chars(port_text.data(), port_text.data() + port_text.size(), port);
  // The end pointer catches trailing text: "80x" parses as 80 but stops before the "x".
  if (port_text.empty() || ec != std::errc() || end != port_text.data() + port_text.size() || port > 65535)
    return fail("invalid port value");

  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_NUMERICSERV;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  // EAI_SYSTEM means the reason is in errno; other codes have their own texts.
  if (int rc = ::getaddrinfo(host.c_str(), service.c_str(), &hints, &found); rc != 0)
    return fail(rc == EAI_SYSTEM ? os_error(errno) : std::string(::gai_strerror(rc)));
  std::unique_ptr<addrinfo, decltype(&::freeaddrinfo)> list(found, &::freeaddrinfo);
  if (!found) return fail(host + " resolves to no address");

  int last_error = 0;
  for (const addrinfo* ai = found; ai; ai = ai->ai_next) {
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      last_error = errno;
      continue;
    }
    const int yes = 1;
    // TCP_NODELAY is inherited by the accepted connections: a reply goes out
    // as headers and body in two writes, and without it the second waits for
    // the peer's delayed acknowledgement (some 40 ms per call).
    if (::setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) != 0 ||
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes) != 0 ||
        ::bind(fd, ai->ai_addr, ai->ai_addrlen) != 0 || ::listen(fd, SOMAXCONN) != 0) {
      // Saved before close(), which may overwrite errno.
      last_error = errno;
      ::close(fd);
      continue;
    }
    auto bound = address_of(fd);
    if (!bound) {
      ::close(fd);
      return std::unexpected(Fatal{os_error(bound.error()), std::nullopt});
    }
    return Listener(fd, std::move(*bound));
  }
  return fail(os_error(last_error));
}

}  // namespace server
