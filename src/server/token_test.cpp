/*
 * Checks where the access token comes from and what is left on disk afterwards: the variable
 * before the file, the file before a generated token. Each test fixes the environment variable
 * through a scope guard and works in its own temporary folder, so a token set in the developer's
 * shell cannot change the outcome.
 */
#include "server/token.hpp"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "server/server_fixture_test.hpp"

namespace server {
namespace {

using testing::read_file;
using testing::TempDir;
using testing::write_file;

// Sets or clears QUORVANTIS_TOKEN for one test and restores it afterwards.
class TokenEnv {
 public:
  explicit TokenEnv(const char* value) {
    // Copied into a string, because the pointer from getenv may not survive the setenv or unsetenv
    // that follows.
    if (const char* old = std::getenv("QUORVANTIS_TOKEN")) saved_ = old;
    if (value) ::setenv("QUORVANTIS_TOKEN", value, 1);
    else ::unsetenv("QUORVANTIS_TOKEN");
  }
  ~TokenEnv() {
    if (saved_) ::setenv("QUORVANTIS_TOKEN", saved_->c_str(), 1);
    else ::unsetenv("QUORVANTIS_TOKEN");
  }

 private:
  std::optional<std::string> saved_;
};

// True for an empty string too, so the caller checks the length separately.
bool is_lower_hex(const std::string& s) { return s.find_first_not_of("0123456789abcdef") == std::string::npos; }

mode_t mode_of(const std::filesystem::path& p) {
  struct stat st {};
  ::stat(p.c_str(), &st);
  // Drops the file type bits, so a regular file compares equal to plain 0600.
  return st.st_mode & 07777;
}

TEST(AccessToken, IsGeneratedIntoAPrivateFileAndReusedAfterwards) {
  TokenEnv env(nullptr);
  TempDir tmp;
  const auto data = tmp.path() / "new" / "data";  // missing, parents too
  auto first = token(data);
  ASSERT_TRUE(first.has_value()) << first.error().message;
  EXPECT_TRUE(first->is_new);
  EXPECT_EQ(first->value.size(), 32u);
  EXPECT_TRUE(is_lower_hex(first->value)) << first->value;
  const auto file = data / "server-token";
  EXPECT_EQ(read_file(file), first->value);  // no line end
  EXPECT_EQ(mode_of(file), 0600);
  // Nothing but the token file is left behind.
  EXPECT_EQ(testing::entries_of(data), std::vector<std::string>{"server-token"});

  auto second = token(data);
  ASSERT_TRUE(second.has_value());
  EXPECT_FALSE(second->is_new);
  EXPECT_EQ(second->value, first->value);

  // Another folder has no token file, so a second generation runs and must give a different value.
  auto third = token(tmp.path() / "other");
  ASSERT_TRUE(third.has_value());
  EXPECT_NE(third->value, first->value);
}

TEST(AccessToken, TheVariableWinsTrimmedAndTouchesNothing) {
  TokenEnv env("  s3cret-token\n");
  TempDir tmp;
  const auto data = tmp.path() / "absent";
  auto t = token(data);
  ASSERT_TRUE(t.has_value());
  EXPECT_EQ(t->value, "s3cret-token");
  EXPECT_FALSE(t->is_new);
  // The variable is used before the folder is looked at, so the folder is not even created.
  EXPECT_FALSE(std::filesystem::exists(data));
}

TEST(AccessToken, ABlankOrBrokenVariableFallsThrough) {
  // Empty, only white space, and a byte that never occurs in UTF-8: each is refused for its own
  // reason.
  for (const char* value : {"", "   \t ", "bad\xff"}) {
    TokenEnv env(value);
    TempDir tmp;
    write_file(tmp.path() / "server-token", "from-the-file");
    auto t = token(tmp.path());
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->value, "from-the-file") << "variable " << value;
  }
}

TEST(AccessToken, AHandWrittenFileIsTrimmedAndABlankOneReplaced) {
  TokenEnv env(nullptr);
  {
    TempDir tmp;
    write_file(tmp.path() / "server-token", "hand-made\n");
    auto t = token(tmp.path());
    ASSERT_TRUE(t.has_value());
    EXPECT_EQ(t->value, "hand-made");
    EXPECT_FALSE(t->is_new);
    EXPECT_EQ(read_file(tmp.path() / "server-token"), "hand-made\n");  // left as it was
  }
  // Unusable contents count as no token; the file starts at 0644 to show that the replacement
  // brings its own mode 0600 instead of inheriting the old one.
  for (std::string_view content : {"", " \n\t\n", "\xff\xfe"}) {
    TempDir tmp;
    const auto file = tmp.path() / "server-token";
    write_file(file, content);
    ::chmod(file.c_str(), 0644);
    auto t = token(tmp.path());
    ASSERT_TRUE(t.has_value());
    EXPECT_TRUE(t->is_new);
    EXPECT_EQ(read_file(file), t->value);
    EXPECT_EQ(mode_of(file), 0600);
  }
}

TEST(AccessToken, AFolderThatCannotBeMadeIsFatal) {
  TokenEnv env(nullptr);
  TempDir tmp;
  write_file(tmp.path() / "plain-file", "x");
  // A regular file stands where a parent folder is needed, so creation fails whatever the user's
  // permissions.
  auto t = token(tmp.path() / "plain-file" / "data");
  ASSERT_FALSE(t.has_value());
  EXPECT_FALSE(t.error().message.empty());
}

}  // namespace
}  // namespace server
