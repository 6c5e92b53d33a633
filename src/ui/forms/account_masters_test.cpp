// The group and ledger forms: field lists, visibility rules and submit
// callbacks against a real company file.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "ui/forms/masters.hpp"
#include "ui/forms/masters_fixture_test.hpp"

namespace ui::masters {
namespace {

using test::gstin_27;
using Texts = std::map<std::string, std::string>;

// The texts of `fields` as they start, with `changes` applied.
Submission texts_of(const std::vector<Field>& fields, const Texts& changes = {}) {
  // Keeps the order of the fields. A key in `changes` that no field has is ignored, so a misspelt
  // key leaves the form as it was.
  Submission pairs;
  for (const auto& f : fields) {
    auto it = changes.find(std::string(f.key));
    pairs.emplace_back(std::string(f.key), it == changes.end() ? f.value : it->second);
  }
  return pairs;
}

// The keys of the fields shown while the form holds `pairs`.
std::vector<std::string> shown_keys(const std::vector<Field>& fields, const Submission& pairs) {
  // Hands the rules the raw text of a key, hidden fields included, so a rule that leans on another
  // field's text has to hold even when that field is not shown.
  const Shown shown = [&](std::string_view key) { return std::string(submitted(pairs, key)); };
  std::vector<std::string> keys;
  // A field without a rule is always shown. Only visibility is worked out here; the automatic
  // filling of state is not run.
  for (const auto& f : fields)
    if (!f.rule || (*f.rule)(shown)) keys.emplace_back(f.key);
  return keys;
}

// What the form submits: hidden fields empty.
Submission as_submitted(const std::vector<Field>& fields, Submission pairs) {
  // The visible keys are settled before a text is cleared, so clearing one field cannot change the
  // rule of a later one.
  const auto keys = shown_keys(fields, pairs);
  for (auto& [key, text] : pairs)
    if (std::ranges::find(keys, key) == keys.end()) text.clear();
  return pairs;
}

class GroupForm : public test::MastersFixture {};

// The nature depends on the parent alone, gross profit on the parent and the nature together, so
// the cases vary one and then the other.
TEST_F(GroupForm, NatureAndGrossProfitShowOnlyForAPrimaryGroup) {
  const auto fields = group_fields(value(books->groups()), nullptr);
  ASSERT_EQ(fields.size(), 5u);
  const std::vector<std::string> all{"name", "parent", "nature", "affects_gross_profit", "subledger"};
  const std::vector<std::string> no_gp{"name", "parent", "nature", "subledger"};
  const std::vector<std::string> under{"name", "parent", "subledger"};
  // Assets shows the nature but not gross profit, which is kept for Income and Expenses.
  EXPECT_EQ(shown_keys(fields, texts_of(fields, {{"nature", "Assets"}})), no_gp);
  EXPECT_EQ(shown_keys(fields, texts_of(fields, {{"nature", "Income"}})), all);
  EXPECT_EQ(shown_keys(fields, texts_of(fields, {{"nature", "Expenses"}})), all);
  // The trailing space makes the text differ from Primary, so both dependent fields disappear
  // although the nature is Income.
  EXPECT_EQ(shown_keys(fields, texts_of(fields, {{"parent", "Primary "}, {"nature", "Income"}})), under)
      << "the rules compare untrimmed texts";
  EXPECT_EQ(shown_keys(fields, texts_of(fields, {{"parent", "Current Assets"}, {"nature", "Income"}})), under);
}

TEST_F(GroupForm, SavesPrimaryGroupsAndSubGroupsAndRefusesOnTheirFields) {
  // One callback serves every save in this test, the refused ones included.
  auto save = save_group(books, "asha", std::nullopt);
  // Built before Trading exists, so its list of parents lacks that group. The save of Retail still
  // finds it, since the callback reads the groups anew.
  const auto fields = group_fields(value(books->groups()), nullptr);
  // The spaces around the name are gone in the message and in the lookup that follows, and the
  // quotes inside the name are escaped in the message only.
  EXPECT_EQ(
      message_of(save(as_submitted(
          fields,
          texts_of(fields, {{"name", " Trading \"A\" "}, {"nature", "Income"}, {"affects_gross_profit", "Yes"}})))),
      "Group \"Trading \\\"A\\\"\" saved");
  const auto* trading = group("Trading \"A\"");
  ASSERT_TRUE(trading);
  EXPECT_EQ(trading->nature, core::group::Nature::Income);
  EXPECT_TRUE(trading->affects_gross_profit);

  // Under a parent the hidden nature arrives empty and the parent's is taken.
  EXPECT_EQ(message_of(save(as_submitted(
                fields, texts_of(fields, {{"name", "Retail"}, {"parent", "Trading \"A\""}, {"nature", "Assets"}})))),
            "Group \"Retail\" saved");
  const auto* retail = group("Retail");
  ASSERT_TRUE(retail);
  // Assets was typed, but the field is hidden under a parent and was cleared by as_submitted, so
  // Income can only have come from the parent.
  EXPECT_EQ(retail->nature, core::group::Nature::Income);
  EXPECT_EQ(retail->parent, group("Trading \"A\"")->id);

  struct Case {
    Texts texts;
    std::string want;
  };
  // The first two refusals come from the form's own lookup, where retail does not match Retail
  // because the case differs. The other three are the books' errors, passed on with the field they
  // belong to.
  const std::vector<Case> cases{
      {{{"name", "X"}, {"parent", "Nowhere"}}, "parent: pick a group"},
      {{{"name", "X"}, {"parent", "retail"}}, "parent: pick a group"},
      {{{"name", "cash"}, {"nature", "Assets"}}, "name: \"cash\" already exists"},
      {{{"name", "X"}, {"nature", ""}}, "nature: nature is required"},
      {{{"name", " "}, {"nature", "Assets"}}, "name: name is required"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.want);
    // The texts go in without clearing hidden fields. The wanted string is the field's key, a
    // colon and the message, so the place of the error is checked along with its wording.
    EXPECT_EQ(refusal_of(save(texts_of(fields, c.texts))), c.want);
  }
}

TEST_F(GroupForm, AlterationOffersEveryOtherGroupAndChangesOnlyWhatWasEdited) {
  ASSERT_TRUE(books->create_group({.name = "Outlets", .parent = group("Sundry Debtors")->id}, "asha"));
  // A copy, because it is compared with the group as it stands after each alteration.
  const auto outlets = *group("Outlets");
  const auto groups = value(books->groups());
  const auto fields = group_fields(groups, &outlets);
  const auto& parents = *std::get<Kind::Choice>(fields[1].kind).choices;
  // One group is left out and Primary is added, so the count equals the number of groups.
  EXPECT_EQ(parents.size(), groups.size()) << "Primary plus every group but itself";
  EXPECT_EQ(std::ranges::count(parents, "Outlets"), 0);
  EXPECT_EQ(fields[0].value, "Outlets");
  EXPECT_EQ(fields[1].value, "Sundry Debtors");
  // Outlets was created without a nature, so this one came from its parent; the field holds it
  // even though the parent keeps it hidden.
  EXPECT_EQ(fields[2].value, "Assets");

  auto alter = save_group(books, "asha", outlets.id);
  EXPECT_EQ(message_of(alter(as_submitted(fields, texts_of(fields)))), "Group \"Outlets\" saved");
  // The nature is submitted empty here, being hidden, yet the saved group equals the earlier copy
  // in full.
  EXPECT_EQ(*group("Outlets"), outlets);
  EXPECT_EQ(message_of(alter(as_submitted(fields, texts_of(fields, {{"subledger", "Yes"}})))),
            "Group \"Outlets\" saved");
  // Comparing the whole group, not just the switch, shows that nothing else moved with the edit.
  auto want = outlets;
  want.subledger = true;
  EXPECT_EQ(*group("Outlets"), want);
}

class LedgerForm : public test::MastersFixture {};

TEST_F(LedgerForm, FieldsFollowTheChosenGroupAndTheCompanySwitches) {
  ASSERT_TRUE(books->create_group({.name = "Outlets", .parent = group("Sundry Debtors")->id}, "asha"));
  // A seeded group given another name no longer counts, nor a user group carrying the seeded name.
  auto bank = *group("Bank Accounts");
  // The rename comes first so that the old name is free for the user's group on the next line.
  // Banks then has the seed but not the name, and the new Bank Accounts the name but not the seed.
  ASSERT_TRUE(books->alter_group(bank.id, {.name = "Banks", .parent = bank.parent}, "asha"));
  ASSERT_TRUE(books->create_group({.name = "Bank Accounts", .parent = group("Current Assets")->id}, "asha"));

  const auto groups = value(books->groups());
  const auto on = ledger_fields(groups, nullptr, {.cost_centres = true, .bill_wise = true});
  // Nine fields shown for every group in these cases plus twelve that depend on a choice; a field
  // added to ledger_fields changes this count.
  ASSERT_EQ(on.size(), 21u);
  const std::vector<std::string> base{"name",  "alias", "group",       "opening", "bill_wise", "gst_registration",
                                      "state", "pan",   "cost_centres"};
  // The extras may be listed in any order: credit_days is written after pincode below but comes
  // before address on the form, and the comparison is with the form's order.
  const auto with = [&](const std::vector<std::string>& extra) { return test::keys_among(on, base, extra); };
  struct Case {
    Texts texts;
    std::vector<std::string> extra;
  };
  // Outlets gets the party fields through its parent. A section of spaces opens no TDS terms,
  // while one with a leading space does. The last group differs in case only, so it matches no
  // group and adds nothing.
  const std::vector<Case> cases{
      {{{"group", "Cash-in-Hand"}}, {}},
      {{{"group", "Sundry Debtors"}}, {"address", "pincode"}},
      {{{"group", "Outlets"}}, {"address", "pincode"}},
      {{{"group", "Sundry Creditors"}, {"bill_wise", "Yes"}}, {"address", "pincode", "credit_days"}},
      {{{"group", "Duties & Taxes"}}, {"duty"}},
      {{{"group", "Bank OD A/c"}}, {"bank_name", "account_no", "ifsc"}},
      {{{"group", "Banks"}}, {}},
      {{{"group", "Bank Accounts"}}, {}},
      {{{"group", "Indirect Expenses"}}, {"tds_section"}},
      {{{"group", "Indirect Expenses"}, {"tds_section", " 194C"}},
       {"tds_section", "tds_rate", "tds_single", "tds_annual"}},
      {{{"group", "Indirect Expenses"}, {"tds_section", "  "}}, {"tds_section"}},
      {{{"group", "Cash-in-Hand"}, {"gst_registration", "Regular"}}, {"gstin"}},
      {{{"group", "Cash-in-Hand"}, {"gst_registration", "Composition"}}, {"gstin"}},
      {{{"group", "Cash-in-Hand"}, {"gst_registration", "Consumer"}}, {}},
      {{{"group", "cash-in-hand"}}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.texts.at("group") + (c.texts.size() > 1 ? " +" : ""));
    EXPECT_EQ(shown_keys(on, texts_of(on, c.texts)), with(c.extra));
  }

  // With both switches off, Yes for bill_wise does not bring up credit_days, because its rule also
  // asks for the company switch.
  const auto off = ledger_fields(groups, nullptr, {});
  EXPECT_EQ(shown_keys(off, texts_of(off, {{"group", "Sundry Debtors"}, {"bill_wise", "Yes"}})),
            (std::vector<std::string>{"name", "alias", "group", "opening", "address", "pincode", "gst_registration",
                                      "state", "pan"}));
}

TEST_F(LedgerForm, OpeningSideDefaultsFromTheInitialGroup) {
  const auto groups = value(books->groups());
  const auto side = [&](const std::vector<Field>& fields) {
    // Index 3 is the opening balance, so this depends on the order of fields in ledger_fields.
    return std::get<Kind::Amount>(fields[3].kind).default_credit;
  };
  EXPECT_FALSE(side(ledger_fields(groups, nullptr, {}))) << "a new ledger has no group yet";
  auto creditor = core::ledger::LedgerInput::new_("Supplier", group("Sundry Creditors")->id);
  // Credits are negative, so -1250.5 is shown below without a sign, with Cr and two decimals.
  creditor.opening = *core::Decimal::parse("-1250.5");
  const auto fields = ledger_fields(groups, &creditor, {});
  EXPECT_TRUE(side(fields));
  EXPECT_EQ(fields[3].value, "1,250.50 Cr");
  // The contrast to the creditor: an asset group keeps the debit side.
  const auto cash = core::ledger::LedgerInput::new_("Petty Cash", group("Cash-in-Hand")->id);
  EXPECT_FALSE(side(ledger_fields(groups, &cash, {})));
}

TEST_F(LedgerForm, SubmitReadsEveryFieldAndRefusesOnTheFieldAtFault) {
  const auto fields = ledger_fields(value(books->groups()), nullptr, {.cost_centres = true, .bill_wise = true});
  auto save = save_ledger(books, "asha", std::nullopt);
  // Sent without clearing hidden fields, so the duty and the bank name do reach the callback and
  // it has to drop them itself. The plus sign in the days and the lower-case PAN must be accepted
  // as well.
  const Texts party{{"name", "Shah & Sons"}, {"alias", "shah"},        {"group", "Sundry Creditors"},
                    {"opening", "5,000"},    {"bill_wise", "Yes"},     {"credit_days", "+30"},
                    {"address", "MG Road"},  {"pincode", "411001"},    {"gst_registration", "Regular"},
                    {"gstin", gstin_27()},   {"state", "Maharashtra"}, {"pan", "aapfu0939f"},
                    {"cost_centres", "Yes"}, {"duty", "CGST"},         {"bank_name", "SBI"}};
  ASSERT_EQ(message_of(save(texts_of(fields, party))), "Ledger \"Shah & Sons\" saved");
  const auto* l = ledger("Shah & Sons");
  ASSERT_TRUE(l);
  auto want = core::ledger::LedgerInput::new_("Shah & Sons", group("Sundry Creditors")->id);
  want.alias = "shah";
  // The amount was typed as 5,000 with no side; Sundry Creditors is a liability, so it is stored
  // as a credit.
  want.opening = *core::Decimal::parse("-5000");
  want.bill_wise = true;
  want.credit_days = 30;
  want.address = "MG Road";
  want.pincode = "411001";
  want.gst_registration = core::ledger::GstRegistration::Regular;
  want.gstin = *core::tax_id::Gstin::parse(gstin_27());
  want.state = *core::tax_id::StateCode::new_(27);
  want.pan = *core::tax_id::Pan::parse("AAPFU0939F");
  want.cost_centres = true;  // no duty and no bank details outside their groups
  // The whole input is compared, so a value that slipped in from a field outside the group would
  // fail here.
  EXPECT_EQ(l->input, want);

  struct Case {
    std::string name;
    Texts texts;
    std::string want;
  };
  // Saving stops at the first fault, so each case has just one. The thresholds are read after the
  // rate, which is why WordThreshold needs a valid rate to reach tds_annual; its missing
  // tds_single reads as zero.
  const std::vector<Case> cases{
      {"NoGroup", {{"name", "A"}, {"group", "Nowhere"}}, "group: pick a group"},
      {"GroupInOtherCase", {{"name", "A"}, {"group", "cash-in-hand"}}, "group: pick a group"},
      {"BadOpening",
       {{"name", "A"}, {"group", "Cash-in-Hand"}, {"opening", "12.5.0"}},
       "opening: \"12.5.0\" is not an amount"},
      {"SubPaiseOpening",
       {{"name", "A"}, {"group", "Cash-in-Hand"}, {"opening", "1.005"}},
       "opening: 1.005 has more than 2 decimal places"},
      {"NegativeDays",
       {{"name", "A"}, {"group", "Cash-in-Hand"}, {"credit_days", "-5"}},
       "credit_days: credit period must be whole days"},
      {"FractionDays",
       {{"name", "A"}, {"group", "Cash-in-Hand"}, {"credit_days", "30.5"}},
       "credit_days: credit period must be whole days"},
      {"TooManyDays",
       {{"name", "A"}, {"group", "Cash-in-Hand"}, {"credit_days", "70000"}},
       "credit_days: credit period must be whole days"},
      {"BadGstin",
       {{"name", "A"}, {"group", "Cash-in-Hand"}, {"gstin", "27X"}},
       "gstin: \"27X\" is not a valid GSTIN: must be 15 letters/digits"},
      {"BadPan", {{"name", "A"}, {"group", "Cash-in-Hand"}, {"pan", "X"}}, "pan: \"X\" is not a valid PAN"},
      {"WordRate",
       {{"name", "A"}, {"group", "Indirect Expenses"}, {"tds_section", "194c"}, {"tds_rate", "ten"}},
       "tds_rate: enter a number"},
      {"WordThreshold",
       {{"name", "A"},
        {"group", "Indirect Expenses"},
        {"tds_section", "194c"},
        {"tds_rate", "1"},
        {"tds_annual", "1e3"}},
       "tds_annual: enter a number"},
      {"TakenName", {{"name", "cash"}, {"group", "Cash-in-Hand"}}, "name: \"cash\" already exists"},
      {"GroupName", {{"name", "Sundry Debtors"}, {"group", "Cash-in-Hand"}}, "name: \"Sundry Debtors\" already exists"},
      {"BlankName", {{"name", ""}, {"group", "Cash-in-Hand"}}, "name: name is required"},
  };
  const auto count = value(books->ledgers()).size();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The submission holds only the keys of the case, in the map's alphabetical order. The
    // callback finds texts by key, so order does not matter, and a missing key acts as an empty
    // text.
    EXPECT_EQ(refusal_of(save(Submission(c.texts.begin(), c.texts.end()))), c.want);
  }
  // Compared with the count taken before the loop, so it covers all the refused cases at once.
  EXPECT_EQ(value(books->ledgers()).size(), count) << "nothing is written on a refusal";
}

// These submissions are written by hand with texts for fields that the chosen group hides, to show
// that the callback decides by group and does not rely on the form.
TEST_F(LedgerForm, GroupDecidesWhatIsKept) {
  auto save = save_ledger(books, "asha", std::nullopt);
  // Bank details: the holder is the ledger, the IFSC upper-cased.
  ASSERT_EQ(message_of(save({{"name", "HDFC Current"},
                             {"group", "Bank Accounts"},
                             {"opening", "1,00,000 Dr"},
                             {"bank_name", "HDFC"},
                             {"account_no", "0012"},
                             {"ifsc", "hdfc0000123"},
                             {"address", "not kept"}})),
            "Ledger \"HDFC Current\" saved");
  const auto hdfc = ledger("HDFC Current")->input;
  // The values stand in the order holder, account number, IFSC, bank name. No holder was
  // submitted; it is the ledger's name.
  EXPECT_EQ(hdfc.bank, (core::ledger::BankDetails{"HDFC Current", "0012", "HDFC0000123", "HDFC"}));
  EXPECT_EQ(hdfc.address, "");
  // The commas of the Indian grouping are dropped and Dr makes the amount positive.
  EXPECT_EQ(hdfc.opening, *core::Decimal::parse("100000"));

  // TDS: the section upper-cased, commas dropped from numbers, a blank number zero.
  ASSERT_EQ(message_of(save({{"name", "Contractor"},
                             {"group", "Indirect Expenses"},
                             {"tds_section", "194c"},
                             {"tds_rate", "1.5"},
                             {"tds_single", ""},
                             {"tds_annual", "1,00,000.50"},
                             {"duty", "IGST"}})),
            "Ledger \"Contractor\" saved");
  const auto contractor = ledger("Contractor")->input;
  ASSERT_TRUE(contractor.tds_nature);
  EXPECT_EQ(contractor.tds_nature->section, "194C");
  EXPECT_EQ(contractor.tds_nature->rate, *core::Decimal::parse("1.5"));
  // An empty threshold is accepted as zero, unlike a word, which the refusal cases above turn
  // down.
  EXPECT_TRUE(contractor.tds_nature->threshold_single.is_zero());
  EXPECT_EQ(contractor.tds_nature->threshold_annual, *core::Decimal::parse("100000.50"));
  // IGST was submitted, but Indirect Expenses does not lie under Duties & Taxes.
  EXPECT_FALSE(contractor.duty);
}

TEST_F(LedgerForm, AlterationChangesOnlyWhatWasEditedAndDropsWhatTheNewGroupDoesNotTake) {
  ASSERT_TRUE(books->create_group({.name = "Outlets", .parent = group("Sundry Debtors")->id}, "asha"));
  // Outlets is a user's group, so the party fields of this ledger hang on the walk up to Sundry
  // Debtors.
  auto in = core::ledger::LedgerInput::new_("Mehta Stores", group("Outlets")->id);
  in.alias = "mehta";
  in.opening = *core::Decimal::parse("2500.75");
  in.bill_wise = true;
  in.credit_days = 45;
  in.address = "Camp, Pune";
  in.pincode = "411001";
  in.gst_registration = core::ledger::GstRegistration::Regular;
  // No state is set beside the GSTIN. The callback takes a state from a GSTIN only when it differs
  // from the stored one, so the untouched save below must leave the state as it is.
  in.gstin = *core::tax_id::Gstin::parse(gstin_27());
  in.pan = *core::tax_id::Pan::parse("AAPFU0939F");
  // There is no field for this switch, so it survives only because the callback starts from the
  // stored input.
  in.tds_applicable = true;
  ASSERT_TRUE(books->create_ledger(in, "asha"));
  // A copy to compare with. The callback below takes its own copy too, so each alteration starts
  // from this input and not from the result of the save before it.
  const auto stored = *ledger("Mehta Stores");
  const Features features{.cost_centres = true, .bill_wise = true};
  const auto fields = ledger_fields(value(books->groups()), &stored.input, features);
  auto alter = save_ledger(books, "asha", stored);

  EXPECT_EQ(message_of(alter(as_submitted(fields, texts_of(fields)))), "Ledger \"Mehta Stores\" saved");
  // Every stored value has to survive the trip to text and back, among them the opening balance,
  // the GSTIN and the 45 credit days.
  EXPECT_EQ(ledger("Mehta Stores")->input, stored.input) << "an untouched form changes nothing";

  EXPECT_EQ(message_of(alter(as_submitted(fields, texts_of(fields, {{"alias", "mehta & co"}})))),
            "Ledger \"Mehta Stores\" saved");
  // Only the alias is changed in the expected input, so the comparison catches a side effect on
  // another value.
  auto want = stored.input;
  want.alias = "mehta & co";
  EXPECT_EQ(ledger("Mehta Stores")->input, want);

  // Moved to an expense group: address and pincode go, the TDS section comes.
  const auto moved = as_submitted(fields, texts_of(fields, {{"group", "Indirect Expenses"},
                                                            {"tds_section", "194j"},
                                                            {"tds_rate", "10"},
                                                            {"gst_registration", "Consumer"}}));
  // Consumer hides the field, so as_submitted cleared it; the callback then removes the stored
  // number, which is checked after the save.
  EXPECT_EQ(submitted(moved, "gstin"), "") << "a hidden GSTIN is submitted empty";
  EXPECT_EQ(message_of(alter(moved)), "Ledger \"Mehta Stores\" saved");
  const auto after = ledger("Mehta Stores")->input;
  EXPECT_EQ(after.address, "");
  EXPECT_EQ(after.pincode, "");
  EXPECT_FALSE(after.gstin);
  // The thresholds were never typed. They started empty, since the ledger had no TDS terms, and
  // are stored as zero.
  EXPECT_EQ(after.tds_nature, (core::taxes::TdsNature{"194J", *core::Decimal::parse("10"), {}, {}}));
  EXPECT_TRUE(after.tds_applicable) << "the form does not touch the TDS switch";
  EXPECT_EQ(after.opening, *core::Decimal::parse("2500.75")) << "the side shown is kept";
}

}  // namespace
}  // namespace ui::masters
