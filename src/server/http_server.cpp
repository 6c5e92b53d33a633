#include "server/http_server.hpp"

#include <malloc.h>
#include <sys/socket.h>
#include <sys/uio.h>

#include <array>
#include <cerrno>
#include <sstream>
#include <utility>

#include <algorithm>
#include <atomic>
#include <boost/asio/bind_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <deque>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <unordered_map>

#include "core/on_threads.hpp"
#include "core/text.hpp"

namespace server {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using error_code = boost::system::error_code;

std::string_view Request::header(std::string_view name) const {
  for (const auto& h : headers)
    if (core::text::ascii_lower(h.name) == core::text::ascii_lower(name)) return h.value;
  return {};
}

unsigned default_worker_count(std::size_t processors) {
  return static_cast<unsigned>(std::clamp<std::size_t>(2 * processors, 8, 32));
}

std::size_t Request::header_count(std::string_view name) const {
  const std::string wanted = core::text::ascii_lower(name);
  return static_cast<std::size_t>(std::count_if(
      headers.begin(), headers.end(), [&](const Header& h) { return core::text::ascii_lower(h.name) == wanted; }));
}

namespace {

// The most a closing connection reads (and drops) after its last answer, so
// that unread request bytes do not make the system reset the connection
// before the peer has read that answer.
constexpr std::size_t kDrainLimit = 1 << 20;
constexpr std::chrono::seconds kDrainTime{1};
// A body below this size is never refused for the bodies of others; an
// answer from this size up is charged to the budget.
constexpr std::size_t kSmallBody = 64 * 1024;
// An answer from this size up gives its memory back to the system once written.
constexpr std::size_t kTrimAbove = 1 << 20;
// The most of a refused request's body read (and dropped) after its answer,
// so that the peer still sending it can read the answer.
constexpr std::size_t kRefusedBodyDrain = std::size_t{256} << 20;
// A pause after accepting failed (no file descriptors left, say).
constexpr std::chrono::milliseconds kAcceptPause{50};

constexpr std::string_view kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
// The answer when memory ran out: made before any request, so that sending
// it needs no allocation.
constexpr std::string_view kOutOfMemory =
    "HTTP/1.1 500 Internal Server Error\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Length: 13\r\n"
    "Connection: close\r\n\r\nout of memory";
constexpr std::string_view kPlain = "text/plain; charset=utf-8";

bool has_control_byte(std::string_view s) {
  return std::any_of(s.begin(), s.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return (u < 0x20 && u != '\t') || u == 0x7f;
  });
}

std::chrono::milliseconds transfer_time(std::chrono::milliseconds grace, std::size_t bytes, std::size_t rate) {
  return grace + std::chrono::milliseconds(bytes * 1000 / std::max<std::size_t>(rate, 1));
}

}  // namespace

// The workers: threads that run one context. They are started through
// core::start_thread, so a thread the system will not give leaves fewer
// workers rather than ending the server; while there are fewer than asked,
// each job tries to start one more, and with none at all a job runs on the
// thread that posts it (slower, but answered).
class WorkerPool {
 public:
  explicit WorkerPool(unsigned count) : wanted_(std::max(1u, count)) {
    threads_.reserve(wanted_);
    top_up();
  }
  ~WorkerPool() { join(); }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  asio::io_context::executor_type get_executor() { return context_.get_executor(); }

  template <class Job>
  void post(Job&& job) {
    if (started_.load() < wanted_) top_up();
    if (started_.load() == 0) {
      std::forward<Job>(job)();
      return;
    }
    asio::post(context_, std::forward<Job>(job));
  }

  // Lets the workers finish what was posted, then joins them.
  void join() {
    std::lock_guard guard(mutex_);
    if (joined_) return;
    joined_ = true;
    work_.reset();
    for (auto& t : threads_) t.join();
  }

 private:
  void top_up() {
    std::lock_guard guard(mutex_);
    if (joined_) return;
    while (threads_.size() < wanted_) {
      auto t = core::start_thread([this] { context_.run(); });
      if (!t) break;
      threads_.push_back(std::move(*t));
    }
    started_.store(threads_.size());
  }

  const std::size_t wanted_;
  asio::io_context context_;
  asio::executor_work_guard<asio::io_context::executor_type> work_{context_.get_executor()};
  std::mutex mutex_;
  std::vector<std::thread> threads_;  // guarded by mutex_
  std::atomic<std::size_t> started_{0};
  bool joined_ = false;  // guarded by mutex_
};

// ---- the shared state: listener, pools, connections ---------------------------

struct HttpServer::Impl : std::enable_shared_from_this<HttpServer::Impl>, Workers {
  Impl(std::shared_ptr<Service> s, TransportOptions o)
      : service(std::move(s)),
        options(o),
        ioc(static_cast<int>(std::max(1u, o.io_threads))),
        acceptor(ioc),
        pool(worker_count(o)),
        heavy_limit(std::max<std::size_t>(1, worker_count(o) / 2)) {}

