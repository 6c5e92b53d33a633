/*
 * Checks the JSON form of report requests in both directions. A table holding one request of each
 * kind is written out and compared with its exact text, then that text is read back and compared
 * with the request. Hand-written inputs then cover what the reader tolerates and what it refuses,
 * the latter by the start of the error message. A last test treats the period on its own. The
 * tests share one sample period, kept both as a value and as text, so the two must be changed
 * together.
 */
#include "engine/report_request.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::reports {
namespace {

namespace json = core::json;
using R = ReportRequest;

// The result of `from_ymd` is dereferenced unchecked, so pass only dates that exist in the
// calendar.
core::Date day(int y, unsigned m, unsigned d) { return *core::Date::from_ymd(y, m, d); }

const Period kYear{day(2025, 4, 1), day(2026, 3, 31)};
// Must match the writer's output byte for byte, with `from` first and no spaces, because it is
// spliced into the expected texts below.
constexpr const char* kYearJson = R"({"from":"2025-04-01","to":"2026-03-31"})";

struct Form {
  ReportRequest request;
  std::string json;
};

// One request of every kind, in variant order, with its exact JSON form.
std::vector<Form> every_kind() {
  // A `std::string` rather than the bare pointer, since two character pointers cannot be joined
  // with `+`.
  const std::string p = kYearJson;
  // The position in this list is compared with the variant index, so a new kind goes at the same
  // place here as in `Variant`.
  return {
      {R::TrialBalance{kYear, true}, R"({"TrialBalance":{"period":)" + p + R"(,"detailed":true}})"},
      {R::GroupSummary{core::GroupId{4}, kYear}, R"({"GroupSummary":{"group":4,"period":)" + p + "}}"},
      {R::LedgerAccount{core::LedgerId{17}, kYear}, R"({"LedgerAccount":{"ledger":17,"period":)" + p + "}}"},
      {R::DayBook{kYear}, R"({"DayBook":{"period":)" + p + "}}"},
      {R::ProfitLoss{kYear, false}, R"({"ProfitLoss":{"period":)" + p + R"(,"detailed":false}})"},
      {R::BalanceSheet{kYear, true}, R"({"BalanceSheet":{"period":)" + p + R"(,"detailed":true}})"},
      {R::Outstanding{false, day(2026, 3, 31)}, R"({"Outstanding":{"receivable":false,"as_of":"2026-03-31"}})"},
      {R::StockSummary{kYear}, R"({"StockSummary":{"period":)" + p + "}}"},
      {R::StockItem{core::StockItemId{8}, kYear}, R"({"StockItem":{"item":8,"period":)" + p + "}}"},
      {R::Godowns{day(2025, 9, 30)}, R"({"Godowns":{"as_of":"2025-09-30"}})"},
      {R::Gstr1{kYear}, R"({"Gstr1":{"period":)" + p + "}}"},
      {R::Gstr3b{kYear}, R"({"Gstr3b":{"period":)" + p + "}}"},
      {R::CashFlow{kYear}, R"({"CashFlow":{"period":)" + p + "}}"},
      {R::FundsFlow{kYear}, R"({"FundsFlow":{"period":)" + p + "}}"},
      {R::Ratios{kYear}, R"({"Ratios":{"period":)" + p + "}}"},
      {R::AuditTrail{kYear}, R"({"AuditTrail":{"period":)" + p + "}}"},
      {R::VoucherHistory{core::VoucherId{42}}, R"({"VoucherHistory":{"voucher":42}})"},
      {R::DataCheck{}, R"("DataCheck")"},
  };
}

TEST(ReportRequestJson, EveryKindHasItsFormAndRoundTrips) {
  auto forms = every_kind();
  // Stops the test when a row is added or lost; the number has to follow the count of kinds.
  ASSERT_EQ(forms.size(), 18u);
  for (std::size_t i = 0; i < forms.size(); ++i) {
    const auto& f = forms[i];
    // Ties the table to the variant's order: row 9 is `Godowns`, so its index must be 9.
    EXPECT_EQ(f.request.v.index(), i);
    EXPECT_EQ(json::dump_compact(json::write(f.request)), f.json);
    auto back = json::read_text<ReportRequest>(f.json);
    // An assertion that ends the test, because the next lines dereference `back`.
    ASSERT_TRUE(back) << f.json << ": " << back.error().message;
    EXPECT_EQ(*back, f.request) << f.json;
    EXPECT_EQ(back->v.index(), i);
  }
}

// Unknown keys appear at both levels, `note` among the parameters and `x` inside the period, and
// both objects have their known keys swapped.
TEST(ReportRequestJson, ReadsKeysInAnyOrderAndIgnoresUnknownOnes) {
  auto r = json::read_text<ReportRequest>(
      R"({"TrialBalance":{"note":1,"detailed":false,"period":{"to":"2026-03-31","x":null,"from":"2025-04-01"}}})");
  ASSERT_TRUE(r) << r.error().message;
  EXPECT_EQ(*r, ReportRequest(R::TrialBalance{kYear, false}));

  auto dc = json::read_text<ReportRequest>(R"({"DataCheck":null})");
  ASSERT_TRUE(dc) << dc.error().message;
  EXPECT_TRUE(std::holds_alternative<R::DataCheck>(dc->v));
}

TEST(ReportRequestJson, RefusesMalformedRequests) {
  struct Bad {
    const char* text;
    const char* message;  // the start of the message
  };
  // Nearly every case breaks one rule in otherwise well-formed JSON, so the message shows which
  // check fired. For example, 2026-02-29 has the right shape but 2026 is no leap year, while
  // `2025-4-1` lacks the padding zeros.
  const Bad bad[] = {
      {R"("datacheck")", "unknown variant `datacheck`, expected one of `TrialBalance`"},
      {R"({"Trialbalance":{}})", "unknown variant `Trialbalance`"},
      {R"("TrialBalance")", "invalid type: unit variant"},
      {R"({"DataCheck":{}})", "invalid type: map, expected unit variant `DataCheck`"},
      {R"({"DayBook":null})", "invalid type: null"},
      {R"({"DayBook":{}})", "missing field `period`"},
      {R"({"TrialBalance":{"period":{"from":"2025-04-01","to":"2026-03-31"}}})", "missing field `detailed`"},
      {R"({"TrialBalance":{"period":{"from":"2025-04-01","to":"2026-03-31"},"detailed":"yes"}})",
       "invalid type: string"},
      {R"({"TrialBalance":{"period":{"from":"2025-04-01","to":"2026-03-31"},"detailed":0}})", "invalid type: integer"},
      {R"({"DayBook":{"period":{"from":"2025-04-01"}}})", "missing field `to`"},
      {R"({"DayBook":{"period":{"from":"2025-4-1","to":"2026-03-31"}}})", "invalid date `2025-4-1`"},
      {R"({"DayBook":{"period":{"from":"2026-02-29","to":"2026-03-31"}}})", "invalid date"},
      {R"({"GroupSummary":{"group":"4","period":{"from":"2025-04-01","to":"2026-03-31"}}})", "invalid type: string"},
      {R"({"LedgerAccount":{"ledger":1.5,"period":{"from":"2025-04-01","to":"2026-03-31"}}})",
       "invalid type: floating point"},
      {R"({"StockItem":{"period":{"from":"2025-04-01","to":"2026-03-31"}}})", "missing field `item`"},
      {R"({"Outstanding":{"as_of":"2026-03-31"}})", "missing field `receivable`"},
      {R"({"Godowns":{"as_of":20260331}})", "invalid type: integer"},
      {R"({"VoucherHistory":{"voucher":18446744073709551615}})", "invalid value"},
      {R"({"DayBook":{"period":{"from":"2025-04-01","to":"2026-03-31"}},"Ratios":{}})",
       "invalid length: map of 2 keys"},
      {R"(17)", "invalid type: integer"},
      {R"({"DayBook":{"period":{"from":"2025-04-01","from":"2025-04-02","to":"2026-03-31"}}})",
       "duplicate field `from`"},
  };
  for (const auto& b : bad) {
    auto res = json::read_text<ReportRequest>(b.text);
    ASSERT_FALSE(res) << b.text;
    // `rfind` with position 0 can match only at the start, so this is a prefix test: the rest of a
    // message, such as the remaining kind names, may change without failing it.
    EXPECT_EQ(res.error().message.rfind(b.message, 0), 0u) << b.text << " gave " << res.error().message;
  }
}

TEST(ReportRequestJson, PeriodForm) {
  EXPECT_EQ(json::dump_compact(json::write(kYear)), kYearJson);
  EXPECT_EQ(*json::read_text<Period>(kYearJson), kYear);
  // The reader does not judge the order of the days; the store refuses such a request.
  auto reversed = json::read_text<Period>(R"({"from":"2026-03-31","to":"2025-04-01"})");
  ASSERT_TRUE(reversed);
  // Shows that the days are kept as written and not swapped into order.
  EXPECT_GT(reversed->from, reversed->to);
}

}  // namespace
}  // namespace engine::reports
