#include "remote/call.hpp"

#include "core/json_builder.hpp"
#include "core/json_keys_read.hpp"
#include "remote/reply.hpp"

#include <algorithm>
#include <any>
#include <functional>
#include <iterator>
#include <map>
#include <span>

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
  if constexpr (IsVector<V>::value) return &read_element<V>;
  else return nullptr;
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

// The keys a record of type T reads, learned once from its own decoder: the
// keys it looks up in a record written from a default T, present or not.
// None (every member is built) when T is no record read key by key (a
// tagged variant, a plain value) or when that record does not read back.
template <class T>
const std::optional<std::vector<std::string>>& keys_read() {
  static const std::optional<std::vector<std::string>> keys = []() -> std::optional<std::vector<std::string>> {
    if constexpr (!std::is_default_constructible_v<T>) {
      return std::nullopt;
    } else {
      try {
        const Json sample = core::json::write(T{});
        if (!sample.is_object()) return std::nullopt;
        core::json::KeysRead watch(&sample);
        if (!core::json::read<T>(sample) || watch.keys().empty()) return std::nullopt;
        return watch.keys();
      } catch (const std::exception&) {
        return std::nullopt;
      }
    }
  }();
  return keys;
}

// The keys read of an argument of type V that is a record (`element`
// false), or of the records of a list argument (`element` true).
using KeysRead = const std::optional<std::vector<std::string>>*;
template <class V>
KeysRead keys_of_argument(bool element) {
  if constexpr (IsVector<V>::value) return element ? &keys_read<typename V::value_type>() : nullptr;
  else if constexpr (IsOptional<V>::value) return element ? nullptr : &keys_read<typename V::value_type>();
  else return element ? nullptr : &keys_read<V>();
}

template <class T>
KeysRead member_keys(std::string_view key, bool element) {
  using Types = ArgTypes<T>;
  KeysRead found = nullptr;
  [&]<std::size_t... I>(std::index_sequence<I...>) {
    ((T::kArgs[I] == key ? (void)(found = keys_of_argument<std::tuple_element_t<I, Types>>(element)) : (void)0), ...);
  }(std::make_index_sequence<T::kArgs.size()>{});
  return found;
}

using KeysLookup = KeysRead (*)(std::string_view, bool);
template <std::size_t... I>
constexpr std::array<KeysLookup, sizeof...(I)> make_keys_lookups(std::index_sequence<I...>) {
  return {&member_keys<std::variant_alternative_t<I, Call::Variant>>...};
}
constexpr auto kKeysLookups = make_keys_lookups(std::make_index_sequence<kMethods.size()>{});

// The argument keys of each method, in the order of kMethods.
template <std::size_t... I>
constexpr std::array<std::span<const std::string_view>, sizeof...(I)> make_arg_names(std::index_sequence<I...>) {
  return {std::span<const std::string_view>(std::variant_alternative_t<I, Call::Variant>::kArgs)...};
}
constexpr auto kArgNames = make_arg_names(std::make_index_sequence<kMethods.size()>{});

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

