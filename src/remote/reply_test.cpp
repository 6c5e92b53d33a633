/*
 * Checks the JSON envelope of a remote call in both directions, and the form an "Ok" value must
 * have for its method. Outcomes go through write_reply and are compared as exact text, while
 * read_reply gets hand-written envelopes, good and bad. A table then pairs method names with
 * values for has_ok_form. The last test covers the company list, which travels as a bare array
 * without an envelope.
 */
#include "remote/reply.hpp"

#include <gtest/gtest.h>

#include "remote/company_entry.hpp"

namespace remote {
namespace {

using core::json::Json;
using engine::BooksError;

TEST(Reply, IsCompactWithTheSingleKeyOkOrErr) {
  Outcome ok = Json::parse(R"({"id": 9, "rows": [1, 2]})");
  EXPECT_EQ(write_reply(ok), R"({"Ok":{"id":9,"rows":[1,2]}})");
  Outcome nothing = Json(nullptr);
  EXPECT_EQ(write_reply(nothing), R"({"Ok":null})");
  Outcome missing = std::unexpected(BooksError::not_found("company", 0));
  EXPECT_EQ(write_reply(missing), R"({"Err":{"NotFound":["company",0]}})");
  EXPECT_EQ(encode_reply(missing), Json::parse(R"({"Err": {"NotFound": ["company", 0]}})"));
}

TEST(Reply, AValueThatIsNotUtf8BecomesAnEncodingError) {
  // The byte E9 opens a three-byte sequence in UTF-8, and here the text ends right after it, so
  // the value cannot be written as JSON text.
  Outcome bad = Json{{"name", std::string("Caf\xe9")}};
  const std::string text = write_reply(bad);
  // write_reply takes the outcome by reference, so the replaced outcome is visible here as well as
  // in the text.
  ASSERT_FALSE(bad.has_value());
  ASSERT_TRUE(bad.error().is<BooksError::Storage>());
  EXPECT_TRUE(bad.error().get<BooksError::Storage>()->text.starts_with("encoding reply: ")) << bad.error().text();
  auto parsed = core::json::parse(text);
  ASSERT_TRUE(parsed.has_value()) << text;
  EXPECT_TRUE(parsed->contains("Err"));
}

TEST(Reply, ReaderTakesOnlyAnObjectOfOneKnownMember) {
  auto ok = read_reply(Json::parse(R"({"Ok": [1]})"));
  // Two layers: the outer result says whether the envelope could be read, the inner one whether
  // the call succeeded. The value itself therefore needs two dereferences.
  ASSERT_TRUE(ok.has_value());
  ASSERT_TRUE(ok->has_value());
  EXPECT_EQ(**ok, Json::parse("[1]"));

  auto err = read_reply(Json::parse(R"({"Err": {"Locked": "this company is protected by a Vault password"}})"));
  ASSERT_TRUE(err.has_value());
  ASSERT_FALSE(err->has_value());
  EXPECT_EQ(err->error(), BooksError::locked("this company is protected by a Vault password"));

  // In turn: no member, two members, a key in the wrong case, two values that are not objects, an
  // error kind without its text, and an unknown error kind.
  for (const char* bad : {R"({})", R"({"Ok": 1, "Err": 2})", R"({"ok": 1})", R"([])", R"("Ok")",
                          R"({"Err": "Conflict"})", R"({"Err": {"Nope": "x"}})"}) {
    EXPECT_FALSE(read_reply(Json::parse(bad)).has_value()) << bad;
  }
}

TEST(Reply, OkFormsFollowTheMethod) {
  struct Case {
    const char* method;
    const char* value;
    bool fits;
  };
  // Sign and type both matter: -2500 fits stock_on_hand, which counts in thousandths and may be
  // negative, while -1 does not fit the count of rebuild_balances.
  const Case cases[] = {
      {"alter_company", "null", true},
      {"alter_group", "{}", false},
      {"lock", "null", true},
      {"unlock", "{}", false},
      {"delete_ledger", "0", false},
      {"create_ledger", "12", true},
      {"create_ledger", "\"12\"", false},
      {"stock_on_hand", "-2500", true},
      {"post_vouchers", "2", true},
      {"rebuild_balances", "-1", false},
      {"next_voucher_number", "null", true},
      {"next_voucher_number", "\"7\"", true},
      {"next_voucher_number", "7", false},
      {"ledger_balance", "\"-12.50\"", true},
      {"ledger_balance", "-12.5", false},
      {"ledger_balance", "\"abc\"", false},
      {"company", "{}", true},
      {"company", "[]", false},
      {"report", "{}", true},
      {"groups", "[]", true},
      {"verify", "{}", false},
      {"gstr1_json", "[1, 2]", true},
      {"gstr3b_json", "null", true},
      {"einvoice", R"({"Ok": {}})", true},
      {"einvoice", R"({"Err": ["a"]})", true},
      {"ewaybill", R"({"Err": [1]})", false},
      {"ewaybill", "{}", false},
      {"einvoice", R"({"Ok": 1, "Err": []})", false},
      {"Company", "{}", false},
  };
  for (const auto& c : cases)
    EXPECT_EQ(has_ok_form(c.method, Json::parse(c.value)), c.fits) << c.method << " " << c.value;
}

TEST(CompanyEntryJson, IsSlugThenNameAndTheListIsABareArray) {
  std::vector<CompanyEntry> list{{"b", "Zeta"}, {"v", "v (Vault: open it on the server machine)"}};
  EXPECT_EQ(write_company_list(list),
            R"j([{"slug":"b","name":"Zeta"},{"slug":"v","name":"v (Vault: open it on the server machine)"}])j");
  EXPECT_EQ(write_company_list({}), "[]");

  // Reading goes by member name, so order and extra members do not matter, but a missing or
  // wrongly typed member fails.
  auto back = core::json::read<CompanyEntry>(Json::parse(R"({"name": "Zeta", "extra": 1, "slug": "b"})"));
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(*back, (CompanyEntry{"b", "Zeta"}));
  EXPECT_FALSE(core::json::read<CompanyEntry>(Json::parse(R"({"slug": "b"})")).has_value());
  EXPECT_FALSE(core::json::read<CompanyEntry>(Json::parse(R"({"slug": "b", "name": 3})")).has_value());
}

}  // namespace
}  // namespace remote
