#pragma once
// The HTTP transport of the books server: event-driven on a few I/O threads,
// with the books work on a separate pool of worker threads, so an idle or
// slow connection costs a socket and a buffer, never a thread.
//
//   auto http = std::make_unique<HttpServer>(service, TransportOptions{});
//   std::thread t([&] { http->serve(std::move(listener)); });   // until stop()
//   http->stop();                                               // drains, then serve returns
//
// Per connection, one request at a time, answered in the order they arrive
// (pipelined requests included): the request line and headers must arrive
// within the header deadline of their first byte and fit the header limit
// (431 beyond it); a header value holding a control byte is refused (400);
// the service screens the headers before any body is read (a refusal is
// answered, the rest of the declared body read and dropped so the peer can
// read the answer, and the connection closed); a body must fit the shared
// body budget as it arrives (503 "server busy, try again" beyond it), is
// held in a buffer that grows with what arrives, and must keep a minimum
// rate; memory running out while a request is served answers it 500 with
// an answer made at start (the server goes on); a kept-alive
// connection idle longer than the idle time is closed. When the connection
// cap or the cap of one address is reached, the oldest connection that has
// not yet sent a complete request past the screen is closed to make room;
// when there is none, the new connection is closed at once.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "server/listener.hpp"

namespace server {

struct Header {
  std::string name;
  std::string value;
};

// A request as the transport received it.
struct Request {
  std::string method;
  std::string target;  // path and query, as sent (percent-encoded)
  std::vector<Header> headers;
  std::string body;  // read only when the headers were not refused
  // The body's share of the body budget, given back when the last holder
  // lets go: kept until the body is decoded.
  std::shared_ptr<const void> budget;

  // The value of the first header of that name (any case); empty when absent.
  std::string_view header(std::string_view name) const;
  bool has_header(std::string_view name) const { return header_count(name) > 0; }
  std::size_t header_count(std::string_view name) const;
};

struct Response {
  int status = 200;
  std::string content_type;
  std::string body;
  bool close = false;  // end the connection once this answer is out
};

// The threads the books work runs on.
class Workers {
 public:
  virtual ~Workers() = default;
  // Runs `job` on a worker thread.
  virtual void post(std::function<void()> job) = 0;
  // Runs `job` on a worker thread, after every job posted earlier under the
  // same key and never at the same time as one of them; jobs under other
  // keys run beside it. A waiting job holds no thread.
  virtual void post_serial(const std::string& key, std::function<void()> job) = 0;
  // As post_serial, but when called on a worker thread while nothing under
  // the key waits or runs, `job` runs at once on the calling thread (no
  // hand-off to another thread).
  virtual void run_serial_now(const std::string& key, std::function<void()> job) = 0;
  // Runs `job` on a worker thread, with never more than half the workers
  // (at least one) running such jobs at once: for heavy work such as
  // decoding a large body, so that the other jobs keep threads to run on.
  virtual void post_heavy(std::function<void()> job) = 0;
  // Whether the body budget has room now: the bodies being read and
  // decoded and the large answers being written share it.
  virtual bool budget_has_room() const = 0;
};

// Answers a request; callable once, from any thread. Called on a worker
// thread, a kept-alive answer is sent from that thread as far as the socket
// takes it at once; what is left is written by the I/O threads.
using Reply = std::function<void(Response)>;

// What the transport serves.
class Service {
 public:
  virtual ~Service() = default;
  // Runs on an I/O thread as soon as the headers are in, before any body is
  // read: an answer here refuses the request, and the connection is closed
  // after it. Must be quick and must not block.
  virtual std::optional<Response> screen(const Request& head) const = 0;
  // Runs on an I/O thread with the whole request; the work goes to `workers`
  // and ends with one `reply`.
  virtual void handle(Request request, Workers& workers, Reply reply) = 0;
};

// The workers of a machine of `processors`: twice as many, at least 8 and
// at most 32, so that the server's threads, stacks and allocator arenas do
// not grow with the machine.
unsigned default_worker_count(std::size_t processors);

struct TransportOptions {
  unsigned io_threads = 2;
  unsigned worker_threads = 0;  // 0: default_worker_count(core::usable_processors())
  // From the first byte of a request to the end of its headers.
  std::chrono::milliseconds header_deadline{10000};
  // A kept-alive connection waiting for its next request.
  std::chrono::milliseconds idle{5000};
  // After a grace of one header deadline, a body must average at least this
  // over every following window of one header deadline (the connection is
  // closed otherwise); an answer must move this fast after the same grace.
  std::size_t min_rate = 64 * 1024;  // bytes per second
  std::size_t max_connections = 10000;
  // Connections from one address (every address alike, loopback too).
  std::size_t max_per_address = 256;
  // The bytes of all bodies being read and decoded and of all answers of
  // 64 KiB and more being written, at once. A body is charged as its bytes
  // arrive (not by its declared length) and refused with 503 "server busy,
  // try again" when they do not fit; a body under 64 KiB is never refused
  // for the others. An answer is always written (it is charged once made).
  std::size_t body_budget = std::size_t{1} << 30;
  // After a stop, how long connections still reading a body or writing an
  // answer are given before they are closed.
  std::chrono::milliseconds stop_grace{8000};
  std::size_t header_limit = 16 * 1024;  // request line and headers together
};

class HttpServer {
 public:
  HttpServer(std::shared_ptr<Service> service, TransportOptions options = {});
  ~HttpServer();
  HttpServer(const HttpServer&) = delete;
  HttpServer& operator=(const HttpServer&) = delete;

  // Accepts and serves connections on the listening socket until `stop`;
  // then accepts no more, closes idle connections, lets the requests in
  // progress finish (their answers close their connections) for up to the
  // stop grace, closes what is still open then (a body still arriving is
  // dropped with its connection; calls already running finish) and returns
  // once every connection is closed. A stop before serve makes it return at once.
  // False when the socket could not be taken on.
  bool serve(Listener listener);
  // Safe from any thread, also from a signal watcher, any number of times.
  void stop();
  // Between the start of accepting and the end of `serve`.
  bool is_running() const;
  // Connections open now.
  std::size_t open_connections() const;

 private:
  struct Impl;
  std::shared_ptr<Impl> impl_;
};

}  // namespace server
