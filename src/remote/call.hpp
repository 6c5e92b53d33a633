#pragma once
// One remote books operation with its named arguments, as a desktop program
// sends it to a books server and the server reads it back.
//
//   remote::Call call = remote::calls::PostVoucher{draft, "asha@desk"};
//   std::string body = remote::write_call(call);     // {"method": "post_voucher", "args": {...}}
//   auto back = remote::read_call(body);              // the server side
//   if (!back) status = back.error().kind == CallError::Kind::Syntax ? 400 : 422;
//
// Every operation of `engine::Books` has one record in `remote::calls`, made
// from the list of operations (engine/books_operations.hpp): named after the
// operation in CamelCase, holding its arguments in the operation's parameter
// order. Each record lists its wire name (`kMethod`), the keys of its
// arguments (`kArgs`, in the same order) and the arguments themselves
// (`fields()`); the codec is written once over these descriptions.

#include <array>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

#include "engine/books.hpp"

namespace remote {

namespace calls {

// The record of one operation: its wire name, the keys of its arguments, the
// `Books` method it calls and the result that gives, the arguments as members
// of the same names, and `fields()`, a tie of them in order.
#define QV_CALL_RECORD_(Record, name, ResultType, ...)                                                            \
  struct Record {                                                                                                 \
    static constexpr std::string_view kMethod = #name;                                                            \
    static constexpr std::array<std::string_view, QV_BOOKS_COUNT(__VA_ARGS__)> kArgs{QV_BOOKS_KEYS(__VA_ARGS__)}; \
    static constexpr auto kOperation = &engine::Books::name;                                                      \
    using Result = ResultType;                                                                                    \
    QV_BOOKS_FIELDS(__VA_ARGS__)                                                                                  \
    auto fields() const { return std::tie(QV_BOOKS_ARGS(__VA_ARGS__)); }                                          \
  };
// QV_BOOKS_OPERATIONS expanded: remote::calls::Company to remote::calls::NotesToInvoice, one record each.
QV_BOOKS_OPERATIONS(QV_CALL_RECORD_)
#undef QV_CALL_RECORD_

}  // namespace calls

// The method names in the order of `Call`'s variants, which is the order of
// the `Books` operations. No position ever travels, a call is known by its
// name alone.
inline constexpr const auto& kMethods = engine::kBooksOperations;

namespace detail {
template <class... T>
struct Records {};
template <class... T, class U>
Records<T..., U> operator+(Records<T...>, Records<U>);
template <class R>
struct VariantOf;
template <class... T>
struct VariantOf<Records<T...>> {
  using type = std::variant<T...>;
};
#define QV_CALL_TYPE_(Record, ...) \
  +Records<calls::Record> {        \
  }
// QV_BOOKS_OPERATIONS expanded: the records of Call's variant, calls::Company to calls::NotesToInvoice.
using AllRecords = decltype(Records<> {} QV_BOOKS_OPERATIONS(QV_CALL_TYPE_));
#undef QV_CALL_TYPE_
}  // namespace detail

struct Call {
  // One alternative per operation, in the order of the list.
  using Variant = detail::VariantOf<detail::AllRecords>::type;

  Variant v;

  // Any operation's record converts to a call.
  template <class K>
    requires std::is_constructible_v<Variant, K&&> && (!std::is_same_v<std::remove_cvref_t<K>, Call>)
  Call(K&& kind) : v(std::forward<K>(kind)) {}

  // The wire name of the operation ("company" ... "notes_to_invoice").
  std::string_view method() const { return kMethods[v.index()]; }
};

// Why a request body is not a call. `Syntax`: the body is not one well-formed
// JSON value (answered 400). `Data`: it is JSON but no valid call (answered
// 422); the message names the fault ("missing field `args`", "duplicate field
// `method`", "unknown variant `Company`, expected one of ...").
struct CallError {
  enum class Kind { Syntax, Data };
  Kind kind = Kind::Data;
  std::string message;
  friend bool operator==(const CallError&, const CallError&) = default;
};

// JSON form: {"method": name, "args": {arguments in the order of kArgs}}; an
// operation without arguments has "args": {}, and an absent "except" is null.
core::json::Json encode(const Call& call);

// Reads a call from a JSON value: an object whose "method" and "args" may come
// in either order among other keys (skipped), or an array [method, args].
// Inside "args" unknown keys are skipped and every argument but "except" must
// be present. Faults are `CallError::Kind::Data`. A JSON value cannot hold a
// repeated key, so that fault is found by `read_call`.
std::expected<Call, CallError> decode_call(const core::json::Json& j);

// Reads a call from a request body: one JSON value and nothing but white space
// after it (else a `Syntax` fault, also where the call does not read). Only
// the method and the arguments the method takes are built, wherever "method"
// stands: every other member, of the body or of "args", is checked for syntax
// and passed over (a repeated key in it is no fault). A body whose first byte
// is neither "{" nor "[", or an array body whose first element is no method
// name, is a `Data` fault at once; so is a number beyond the range of a double.
// A repeated key where the call reads is a `Data` fault.
std::expected<Call, CallError> read_call(std::string_view body);

// As read_call, for a body of any size: the body is freed once the arguments
// are built, and each element of a list argument is decoded as soon as it is
// complete and its parsed value dropped, so that the text, the parsed value
// and the decoded call are never all held at once. `body` is left empty.
std::expected<Call, CallError> take_call(std::string& body);

// The body the desktop sends: the JSON form indented by two blanks.
std::string write_call(const Call& call);

}  // namespace remote
