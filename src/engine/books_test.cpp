#include "engine/books.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "engine/forwarding_books_test.hpp"
#include "engine/refusing_books_test.hpp"

namespace engine {
namespace {

using core::json::Json;

// Calls every operation of `books` once, in the order of the list, each with
// default arguments and `by` "ravi", and gives the error each answered (an
// empty text where one succeeded).
std::vector<std::string> call_every_operation(Books& books) {
  std::vector<std::string> errors;
  auto note = [&](const auto& result) { errors.push_back(result ? std::string() : result.error().text()); };
  auto arg = []<class T>(std::type_identity<T>) {
    using V = operations::Stored<T>;
    if constexpr (std::is_same_v<T, std::string_view>) return std::string_view("ravi");
    else if constexpr (std::is_same_v<V, core::company::Company>)
      return core::company::Company::new_("Acme", *core::tax_id::StateCode::new_(29), 2026);
    else if constexpr (std::is_same_v<V, reports::ReportRequest>)
      return reports::ReportRequest{reports::ReportRequest::TrialBalance{}};
    else if constexpr (std::is_same_v<V, Lock>) return Lock{Lock::Company{}};
    else return operations::Stored<T>{};
  };
#define QV_BOOKS_TEST_CALL_ARG_(T, n) arg(std::type_identity<T>{})
#define QV_BOOKS_TEST_CALL_(Record, name, Result, ...) \
  note(books.name(QV_BOOKS_EACH(QV_BOOKS_TEST_CALL_ARG_, QV_BOOKS_COMMA, __VA_ARGS__)));
  // QV_BOOKS_OPERATIONS expanded: one call of books.company to books.notes_to_invoice, in order.
  QV_BOOKS_OPERATIONS(QV_BOOKS_TEST_CALL_)
#undef QV_BOOKS_TEST_CALL_
#undef QV_BOOKS_TEST_CALL_ARG_
  return errors;
}

// Refuses every operation with a `Rule` error naming it.
class Naming final : public testing::RefusingBooks {
 protected:
  BooksError refusal(std::string_view name) override { return BooksError::rule(std::string(name) + " refused"); }
};

// Notes the names its hooks are given.
class Watching final : public testing::ForwardingBooks {
 public:
  using ForwardingBooks::ForwardingBooks;
  std::vector<std::string> seen;

 protected:
  void calling(std::string_view name) override { seen.push_back("calling " + std::string(name)); }
  void called(std::string_view name) override { seen.push_back("called " + std::string(name)); }
};

TEST(Books, TheOperationNamesAreDistinctAndNotOfferedByTheirSlot) {
  const std::set<std::string_view> unique(kBooksOperations.begin(), kBooksOperations.end());
  EXPECT_EQ(unique.size(), kBooksOperations.size());
  for (std::size_t i = 0; i < kBooksOperations.size(); ++i) {
    EXPECT_EQ(not_offered(kBooksOperations[i]), BooksError::not_found("operation", static_cast<int64_t>(i)));
    EXPECT_TRUE(is_not_offered(not_offered(kBooksOperations[i])));
  }
  EXPECT_FALSE(is_not_offered(BooksError::not_found("ledger", 48)));
  EXPECT_FALSE(is_not_offered(BooksError::storage("operation")));
}

// Books that implement none of the operations answer each as not offered,
// in the slot of its own name.
TEST(Books, RefusingBooksOfferNoOperation) {
  testing::RefusingBooks books;
  const auto errors = call_every_operation(books);
  ASSERT_EQ(errors.size(), kBooksOperations.size());
  for (std::size_t i = 0; i < errors.size(); ++i)
    EXPECT_EQ(errors[i], BooksError::not_found("operation", static_cast<int64_t>(i)).text()) << kBooksOperations[i];

  const auto notes = books.notes_to_invoice(core::LedgerId(3), core::voucher::BaseKind::DeliveryNote, std::nullopt);
  ASSERT_FALSE(notes.has_value());
  EXPECT_TRUE(is_not_offered(notes.error()));
  EXPECT_FALSE(books.max_request_bytes().has_value());
  EXPECT_TRUE(books.commit_syncs(Books::CommitSyncs::Deferred).has_value());
}

// Every operation of the forwarding double reaches the books behind it as
// the operation of the same name, its hooks told that name before and after,
// and the answer comes back unchanged.
TEST(Books, ForwardingBooksPassEachOperationOnByItsName) {
  auto inner = std::make_shared<Naming>();
  Watching books(inner);
  const auto errors = call_every_operation(books);
  std::vector<std::string> refused, seen;
  for (std::string_view name : kBooksOperations) {
    refused.push_back(std::string(name) + " refused");
    seen.push_back("calling " + std::string(name));
    seen.push_back("called " + std::string(name));
  }
  EXPECT_EQ(errors, refused);
  EXPECT_EQ(books.seen, seen);
}

// What the forwarding double adds beside the operations: the syncs of
// commits under their own names, and the request limit of the books behind.
TEST(Books, ForwardingBooksPassTheCommitSyncsAndTheRequestLimitOn) {
  class Limited final : public testing::RefusingBooks {
   public:
    std::vector<CommitSyncs> syncs;
    BooksResult<void> commit_syncs(CommitSyncs s) override {
      syncs.push_back(s);
      return {};
    }
    std::optional<uint64_t> max_request_bytes() const override { return kMaxRequestBytes; }
  } inner;
  Watching books(inner);
  EXPECT_TRUE(books.commit_syncs(Books::CommitSyncs::Deferred));
  EXPECT_TRUE(books.commit_syncs(Books::CommitSyncs::EachCommit));
  EXPECT_EQ(inner.syncs, (std::vector{Books::CommitSyncs::Deferred, Books::CommitSyncs::EachCommit}));
  EXPECT_EQ(books.seen,
            (std::vector<std::string>{"calling commit_syncs Deferred", "called commit_syncs Deferred",
                                      "calling commit_syncs EachCommit", "called commit_syncs EachCommit"}));
  EXPECT_EQ(books.max_request_bytes(), std::optional<uint64_t>(268435456));
}

}  // namespace
}  // namespace engine
