#include "ui/forms/field.hpp"

namespace ui {

Kind::Choice yes_no() {
  return Kind::Choice{std::make_shared<const std::vector<std::string>>(std::vector<std::string>{"No", "Yes"})};
}

SubmitError SubmitError::from(const engine::BooksError& error) {
  SubmitError out{error.text(), std::nullopt};
  if (const auto* validation = error.get<core::ValidationError>()) {
    out.field = validation->field();  // a static or interned name: lives as long as the process
  } else if (error.is_duplicate_name()) {
    out.field = "name";
  }
  return out;
}

std::string_view submitted(const Submission& pairs, std::string_view key) {
  for (const auto& [k, text] : pairs) {
    if (k == key) return text;
  }
  return {};
}

}  // namespace ui