  static unsigned worker_count(const TransportOptions& o) {
    return o.worker_threads ? o.worker_threads : default_worker_count(core::usable_processors());
  }

  class Session;

  // Runs the I/O threads' handlers until the context ends. A handler that
  // throws (memory ran out where no handler of its own caught it) loses
  // its connection, which closes when the handler is gone; the thread goes
  // on with the others.
  void run_io() {
    for (;;) {
      try {
        ioc.run();
        return;
      } catch (...) {}
    }
  }

  // Workers. A job that throws ends itself, not the worker thread.
  void post(std::function<void()> job) override {
    pool.post([job = std::move(job)]() mutable {
      try {
        job();
      } catch (...) {}
    });
  }
  // A key's queue lives while jobs under it wait or run: nothing is kept
  // for a key once its last job is done.
  void post_serial(const std::string& key, std::function<void()> job) override {
    if (enter_serial(key, job))
      pool.post([self = this, key, job = std::move(job)]() mutable { self->run_serial(key, std::move(job)); });
  }
  void run_serial_now(const std::string& key, std::function<void()> job) override {
    if (!enter_serial(key, job)) return;
    if (pool.get_executor().running_in_this_thread()) run_serial(key, std::move(job));
    else pool.post([self = this, key, job = std::move(job)]() mutable { self->run_serial(key, std::move(job)); });
  }
  // True when `job` may start now (nothing under `key` waits or runs); else
  // it is queued behind the others and taken from `job`.
  bool enter_serial(const std::string& key, std::function<void()>& job) {
    std::lock_guard guard(serial_mutex);
    auto& s = serials[key];
    if (s.running) {
      s.waiting.push_back(std::move(job));
      return false;
    }
    s.running = true;
    return true;
  }
  // Runs a key's job, then the jobs that came meanwhile under that key on
  // the same thread (no hand-off between them), up to a run of kSerialRun;
  // after that the key's next job goes back to the pool, behind the jobs of
  // others. A job waiting under a key holds no thread.
  static constexpr int kSerialRun = 16;
  void run_serial(const std::string& key, std::function<void()> job) {
    for (int run = 1;; ++run) {
      try {
        job();
      } catch (...) {}
      job = nullptr;
      {
        std::lock_guard guard(serial_mutex);
        auto it = serials.find(key);
        if (it->second.waiting.empty()) {
          serials.erase(it);
          return;
        }
        job = std::move(it->second.waiting.front());
        it->second.waiting.pop_front();
      }
      if (run == kSerialRun) break;
    }
    // The pool is joined before the server goes, so `this` outlives the job.
    pool.post([self = this, key, job = std::move(job)]() mutable { self->run_serial(key, std::move(job)); });
  }
  bool budget_has_room() const override { return body_in_flight.load() < options.body_budget; }

  std::size_t serial_keys() {
    std::lock_guard guard(serial_mutex);
    return serials.size();
  }

  void post_heavy(std::function<void()> job) override {
    {
      std::lock_guard guard(heavy_mutex);
      if (heavy_running >= heavy_limit) {
        heavy_waiting.push_back(std::move(job));
        return;
      }
      ++heavy_running;
    }
    run_heavy(std::move(job));
  }
  void run_heavy(std::function<void()> job) {
    pool.post([self = this, job = std::move(job)]() mutable {
      try {
        job();
      } catch (...) {}
      job = nullptr;
      std::function<void()> next;
      {
        std::lock_guard guard(self->heavy_mutex);
        if (self->heavy_waiting.empty()) {
          --self->heavy_running;
          return;
        }
        next = std::move(self->heavy_waiting.front());
        self->heavy_waiting.pop_front();
      }
      self->run_heavy(std::move(next));
    });
  }

  // One body's share of the body budget, grown as its bytes arrive and
  // given back whole when the last holder lets go.
  struct Charge {
    explicit Charge(Impl& s) : server(s) {}
    ~Charge() { server.body_in_flight -= bytes; }
    Charge(const Charge&) = delete;
    Charge& operator=(const Charge&) = delete;
    // Adds `more` bytes; false (nothing added) when they do not fit, unless
    // `always` (a small body is never refused for the bodies of others).
    bool grow(std::size_t more, bool always) {
      const std::size_t budget = server.options.body_budget;
      std::size_t used = server.body_in_flight.load();
      do {
        if (!always && (more > budget || used > budget - more)) return false;
      } while (!server.body_in_flight.compare_exchange_weak(used, used + more));
      bytes += more;
      return true;
    }
    Impl& server;
    std::size_t bytes = 0;
  };

