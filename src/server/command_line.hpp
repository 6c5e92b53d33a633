#pragma once
// The server's command line: quorvantis-server [--data DIR] [--bind HOST:PORT].

#include <expected>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <variant>

#include "server/fatal.hpp"

namespace server {

inline constexpr std::string_view kDefaultBind = "0.0.0.0:7420";

// What the server is to serve and where it listens.
struct Options {
  std::filesystem::path data;  // the data folder, used as given
  std::string bind;            // host and port, resolved only when listening
  friend bool operator==(const Options&, const Options&) = default;
};

// "--help" or "-h": print the usage line and end.
struct Help {
  friend bool operator==(const Help&, const Help&) = default;
};

// "quorvantis-server [--data DIR] [--bind HOST:PORT]  (default 0.0.0.0:7420)".
std::string usage();

// Reads the arguments after the program name from left to right, starting
// from `defaults`. The value after "--data" or "--bind" is taken as it stands
// (even when it starts with "-"); a repeated option keeps its last value;
// "--help" ends the reading. Fatal: "--data needs a folder", "--bind needs
// host:port", "unknown argument \"{}\" (try --help)".
std::expected<std::variant<Help, Options>, Fatal> parse_args(std::span<const std::string> args, Options defaults);

}  // namespace server
