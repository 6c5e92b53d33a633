/*
 * Sends calls through dispatch to a FakeBooks and checks both ends: the fake's log shows which
 * operation ran and with what arguments, and the returned Outcome shows the JSON value or error
 * that came back. A log line is the method name, a space and the argument array, so the first
 * space splits it for last_op and last_args. Both read the newest line only, so they have to be
 * called before the next dispatch on the same fake.
 */
#include "remote/dispatch.hpp"

#include <gtest/gtest.h>

#include "remote/fake_books_test.hpp"
#include "remote/reply.hpp"

namespace remote {
namespace {

using core::json::Json;
using engine::BooksError;
using testing::FakeBooks;
using testing::sample_calls;

// The name of the operation the fake last ran.
std::string last_op(const FakeBooks& b) { return b.log.empty() ? "" : b.log.back().substr(0, b.log.back().find(' ')); }
// The JSON array of the arguments it received.
Json last_args(const FakeBooks& b) { return Json::parse(b.log.back().substr(b.log.back().find(' ') + 1)); }

// Unwraps a call that should succeed. EXPECT is used because ASSERT's bare return does not compile
// in a function that returns a value; after a failure the caller gets null and the test goes on.
Json ok_value(FakeBooks& b, const Call& c) {
  auto out = dispatch(b, c);
  EXPECT_TRUE(out.has_value()) << c.method() << ": " << out.error().text();
  return out ? *out : Json();
}

TEST(Dispatch, EveryCallRunsTheOperationOfItsNameAndAnswersInItsForm) {
  for (const Call& call : sample_calls()) {
    FakeBooks books;
    auto out = dispatch(books, call);
    ASSERT_TRUE(out.has_value()) << call.method();
    // A second line would mean the call ran more than one operation, and an empty log has to end
    // the test here because last_args calls back() on it.
    ASSERT_EQ(books.log.size(), 1u) << call.method();
    EXPECT_EQ(last_op(books), call.method());
    EXPECT_TRUE(has_ok_form(call.method(), *out)) << call.method() << " answered " << out->dump();
    // The arguments arrive unchanged and in parameter order.
    Json sent = encode(call)["args"];
    Json expected = Json::array();
    // The keys are dropped because the fake logs values only. Matching by position needs encode to
    // list the arguments in parameter order.
    for (const auto& [k, v] : sent.items()) expected.push_back(v);
    EXPECT_EQ(last_args(books), expected) << call.method();
  }
}

TEST(Dispatch, PostVouchersAndRebuildBalancesAreMatchedByName) {
  FakeBooks books;
  // The fake answers with the number of drafts it received, hence 2; the 3 of rebuild_balances
  // below is fixed.
  EXPECT_EQ(ok_value(books, calls::PostVouchers{{testing::sample_draft(1), testing::sample_draft(2)}, "a"}), Json(2));
  EXPECT_EQ(last_op(books), "post_vouchers");
  EXPECT_EQ(ok_value(books, calls::RebuildBalances{"a"}), Json(3));
  EXPECT_EQ(last_op(books), "rebuild_balances");
  EXPECT_EQ(last_args(books), Json::parse(R"(["a"])"));
}

TEST(Dispatch, ResultsBecomeTheirJsonValues) {
  FakeBooks books;
  // Nothing to return: exactly null.
  EXPECT_EQ(ok_value(books, calls::AlterCompany{testing::sample_company(), "a"}), Json(nullptr));
  EXPECT_EQ(ok_value(books, calls::Lock{engine::Lock::Company{}, "a"}), Json(nullptr));
  EXPECT_EQ(ok_value(books, calls::DeleteLedger{core::LedgerId{3}, "a"}), Json(nullptr));
  // Ids and thousandths: integers.
  EXPECT_EQ(ok_value(books, calls::CreateCostCategory{"Regions", "a"}), Json(6));
  // The fake's -2500 thousandths is minus 2.5 units, and the integer keeps the sign.
  EXPECT_EQ(ok_value(books, calls::StockOnHand{core::StockItemId{1}, core::GodownId{1}, testing::day(2025, 4, 1)}),
            Json(-2500));
  // The number text, or null under manual numbering.
  EXPECT_EQ(ok_value(books, calls::NextVoucherNumber{core::VoucherTypeId{2}, testing::day(2025, 4, 1)}), Json("PV-7"));
  books.next_number.reset();
  EXPECT_EQ(ok_value(books, calls::NextVoucherNumber{core::VoucherTypeId{2}, testing::day(2025, 4, 1)}), Json(nullptr));
  // A negative balance is decimal text with its sign.
  EXPECT_EQ(ok_value(books, calls::LedgerBalance{core::LedgerId{1}, testing::day(2025, 4, 1)}), Json("-1234.50"));
  // Documents pass unchanged.
  EXPECT_EQ(ok_value(books, calls::Gstr1Json{testing::sample_period()}),
            Json::parse(R"({"gstin": "27AAPFU0939F1ZV", "fp": "042025"})"));
  // Records in their JSON forms.
  Json v = ok_value(books, calls::CancelVoucher{core::VoucherId{9}, "a"});
  // The id is the one sent, while revision 3 and the status are what the fake gives a cancelled
  // voucher.
  EXPECT_EQ(v["id"], Json(9));
  EXPECT_EQ(v["rev"], Json(3));
  EXPECT_EQ(v["status"], Json("Cancelled"));
  EXPECT_EQ(ok_value(books, calls::StockGroups{}), Json::parse(R"([{"id": 1, "name": "Metals", "parent": null}])"));
}

TEST(Dispatch, DocumentsAnswerTheirOwnEnvelope) {
  FakeBooks books;
  // This "Ok" belongs to the document. The Outcome is already unwrapped, and the reply text puts
  // its own "Ok" around this one.
  EXPECT_EQ(ok_value(books, calls::Einvoice{core::VoucherId{9}}), Json::parse(R"({"Ok": {"Version": "1.1"}})"));
  // Problems with a document are still a successful call: the list becomes the value under "Err",
  // and ok_value sees no error.
  books.document = std::vector<std::string>{"the buyer has no GSTIN", "no HSN on item line 1"};
  EXPECT_EQ(ok_value(books, calls::Ewaybill{core::VoucherId{9}, {}}),
            Json::parse(R"({"Err": ["the buyer has no GSTIN", "no HSN on item line 1"]})"));
}

TEST(Dispatch, TheOperationsErrorComesBackUnchanged) {
  const BooksError errors[] = {
      BooksError::conflict("Ledger \"Rent\" is being altered by ravi"),
      BooksError::not_found("voucher", 9),
      BooksError(core::ValidationError::required("name")),
      BooksError::storage("disk I/O error"),
  };
  for (const auto& e : errors) {
    FakeBooks books;
    books.fail = e;
    auto out = dispatch(books, calls::CancelVoucher{core::VoucherId{9}, "a"});
    ASSERT_FALSE(out.has_value());
    EXPECT_EQ(out.error(), e);
  }
}

TEST(Dispatch, ArgumentsReachTheBooksAsSent) {
  FakeBooks books;
  // The arguments come before the method and leave out the optional second one, which reaches the
  // books as null.
  auto call = read_call(R"({"args": {"ledger": 20}, "method": "outstanding_bills"})");
  ASSERT_TRUE(call.has_value());
  (void)dispatch(books, *call);
  EXPECT_EQ(books.log.back(), "outstanding_bills [20,null]");

  // "by" is sent before "what", yet the log below has the lock first: arguments are matched by key
  // and passed in parameter order.
  call = read_call(R"({"method": "lock", "args": {"by": "ravi@desk", "what": {"Voucher": 9}}})");
  ASSERT_TRUE(call.has_value());
  (void)dispatch(books, *call);
  EXPECT_EQ(books.log.back(), R"(lock [{"Voucher":9},"ravi@desk"])");
}

}  // namespace
}  // namespace remote
