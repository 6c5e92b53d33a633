/*
 * Checks how a ledger's group becomes a posting class and how a voucher's lines are judged by the
 * rule of its kind. The Chart fixture supplies a small group tree for classify, while the tests of
 * check mostly write classes directly into the lines, so a failure points to one of the two steps.
 * One test at the end joins both, feeding classes found by classify into check. Cyclic, incomplete
 * and empty inputs are covered as well, since both functions must give an answer for them.
 */
#include "engine/rules.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace engine::rules {
namespace {

using core::Decimal;
using core::GroupId;
using core::group::Group;
using core::group::Nature;
using core::voucher::BaseKind;

// The nature is Asset even for sales and loan groups, which does no harm because classify reads
// only the id, the name, the parent and the seeded flag. The last true is that flag.
Group seeded(int64_t id, std::string name, std::optional<int64_t> parent = std::nullopt) {
  Group g{GroupId{id}, std::move(name), std::nullopt, Nature::Asset, false, false, true};
  if (parent) g.parent = GroupId{*parent};
  return g;
}

// Differs from seeded() in the flag alone, so a pair of groups with the same name shows that the
// flag and not the name decides.
Group user(int64_t id, std::string name, std::optional<int64_t> parent = std::nullopt) {
  Group g = seeded(id, std::move(name), parent);
  g.seeded = false;
  return g;
}

// A small chart: the seeded groups that decide a class, a few that do not,
// and user groups beneath them.
class Chart : public ::testing::Test {
 protected:
  // Tests refer to these groups by id. Ids 24 to 28 are the awkward cases, each failing to decide
  // a class for its own reason; 404 is left unused so that it can stand for an unknown group.
  std::vector<Group> groups{
      seeded(1, "Current Assets"),    seeded(2, "Bank Accounts", 1),   seeded(3, "Cash-in-Hand", 1),
      seeded(4, "Sundry Debtors", 1), seeded(5, "Loans (Liability)"),  seeded(6, "Bank OD A/c", 5),
      seeded(7, "Sales Accounts"),    seeded(8, "Purchase Accounts"),  user(20, "Petty Cash", 3),
      user(21, "Branch Cash", 20),    user(22, "Current Accounts", 2), user(23, "Export Debtors", 4),
      user(24, "Sales Accounts"),    // same name as a seeded group, not seeded
      user(25, "Cash-in-Hand", 8),   // not seeded: the walk goes on to Purchase Accounts
      seeded(26, "sales accounts"),  // seeded, but the names compare with case
      user(27, "Orphan", 99),        // parent missing from the list
      user(28, "Stray Root"),
  };
};

// Group 21 climbs through 20 to the seeded 3 and gives CashBank. Group 25 has a deciding name but
// no seeded flag, so the walk passes it and ends at 8 with Purchase. Group 27 stops at its missing
// parent 99 and gives Other.
TEST_F(Chart, ClassifyTakesTheNearestSeededGroupOnTheWayUp) {
  struct Case {
    int64_t group;
    LedgerClass want;
  };
  const Case cases[] = {
      {2, LedgerClass::CashBank}, {3, LedgerClass::CashBank},  {6, LedgerClass::CashBank},  {7, LedgerClass::Sales},
      {8, LedgerClass::Purchase}, {20, LedgerClass::CashBank}, {21, LedgerClass::CashBank}, {22, LedgerClass::CashBank},
      {1, LedgerClass::Other},    {4, LedgerClass::Other},     {23, LedgerClass::Other},    {5, LedgerClass::Other},
      {24, LedgerClass::Other},   {25, LedgerClass::Purchase}, {26, LedgerClass::Other},    {27, LedgerClass::Other},
      {28, LedgerClass::Other},   {404, LedgerClass::Other},
  };
  for (const auto& c : cases) EXPECT_EQ(classify(GroupId{c.group}, groups), c.want) << "group " << c.group;
}

TEST_F(Chart, ClassifyUsesTheFirstGroupWithTheId) {
  // The two entries with id 30 lead to different classes, Sales through 7 and CashBank through 2,
  // so the result tells which one was used.
  groups.insert(groups.begin(), user(30, "First", 7));
  groups.push_back(user(30, "Second", 2));
  EXPECT_EQ(classify(GroupId{30}, groups), LedgerClass::Sales);
}

// With no groups the first lookup already finds nothing, so the walk never starts.
TEST(Classify, EmptyListGivesOther) { EXPECT_EQ(classify(GroupId{1}, std::vector<Group>{}), LedgerClass::Other); }

TEST(Classify, ParentCycleEndsAsOtherInsteadOfLooping) {
  // A damaged list: 10 -> 11 -> 12 -> 10, and a group that is its own parent.
  const std::vector<Group> cycle{user(10, "A", 11), user(11, "B", 12), user(12, "C", 10), user(13, "Self", 13),
                                 seeded(14, "Bank Accounts")};
  // The list has five groups, so the walk visits 10, 11, 12, 10 and 11 and then stops. The seeded
  // Bank Accounts is not on the cycle and must not affect the result.
  EXPECT_EQ(classify(GroupId{10}, cycle), LedgerClass::Other);
  EXPECT_EQ(classify(GroupId{13}, cycle), LedgerClass::Other);
  // A cycle that passes a deciding group still finds it.
  const std::vector<Group> through{user(1, "A", 2), seeded(2, "Cash-in-Hand", 1)};
  // The step limit here is two, and the second step reaches Cash-in-Hand before the limit ends the
  // walk.
  EXPECT_EQ(classify(GroupId{1}, through), LedgerClass::CashBank);
}

TEST(Classify, LongestChainStillReachesTheRoot) {
  // Every group on one chain: the walk needs exactly as many steps as groups.
  std::vector<Group> chain{seeded(1, "Purchase Accounts")};
  // Starting at group 50, the walk reaches group 1 on its fiftieth step, the last one that a list
  // of 50 groups allows. A limit smaller by one would give Other.
  for (int64_t id = 2; id <= 50; ++id) chain.push_back(user(id, "Level", id - 1));
  EXPECT_EQ(classify(GroupId{50}, chain), LedgerClass::Purchase);
}

// The amount is in paise, and its sign picks the side: positive or zero is a debit, negative a
// credit.
PostingLine line(int64_t paise, LedgerClass cls) { return PostingLine{Decimal(paise, 2), cls}; }

constexpr auto Cash = LedgerClass::CashBank;
constexpr auto Sale = LedgerClass::Sales;
constexpr auto Buy = LedgerClass::Purchase;
constexpr auto Oth = LedgerClass::Other;

// The messages are written out again instead of being taken from the rule table, so a change of
// wording there fails these tests until both are updated.
const std::string kContra = "Contra moves money between cash and bank ledgers only";
const std::string kPayment = "a Payment must credit a cash or bank ledger";
const std::string kReceipt = "a Receipt must debit a cash or bank ledger";
const std::string kJournal = "use Payment, Receipt or Contra for cash and bank; Journal cannot use them";
const std::string kSales = "a Sales voucher must credit a sales ledger";
const std::string kPurchase = "a Purchase voucher must debit a purchase ledger";
const std::string kCreditNote = "a Credit Note must debit a sales ledger (sales return)";
const std::string kDebitNote = "a Debit Note must credit a purchase ledger (purchase return)";

// Each rule gets at least one voucher that keeps it and one that breaks it. Journal and Contra
// look only at the class of a line, so a zero bank line already breaks a Journal. The rules for
// Payment, Receipt, Sales, Purchase and the two notes also need the right side: a cash line on the
// debit side does not help a Payment.
TEST(Check, EachKindKeepsItsRule) {
  struct Case {
    const char* what;
    BaseKind kind;
    std::vector<PostingLine> lines;
    std::optional<std::string> want;
  };
  const Case cases[] = {
      {"contra cash to bank", BaseKind::Contra, {line(500, Cash), line(-500, Cash)}, std::nullopt},
      {"contra with a debtor", BaseKind::Contra, {line(500, Cash), line(-500, Oth)}, kContra},
      {"payment credits cash", BaseKind::Payment, {line(100, Oth), line(-100, Cash)}, std::nullopt},
      {"payment debits a second cash ledger too", BaseKind::Payment, {line(100, Cash), line(-100, Cash)}, std::nullopt},
      {"payment whose only cash line is a debit", BaseKind::Payment, {line(100, Cash), line(-100, Oth)}, kPayment},
      {"payment credits a party only", BaseKind::Payment, {line(100, Oth), line(-100, Oth)}, kPayment},
      {"receipt debits bank", BaseKind::Receipt, {line(100, Cash), line(-100, Oth)}, std::nullopt},
      {"receipt with a zero cash line", BaseKind::Receipt, {line(0, Cash), line(0, Oth)}, std::nullopt},
      {"receipt credits cash", BaseKind::Receipt, {line(100, Oth), line(-100, Cash)}, kReceipt},
      {"journal between parties", BaseKind::Journal, {line(100, Oth), line(-100, Sale)}, std::nullopt},
      {"journal touching bank", BaseKind::Journal, {line(100, Oth), line(-100, Cash)}, kJournal},
      {"journal with a zero bank line", BaseKind::Journal, {line(100, Oth), line(-100, Oth), line(0, Cash)}, kJournal},
      {"sales credits sales", BaseKind::Sales, {line(1180, Oth), line(-1000, Sale), line(-180, Oth)}, std::nullopt},
      {"sales whose sales line is a debit", BaseKind::Sales, {line(1000, Sale), line(-1000, Oth)}, kSales},
      {"sales credits purchase", BaseKind::Sales, {line(1000, Oth), line(-1000, Buy)}, kSales},
      {"purchase debits purchase", BaseKind::Purchase, {line(1000, Buy), line(-1000, Oth)}, std::nullopt},
      {"purchase credits purchase", BaseKind::Purchase, {line(1000, Oth), line(-1000, Buy)}, kPurchase},
      {"credit note debits sales", BaseKind::CreditNote, {line(1000, Sale), line(-1000, Oth)}, std::nullopt},
      {"credit note credits sales", BaseKind::CreditNote, {line(1000, Oth), line(-1000, Sale)}, kCreditNote},
      {"debit note credits purchase", BaseKind::DebitNote, {line(1000, Oth), line(-1000, Buy)}, std::nullopt},
      {"debit note debits purchase", BaseKind::DebitNote, {line(1000, Buy), line(-1000, Oth)}, kDebitNote},
      {"debit note raising a sale credits sales",
       BaseKind::DebitNote,
       {line(118, Oth), line(-100, Sale)},
       std::nullopt},
      {"debit note debiting sales", BaseKind::DebitNote, {line(100, Sale), line(-100, Oth)}, kDebitNote},
      {"sales order with anything", BaseKind::SalesOrder, {line(100, Cash), line(-100, Oth)}, std::nullopt},
      {"memorandum with anything", BaseKind::Memorandum, {line(100, Cash), line(-100, Buy)}, std::nullopt},
      {"physical stock with anything", BaseKind::PhysicalStock, {line(-100, Sale)}, std::nullopt},
  };
  // The lines need not balance, as the single line for physical stock shows, because check looks
  // at classes and signs and does not add up amounts.
  for (const auto& c : cases) EXPECT_EQ(check(c.kind, c.lines), c.want) << c.what;
}

// The expected values are indexed by the number of the kind, so they must stay in the order of
// BaseKind. A Debit Note fails both of its alternatives without lines and reports the purchase
// message.
TEST(Check, VoucherWithoutLines) {
  // Only the "every" and "no line" rules pass on nothing; the "at least one"
  // rules fail, and kinds without a rule pass.
  const std::optional<std::string> want[core::voucher::kBaseKindCount] = {
      std::nullopt, kPayment,     kReceipt,     std::nullopt, kSales,       kPurchase,    kCreditNote,  kDebitNote,
      std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt,
  };
  for (BaseKind k : core::voucher::all_base_kinds())
    EXPECT_EQ(check(k, {}), want[static_cast<std::size_t>(k)]) << core::voucher::display_name(k);
}

// The function sees classes without amounts, so the side of the sales line plays no part. A single
// purchase line rules out a raised sale wherever it stands, and kinds other than Debit Note give
// false even with a sales line.
TEST(Check, ADebitNoteRaisesASaleOnlyOnSalesLedgersAlone) {
  using C = LedgerClass;
  struct Case {
    BaseKind kind;
    std::vector<C> classes;
    bool raises;
  };
  for (const Case& c :
       {Case{BaseKind::DebitNote, {C::Other, C::Sales, C::Other}, true},
        Case{BaseKind::DebitNote, {C::Other, C::Purchase}, false},
        Case{BaseKind::DebitNote, {C::Other, C::Sales, C::Purchase}, false},
        Case{BaseKind::DebitNote, {C::Other, C::CashBank}, false}, Case{BaseKind::DebitNote, {}, false},
        Case{BaseKind::Sales, {C::Other, C::Sales}, false}, Case{BaseKind::CreditNote, {C::Sales, C::Other}, false}})
    EXPECT_EQ(raises_sale(c.kind, c.classes), c.raises) << core::voucher::display_name(c.kind) << c.classes.size();
}

TEST(Check, ZeroCountsAsDebitWhateverItsSign) {
  // A negative zero is still a zero: a debit, never a credit.
  const std::vector<PostingLine> neg_zero{PostingLine{*Decimal::parse("-0.00"), Cash}};
  // The same line is tried on both sides: it satisfies the debit that a Receipt needs and fails
  // the credit that a Payment needs.
  EXPECT_EQ(check(BaseKind::Receipt, neg_zero), std::nullopt);
  EXPECT_EQ(check(BaseKind::Payment, neg_zero), kPayment);
}

TEST_F(Chart, ClassifiedLinesFeedTheRules) {
  // A Contra between a user group under Cash-in-Hand and Bank OD passes; one
  // line under Sundry Debtors fails it.
  std::vector<PostingLine> lines{{Decimal(500, 0), classify(GroupId{21}, groups)},
                                 {Decimal(-500, 0), classify(GroupId{6}, groups)}};
  EXPECT_EQ(check(BaseKind::Contra, lines), std::nullopt);
  // The added line has a zero amount and still breaks the Contra, because the rule asks for the
  // class of every line whatever its amount.
  lines.push_back({Decimal(0, 0), classify(GroupId{4}, groups)});
  EXPECT_EQ(check(BaseKind::Contra, lines), kContra);
  // A user "Sales Accounts" group does not make a Sales voucher pass.
  EXPECT_EQ(check(BaseKind::Sales, std::vector<PostingLine>{{Decimal(-100, 0), classify(GroupId{24}, groups)}}),
            kSales);
}

}  // namespace
}  // namespace engine::rules
