#pragma once
// The strict typed JSON layer every record reads and writes through.
//
// Reading: `parse` refuses a repeated key in any object ("duplicate field `k`")
// and absurd nesting; `Object::req` refuses a missing key ("missing field `k`");
// unknown keys are ignored; enumerations are read by exact variant name;
// integers are range-checked; amounts, rates and quantities must be decimal
// text (a JSON string), never a JSON number. Errors are values.
//
// Writing: `write(v)` gives the JSON value of v. Records give their own forms by
// two overloads found by argument-dependent lookup in their namespace:
//     core::json::Json encode(const T&);
//     core::json::Result<T> decode(const core::json::Json&, core::json::As<T>);
// and enumerations by one:
//     std::span<const std::string_view> variant_names(core::json::As<E>);
// listing the variant names in the order of the enumerators (0, 1, 2 ...).

#include <concepts>
#include <cstdint>
#include <expected>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/date.hpp"
#include "core/decimal.hpp"

namespace core::json {

using Json = nlohmann::ordered_json;

// A decoding error: what was wrong with the JSON, as one line of text.
struct Error {
  std::string message;
  friend bool operator==(const Error&, const Error&) = default;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(std::string message) { return std::unexpected(Error{std::move(message)}); }

// Nesting deeper than this is refused by `parse`.
inline constexpr int kMaxDepth = 128;

// Parses one JSON text (UTF-8). Refuses syntax errors, trailing content, a
// repeated key in any object ("duplicate field `{}`") and nesting deeper than kMaxDepth.
Result<Json> parse(std::string_view text);

// Compact form (the store's columns) and indented form (two blanks; the remote protocol).
// Every number is written in plain decimal form, never with an exponent
// (1e15 as 1000000000000000.0).
std::string dump_compact(const Json& j);
std::string dump_pretty(const Json& j);

// A short description of a value for messages: "null", "boolean `true`",
// "integer `5`", "floating point `5.0`", "string \"abc\"", "sequence", "map".
std::string describe(const Json& j);

// The message of a JSON library exception without the library's prefix
// ("[json.exception.type_error.316] "), as it is shown to users.
std::string without_exception_id(std::string_view what);

template <class T>
struct As {};

// ---- enumerations ---------------------------------------------------------

template <class E>
concept NamedEnum = std::is_enum_v<E> && requires {
  { variant_names(As<E>{}) } -> std::convertible_to<std::span<const std::string_view>>;
};

template <NamedEnum E>
std::string_view name_of(E e) {
  auto names = variant_names(As<E>{});
  auto i = static_cast<std::size_t>(e);
  return i < names.size() ? names[i] : std::string_view{"?"};
}

// The variant with exactly this name, or nothing.
template <NamedEnum E>
std::optional<E> enum_from_name(std::string_view name) {
  auto names = variant_names(As<E>{});
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == name) return static_cast<E>(i);
  return std::nullopt;
}

std::string unknown_variant_message(std::string_view got, std::span<const std::string_view> names);

// ---- primitive readers ------------------------------------------------------

Result<std::string> decode(const Json& j, As<std::string>);
Result<bool> decode(const Json& j, As<bool>);
Result<Decimal> decode(const Json& j, As<Decimal>);  // decimal text only
Result<Date> decode(const Json& j, As<Date>);        // "YYYY-MM-DD"
Json encode(const Decimal& d);                       // decimal text
Json encode(const Date& d);                          // "YYYY-MM-DD"

// Any JSON integer within [lo, hi]; a float, a string or an integer outside is refused.
Result<int64_t> decode_integer(const Json& j, int64_t lo, int64_t hi, std::string_view type_name);
Result<uint64_t> decode_unsigned(const Json& j, uint64_t hi, std::string_view type_name);

template <std::integral I>
  requires(!std::same_as<I, bool>)
Result<I> decode(const Json& j, As<I>) {
  if constexpr (std::is_signed_v<I>) {
    auto v = decode_integer(j, std::numeric_limits<I>::min(), std::numeric_limits<I>::max(),
                            std::is_same_v<I, int64_t>   ? "i64"
                            : std::is_same_v<I, int32_t> ? "i32"
                            : std::is_same_v<I, int16_t> ? "i16"
                            : std::is_same_v<I, int8_t>  ? "i8"
                                                         : "integer");
    if (!v) return std::unexpected(v.error());
    return static_cast<I>(*v);
  } else {
    auto v = decode_unsigned(j, std::numeric_limits<I>::max(),
                             std::is_same_v<I, uint8_t>    ? "u8"
                             : std::is_same_v<I, uint16_t> ? "u16"
                             : std::is_same_v<I, uint32_t> ? "u32"
                                                           : "u64");
    if (!v) return std::unexpected(v.error());
    return static_cast<I>(*v);
  }
}

template <NamedEnum E>
Result<E> decode(const Json& j, As<E>) {
  if (!j.is_string()) return fail("invalid type: " + describe(j) + ", expected a variant name");
  const auto& s = j.get_ref<const std::string&>();
  if (auto e = enum_from_name<E>(s)) return *e;
  return fail(unknown_variant_message(s, variant_names(As<E>{})));
}

template <class T>
Result<T> read(const Json& j);

template <class T>
Result<std::optional<T>> decode(const Json& j, As<std::optional<T>>) {
  if (j.is_null()) return std::optional<T>{};
  auto v = read<T>(j);
  if (!v) return std::unexpected(v.error());
  return std::optional<T>{std::move(*v)};
}

template <class T>
Result<std::vector<T>> decode(const Json& j, As<std::vector<T>>) {
  if (!j.is_array()) return fail("invalid type: " + describe(j) + ", expected a sequence");
  std::vector<T> out;
  out.reserve(j.size());
  for (const auto& e : j) {
    auto v = read<T>(e);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
  }
  return out;
}

// Reads a T from a JSON value (dispatches to the decode overload of T).
template <class T>
Result<T> read(const Json& j) {
  return decode(j, As<T>{});
}

// Parses text and reads a T from it.
template <class T>
Result<T> read_text(std::string_view text) {
  auto j = parse(text);
  if (!j) return std::unexpected(j.error());
  return read<T>(*j);
}

// ---- writers --------------------------------------------------------------

// All overloads are declared before any body so that nested forms
// (an optional vector, a vector of optionals) find each other.
template <class T>
Json write(const T& v);
template <class T>
Json write(const std::optional<T>& v);
template <class T>
Json write(const std::vector<T>& v);

template <class T>
Json write_value(const T& v) {
  if constexpr (std::is_same_v<T, bool> || std::is_integral_v<T> || std::is_same_v<T, std::string> ||
                std::is_same_v<T, std::string_view> || std::is_same_v<T, Json>) {
    return Json(v);
  } else if constexpr (NamedEnum<T>) {
    return Json(std::string(name_of(v)));
  } else {
    return encode(v);
  }
}

template <class T>
Json write(const std::optional<T>& v) {
  return v ? write(*v) : Json(nullptr);
}

template <class T>
Json write(const std::vector<T>& v) {
  Json a = Json::array();
  for (const auto& e : v) a.push_back(write(e));
  return a;
}

template <class T>
Json write(const T& v) {
  return write_value(v);
}

inline Json write(const char* s) { return Json(s); }

// ---- objects --------------------------------------------------------------

// Read access to the fields of one JSON object.
class Object {
 public:
  // Fails unless j is an object ("invalid type: {}, expected {what}").
  static Result<Object> of(const Json& j, std::string_view what = "a map");

  // The field's value, or nullptr when the key is absent.
  const Json* find(std::string_view key) const;
  bool has(std::string_view key) const { return find(key) != nullptr; }
  const Json& json() const { return *j_; }

  // A required field: absent gives "missing field `{key}`"; the value's own
  // decoding error passes through unchanged.
  template <class T>
  Result<T> req(std::string_view key) const {
    const Json* v = find(key);
    if (!v) return fail("missing field `" + std::string(key) + "`");
    return read<T>(*v);
  }

  // An optional field: absent or null is none.
  template <class T>
  Result<std::optional<T>> opt(std::string_view key) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return std::optional<T>{};
    auto r = read<T>(*v);
    if (!r) return std::unexpected(r.error());
    return std::optional<T>{std::move(*r)};
  }

  // A field with a default: absent or null gives `fallback`.
  template <class T>
  Result<T> get_or(std::string_view key, T fallback) const {
    const Json* v = find(key);
    if (!v || v->is_null()) return fallback;
    return read<T>(*v);
  }

 private:
  explicit Object(const Json& j) : j_(&j) {}
  const Json* j_;
};

}  // namespace core::json
