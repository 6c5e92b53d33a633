/*
 * Checks key map loading and the routing that results from it, along with the keystroke and
 * context texts both rest on. The routing tests load a map into a router, split a written path
 * such as "Workspace > Chart" into names and compare the name of the winning action. The loading
 * tests compare error texts and check that a failed load leaves the number of bindings unchanged.
 * Paths are plain strings, so no widget is built or focused.
 */
#include "ui/toolkit/keymap.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ui/toolkit/context.hpp"

namespace ui {
namespace {

// An empty text gives an empty path, which stands for a focus without any context. "Workspace >
// Chart" gives two names, outermost first, the order in which `resolve` expects them.
std::vector<std::string> split_path(std::string_view text) {
  std::vector<std::string> out;
  while (!text.empty()) {
    const auto join = text.find(" > ");
    out.emplace_back(text.substr(0, join));
    if (join == std::string_view::npos) break;
    // Skips the name and the three characters of the separator.
    text.remove_prefix(join + 3);
  }
  return out;
}

// A key text that does not parse makes `value()` throw, so a misspelt key in a table fails its
// test instead of passing as "(none)".
std::string winner(const KeyRouter& router, std::string_view path, std::string_view key) {
  const auto action = router.resolve(Keystroke::parse(key).value(), split_path(path));
  return action ? std::string(action->name) : "(none)";
}

// Each call builds a new router, so a test may add bindings to its own without changing what
// another sees.
std::unique_ptr<KeyRouter> embedded() {
  auto router = std::make_unique<KeyRouter>();
  const auto loaded = keymap::load(keymap::kDefault, *router);
  // EXPECT rather than ASSERT, because ASSERT can only be used in a function returning void. The
  // streamed `error()` is evaluated only when the check fails, which matters as a successful
  // result holds no error to read.
  EXPECT_TRUE(loaded) << loaded.error();
  return router;
}

TEST(Keymap, EmbeddedMapHasItsFiftySevenBindings) {
  KeyRouter bare;
  // The constructor adds the toolkit's own bindings, so they are counted on a bare router and left
  // out of the 57. With the seven it adds now, the loaded router holds 64.
  const std::size_t own = bare.bindings().size();
  EXPECT_EQ(embedded()->bindings().size(), own + 57);
}

// `name` becomes part of the test's name, so it must be unique in the table and made of letters
// and digits. `path` is written in the form `split_path` reads, and `action` is "(none)" when no
// binding may match.
struct RouteCase {
  const char* name;
  const char* path;
  const char* key;
  const char* action;
};

class RouteTable : public ::testing::TestWithParam<RouteCase> {};

TEST_P(RouteTable, DeepestContextWinsThenLaterAdded) {
  // Built once and shared by the cases that run in this process; `resolve` is const, so no case
  // can affect another.
  static const auto router = embedded();
  const RouteCase& c = GetParam();
  EXPECT_EQ(winner(*router, c.path, c.key), c.action);
}

// Depth is the place in the path where the context's last name matches, counted from 1, with 0 for
// global. In "Workspace > VoucherEntry > AllocForm > Input", "VoucherEntry > Input" matches at 4
// although AllocForm lies between, so alt-c still creates a ledger. The context "VoucherEntry"
// alone matches at 2, which is enough for f9 as nothing deeper binds it. On "Workspace > Report",
// enter gives "(none)" because the binding that drills also needs a DataTable.
INSTANTIATE_TEST_SUITE_P(
    Embedded, RouteTable,
    ::testing::Values(
        RouteCase{"GlobalAnywhere", "Workspace > VoucherEntry > Input", "alt-g", "workspace::GoTo"},
        RouteCase{"GlobalWithoutFocusContext", "", "f3", "workspace::SelectCompany"},
        RouteCase{"HomeMenuEnter", "Workspace > HomeMenu", "enter", "home_menu::Open"},
        RouteCase{"LetterKeyUnbound", "Workspace > HomeMenu", "c", "(none)"},
        RouteCase{"FormBodyAccept", "Workspace > MasterForm", "ctrl-a", "form::Accept"},
        RouteCase{"FormInputAccept", "Workspace > MasterForm > Input", "ctrl-a", "form::Accept"},
        RouteCase{"FormInputUp", "Workspace > MasterForm > Input", "up", "form::PrevChoice"},
        RouteCase{"FormInputDown", "Workspace > MasterForm > Input", "down", "form::NextChoice"},
        RouteCase{"FormInputEnterIsTheInputs", "Workspace > MasterForm > Input", "enter", "input::Enter"},
        RouteCase{"EntryFunctionKey", "Workspace > VoucherEntry > Input", "f5", "voucher::Payment"},
        RouteCase{"EntryAltFunctionKey", "Workspace > VoucherEntry > Input", "alt-f5", "items::SalesOrder"},
        RouteCase{"EntryAltF4IsPurchaseOrder", "Workspace > VoucherEntry", "alt-f4", "items::PurchaseOrder"},
        RouteCase{"EntryAltF6Unbound", "Workspace > VoucherEntry", "alt-f6", "(none)"},
        RouteCase{"EntryInputCreateLedger", "Workspace > VoucherEntry > Input", "alt-c", "voucher::CreateLedger"},
        RouteCase{"AllocFormInsideEntryUp", "Workspace > VoucherEntry > AllocForm > Input", "up", "form::PrevChoice"},
        RouteCase{"AllocFormReachesEntryBinding", "Workspace > VoucherEntry > AllocForm > Input", "alt-c",
                  "voucher::CreateLedger"},
        RouteCase{"AllocFormReachesEntryKeys", "Workspace > VoucherEntry > AllocForm > Input", "f9",
                  "voucher::Purchase"},
        RouteCase{"FormNestedInEntry", "Workspace > VoucherEntry > MasterForm > Input", "down", "form::NextChoice"},
        RouteCase{"ReportTableEnterDrills", "Workspace > Report > DataTable", "enter", "report::Drill"},
        RouteCase{"ReportTableEscapeBack", "Workspace > Report > DataTable", "escape", "report::Back"},
        RouteCase{"ReportOutsideTableEnter", "Workspace > Report", "enter", "(none)"},
        RouteCase{"ReportOutsideTableToggle", "Workspace > Report", "alt-f1", "report::Toggle"},
        RouteCase{"ChartCreateLedger", "Workspace > Chart > List > Input", "alt-c", "workspace::CreateLedger"},
        RouteCase{"ChartCreateGroup", "Workspace > Chart > List > Input", "alt-shift-c", "workspace::CreateGroup"},
        RouteCase{"CompanyListCreate", "Workspace > CompanyList > List > Input", "alt-c", "workspace::CreateCompany"},
        RouteCase{"ListMovesSelection", "Workspace > CompanyList > List > Input", "down", "list::Down"},
        RouteCase{"ListInputEnter", "Workspace > Register > List > Input", "enter", "input::Enter"},
        RouteCase{"AltCOutsideContexts", "Workspace > HomeMenu", "alt-c", "(none)"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Keymap, UserMapOverridesOneBindingAndNothingElse) {
  // This test changes the router, so it takes its own rather than the one the route table shares.
  const auto owned = embedded();
  KeyRouter& router = *owned;
  // ctrl-q ties with the embedded global binding at depth 0, and alt-c with the embedded Chart
  // binding at depth 2; both go to the user's map because it was added later. The argument `{"x":
  // 1}` has no effect.
  const auto loaded = keymap::load(R"([{"bindings": {"ctrl-q": "workspace::GoHome", "up": "workspace::GoTo"}},
                                       {"context": "Chart", "bindings": {"alt-c": ["workspace::CreateGroup", {"x": 1}]}}])",
                                   router);
  ASSERT_TRUE(loaded) << loaded.error();
  EXPECT_EQ(winner(router, "Workspace > HomeMenu", "ctrl-q"), "workspace::GoHome");
  EXPECT_EQ(winner(router, "Workspace > Chart > List > Input", "alt-c"), "workspace::CreateGroup");
  // A global binding stays shallower than every context binding of the key.
  EXPECT_EQ(winner(router, "Workspace > MasterForm > Input", "up"), "form::PrevChoice");
  EXPECT_EQ(winner(router, "Workspace > HomeMenu", "up"), "home_menu::Up");
  // No context on this path binds up, so the global binding is the only candidate left.
  EXPECT_EQ(winner(router, "Workspace > Report", "up"), "workspace::GoTo");
  EXPECT_EQ(winner(router, "Workspace", "ctrl-t"), "workspace::ToggleTheme");
}

// `error` is the beginning of the expected text, not necessarily the whole of it.
struct LoadCase {
  const char* name;
  const char* text;
  const char* error;  // "" when the load succeeds
};

class LoadTable : public ::testing::TestWithParam<LoadCase> {};

TEST_P(LoadTable, FailsWholeWithItsText) {
  const LoadCase& c = GetParam();
  KeyRouter router;
  // Not zero: the constructor has already added the toolkit's own bindings.
  const std::size_t before = router.bindings().size();
  const auto loaded = keymap::load(c.text, router);
  if (std::string_view(c.error).empty()) {
    EXPECT_TRUE(loaded) << loaded.error();
    return;
  }
  // ASSERT, since reading `error()` from a load that succeeded would be undefined.
  ASSERT_FALSE(loaded);
  // Compared only as far as the expected text goes, because the JSON reader adds details after
  // "parse error". `substr` stops at the end of a shorter text, so an error that is too short
  // fails the comparison.
  EXPECT_EQ(loaded.error().substr(0, std::string_view(c.error).size()), c.error);
  EXPECT_EQ(router.bindings().size(), before) << "a failed load binds nothing";
}

// In MisspeltActionFailsAll the sound binding "a" is read before "f12", so the case shows that it
// is dropped with the bad one. The three cases named Shape or ContextType put an error of content
// in an earlier section and an error of shape in a later one. The shape error must be the one
// reported, which holds only while `load` keeps its two passes apart.
INSTANTIATE_TEST_SUITE_P(
    Texts, LoadTable,
    ::testing::Values(
        LoadCase{"EmptyArray", "[]", ""}, LoadCase{"EmptyBindings", R"([{"context": "Chart", "bindings": {}}])", ""},
        LoadCase{"NullContextIsGlobal", R"([{"context": null, "bindings": {"f1": "workspace::GoHome"}}])", ""},
        LoadCase{"OtherKeysIgnored", R"([{"comment": 1, "bindings": {"f1": "workspace::GoHome"}}])", ""},
        LoadCase{"SyntaxError", "[", "parse error"},
        LoadCase{"NotAnArray", "{}", "invalid type: a map, expected a sequence of sections"},
        LoadCase{"SectionNotAMap", "[1]", "invalid type: a number, expected a map"},
        LoadCase{"MissingBindings", R"([{"context": "Chart"}])", "missing field `bindings`"},
        LoadCase{"BadContextEvenWhenEmpty", R"([{"context": "Chart >", "bindings": {}}])", "context \"Chart >\""},
        LoadCase{"ContextQuotesEscaped", R"([{"context": "A\"B\\C", "bindings": {}}])", "context \"A\\\"B\\\\C\""},
        LoadCase{"MisspeltActionFailsAll", R"([{"bindings": {"a": "workspace::Quit", "f12": "workspace::Gohome"}}])",
                 "f12: no action named \"workspace::Gohome\""},
        LoadCase{"LaterSectionFailsAll", R"([{"bindings": {"f1": "workspace::Quit"}}, {"bindings": {"f2": "nope"}}])",
                 "f2: no action named \"nope\""},
        LoadCase{"ArrayNameNotText", R"([{"bindings": {"ctrl-x": [1, {}]}}])", "ctrl-x: action name must be a string"},
        LoadCase{"ThreeElements", R"([{"bindings": {"ctrl-x": ["workspace::Quit", 1, 2]}}])",
                 "ctrl-x: expected \"ns::Action\" or [\"ns::Action\", {..}]"},
        LoadCase{"Number", R"([{"bindings": {"ctrl-x": 5}}])",
                 "ctrl-x: expected \"ns::Action\" or [\"ns::Action\", {..}]"},
        LoadCase{"Object", R"([{"bindings": {"ctrl-x": {"a": 1}}}])",
                 "ctrl-x: expected \"ns::Action\" or [\"ns::Action\", {..}]"},
        LoadCase{"BadKeystroke", R"([{"bindings": {"hyper-x": "workspace::Quit"}}])",
                 "hyper-x: invalid keystroke \"hyper-x\""},
        LoadCase{"ActionCheckedBeforeKeystroke", R"([{"bindings": {"hyper-x": "nope"}}])",
                 "hyper-x: no action named \"nope\""},
        // The text is read as a whole array of sections before any context or binding is checked.
        LoadCase{"ShapeBeforeContexts", R"([{"context": "Chart >", "bindings": {}}, {"context": "Chart"}])",
                 "missing field `bindings`"},
        LoadCase{"ShapeBeforeBindings", R"([{"bindings": {"f2": "nope"}}, 7])",
                 "invalid type: a number, expected a map"},
        LoadCase{"ContextTypeBeforeActions", R"([{"bindings": {"f2": "nope"}}, {"context": 1, "bindings": {}}])",
                 "invalid type: a number, expected a string"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Keymap, ArgumentBindsTheSameActionAsTheBareName) {
  // Two routers, so that neither result can come from the other's binding.
  KeyRouter bare, with_argument;
  ASSERT_TRUE(keymap::load(R"([{"bindings": {"f1": "report::Drill"}}])", bare));
  ASSERT_TRUE(keymap::load(R"([{"bindings": {"f1": ["report::Drill", {"deep": true}]}}])", with_argument));
  EXPECT_EQ(winner(bare, "Workspace", "f1"), "report::Drill");
  EXPECT_EQ(winner(with_argument, "Workspace", "f1"), "report::Drill");
}

TEST(Keymap, RepeatedKeystrokeCountsItsLastValue) {
  KeyRouter router;
  // The JSON parser keeps the last value of a repeated key, so `load` sees a single f1 here.
  ASSERT_TRUE(keymap::load(R"([{"bindings": {"f1": "workspace::Quit", "f1": "workspace::GoHome"}}])", router));
  EXPECT_EQ(winner(router, "Workspace", "f1"), "workspace::GoHome");
}

TEST(Keystroke, ParsesAndWritesTheCanonicalText) {
  // Modifiers may be typed in any order but are written as ctrl, alt, shift, so "shift-alt-c"
  // comes back as "alt-shift-c". The router's `keys_for` returns this written form.
  const std::pair<const char*, const char*> good[] = {
      {"a", "a"},   {"alt-shift-c", "alt-shift-c"}, {"shift-alt-c", "alt-shift-c"},           {"ctrl-f12", "ctrl-f12"},
      {"f1", "f1"}, {"pagedown", "pagedown"},       {"ctrl-alt-shift-7", "ctrl-alt-shift-7"}, {"space", "space"}};
  for (const auto& [in, out] : good) {
    const auto k = Keystroke::parse(in);
    ASSERT_TRUE(k) << in;
    EXPECT_EQ(k->text(), out);
  }
  // The refused texts mark the limits: function keys run from f1 to f12 without a leading zero,
  // letters are lower case, a modifier may not repeat, and a key must follow the last hyphen.
  for (const char* bad : {"", "A", "f0", "f13", "f01", "ctrl-", "ctrl-ctrl-a", "meta-a", "ctrl+a", "enter-", "ab"}) {
    EXPECT_FALSE(Keystroke::parse(bad)) << bad;
  }
}

TEST(Keystroke, ContextExpressions) {
  EXPECT_TRUE(context::Expr::parse("Chart"));
  EXPECT_EQ(context::Expr::parse("MasterForm > Input")->text(), "MasterForm > Input");
  // An expression is one name or two joined by exactly " > ", so a third name, a missing or
  // doubled blank and a leading blank are all refused.
  for (const char* bad : {"", " Chart", "A >B", "A > B > C", "A  > B", "A-B"}) {
    EXPECT_FALSE(context::Expr::parse(bad)) << bad;
  }
  const auto expr = context::Expr::parse("VoucherEntry > Input").value();
  // Input is the fourth name, hence 4, and the two names need not be neighbours. Without
  // VoucherEntry above it, Input alone gives no match.
  EXPECT_EQ(expr.match_depth(split_path("Workspace > VoucherEntry > AllocForm > Input")), 4u);
  EXPECT_EQ(expr.match_depth(split_path("Workspace > Input")), std::nullopt);
}

}  // namespace
}  // namespace ui
