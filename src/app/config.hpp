#pragma once
// What one run of the desktop program is configured with, gathered once at
// start-up before the toolkit exists and never read again: the data folder,
// the company file named on the command line, the text of the user's
// "keymap.json", the server settings and the acting user's name. Nothing is
// written and nothing is created.
//
//   app::Environment env = app::Environment::process();
//   app::StartConfig config = app::gather(argc, argv, storage::default_data_dir(), env);

#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "ui/workspace/server.hpp"

namespace app {

// Where the configuration comes from: the environment's variables (absent when
// unset or not valid UTF-8) and the "hostname" command's output (none when it
// cannot be run). Tests pass their own.
struct Environment {
  std::function<std::optional<std::string>(const char* name)> variable;
  std::function<std::optional<std::string>()> hostname;

  // The process environment and the real "hostname" command.
  static Environment process();
};

struct StartConfig {
  std::filesystem::path data_dir;
  std::string actor;
  std::optional<std::string> first_message;  // "server.json was not applied: {}"
  std::optional<std::filesystem::path> company_file;
  std::optional<std::string> keymap_text;  // the user's "keymap.json", when readable UTF-8
  std::optional<ui::Server> server;
};

// The user name: "USER", else "USERNAME", else "user" (a present value is used
// unchanged, even when empty).
std::string user(const Environment& env);

// The host name of a server actor: the first present of "COMPUTERNAME" and
// "HOSTNAME" decides alone (empty gives "desk"); with neither, the trimmed
// output of "hostname", "desk" when it is empty or cannot be run.
std::string host(const Environment& env);

// Reads "server.json" text as the server settings: an object with the text keys
// "url" and "token" (other keys ignored) or the array [url, token]. The error is
// the JSON reader's text.
std::expected<ui::Server, std::string> read_server_json(std::string_view text);

// Gathers the whole start-up configuration: the first argument after the
// program's name is the company file (further ones ignored, none recognised as
// an option); "keymap.json" and "server.json" are read from `data_dir`; both
// "QUORVANTIS_SERVER" and "QUORVANTIS_TOKEN" present win over "server.json".
StartConfig gather(int argc, const char* const* argv, const std::filesystem::path& data_dir, const Environment& env);

}  // namespace app
