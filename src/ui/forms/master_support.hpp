#pragma once
// The small readers and builders that the master forms' field lists and submit
// callbacks share (ui::masters and ui::stock_masters): choice lists, the texts
// of switches and numbers as the forms show them, whole numbers and decimals
// read from submitted texts, lookups of a record by its exact name or by id,
// and the failure of a callback on one field. Internal to the forms.

#include <cstdint>
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/decimal.hpp"
#include "engine/books_error.hpp"
#include "ui/forms/field.hpp"

namespace ui::masters {

// The Choice kind over `texts`, in their order.
Kind::Choice choice_of(std::vector<std::string> texts);

// "Yes" or "No", as a yes/no field shows a switch.
inline std::string yes_no_text(bool on) { return on ? "Yes" : "No"; }

// The callback's failure with `message` on the field `key` (a static text), or on none.
inline std::unexpected<SubmitError> fail(std::string message, std::optional<std::string_view> key) {
  return std::unexpected(SubmitError{std::move(message), key});
}

// The callback's failure for a books error, converted as every form converts it.
inline std::unexpected<SubmitError> fail(const engine::BooksError& error) {
  return std::unexpected(SubmitError::from(error));
}

// A whole number written as digits with an optional leading "+", at most `max`;
// nothing for any other text (the empty text, a sign "-", blanks, a fraction).
std::optional<uint64_t> read_whole(std::string_view text, uint64_t max);

// An exact decimal written as an optional sign, digits and an optional decimal
// point with its fraction ("12", "-0.5", "12.", ".5"); nothing for any other
// text (exponents, blanks, letters, the empty text).
std::optional<core::Decimal> read_number(std::string_view text);

// `text` with every "," removed.
std::string without_commas(std::string_view text);

// A decimal as the forms show a stored rate or quantity: its text with trailing
// zeros after the point removed (18.00 gives 18, 0.50 gives 0.5).
std::string plain(const core::Decimal& d);

// The first record of `list` whose name is exactly `name` (byte for byte), or null.
template <class T, class NameOf>
const T* find_named(const std::vector<T>& list, std::string_view name, NameOf name_of) {
  for (const auto& item : list)
    if (name_of(item) == name) return &item;
  return nullptr;
}

// The first record of `list` whose id is `id`, or null.
template <class T, class IdT>
const T* find_id(const std::vector<T>& list, IdT id) {
  for (const auto& item : list)
    if (item.id == id) return &item;
  return nullptr;
}

}  // namespace ui::masters
