/*
 * Checks how the start-up configuration is put together from arguments, environment variables,
 * files and the host name command. Nearly every test goes through `run`, which calls gather on a
 * temporary folder with a made-up environment, so the machine's own variables do not affect the
 * outcome. Two tables carry most cases: one for the actor's name, one for the server settings and
 * the message shown when server.json is refused. Files must be written before `run`, because
 * gather reads them during the call. The last test alone uses the real host name command.
 */
#include "app/config.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <optional>
#include <string>

#include "storage/store_fixture_test.hpp"

namespace app {
namespace {

using storage::testing::TempDir;
using Vars = std::map<std::string, std::string>;

// The variables and the output are captured by value, so the Environment may outlive the
// arguments. The counter is held by pointer and must live as long as the Environment is used; null
// means the runs are not counted.
Environment fake(Vars vars, std::optional<std::string> hostname_output = std::nullopt, int* hostname_runs = nullptr) {
  return Environment{
      .variable = [vars](const char* name) -> std::optional<std::string> {
        auto it = vars.find(name);
        if (it == vars.end()) return std::nullopt;
        return it->second;
      },
      .hostname = [hostname_output, hostname_runs]() -> std::optional<std::string> {
        // Counted before the output is returned, so a command that gives nothing still counts as
        // one run.
        if (hostname_runs) ++*hostname_runs;
        return hostname_output;
      },
  };
}

// Binary mode keeps the bytes exactly as given, which the cases with invalid UTF-8 and with
// counted columns need. The stream is a temporary, so the file is closed by the end of the
// statement and a following `run` sees its full content.
void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream(path, std::ios::binary) << text;
}

// The default arguments hold the program's name alone, which means no company file. The array has
// no closing null pointer, so gather must go by the count.
StartConfig run(const TempDir& dir, const Environment& env, std::vector<const char*> args = {"quorvantis"}) {
  return gather(static_cast<int>(args.size()), args.data(), dir.path(), env);
}

TEST(StartConfig, FirstArgumentIsTheCompanyFileAndTheRestAreIgnored) {
  TempDir dir;
  auto two = run(dir, fake({}), {"quorvantis", "a.ledger", "b.ledger"});
  EXPECT_EQ(two.company_file, std::filesystem::path("a.ledger"));
  auto dash = run(dir, fake({}), {"quorvantis", "--help"});
  EXPECT_EQ(dash.company_file, std::filesystem::path("--help"));  // no option is recognised
  EXPECT_FALSE(run(dir, fake({})).company_file.has_value());
}

// The user name and the actor name, local and with a server.
struct ActorCase {
  // Becomes part of the test's name through the generator under the table, so it must be unique
  // there and use only letters, digits and underscores.
  const char* name;
  Vars vars;
  std::optional<std::string> hostname_output;
  const char* actor;
  // Expected runs of the host name command: 0 without a server, because gather then never asks for
  // the host, and 0 when a variable already decides it.
  int hostname_runs;
};

class ActorTable : public ::testing::TestWithParam<ActorCase> {};

TEST_P(ActorTable, ActorName) {
  const auto& c = GetParam();
  TempDir dir;
  int runs = 0;
  auto config = run(dir, fake(c.vars, c.hostname_output, &runs));
  EXPECT_EQ(config.actor, c.actor);
  EXPECT_EQ(runs, c.hostname_runs);
}

// Both variables are set, so gather takes the server from them without opening server.json, and
// the actor gains its "@host" part.
const Vars kServer{{"QUORVANTIS_SERVER", "http://books:7420"}, {"QUORVANTIS_TOKEN", "t"}};
// Entries of `more` replace those of `base` with the same key. `base` is a copy, so kServer itself
// stays unchanged for the other cases.
Vars with(Vars base, Vars more) {
  for (auto& [k, v] : more) base[k] = v;
  return base;
}

// Where a variable should decide, the command's output is "cmd", which would show in the actor if
// it were used by mistake. A COMPUTERNAME that is present but empty gives "desk" without a look at
// HOSTNAME. Output "pc1\n" is trimmed to "pc1", and " \t\n" trims to nothing and so gives "desk".
INSTANTIATE_TEST_SUITE_P(
    Cases, ActorTable,
    ::testing::Values(
        ActorCase{"user_variable", {{"USER", "asha"}, {"USERNAME", "other"}}, std::nullopt, "asha", 0},
        ActorCase{"username_when_no_user", {{"USERNAME", "ravi"}}, std::nullopt, "ravi", 0},
        ActorCase{"default_user", {}, std::nullopt, "user", 0},
        ActorCase{"empty_user_is_used", {{"USER", ""}}, std::nullopt, "", 0},
        ActorCase{"server_computername", with(kServer, {{"USER", "asha"}, {"COMPUTERNAME", "pc9"}, {"HOSTNAME", "x"}}),
                  "cmd", "asha@pc9", 0},
        ActorCase{"server_hostname_variable", with(kServer, {{"USER", "asha"}, {"HOSTNAME", "pc2"}}), "cmd", "asha@pc2",
                  0},
        ActorCase{"empty_computername_decides_alone",
                  with(kServer, {{"USER", "asha"}, {"COMPUTERNAME", ""}, {"HOSTNAME", "pc1"}}), "cmd", "asha@desk", 0},
        ActorCase{"hostname_command", with(kServer, {{"USER", "asha"}}), "pc1\n", "asha@pc1", 1},
        ActorCase{"hostname_command_blank", with(kServer, {{"USER", "asha"}}), " \t\n", "asha@desk", 1},
        ActorCase{"hostname_command_missing", with(kServer, {{"USER", "asha"}}), std::nullopt, "asha@desk", 1},
        ActorCase{"server_empty_user", with(kServer, {{"USER", ""}, {"HOSTNAME", "pc1"}}), std::nullopt, "@pc1", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// Where the server settings come from, and the first status message.
struct ServerCase {
  const char* name;
  Vars vars;
  std::optional<std::string> server_json;  // none: no file
  std::optional<ui::Server> server;
  std::optional<std::string> message;
};

class ServerTable : public ::testing::TestWithParam<ServerCase> {};

// Both results are compared in every case, so accepted settings must also leave the message unset,
// and a refused file must leave the server unset.
TEST_P(ServerTable, Settings) {
  const auto& c = GetParam();
  TempDir dir;
  if (c.server_json) write_file(dir.path() / "server.json", *c.server_json);
  auto config = run(dir, fake(c.vars, "pc1"));
  EXPECT_EQ(config.server, c.server);
  EXPECT_EQ(config.first_message, c.message);
}

// Columns count from 1 and point at the last byte of the part concerned. {"url": "u"} is 12 bytes
// long, so its missing token is reported at column 12, the closing brace. In the repeated key case
// the second "url" fills columns 14 to 18, which gives 18. A file that is not UTF-8 counts as
// absent, so it gives neither a server nor a message.
INSTANTIATE_TEST_SUITE_P(
    Cases, ServerTable,
    ::testing::Values(
        ServerCase{"none", {}, std::nullopt, std::nullopt, std::nullopt},
        ServerCase{"variables", kServer, std::nullopt, ui::Server{"http://books:7420", "t"}, std::nullopt},
        ServerCase{"empty_variables_win_over_broken_file",
                   {{"QUORVANTIS_SERVER", ""}, {"QUORVANTIS_TOKEN", ""}},
                   "{broken",
                   ui::Server{"", ""},
                   std::nullopt},
        ServerCase{"one_variable_file_decides",
                   {{"QUORVANTIS_SERVER", "http://ignored"}},
                   R"({"url": "http://srv:1", "token": "abc"})",
                   ui::Server{"http://srv:1", "abc"},
                   std::nullopt},
        ServerCase{
            "extra_key_accepted", {}, R"({"url": "u", "token": "k", "note": 1})", ui::Server{"u", "k"}, std::nullopt},
        ServerCase{"array_form", {}, R"(["u", "k"])", ui::Server{"u", "k"}, std::nullopt},
        // Shape errors name their line and column like the reader's syntax errors: a missing key at the
        // object's end, a wrong value at its own end, a repeated key at its second naming.
        ServerCase{"missing_token",
                   {},
                   R"({"url": "u"})",
                   std::nullopt,
                   "server.json was not applied: missing field `token` at line 1, column 12"},
        ServerCase{"missing_token_second_line",
                   {},
                   "{\n  \"url\": \"u\"\n}",
                   std::nullopt,
                   "server.json was not applied: missing field `token` at line 3, column 1"},
        ServerCase{"token_not_text",
                   {},
                   R"({"url": "u", "token": 5})",
                   std::nullopt,
                   "server.json was not applied: invalid type: integer `5`, expected a string at line 1, column 23"},
        ServerCase{"url_not_text_in_array",
                   {},
                   R"([{"a": 1}, "k"])",
                   std::nullopt,
                   "server.json was not applied: invalid type: map, expected a string at line 1, column 9"},
        ServerCase{"array_too_long",
                   {},
                   R"(["u", "k", "x"])",
                   std::nullopt,
                   "server.json was not applied: invalid length 3, expected struct Server with 2 elements at line "
                   "1, column 15"},
        ServerCase{"text_instead_of_object",
                   {},
                   R"("u")",
                   std::nullopt,
                   "server.json was not applied: invalid type: string \"u\", expected struct Server at line 1, "
                   "column 3"},
        ServerCase{"repeated_key",
                   {},
                   R"({"url": "u", "url": "v", "token": "k"})",
                   std::nullopt,
                   "server.json was not applied: duplicate field `url` at line 1, column 18"},
        ServerCase{"syntax_error_names_its_place",
                   {},
                   "{\"url\": }",
                   std::nullopt,
                   "server.json was not applied: parse error at line 1, column 9: syntax error while parsing value "
                   "- unexpected '}'; expected '[', '{', or a literal"},
        ServerCase{"not_utf8_is_no_server", {}, std::string("{\"url\": \"\xff\"}"), std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// Three states of one folder in turn: no file, readable text, invalid bytes. The second write
// replaces the first, so the last check shows that unreadable content gives no text. Gather hands
// the text on without parsing it.
TEST(StartConfig, KeymapTextIsReadWhenUtf8) {
  TempDir dir;
  EXPECT_FALSE(run(dir, fake({})).keymap_text.has_value());
  write_file(dir.path() / "keymap.json", R"([{"bindings": {}}])");
  EXPECT_EQ(run(dir, fake({})).keymap_text, R"([{"bindings": {}}])");
  write_file(dir.path() / "keymap.json", "\xff\xfe");
  EXPECT_FALSE(run(dir, fake({})).keymap_text.has_value());
}

// Every variable is reported absent, which forces `host` past both names to the real command. A
// machine without that command passes too, since `host` then gives "desk".
TEST(StartConfig, RealHostnameCommandGivesANonEmptyName) {
  Environment env = Environment::process();
  Environment no_vars{.variable = [](const char*) { return std::optional<std::string>{}; }, .hostname = env.hostname};
  EXPECT_FALSE(host(no_vars).empty());
}

}  // namespace
}  // namespace app
