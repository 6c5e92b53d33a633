#include "server/program.hpp"

#include <pthread.h>
#include <signal.h>
#include <sys/resource.h>

#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <thread>
#include <vector>

#include "storage/data_dir.hpp"
#include "server/command_line.hpp"
#include "server/hosted.hpp"
#include "server/listener.hpp"
#include "server/logging.hpp"
#include "server/routes.hpp"
#include "server/token.hpp"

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

int fatal(const Fatal& f) {
  std::fflush(stdout);
  std::cerr << f.report() << std::flush;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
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

  auto host = Hosted::new_(options.data, token->value);
  auto http = router(host);

  std::thread watcher([&] {
    if (watched) {
      int signal = 0;
      sigwait(&interrupt, &signal);
    }
    // A stop that comes before serving began makes serve return at once.
    http->stop();
  });

  const bool ok = http->serve(std::move(*listener));
  if (watched) pthread_kill(watcher.native_handle(), SIGINT);  // wakes the watcher when serving ended by itself
  watcher.join();
  if (!ok) return fatal(Fatal{"serving stopped: accepting connections failed", std::nullopt});
  return 0;
}

}  // namespace server
