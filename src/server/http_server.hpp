#pragma once
// The HTTP server of the books server: the HTTP library's server, serving on
// a socket that `listen_on` bound (so the bind error and the socket options
// are the server's own), with a graceful stop.
//
// Every file that includes <httplib.h> must be compiled with the library's
// pkg-config flags (the class layouts depend on them).

#include <httplib.h>

#include "server/listener.hpp"

namespace server {

class HttpServer : public httplib::Server {
 public:
  // Accepts and serves connections on the listening socket until `stop` is
  // called; the requests in progress finish first. False when accepting
  // failed for another reason. The socket is owned by the server afterwards.
  bool serve(Listener listener) {
    svr_sock_ = listener.release();
    return listen_after_bind();
  }
};

}  // namespace server
