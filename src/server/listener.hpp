#pragma once
// The listening socket of the server, bound to the address of the command line.

#include <expected>
#include <string>
#include <string_view>

#include "server/fatal.hpp"

namespace server {

// An open listening TCP socket; closes it unless it was handed on.
class Listener {
 public:
  Listener(int fd, std::string bound) : fd_(fd), bound_(std::move(bound)) {}
  Listener(Listener&& o) noexcept : fd_(o.fd_), bound_(std::move(o.bound_)) { o.fd_ = -1; }
  Listener& operator=(Listener&& o) noexcept;
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;
  ~Listener();

  int fd() const { return fd_; }
  // The address actually bound, "127.0.0.1:43121" or "[::1]:7420" (a port 0
  // shows the port the system chose).
  const std::string& bound() const { return bound_; }
  // Gives up ownership of the socket.
  int release() {
    int fd = fd_;
    fd_ = -1;
    return fd;
  }

 private:
  int fd_ = -1;
  std::string bound_;
};

// Resolves "HOST:PORT" (a bracketed IPv6 literal allowed; a name is looked up)
// and listens on the first of its addresses that takes it. The socket sets
// SO_REUSEADDR but never SO_REUSEPORT, so a port that another server holds is
// refused with "address in use"; TCP_NODELAY passes to every connection. Fatal "binding {address}" with the reason of
// the last attempt (or of the lookup) as the cause.
std::expected<Listener, Fatal> listen_on(std::string_view address);

}  // namespace server
