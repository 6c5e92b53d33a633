#include "app/config.hpp"

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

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
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  // The exit status is not examined: a command that could not be started
  // printed nothing and so gives "desk".
  return text;
}

// Where the parts of a JSON text lie, for messages that name a line and a
// column: each top-level member (decoded key, value) or element, the whole
// value, and the first key repeated in any object. Byte offsets, each the
// last byte of its part. Reads only text the JSON reader took for well formed
// up to the point it stopped; it walks without recursion.
struct Layout {
  struct Part {
    std::string key;  // objects only
    std::size_t end = 0;
  };
  std::size_t end = 0;
  std::vector<Part> parts;
  std::optional<std::size_t> repeated_key;

  static Layout of(std::string_view text) {
    Layout out;
    struct Open {
      bool object;
      std::vector<std::string> keys;
      bool want_key;
    };
    std::vector<Open> open;
    std::string pending;  // a top-level member's key
    std::size_t i = 0;
    // A value of the top level's container just ended at byte `at`.
    auto ended = [&](std::size_t at) {
      if (open.size() == 1) out.parts.push_back(Part{std::move(pending), at});
      if (open.empty()) out.end = at;
    };
    while (i < text.size()) {
      const char c = text[i];
      if (c == '"') {
        std::size_t j = i + 1;
        while (j < text.size() && text[j] != '"') j += text[j] == '\\' ? 2 : 1;
        const std::size_t last = std::min(j, text.size() - 1);
        if (!open.empty() && open.back().object && open.back().want_key) {
          const auto key = core::json::parse(text.substr(i, last - i + 1));
          const std::string name = key && key->is_string() ? key->get<std::string>() : std::string();
          auto& keys = open.back().keys;
          if (!out.repeated_key && std::find(keys.begin(), keys.end(), name) != keys.end()) out.repeated_key = last;
          keys.push_back(name);
          open.back().want_key = false;
          if (open.size() == 1) pending = name;
        } else {
          ended(last);
        }
        i = last + 1;
        continue;
      }
      if (c == '{' || c == '[') {
        open.push_back(Open{c == '{', {}, c == '{'});
      } else if (c == '}' || c == ']') {
        if (!open.empty()) open.pop_back();
        ended(i);
      } else if (c == ',') {
        if (!open.empty() && open.back().object) open.back().want_key = true;
      } else if (c != ':' && c != ' ' && c != '\t' && c != '\n' && c != '\r') {
        // A number, true, false or null: up to the next delimiter.
        std::size_t j = i;
        while (j + 1 < text.size() && std::string_view(",]} \t\n\r").find(text[j + 1]) == std::string_view::npos) ++j;
        ended(j);
        i = j;
      }
      ++i;
    }
    return out;
  }

  // The end of the top-level member `key` (or element `index`), else of the whole value.
  std::size_t end_of(std::string_view key) const {
    for (const Part& p : parts)
      if (p.key == key) return p.end;
    return end;
  }
  std::size_t end_of(std::size_t index) const { return index < parts.size() ? parts[index].end : end; }
};

// "{message} at line {}, column {}" for byte `at` of `text` (both counted from 1).
std::string at_position(std::string message, std::string_view text, std::size_t at) {
  at = std::min(at, text.empty() ? 0 : text.size() - 1);
  std::size_t line = 1, column = 1;
  for (std::size_t i = 0; i < at; ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 1;
    } else {
      ++column;
    }
  }
  return message + " at line " + std::to_string(line) + ", column " + std::to_string(column);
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
  if (!parsed) {
    // The reader's syntax errors name their place; a repeated key is found here.
    const Layout layout = Layout::of(text);
    if (parsed.error().message.starts_with("duplicate field") && layout.repeated_key)
      return std::unexpected(at_position(parsed.error().message, text, *layout.repeated_key));
    return std::unexpected(parsed.error().message);
  }
  const Layout layout = Layout::of(text);
  auto fail = [&](std::string message, std::size_t at) {
    return std::unexpected(at_position(std::move(message), text, at));
  };
  const core::json::Json& j = *parsed;
  if (j.is_array()) {
    if (j.size() != 2) {
      return fail("invalid length " + std::to_string(j.size()) + ", expected struct Server with 2 elements",
                  layout.end);
    }
    auto url = core::json::read<std::string>(j[0]);
    if (!url) return fail(url.error().message, layout.end_of(std::size_t{0}));
    auto token = core::json::read<std::string>(j[1]);
    if (!token) return fail(token.error().message, layout.end_of(std::size_t{1}));
    return ui::Server{*url, *token};
  }
  auto o = core::json::Object::of(j, "struct Server");
  if (!o) return fail(o.error().message, layout.end);
  // A missing key is noticed at the object's end, a wrong value at its own.
  auto read = [&](const char* key) -> std::expected<std::string, std::string> {
    if (!j.contains(key)) return fail("missing field `" + std::string(key) + "`", layout.end);
    auto v = o->req<std::string>(key);
    if (!v) return fail(v.error().message, layout.end_of(std::string_view(key)));
    return *v;
  };
  auto url = read("url");
  if (!url) return std::unexpected(url.error());
  auto token = read("token");
  if (!token) return std::unexpected(token.error());
  return ui::Server{*url, *token};
}

StartConfig gather(int argc, const char* const* argv, const std::filesystem::path& data_dir, const Environment& env) {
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
