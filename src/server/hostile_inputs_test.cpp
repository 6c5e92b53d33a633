// Hostile requests to the books server: company slugs that try to leave the
// companies folder or break the file name, and call bodies nested ten
// thousand levels deep. Each is answered with its error, creates nothing and
// leaves the company file as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "remote/call.hpp"
#include "server/hosted.hpp"
#include "server/routes.hpp"
#include "server/server_fixture_test.hpp"

namespace server {
namespace {

namespace fs = std::filesystem;
using engine::BooksError;
using testing::entries_of;
using testing::make_company;
using testing::read_file;
using testing::TempDir;

constexpr std::string_view kCompanyCall = R"({"method": "company", "args": {}})";
constexpr int kDeep = 10000;

// Everything under `dir`, recursively, as relative paths.
std::vector<std::string> tree_of(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& e : fs::recursive_directory_iterator(dir)) out.push_back(fs::relative(e.path(), dir).string());
  std::sort(out.begin(), out.end());
  return out;
}

class HostileRequest : public ::testing::Test {
 protected:
  void SetUp() override {
    make_company(tmp.path(), "acme", "Acme Traders");
    host = Hosted::new_(tmp.path(), "t");
    file = tmp.path() / "companies" / "acme.ledger";
    bytes = read_file(file);
    tree = tree_of(tmp.path());
  }

  // Nothing was made inside or beside the data folder, and the company file is unchanged.
  void expect_untouched() {
    EXPECT_EQ(tree_of(tmp.path()), tree);
    EXPECT_EQ(read_file(file), bytes);
    for (const auto& name : {"acme.ledger", "etc", "b.ledger", "passwd.ledger"})
      EXPECT_FALSE(fs::exists(tmp.path().parent_path() / name)) << name;
  }

  TempDir tmp;
  std::shared_ptr<Hosted> host;
  fs::path file;
  std::string bytes;
  std::vector<std::string> tree;
};

TEST_F(HostileRequest, SlugsThatEscapeOrBreakTheFileNameAreNotFound) {
  struct Case {
    const char* name;
    std::string slug;
    int status;  // of the call route
  };
  const std::vector<Case> cases = {
      {"parent", "..", 200},
      {"parent then company", "../companies/acme", 200},
      {"absolute", "/etc/passwd", 200},
      {"slash", "a/b", 200},
      {"dot segment inside", "acme/../acme", 200},
      {"backslash", "a\\b", 200},
      {"backslash parent", "..\\acme", 200},
      {"trailing NUL", std::string("acme\0", 5), 200},
      {"NUL before an extension", std::string("acme\0.ledger", 12), 200},
      {"NUL only", std::string(1, '\0'), 200},
      {"longer than a file name", std::string(300, 'a'), 200},
      {"far longer than a path", std::string(100000, 'a'), 200},
      {"accented letter", "caf\xc3\xa9", 200},
      {"Devanagari", "\xe0\xa4\x85\xe0\xa4\x95", 200},
      {"fullwidth solidus",
       "a\xef\xbc\x8f"
       "b",
       200},
      {"not UTF-8", "acme\xff", 400},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto s = host->store(c.slug);
    ASSERT_FALSE(s.has_value());
    EXPECT_EQ(s.error(), BooksError::not_found("company", 0));

    Response res = call(*host, c.slug, kCompanyCall);
    EXPECT_EQ(res.status, c.status);
    if (c.status == 200) EXPECT_EQ(res.body, R"({"Err":{"NotFound":["company",0]}})");
    else EXPECT_EQ(res.body, "the company in the path is not valid UTF-8");
    expect_untouched();
  }
  // The rule itself: only ASCII letters, digits, "_" and "-" (a long name
  // of letters passes it and is then simply not found).
  for (const auto& c : cases)
    EXPECT_EQ(valid_slug(c.slug), c.slug.find_first_not_of('a') == std::string::npos) << c.name;
}

std::string nested(std::string_view open, std::string_view close, std::string_view leaf, int depth = kDeep) {
  std::string s;
  s.reserve((open.size() + close.size()) * static_cast<std::size_t>(depth) + leaf.size());
  for (int i = 0; i < depth; ++i) s += open;
  s += leaf;
  for (int i = 0; i < depth; ++i) s += close;
  return s;
}

TEST_F(HostileRequest, BodiesNestedTenThousandDeepAreRefusedAsSyntax) {
  struct Case {
    const char* name;
    std::string body;
  };
  const std::string voucher = nested(R"({"entries": [)", "]}", "{}");
  const std::vector<Case> cases = {
      // An array body whose first element is no method name is refused
      // (422) before its depth is seen: the arrays stand after the name.
      {"arrays", R"(["company", )" + nested("[", "]", "1") + "]"},
      {"objects", nested(R"({"a": )", "}", "1")},
      {"arrays and objects", R"(["company", )" + nested(R"([{"a": )", "}]", "null") + "]"},
      {"unterminated", R"(["company", )" + std::string(kDeep, '[')},
      {"as the arguments", R"({"method": "company", "args": )" + nested(R"({"a": )", "}", "{}") + "}"},
      {"inside a voucher draft", R"({"method": "post_voucher", "args": {"draft": )" + voucher + R"(, "by": "asha"}})"},
      {"as the method", R"({"method": )" + nested("[", "]", R"("company")") + R"(, "args": {}})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto parsed = remote::read_call(c.body);
    ASSERT_FALSE(parsed.has_value());
    EXPECT_EQ(parsed.error().kind, remote::CallError::Kind::Syntax);
    EXPECT_NE(parsed.error().message.find("nesting deeper than"), std::string::npos) << parsed.error().message;

    Response res = call(*host, "acme", c.body);
    EXPECT_EQ(res.status, 400);
    EXPECT_EQ(res.body, parsed.error().message);
    expect_untouched();
  }
  // The company still answers afterwards.
  Response res = call(*host, "acme", kCompanyCall);
  EXPECT_EQ(res.status, 200);
  EXPECT_NE(res.body.find("Acme Traders"), std::string::npos) << res.body;
}

}  // namespace
}  // namespace server
