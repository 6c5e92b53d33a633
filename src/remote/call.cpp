#include "remote/call.hpp"

#include "core/json_builder.hpp"
#include "remote/reply.hpp"

#include <any>
#include <functional>
#include <map>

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

// The list arguments decoded element by element while a body was parsed
// (see CallBuilder): by argument name, the values so far and the fault of
// the element that failed, if one did.
struct Streamed {
  struct List {
    std::any values;  // the argument's std::vector
    std::string fault;
  };
  std::map<std::string, List, std::less<>> lists;
};

// Decodes one element of a list argument and appends it to `values`; false
// with the fault when it does not decode.
using ElementReader = bool (*)(const Json& element, std::any& values, std::string& fault);

template <class V>
bool read_element(const Json& element, std::any& values, std::string& fault) {
  if (!values.has_value()) values = V{};
  auto r = core::json::read<typename V::value_type>(element);
  if (!r) {
    fault = r.error().message;
    return false;
  }
  std::any_cast<V&>(values).push_back(std::move(*r));
  return true;
}

template <class V>
constexpr ElementReader reader_for() {
  if constexpr (IsVector<V>::value)
    return &read_element<V>;
  else
    return nullptr;
}

// The element reader of the list argument `key` of record T, if it has one.
template <class T>
ElementReader element_reader(std::string_view key) {
  using Types = ArgTypes<T>;
  ElementReader found = nullptr;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((T::kArgs[I] == key ? (void)(found = reader_for<std::tuple_element_t<I, Types>>()) : (void)0), ...);
  }(std::make_index_sequence<T::kArgs.size()>{});
  return found;
}

using ReaderLookup = ElementReader (*)(std::string_view);
template <std::size_t... I>
constexpr std::array<ReaderLookup, sizeof...(I)> make_reader_lookups(std::index_sequence<I...>) {
  return {&element_reader<std::variant_alternative_t<I, Call::Variant>>...};
}
constexpr auto kReaderLookups = make_reader_lookups(std::make_index_sequence<kMethods.size()>{});

// One argument of a record read from the "args" object. Only an argument of
// optional type may be absent (it is then none). Once `fault` holds a message
// the remaining arguments are not read.
template <class V>
std::optional<V> read_arg(const core::json::Object& args, std::string_view key, std::string& fault, bool consume,
                         Streamed* streamed) {
  if (!fault.empty()) return std::nullopt;
  if constexpr (IsVector<V>::value) {
    if (streamed)
      if (auto list = streamed->lists.find(key); list != streamed->lists.end()) {
        if (!list->second.fault.empty()) {
          fault = "argument `" + std::string(key) + "`: " + list->second.fault;
          return std::nullopt;
        }
        V out;
        if (list->second.values.has_value()) out = std::move(std::any_cast<V&>(list->second.values));
        // The elements still in the parsed value come after the decoded ones.
        const Json* value = args.find(key);
        if (!value) return out;
        auto rest = consume ? read_consuming<V>(*value) : core::json::read<V>(*value);
        if (!rest) {
          fault = "argument `" + std::string(key) + "`: " + rest.error().message;
          return std::nullopt;
        }
        for (auto& e : *rest) out.push_back(std::move(e));
        return std::optional<V>(std::move(out));
      }
  }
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
std::expected<Call, CallError> decode_args(const Json& j, bool consume, Streamed* streamed) {
  using Types = ArgTypes<T>;
  auto args = core::json::Object::of(j);
  if (!args)
    return data_fault("invalid type: " + core::json::describe(j) + ", expected the arguments of `" +
                      std::string(T::kMethod) + "` (a map)");
  std::string fault;
  return [&]<std::size_t... I>(std::index_sequence<I...>) -> std::expected<Call, CallError> {
    // A braced list is evaluated left to right: the arguments are read in order.
    std::tuple<std::optional<std::tuple_element_t<I, Types>>...> values{
        read_arg<std::tuple_element_t<I, Types>>(*args, T::kArgs[I], fault, consume, streamed)...};
    if (!fault.empty()) return data_fault(std::move(fault));
    return Call{T{std::move(*std::get<I>(values))...}};
  }(std::make_index_sequence<T::kArgs.size()>{});
}

using ArgsDecoder = std::expected<Call, CallError> (*)(const Json&, bool, Streamed*);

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

std::expected<Call, CallError> decode_parts(const Json& method, const Json& args, bool consume,
                                            Streamed* streamed) {
  auto index = method_index(method);
  if (!index) return std::unexpected(std::move(index.error()));
  return kDecoders[*index](args, consume, streamed);
}

// `consume`: the value belongs to the caller, who drops it afterwards.
std::expected<Call, CallError> decode_value(const Json& j, bool consume, Streamed* streamed) {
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
    return decode_parts(*method, *args, consume, streamed);
  }
  if (j.is_array()) {
    if (j.size() != 2)
      return data_fault("invalid length " + std::to_string(j.size()) +
                        ", expected an array of two elements: the method name and its arguments");
    return decode_parts(j[0], j[1], consume, nullptr);
  }
  return data_fault("invalid type: " + core::json::describe(j) +
                    ", expected a call: an object with \"method\" and \"args\"");
}