  // Admits a new connection from `address`, closing the oldest connection
  // not yet trusted (from that address when its cap is reached) to make
  // room. False when there is no room.
  bool admit(const std::shared_ptr<Session>& session, const std::string& address);
  void forget(Session& session);
  void trust(const Session& session);

  void accept();
  void stop_now();

  std::shared_ptr<Service> service;
  TransportOptions options;
  asio::io_context ioc;
  // The acceptor is used from its strand alone: the accept loop and the stop
  // (which may be asked for twice, by stop() and by serve's own check) never
  // touch it from two I/O threads at a time.
  asio::strand<asio::io_context::executor_type> accept_strand{asio::make_strand(ioc)};
  tcp::acceptor acceptor;
  bool stopped_now = false;  // on accept_strand
  WorkerPool pool;

  std::atomic<bool> stopping{false};
  std::atomic<bool> running{false};
  std::atomic<std::size_t> connections{0};

  // The open connections in the order they were taken, each with its
  // address and whether it has sent a complete request past the screen.
  struct Entry {
    std::weak_ptr<Session> session;
    std::string address;
    bool trusted = false;
  };
  std::mutex sessions_mutex;
  std::map<uint64_t, Entry> sessions;                        // guarded by sessions_mutex
  std::unordered_map<std::string, std::size_t> per_address;  // guarded by sessions_mutex
  uint64_t next_session = 0;                                 // guarded by sessions_mutex
  std::mutex timer_mutex;
  std::optional<asio::steady_timer> stop_timer;  // guarded by timer_mutex

  std::atomic<std::size_t> body_in_flight{0};
  std::size_t heavy_limit = 1;
  std::mutex heavy_mutex;
  std::size_t heavy_running = 0;                    // guarded by heavy_mutex
  std::deque<std::function<void()>> heavy_waiting;  // guarded by heavy_mutex

  std::mutex serial_mutex;
  struct Serial {
    bool running = false;
    std::deque<std::function<void()>> waiting;
  };
  std::unordered_map<std::string, Serial> serials;  // guarded by serial_mutex
};

