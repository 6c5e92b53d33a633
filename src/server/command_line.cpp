/*
 * Turns the arguments into one of three results: a request for help, the options to serve with, or
 * a fatal message. The options passed in are a copy holding the defaults, overwritten as arguments
 * are read.
 */
#include "server/command_line.hpp"

#include "core/text.hpp"

namespace server {

std::string usage() {
  return "quorvantis-server [--data DIR] [--bind HOST:PORT]  (default " + std::string(kDefaultBind) + ")";
}

std::expected<std::variant<Help, Options>, Fatal> parse_args(std::span<const std::string> args, Options options) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "--help" || a == "-h") return Help{};
    if (a == "--data") {
      if (i + 1 == args.size()) return std::unexpected(Fatal{"--data needs a folder", std::nullopt});
      // The check above keeps this step inside the list, and the increment stops the value from
      // being read as an option.
      options.data = args[++i];
    } else if (a == "--bind") {
      if (i + 1 == args.size()) return std::unexpected(Fatal{"--bind needs host:port", std::nullopt});
      options.bind = args[++i];
    } else {
      return std::unexpected(Fatal{"unknown argument " + core::text::quoted(a) + " (try --help)", std::nullopt});
    }
  }
  return options;
}

}  // namespace server
