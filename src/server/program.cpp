#include "server/program.hpp"

#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <csignal>
#include <chrono>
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

int fatal(const Fatal& f) {
  std::fflush(stdout);
  std::cerr << f.report() << std::flush;
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // Ctrl-C is taken by one watcher thread: it is blocked here, before any
  // thread starts, so every later thread inherits the mask. Other signals
  // keep their default action.
  sigset_t interrupt;
  sigemptyset(&interrupt);
  sigaddset(&interrupt, SIGINT);
  const bool watched = pthread_sigmask(SIG_BLOCK, &interrupt, nullptr) == 0;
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

  auto listener = listen_on(options.bind);
  if (!listener) return fatal(listener.error());
  logging::logger()->info("serving {} on {}", (options.data / "companies").string(), listener->bound());

  auto host = Hosted::new_(options.data, token->value);
  auto http = router(host);

  std::atomic<bool> served{false};
  std::thread watcher([&] {
    if (watched) {
      int signal = 0;
      sigwait(&interrupt, &signal);
    }
    // The server may not have started accepting yet; a stop before that
    // would be lost.
    while (!http->is_running() && !served) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    http->stop();
  });

  const bool ok = http->serve(std::move(*listener));
  served = true;
  if (watched) pthread_kill(watcher.native_handle(), SIGINT);  // wakes the watcher when serving ended by itself
  watcher.join();
  if (!ok) return fatal(Fatal{"serving stopped: accepting connections failed", std::nullopt});
  return 0;
}

}  // namespace server
