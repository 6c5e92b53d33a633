#include "remote/reply.hpp"

#include <algorithm>
#include <exception>

#include "remote/call.hpp"

namespace remote {

namespace {

using core::json::Json;

// nlohmann's messages start with "[json.exception.type_error.316] ".
std::string without_exception_id(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

std::string err_text(const engine::BooksError& e) {
  // An error's texts may carry names read from the books; a byte that is not
  // UTF-8 is replaced rather than losing the whole reply.
  Json j = Json::object();
  j["Err"] = engine::encode(e);
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool is_count(const Json& v) { return v.is_number_unsigned() || (v.is_number_integer() && v.get<int64_t>() >= 0); }

bool is_texts(const Json& v) {
  return v.is_array() && std::all_of(v.begin(), v.end(), [](const Json& e) { return e.is_string(); });
}

// A server's error text as it may be shown on a terminal or a status line:
// every control character (C0, DEL and the C1 range U+0080 to U+009F: ESC,
// BEL, CR, LF, CSI ...) becomes a blank, so a hostile server cannot steer
// the display.
std::string shown(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto u = static_cast<unsigned char>(text[i]);
    if (u < 0x20 || u == 0x7f) {
      out += ' ';
    } else if (u == 0xc2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9f) {
      out += ' ';
      ++i;
    } else {
      out += text[i];
    }
  }
  return out;
}

Json without_controls(const Json& j) {
  if (j.is_string()) return shown(j.get_ref<const std::string&>());
  if (j.is_array()) {
    Json out = Json::array();
    for (const auto& e : j) out.push_back(without_controls(e));
    return out;
  }
  if (j.is_object()) {
    Json out = Json::object();
    for (const auto& [k, v] : j.items()) out[shown(k)] = without_controls(v);
    return out;
  }
  return j;
}

}  // namespace

Json encode_reply(const Outcome& outcome) {
  Json j = Json::object();
  if (outcome)
    j["Ok"] = *outcome;
  else
    j["Err"] = engine::encode(outcome.error());
  return j;
}

std::string write_reply(Outcome& outcome) {
  if (!outcome) return err_text(outcome.error());
  try {
    Json j = Json::object();
    j["Ok"] = *outcome;
    return j.dump();
  } catch (const std::exception& e) {
    outcome = std::unexpected(engine::BooksError::storage("encoding reply: " + without_exception_id(e.what())));
    return err_text(outcome.error());
  }
}

core::json::Result<Outcome> read_reply(const Json& j) {
  if (!j.is_object() || j.size() != 1)
    return core::json::fail("a reply is an object with the single key \"Ok\" or \"Err\", got " +
                            core::json::describe(j) + (j.is_object() ? " of " + std::to_string(j.size()) + " keys" : ""));
  const auto member = j.begin();
  const std::string& key = member.key();
  const Json& value = member.value();
  if (key == "Ok") return Outcome(value);
  if (key == "Err") {
    auto e = core::json::read<engine::BooksError>(without_controls(value));
    if (!e) return std::unexpected(e.error());
    return Outcome(std::unexpected(std::move(*e)));
  }
  return core::json::fail("unknown variant `" + key + "`, expected `Ok` or `Err`");
}

core::json::Result<Json> parse_body(std::string_view text) {
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return core::json::fail("syntax error at byte " + std::to_string(nul + 1) +
                            ": a NUL byte; a body is one JSON value followed by nothing but whitespace");
  return core::json::parse(text);
}

bool has_ok_form(std::string_view method, const Json& value) {
  auto at = std::find(kMethods.begin(), kMethods.end(), method);
  if (at == kMethods.end()) return false;
  const std::string_view m = *at;

  constexpr std::string_view kNothing[] = {"alter_company", "alter_group",      "delete_group",      "alter_ledger",
                                           "delete_ledger", "alter_stock_item", "alter_cost_centre", "lock",
                                           "unlock"};
  constexpr std::string_view kRecord[] = {"company", "post_voucher", "amend_voucher", "cancel_voucher", "voucher",
                                          "report"};
  constexpr std::string_view kList[] = {"groups",          "ledgers",           "voucher_types",    "units",
                                        "stock_groups",    "stock_categories",  "godowns",          "stock_items",
                                        "cost_categories", "cost_centres",      "outstanding_bills", "vouchers_between",
                                        "voucher_history", "verify",            "notes_to_invoice"};
  auto in = [&](const auto& names) { return std::find(std::begin(names), std::end(names), m) != std::end(names); };

  if (in(kNothing)) return value.is_null();
  if (in(kRecord)) return value.is_object();
  if (in(kList)) return value.is_array();
  if (m.starts_with("create_") || m == "stock_on_hand") return value.is_number_integer();
  if (m == "post_vouchers" || m == "rebuild_balances") return is_count(value);
  if (m == "next_voucher_number") return value.is_null() || value.is_string();
  if (m == "ledger_balance") return core::json::read<core::Decimal>(value).has_value();
  if (m == "gstr1_json" || m == "gstr3b_json") return true;
  if (m == "einvoice" || m == "ewaybill") {
    if (!value.is_object() || value.size() != 1) return false;
    const auto member = value.begin();
    return member.key() == "Ok" || (member.key() == "Err" && is_texts(member.value()));
  }
  return false;
}

}  // namespace remote
