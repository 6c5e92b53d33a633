/*
 * Checks the recomputed daily totals, their comparison with a stored table and the JSON forms of
 * both results. The first group builds vouchers with `line` and `voucher` and runs them through
 * `daily_deltas`, by way of `deltas` where success is expected and directly where an error is. The
 * `compare` tests write their tables by hand, so they do not depend on the recomputation. The JSON
 * tests fix the exact text, the round trip and what a reader refuses. The two date constants are
 * the only values shared between tests.
 */
#include "engine/balances.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "core/json.hpp"

namespace engine::balances {
namespace {

using core::Date;
using core::Decimal;
using core::LedgerId;
using core::json::Json;
using core::voucher::BaseKind;
using core::voucher::Entry;
using core::voucher::Status;
using core::voucher::Voucher;

// Two consecutive days, so that a ledger can have rows that differ by date alone.
const Date kApr5 = *Date::from_ymd(2026, 4, 5);
const Date kApr6 = *Date::from_ymd(2026, 4, 6);

// Amounts in paise to keep the tables readable.
Entry line(int64_t ledger, int64_t paise) { return Entry{LedgerId{ledger}, Decimal(paise, 2), {}, {}}; }

// Posted unless a test says otherwise. The vouchers all get the id 1, which does no harm because
// `daily_deltas` does not look at ids, and the entries need not balance.
KindedVoucher voucher(BaseKind kind, Date date, std::vector<Entry> entries, Status status = Status::Posted) {
  Voucher v;
  v.id = core::VoucherId{1};
  v.draft.date = date;
  v.draft.status = status;
  v.draft.entries = std::move(entries);
  return {std::move(v), kind};
}

// The error text is evaluated only when the check fails, which is when there is an error to read.
// The test then goes on with an empty table.
Table deltas(const std::vector<KindedVoucher>& vs) {
  auto t = daily_deltas(vs);
  EXPECT_TRUE(t.has_value()) << t.error().text();
  return t.value_or(Table{});
}

TEST(DailyDeltas, PaymentGivesOneKeyPerLedger) {
  const auto t = deltas({voucher(BaseKind::Payment, kApr5, {line(7, 10000), line(3, -10000)})});
  // The credit of ledger 3 is stored as the positive magnitude 10000, not as -10000.
  const Table want{{{LedgerId{3}, kApr5}, Day{0, 10000}}, {{LedgerId{7}, kApr5}, Day{10000, 0}}};
  EXPECT_EQ(t, want);
}

TEST(DailyDeltas, DebitsAndCreditsOfOneDayStayApart) {
  const auto t = deltas({voucher(BaseKind::Journal, kApr5, {line(7, 5000), line(7, -2000), line(8, -3000)}),
                         voucher(BaseKind::Receipt, kApr5, {line(7, 100), line(9, -100)}),
                         voucher(BaseKind::Receipt, kApr6, {line(7, 1), line(9, -1)})});
  // Debit 5000 + 100 = 5100 comes from two vouchers of different kinds, and credit 2000 stands
  // beside it; netting would give 3100.
  EXPECT_EQ(t.at({LedgerId{7}, kApr5}), (Day{5100, 2000}));
  EXPECT_EQ(t.at({LedgerId{7}, kApr6}), (Day{1, 0}));
  // Ledgers 7, 8 and 9 on the first day, 7 and 9 on the second.
  EXPECT_EQ(t.size(), 5u);
}

TEST(DailyDeltas, OnlyPostedVouchersOfTheEightMoneyKindsCount) {
  const std::vector<Entry> lines{line(1, 500), line(2, -500)};
  std::vector<KindedVoucher> ignored;
  for (BaseKind k : core::voucher::all_base_kinds())
    if (k > BaseKind::DebitNote) ignored.push_back(voucher(k, kApr5, lines));
  // Kinds that do move money are used here, so the status alone must keep these vouchers out.
  for (BaseKind k : {BaseKind::Contra, BaseKind::Sales, BaseKind::DebitNote}) {
    ignored.push_back(voucher(k, kApr5, lines, Status::Optional));
    ignored.push_back(voucher(k, kApr5, lines, Status::Cancelled));
  }
  EXPECT_TRUE(deltas(ignored).empty());

  std::size_t counted = 0;
  for (BaseKind k : core::voucher::all_base_kinds()) {
    if (k > BaseKind::DebitNote) break;
    // A kind counts when its voucher gives two rows, one per ledger. The `break` above relies on
    // the list of kinds running in enum order.
    counted += deltas({voucher(k, kApr5, lines)}).size() == 2 ? 1 : 0;
  }
  EXPECT_EQ(counted, 8u);
}

TEST(DailyDeltas, ZeroAmountsCreateNoKey) {
  const auto t = deltas({voucher(BaseKind::Journal, kApr5, {line(1, 0), line(2, 700), line(3, -700)}),
                         voucher(BaseKind::Journal, kApr6, {line(2, 0), line(3, 0)})});
  EXPECT_EQ(t.count({LedgerId{1}, kApr5}), 0u);
  EXPECT_EQ(t.count({LedgerId{2}, kApr6}), 0u);
  // Ledgers 2 and 3 on the first day remain; the second voucher, all zeros, leaves nothing.
  EXPECT_EQ(t.size(), 2u);
}

TEST(DailyDeltas, SubPaiseAmountFailsWithoutPartialTable) {
  std::vector<KindedVoucher> vs{voucher(BaseKind::Payment, kApr5, {line(7, 100), line(3, -100)}),
                                voucher(BaseKind::Payment, kApr6, {line(7, 100), line(3, -100)})};
  // 1001 at three decimals is 1.001, a tenth of a paisa too much. It sits in the second voucher,
  // so the first has already added its rows when the error comes, and the caller must still get no
  // table.
  vs[1].first.draft.entries[0].amount = Decimal(1001, 3);
  const auto t = daily_deltas(vs);
  ASSERT_FALSE(t.has_value());
  EXPECT_EQ(t.error(), core::money::MoneyError::sub_paise(Decimal(1001, 3)));
}

TEST(DailyDeltas, TrailingZeroDecimalsAreWholePaise) {
  // 12300 at four decimals is 1.2300, which is 123 whole paise: the value decides, not the number
  // of decimals.
  auto v = voucher(BaseKind::Journal, kApr5, {Entry{LedgerId{1}, Decimal(12300, 4), {}, {}}, line(2, -123)});
  const auto t = deltas({v});
  EXPECT_EQ(t.at({LedgerId{1}, kApr5}), (Day{123, 0}));
}

TEST(DailyDeltas, DayTotalBeyond64BitsIsAnOverflowNotAWrap) {
  // Ten below the maximum, so adding 11 passes it by one. The exact total is then
  // 9223372036854775808 paise, or 92233720368547758.08 rupees, which the error must carry.
  const int64_t big = std::numeric_limits<int64_t>::max() - 10;
  const auto t =
      daily_deltas(std::vector<KindedVoucher>{voucher(BaseKind::Journal, kApr5, {line(1, big), line(2, -big)}),
                                              voucher(BaseKind::Journal, kApr5, {line(1, 11), line(2, -11)})});
  ASSERT_FALSE(t.has_value());
  EXPECT_TRUE(t.error().is_overflow());
  EXPECT_EQ(t.error().amount(), *Decimal::parse("92233720368547758.08"));

  // The least paise count converts, but its magnitude is not a 64-bit count.
  auto least = voucher(BaseKind::Journal, kApr5, {line(1, 1), line(2, 1)});
  least.first.draft.entries[1].amount = *Decimal::parse("-92233720368547758.08");
  const auto l = daily_deltas(std::vector<KindedVoucher>{least});
  ASSERT_FALSE(l.has_value());
  EXPECT_TRUE(l.error().is_overflow());
}

TEST(Compare, EqualTablesGiveNothing) {
  const Table t{{{LedgerId{3}, kApr5}, Day{0, 10000}}, {{LedgerId{7}, kApr5}, Day{10000, 0}}};
  EXPECT_TRUE(compare(t, t).empty());
  EXPECT_TRUE(compare(Table{}, Table{}).empty());
}

TEST(Compare, MissingKeysReadAsZeroDays) {
  const Table stored{{{LedgerId{3}, kApr5}, Day{0, 10000}}, {{LedgerId{4}, kApr5}, Day{0, 0}}};
  const Table recomputed{{{LedgerId{7}, kApr5}, Day{10000, 0}}};
  const auto m = compare(stored, recomputed);
  // Ledger 4's stored zero row equals the missing recomputed side.
  const std::vector<Mismatch> want{{LedgerId{3}, kApr5, Day{0, 10000}, Day{}},
                                   {LedgerId{7}, kApr5, Day{}, Day{10000, 0}}};
  EXPECT_EQ(m, want);
}

TEST(Compare, OrderedByLedgerThenDateOneEntryPerKey) {
  Table stored, recomputed;
  // Ledgers and dates are inserted out of order, so the order of the result has to come from the
  // tables. Debits agree and credits differ, 0 against 2 and 1 against 3.
  for (int64_t l : {9, 2, 5}) {
    stored[{LedgerId{l}, kApr6}] = Day{l, 0};
    stored[{LedgerId{l}, kApr5}] = Day{l, 1};
    recomputed[{LedgerId{l}, kApr6}] = Day{l, 2};
    recomputed[{LedgerId{l}, kApr5}] = Day{l, 3};
  }
  recomputed[{LedgerId{5}, kApr6}] = Day{5, 0};  // agrees with the stored row
  const auto m = compare(stored, recomputed);
  std::vector<std::pair<int64_t, Date>> keys;
  for (const auto& x : m) keys.emplace_back(x.ledger.value(), x.date);
  // Six keys less the one made to agree, ledger 5 on the second day.
  const std::vector<std::pair<int64_t, Date>> want{{2, kApr5}, {2, kApr6}, {5, kApr5}, {9, kApr5}, {9, kApr6}};
  EXPECT_EQ(keys, want);
  // Both sides are checked, so that swapping stored and recomputed would show.
  EXPECT_EQ(m[0].materialized, (Day{2, 1}));
  EXPECT_EQ(m[0].recomputed, (Day{2, 3}));
}

TEST(Compare, DebitAloneOrCreditAloneDiffering) {
  const Table stored{{{LedgerId{1}, kApr5}, Day{5, 5}}, {{LedgerId{2}, kApr5}, Day{5, 5}}};
  const Table recomputed{{{LedgerId{1}, kApr5}, Day{6, 5}}, {{LedgerId{2}, kApr5}, Day{5, 4}}};
  // Ledger 1 differs in its debit (5 against 6), ledger 2 in its credit (5 against 4).
  EXPECT_EQ(compare(stored, recomputed).size(), 2u);
}

TEST(BalancesJson, DayAndMismatchForms) {
  // `daily_deltas` adds up magnitudes and so gives no negative credit; the -3 shows that the JSON
  // form keeps a sign as it is. `what` is empty, so the expected text has no such key.
  const Mismatch m{LedgerId{7}, kApr5, Day{10000, 0}, Day{0, -3}};
  EXPECT_EQ(core::json::dump_compact(core::json::write(m)),
            R"({"ledger":7,"date":"2026-04-05","materialized":{"debit":10000,"credit":0},)"
            R"("recomputed":{"debit":0,"credit":-3}})");
  const auto back = core::json::read<Mismatch>(core::json::write(m));
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, m);