// One connection: reads a request, has it answered, writes the answer, and
// goes on with the next, all on its own strand of the I/O threads.
class HttpServer::Impl::Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Impl> server, std::string address)
      : stream_(std::move(socket)), server_(std::move(server)), address_(std::move(address)) {}

  ~Session() { server_->forget(*this); }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->wait_for_request(); });
  }

  // Called on the session's strand when the server stops: a connection that
  // waits for a request closes now; one whose request is in progress closes
  // after its answer (or at the end of the stop grace).
  void on_stop() {
    if (state_ == State::Waiting || state_ == State::Header) close_now();
  }

  auto executor() { return stream_.get_executor(); }

  void forget() { server_->forget(*this); }

  const std::string& address() const { return address_; }

  // Set by the server's registry (under its lock).
  uint64_t id = 0;
  bool registered = false;

  void close_now() {
    if (state_ == State::Closed) return;
    {
      std::lock_guard guard(socket_mutex_);
      state_ = State::Closed;
      error_code ignored;
      stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
      stream_.close();
    }
    budget_.reset();
    request_ = Request{};
    forget();
  }

 private:
  enum class State { Waiting, Header, Body, Working, Writing, Closing, Closed };

  const TransportOptions& opts() const { return server_->options; }

  // 1. Idle until the first byte of the next request (which may already be
  //    in the buffer, pipelined behind the last one).
  void wait_for_request() {
    if (server_->stopping) return close_now();
    state_ = State::Waiting;
    if (buffer_.size() > 0) return read_header();
    stream_.expires_after(opts().idle);
    stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->buffer_.commit(n);
      if (ec) return self->close_now();
      self->step([&] { self->read_header(); });
    });
  }

  // 2. The request line and headers, within the header deadline. They are
  //    gathered whole first, so that the values of "Authorization" can be
  //    read exactly as sent (the parser trims blanks around a value).
  void read_header() {
    if (state_ == State::Closed) return;
    state_ = State::Header;
    parser_.emplace();
    parser_->header_limit(static_cast<std::uint32_t>(opts().header_limit));
    // The body limit is the service's to judge from the headers (after the
    // token); the parser's own limit applies once the body is read.
    parser_->body_limit(boost::none);
    stream_.expires_after(opts().header_deadline);
    gather_header();
  }

  void gather_header() {
    if (state_ == State::Closed) return;
    const std::string_view text(static_cast<const char*>(buffer_.data().data()), buffer_.size());
    auto end = text.find("\r\n\r\n");
    // Bare line ends are the parser's to refuse.
    const bool judge = end != std::string_view::npos || text.find("\n\n") != std::string_view::npos ||
                       text.size() > opts().header_limit;
    if (!judge) {
      stream_.async_read_some(buffer_.prepare(4096), [self = shared_from_this()](error_code ec, std::size_t n) {
        self->buffer_.commit(n);
        if (self->state_ == State::Closed) return;
        self->step([&] {
          if (ec)
            return self->on_header(
                self->buffer_.size() > 0 && ec == asio::error::eof ? error_code(http::error::partial_message) : ec);
          self->gather_header();
        });
      });
      return;
    }
    raw_authorization_.clear();
    if (end != std::string_view::npos) raw_authorization_ = raw_values(text.substr(0, end + 2), "authorization");
    error_code ec;
    const std::size_t used = parser_->put(buffer_.data(), ec);
    buffer_.consume(used);
    if (!ec && !parser_->is_header_done()) ec = http::error::partial_message;
    on_header(ec);
  }

  // The values of the header lines of that name (lower case), as sent: only
  // the one blank after the colon is left out.
  static std::vector<std::string> raw_values(std::string_view head, std::string_view name) {
    std::vector<std::string> out;
    std::size_t at = head.find("\r\n");
    while (at != std::string_view::npos && at + 2 < head.size()) {
      const std::size_t start = at + 2;
      const std::size_t stop = head.find("\r\n", start);
      const std::string_view line = head.substr(start, stop == std::string_view::npos ? head.npos : stop - start);
      const std::size_t colon = line.find(':');
      if (colon != std::string_view::npos && core::text::ascii_lower(line.substr(0, colon)) == name) {
        std::string_view value = line.substr(colon + 1);
        if (value.starts_with(' ')) value.remove_prefix(1);
        out.emplace_back(value);
      }
      at = stop;
    }
    return out;
  }

  void on_header(error_code ec) {
    if (state_ == State::Closed) return;
    if (ec == http::error::header_limit)
      return refuse(431,
                    "the request line and headers are longer than " + std::to_string(opts().header_limit) + " bytes");
    // A request that does not parse is refused; a peer that went away or
    // was too slow (the deadline closed the socket) is simply closed.
    const bool malformed = ec && ec.category() == http::make_error_code(http::error::end_of_stream).category() &&
                           ec != http::error::end_of_stream && ec != http::error::partial_message;
    if (malformed) return refuse(400, "malformed request: " + ec.message());
    if (ec) return close_now();

    const auto& msg = parser_->get();
    request_ = Request{};
    request_.method = std::string(msg.method_string());
    request_.target = std::string(msg.target());
    std::size_t authorizations = 0;
    for (const auto& f : msg) {
      std::string value(f.value());
      if (core::text::ascii_lower(f.name_string()) == "authorization")
        value = authorizations < raw_authorization_.size() ? raw_authorization_[authorizations++] : std::string();
      if (has_control_byte(f.name_string()) || has_control_byte(value))
        return refuse(400, "a header holds a control character");
      request_.headers.push_back({std::string(f.name_string()), std::move(value)});
    }
    version_ = msg.version();
    keep_alive_ = msg.keep_alive();

    // A request refused before its body is read still has that body read
    // and dropped after the answer, so the peer sending it reads the answer.
    const std::size_t length = parser_->is_done() ? 0 : parser_->content_length().value_or(0);
    if (auto refusal = server_->service->screen(request_)) {
      refusal->close = true;
      unread_body_ = length;
      return write(std::move(*refusal));
    }
    if (parser_->is_done()) return dispatch();
    // The budget is charged by what arrives, not by what is declared: only a
    // body that could never fit is refused before it is read.
    if (length > opts().body_budget) {
      unread_body_ = length;
      return refuse(503, "server busy, try again");
    }
    budget_ = std::make_shared<Charge>(*server_);

    const bool wants_continue = core::text::ascii_lower(request_.header("Expect")) == "100-continue" && version_ >= 11;
    if (!wants_continue) return read_body();
    state_ = State::Body;
    stream_.expires_after(opts().header_deadline);
    asio::async_write(stream_, asio::buffer(kContinue.data(), kContinue.size()),
                      [self = shared_from_this()](error_code ec, std::size_t) {
                        if (ec) return self->close_now();
                        self->step([&] { self->read_body(); });
                      });
  }

  // 3. The body, at no less than the minimum rate: nothing is asked of the
  //    first header deadline (the grace), then every following window of
  //    that length must bring the minimum rate's worth (or the rest of the
  //    body). The buffer grows with what arrives, never to the declared
  //    length ahead of the bytes.
  void read_body() {
    if (state_ == State::Closed) return;
    state_ = State::Body;
    body_left_ = parser_->content_length().value_or(0);
    request_.body.clear();
    window_end_ = std::chrono::steady_clock::now() + opts().header_deadline;
    window_needed_ = 0;
    window_got_ = 0;
    if (!take_buffered()) return;
    continue_body();
  }

  // Moves the body bytes already read into the body; false (and the request
  // answered 500) when there is no memory for them.
  bool take_buffered() {
    const std::size_t n = std::min(buffer_.size(), body_left_);
    if (n == 0) return true;
    try {
      // Doubling as it grows; once half has arrived, the buffer is made the
      // body's exact length, so a whole body never holds twice its bytes.
      const std::size_t total = request_.body.size() + body_left_;
      if (!budget_->grow(n, total < kSmallBody)) {
        request_.body = std::string();
        budget_.reset();
        unread_body_ = body_left_;
        refuse(503, "server busy, try again");
        return false;
      }
      if (request_.body.size() + n >= total / 2 && request_.body.capacity() < total) request_.body.reserve(total);
      request_.body.append(static_cast<const char*>(buffer_.data().data()), n);
    } catch (const std::bad_alloc&) {
      request_.body = std::string();
      budget_.reset();
      unread_body_ = body_left_;
      refuse(500, "out of memory reading the request body");
      return false;
    }
    buffer_.consume(n);
    body_left_ -= n;
    window_got_ += n;
    return true;
  }

  void continue_body() {
    if (state_ == State::Closed) return;
    if (body_left_ == 0) return dispatch();
    const auto window = opts().header_deadline;
    const auto now = std::chrono::steady_clock::now();
    while (now >= window_end_) {
      if (window_got_ < window_needed_) return close_now();  // slower than the minimum rate
      const auto per_window = static_cast<std::size_t>(static_cast<double>(opts().min_rate) *
                                                       std::chrono::duration<double>(window).count());
      window_needed_ = std::min(per_window, body_left_);
      window_got_ = 0;
      window_end_ += window;
    }
    // Should nothing more arrive, the connection fails at the end of the
    // first window that then misses its bytes.
    stream_.expires_at(window_got_ >= window_needed_ ? window_end_ + window : window_end_);
    const std::size_t chunk = std::min<std::size_t>(body_left_, 64 * 1024);
    stream_.async_read_some(buffer_.prepare(chunk), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->buffer_.commit(n);
      if (self->state_ == State::Closed) return;
      if (ec) return self->close_now();
      self->step([&] {
        if (!self->take_buffered()) return;
        self->continue_body();
      });
    });
  }

  // 4. The books work, off the I/O threads; the answer comes back to the strand.
  void dispatch() {
    state_ = State::Working;
    stream_.expires_never();
    parser_.reset();
    server_->trust(*this);
    request_.budget = std::move(budget_);
    auto self = shared_from_this();
    // The work guard keeps the I/O threads running until the answer is written.
    // A reply never throws: when memory runs out on the way, the answer
    // made at start goes out instead.
    auto reply = [self, guard = asio::make_work_guard(server_->ioc)](Response r) {
      try {
        if (self->server_->pool.get_executor().running_in_this_thread() && self->keep_alive_ && !r.close &&
            !self->server_->stopping)
          return self->send_from_worker(std::move(r));
        asio::post(self->stream_.get_executor(), [self, r = std::make_shared<Response>(std::move(r))]() mutable {
          self->step([&] { self->write(std::move(*r)); });
        });
      } catch (...) {
        self->out_of_memory_now();
      }
    };
    try {
      server_->service->handle(std::move(request_), *server_, std::move(reply));
    } catch (const std::bad_alloc&) {
      out_of_memory();
    } catch (...) {
      write(Response{500, std::string(kPlain), "internal error", true});
    }
  }

  using Answer = http::response<http::string_body>;

  // What a large answer holds while it is written: its share of the budget
  // (always taken: the answer is made) and, once written, the memory given
  // back to the system.
  struct Written {
    std::shared_ptr<Charge> charge;
    bool large = false;
    ~Written() {
      if (large) ::malloc_trim(0);
    }
  };
  std::shared_ptr<Written> written(std::size_t bytes) {
    if (bytes < kSmallBody) return nullptr;
    auto w = std::make_shared<Written>();
    w->charge = std::make_shared<Charge>(*server_);
    w->charge->grow(bytes, true);
    w->large = bytes >= kTrimAbove;
    return w;
  }

  std::shared_ptr<Answer> answer(Response r, bool keep) const {
    auto res = std::make_shared<Answer>(static_cast<http::status>(r.status), version_);
    if (!r.content_type.empty()) res->set(http::field::content_type, r.content_type);
    res->body() = std::move(r.body);
    res->keep_alive(keep);
    res->prepare_payload();
    return res;
  }

  // 5a. A kept-alive answer from the worker that made it: sent on the socket
  //     from this thread as far as it takes it without waiting, so the peer
  //     has it without a hand-off to an I/O thread; the rest (and the wait
  //     for the next request) goes to the connection's strand. Nothing else
  //     uses the socket while the call runs but a close, which the socket
  //     lock keeps apart from this send.
  void send_from_worker(Response r) {
    struct Out {
      std::shared_ptr<Answer> res;
      std::string head;
      std::size_t sent = 0;
      std::shared_ptr<Written> held;  // after res: given back once res is gone
      ~Out() { res.reset(); }
    };
    auto out = std::make_shared<Out>();
    out->held = written(r.body.size());
    out->res = answer(std::move(r), true);
    std::ostringstream head;
    head << out->res->base();
    out->head = std::move(head).str();
    const std::string& body = out->res->body();
    const std::size_t total = out->head.size() + body.size();
    bool failed = false;
    {
      std::lock_guard guard(socket_mutex_);
      if (state_ == State::Closed) return;
      while (out->sent < total) {
        iovec parts[2];
        int count = 0;
        if (out->sent < out->head.size()) parts[count++] = {out->head.data() + out->sent, out->head.size() - out->sent};
        const std::size_t in_body = out->sent > out->head.size() ? out->sent - out->head.size() : 0;
        if (in_body < body.size()) parts[count++] = {const_cast<char*>(body.data()) + in_body, body.size() - in_body};
        msghdr msg{};
        msg.msg_iov = parts;
        msg.msg_iovlen = static_cast<std::size_t>(count);
        const ssize_t n = ::sendmsg(stream_.socket().native_handle(), &msg, MSG_NOSIGNAL | MSG_DONTWAIT);
        if (n > 0) {
          out->sent += static_cast<std::size_t>(n);
          continue;
        }
        if (n < 0 && errno == EINTR) continue;
        failed = !(n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK));
        break;
      }
    }
    auto finish = [self = shared_from_this(), out, failed, total] {
      if (self->state_ == State::Closed) return;
      if (failed) return self->close_now();
      if (out->sent == total) return self->wait_for_request();
      self->state_ = State::Writing;
      self->stream_.expires_after(
          transfer_time(self->opts().header_deadline, total - out->sent, self->opts().min_rate));
      const std::string& body = out->res->body();
      const std::size_t in_head = std::min(out->sent, out->head.size());
      const std::size_t in_body = out->sent - in_head;
      std::array<asio::const_buffer, 2> rest{asio::buffer(out->head.data() + in_head, out->head.size() - in_head),
                                             asio::buffer(body.data() + in_body, body.size() - in_body)};
      asio::async_write(self->stream_, rest, [self, out](error_code ec, std::size_t) {
        if (ec) return self->close_now();
        self->wait_for_request();
      });
    };
    try {
      asio::post(stream_.get_executor(), std::move(finish));
    } catch (...) {
      // Part of the answer may be out: the connection can only be ended.
      std::lock_guard guard(socket_mutex_);
      if (state_ != State::Closed) ::shutdown(stream_.socket().native_handle(), SHUT_RDWR);
    }
  }

  // 5. The answer; then the next request, or the end of the connection.
  void write(Response r) {
    if (state_ == State::Closed) return;
    state_ = State::Writing;
    const bool keep = keep_alive_ && !r.close && !server_->stopping;
    auto held = written(r.body.size());
    auto res = answer(std::move(r), keep);
    stream_.expires_after(transfer_time(opts().header_deadline, res->body().size(), opts().min_rate));
    http::async_write(stream_, *res, [self = shared_from_this(), res, keep, held](error_code ec, std::size_t) mutable {
      res.reset();
      held.reset();
      if (ec) return self->close_now();
      if (!keep) return self->close_gracefully();
      self->wait_for_request();
    });
  }

  void refuse(int status, std::string text) { write(Response{status, std::string(kPlain), std::move(text), true}); }

  // Runs one step of the connection on its strand: memory running out in it
  // answers the request 500.
  template <class F>
  void step(F&& f) {
    try {
      f();
    } catch (const std::bad_alloc&) {
      out_of_memory();
    }
  }

  // On the strand: the request in progress is answered with the answer made
  // at start and the connection closed; closed at once when even that
  // cannot be begun.
  void out_of_memory() {
    if (state_ == State::Closed) return;
    if (state_ == State::Body) unread_body_ = body_left_;
    state_ = State::Writing;
    budget_.reset();
    request_ = Request{};
    try {
      stream_.expires_after(opts().header_deadline);
      asio::async_write(stream_, asio::buffer(kOutOfMemory.data(), kOutOfMemory.size()),
                        [self = shared_from_this()](error_code ec, std::size_t) {
                          if (ec) return self->close_now();
                          self->close_gracefully();
                        });
    } catch (...) {
      close_now();
    }
  }

  // From any thread while the request is worked on, allocating nothing: the
  // answer made at start, as far as the socket takes it at once, and the
  // connection ended. The session goes when its last holder lets go.
  void out_of_memory_now() {
    std::lock_guard guard(socket_mutex_);
    if (state_ == State::Closed) return;
    const int fd = stream_.socket().native_handle();
    (void)::send(fd, kOutOfMemory.data(), kOutOfMemory.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    ::shutdown(fd, SHUT_RDWR);
  }

  // Ends the sending side, then reads and drops what the peer still sends
  // (for a while, up to a limit) so the last answer is not lost to a reset:
  // the unread rest of a refused body (up to kRefusedBodyDrain, at no less
  // than the minimum rate, window by window as a body), else a little.
  void close_gracefully() {
    state_ = State::Closing;
    error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    drained_ = std::min(buffer_.size(), unread_body_);
    buffer_.clear();
    drain_limit_ = std::max(kDrainLimit, std::min(unread_body_, kRefusedBodyDrain));
    rated_drain_ = unread_body_ > drained_;
    window_end_ = std::chrono::steady_clock::now() + (rated_drain_ ? opts().header_deadline : kDrainTime);
    window_needed_ = 0;
    window_got_ = 0;
    drain();
  }

  void drain() {
    if (drained_ >= drain_limit_) return close_now();
    if (!rated_drain_) {
      stream_.expires_at(window_end_);
    } else {
      const auto window = opts().header_deadline;
      const auto now = std::chrono::steady_clock::now();
      while (now >= window_end_) {
        if (window_got_ < window_needed_) return close_now();  // slower than the minimum rate
        const auto per_window = static_cast<std::size_t>(static_cast<double>(opts().min_rate) *
                                                         std::chrono::duration<double>(window).count());
        window_needed_ = std::min(per_window, drain_limit_ - drained_);
        window_got_ = 0;
        window_end_ += window;
      }
      stream_.expires_at(window_got_ >= window_needed_ ? window_end_ + window : window_end_);
    }
    stream_.async_read_some(buffer_.prepare(16384), [self = shared_from_this()](error_code ec, std::size_t n) {
      self->drained_ += n;
      self->window_got_ += n;
      self->buffer_.clear();
      if (ec) return self->close_now();
      self->drain();
    });
  }

  beast::tcp_stream stream_;
  std::shared_ptr<Impl> server_;
  std::string address_;
  std::shared_ptr<Charge> budget_;  // the body's share of the body budget
  std::size_t body_left_ = 0;
  // The minimum rate, window by window: the end of the current window, the
  // bytes it needs and the bytes it got.
  std::chrono::steady_clock::time_point window_end_;
  std::size_t window_needed_ = 0, window_got_ = 0;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  std::vector<std::string> raw_authorization_;
  Request request_;
  unsigned version_ = 11;
  bool keep_alive_ = true;
  State state_ = State::Waiting;
  // Held by a close and by a send from a worker (which only reads state_).
  std::mutex socket_mutex_;
  std::size_t drained_ = 0;
  std::size_t drain_limit_ = kDrainLimit;
  std::size_t unread_body_ = 0;  // of a request refused before its body was read
  bool rated_drain_ = false;     // the drain reads a refused body's rest at the minimum rate
};

