/*
 * Holds the process's one logger and shapes what is written to it. The level comes from the
 * environment through parse_filter, make_logger gives a sink the line format, and install puts the
 * result in a slot guarded by a mutex. call_done fetches the logger anew for each call and writes
 * one line about the outcome, with its parts escaped by field. While nothing is installed,
 * logger() supplies one that discards everything, so callers need no null check.
 */
#include "server/logging.hpp"

#include <cstdlib>
#include <mutex>

#include <spdlog/pattern_formatter.h>
#include <spdlog/sinks/null_sink.h>
#include <spdlog/sinks/stdout_color_sinks.h>

#include "core/text.hpp"

namespace server::logging {

namespace {

// An unknown name gives nullopt, which makes parse_filter reject the whole filter.
std::optional<spdlog::level::level_enum> level_named(std::string_view name) {
  using L = spdlog::level::level_enum;
  const std::string n = core::text::ascii_lower(name);
  if (n == "trace") return L::trace;
  if (n == "debug") return L::debug;
  if (n == "info") return L::info;
  if (n == "warn" || n == "warning") return L::warn;
  if (n == "error" || n == "err") return L::err;
  if (n == "critical") return L::critical;
  if (n == "off") return L::off;
  return std::nullopt;
}

std::string_view trim_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
  return s;
}

// The level name as the log shows it, upper case and right-aligned in five
// places (" INFO", "DEBUG").
class LevelFlag final : public spdlog::custom_flag_formatter {
 public:
  void format(const spdlog::details::log_msg& msg, const std::tm&, spdlog::memory_buf_t& dest) override {
    std::string_view name;
    switch (msg.level) {
      case spdlog::level::trace:
        name = "TRACE";
        break;
      case spdlog::level::debug:
        name = "DEBUG";
        break;
      case spdlog::level::info:
        name = " INFO";
        break;
      case spdlog::level::warn:
        name = " WARN";
        break;
      case spdlog::level::err:
        name = "ERROR";
        break;
      // Critical, the one message level without a case of its own, ends up here.
      default:
        name = "FATAL";
        break;
    }
    dest.append(name.data(), name.data() + name.size());
  }
  // spdlog copies a formatter together with its custom flags, so each flag must be able to produce
  // a copy of itself.
  std::unique_ptr<custom_flag_formatter> clone() const override { return std::make_unique<LevelFlag>(); }
};

std::mutex installed_mutex;
std::shared_ptr<spdlog::logger> installed;  // guarded by installed_mutex

}  // namespace

std::optional<spdlog::level::level_enum> parse_filter(std::string_view filter) {
  // A level for this source beats a bare one wherever it stands, and a later piece of the same
  // kind replaces an earlier one. With "debug,x=trace" the result is debug, as x is another
  // source.
  std::optional<spdlog::level::level_enum> bare, ours;
  std::size_t start = 0;
  while (true) {
    const auto comma = filter.find(',', start);
    const std::string_view piece =
        trim_blanks(filter.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
    // Empty pieces are skipped, so "info,," means the same as "info", and an empty filter ends at
    // the info default.
    if (!piece.empty()) {
      const auto eq = piece.find('=');
      if (eq == std::string_view::npos) {
        auto l = level_named(piece);
        if (!l) return std::nullopt;
        bare = l;
      } else {
        const std::string_view source = trim_blanks(piece.substr(0, eq));
        auto l = level_named(trim_blanks(piece.substr(eq + 1)));
        if (source.empty() || !l) return std::nullopt;
        // A level for another source must still be a valid name, but has no effect.
        if (source == kSource) ours = l;
      }
    }
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (ours) return ours;
  if (bare) return bare;
  return spdlog::level::info;
}

spdlog::level::level_enum level_from_env() {
  const char* v = std::getenv("SPDLOG_LEVEL");
  if (!v) return spdlog::level::info;
  return parse_filter(v).value_or(spdlog::level::info);
}

std::shared_ptr<spdlog::logger> make_logger(spdlog::sink_ptr sink, spdlog::level::level_enum level) {
  auto formatter = std::make_unique<spdlog::pattern_formatter>(spdlog::pattern_time_type::utc);
  // The flag has to be added before the pattern is set, because the pattern is compiled at once
  // with the flags known by then. The literal Z holds true because the formatter uses UTC.
  formatter->add_flag<LevelFlag>('*').set_pattern("%Y-%m-%dT%H:%M:%S.%fZ %^%*%$ %n: %v");
  sink->set_formatter(std::move(formatter));
  auto logger = std::make_shared<spdlog::logger>(std::string(kSource), std::move(sink));
  logger->set_level(level);
  // Trace is the lowest level, so each line is flushed as it is written.
  logger->flush_on(spdlog::level::trace);
  return logger;
}

std::shared_ptr<spdlog::logger> stdout_logger() {
  const char* no_color = std::getenv("NO_COLOR");
  // An empty NO_COLOR counts as unset.
  const auto mode = no_color && *no_color ? spdlog::color_mode::never : spdlog::color_mode::automatic;
  return make_logger(std::make_shared<spdlog::sinks::stdout_color_sink_mt>(mode), level_from_env());
}

void install(std::shared_ptr<spdlog::logger> logger) {
  std::lock_guard guard(installed_mutex);
  installed = std::move(logger);
}

std::shared_ptr<spdlog::logger> logger() {
  // The lock also covers the creation of the fallback, so two threads cannot each make one. The
  // returned pointer keeps its logger alive even if another is installed meanwhile.
  std::lock_guard guard(installed_mutex);
  if (!installed)
    installed = std::make_shared<spdlog::logger>(std::string(kSource), std::make_shared<spdlog::sinks::null_sink_mt>());
  return installed;
}

std::string field(std::string_view value, bool quoted) {
  if (quoted) return core::text::quoted(value);
  std::string out;
  for (char c : value) {
    // Where char is signed, bytes from 0x80 up are negative and would pass the test for control
    // bytes below; the cast lets UTF-8 text through unchanged.
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') out += "\\n";
    else if (c == '\r') out += "\\r";
    else if (c == '\t') out += "\\t";
    else if (u < 0x20 || u == 0x7f) {
      static constexpr char kHex[] = "0123456789abcdef";
      out += "\\u{";
      if (u >= 0x10) out += kHex[u >> 4];
      out += kHex[u & 0x0f];
      out += "}";
    } else {
      out += c;
    }
  }
  return out;
}

void call_done(std::string_view method, const remote::Outcome& outcome) {
  auto l = logger();
  // Success is logged at debug and refusal at info, so the default level shows refusals only.
  if (outcome) l->debug("ok method={}", field(method, true));
  else l->info("refused method={} error={}", field(method, true), field(outcome.error().text(), false));
}

}  // namespace server::logging
