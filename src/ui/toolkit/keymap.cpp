/*
 * Turns key map text into bindings for a `KeyRouter`, and holds the built-in text. `load` parses
 * the JSON, checks the shape of each section in a first pass, then builds the bindings in a second
 * pass, one `read_binding` call for each entry. They gather in a local vector that reaches the
 * router only after the last one has succeeded, so a failure on the way leaves the router as it
 * was. `install` runs the same `load` on the built-in text before the router starts to see events.
 */
#include "ui/toolkit/keymap.hpp"

#include <QApplication>

#include <nlohmann/json.hpp>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

#include "core/text.hpp"

namespace ui::keymap {

// `install` aborts the program if this text fails to load, so each context, keystroke and action
// name in it must be one that the parsers and the action registry accept. The header and the
// keymap test both state the number of bindings and change with it.
const std::string_view kDefault = R"([
  {"bindings": {"alt-g": "workspace::GoTo", "f3": "workspace::SelectCompany",
                "alt-f3": "workspace::AlterCompany", "alt-h": "workspace::ChartOfAccounts",
                "ctrl-t": "workspace::ToggleTheme", "ctrl-q": "workspace::Quit"}},
  {"context": "HomeMenu",
   "bindings": {"up": "home_menu::Up", "down": "home_menu::Down", "enter": "home_menu::Open"}},
  {"context": "CompanyList", "bindings": {"alt-c": "workspace::CreateCompany"}},
  {"context": "Chart", "bindings": {"alt-c": "workspace::CreateLedger", "alt-shift-c": "workspace::CreateGroup"}},
  {"context": "MasterForm", "bindings": {"ctrl-a": "form::Accept"}},
  {"context": "MasterForm > Input",
   "bindings": {"ctrl-a": "form::Accept", "up": "form::PrevChoice", "down": "form::NextChoice"}},
  {"context": "VoucherEntry",
   "bindings": {"f2": "voucher::Date", "f4": "voucher::Contra", "f5": "voucher::Payment",
                "f6": "voucher::Receipt", "f7": "voucher::Journal", "f8": "voucher::Sales",
                "f9": "voucher::Purchase", "ctrl-f8": "voucher::CreditNote", "ctrl-f9": "voucher::DebitNote",
                "ctrl-a": "form::Accept", "alt-x": "voucher::CancelVoucher",
                "alt-f4": "items::PurchaseOrder", "alt-f5": "items::SalesOrder",
                "alt-f7": "items::StockJournal", "alt-f8": "items::DeliveryNote",
                "alt-f9": "items::ReceiptNote", "alt-f10": "items::PhysicalStock",
                "alt-v": "items::ToggleMode", "alt-r": "items::ReverseCharge", "alt-i": "items::Inclusive",
                "alt-j": "items::EInvoice", "alt-w": "items::EWayBill", "alt-p": "voucher::Print",
                "alt-y": "voucher::History"}},
  {"context": "VoucherEntry > Input",
   "bindings": {"ctrl-a": "form::Accept", "up": "form::PrevChoice", "down": "form::NextChoice",
                "alt-c": "voucher::CreateLedger"}},
  {"context": "AllocForm > Input",
   "bindings": {"ctrl-a": "form::Accept", "up": "form::PrevChoice", "down": "form::NextChoice"}},
  {"context": "Report > DataTable",
   "bindings": {"enter": "report::Drill", "escape": "report::Back", "alt-f1": "report::Toggle",
                "alt-f2": "report::ChangePeriod", "alt-e": "report::Export", "alt-p": "report::Print"}},
  {"context": "Report",
   "bindings": {"alt-f1": "report::Toggle", "alt-f2": "report::ChangePeriod", "alt-e": "report::Export",
                "alt-p": "report::Print"}}
])";

namespace {

using Json = nlohmann::json;  // objects sorted by key: ascending byte order, the last of repeated keys

// The default branch takes signed, unsigned and floating numbers alike, so 1 and 1.5 both read "a
// number".
std::string type_name(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return "a boolean";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::array:
      return "a sequence";
    case Json::value_t::object:
      return "a map";
    default:
      return "a number";
  }
}

// For a document that is `{}` this gives "invalid type: a map, expected a sequence of sections".
std::string invalid_type(const Json& j, std::string_view expected) {
  return "invalid type: " + type_name(j) + ", expected " + std::string(expected);
}