bool HttpServer::Impl::admit(const std::shared_ptr<Session>& session, const std::string& address) {
  std::shared_ptr<Session> evicted;
  {
    std::lock_guard guard(sessions_mutex);
    const bool all_full = sessions.size() >= options.max_connections;
    const bool address_full = per_address[address] >= options.max_per_address;
    if (all_full || address_full) {
      auto oldest = sessions.end();
      for (auto it = sessions.begin(); it != sessions.end(); ++it)
        if (!it->second.trusted && (!address_full || it->second.address == address)) {
          oldest = it;
          break;
        }
      if (oldest == sessions.end()) {
        if (per_address[address] == 0) per_address.erase(address);
        return false;
      }
      evicted = oldest->second.session.lock();
      if (auto n = per_address.find(oldest->second.address); n != per_address.end() && --n->second == 0)
        per_address.erase(n);
      if (evicted) evicted->registered = false;
      sessions.erase(oldest);
    }
    session->id = next_session++;
    session->registered = true;
    sessions.emplace(session->id, Entry{session, address, false});
    ++per_address[address];
    connections = sessions.size();
  }
  if (evicted) asio::post(evicted->executor(), [evicted] { evicted->close_now(); });
  return true;
}

void HttpServer::Impl::forget(Session& session) {
  bool last = false;
  {
    std::lock_guard guard(sessions_mutex);
    if (!session.registered) return;
    session.registered = false;
    if (auto n = per_address.find(session.address()); n != per_address.end() && --n->second == 0) per_address.erase(n);
    sessions.erase(session.id);
    connections = sessions.size();
    last = sessions.empty();
  }
  // The last connection gone after a stop: the stop grace need not run out.
  if (last && stopping)
    asio::post(ioc, [self = shared_from_this()] {
      std::lock_guard guard(self->timer_mutex);
      if (self->stop_timer) self->stop_timer->cancel();
    });
}

