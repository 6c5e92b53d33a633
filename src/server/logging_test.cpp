/*
 * Checks how filter text becomes a level, how field values are escaped, and what a finished call
 * writes. Filters and fields are compared as plain return values, while call lines go through an
 * installed logger into a string stream. The environment test changes SPDLOG_LEVEL for the whole
 * process and unsets it at its end.
 */
#include "server/logging.hpp"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>

#include <spdlog/sinks/ostream_sink.h>

namespace server::logging {
namespace {

using L = spdlog::level::level_enum;

TEST(LogFilter, ReadsLevelsAndSourceDirectives) {
  struct Case {
    const char* filter;
    std::optional<L> level;
  };
  // The bare level and the source directive appear in both orders, so a parser that let the last
  // directive win would fail, giving warn for "quorvantis_server=debug,warn".
  const Case cases[] = {
      {"", L::info},
      {"debug", L::debug},
      {"DEBUG", L::debug},
      {"warn", L::warn},
      {"error", L::err},
      {"off", L::off},
      {"trace", L::trace},
      {"quorvantis_server=debug", L::debug},
      {"warn,quorvantis_server=debug", L::debug},
      {"quorvantis_server=debug,warn", L::debug},
      {"other=trace", L::info},
      {"error, other=trace", L::err},
      {"info,,", L::info},
      // Not parsing: the whole filter falls back to info.
      {"verbose", std::nullopt},
      {"info,quorvantis_server=loud", std::nullopt},
      {"=debug", std::nullopt},
      {"debug,x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_filter(c.filter), c.level) << "\"" << c.filter << "\"";
}

TEST(LogFilter, TheEnvironmentFallsBackToInfoWhole) {
  ::setenv("SPDLOG_LEVEL", "debug,quorvantis_server=chatty", 1);
  // The valid "debug" is lost with its bad neighbour: the result is info, not debug.
  EXPECT_EQ(level_from_env(), L::info);
  ::setenv("SPDLOG_LEVEL", "quorvantis_server=off", 1);
  EXPECT_EQ(level_from_env(), L::off);
  ::unsetenv("SPDLOG_LEVEL");
  EXPECT_EQ(level_from_env(), L::info);
}

TEST(LogFields, ControlCharactersNeverReachTheLineRaw) {
  EXPECT_EQ(field("post_voucher", true), "\"post_voucher\"");
  EXPECT_EQ(field("ledger \"Rent\" already exists", false), "ledger \"Rent\" already exists");
  EXPECT_EQ(field("a\nINFO forged\r\x01", false), "a\\nINFO forged\\r\\u{1}");
  EXPECT_EQ(field("x\ny", true), "\"x\\ny\"");
}

class CallLog : public ::testing::Test {
 protected:
  std::ostringstream out;
  // The sink keeps a reference to out, so TearDown replaces the logger before the stream is
  // destroyed.
  void use(L level) { install(make_logger(std::make_shared<spdlog::sinks::ostream_sink_mt>(out), level)); }
  void TearDown() override { install(nullptr); }
};

TEST_F(CallLog, RefusedCallsAreInfoAndSuccessesDebug) {
  use(L::info);
  call_done("company", remote::Outcome(nullptr));
  EXPECT_EQ(out.str(), "");
  call_done("voucher", remote::Outcome(std::unexpected(engine::BooksError::not_found("voucher", 9))));
  // regex_match must cover the whole buffer, so a second line or a missing newline fails.
  const std::regex line(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{6}Z  INFO quorvantis_server: refused method="voucher" error=voucher 9 not found\n)");
  EXPECT_TRUE(std::regex_match(out.str(), line)) << out.str();

  out.str("");
  use(L::debug);
  call_done("company", remote::Outcome(nullptr));
  EXPECT_NE(out.str().find("DEBUG quorvantis_server: ok method=\"company\""), std::string::npos) << out.str();
}

}  // namespace
}  // namespace server::logging
