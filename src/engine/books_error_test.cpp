/*
 * Pins down the behaviour that callers of BooksError depend on: variant order, display and log
 * texts, the recognition of two special errors by their text, and the JSON form in both
 * directions. Most tests draw on one shared list holding an error of each variant, placed so that
 * list position equals variant index. The JSON tests compare parsed values and also watch the
 * process-wide table of interned kinds, through its count and the addresses of the stored texts.
 */
#include "engine/books_error.hpp"

#include <gtest/gtest.h>

#include <string>
#include <system_error>
#include <vector>

#include "core/decimal.hpp"
#include "core/json.hpp"
#include "core/money.hpp"
#include "core/validation.hpp"
#include "core/voucher_error.hpp"

namespace engine {
namespace {

using core::Decimal;
using core::json::Json;
using core::voucher::VoucherError;

// Text that does not parse is recorded as a test failure, and a null value is returned, so the
// calling test goes on without touching an empty result.
Json parsed(std::string_view text) {
  auto j = core::json::parse(text);
  EXPECT_TRUE(j.has_value()) << text;
  return j.value_or(Json());
}

// Parsing and decoding in one step, so a failed result may come from either.
core::json::Result<BooksError> read(std::string_view text) { return core::json::read_text<BooksError>(text); }

// One error of each variant, in variant order.
std::vector<BooksError> one_of_each() {
  // Tests pick entries by number, such as all[3] for NotFound, so an entry must keep its place.
  // Decimal(1001, 3) is 1.001, one decimal place too many for paise.
  return {
      core::ValidationError::invalid("gstin", "does not match state"),
      VoucherError(VoucherError::ZeroAmount{2}),
      core::money::MoneyError::sub_paise(Decimal(1001, 3)),
      BooksError::not_found("ledger", 7),
      BooksError::conflict("ledger Cash already exists"),
      BooksError::rule("a Payment must credit a cash or bank ledger"),
      BooksError::storage("disk I/O error"),
      BooksError::locked("wrong Vault password"),
  };
}

TEST(BooksError, VariantOrderAndNames) {
  const char* names[] = {"Validation", "Voucher", "Money", "NotFound", "Conflict", "Rule", "Storage", "Locked"};
  const auto all = one_of_each();
  // Stops the test before the loop if the list has grown, since names holds just eight entries and
  // is read with the same index.
  ASSERT_EQ(all.size(), 8u);
  for (std::size_t i = 0; i < all.size(); ++i) {
    EXPECT_EQ(all[i].index(), i);
    EXPECT_EQ(all[i].name(), names[i]);
  }
}

// The plain `=` from std::unexpected compiles only because the BooksError constructors are
// implicit; marking them explicit would break this form for callers.
TEST(BooksError, NestedErrorsConvertIntoAResult) {
  // What a store does with the error of a record check or of a money conversion.
  BooksResult<int> bad = std::unexpected(core::ValidationError::required("name"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_TRUE(bad.error().is<core::ValidationError>());
  EXPECT_EQ(bad.error().get<core::ValidationError>()->field(), "name");
  BooksResult<void> money = std::unexpected(core::money::MoneyError::overflow(Decimal(1, 0)));
  EXPECT_EQ(money.error().index(), 2u);
}

TEST(BooksErrorText, EachVariant) {
  const auto all = one_of_each();
  EXPECT_EQ(all[0].text(), "gstin: does not match state");
  // Compared with the nested error's own text instead of a literal, so a rewording of voucher
  // errors does not fail this test.
  EXPECT_EQ(all[1].text(), VoucherError(VoucherError::ZeroAmount{2}).text());
  EXPECT_EQ(all[2].text(), "1.001 has more than 2 decimal places");
  EXPECT_EQ(all[3].text(), "ledger 7 not found");
  EXPECT_EQ(all[4].text(), "ledger Cash already exists");
  EXPECT_EQ(all[5].text(), "a Payment must credit a cash or bank ledger");
  EXPECT_EQ(all[6].text(), "storage: disk I/O error");
  EXPECT_EQ(all[7].text(), "wrong Vault password");
}

TEST(BooksErrorText, NotFoundWritesNegativeIdWithItsSign) {
  EXPECT_EQ(BooksError::not_found("stock group", -1).text(), "stock group -1 not found");
  // A typed id goes through the template overload of not_found, which unwraps it with value().
  EXPECT_EQ(BooksError::not_found("voucher", core::VoucherId{12}).text(), "voucher 12 not found");
}

TEST(BooksErrorText, DiagnosticFormNamesVariantAndContents) {
  EXPECT_EQ(BooksError::not_found("ledger", 7).debug(), "NotFound(\"ledger\", 7)");
  // The inner quotes must come out escaped, which shows that the content passes through the JSON
  // string writer.
  EXPECT_EQ(BooksError::storage("no \"file\"").debug(), "Storage(\"no \\\"file\\\"\")");
  EXPECT_EQ(BooksError(core::ValidationError::required("name")).debug(), "Validation(name is required)");
  EXPECT_NE(BooksError::rule("x").debug(), BooksError::rule("x").text());
}

TEST(BooksError, DuplicateNameIsAConflictSayingAlreadyExists) {
  EXPECT_TRUE(BooksError::conflict("unit kg already exists").is_duplicate_name());
  EXPECT_TRUE(BooksError::conflict("voucher type Sales already exists").is_duplicate_name());
  EXPECT_FALSE(BooksError::conflict("ledger Cash is being altered by ravi").is_duplicate_name());
  // The right words in the wrong variant: the text alone does not make a duplicate name.
  EXPECT_FALSE(BooksError::rule("ledger Cash already exists").is_duplicate_name());
}

TEST(BooksError, AThreadNotStartedIsAStorageErrorToldApartByItsText) {
  // The system's wording differs between platforms, so the expected text is built from the message
  // itself.
  const std::string no_room = std::make_error_code(std::errc::resource_unavailable_try_again).message();
  EXPECT_EQ(thread_start_failed(no_room).text(), "storage: could not start a thread: " + no_room);
  EXPECT_TRUE(is_thread_start_failure(thread_start_failed(no_room)));
  EXPECT_FALSE(is_thread_start_failure(BooksError::storage("disk I/O error")));
}

// Both sides are JSON values, so spacing in the expected text has no effect on the comparison.
TEST(BooksErrorJson, WrittenForms) {
  const auto all = one_of_each();
  EXPECT_EQ(core::json::write(all[0]),
            parsed(R"({"Validation":{"Invalid":{"field":"gstin","reason":"does not match state"}}})"));
  EXPECT_EQ(core::json::write(all[1]), parsed(R"({"Voucher":{"ZeroAmount":2}})"));
  EXPECT_EQ(core::json::write(all[2]), parsed(R"({"Money":{"SubPaise":"1.001"}})"));
  EXPECT_EQ(core::json::write(all[3]), parsed(R"({"NotFound":["ledger",7]})"));
  EXPECT_EQ(core::json::write(all[4]), parsed(R"({"Conflict":"ledger Cash already exists"})"));
  EXPECT_EQ(core::json::write(all[6]), parsed(R"({"Storage":"disk I/O error"})"));
  EXPECT_EQ(core::json::write(all[7]), parsed(R"({"Locked":"wrong Vault password"})"));
}

TEST(BooksErrorJson, EveryVariantRoundTrips) {
  for (const auto& e : one_of_each()) {
    const auto back = core::json::read<BooksError>(core::json::write(e));
    // The assertion must stop the test before *back is read. The message after it is evaluated
    // only on failure, when error() is there to read.
    ASSERT_TRUE(back.has_value()) << e.debug() << ": " << back.error().message;
    // Equality compares the characters of a NotFound kind, not their address, so the literal
    // "ledger" equals the interned copy that was read back.
    EXPECT_EQ(*back, e) << e.debug();
  }
  const auto neg = read(R"({"NotFound":["godown",-3]})");
  ASSERT_TRUE(neg.has_value());
  EXPECT_EQ(*neg, BooksError::not_found("godown", -3));
}

TEST(BooksErrorJson, ReadsNotFoundKindAndId) {
  const auto e = read(R"({"NotFound": ["voucher", 12]})");
  ASSERT_TRUE(e.has_value()) << e.error().message;
  const auto* nf = e->get<BooksError::NotFound>();
  // Ends the test here if another variant was read, before the pointer is used.
  ASSERT_NE(nf, nullptr);
  EXPECT_EQ(nf->kind, "voucher");
  EXPECT_EQ(nf->id, 12);
}

// The refused forms cover the outer shape, the variant name and the content. The largest accepted
// id is 9223372036854775807, so the entry ending in 808 is the first one beyond the range.
TEST(BooksErrorJson, RefusesMalformedForms) {
  const char* bad[] = {
      R"("Storage")",                        // a bare name: every variant has content
      R"("TooFewEntries")",                  // a bare unknown name
      R"({"Missing": "x"})",                 // unknown variant
      R"({"Storage": "a", "Rule": "b"})",    // a second key
      R"({})",                               // no key
      R"({"NotFound": ["voucher"]})",        // one element
      R"({"NotFound": ["voucher", 1, 2]})",  // three elements
      R"({"NotFound": {"kind": "voucher", "id": 1}})",
      R"({"NotFound": ["voucher", "12"]})",                 // id as text
      R"({"NotFound": ["voucher", 1.5]})",                  // id as a float
      R"({"NotFound": [7, 12]})",                           // kind not text
      R"({"NotFound": ["voucher", 9223372036854775808]})",  // beyond 64 bits
      R"({"Storage": 5})",
      R"({"Conflict": null})",
      R"({"Validation": "name"})",
      R"({"Money": "1.001"})",
      R"(["Storage", "x"])",
      R"(null)",
  };
  for (const char* text : bad) EXPECT_FALSE(read(text).has_value()) << text;
}

TEST(BooksErrorJson, EqualNotFoundKindsAreStoredOnce) {
  // A kind no other test uses, so the table count shows only this test's texts.
  const std::string kind = "books error test kind";
  const Json form = parsed(R"({"NotFound": ["books error test kind", 1]})");
  const auto first = core::json::read<BooksError>(form);
  ASSERT_TRUE(first.has_value());
  // Counted after the first read, which is the one that may add the kind; the 200 reads that
  // follow must leave the number unchanged.
  const std::size_t count = core::intern_count();
  const char* stored = first->get<BooksError::NotFound>()->kind.data();
  for (int i = 0; i < 200; ++i) {
    Json j = form;
    // Changes the id in a copy, so each round reads the same kind with a different id.
    j["NotFound"][1] = i;
    const auto e = core::json::read<BooksError>(j);
    ASSERT_TRUE(e.has_value());
    // Equal addresses prove that the stored text is shared; equal characters alone would also hold
    // for separate copies.
    EXPECT_EQ(e->get<BooksError::NotFound>()->kind.data(), stored);
    EXPECT_EQ(e->get<BooksError::NotFound>()->kind, kind);
  }
  EXPECT_EQ(core::intern_count(), count);
}

// The kind is valid text and only the id is wrong, so the count stays the same only if the id is
// checked first. The kind must be one that no other test reads successfully: once in the table, it
// would leave the count unchanged in either order.
TEST(BooksErrorJson, RefusedNotFoundAddsNoKind) {
  const std::size_t count = core::intern_count();
  EXPECT_FALSE(read(R"({"NotFound": ["books error refused kind", "x"]})").has_value());
  EXPECT_EQ(core::intern_count(), count);
}

}  // namespace
}  // namespace engine
