// The group and ledger forms of ui::masters (declared in masters.hpp).

#include <algorithm>
#include <array>
#include <span>
#include <unordered_set>

#include "core/expected.hpp"
#include "core/tax_id.hpp"
#include "core/text.hpp"
#include "ui/forms/entry.hpp"
#include "ui/forms/master_support.hpp"
#include "ui/forms/masters.hpp"

namespace ui::masters {
namespace {

using core::group::Nature;
using core::ledger::GstRegistration;
using core::taxes::Duty;

// Each text pairs with the value at the same index in kNatures, so both arrays change together:
// index 3 makes Expenses stand for Nature::Expense. The gross profit rule in group_fields compares
// the literal texts Income and Expenses, so a new wording here has to be carried there too.
constexpr std::array<std::string_view, 4> kNatureTexts{"Assets", "Liabilities", "Income", "Expenses"};
constexpr std::array<Nature, 4> kNatures{Nature::Asset, Nature::Liability, Nature::Income, Nature::Expense};

// "Not applicable" stands for no duty; the others for the duties in this order.
constexpr std::array<std::string_view, 6> kDutyTexts{"Not applicable", "CGST", "SGST/UTGST", "IGST", "Cess", "TDS"};
// One entry shorter than kDutyTexts, whose first text has no duty. The duty at i therefore has the
// text at i + 1: Duty::Cgst at 0 is CGST at 1, and Duty::Tds at 4 is TDS at 5.
constexpr std::array<Duty, 5> kDuties{Duty::Cgst, Duty::Sgst, Duty::Igst, Duty::Cess, Duty::Tds};

// Paired by index with kRegistrations. The rules that show gstin and fill state compare Regular
// and Composition as plain text, so a label changed only here would leave the GSTIN field hidden.
constexpr std::array<std::string_view, 5> kRegistrationTexts{"Unknown", "Regular", "Composition", "Consumer",
                                                             "Unregistered"};
constexpr std::array<GstRegistration, 5> kRegistrations{GstRegistration::Unknown, GstRegistration::Regular,
                                                        GstRegistration::Composition, GstRegistration::Consumer,
                                                        GstRegistration::Unregistered};

// Has to read the same as the first entry of kDutyTexts, because duty_text returns it as the
// chosen text of that list.
constexpr std::string_view kNotApplicable = "Not applicable";
// The choice that stands for having no parent: save_group turns it into an empty parent, and the
// visibility rules in group_fields compare with it exactly.
constexpr std::string_view kPrimary = "Primary";

template <std::size_t N>
std::vector<std::string> texts_of(const std::array<std::string_view, N>& texts) {
  return {texts.begin(), texts.end()};
}

// The text of `value` in a parallel pair of tables.
template <class T, std::size_t N>
std::string text_for(const std::array<std::string_view, N>& texts, const std::array<T, N>& values, T value) {
  // N is deduced from both arrays, so a pair of tables of different lengths does not compile; a
  // wrong order does, and would give wrong labels.
  for (std::size_t i = 0; i < N; ++i)
    if (values[i] == value) return std::string(texts[i]);
  // A value missing from the table gives an empty text instead of another entry's label.
  return {};
}

// The value whose text is exactly `text`, or none.
template <class T, std::size_t N>
std::optional<T> value_for(const std::array<std::string_view, N>& texts, const std::array<T, N>& values,
                           std::string_view text) {
  // The match is exact, so an empty text or one in another case finds nothing. The callers decide
  // what that means: save_group hands the missing nature on to the books, save_ledger falls back
  // to Unknown.
  for (std::size_t i = 0; i < N; ++i)
    if (texts[i] == text) return values[i];
  return std::nullopt;
}

std::string duty_text(const std::optional<Duty>& duty) {
  if (!duty) return std::string(kNotApplicable);
  for (std::size_t i = 0; i < kDuties.size(); ++i)
    if (kDuties[i] == *duty) return std::string(kDutyTexts[i + 1]);
  return std::string(kNotApplicable);
}

std::optional<Duty> duty_for(std::string_view text) {
  // The text at index 0 is never compared, so Not applicable, an empty text and an unknown one all
  // come out as no duty.
  for (std::size_t i = 0; i < kDuties.size(); ++i)
    if (kDutyTexts[i + 1] == text) return kDuties[i];
  return std::nullopt;
}

std::vector<std::string> ledger_state_texts() {
  // The choice of no state comes first, ahead of the names in table order.
  std::vector<std::string> texts{std::string(kNotApplicable)};
  for (const auto& row : core::tax_id::STATES) texts.emplace_back(row.name);
  return texts;
}

std::optional<core::tax_id::StateCode> state_for(std::string_view text) {
  // Reads back a name that ledger_state_texts offered; a text that is no row's name, the empty one
  // included, gives no state.
  for (const auto& row : core::tax_id::STATES)
    if (row.name == text) return row.code;
  return std::nullopt;
}

using Groups = std::vector<Group>;
using SharedGroups = std::shared_ptr<const Groups>;

// Ties a chosen text to its group for the rules and the saves alike. The result points into
// `groups`, so it is good only while that list lives unchanged.
const Group* group_named(const Groups& groups, std::string_view name) {
  return find_named(groups, name, [](const Group& g) -> std::string_view { return g.name; });
}

// Whether the group named `name` is, or lies under, a seeded group named one of
// `wanted`: walks from it up the parent chain; a group without a parent, or
// whose parent is not in the list, ends the walk. A group merely carrying a
// wanted name without being seeded does not count.
bool lies_under(const Groups& groups, std::string_view name, std::span<const std::string_view> wanted) {
  // The start itself is tested before its parents. For Outlets under Sundry Debtors, Outlets is
  // not seeded, so the walk moves to its parent, which is seeded and wanted, and the answer is
  // true.
  const Group* g = group_named(groups, name);
  std::unordered_set<int64_t> seen;  // a damaged list with a cycle ends the walk
  // insert reports false for an id already visited, which stops a cycle; a null g, from an unknown
  // name or a missing parent, stops the loop as well.
  while (g && seen.insert(g->id.value()).second) {
    // Both conditions must hold on the same group. A seeded group that was renamed fails on the
    // name, and the walk goes on to its parent.
    if (g->seeded && std::ranges::find(wanted, g->name) != wanted.end()) return true;
    if (!g->parent) return false;
    g = find_id(groups, *g->parent);
  }
  return false;
}

// Looks at the group's own nature and does not walk up the chain, unlike lies_under, so it holds
// for an expense group of whatever name or depth.
bool is_expense_group(const Groups& groups, std::string_view name) {
  const Group* g = group_named(groups, name);
  return g && g->nature == Nature::Expense;
}

// The side an amount without Dr or Cr belongs to. No group counts as the debit side, which is what
// a new ledger form starts with.
bool credit_side(const Group* g) { return g && (g->nature == Nature::Liability || g->nature == Nature::Income); }

// These three lists are namespace constants because the rules in ledger_fields keep spans over
// them after that function has returned; a local array would be gone by then.
constexpr std::array<std::string_view, 1> kDutyGroups{"Duties & Taxes"};
constexpr std::array<std::string_view, 2> kPartyGroups{"Sundry Creditors", "Sundry Debtors"};
constexpr std::array<std::string_view, 2> kBankGroups{"Bank Accounts", "Bank OD A/c"};

// A TDS number: commas removed; the empty text is zero.
std::expected<core::Decimal, SubmitError> tds_number(const Submission& pairs, std::string_view key) {
  // Commas go before the number is read, so 1,00,000.50 is read as 100000.50. A text that is no
  // number is refused on the field `key` names.
  const std::string text = without_commas(get(pairs, key));
  if (text.empty()) return core::Decimal{};
  auto d = read_number(text);
  if (!d) return fail("enter a number", key);
  return *d;
}

}  // namespace

// ---- groups ------------------------------------------------------------------------

std::vector<Field> group_fields(const std::vector<Group>& groups, const Group* altered) {
  // Primary leads the list and is also the starting choice of a new group. An altered group is
  // left out, so it is not offered as its own parent.
  std::vector<std::string> parents{std::string(kPrimary)};
  for (const auto& g : groups)
    if (!altered || g.id != altered->id) parents.push_back(g.name);

  // The nature of a new group starts empty, so the user has to choose one; a default would be
  // saved unnoticed.
  std::string name, parent(kPrimary), nature;
  bool gross_profit = false, subledger = false;
  if (altered) {
    name = altered->name;
    if (altered->parent)
      if (const auto* found = find_id(groups, *altered->parent)) parent = found->name;
    nature = text_for(kNatureTexts, kNatures, altered->nature);
    gross_profit = altered->affects_gross_profit;
    subledger = altered->subledger;
  }
  return {
      {.key = "name", .label = "Name", .kind = Kind::Text{}, .value = std::move(name)},
      {.key = "parent", .label = "Under", .kind = choice_of(std::move(parents)), .value = std::move(parent)},
      Field{.key = "nature",
            .label = "Nature of group",
            .kind = choice_of(texts_of(kNatureTexts)),
            .value = std::move(nature)}
          .when([](const Shown& shown) { return shown("parent") == kPrimary; }),
      Field{.key = "affects_gross_profit",
            .label = "Affects gross profit",
            .kind = yes_no(),
            .value = yes_no_text(gross_profit)}
          .when([](const Shown& shown) {
            const std::string nature = shown("nature");
            // The parent is tested again here because the nature text alone does not settle it:
            // with Income still held under Current Assets, this field must stay hidden along with
            // the nature.
            return shown("parent") == kPrimary && (nature == "Expenses" || nature == "Income");
          }),
      {.key = "subledger", .label = "Behaves like a sub-ledger", .kind = yes_no(), .value = yes_no_text(subledger)},
  };
}

// Returns the callback that runs on each submit. It owns the books pointer, the user and the id,
// so it can outlive the form's setup and be called repeatedly. An empty `altered` creates a group,
// a set one alters that group.
OnSubmit save_group(std::shared_ptr<engine::Books> books, std::string user, std::optional<core::GroupId> altered) {
  return [books = std::move(books), user = std::move(user), altered](const Submission& pairs) -> SubmitResult {
    // The groups are read at submit time, not taken from the form, so a parent created after the
    // form was built is still found.
    auto groups = books->groups();
    if (!groups) return fail(groups.error());

    std::optional<core::GroupId> parent;
    // Only the exact text Primary means no parent. Another text must name a group, and an empty or
    // unknown one is refused here, before the books are asked.
    if (const auto text = get(pairs, "parent"); text != kPrimary) {
      const auto* found = group_named(*groups, text);
      if (!found) return fail("pick a group", "parent");
      parent = found->id;
    }
    // Under a parent the nature field is hidden and its text empty, so the input carries no nature
    // and the books settle it. The two switches are on only for the exact text Yes, so a hidden
    // one reads as off.
    core::group::GroupInput input{
        .name = std::string(get(pairs, "name")),
        .parent = parent,
        .nature = value_for(kNatureTexts, kNatures, get(pairs, "nature")),
        .affects_gross_profit = get(pairs, "affects_gross_profit") == "Yes",
        .subledger = get(pairs, "subledger") == "Yes",
    };
    // Refusals such as a name already taken come from the books at this point and are passed on as
    // they are.
    if (altered) {
      if (auto r = books->alter_group(*altered, input, user); !r) return fail(r.error());
    } else if (auto r = books->create_group(input, user); !r) {
      return fail(r.error());
    }
    return SavedKind::Message{"Group " + core::text::quoted(input.name) + " saved"};
  };
}

// ---- ledgers -------------------------------------------------------------------------

std::vector<Field> ledger_fields(const std::vector<Group>& group_list, const LedgerInput* altered,
                                 const Features& features) {
  // The rules run long after this function has returned, so they share one copy of the groups
  // instead of referring to the caller's list. They see the groups as they were when the form was
  // built.
  const SharedGroups groups = std::make_shared<const Groups>(group_list);
  std::vector<std::string> group_names;
  for (const auto& g : group_list) group_names.push_back(g.name);

  // The empty group id is never looked up: the group's name is resolved only for an altered
  // ledger, so a new form starts with no group chosen.
  const LedgerInput blank = LedgerInput::new_("", core::GroupId{});
  const LedgerInput& in = altered ? *altered : blank;
  std::string group;
  if (altered)
    if (const auto* found = find_id(group_list, in.group)) group = found->name;
  // Taken once from the group the form opens with. save_ledger works out the side again from the
  // group submitted, for an amount typed without Dr or Cr.
  const bool default_credit = credit_side(group_named(group_list, group));
  const auto text_or_empty = [](const auto& opt, auto to_text) { return opt ? to_text(*opt) : std::string(); };

  // Builds a visibility rule for one list of seeded groups. The rule looks up the chosen group's
  // text afresh each time, so the fields follow the choice.
  const auto under = [groups](std::span<const std::string_view> wanted) {
    return [groups, wanted](const Shown& shown) { return lies_under(*groups, shown("group"), wanted); };
  };
  const auto expense = [groups](const Shown& shown) { return is_expense_group(*groups, shown("group")); };
  // The rate and thresholds need both an expense group and a section. The section is tested for
  // blankness rather than emptiness because rules see untrimmed texts: two spaces must not open
  // these fields.
  const auto tds_terms = [groups](const Shown& shown) {
    return is_expense_group(*groups, shown("group")) && !core::text::is_blank(shown("tds_section"));
  };
  // The switches are copied so that the rules do not hold on to `features`, which belongs to the
  // caller.
  const bool bill_wise_on = features.bill_wise;
  const bool centres_on = features.cost_centres;
  const auto& tds = in.tds_nature;
  const auto& bank = in.bank;

  return {
      {.key = "name", .label = "Name", .kind = Kind::Text{}, .value = in.name},
      {.key = "alias", .label = "Alias", .kind = Kind::Text{}, .value = in.alias},
      {.key = "group", .label = "Under", .kind = choice_of(std::move(group_names)), .value = std::move(group)},
      {.key = "opening",
       .label = "Opening balance",
       .kind = Kind::Amount{.default_credit = default_credit},
       .value = format_amount(in.opening)},
      Field{.key = "bill_wise", .label = "Maintain bill-by-bill", .kind = yes_no(), .value = yes_no_text(in.bill_wise)}
          .when([bill_wise_on](const Shown&) { return bill_wise_on; }),
      Field{.key = "credit_days",
            .label = "Default credit period (days)",
            .kind = Kind::Text{},
            .value = text_or_empty(in.credit_days, [](uint16_t d) { return std::to_string(d); })}
          .when([bill_wise_on](const Shown& shown) { return bill_wise_on && shown("bill_wise") == "Yes"; }),
      Field{.key = "duty",
            .label = "Type of duty/tax",
            .kind = choice_of(texts_of(kDutyTexts)),
            .value = duty_text(in.duty)}
          .when(under(kDutyGroups)),
      Field{.key = "address", .label = "Address", .kind = Kind::Text{}, .value = in.address}.when(under(kPartyGroups)),
      Field{.key = "pincode", .label = "Pincode", .kind = Kind::Text{}, .value = in.pincode}.when(under(kPartyGroups)),
      Field{.key = "tds_section",
            .label = "TDS section (e.g. 194C, blank = none)",
            .kind = Kind::Text{},
            .value = tds ? tds->section : std::string()}
          .when(expense),
      Field{.key = "tds_rate",
            .label = "TDS rate %",
            .kind = Kind::Text{},
            .value = tds ? tds->rate.to_string() : std::string()}
          .when(tds_terms),
      Field{.key = "tds_single",
            .label = "Threshold per payment",
            .kind = Kind::Text{},
            .value = tds ? tds->threshold_single.to_string() : std::string()}
          .when(tds_terms),
      Field{.key = "tds_annual",
            .label = "Threshold per year",
            .kind = Kind::Text{},
            .value = tds ? tds->threshold_annual.to_string() : std::string()}
          .when(tds_terms),
      {.key = "gst_registration",
       .label = "GST registration type",
       .kind = choice_of(texts_of(kRegistrationTexts)),
       .value = text_for(kRegistrationTexts, kRegistrations, in.gst_registration)},
      Field{.key = "gstin",
            .label = "GSTIN/UIN",
            .kind = Kind::Text{},
            .value = text_or_empty(in.gstin, [](const auto& g) { return g.str(); })}
          .when([](const Shown& shown) {
            const std::string reg = shown("gst_registration");
            return reg == "Regular" || reg == "Composition";
          }),
      Field{.key = "state",
            .label = "State",
            .kind = choice_of(ledger_state_texts()),
            .value = in.state ? std::string(in.state->name()) : std::string(kNotApplicable)}
          .filled([](const Shown& shown) -> std::optional<std::string> {
            // A GSTIN names its state: an empty State takes it.
            const std::string state = shown("state");
            // No value here means there is nothing to fill in. A state already chosen is left
            // alone; Not applicable counts as empty.
            if (!state.empty() && state != kNotApplicable) return std::nullopt;
            // The same two types that show the gstin field, so a GSTIN left behind under Consumer
            // fills nothing.
            const std::string reg = shown("gst_registration");
            if (reg != "Regular" && reg != "Composition") return std::nullopt;
            // A number still being typed does not parse, and the state waits without an error.
            // Reporting a bad GSTIN is left to save_ledger.
            auto gstin = core::tax_id::Gstin::parse(shown("gstin"));
            if (!gstin) return std::nullopt;
            return std::string(gstin->state().name());
          }),
      {.key = "pan",
       .label = "PAN",
       .kind = Kind::Text{},
       .value = text_or_empty(in.pan, [](const auto& p) { return p.str(); })},
      Field{.key = "cost_centres",
            .label = "Cost centres applicable",
            .kind = yes_no(),
            .value = yes_no_text(in.cost_centres)}
          .when([centres_on](const Shown&) { return centres_on; }),
      Field{.key = "bank_name", .label = "Bank name", .kind = Kind::Text{}, .value = bank ? bank->bank_name : ""}.when(
          under(kBankGroups)),
      Field{.key = "account_no", .label = "Account number", .kind = Kind::Text{}, .value = bank ? bank->account_no : ""}
          .when(under(kBankGroups)),
      Field{.key = "ifsc", .label = "IFSC", .kind = Kind::Text{}, .value = bank ? bank->ifsc : ""}.when(
          under(kBankGroups)),
  };
}

// The callback repeats the group tests of ledger_fields on the submitted texts, so what is stored
// depends on the group and not on which fields happened to arrive filled. All of its checks come
// before the one write at the end.
OnSubmit save_ledger(std::shared_ptr<engine::Books> books, std::string user, std::optional<Ledger> altered) {
  return [books = std::move(books), user = std::move(user),
          altered = std::move(altered)](const Submission& pairs) -> SubmitResult {
    auto groups = books->groups();
    if (!groups) return fail(groups.error());
    const std::string_view group_text = get(pairs, "group");
    const Group* group = group_named(*groups, group_text);
    if (!group) return fail("pick a group", "group");

    // An alteration starts from the stored input, so values without a field on the form, such as
    // tds_applicable, survive. Whatever the form does cover is overwritten below.
    LedgerInput in = altered ? altered->input : LedgerInput::new_("", group->id);
    in.name = get(pairs, "name");
    in.alias = get(pairs, "alias");
    in.group = group->id;

    // The group must be known first, since it decides the sign of a bare amount: 5,000 under
    // Sundry Creditors becomes -5000, because credits are negative.
    auto opening = parse_amount(get(pairs, "opening"), credit_side(group));
    if (!opening) return fail(std::move(opening.error()), "opening");
    in.opening = *opening;

    in.bill_wise = get(pairs, "bill_wise") == "Yes";
    // Cleared first, so that an emptied or hidden field removes the stored period; the same
    // pattern serves gstin, pan, tds_nature and bank.
    in.credit_days.reset();
    if (const auto text = get(pairs, "credit_days"); !text.empty()) {
      // 65535 is the largest value a uint16_t holds, which keeps the cast below from wrapping:
      // 70000 is refused instead of becoming 4464.
      const auto days = read_whole(text, 65535);
      if (!days) return fail("credit period must be whole days", "credit_days");
      in.credit_days = static_cast<uint16_t>(*days);
    }

    in.gst_registration = value_for(kRegistrationTexts, kRegistrations, get(pairs, "gst_registration"))
                              .value_or(GstRegistration::Unknown);
    in.gstin.reset();
    if (const auto text = get(pairs, "gstin"); !text.empty()) {
      auto gstin = core::tax_id::Gstin::parse(text);
      if (!gstin) return fail(std::move(gstin.error()), "gstin");
      in.gstin = std::move(*gstin);
    }
    in.state = state_for(get(pairs, "state"));
    // State left empty under a GSTIN typed here takes the GSTIN's (an untouched
    // alteration keeps what is stored).
    if (!in.state && in.gstin && (!altered || altered->input.gstin != in.gstin)) in.state = in.gstin->state();
    in.pan.reset();
    if (const auto text = get(pairs, "pan"); !text.empty()) {
      auto pan = core::tax_id::Pan::parse(text);
      if (!pan) return fail(std::move(pan.error()), "pan");
      in.pan = std::move(*pan);
    }
    in.cost_centres = get(pairs, "cost_centres") == "Yes";

    // Outside Duties & Taxes the submitted text is ignored, so moving a ledger to another group
    // drops its duty.
    in.duty = lies_under(*groups, group_text, kDutyGroups) ? duty_for(get(pairs, "duty")) : std::nullopt;
    const bool party = lies_under(*groups, group_text, kPartyGroups);
    in.address = party ? std::string(get(pairs, "address")) : std::string();
    in.pincode = party ? std::string(get(pairs, "pincode")) : std::string();

    in.tds_nature.reset();
    // Upper-cased before it is stored, so 194c and 194C give the same section.
    const std::string section = core::text::ascii_upper(get(pairs, "tds_section"));
    // An empty section means no TDS terms at all, and the rate and thresholds are then not even
    // read, so a bad number in them cannot refuse the save.
    if (group->nature == Nature::Expense && !section.empty()) {
      QV_TRY(rate, tds_number(pairs, "tds_rate"));
      QV_TRY(single, tds_number(pairs, "tds_single"));
      QV_TRY(annual, tds_number(pairs, "tds_annual"));
      in.tds_nature = core::taxes::TdsNature{section, rate, single, annual};
    }

    in.bank.reset();
    if (lies_under(*groups, group_text, kBankGroups)) {
      // The form has no field for the holder; the ledger's own name is used, so renaming a bank
      // ledger renames the holder too.
      in.bank = core::ledger::BankDetails{
          .account_holder = in.name,
          .account_no = std::string(get(pairs, "account_no")),
          .ifsc = core::text::ascii_upper(get(pairs, "ifsc")),
          .bank_name = std::string(get(pairs, "bank_name")),
      };
    }

    if (altered) {
      if (auto r = books->alter_ledger(altered->id, in, user); !r) return fail(r.error());
    } else if (auto r = books->create_ledger(in, user); !r) {
      return fail(r.error());
    }
    // Carries the ledger's name besides the message, unlike the group form, which returns a
    // message alone.
    return SavedKind::Master{"Ledger " + core::text::quoted(in.name) + " saved", in.name};
  };
}

}  // namespace ui::masters
