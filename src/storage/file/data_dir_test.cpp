/*
 * Checks default_data_dir() against a table of variable settings and expected paths, where an
 * Environment object built before each row's settings saves the process's real values and its
 * destructor restores them as the iteration ends.
 */
#include "storage/file/data_dir.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace storage {
namespace {

// Sets the three variables for one case and puts the old values back after.
class Environment {
 public:
  Environment() {
    for (const char* name : kNames) {
      const char* v = std::getenv(name);
      // Copied into a string, since a later setenv may overwrite what getenv points to; nullopt
      // keeps an unset variable apart from an empty one.
      saved_.push_back(v ? std::optional<std::string>(v) : std::nullopt);
    }
  }
  ~Environment() {
    // The constructor filled saved_ in the order of kNames, so one index pairs a name with its old
    // value.
    for (std::size_t i = 0; i < kNames.size(); ++i) set(kNames[i], saved_[i]);
  }
  static void set(const char* name, const std::optional<std::string>& value) {
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }

  static constexpr std::array<const char*, 3> kNames = {"QUORVANTIS_DATA", "XDG_DATA_HOME", "HOME"};

 private:
  std::vector<std::optional<std::string>> saved_;
};

TEST(DefaultDataDir, FollowsTheFirstVariableThatIsSet) {
  using V = std::optional<std::string>;
  struct Case {
    V data, xdg, home;
    std::string expected;
  };
  // An empty XDG_DATA_HOME still counts as set, and joining "" with "quorvantis" adds no
  // separator, which gives the relative "quorvantis", not "/quorvantis".
  const std::vector<Case> cases = {
      {"/srv/books", "/x", "/home/a", "/srv/books"},
      {"relative/dir", std::nullopt, std::nullopt, "relative/dir"},
      {"", "/x", "/home/a", ""},  // set but empty: the empty, relative path
      {std::nullopt, "/x/share", "/home/a", "/x/share/quorvantis"},
      {std::nullopt, "", "/home/a", "quorvantis"},
      {std::nullopt, std::nullopt, "/home/a", "/home/a/.local/share/quorvantis"},
      {std::nullopt, std::nullopt, std::nullopt, ".local/share/quorvantis"},
  };
  for (const auto& c : cases) {
    Environment env;
    Environment::set("QUORVANTIS_DATA", c.data);
    Environment::set("XDG_DATA_HOME", c.xdg);
    Environment::set("HOME", c.home);
    EXPECT_EQ(default_data_dir(), std::filesystem::path(c.expected))
        << "QUORVANTIS_DATA=" << c.data.value_or("(unset)") << " XDG_DATA_HOME=" << c.xdg.value_or("(unset)")
        << " HOME=" << c.home.value_or("(unset)");
  }
}

}  // namespace
}  // namespace storage
