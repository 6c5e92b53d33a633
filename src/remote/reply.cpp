/*
 * Outcomes of book operations are turned into JSON objects with the single key "Ok" or "Err" and
 * read back from them. Writing falls back to an error reply when a result cannot be written as
 * text, and reading cleans error texts before decoding them. Separately, a table built at compile
 * time maps each method name to a check of the rough shape its "Ok" value must have.
 */
#include "remote/reply.hpp"

#include <algorithm>
#include <array>
#include <exception>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "remote/call.hpp"

namespace remote {

namespace {

using core::json::Json;

std::string err_text(const engine::BooksError& e) {
  // An error's texts may carry names read from the books; a byte that is not
  // UTF-8 is replaced rather than losing the whole reply.
  Json j = Json::object();
  j["Err"] = engine::encode(e);
  return j.dump(-1, ' ', false, Json::error_handler_t::replace);
}

// A count may be stored as a signed number, so 5 passes in either form and -1 does not.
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
    // Keys are cleaned as well; if two become equal that way, the later value replaces the
    // earlier.
    for (const auto& [k, v] : j.items()) out[shown(k)] = without_controls(v);
    return out;
  }
  return j;
}

}  // namespace

// Only builds the value; text that is not UTF-8 goes unnoticed here, since nothing is dumped.
Json encode_reply(const Outcome& outcome) {
  Json j = Json::object();
  if (outcome) j["Ok"] = *outcome;
  else j["Err"] = engine::encode(outcome.error());
  return j;
}

std::string write_reply(Outcome& outcome) {
  if (!outcome) return err_text(outcome.error());
  try {
    Json j = Json::object();
    j["Ok"] = *outcome;
    // Unlike err_text, this dump is strict and throws on text that is not UTF-8, so a result is
    // never altered silently but becomes an error reply.
    return j.dump();
  } catch (const std::exception& e) {
    // The caller's outcome is replaced too, so that it agrees with the reply actually written.
    outcome =
        std::unexpected(engine::BooksError::storage("encoding reply: " + core::json::without_exception_id(e.what())));
    return err_text(outcome.error());
  }
}

// Two levels of failure: the outer error means that `j` is not a well-formed reply, while an inner
// error is one the server reported. The "Ok" value is handed on as it came.
core::json::Result<Outcome> read_reply(const Json& j) {
  if (!j.is_object() || j.size() != 1)
    return core::json::fail("a reply is an object with the single key \"Ok\" or \"Err\", got " +
                            core::json::describe(j) +
                            (j.is_object() ? " of " + std::to_string(j.size()) + " keys" : ""));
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
  // The position counts from 1: in "{}" followed by a NUL, the NUL is at index 2 and reported as
  // byte 3.
  if (const auto nul = text.find('\0'); nul != std::string_view::npos)
    return core::json::fail("syntax error at byte " + std::to_string(nul + 1) +
                            ": a NUL byte; a body is one JSON value followed by nothing but whitespace");
  return core::json::parse(text);
}

namespace {

template <class T>
struct IsListResult : std::false_type {};
template <class T>
struct IsListResult<std::vector<T>> : std::true_type {};
template <class T>
struct IsIdResult : std::false_type {};
template <class Tag>
struct IsIdResult<core::Id<Tag>> : std::true_type {};

// Whether `value` has the form of an "Ok" value of an operation whose result is T.
template <class T>
bool ok_form(const Json& value) {
  if constexpr (std::is_void_v<T>) {
    return value.is_null();
  } else if constexpr (IsListResult<T>::value) {
    // Only the outer form is checked; the elements are not looked at.
    return value.is_array();
  } else if constexpr (IsIdResult<T>::value || std::is_same_v<T, int64_t>) {
    return value.is_number_integer();
  } else if constexpr (std::is_same_v<T, uint64_t>) {
    return is_count(value);
  } else if constexpr (std::is_same_v<T, std::optional<std::string>>) {
    return value.is_null() || value.is_string();
  } else if constexpr (std::is_same_v<T, core::Decimal>) {
    return core::json::read<core::Decimal>(value).has_value();
  } else if constexpr (std::is_same_v<T, Json>) {
    return true;
  } else if constexpr (std::is_same_v<T, engine::DocumentOutcome>) {
    // This result has an "Ok" or "Err" of its own inside the reply's "Ok". An inner "Err" must be
    // a list of texts, while an inner "Ok" may hold anything.
    if (!value.is_object() || value.size() != 1) return false;
    const auto member = value.begin();
    return member.key() == "Ok" || (member.key() == "Err" && is_texts(member.value()));
  } else {
    // Any result type without a branch above lands here, so a new one that is not written as an
    // object needs its own branch.
    return value.is_object();  // a record
  }
}

using OkForm = bool (*)(const Json&);
template <std::size_t... I>
constexpr std::array<OkForm, sizeof...(I)> make_ok_forms(std::index_sequence<I...>) {
  return {&ok_form<typename std::variant_alternative_t<I, Call::Variant>::Result>...};
}
// The names in `kMethods` must stand in the order of the variant's alternatives, or a method is
// checked against another's result type. More names than alternatives would not compile.
constexpr auto kOkForms = make_ok_forms(std::make_index_sequence<kMethods.size()>{});

}  // namespace

bool has_ok_form(std::string_view method, const Json& value) {
  auto at = std::find(kMethods.begin(), kMethods.end(), method);
  if (at == kMethods.end()) return false;
  // The name's position is the table index: the third name uses entry 2.
  return kOkForms[static_cast<std::size_t>(at - kMethods.begin())](value);
}

}  // namespace remote
