/*
 * Gives a BooksError its name, its two texts and its JSON form, and reads that form back. Each
 * output visits the variant held by the error, while a table of names, indexed by the variant
 * index, supplies the label for logs and the JSON key. Reading runs the other way: the single key
 * picks a branch, which reads the content and rebuilds the error through the matching constructor
 * or factory. Malformed input comes back as a failed result with a message naming what was
 * expected.
 */
#include "engine/books_error.hpp"

#include <array>
#include <limits>

#include "core/expected.hpp"

namespace engine {

namespace json = core::json;

namespace {

// The order must match BooksError::Variant, because name() indexes this table with v_.index(): a
// NotFound has index 3 and so takes the fourth entry. The spellings must also match the literals
// compared in decode, or a written error could not be read back.
constexpr std::array<std::string_view, 8> kVariants = {"Validation", "Voucher", "Money",   "NotFound",
                                                       "Conflict",   "Rule",    "Storage", "Locked"};

// A text as a JSON string literal, for the diagnostic form.
std::string quoted(const std::string& s) { return json::dump_compact(json::Json(s)); }

// Reads the text of a variant that holds a JSON string.
json::Result<std::string> read_text(const json::Json& value) { return json::read<std::string>(value); }

json::Result<BooksError> read_not_found(const json::Json& value) {
  if (!value.is_array())
    return json::fail("invalid type: " + json::describe(value) + ", expected tuple variant BooksError::NotFound");
  // The length is settled before either element is read by position.
  if (value.size() != 2)
    return json::fail("invalid length " + std::to_string(value.size()) +
                      ", expected tuple variant BooksError::NotFound with 2 elements");
  // The id is checked before the kind is interned, so a malformed error adds
  // nothing to the process-wide table.
  QV_TRY(id, json::decode_integer(value[1], std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max(),
                                  "i64"));
  QV_TRY(kind, core::intern(value[0]));
  return BooksError::not_found(kind, id);
}

}  // namespace

std::string_view BooksError::name() const { return kVariants[v_.index()]; }

// get gives null for any other variant, so a Rule with the same words is not a duplicate name. The
// match is case-sensitive and may fall anywhere in the text.
bool BooksError::is_duplicate_name() const {
  const auto* c = get<Conflict>();
  return c && c->text.find("already exists") != std::string::npos;
}

std::string BooksError::text() const {
  struct Visitor {
    std::string operator()(const core::ValidationError& e) const { return e.text(); }
    std::string operator()(const core::voucher::VoucherError& e) const { return e.text(); }
    std::string operator()(const core::money::MoneyError& e) const { return e.text(); }
    std::string operator()(const NotFound& e) const {
      return std::string(e.kind) + " " + std::to_string(e.id) + " not found";
    }
    std::string operator()(const Conflict& e) const { return e.text; }
    std::string operator()(const Rule& e) const { return e.text; }
    // The prefix exists only in the display text. The stored text stays bare, which
    // is_thread_start_failure relies on when it tests how that text starts.
    std::string operator()(const Storage& e) const { return "storage: " + e.text; }
    std::string operator()(const Locked& e) const { return e.text; }
  };
  return std::visit(Visitor{}, v_);
}

// Texts held directly by this class are quoted and escaped, so a quote inside them cannot be taken
// for the end of the content. The three nested errors appear as their own plain text.
std::string BooksError::debug() const {
  struct Visitor {
    std::string operator()(const core::ValidationError& e) const { return e.text(); }
    std::string operator()(const core::voucher::VoucherError& e) const { return e.text(); }
    std::string operator()(const core::money::MoneyError& e) const { return e.text(); }
    std::string operator()(const NotFound& e) const {
      return quoted(std::string(e.kind)) + ", " + std::to_string(e.id);
    }
    std::string operator()(const Conflict& e) const { return quoted(e.text); }
    std::string operator()(const Rule& e) const { return quoted(e.text); }
    std::string operator()(const Storage& e) const { return quoted(e.text); }
    std::string operator()(const Locked& e) const { return quoted(e.text); }
  };
  return std::string(name()) + "(" + std::visit(Visitor{}, v_) + ")";
}

json::Json encode(const BooksError& e) {
  struct Visitor {
    json::Json operator()(const core::ValidationError& v) const { return json::write(v); }
    json::Json operator()(const core::voucher::VoucherError& v) const { return json::write(v); }
    json::Json operator()(const core::money::MoneyError& v) const { return json::write(v); }
    json::Json operator()(const BooksError::NotFound& v) const {
      // Kind first, then id: read_not_found takes the two by position.
      json::Json a = json::Json::array();
      a.push_back(std::string(v.kind));
      a.push_back(v.id);
      return a;
    }
    json::Json operator()(const BooksError::Conflict& v) const { return json::Json(v.text); }
    json::Json operator()(const BooksError::Rule& v) const { return json::Json(v.text); }
    json::Json operator()(const BooksError::Storage& v) const { return json::Json(v.text); }
    json::Json operator()(const BooksError::Locked& v) const { return json::Json(v.text); }
  };
  json::Json o = json::Json::object();
  o[std::string(e.name())] = std::visit(Visitor{}, e.variant());
  return o;
}

json::Result<BooksError> decode(const json::Json& j, json::As<BooksError>) {
  // Both outcomes are failures; only the message differs. "Storage" is reported as lacking its
  // content, "TooFewEntries" as an unknown variant.
  if (j.is_string()) {
    // A bare name is the form of a variant without content; every variant has content.
    const auto& name = j.get_ref<const std::string&>();
    for (auto v : kVariants)
      if (v == name) return json::fail("invalid type: unit variant, expected newtype variant `" + name + "`");
    return json::fail(json::unknown_variant_message(name, kVariants));
  }
  if (!j.is_object()) return json::fail("invalid type: " + json::describe(j) + ", expected enum BooksError");
  // Must come before begin() is dereferenced, as an empty object has no first entry. With two
  // keys, there would be no telling which one names the error.
  if (j.size() != 1)
    return json::fail("invalid length: map of " + std::to_string(j.size()) +
                      " keys, expected enum BooksError as a map of one key");
  const auto first = j.begin();
  const std::string& name = first.key();
  const json::Json& value = first.value();
  if (name == "Validation") {
    QV_TRY(v, json::read<core::ValidationError>(value));
    return BooksError(std::move(v));
  }
  if (name == "Voucher") {
    QV_TRY(v, json::read<core::voucher::VoucherError>(value));
    return BooksError(std::move(v));
  }
  if (name == "Money") {
    QV_TRY(v, json::read<core::money::MoneyError>(value));
    return BooksError(std::move(v));
  }
  if (name == "NotFound") return read_not_found(value);
  if (name == "Conflict") {
    QV_TRY(t, read_text(value));
    return BooksError::conflict(std::move(t));
  }
  if (name == "Rule") {
    QV_TRY(t, read_text(value));
    return BooksError::rule(std::move(t));
  }
  if (name == "Storage") {
    QV_TRY(t, read_text(value));
    return BooksError::storage(std::move(t));
  }
  if (name == "Locked") {
    QV_TRY(t, read_text(value));
    return BooksError::locked(std::move(t));
  }
  // Reached when the key equals none of the names exactly; "storage" in lower case ends here too.
  return json::fail(json::unknown_variant_message(name, kVariants));
}

}  // namespace engine
