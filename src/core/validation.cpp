/*
 * Turns validation errors into display text and JSON and back, and keeps the process-wide table
 * that gives field names read from JSON a lasting home. An error holds its field name only as a
 * view, so decoding passes the name through intern, which swaps the short-lived parsed string for
 * a stored copy. One mutex guards the table for both intern and intern_count.
 */
#include "core/validation.hpp"

#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>

#include "core/expected.hpp"
#include "core/text.hpp"

namespace core {

std::string_view ValidationError::field() const {
  // One generic lambda serves both alternatives because each has a member called field; a further
  // alternative would need one too.
  return std::visit([](const auto& v) { return v.field; }, v_);
}

// The view points into the string this error owns, so it must not outlive the error, unlike the
// view from field().
std::string_view ValidationError::reason() const {
  if (const auto* i = std::get_if<Invalid>(&v_)) return i->reason;
  return {};
}

std::string ValidationError::text() const {
  if (const auto* i = std::get_if<Invalid>(&v_)) return std::string(i->field) + ": " + i->reason;
  return std::string(field()) + " is required";
}

std::expected<void, ValidationError> required(std::string_view field, std::string_view value) {
  if (text::is_blank(value)) return std::unexpected(ValidationError::required(field));
  return {};
}

json::Json encode(const ValidationError& e) {
  json::Json o = json::Json::object();
  if (const auto* i = std::get_if<ValidationError::Invalid>(&e.variant())) {
    json::Json inner = json::Json::object();
    inner["field"] = std::string(i->field);
    inner["reason"] = i->reason;
    o["Invalid"] = std::move(inner);
  } else {
    o["Required"] = std::string(e.field());
  }
  return o;
}

json::Result<ValidationError> decode(const json::Json& j, json::As<ValidationError>) {
  static constexpr std::string_view kVariants[] = {"Required", "Invalid"};
  if (j.is_string()) {
    // A bare name is the form of a variant without data; both carry data.
    const auto& name = j.get_ref<const std::string&>();
    if (name == "Required" || name == "Invalid")
      return json::fail("invalid type: unit variant, expected newtype or struct variant `" + name + "`");
    return json::fail(json::unknown_variant_message(name, kVariants));
  }
  if (!j.is_object()) return json::fail("invalid type: " + json::describe(j) + ", expected enum ValidationError");
  // This must come before begin() is read below, since an empty object has no first key.
  if (j.size() != 1)
    return json::fail("invalid length: map of " + std::to_string(j.size()) +
                      " keys, expected enum ValidationError as a map of one key");
  const auto first = j.begin();
  const std::string& name = first.key();
  const json::Json& value = first.value();
  if (name == "Required") {
    QV_TRY(field, intern(value));
    return ValidationError::required(field);
  }
  if (name == "Invalid") {
    QV_TRY(obj, json::Object::of(value, "struct variant ValidationError::Invalid"));
    const json::Json* f = obj.find("field");
    if (!f) return json::fail("missing field `field`");
    // The reason is read before the name is interned, so an object without a reason adds nothing
    // to the table.
    QV_TRY(reason, obj.req<std::string>("reason"));
    QV_TRY(field, intern(*f));
    return ValidationError::invalid(field, std::move(reason));
  }
  return json::fail(json::unknown_variant_message(name, kVariants));
}

namespace {

struct InternTable {
  std::mutex mutex;
  // The stored texts never move (node-based set), so views into them last.
  std::unique_ptr<std::unordered_set<std::string>> texts;
};

InternTable& intern_table() {
  // Never destroyed: views handed out must stay valid through static destruction.
  static InternTable* table = new InternTable;
  return *table;
}

}  // namespace

json::Result<std::string_view> intern(const json::Json& j) {
  auto read = json::read<std::string>(j);
  if (!read) return std::unexpected(read.error());
  InternTable& t = intern_table();
  // Lookup, limit check and insert happen under one lock, so the size tested is still the size
  // when the text goes in.
  std::lock_guard lock(t.mutex);
  if (!t.texts) t.texts = std::make_unique<std::unordered_set<std::string>>();
  if (auto it = t.texts->find(*read); it != t.texts->end()) return std::string_view(*it);
  // With 4096 texts held, 4096 > 4096 is false and one more goes in; with 4097 the literal is
  // returned instead.
  if (t.texts->size() > kInternLimit) return std::string_view("field");
  return std::string_view(*t.texts->insert(std::move(*read)).first);
}

std::size_t intern_count() {
  InternTable& t = intern_table();
  std::lock_guard lock(t.mutex);
  // The set is made by the first call of intern that reads a string; until then the pointer is
  // null and the count is 0.
  return t.texts ? t.texts->size() : 0;
}

}  // namespace core
