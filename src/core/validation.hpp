#pragma once
// The error a record's own checks return, the check that a required text is
// present, and the process-wide table of field names read from JSON.
//
// Display texts: every error type of the system offers a member
//     std::string text() const;
// giving its one-line display text (no final full stop). `operator<<` writes
// the same text (so test failures print it).
//
// Field names are `std::string_view`s that live as long as the process: a
// literal of the code that makes the error ("name", "gstin") or a text returned
// by `intern`. An error never owns its field name, so copying errors never
// copies names. Never make a field name from a temporary std::string.

#include <cstddef>
#include <expected>
#include <ostream>
#include <string>
#include <string_view>
#include <variant>

#include "core/json.hpp"

namespace core {

class ValidationError {
 public:
  // A required value is missing.
  struct Required {
    std::string_view field;
    friend bool operator==(const Required&, const Required&) = default;
  };
  // A value is wrong; `reason` is a short phrase without a final full stop
  // ("does not match GSTIN").
  struct Invalid {
    std::string_view field;
    std::string reason;
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };
  using Variant = std::variant<Required, Invalid>;

  ValidationError(Required r) : v_(r) {}
  ValidationError(Invalid i) : v_(std::move(i)) {}

  // Shorthands: ValidationError::required("name"),
  //             ValidationError::invalid("state", "does not match GSTIN").
  static ValidationError required(std::string_view field) { return Required{field}; }
  static ValidationError invalid(std::string_view field, std::string reason) {
    return Invalid{field, std::move(reason)};
  }

  const Variant& variant() const { return v_; }
  bool is_required() const { return std::holds_alternative<Required>(v_); }
  bool is_invalid() const { return std::holds_alternative<Invalid>(v_); }
  // The field name of either variant.
  std::string_view field() const;
  // The reason of `Invalid`; empty for `Required`.
  std::string_view reason() const;

  // "name is required" / "state: does not match GSTIN".
  std::string text() const;

  friend bool operator==(const ValidationError&, const ValidationError&) = default;
  friend std::ostream& operator<<(std::ostream& os, const ValidationError& e) { return os << e.text(); }

 private:
  Variant v_;
};

// Fails with `Required{field}` when `value` is empty after removing Unicode
// white space at both ends.
std::expected<void, ValidationError> required(std::string_view field, std::string_view value);

// JSON: {"Required": "name"} or {"Invalid": {"field": "state", "reason": "..."}}.
// The reader takes field names through `intern`.
json::Json encode(const ValidationError& e);
json::Result<ValidationError> decode(const json::Json& j, json::As<ValidationError>);

// ---- field-name table ------------------------------------------------------

// Once the table holds more than this many texts, a new one is not stored and
// `intern` gives the literal "field" (the table never holds more than 4097).
inline constexpr std::size_t kInternLimit = 4096;

// Reads a JSON string and returns the process-lasting copy of it from the
// field-name table (stored on first sight). A decoding error of the string
// passes through unchanged. Thread-safe.
json::Result<std::string_view> intern(const json::Json& j);

// The number of texts in the field-name table.
std::size_t intern_count();

}  // namespace core