std::expected<Call, CallError> decode_parts(const Json& method, const Json& args, bool consume, Streamed* streamed) {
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

// The outline of a call body, read without building it: the root's form,
// the method, where the arguments object stands in the text, and the first
// fault. Values the call does not read (other members of the root, elements
// of the array form after the second, a "method" that is no string) are
// checked for syntax and nesting by the parser but never built, so reading
// the outline costs the depth of the body, not its size.
class Outliner {
 public:
  using number_integer_t = Json::number_integer_t;
  using number_unsigned_t = Json::number_unsigned_t;
  using number_float_t = Json::number_float_t;
  using string_t = Json::string_t;
  using binary_t = Json::binary_t;

  // `at` is kept one past the last byte the parser has read.
  Outliner(const char* begin, const char* const& at) : begin_(begin), at_(at) {}

  bool null() {
    return scalar([] { return Json(nullptr); });
  }
  bool boolean(bool v) {
    return scalar([v] { return Json(v); });
  }
  bool number_integer(number_integer_t v) {
    return scalar([v] { return Json(v); });
  }
  bool number_unsigned(number_unsigned_t v) {
    return scalar([v] { return Json(v); });
  }
  bool number_float(number_float_t v, const string_t&) {
    return scalar([v] { return Json(v); });
  }
  bool string(string_t& v) {
    return scalar([&v] { return Json(std::move(v)); });
  }
  bool binary(binary_t&) {
    return scalar([] { return Json::binary({}); });
  }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool key(string_t& k) {
    if (depth_ != 1) return true;
    slot_ = Slot::Skip;
    if (k == "method" || k == "args") {
      bool& seen = k == "method" ? has_method : has_args;
      if (seen && duplicate.empty()) duplicate = "duplicate field `" + k + "`";
      if (!seen) slot_ = k == "method" ? Slot::Method : Slot::Args;
      seen = true;
    }
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // A number beyond the range of a double is well-formed JSON: the call,
    // not its syntax, is at fault.
    if (ex.id == 406) data = strip_id(ex.what());
    else syntax = strip_id(ex.what());
    return false;
  }

  // The outline, filled as the parse goes.
  bool is_array = false;
  bool has_method = false, has_args = false;
  std::optional<std::size_t> method;  // the method's position in kMethods
  std::optional<CallError> method_fault;
  std::size_t elements = 0;  // of the array form
  // The arguments: an object's text [args_begin, args_end), else the value
  // itself (an empty container stands for one that is no object).
  bool args_object = false;
  std::size_t args_begin = 0, args_end = 0;
  Json args_value;
  std::string duplicate, syntax, data;  // the faults found

 private:
  enum class Slot { Skip, Method, Args };

  static std::string strip_id(std::string_view what) {
    if (!what.empty() && what.front() == '[') {
      auto end = what.find("] ");
      if (end != std::string_view::npos) what.remove_prefix(end + 2);
    }
    return std::string(what);
  }

  // The slot of the value that begins now at depth 1.
  Slot take_slot() {
    if (!is_array) return std::exchange(slot_, Slot::Skip);
    const std::size_t index = elements++;
    return index == 0 ? Slot::Method : index == 1 ? Slot::Args : Slot::Skip;
  }

  // The method's value. The array form is refused as soon as its first
  // element is no method name; the object form is read to its end first,
  // since a syntax fault anywhere comes before the call's faults.
  bool method_value(const Json& v) {
    auto index = method_index(v);
    if (index) {
      method = *index;
      return true;
    }
    if (is_array) {
      data = index.error().message;
      return false;
    }
    method_fault = std::move(index.error());
    return true;
  }

  template <class Make>
  bool scalar(Make make) {
    if (depth_ != 1) return true;
    switch (take_slot()) {
      case Slot::Method:
        return method_value(make());
      case Slot::Args:
        args_value = make();
        return true;
      case Slot::Skip:
        return true;
    }
    return true;
  }

  bool open(bool is_object) {
    if (depth_ >= static_cast<std::size_t>(core::json::kMaxDepth)) {
      syntax = "nesting deeper than " + std::to_string(core::json::kMaxDepth) + " levels";
      return false;
    }
    if (depth_ == 0) is_array = !is_object;
    if (depth_ == 1) {
      switch (take_slot()) {
        case Slot::Method:
          if (!method_value(is_object ? Json::object() : Json::array())) return false;
          break;
        case Slot::Args:
          args_value = is_object ? Json::object() : Json::array();
          if (is_object) {
            args_begin = static_cast<std::size_t>(at_ - begin_) - 1;  // the "{" just read
            args_open_ = true;
          }
          break;
        case Slot::Skip:
          break;
      }
    }
    ++depth_;
    return true;
  }

  bool close() {
    --depth_;
    if (depth_ == 1 && args_open_) {
      args_end = static_cast<std::size_t>(at_ - begin_);  // one past the "}" just read
      args_open_ = false;
      args_object = true;
    }
    return true;
  }

  const char* begin_;
  const char* const& at_;
  std::size_t depth_ = 0;
  Slot slot_ = Slot::Skip;
  bool args_open_ = false;
};

// A byte iterator over the body that notes how far the parser has read.
struct NotingIterator {
  using iterator_category = std::forward_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  const char* p = nullptr;
  const char** at = nullptr;

  reference operator*() const { return *p; }
  NotingIterator& operator++() {
    *at = ++p;
    return *this;
  }
  NotingIterator operator++(int) {
    NotingIterator before = *this;
    ++*this;
    return before;
  }
  friend bool operator==(const NotingIterator& a, const NotingIterator& b) { return a.p == b.p; }
};

// What ArgsBuilder keeps with each open container: its key in the parent
// object, and the reader of a list argument being decoded as it comes.
struct ArgsFrame {
  std::string key;
  ElementReader reader = nullptr;
};

// Builds the arguments object of a known method as core::json::parse does
// (the same builder, so the same faults: a repeated key, the parser's own),
// except that a member that is no argument of the method is passed over
// unbuilt, and each object element of a list argument is decoded as soon as
// it is complete and its parsed value dropped: the parsed value never holds
// a large list whole. The first element that fails to decode ends its list:
// the fault is kept and the rest of the list passed over. (Every list
// argument holds records; should an element that is no object decode, the
// streaming of its list ends and the rest is read from the parsed value.)
class ArgsBuilder : public core::json::StrictBuilder<ArgsBuilder, ArgsFrame> {
 public:
  ArgsBuilder(std::size_t method, Streamed& streamed) : method_(method), streamed_(streamed) {}

  bool null() { return refused_element(Json(nullptr)) || StrictBuilder::null(); }
  bool boolean(bool v) { return refused_element(Json(v)) || StrictBuilder::boolean(v); }
  bool number_integer(number_integer_t v) { return refused_element(Json(v)) || StrictBuilder::number_integer(v); }
  bool number_unsigned(number_unsigned_t v) { return refused_element(Json(v)) || StrictBuilder::number_unsigned(v); }
  bool number_float(number_float_t v, const string_t& text) {
    return refused_element(Json(v)) || StrictBuilder::number_float(v, text);
  }
  bool string(string_t& v) {
    if (at_streamed_element() && refused_element(Json(v))) return true;
    return StrictBuilder::string(v);
  }
  bool start_array(std::size_t n) {
    // An empty array stands for the element: its type alone is the fault.
    if (at_streamed_element()) refused_element(Json::array());
    return StrictBuilder::start_array(n);
  }

 private:
  friend StrictBuilder;  // calls the hooks below

  // A member that is no argument of the method, or a member of a record
  // argument (or of a record in a list argument) that the record does not read.
  bool skips_member(const std::string& key) const {
    if (stack_.size() == 1) {
      const auto names = kArgNames[method_];
      return std::find(names.begin(), names.end(), key) == names.end();
    }
    KeysRead keys = nullptr;
    if (stack_.size() == 2 && stack_[1].value->is_object()) keys = kKeysLookups[method_](stack_[1].data.key, false);
    else if (stack_.size() == 3 && stack_[1].value->is_array() && stack_[2].value->is_object())
      keys = kKeysLookups[method_](stack_[1].data.key, true);
    if (!keys || !*keys) return false;
    return std::find((*keys)->begin(), (*keys)->end(), key) == (*keys)->end();
  }

  bool at_streamed_element() const { return !passing_over() && stack_.size() == 2 && stack_[1].data.reader; }

  // Judges an element that is no object of a streamed list by `stand_in`;
  // true when it is the list's fault (the rest of the list is then passed
  // over). Either way the streaming of that list ends.
  bool refused_element(const Json& stand_in) {
    if (!at_streamed_element()) return false;
    Frame& list = stack_[1];
    std::any scratch;
    std::string fault;
    const bool decodes = list.data.reader(stand_in, scratch, fault);
    list.data.reader = nullptr;
    if (decodes) return false;
    streamed_.lists[list.data.key].fault = std::move(fault);
    skip_rest();
    return true;
  }

  void before_open(ArgsFrame& frame, bool is_object) {
    if (!stack_.empty() && stack_.back().value->is_object()) frame.key = stack_.back().pending_key;
    // A list directly in the arguments.
    if (!is_object && stack_.size() == 1) {
      frame.reader = kReaderLookups[method_](frame.key);
      if (frame.reader) streamed_.lists[frame.key];
    }
  }

  // An object element of a streamed list, just closed, is decoded and dropped.
  void closed() {
    if (stack_.size() != 2 || !stack_[1].data.reader) return;
    Frame& list = stack_[1];
    Streamed::List& into = streamed_.lists[list.data.key];
    const bool decoded = list.data.reader(list.value->back(), into.values, into.fault);
    list.value->get_ref<Json::array_t&>().pop_back();
    if (!decoded) {
      list.data.reader = nullptr;
      skip_rest();
    }
  }

  std::size_t method_;
  Streamed& streamed_;
};

// The fault of a body that cannot be a call from its first byte on: a value
// that is neither an object nor an array, named by its type.
CallError not_a_call(std::string_view body, std::size_t first) {
  const char c = body[first];
  std::string what;
  if (c == '"') {
    what = "string";
  } else if (c == 't' || c == 'f') {
    what = "boolean";
  } else if (c == 'n') {
    what = "null";
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    const std::string_view number = body.substr(first, body.find_first_of(" \t\r\n", first) - first);
    what = number.find_first_of(".eE") == std::string_view::npos ? "integer" : "floating point";
  } else {
    what = "a body that begins with neither `{` nor `[`";
  }
  return CallError{CallError::Kind::Data,
                   "invalid type: " + what + ", expected a call: an object with \"method\" and \"args\""};
}

// Reads a call from its text in two passes: the outline of the whole body,
// then the arguments object alone, for the method named, wherever "method"
// stands. `owned`, when given, holds the text and is freed as soon as the
// arguments are built, before they are decoded.
std::expected<Call, CallError> read_text(std::string_view body, std::string* owned) {
  auto syntax_fault = [](std::string message) {
    return std::unexpected(CallError{CallError::Kind::Syntax, std::move(message)});
  };
  if (body.find('\0') != std::string_view::npos) {
    auto refused = parse_body(body);
    return syntax_fault(refused ? std::string("invalid JSON") : refused.error().message);
  }
  const std::size_t first = body.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) {
    auto refused = core::json::parse(body);
    return syntax_fault(refused ? std::string("invalid JSON") : refused.error().message);
  }
  if (body[first] != '{' && body[first] != '[') return std::unexpected(not_a_call(body, first));

  const char* at = body.data();
  Outliner outline(body.data(), at);
  try {
    Json::sax_parse(NotingIterator{body.data(), &at}, NotingIterator{body.data() + body.size(), &at}, &outline,
                    nlohmann::json::input_format_t::json, /*strict=*/true, /*ignore_comments=*/false);
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::exception& e) {
    if (outline.syntax.empty()) outline.syntax = std::string("invalid JSON: ") + e.what();
  }
  if (!outline.syntax.empty()) return syntax_fault(std::move(outline.syntax));
  if (!outline.data.empty()) return data_fault(std::move(outline.data));
  if (!outline.duplicate.empty()) return data_fault(std::move(outline.duplicate));
  if (outline.is_array) {
    if (outline.elements != 2)
      return data_fault("invalid length " + std::to_string(outline.elements) +
                        ", expected an array of two elements: the method name and its arguments");
  } else {
    if (outline.method_fault) return std::unexpected(std::move(*outline.method_fault));
    if (!outline.has_method) return data_fault("missing field `method`");
    if (!outline.has_args) return data_fault("missing field `args`");
  }
  const std::size_t method = *outline.method;
  if (!outline.args_object) {
    if (owned) *owned = std::string();
    return kDecoders[method](outline.args_value, false, nullptr);
  }

  Streamed streamed;
  ArgsBuilder builder(method, streamed);
  auto args = core::json::build(builder, body.substr(outline.args_begin, outline.args_end - outline.args_begin));
  if (owned) *owned = std::string();
  if (!args) {
    // The whole body is well-formed: a repeated key is a fault of the call.
    const bool repeated = args.error().message.starts_with("duplicate field");
    return std::unexpected(
        CallError{repeated ? CallError::Kind::Data : CallError::Kind::Syntax, std::move(args.error().message)});
  }
  return kDecoders[method](*args, true, &streamed);
}

}  // namespace

Json encode(const Call& call) {
  Json j = Json::object();
  j["method"] = std::string(call.method());
  j["args"] = std::visit([](const auto& record) { return encode_args(record); }, call.v);
  return j;
}

std::expected<Call, CallError> decode_call(const Json& j) { return decode_value(j, false, nullptr); }

std::expected<Call, CallError> read_call(std::string_view body) { return read_text(body, nullptr); }

std::expected<Call, CallError> take_call(std::string& body) {
  auto call = read_text(body, &body);
  body = std::string();
  return call;
}

std::string write_call(const Call& call) { return core::json::dump_pretty(encode(call)); }

}  // namespace remote
