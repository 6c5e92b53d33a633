#pragma once
// What an opener hands to the generic keyboard form (`MasterForm`): the list of
// `Field`s it shows, and the submit callback that receives the fields' texts
// and answers `Saved` or `SubmitError`. The company form, every master form and
// the workspace's own dialogs are such lists and callbacks; the form itself
// knows nothing of the books.
//
//   std::vector<ui::Field> fields{
//       {.key = "name", .label = "Name", .kind = ui::Kind::Text{}},
//       ui::Field{.key = "nature", .label = "Nature", .kind = ui::yes_no()}
//           .when([](const ui::Shown& shown) { return shown("parent") == "Primary"; }),
//   };
//   ui::OnSubmit submit = [&](const ui::Submission& pairs) -> ui::SubmitResult { ... };

#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "core/date.hpp"
#include "engine/books_error.hpp"

namespace storage {
class Opening;
class Store;
}  // namespace storage

namespace ui {

// The kinds of field, in this order: Text, Masked, Amount, Date, Choice.
namespace Kind {
struct Text {};
struct Masked {};  // the input shows its text masked (the Vault password fields)
struct Amount {
  bool default_credit = false;  // the side of an amount typed without "Dr" or "Cr"
};
struct Date {};
struct Choice {
  std::shared_ptr<const std::vector<std::string>> choices;  // shared, read-only
};
}  // namespace Kind
using FieldKind = std::variant<Kind::Text, Kind::Masked, Kind::Amount, Kind::Date, Kind::Choice>;

// The lookup function handed to visibility rules: the current text of the
// first field with the given key, or the empty text when no field has it.
using Shown = std::function<std::string(std::string_view key)>;
// A visibility rule; it may hold data captured when the field list was built.
using Rule = std::shared_ptr<const std::function<bool(const Shown&)>>;
// The text a field takes as it becomes active, worked out from the texts of
// the fields (its own among them); nothing leaves its text as it is.
using Fill = std::shared_ptr<const std::function<std::optional<std::string>(const Shown&)>>;

struct Field {
  std::string_view key;    // static text: the name the text is submitted under
  std::string_view label;  // static text shown before the input and in "{}: {}" errors
  FieldKind kind = Kind::Text{};
  std::string value;  // the initial text
  Rule rule;          // none: always visible
  bool wide = false;  // the input takes the rest of its row (a path), else 320 pixels
  Fill fill;          // none: the field keeps what it holds

  // Stores the visibility rule (replacing an earlier one) and gives the field.
  Field when(std::function<bool(const Shown&)> rule) && {
    this->rule = std::make_shared<const std::function<bool(const Shown&)>>(std::move(rule));
    return std::move(*this);
  }
  Field& when(std::function<bool(const Shown&)> rule) & {
    this->rule = std::make_shared<const std::function<bool(const Shown&)>>(std::move(rule));
    return *this;
  }
  // Stores the fill (replacing an earlier one) and gives the field.
  Field filled(std::function<std::optional<std::string>(const Shown&)> fill) && {
    this->fill = std::make_shared<const std::function<std::optional<std::string>(const Shown&)>>(std::move(fill));
    return std::move(*this);
  }
};

// The field list of a yes/no field: a Choice over "No", "Yes".
Kind::Choice yes_no();

// What a submit callback answers on failure: the message, and the key of the
// field it belongs to (static text), if any.
struct SubmitError {
  std::string message;
  std::optional<std::string_view> field;

  // A books error as a form shows it: its display text; the field of a
  // Validation error, "name" for a Conflict whose text says "already exists",
  // else no field.
  static SubmitError from(const engine::BooksError& error);
};

// What a successful submit answers; the form hands it to its owner unread.
namespace SavedKind {
struct Message {
  std::string text;  // a status line
};
struct Master {
  std::string message;  // a status line
  std::string name;     // the name of the master just saved
};
struct Company {
  std::filesystem::path path;  // the company file just created (or opened)
  std::shared_ptr<storage::Store> store;
  std::string message;
  // A file opened whose derived objects must first be converted (then no
  // store yet): the workspace converts it on a thread and opens it.
  std::shared_ptr<storage::Opening> opening;
};
struct Vault {
  std::optional<std::string> current;
  std::optional<std::string> new_;
};
struct Done {};
struct Period {  // the report view's period form
  core::Date from;
  core::Date to;
};
}  // namespace SavedKind
using Saved = std::variant<SavedKind::Message, SavedKind::Master, SavedKind::Company, SavedKind::Vault, SavedKind::Done,
                           SavedKind::Period>;

// One (field key, text) pair per field, in field order; a hidden field's text is empty.
using Submission = std::vector<std::pair<std::string, std::string>>;
using SubmitResult = std::expected<Saved, SubmitError>;
using OnSubmit = std::function<SubmitResult(const Submission&)>;

// The text submitted under `key` (the first pair with it), or the empty text.
std::string_view submitted(const Submission& pairs, std::string_view key);

}  // namespace ui
