#include "app/config.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "core/json.hpp"
#include "core/text.hpp"

namespace app {
namespace {

// The whole file as text; none when it is missing, unreadable or not UTF-8.
std::optional<std::string> read_utf8_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) return std::nullopt;
  std::string s = std::move(text).str();
  if (!core::text::is_utf8(s)) return std::nullopt;
  return s;
}

// Runs "hostname" from the search path without arguments and gives its
// standard output (standard error is captured and dropped).
std::optional<std::string> run_hostname() {
  int out[2];
  if (pipe(out) != 0) return std::nullopt;
  pid_t pid = fork();
  if (pid < 0) {
    close(out[0]);
    close(out[1]);
    return std::nullopt;
  }
  if (pid == 0) {
    dup2(out[1], STDOUT_FILENO);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDERR_FILENO);
    close(out[0]);
    close(out[1]);
    execlp("hostname", "hostname", static_cast<char*>(nullptr));
    _exit(127);
  }
  close(out[1]);
  std::string text;
  std::array<char, 256> buf{};
  for (;;) {
    ssize_t n = read(out[0], buf.data(), buf.size());
    if (n > 0) {
      text.append(buf.data(), static_cast<std::size_t>(n));
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      break;
    }
  }
  close(out[0]);
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // The exit status is not examined: a command that could not be started
  // printed nothing and so gives "desk".
  return text;
}

}  // namespace

Environment Environment::process() {
  return Environment{
      .variable = [](const char* name) -> std::optional<std::string> {
        const char* v = std::getenv(name);
        if (!v) return std::nullopt;
        std::string s(v);
        if (!core::text::is_utf8(s)) return std::nullopt;
        return s;
      },
      .hostname = [] { return run_hostname(); },
  };
}

std::string user(const Environment& env) {
  if (auto u = env.variable("USER")) return *u;
  if (auto u = env.variable("USERNAME")) return *u;
  return "user";
}

std::string host(const Environment& env) {
  for (const char* name : {"COMPUTERNAME", "HOSTNAME"}) {
    if (auto h = env.variable(name)) return h->empty() ? std::string("desk") : *h;
  }
  std::optional<std::string> out = env.hostname ? env.hostname() : std::nullopt;
  if (!out) return "desk";
  std::string name(core::text::trim(core::text::lossy_utf8(*out)));
  return name.empty() ? std::string("desk") : name;
}

std::expected<ui::Server, std::string> read_server_json(std::string_view text) {
  auto parsed = core::json::parse(text);
  if (!parsed) return std::unexpected(parsed.error().message);
  const core::json::Json& j = *parsed;
  if (j.is_array()) {
    if (j.size() != 2) {
      return std::unexpected("invalid length " + std::to_string(j.size()) + ", expected struct Server with 2 elements");
    }
    auto url = core::json::read<std::string>(j[0]);
    if (!url) return std::unexpected(url.error().message);
    auto token = core::json::read<std::string>(j[1]);
    if (!token) return std::unexpected(token.error().message);
    return ui::Server{*url, *token};
  }
  auto o = core::json::Object::of(j, "struct Server");
  if (!o) return std::unexpected(o.error().message);
  auto url = o->req<std::string>("url");
  if (!url) return std::unexpected(url.error().message);
  auto token = o->req<std::string>("token");
  if (!token) return std::unexpected(token.error().message);
  return ui::Server{*url, *token};
}

StartConfig gather(int argc, const char* const* argv, const std::filesystem::path& data_dir,
                   const Environment& env) {
  StartConfig config;
  config.data_dir = data_dir;
  if (argc > 1 && argv[1]) config.company_file = std::filesystem::path(argv[1]);
  config.keymap_text = read_utf8_file(data_dir / "keymap.json");

  auto url = env.variable("QUORVANTIS_SERVER");
  auto token = env.variable("QUORVANTIS_TOKEN");
  if (url && token) {
    config.server = ui::Server{*url, *token};
  } else if (auto text = read_utf8_file(data_dir / "server.json")) {
    if (auto server = read_server_json(*text)) {
      config.server = std::move(*server);
    } else {
      config.first_message = "server.json was not applied: " + server.error();
    }
  }

  std::string name = user(env);
  config.actor = config.server ? name + "@" + host(env) : name;
  return config;
}

}  // namespace app
