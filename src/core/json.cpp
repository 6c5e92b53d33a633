/*
 * Builds JSON trees from text, writes them back as text without exponents, and converts single
 * values to and from primitives, decimals and dates. Writing first scans the tree: the library's
 * own dump serves when no double would get an exponent, otherwise a recursive writer reproduces
 * the same layout. Decoders return failures as values, and their messages quote the offending
 * value through `describe`, which uses the compact writer. Field lookups also report their keys to
 * the recorder that is current on the calling thread.
 */
#include "core/json.hpp"

#include "core/json_builder.hpp"
#include "core/json_keys_read.hpp"

#include <string>

namespace core::json {

namespace {

// The document alone, nothing done while it is built.
class DocumentBuilder final : public StrictBuilder<DocumentBuilder> {};

}  // namespace

Result<Json> parse(std::string_view text) {
  DocumentBuilder b;
  return build(b, text);
}

namespace {

// The shortest round-trip text of a double switches to exponent form from
// 10^15 up and below 10^-4 ("1e+15"); every number is written in plain
// decimal form instead, with the same digits ("1000000000000000.0").
bool needs_plain_form(const Json& j) {
  if (j.is_number_float()) {
    const double v = j.get<double>();
    const double a = v < 0 ? -v : v;
    // Zero is excluded because it prints as "0.0" although it is below 1e-4. Infinity passes the
    // first test but is harmless later: the library writes it as "null", which holds no "e" to
    // convert.
    return a >= 1e15 || (a != 0 && a < 1e-4);
  }
  if (j.is_structured())
    for (const auto& e : j)
      if (needs_plain_form(e)) return true;
  return false;
}

// "-1.25e+16" -> "-12500000000000000.0", "1e-05" -> "0.00001"; a text without
// an exponent is returned unchanged.
std::string plain_decimal(const std::string& text) {
  const auto e = text.find_first_of("eE");
  if (e == std::string::npos) return text;
  std::string sign;
  std::string mantissa = text.substr(0, e);
  if (!mantissa.empty() && mantissa[0] == '-') {
    sign = "-";
    mantissa.erase(0, 1);
  }
  const auto dot = mantissa.find('.');
  // `point` is the decimal point's position counted from the first digit; adding the exponent
  // shifts it. "-1.25e+16" gives digits "125" and point 1 + 16 = 17, so 14 zeros follow; "1e-05"
  // gives 1 - 5 = -4, so four zeros stand between "0." and the "1".
  long point = static_cast<long>(dot == std::string::npos ? mantissa.size() : dot);
  if (dot != std::string::npos) mantissa.erase(dot, 1);
  point += std::stol(text.substr(e + 1));
  const long n = static_cast<long>(mantissa.size());
  std::string out;
  if (point <= 0) {
    out = "0." + std::string(static_cast<std::size_t>(-point), '0') + mantissa;
  } else if (point >= n) {
    out = mantissa + std::string(static_cast<std::size_t>(point - n), '0') + ".0";
  } else {
    // The point falls among the digits: "1.2345678901234565e+15" has 17 digits and point 16,
    // giving "1234567890123456.5".
    out = mantissa.substr(0, static_cast<std::size_t>(point)) + "." + mantissa.substr(static_cast<std::size_t>(point));
  }
  return sign + out;
}

// The writer's own layout, as nlohmann lays it out (indent < 0: compact).
void dump_plain(const Json& j, int indent, int depth, std::string& out) {
  // The replace handler substitutes invalid UTF-8 instead of throwing. Keys go through here too,
  // so they are quoted and escaped like string values.
  const auto scalar = [](const Json& v) { return v.dump(-1, ' ', false, Json::error_handler_t::replace); };
  const bool pretty = indent >= 0;
  // Children sit one level deeper than the closing bracket: with indent 2 at depth 0, `inner` is a
  // newline and two blanks, `close` a bare newline. Both are empty in compact form.
  const std::string inner = pretty ? "\n" + std::string(static_cast<std::size_t>(indent * (depth + 1)), ' ') : "";
  const std::string close = pretty ? "\n" + std::string(static_cast<std::size_t>(indent * depth), ' ') : "";
  if (j.is_object() && !j.empty()) {
    out += '{';
    bool first = true;
    for (auto it = j.begin(); it != j.end(); ++it) {
      out += first ? "" : ",";
      first = false;
      out += inner + scalar(Json(it.key())) + (pretty ? ": " : ":");
      dump_plain(it.value(), indent, depth + 1, out);
    }
    out += close + '}';
  } else if (j.is_array() && !j.empty()) {
    out += '[';
    bool first = true;
    for (const auto& e : j) {
      out += first ? "" : ",";
      first = false;
      out += inner;
      dump_plain(e, indent, depth + 1, out);
    }
    out += close + ']';
  } else if (j.is_number_float()) {
    out += plain_decimal(scalar(j));
  } else {
    // Empty objects and arrays also land here and come out as "{}" and "[]" without inner line
    // breaks.
    out += scalar(j);
  }
}

std::string dump_with(const Json& j, int indent) {
  try {
    if (!needs_plain_form(j)) return j.dump(indent, ' ', false, Json::error_handler_t::replace);
    std::string out;
    dump_plain(j, indent, 0, out);
    return out;
  } catch (...) {
    // A throw while the text is built, such as a failed allocation, ends here as valid JSON text
    // and does not reach the caller.
    return "null";
  }
}

}  // namespace

std::string without_exception_id(std::string_view what) {
  if (!what.empty() && what.front() == '[') {
    // Only the first "] " ends the prefix, so later brackets in the message survive; text lacking
    // either mark is returned whole.
    auto end = what.find("] ");
    if (end != std::string_view::npos) what.remove_prefix(end + 2);
  }
  return std::string(what);
}

std::string dump_compact(const Json& j) { return dump_with(j, -1); }

std::string dump_pretty(const Json& j) { return dump_with(j, 2); }

std::string describe(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return std::string("boolean `") + (j.get<bool>() ? "true" : "false") + "`";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
      return "integer `" + dump_compact(j) + "`";
    case Json::value_t::number_float:
      return "floating point `" + dump_compact(j) + "`";
    case Json::value_t::string:
      // No backticks here: the dumped text already carries its quotes and escapes.
      return "string " + dump_compact(j);
    case Json::value_t::array:
      return "sequence";
    case Json::value_t::object:
      return "map";
    case Json::value_t::binary:
      return "byte array";
    case Json::value_t::discarded:
      break;
  }
  return "nothing";
}