// What CallBuilder keeps with each open container: its key in the parent
// object, and the reader of a list argument being decoded as it comes.
struct CallFrame {
  std::string key;
  ElementReader reader = nullptr;
};

// Builds the parsed value of a call body as core::json::parse does (the same
// builder, so the same faults: a repeated key, nesting deeper than
// core::json::kMaxDepth, the parser's own), and decodes each object element
// of a list argument as soon as it is complete, dropping its parsed value: the
// parsed value never holds a large list whole. That needs the method before
// "args", as the desktop writes it; otherwise the lists stay in the parsed
// value and are decoded from there. The first element that is no object, or
// that fails to decode, ends the streaming of its list (the rest is decoded
// from the parsed value in order, or the fault is reported), so the faults are
// those of decode_call.
class CallBuilder : public core::json::StrictBuilder<CallBuilder, CallFrame> {
 public:
  explicit CallBuilder(Streamed& streamed) : streamed_(streamed) {}

  // Notes the method: a string at the root object's "method".
  bool string(string_t& v) {
    if (stack_.size() == 1 && stack_[0].value->is_object() && stack_[0].pending_key == "method")
      for (std::size_t i = 0; i < kMethods.size(); ++i)
        if (kMethods[i] == v) method_ = static_cast<int>(i);
    return StrictBuilder::string(v);
  }

 private:
  friend StrictBuilder;  // calls the hooks below

  // A value that is no object arriving in a streamed list ends its streaming.
  void not_an_object_element() {
    if (!stack_.empty() && stack_.back().data.reader) stack_.back().data.reader = nullptr;
  }

  void before_scalar() { not_an_object_element(); }

  void before_open(CallFrame& frame, bool is_object) {
    if (!is_object) not_an_object_element();
    if (!stack_.empty() && stack_.back().value->is_object()) frame.key = stack_.back().pending_key;
    // A list directly in the root object's "args", once the method is known.
    if (!is_object && stack_.size() == 2 && method_ >= 0 && stack_[0].value->is_object() &&
        stack_[1].data.key == "args" && stack_[1].value->is_object()) {
      frame.reader = kReaderLookups[static_cast<std::size_t>(method_)](frame.key);
      if (frame.reader) streamed_.lists[frame.key];
    }
  }

  // An object element of a streamed list, just closed, is decoded and dropped.
  void closed() {
    if (stack_.size() != 3 || !stack_[2].data.reader) return;
    Frame& list = stack_[2];
    Json& element = list.value->back();
    if (!element.is_object()) return;
    Streamed::List& into = streamed_.lists[list.data.key];
    if (list.data.reader(element, into.values, into.fault))
      list.value->get_ref<Json::array_t&>().pop_back();
    else
      list.data.reader = nullptr;
  }

  Streamed& streamed_;
  int method_ = -1;
};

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

std::expected<Call, CallError> decode_call(const Json& j) { return decode_value(j, false, nullptr); }

std::expected<Call, CallError> read_call(std::string_view body) {
  auto j = parse_call_body(body);
  if (!j) return std::unexpected(std::move(j.error()));
  return decode_call(*j);
}

std::expected<Call, CallError> take_call(std::string& body) {
  Streamed streamed;
  std::optional<Json> j;
  std::string fault;
  if (body.find('\0') != std::string::npos) {
    auto refused = parse_body(body);  // the fault of a NUL byte
    fault = refused ? std::string("invalid JSON") : refused.error().message;
  } else {
    CallBuilder b(streamed);
    auto built = core::json::build(b, body);
    if (built)
      j = std::move(*built);
    else
      fault = std::move(built.error().message);
  }
  if (!j) {
    // As in read_call: a repeated key in well-formed JSON is a fault of the call.
    const bool repeated = fault.starts_with("duplicate field");
    const bool well_formed = repeated && Json::accept(body);
    body = std::string();
    if (well_formed) return data_fault(std::move(fault));
    return std::unexpected(CallError{CallError::Kind::Syntax, std::move(fault)});
  }
  body = std::string();
  return decode_value(*j, true, &streamed);
}

std::string write_call(const Call& call) { return core::json::dump_pretty(encode(call)); }

}  // namespace remote