void HttpServer::Impl::trust(const Session& session) {
  std::lock_guard guard(sessions_mutex);
  if (auto it = sessions.find(session.id); session.registered && it != sessions.end()) it->second.trusted = true;
}

void HttpServer::Impl::accept() {
  acceptor.async_accept(
      asio::make_strand(ioc),
      asio::bind_executor(accept_strand, [self = shared_from_this()](error_code ec, tcp::socket socket) {
        if (self->stopping || !self->acceptor.is_open()) return;
        if (ec) {
          // Out of descriptors or a connection reset before it was taken: pause
          // briefly rather than spin, then go on accepting.
          auto timer = std::make_shared<asio::steady_timer>(self->ioc, kAcceptPause);
          timer->async_wait(asio::bind_executor(self->accept_strand, [self, timer](error_code) {
            if (!self->stopping) self->accept();
          }));
          return;
        }
        error_code ignored;
        const auto peer = socket.remote_endpoint(ignored);
        const std::string address = ignored ? std::string() : peer.address().to_string();
        socket.set_option(tcp::no_delay(true), ignored);
        auto session = std::make_shared<Session>(std::move(socket), self, address);
        if (self->admit(session, address)) session->start();
        else session->close_now();
        self->accept();
      }));
}

void HttpServer::Impl::stop_now() {
  if (std::exchange(stopped_now, true)) return;
  error_code ignored;
  acceptor.close(ignored);
  std::vector<std::shared_ptr<Session>> open;
  {
    std::lock_guard guard(sessions_mutex);
    for (auto& [id, entry] : sessions)
      if (auto s = entry.session.lock()) open.push_back(std::move(s));
  }
  // Each session's stop runs on its own strand.
  for (auto& s : open) asio::post(s->executor(), [s] { s->on_stop(); });
  if (open.empty()) return;
  // What is still open at the end of the grace is closed: a body still
  // arriving is dropped, an answer still being written is cut.
  std::lock_guard timer_guard(timer_mutex);
  stop_timer.emplace(ioc, options.stop_grace);
  bool none_left = false;
  {
    std::lock_guard guard(sessions_mutex);
    none_left = sessions.empty();
  }
  if (none_left) {
    stop_timer.reset();
    return;
  }
  stop_timer->async_wait([self = shared_from_this()](error_code ec) {
    if (ec) return;
    std::vector<std::shared_ptr<Session>> left;
    {
      std::lock_guard guard(self->sessions_mutex);
      for (auto& [id, entry] : self->sessions)
        if (auto s = entry.session.lock()) left.push_back(std::move(s));
    }
    for (auto& s : left) asio::post(s->executor(), [s] { s->close_now(); });
  });
}