std::string unknown_variant_message(std::string_view got, std::span<const std::string_view> names) {
  std::string m = "unknown variant `" + std::string(got) + "`, ";
  if (names.empty()) return m + "there are no variants";
  m += "expected one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) m += ", ";
    m += "`";
    m += names[i];
    m += "`";
  }
  return m;
}

Result<std::string> decode(const Json& j, As<std::string>) {
  if (!j.is_string()) return fail("invalid type: " + describe(j) + ", expected a string");
  return j.get<std::string>();
}

Result<bool> decode(const Json& j, As<bool>) {
  if (!j.is_boolean()) return fail("invalid type: " + describe(j) + ", expected a boolean");
  return j.get<bool>();
}

Result<Decimal> decode(const Json& j, As<Decimal>) {
  if (!j.is_string()) return fail("invalid type: " + describe(j) + ", expected decimal text");
  // The type check above must come first, since `get_ref` throws when the value is not a string.
  auto d = Decimal::parse(j.get_ref<const std::string&>());
  if (!d) return fail("invalid value: " + describe(j) + ", expected decimal text (" + d.error() + ")");
  return *d;
}

Result<Date> decode(const Json& j, As<Date>) {
  if (!j.is_string()) return fail("invalid type: " + describe(j) + ", expected a date YYYY-MM-DD");
  auto d = Date::parse_iso(j.get_ref<const std::string&>());
  if (!d) return fail(d.error());
  return *d;
}

Json encode(const Decimal& d) { return Json(d.to_string()); }
Json encode(const Date& d) { return Json(d.iso()); }

Result<int64_t> decode_integer(const Json& j, int64_t lo, int64_t hi, std::string_view type_name) {
  auto out_of_range = [&] { return fail("invalid value: " + describe(j) + ", expected " + std::string(type_name)); };
  // Must precede the signed test, because `is_number_integer` is also true for unsigned values.
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    // The comparison is made unsigned, before narrowing: a value of 2^63 exceeds every possible
    // `hi` and so never reaches the cast. A negative `hi` is ruled out first, as its cast would
    // become a huge limit.
    if (hi < 0 || u > static_cast<uint64_t>(hi)) return out_of_range();
    auto v = static_cast<int64_t>(u);
    if (v < lo) return out_of_range();
    return v;
  }
  if (j.is_number_integer()) {
    auto v = j.get<int64_t>();
    if (v < lo || v > hi) return out_of_range();
    return v;
  }
  return fail("invalid type: " + describe(j) + ", expected " + std::string(type_name));
}

Result<uint64_t> decode_unsigned(const Json& j, uint64_t hi, std::string_view type_name) {
  if (j.is_number_unsigned()) {
    auto u = j.get<uint64_t>();
    if (u > hi) return fail("invalid value: " + describe(j) + ", expected " + std::string(type_name));
    return u;
  }
  // Integers stored as signed may still be non-negative, for example a tree built in code from an
  // int 5. The sign is tested before the cast, which would turn -1 into 2^64 - 1.
  if (j.is_number_integer()) {
    auto v = j.get<int64_t>();
    if (v < 0 || static_cast<uint64_t>(v) > hi)
      return fail("invalid value: " + describe(j) + ", expected " + std::string(type_name));
    return static_cast<uint64_t>(v);
  }
  return fail("invalid type: " + describe(j) + ", expected " + std::string(type_name));
}

Result<Object> Object::of(const Json& j, std::string_view what) {
  if (!j.is_object()) return fail("invalid type: " + describe(j) + ", expected " + std::string(what));
  // The result keeps only a pointer to `j`, so `j` must outlive it.
  return Object(j);
}

namespace {
// Head of this thread's chain of recorders, null when none is active.
thread_local KeysRead* t_keys_read = nullptr;
}  // namespace

// `before_` saves the old head before the body replaces it. Recorders must therefore be destroyed
// in reverse order of creation, on the same thread, for the head to be restored correctly.
KeysRead::KeysRead(const Json* object) : object_(object), before_(t_keys_read) { t_keys_read = this; }
KeysRead::~KeysRead() { t_keys_read = before_; }

const Json* Object::find(std::string_view key) const {
  // Objects are matched by address, so reading an equal copy records nothing. Only the innermost
  // recorder is consulted, and the key is noted before the lookup, so absent keys count as well;
  // `has`, `req`, `opt` and `get_or` all pass through here.
  if (t_keys_read && t_keys_read->object_ == j_) t_keys_read->keys_.emplace_back(key);
  auto it = j_->find(key);
  // The pointer refers into the tree itself and holds only while the object is not modified.
  return it == j_->end() ? nullptr : &*it;
}

}  // namespace core::json
