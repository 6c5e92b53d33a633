#pragma once
// The one error of every operation of the books: a record that broke its own
// rules, a voucher draft that broke the voucher rules, an amount that is not
// paise, a missing record, a refusal because of the state of the books or of a
// peer, a broken accounting rule, a failure of storage or transport, and a
// protected company file opened without its password.
//
//   return std::unexpected(BooksError::not_found("ledger", id));
//   if (auto* c = err.get<BooksError::Conflict>()) ...
//   if (err.is_duplicate_name()) form.set_error("name", err.text());
//
// Callers tell errors apart by variant, not by text, with one exception: a
// `Conflict` whose text contains "already exists" is a duplicate name.
//
// The kind of `NotFound` is a text that lives as long as the process: a literal
// of the code that reports the error ("ledger", "stock group") or, when read
// from JSON, a text from the process-wide table of `core::intern`. Never make
// it from a temporary std::string.

#include <cstdint>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/money.hpp"
#include "core/validation.hpp"
#include "core/voucher_error.hpp"

namespace engine {

class BooksError {
 public:
  // No record of that kind has that id; `kind` is a lower-case record name.
  struct NotFound {
    std::string_view kind;
    int64_t id = 0;
    friend bool operator==(const NotFound&, const NotFound&) = default;
  };
  // Refused because of the state of the books or of a peer: a name that is
  // taken ("... already exists"), an edit lock held by someone else, a server
  // that refused the access token.
  struct Conflict {
    std::string text;
    friend bool operator==(const Conflict&, const Conflict&) = default;
  };
  // An accounting rule of the books was broken.
  struct Rule {
    std::string text;
    friend bool operator==(const Rule&, const Rule&) = default;
  };
  // The database, a file or the transport failed; the underlying failure's text.
  struct Storage {
    std::string text;
    friend bool operator==(const Storage&, const Storage&) = default;
  };
  // A protected company file opened without its password or with a wrong one.
  struct Locked {
    std::string text;
    friend bool operator==(const Locked&, const Locked&) = default;
  };

  // The eight variants in their fixed order (the order is the variant index):
  // 0 Validation, 1 Voucher, 2 Money, 3 NotFound, 4 Conflict, 5 Rule, 6 Storage, 7 Locked.
  using Variant = std::variant<core::ValidationError, core::voucher::VoucherError, core::money::MoneyError, NotFound,
                               Conflict, Rule, Storage, Locked>;

  BooksError(core::ValidationError e) : v_(std::move(e)) {}
  BooksError(core::voucher::VoucherError e) : v_(std::move(e)) {}
  BooksError(core::money::MoneyError e) : v_(std::move(e)) {}
  BooksError(NotFound e) : v_(e) {}
  BooksError(Conflict e) : v_(std::move(e)) {}
  BooksError(Rule e) : v_(std::move(e)) {}
  BooksError(Storage e) : v_(std::move(e)) {}
  BooksError(Locked e) : v_(std::move(e)) {}

  static BooksError not_found(std::string_view kind, int64_t id) { return NotFound{kind, id}; }
  template <class Tag>
  static BooksError not_found(std::string_view kind, core::Id<Tag> id) {
    return NotFound{kind, id.value()};
  }
  static BooksError conflict(std::string text) { return Conflict{std::move(text)}; }
  static BooksError rule(std::string text) { return Rule{std::move(text)}; }
  static BooksError storage(std::string text) { return Storage{std::move(text)}; }
  static BooksError locked(std::string text) { return Locked{std::move(text)}; }

  const Variant& variant() const { return v_; }
  // The variant index, 0 to 7.
  std::size_t index() const { return v_.index(); }
  template <class V>
  bool is() const {
    return std::holds_alternative<V>(v_);
  }
  template <class V>
  const V* get() const {
    return std::get_if<V>(&v_);
  }

  // The variant name ("Validation", "NotFound" ...).
  std::string_view name() const;

  // A `Conflict` whose text contains "already exists": the name is taken.
  bool is_duplicate_name() const;

  // The one-line display text, no final full stop: the nested error's text for
  // Validation, Voucher and Money; "ledger 7 not found"; "storage: {}"; the
  // bare text of Conflict, Rule and Locked.
  std::string text() const;

  // For logs: the variant and its contents in parentheses, e.g.
  // `NotFound("ledger", 7)`, `Storage("disk I/O error")`,
  // `Validation(name is required)`. Not a display text.
  std::string debug() const;

  // Same variant and the same contents.
  friend bool operator==(const BooksError&, const BooksError&) = default;
  // Writes text() (so test failures print it).
  friend std::ostream& operator<<(std::ostream& os, const BooksError& e) { return os << e.text(); }

 private:
  Variant v_;
};

// The result of an operation of the books.
template <class T>
using BooksResult = std::expected<T, BooksError>;

// `Storage` "could not start a thread: {}" with the system's reason (of
// core::start_thread): what books answer when the system will not give a
// thread they need, and what a books server tells from any other failure.
inline BooksError thread_start_failed(std::string_view reason) {
  return BooksError::storage("could not start a thread: " + std::string(reason));
}

// Whether `e` is a thread_start_failed error.
inline bool is_thread_start_failure(const BooksError& e) {
  const auto* s = e.get<BooksError::Storage>();
  return s && s->text.starts_with("could not start a thread: ");
}

// JSON: an object of exactly one key, the variant name, holding the content:
//   {"Validation": {"Required": "name"}}, {"Voucher": "TooFewEntries"},
//   {"Money": {"SubPaise": "1.001"}}, {"NotFound": ["ledger", 7]},
//   {"Conflict": "..."}, {"Rule": "..."}, {"Storage": "..."}, {"Locked": "..."}.
// The reader refuses a bare string, any other variant name, a second key and a
// "NotFound" array of other than two elements; it takes the kind of
// `NotFound` through `core::intern`, so each distinct kind is stored once.
core::json::Json encode(const BooksError& e);
core::json::Result<BooksError> decode(const core::json::Json& j, core::json::As<BooksError>);

}  // namespace engine
