#pragma once
// The server's log: one line per event on standard output, with the UTC time,
// the level, the source "quorvantis_server", a colon, the message and the
// event's fields as name=value.
//
//   2026-04-05T10:15:02.118301Z  INFO quorvantis_server: refused method="voucher" error=voucher 9 not found

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <spdlog/logger.h>

#include "remote/reply.hpp"

namespace server::logging {

inline constexpr std::string_view kSource = "quorvantis_server";

// The level of the server's events under a filter written in the directive
// syntax of "SPDLOG_LEVEL": directives separated by commas, each a level name
// ("trace", "debug", "info", "warn", "error", "critical", "off", any case) or
// "source=level". The directive for "quorvantis_server" wins over a bare
// level; without either the level is info. Nothing when any directive does
// not parse (the caller then falls back to info for the whole filter).
std::optional<spdlog::level::level_enum> parse_filter(std::string_view filter);

// The level from "SPDLOG_LEVEL": info when unset, empty or not parsing.
spdlog::level::level_enum level_from_env();

// A logger of the server's form writing to `sink`.
std::shared_ptr<spdlog::logger> make_logger(spdlog::sink_ptr sink, spdlog::level::level_enum level);

// The logger on standard output (colours as the terminal allows, none when
// "NO_COLOR" is set and not empty), at the level of the environment.
std::shared_ptr<spdlog::logger> stdout_logger();

// The logger the server writes to: the one installed last, or a quiet one.
void install(std::shared_ptr<spdlog::logger> logger);
std::shared_ptr<spdlog::logger> logger();

// A field value as written in a log line: `quoted` between double quotes;
// control characters are always escaped so a value cannot forge a line.
std::string field(std::string_view value, bool quoted);

// The event of one finished call: DEBUG "ok" method="..." for a value, INFO
// "refused" method="..." error=... for an error.
void call_done(std::string_view method, const remote::Outcome& outcome);

}  // namespace server::logging