// ---- HttpServer ------------------------------------------------------------------

HttpServer::HttpServer(std::shared_ptr<Service> service, TransportOptions options)
    : impl_(std::make_shared<Impl>(std::move(service), options)) {}

HttpServer::~HttpServer() {
  stop();
  impl_->pool.join();
}

bool HttpServer::serve(Listener listener) {
  auto& impl = *impl_;
  sockaddr_storage addr{};
  socklen_t len = sizeof addr;
  if (::getsockname(listener.fd(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return false;
  error_code ec;
  impl.acceptor.assign(addr.ss_family == AF_INET6 ? tcp::v6() : tcp::v4(), listener.fd(), ec);
  if (ec) return false;
  listener.release();

  impl.running = true;
  if (impl.stopping) {
    impl.acceptor.close(ec);
  } else {
    impl.accept();
  }
  // A stop that came in between is seen by the posted check.
  asio::post(impl.accept_strand, [i = impl_] {
    if (i->stopping) i->stop_now();
  });

  // An I/O thread the system will not give leaves the context to those
  // started and this one.
  std::vector<std::thread> threads;
  threads.reserve(impl.options.io_threads);
  for (unsigned n = 1; n < std::max(1u, impl.options.io_threads); ++n) {
    auto t = core::start_thread([&] { impl.run_io(); });
    if (!t) break;
    threads.push_back(std::move(*t));
  }
  impl.run_io();
  for (auto& t : threads) t.join();
  impl.running = false;
  return true;
}

void HttpServer::stop() {
  if (impl_->stopping.exchange(true)) return;
  // Serving may see the stop and end before this post is queued (or never
  // have begun), and a handler left in the I/O context must not keep the
  // server alive: the server owns the context, so that would be a cycle.
  asio::post(impl_->accept_strand, [w = std::weak_ptr<Impl>(impl_)] {
    if (auto i = w.lock()) i->stop_now();
  });
}

bool HttpServer::is_running() const { return impl_->running; }

std::size_t HttpServer::open_connections() const { return impl_->connections; }

}  // namespace server
