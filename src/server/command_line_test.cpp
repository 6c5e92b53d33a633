/*
 * Checks how the server's argument list becomes options, a help request or a fatal error, and how
 * a fatal error is printed. The parsing tests go through one helper that supplies fixed defaults,
 * so results don't depend on the machine's own folders. Table rows hold the arguments beside the
 * expected outcome.
 */
#include "server/command_line.hpp"

#include <gtest/gtest.h>

namespace server {
namespace {

const Options kDefaults{"/home/asha/.local/share/quorvantis", "0.0.0.0:7420"};

std::expected<std::variant<Help, Options>, Fatal> parse(std::vector<std::string> args) {
  return parse_args(args, kDefaults);
}

TEST(CommandLine, UsageNamesTheDefaultAddress) {
  EXPECT_EQ(usage(), "quorvantis-server [--data DIR] [--bind HOST:PORT]  (default 0.0.0.0:7420)");
}

TEST(CommandLine, OptionsTakeTheirValuesAsTheyStand) {
  struct Case {
    std::vector<std::string> args;
    Options expected;
  };
  // The word after an option is its value even when it looks like an option, so "--data -h" gives
  // the folder "-h", not help. A repeated option keeps its last value: "a:1" then "b:2" leaves
  // "b:2". Addresses aren't checked here.
  const Case cases[] = {
      {{}, kDefaults},
      {{"--data", "books"}, {"books", "0.0.0.0:7420"}},
      {{"--bind", "127.0.0.1:0"}, {kDefaults.data, "127.0.0.1:0"}},
      {{"--bind", "a:1", "--data", "/srv/q", "--bind", "b:2"}, {"/srv/q", "b:2"}},
      {{"--data", "-h"}, {"-h", "0.0.0.0:7420"}},
      {{"--bind", "--data"}, {kDefaults.data, "--data"}},
      {{"--bind", "not an address"}, {kDefaults.data, "not an address"}},
  };
  for (const auto& c : cases) {
    auto r = parse(c.args);
    // Stops the test on an error, since reading the value below needs one.
    ASSERT_TRUE(r.has_value()) << r.error().message;
    ASSERT_TRUE(std::holds_alternative<Options>(*r));
    EXPECT_EQ(std::get<Options>(*r), c.expected);
  }
}

TEST(CommandLine, HelpEndsTheReading) {
  // Help wins over what follows it: "--help --bind" is no fault, though "--bind" lacks its value.
  for (std::vector<std::string> args : std::vector<std::vector<std::string>>{
           {"--help"}, {"-h"}, {"--bind", "1.2.3.4:5", "--help"}, {"--help", "--bind"}, {"-h", "--verbose"}}) {
    auto r = parse(args);
    ASSERT_TRUE(r.has_value());
    EXPECT_TRUE(std::holds_alternative<Help>(*r));
  }
}

TEST(CommandLine, FaultsAreFatalWithTheirMessages) {
  struct Case {
    std::vector<std::string> args;
    const char* message;
  };
  // Quotes and line ends in an unknown argument come out escaped, keeping the message on one line.
  const Case cases[] = {
      {{"--data"}, "--data needs a folder"},
      {{"--bind"}, "--bind needs host:port"},
      {{"--data", "x", "--bind"}, "--bind needs host:port"},
      {{"--verbose"}, "unknown argument \"--verbose\" (try --help)"},
      {{"serve"}, "unknown argument \"serve\" (try --help)"},
      {{"--HELP"}, "unknown argument \"--HELP\" (try --help)"},
      {{"a\"b\n"}, "unknown argument \"a\\\"b\\n\" (try --help)"},
  };
  for (const auto& c : cases) {
    auto r = parse(c.args);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error().message, c.message);
    EXPECT_FALSE(r.error().cause.has_value());
  }
}

TEST(FatalReport, AddsTheCauseBeneathTheMessage) {
  EXPECT_EQ((Fatal{"--bind needs host:port", std::nullopt}).report(), "Error: --bind needs host:port\n");
  EXPECT_EQ((Fatal{"binding 0.0.0.0:7420", "Address already in use"}).report(),
            "Error: binding 0.0.0.0:7420\n\nCaused by:\n    Address already in use\n");
}

}  // namespace
}  // namespace server
