/*
 * Checks with GoogleTest that remote calls keep their meaning between records, JSON values and
 * request bodies. The encoding tests turn records into calls and look at the JSON they give. The
 * reader tests feed hand-written bodies to `read_call` and look either at the decoded call, mostly
 * by encoding it again, or at the fault's kind and a fragment of its message. The last test then
 * takes `read_call` as the reference for `take_call` over good and bad bodies. `sample_calls` must
 * hold one call per operation in list order, since the round trip pairs samples with `kMethods` by
 * index.
 */
#include "remote/call.hpp"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "remote/fake_books_test.hpp"

namespace remote {
namespace {

using core::json::Json;
using testing::sample_calls;

// Taking a `Call` lets a test pass a bare record such as `calls::Company{}`, which converts
// through the constructor template.
Json encoded(const Call& c) { return encode(c); }

// The operations, counted from their list.
#define QV_COUNT_(...) +1
// QV_BOOKS_OPERATIONS expanded: one "+1" per operation of the list.
constexpr std::size_t kListed = 0 QV_BOOKS_OPERATIONS(QV_COUNT_);
#undef QV_COUNT_

// The call a body reads as, or the fault's kind and message.
std::expected<Call, CallError> read(std::string_view body) { return read_call(body); }

// The message need only contain `in_message`, so a case can name the part that matters and leave
// the rest of the wording free. The body goes into the failure text because many cases share this
// helper.
void expect_fault(std::string_view body, CallError::Kind kind, std::string_view in_message) {
  auto r = read(body);
  // Must come before `r.error()`, which has no defined result on a call that was read. The
  // assertion leaves this helper only, so the caller's loop goes on with its next case.
  ASSERT_FALSE(r.has_value()) << body;
  EXPECT_EQ(r.error().kind, kind) << body << ": " << r.error().message;
  EXPECT_NE(r.error().message.find(in_message), std::string::npos)
      << body << ": \"" << r.error().message << "\" lacks \"" << in_message << "\"";
}

// Shorthand for the commonest expectation: the body is JSON, but no valid call.
void expect_data(std::string_view body, std::string_view in_message) {
  expect_fault(body, CallError::Kind::Data, in_message);
}

// Index `i` ties three orders together: the samples, the variant's alternatives and `kMethods`. A
// sample out of place fails here even if its own round trip works.
TEST(CallCodec, EveryMethodRoundTripsThroughTheIndentedBody) {
  auto calls = sample_calls();
  ASSERT_EQ(calls.size(), kMethods.size());
  // Collects distinct names, to be counted after the loop.
  std::set<std::string_view> seen;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call& call = calls[i];
    EXPECT_EQ(call.v.index(), i);
    EXPECT_EQ(call.method(), kMethods[i]);
    seen.insert(call.method());

    const std::string body = write_call(call);
    auto back = read_call(body);
    // The streamed `back.error()` is evaluated only when the assertion fails, so it is not touched
    // on a call that was read.
    ASSERT_TRUE(back.has_value()) << call.method() << ": " << back.error().message << "\n" << body;
    EXPECT_EQ(back->method(), call.method());
    // `Call` declares no equality, so two calls are compared through their JSON forms.
    EXPECT_EQ(encoded(*back), encoded(call)) << body;
  }
  // The comparisons by index would still pass if two entries of `kMethods` had the same name; the
  // set would then be smaller than the count taken from the operation list.
  EXPECT_EQ(seen.size(), kListed);
}

// Pins the exact text, line breaks and blanks included. An id such as `VoucherId{9}` is written as
// the bare number 9, and an empty argument object stays on one line as `{}`.
TEST(CallCodec, ArgumentsAreWrittenInParameterOrderAndEmptyArgsAsAnEmptyObject) {
  EXPECT_EQ(write_call(calls::Company{}), "{\n  \"method\": \"company\",\n  \"args\": {}\n}");
  EXPECT_EQ(write_call(calls::Voucher{core::VoucherId{9}}),
            "{\n  \"method\": \"voucher\",\n  \"args\": {\n    \"id\": 9\n  }\n}");

  // This record can tell parameter order from alphabetical order: sorted keys would come out as
  // by, draft, id, and "args" would stand before "method".
  Json amend = encoded(calls::AmendVoucher{core::VoucherId{9}, testing::sample_draft(), "asha"});
  std::vector<std::string> keys;
  for (const auto& [k, v] : amend["args"].items()) keys.push_back(k);
  EXPECT_EQ(keys, (std::vector<std::string>{"id", "draft", "by"}));
  EXPECT_EQ(amend.begin().key(), "method");

  // An empty optional is still written, as an explicit null, so the key is present on the wire.
  Json bills = encoded(calls::OutstandingBills{core::LedgerId{20}, std::nullopt});
  EXPECT_EQ(bills["args"], Json::parse(R"({"ledger": 20, "except": null})"));
}

// An alternative without data is written as its bare name, such as "Company". One with data
// becomes an object with the name as its single key, such as {"Ledger": 7}.
TEST(CallCodec, LocksReportsAndDecimalsTakeTheirRecordForms) {
  EXPECT_EQ(encoded(calls::Lock{engine::Lock::Company{}, "a"})["args"]["what"], Json("Company"));
  EXPECT_EQ(encoded(calls::Lock{engine::Lock::Ledger{core::LedgerId{7}}, "a"})["args"]["what"],
            Json::parse(R"({"Ledger": 7})"));
  EXPECT_EQ(encoded(calls::Report{engine::reports::ReportRequest::DataCheck{}})["args"]["request"], Json("DataCheck"));
  EXPECT_EQ(
      encoded(calls::Report{
          engine::reports::ReportRequest::TrialBalance{testing::sample_period(), false}})["args"]["request"],
      Json::parse(R"({"TrialBalance": {"period": {"from": "2025-04-01", "to": "2026-03-31"}, "detailed": false}})"));
  // Amounts inside records travel as decimal text, never as JSON numbers.
  Json post = encoded(calls::PostVoucher{testing::sample_draft(), "a"});
  EXPECT_TRUE(post["args"]["draft"]["entries"][1]["amount"].is_string());
}

TEST(CallReader, AcceptsAnyMemberOrderExtraKeysAndTheArrayForm) {
  // The five spellings below must all encode back to this one value. They vary the member order,
  // add unknown keys outside and inside "args", use the array form, and put white space around the
  // value.
  const Json plain = encoded(calls::OutstandingBills{core::LedgerId{20}, core::VoucherId{9}});
  for (
      std::string_view body : {
          R"({"method": "outstanding_bills", "args": {"ledger": 20, "except": 9}})",
          R"({"args": {"except": 9, "ledger": 20}, "method": "outstanding_bills"})",
          R"({"note": [1, {"x": 2}], "args": {"ledger": 20, "extra": true, "except": 9}, "method": "outstanding_bills", "tail": null})",
          R"(["outstanding_bills", {"ledger": 20, "except": 9}])",
          "\n\t {\"method\":\"outstanding_bills\",\"args\":{\"ledger\":20,\"except\":9}}  \r\n",
      }) {
    auto r = read(body);
    ASSERT_TRUE(r.has_value()) << body << ": " << r.error().message;
    EXPECT_EQ(encoded(*r), plain) << body;
  }
}

// Covers both sides of the rule: leaving out "except" equals sending null, while leaving out
// another argument is a fault that names the missing key.
TEST(CallReader, AnAbsentExceptIsNoneAndEveryOtherArgumentIsRequired) {
  auto absent = read(R"({"method": "outstanding_bills", "args": {"ledger": 20}})");
  auto null = read(R"({"method": "outstanding_bills", "args": {"ledger": 20, "except": null}})");
  ASSERT_TRUE(absent && null);
  EXPECT_EQ(encoded(*absent), encoded(*null));
  // Equal encodings alone would also hold if both bodies were read as the same wrong value, so
  // this pins the absent one to an empty optional.
  EXPECT_FALSE(std::get<calls::OutstandingBills>(absent->v).except.has_value());

  // The optional argument does not stand in for the required one: "except" is given here, yet the
  // fault names `ledger`.
  expect_data(R"({"method": "outstanding_bills", "args": {"except": 3}})", "missing field `ledger`");
  expect_data(R"({"method": "stock_on_hand", "args": {"item": 1, "as_of": "2025-04-01"}})", "missing field `godown`");
  expect_data(R"({"method": "lock", "args": {"what": "Company"}})", "missing field `by`");
}

// An operation without parameters still needs its "args", and an empty array or null does not
// count as an empty object. The array form is held to the same rule, as its second element is the
// "args" value.
TEST(CallReader, CompanyNeedsArgsAsAnObject) {
  auto ok = read(R"({"method": "company", "args": {}})");
  ASSERT_TRUE(ok.has_value());
  EXPECT_EQ(ok->method(), "company");

  expect_data(R"({"method": "company"})", "missing field `args`");
  expect_data(R"({"method": "company", "args": []})", "invalid type: sequence");
  expect_data(R"({"method": "company", "args": null})", "`company`");
  expect_data(R"({"method": "company", "args": "x"})", "invalid type: string");
  expect_data(R"({"method": "company", "args": 5})", "invalid type: integer");
  expect_data(R"(["company", null])", "invalid type: null");
}

TEST(CallReader, RefusesCallsThatAreJsonButNoCall) {
  struct Case {
    const char* body;
    const char* names;
  };
  // Some cases hold two faults and so fix which is reported: `{}` lacks both members but names
  // `method`, and an unknown method wins over an "args" of the wrong type even where "args" comes
  // first. Array bodies must have exactly two elements, so lengths 0, 1 and 3 are refused. A fault
  // in a value is prefixed with the argument's key, as for month 13 in `from`.
  const Case cases[] = {
      {R"({})", "missing field `method`"},
      {R"({"args": {}})", "missing field `method`"},
      {R"({"method": "Company", "args": {}})", "unknown variant `Company`, expected one of `company`, `alter_company`"},
      {R"({"method": "rebuild_balance", "args": {"by": "a"}})", "unknown variant `rebuild_balance`"},
      {R"({"method": 5, "args": {}})", "invalid type: integer `5`, expected a method name"},
      {R"({"args": [], "method": "nope"})", "unknown variant `nope`"},
      {R"({"method": "company", "args": {}, "method": "groups"})", "duplicate field `method`"},
      {R"({"method": "company", "args": {}, "args": {}})", "duplicate field `args`"},
      {R"({"method": "voucher", "args": {"id": 1, "id": 2}})", "duplicate field `id`"},
      {R"("company")", "invalid type: string"},
      {R"(42)", "invalid type: integer"},
      {R"(null)", "invalid type: null"},
      {R"(["company"])", "invalid length 1"},
      {R"([])", "invalid length 0"},
      {R"(["company", {}, 3])", "invalid length 3"},
      {R"([7, {}])", "expected a method name"},
      {R"({"method": "voucher", "args": {"id": "9"}})", "argument `id`: invalid type: string"},
      {R"({"method": "voucher", "args": {"id": 1.5}})", "argument `id`"},
      {R"({"method": "vouchers_between", "args": {"from": "2025-13-01", "to": "2025-04-30"}})", "argument `from`"},
      {R"({"method": "lock", "args": {"what": "Everything", "by": "a"}})", "argument `what`"},
      {R"({"method": "create_cost_category", "args": {"name": 3, "by": "a"}})", "argument `name`"},
      {R"({"method": "post_vouchers", "args": {"drafts": {}, "by": "a"}})", "argument `drafts`"},
  };
  for (const auto& c : cases) expect_data(c.body, c.names);
}

// Nothing but white space, an unclosed object, text after a complete call, single quotes and a
// byte that is not valid UTF-8 (0xff) all count as broken JSON, even where the part before the
// break would read as a call.
TEST(CallReader, ABodyThatIsNotOneJsonValueIsASyntaxFault) {
  for (std::string_view body : {
           "",
           "   ",
           "{",
           R"({"method": "company", "args": {}} {})",
           R"({"method": "company", "args": {}} x)",
           R"({"method": 'company'})",
           "{\"method\": \"caf\xff\", \"args\": {}}",
           // A repeated key followed by broken syntax is still broken syntax.
           R"({"method": "company", "method": "groups", "args": {)",
       }) {
    auto r = read(body);
    ASSERT_FALSE(r.has_value()) << body;
    EXPECT_EQ(r.error().kind, CallError::Kind::Syntax) << body << ": " << r.error().message;
  }
}

// What the reader builds of a body: only the method and the arguments the
// method takes. Everything else is checked for syntax and passed over, so it
// may hold what a call could not (a repeated key); a body that cannot be a
// call is refused from its first byte or its first element.
TEST(CallReader, WhatTheCallDoesNotReadIsCheckedForSyntaxOnly) {
  // The repeated key "a" would be a fault in a member the call reads. Here it sits in skipped
  // members, at the top level and inside "args", so the call must still be read.
  for (std::string_view body : {
           R"({"method": "company", "args": {}, "padding": {"a": 1, "a": 2}})",
           R"({"padding": [[], [[]], {"x": [1, 2]}], "args": {}, "method": "company"})",
           R"({"method": "company", "args": {"unread": {"a": 1, "a": 2}, "also": [[], []]}})",
           R"(["company", {"unread": [[], []]}])",
       }) {
    auto r = read(body);
    ASSERT_TRUE(r.has_value()) << body << ": " << r.error().message;
    EXPECT_EQ(r->method(), "company");
  }
  // Carries the kind per case, because this table mixes `Syntax` and `Data` faults.
  struct Case {
    const char* body;
    CallError::Kind kind;
    const char* names;
  };
  // Skipped members must still parse, so a stray bracket in "padding" or "unread" is a `Syntax`
  // fault. The two large numbers fail differently: 1e400 exceeds the largest double, about
  // 1.8e308, and is reported as an overflow, while the 30-digit integer, about 1.2e29, fits a
  // double and is refused only as a value for `id`.
  const Case cases[] = {
      {R"({"method": "company", "args": {}, "padding": [1, }})", CallError::Kind::Syntax, ""},
      {R"({"args": {"unread": [}, "method": "company"})", CallError::Kind::Syntax, ""},
      {R"(["company", {"unread": [[], []]}, ])", CallError::Kind::Syntax, ""},
      {R"({"method": "voucher", "args": {"id": 1, "unread": 2, "id": 2}})", CallError::Kind::Data,
       "duplicate field `id`"},
      // Refused at once: the rest is never read, broken or not.
      {R"(xyz)", CallError::Kind::Data, "expected a call"},
      {R"(  true {)", CallError::Kind::Data, "invalid type: boolean"},
      {R"([5, {)", CallError::Kind::Data, "expected a method name"},
      {R"([[], [], [)", CallError::Kind::Data, "expected a method name"},
      // A number beyond a double is well-formed JSON: a fault of the call.
      {R"({"method": "voucher", "args": {"id": 1e400}})", CallError::Kind::Data, "number overflow"},
      {R"({"method": "voucher", "args": {"id": 123456789012345678901234567890}})", CallError::Kind::Data,
       "argument `id`"},
      // A list of what is no record fails at its first element.
      {R"({"method": "post_vouchers", "args": {"drafts": [[], [[]], 3], "by": "a"}})", CallError::Kind::Data,
       "argument `drafts`: invalid type: sequence"},
      {R"({"args": {"by": "a", "drafts": ["x", {}]}, "method": "post_vouchers"})", CallError::Kind::Data,
       "argument `drafts`: invalid type: string"},
  };
  for (const auto& c : cases) expect_fault(c.body, c.kind, c.names);
}

// The same holds inside a record argument and inside each record of a list
// argument: a member the record does not read is checked for syntax only,
// and the call is the one read without it. Members the record reads but
// does not always write (party, inventory, bills) are still read.
TEST(CallReader, WhatARecordDoesNotReadIsCheckedForSyntaxOnly) {
  // The members of a draft without the enclosing braces, so that other members can be joined on
  // before or after them with a comma.
  const std::string draft =
      R"("voucher_type": 2, "date": "2025-04-05", "manual_number": null, "reference": "R", "narration": "N",)"
      R"( "status": "Posted", "party": 7, "inventory": [], "entries": [{"ledger": 7, "amount": "5.00",)"
      R"( "bills": [{"kind": "OnAccount", "name": "", "amount": "5.00"}]}, {"ledger": 1, "amount": "-5.00"}])";
  // Holds the repeated key "x", which would be refused if this member were built instead of
  // skipped.
  const std::string unread = R"("padding": [[], [[]], {"x": 1, "x": 2}])";
  auto plain = read(R"({"method": "post_voucher", "args": {"draft": {)" + draft + R"(}, "by": "a"}})");
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  // Puts the unread member first and last in the record, with "args" after and before "method",
  // and in the array form.
  for (const std::string& body : {
           R"({"method": "post_voucher", "args": {"draft": {)" + unread + ", " + draft + R"(}, "by": "a"}})",
           R"({"args": {"by": "a", "draft": {)" + draft + ", " + unread + R"(}}, "method": "post_voucher"})",
           R"(["post_voucher", {"draft": {)" + draft + ", " + unread + R"(}, "by": "a"}])",
       }) {
    auto r = read(body);
    ASSERT_TRUE(r.has_value()) << body << ": " << r.error().message;
    EXPECT_EQ(std::get<calls::PostVoucher>(r->v).draft, std::get<calls::PostVoucher>(plain->v).draft) << body;
  }
  // The first record ends with the unread member and the second begins with one, so two skipped
  // members meet at the boundary between list elements. Skipping too much or too little would
  // spoil the neighbouring record.
  auto batch = read(R"({"method": "post_vouchers", "args": {"drafts": [{)" + draft + ", " + unread + "}, {" + unread +
                    ", " + draft + R"(}], "by": "a"}})");
  ASSERT_TRUE(batch.has_value()) << batch.error().message;
  const auto& drafts = std::get<calls::PostVouchers>(batch->v).drafts;
  // Stops the test before `drafts[0]` and `drafts[1]` are used on a shorter list.
  ASSERT_EQ(drafts.size(), 2u);
  EXPECT_EQ(drafts[0], std::get<calls::PostVoucher>(plain->v).draft);
  EXPECT_EQ(drafts[1], std::get<calls::PostVoucher>(plain->v).draft);
  // Comparing with `plain` cannot show a member that both readings lose. These two lines check
  // against the text itself: party 7, and one bill on the first entry.
  EXPECT_EQ(drafts[0].party, core::LedgerId{7});
  EXPECT_EQ(drafts[0].entries[0].bills.size(), 1u);

  // `body` owns its text because these bodies are joined at run time; a plain pointer would
  // outlive the temporary string it came from.
  struct Case {
    std::string body;
    CallError::Kind kind;
    const char* names;
  };
  // In the last case "party": 1 is placed before the draft's own "party": 7, so the key repeats in
  // a member the record reads and the call is refused.
  const Case cases[] = {
      {R"({"method": "post_voucher", "args": {"draft": {"padding": [1, }, )" + draft + R"(}, "by": "a"}})",
       CallError::Kind::Syntax, ""},
      {R"({"method": "post_vouchers", "args": {"drafts": [{)" + draft + R"(, "padding": [}], "by": "a"}})",
       CallError::Kind::Syntax, ""},
      // A member the record reads is built and checked as before.
      {R"({"method": "post_voucher", "args": {"draft": {"party": 1, )" + draft + R"(}, "by": "a"}})",
       CallError::Kind::Data, "duplicate field `party`"},
  };
  for (const auto& c : cases) expect_fault(c.body, c.kind, c.names);
}

}  // namespace
}  // namespace remote