// "[json.exception.parse_error.101] parse error at ..." -> "parse error at ...".
std::string reader_text(std::string_view what) {
  // Text without a leading bracketed tag, or without "] " after it, is returned whole.
  if (!what.empty() && what.front() == '[') {
    if (const auto end = what.find("] "); end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

// The action is checked before the keystroke, so an entry wrong in both reports its action. Each
// binding takes its own copy of the section's context, where none means global.
std::expected<Binding, std::string> read_binding(const std::string& key, const Json& value,
                                                 const std::optional<context::Expr>& context) {
  std::string name;
  if (value.is_string()) {
    name = value.get<std::string>();
  } else if (value.is_array() && value.size() == 2) {
    // The length was checked first: `[1, {}]` fails here, while `["workspace::Quit", 1, 2]` falls
    // to the general message below.
    if (!value[0].is_string()) return std::unexpected(key + ": action name must be a string");
    name = value[0].get<std::string>();  // the argument is ignored: no action carries data
  } else {
    return std::unexpected(key + ": expected \"ns::Action\" or [\"ns::Action\", {..}]");
  }
  const auto action = actions::build(name);
  if (!action) return std::unexpected(key + ": " + action.error());
  const auto keystroke = Keystroke::parse(key);
  if (!keystroke) return std::unexpected(key + ": " + keystroke.error());
  return Binding{*keystroke, *action, context};
}

}  // namespace

std::expected<void, std::string> load(std::string_view text, KeyRouter& router) {
  Json doc;
  try {
    // The parser throws on malformed text; the catch turns that into the returned error, so
    // callers need no handler of their own.
    doc = Json::parse(text.begin(), text.end());
  } catch (const std::exception& e) {
    return std::unexpected(reader_text(e.what()));
  }
  if (!doc.is_array()) return std::unexpected(invalid_type(doc, "a sequence of sections"));
  // The whole text is read as sections first: a section of the wrong shape
  // anywhere fails before any context or binding is looked at.
  for (const Json& section : doc) {
    if (!section.is_object()) return std::unexpected(invalid_type(section, "a map"));
    // A null context passes here and is treated below like an absent one.
    if (const auto c = section.find("context"); c != section.end() && !c->is_null() && !c->is_string())
      return std::unexpected(invalid_type(*c, "a string"));
    const auto bindings = section.find("bindings");
    if (bindings == section.end()) return std::unexpected(std::string("missing field `bindings`"));
    if (!bindings->is_object()) return std::unexpected(invalid_type(*bindings, "a map"));
  }
  // Held back from the router until the end: an early return drops the whole vector, including
  // bindings from earlier sections.
  std::vector<Binding> out;
  for (const Json& section : doc) {
    std::optional<context::Expr> context;
    if (const auto c = section.find("context"); c != section.end() && !c->is_null()) {
      const std::string expr = c->get<std::string>();
      // Parsed even when the section has no bindings, so a bad context fails the load in an empty
      // section too.
      context = context::Expr::parse(expr);
      if (!context) {
        std::string quoted = "\"";
        // Only quotes and backslashes are escaped, so A"B\C is shown as "A\"B\\C".
        for (char ch : expr) {
          if (ch == '"' || ch == '\\') quoted += '\\';
          quoted += ch;
        }
        return std::unexpected("context " + quoted + "\"");
      }
    }
    // The first pass proved that "bindings" is there and is an object, so the iterator needs no
    // check. Ascending key order decides which error is reported first. It also settles ties:
    // "alt-shift-c" and "shift-alt-c" are two JSON keys for one keystroke, and the second, added
    // later, wins.
    for (const auto& [key, value] : section.find("bindings")->items()) {
      auto binding = read_binding(key, value, context);
      if (!binding) return std::unexpected(binding.error());
      out.push_back(std::move(*binding));
    }
  }
  router.add(std::move(out));
  return {};
}

KeyRouter& install(QApplication& app) {
  auto* router = new KeyRouter(&app);
  // Loaded before the caller can add a user's map, so at equal depth the user's bindings come
  // later and win.
  if (const auto loaded = load(kDefault, *router); !loaded) {
    std::fprintf(stderr, "bundled keymap is valid: %s\n", loaded.error().c_str());
    std::abort();
  }
  app.installEventFilter(router);
  return *router;
}

}  // namespace ui::keymap
