#include "server/program.hpp"

#include <malloc.h>
#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "core/on_threads.hpp"
#include "server/command_line.hpp"
#include "server/hosted.hpp"
#include "server/listener.hpp"
#include "server/logging.hpp"
#include "server/routes.hpp"
#include "server/token.hpp"
#include "storage/file/data_dir.hpp"

namespace server {

namespace {

// Every connection is a file descriptor: the soft limit goes up to the hard
// one, so the connection cap and not the descriptor limit decides.
void raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur >= limit.rlim_max) return;
  limit.rlim_cur = limit.rlim_max;
  (void)::setrlimit(RLIMIT_NOFILE, &limit);
}

// A count from the environment: a whole number above zero, else `fallback`.
std::size_t setting(const char* name, std::size_t fallback) {
  const char* text = std::getenv(name);
  if (!text || !*text) return fallback;
  std::size_t value = 0;
  const std::string_view v(text);
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), value);
  if (ec != std::errc() || end != v.data() + v.size() || value == 0) {
    logging::logger()->warn("{} is not a whole number above zero; {} is used", name, fallback);
    return fallback;
  }
  return value;
}

// The limits of the transport; the environment may lower or raise them.
TransportOptions transport_settings() {
  TransportOptions o;
  o.max_connections = setting("QUORVANTIS_MAX_CONNECTIONS", o.max_connections);
  o.max_per_address = setting("QUORVANTIS_MAX_PER_ADDRESS", o.max_per_address);
  o.body_budget = setting("QUORVANTIS_BODY_BUDGET", o.body_budget);
  o.worker_threads = static_cast<unsigned>(setting("QUORVANTIS_WORKERS", 0));  // 0: the default count
  o.header_deadline = std::chrono::milliseconds(
      setting("QUORVANTIS_HEADER_DEADLINE_MS", static_cast<std::size_t>(o.header_deadline.count())));
  return o;
}

int fatal(const Fatal& f) {
  std::fflush(stdout);
  std::cerr << f.report() << std::flush;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Each thread that allocates would otherwise get an arena of its own, up
  // to eight per processor, each reserving 64 MiB of address space: a few
  // arenas shared by every thread keep the address space at rest the same
  // on any machine, under an address-space limit too. Set before any thread
  // starts.
  (void)mallopt(M_ARENA_MAX, 4);
  // Ctrl-C and SIGTERM (what service managers send) are taken by one watcher
  // thread: they are blocked here, before any thread starts, so every later
  // thread inherits the mask. Other signals keep their default action.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  sigaddset(&interrupt, SIGTERM);
  const bool watched = pthread_sigmask(SIG_BLOCK, &interrupt, nullptr) == 0;
  raise_open_file_limit();
  // A reader of the log that goes away must not end the server; sockets are
  // written without the signal anyway.
  std::signal(SIGPIPE, SIG_IGN);

  logging::install(logging::stdout_logger());

  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  auto parsed = parse_args(args, Options{storage::default_data_dir(), std::string(kDefaultBind)});
  if (!parsed) return fatal(parsed.error());
  if (std::holds_alternative<Help>(*parsed)) {
    std::cout << usage() << std::endl;
    return 0;
  }
  const Options options = std::get<Options>(*parsed);

  auto token = server::token(options.data);
  if (!token) return fatal(token.error());
  if (token->is_new)
    std::cout << "A new access token was created; it is in " << (options.data / kTokenFile).string() << std::endl;

  // The server goes on; the operator is told once.
  if (token->readable_by_others) logging::logger()->warn("{}", kReadableTokenText);

  auto listener = listen_on(options.bind);
  if (!listener) return fatal(listener.error());
  logging::logger()->info("serving {} on {}", (options.data / "companies").string(), listener->bound());

  // The watcher of Ctrl-C and SIGTERM starts before the server's workers,
  // which take as many threads as the system gives: under a limit on
  // threads it has one whenever there is any. It stops the server once that
  // exists; without any thread the program ends here.
  std::promise<HttpServer*> made;
  auto watcher = core::start_thread([&interrupt, watched, server = made.get_future()]() mutable {
    if (watched) {
      int signal = 0;
      sigwait(&interrupt, &signal);
    }
    // A stop that comes before serving began makes serve return at once.
    server.get()->stop();
  });
  if (!watcher) return fatal(Fatal{"could not start a thread", watcher.error()});

  auto host = Hosted::new_(options.data, token->value);
  auto http = router(host, transport_settings());
  made.set_value(http.get());

  const bool ok = http->serve(std::move(*listener));
  if (watched) pthread_kill(watcher->native_handle(), SIGINT);  // wakes the watcher when serving ended by itself
  watcher->join();
  if (!ok) return fatal(Fatal{"serving stopped: accepting connections failed", std::nullopt});
  return 0;
}

}  // namespace server