  // Keys may come in any order, and the unknown "note" is ignored.
  const auto any_order = core::json::read_text<Day>(R"({"credit": 2, "note": "x", "debit": 1})");
  ASSERT_TRUE(any_order.has_value());
  EXPECT_EQ(*any_order, (Day{1, 2}));
}

// A fault named in words carries "what" after the figures; a reader takes
// its absence as none.
TEST(BalancesJson, AMismatchNamedInWords) {
  // The two days are equal, so `compare` would not report this one: the words alone tell of the
  // fault.
  const Mismatch m{LedgerId{7}, kApr5, Day{}, Day{}, "Sales 4 item line 1: only 2 left on Delivery Note 9"};
  const Json j = core::json::write(m);
  EXPECT_EQ(core::json::dump_compact(j),
            R"({"ledger":7,"date":"2026-04-05","materialized":{"debit":0,"credit":0},)"
            R"("recomputed":{"debit":0,"credit":0},"what":"Sales 4 item line 1: only 2 left on Delivery Note 9"})");
  const auto back = core::json::read<Mismatch>(j);
  ASSERT_TRUE(back.has_value()) << back.error().message;
  EXPECT_EQ(*back, m);
  Json without = j;
  without.erase("what");
  const auto plain = core::json::read<Mismatch>(without);
  ASSERT_TRUE(plain.has_value()) << plain.error().message;
  EXPECT_TRUE(plain->what.empty());
}

TEST(BalancesJson, ReaderRefusals) {
  // Refused in turn: a missing key, a string for a number, 2.0 where an integer is needed, a
  // repeated key, and an array in place of an object.
  const char* bad_days[] = {R"({"debit": 1})", R"({"debit": 1, "credit": "2"})", R"({"debit": 1, "credit": 2.0})",
                            R"({"debit": 1, "credit": 2, "credit": 3})", R"([1, 2])"};
  for (const char* text : bad_days) EXPECT_FALSE(core::json::read_text<Day>(text).has_value()) << text;
  const Json good = core::json::write(Mismatch{LedgerId{7}, kApr5, Day{}, Day{}});
  // `what` is left out of this list because its absence is allowed.
  for (const char* key : {"ledger", "date", "materialized", "recomputed"}) {
    Json j = good;
    j.erase(key);
    EXPECT_FALSE(core::json::read<Mismatch>(j).has_value()) << key;
  }
}

TEST(Day, DiagnosticFormNamesBothFields) { EXPECT_EQ((Day{10000, 0}).debug(), "Day { debit: 10000, credit: 0 }"); }

}  // namespace
}  // namespace engine::balances