namespace remote {
namespace {

// take_call reads every body as read_call does, the faults included; only
// its memory differs (lists decoded while the body is parsed).
TEST(CallReader, TakingABodyReadsItAsReadingItDoes) {
  // Starts with a valid body for each sample call, then adds bodies aimed at the list argument,
  // where the two readers work differently.
  std::vector<std::string> bodies;
  for (const Call& call : sample_calls()) bodies.push_back(write_call(call));

  const Json draft = core::json::write(testing::sample_draft());
  // Wraps any value as the "drafts" argument, so the same envelope serves good lists, bad elements
  // and an empty list.
  auto batch = [&](Json drafts) {
    return Json{{"method", "post_vouchers"}, {"args", {{"drafts", std::move(drafts)}, {"by", "asha"}}}};
  };
  // Still a well-formed draft object, but month 13 and day 40 are no date, so the fault appears
  // only when the record is decoded.
  Json bad = draft;
  bad["date"] = "2025-13-40";
  // Sets "args" before "method", so the list is met before the operation that says how to decode
  // it is known.
  Json args_first = Json::object();
  args_first["args"] = {{"drafts", Json::array({draft, draft})}, {"by", "asha"}};
  args_first["method"] = "post_vouchers";
  // A bad element stands first, in the middle or last, because list elements are decoded as they
  // complete and the fault can come before or after good ones. The remaining values give a single
  // object where a list belongs, put "by" ahead of "drafts", or leave "by" out.
  for (const Json& j :
       {batch(Json::array({draft, draft, draft})), batch(Json::array()), batch(Json::array({draft, 5})),
        batch(Json::array({5, draft})), batch(Json::array({draft, bad, draft})), batch(Json::array({bad, draft})),
        batch(Json::array({draft, Json::array({1})})), batch(Json::array({draft, nullptr})), args_first,
        Json{{"method", "post_vouchers"}, {"args", {{"drafts", draft}, {"by", "asha"}}}},
        Json{{"method", "post_vouchers"}, {"args", {{"by", "asha"}, {"drafts", Json::array({bad})}}}},
        Json{{"method", "post_vouchers"}, {"args", {{"drafts", Json::array({draft})}}}}})
    bodies.push_back(j.dump());
  const std::string one = batch(Json::array({draft})).dump();
  bodies.push_back(one.substr(0, one.size() / 2));  // cut short
  // The length 2 is needed: without it the string would end at the NUL and nothing would be
  // appended.
  bodies.push_back(one + std::string("\0x", 2));    // a NUL after the value
  bodies.push_back(R"({"method": "post_vouchers", "args": {"drafts": [{"a": 1, "a": 2}], "by": "x"}})");
  bodies.push_back(R"(["post_vouchers", {"drafts": [], "by": "x"}])");

  for (const std::string& body : bodies) {
    auto read = read_call(body);
    // `take_call` empties its argument, so it gets a copy and `body` stays whole for the failure
    // messages.
    std::string taken = body;
    auto took = take_call(taken);
    // Checked before looking at the outcome, so the text must be gone after a fault as well as
    // after a success.
    EXPECT_TRUE(taken.empty());
    // Both readers must agree on success before either result is opened, since the branches below
    // use `*took` or `took.error()` on the strength of `read` alone.
    ASSERT_EQ(took.has_value(), read.has_value()) << body << "\n"
                                                  << (read ? std::string() : read.error().message) << "\n"
                                                  << (took ? std::string() : took.error().message);
    if (read) {
      EXPECT_EQ(encoded(*took), encoded(*read)) << body;
    } else {
      // Faults must match exactly in kind and full message, so a caller can swap one reader for
      // the other without changing its answers.
      EXPECT_EQ(took.error().kind, read.error().kind) << body;
      EXPECT_EQ(took.error().message, read.error().message) << body;
    }
  }
}

}  // namespace
}  // namespace remote
