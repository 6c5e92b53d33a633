#include "remote/call.hpp"

#include "remote/reply.hpp"

#include <functional>

namespace remote {

namespace {

using core::json::Json;

// Every variant of Call carries the name at its own position in kMethods.
template <std::size_t... I>
constexpr bool names_in_order(std::index_sequence<I...>) {
  return ((std::variant_alternative_t<I, Call::Variant>::kMethod == kMethods[I]) && ...);
}
static_assert(std::variant_size_v<Call::Variant> == kMethods.size());
static_assert(names_in_order(std::make_index_sequence<kMethods.size()>{}),
              "the records of Call must follow the order of kMethods");

template <class T>
struct Decayed;
template <class... A>
struct Decayed<std::tuple<A...>> {
  using type = std::tuple<std::remove_cvref_t<A>...>;
};
// The value types of a record's arguments, in argument order.
template <class T>
using ArgTypes = typename Decayed<decltype(std::declval<const T&>().fields())>::type;

template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T>
struct IsVector<std::vector<T>> : std::true_type {};

// A list read element by element, each element's parsed value dropped once
// it is decoded (the value belongs to the reader: see take_call). The faults
// are those of core::json::read.
template <class V>
core::json::Result<V> read_consuming(const Json& value) {
  using T = typename V::value_type;
  if (!value.is_array()) return core::json::read<V>(value);
  V out;
  out.reserve(value.size());
  for (const auto& e : value) {
    auto v = core::json::read<T>(e);
    if (!v) return std::unexpected(v.error());
    out.push_back(std::move(*v));
    const_cast<Json&>(e) = Json();
  }
  return out;
}

std::unexpected<CallError> data_fault(std::string message) {
  return std::unexpected(CallError{CallError::Kind::Data, std::move(message)});
}

template <class T>
Json encode_args(const T& record) {
  Json args = Json::object();
  auto values = record.fields();
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((args[std::string(T::kArgs[I])] = core::json::write(std::get<I>(values))), ...);
  }(std::make_index_sequence<T::kArgs.size()>{});
  return args;
}

// One argument of a record read from the "args" object. Only an argument of
// optional type may be absent (it is then none). Once `fault` holds a message
// the remaining arguments are not read.
template <class V>
std::optional<V> read_arg(const core::json::Object& args, std::string_view key, std::string& fault, bool consume) {
  if (!fault.empty()) return std::nullopt;
  const Json* value = args.find(key);
  if (!value) {
    if constexpr (IsOptional<V>::value) {
      return std::optional<V>(std::in_place);  // present, holding none
    } else {
      fault = "missing field `" + std::string(key) + "`";
      return std::nullopt;
    }
  }
  core::json::Result<V> read = [&] {
    if constexpr (IsVector<V>::value)
      if (consume) return read_consuming<V>(*value);
    return core::json::read<V>(*value);
  }();
  if (!read) {
    fault = "argument `" + std::string(key) + "`: " + read.error().message;
    return std::nullopt;
  }
  return std::optional<V>(std::move(*read));
}

template <class T>
std::expected<Call, CallError> decode_args(const Json& j, bool consume) {
  using Types = ArgTypes<T>;
  auto args = core::json::Object::of(j);
  if (!args)
    return data_fault("invalid type: " + core::json::describe(j) + ", expected the arguments of `" +
                      std::string(T::kMethod) + "` (a map)");
  std::string fault;
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> std::expected<Call, CallError> {
    // A braced list is evaluated left to right: the arguments are read in order.
    std::tuple<std::optional<std::tuple_element_t<I, Types>>...> values{
        read_arg<std::tuple_element_t<I, Types>>(*args, T::kArgs[I], fault, consume)...};
    if (!fault.empty()) return data_fault(std::move(fault));
    return Call{T{std::move(*std::get<I>(values))...}};
  }(std::make_index_sequence<T::kArgs.size()>{});
}

using ArgsDecoder = std::expected<Call, CallError> (*)(const Json&, bool);

template <std::size_t... I>
constexpr std::array<ArgsDecoder, sizeof...(I)> make_decoders(std::index_sequence<I...>) {
  return {&decode_args<std::variant_alternative_t<I, Call::Variant>>...};
}
constexpr auto kDecoders = make_decoders(std::make_index_sequence<kMethods.size()>{});

// The position of the method that a "method" value names.
std::expected<std::size_t, CallError> method_index(const Json& name) {
  if (!name.is_string()) return data_fault("invalid type: " + core::json::describe(name) + ", expected a method name");
  const auto& text = name.get_ref<const std::string&>();
  for (std::size_t i = 0; i < kMethods.size(); ++i)
    if (kMethods[i] == text) return i;
  return data_fault(core::json::unknown_variant_message(text, kMethods));
}

std::expected<Call, CallError> decode_parts(const Json& method, const Json& args, bool consume) {
  auto index = method_index(method);
  if (!index) return std::unexpected(std::move(index.error()));
  return kDecoders[*index](args, consume);
}

// `consume`: the value belongs to the caller, who drops it afterwards.
std::expected<Call, CallError> decode_value(const Json& j, bool consume) {
  if (j.is_object()) {
    const Json* method = nullptr;
    const Json* args = nullptr;
    for (const auto& [key, value] : j.items()) {
      if (key == "method") {
        // A bad method name is the fault even when "args" came first and is bad too.
        if (auto index = method_index(value); !index) return std::unexpected(std::move(index.error()));
        method = &value;
      } else if (key == "args") {
        args = &value;
      }
    }
    if (!method) return data_fault("missing field `method`");
    if (!args) return data_fault("missing field `args`");
    return decode_parts(*method, *args, consume);
  }
  if (j.is_array()) {
    if (j.size() != 2)
      return data_fault("invalid length " + std::to_string(j.size()) +
                        ", expected an array of two elements: the method name and its arguments");
    return decode_parts(j[0], j[1], consume);
  }
  return data_fault("invalid type: " + core::json::describe(j) +
                    ", expected a call: an object with \"method\" and \"args\"");
}

// The body parsed, or the fault of a body that does not parse.
std::expected<Json, CallError> parse_call_body(std::string_view body) {
  auto j = parse_body(body);
  if (!j) {
    // The strict parser stops at a repeated key; the body is still well-formed
    // JSON then, and the repetition is a fault of the call, not of the syntax.
    const bool repeated = j.error().message.starts_with("duplicate field");
    if (repeated && Json::accept(body)) return data_fault(j.error().message);
    return std::unexpected(CallError{CallError::Kind::Syntax, j.error().message});
  }
  return std::move(*j);
}

}  // namespace

Json encode(const Call& call) {
  Json j = Json::object();
  j["method"] = std::string(call.method());
  j["args"] = std::visit([](const auto& record) { return encode_args(record); }, call.v);
  return j;
}

std::expected<Call, CallError> decode_call(const Json& j) { return decode_value(j, false); }

std::expected<Call, CallError> read_call(std::string_view body) {
  auto j = parse_call_body(body);
  if (!j) return std::unexpected(std::move(j.error()));
  return decode_call(*j);
}

std::expected<Call, CallError> take_call(std::string& body) {
  auto j = parse_call_body(body);
  body = std::string();
  if (!j) return std::unexpected(std::move(j.error()));
  return decode_value(*j, true);
}

std::string write_call(const Call& call) { return core::json::dump_pretty(encode(call)); }

}  // namespace remote
