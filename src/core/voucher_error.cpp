/*
 * Gives a voucher error its name, its display sentence and its JSON form, and rebuilds the error
 * from JSON. Writing goes through std::visit with one lambda per alternative, so an alternative
 * without a lambda does not compile; reading is a chain of name comparisons that the compiler
 * cannot check for gaps. The two directions must therefore be changed together. The name table
 * links them: the writer takes its key from it, and the reader uses it to tell a misused variant
 * from an unknown one.
 */
#include "core/voucher_error.hpp"

#include <array>

#include "core/expected.hpp"
#include "core/validation.hpp"

namespace core::voucher {

namespace {

// Entry i must name alternative i of VoucherError::Variant, because name() looks it up by the
// variant's index: ZeroAmount is the second alternative, index 1, and so the second name. The
// compiler does not compare the two orders, and a list shorter than 11 would leave empty names at
// its end.
constexpr std::array<std::string_view, 11> kVariantNames = {
    "TooFewEntries",     "ZeroAmount",     "Money",          "Unbalanced",
    "UnexpectedEntries", "CancelledDraft", "NumberRequired", "AllocationMismatch",
    "AllocationSign",    "BillName",       "Items",
};

std::string line_prefix(uint64_t line) { return "line " + std::to_string(line) + ": "; }

// Merges the lambdas into one object whose call operators overload each other, so std::visit picks
// one by the type of the alternative held. Without the using declaration, a call would be
// ambiguous between the bases.
template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};
template <class... Fs>
Overloaded(Fs...) -> Overloaded<Fs...>;

}  // namespace

// The view points at a string literal, so it stays valid after the error is gone.
std::string_view VoucherError::name() const { return kVariantNames[v_.index()]; }

std::string VoucherError::text() const {
  // std::visit needs the same return type from every lambda, so those that return a bare literal
  // spell out std::string.
  return std::visit(
      Overloaded{
          [](const TooFewEntries&) -> std::string { return "a voucher needs at least one debit and one credit line"; },
          [](const ZeroAmount& e) { return line_prefix(e.line) + "amount must not be zero"; },
          [](const Money& e) { return line_prefix(e.line) + e.err.text(); },
          [](const Unbalanced& e) { return "debits and credits differ by " + e.difference.to_string(); },
          [](const UnexpectedEntries& e) { return std::string(e.kind) + " vouchers have no ledger entries"; },
          [](const CancelledDraft&) -> std::string { return "use cancel to cancel a voucher"; },
          [](const NumberRequired&) -> std::string { return "voucher number is required for manual numbering"; },
          [](const AllocationMismatch& e) {
            return line_prefix(e.line) + std::string(e.what) + " allocations total " + e.allocated.to_string() +
                   ", but the line is " + e.amount.to_string();
          },
          [](const AllocationSign& e) {
            return line_prefix(e.line) + "each " + std::string(e.what) +
                   " allocation must be non-zero and on the same side as the line";
          },
          [](const BillName& e) { return line_prefix(e.line) + "bill reference name is required"; },
          [](const Items& e) { return e.err.text(); },
      },
      v_);
}

json::Json encode(const VoucherError& e) {
  using E = VoucherError;
  const std::string key(e.name());
  // Variants without data give a null here only to satisfy the common return type; it is dropped
  // below, where they are written as a bare name.
  json::Json value = std::visit(Overloaded{
                                    [](const E::TooFewEntries&) { return json::Json(); },
                                    [](const E::ZeroAmount& v) { return json::Json(v.line); },
                                    [](const E::Money& v) {
                                      json::Json o = json::Json::object();
                                      o["line"] = v.line;
                                      o["err"] = encode(v.err);
                                      return o;
                                    },
                                    [](const E::Unbalanced& v) { return json::write(v.difference); },
                                    [](const E::UnexpectedEntries& v) { return json::Json(std::string(v.kind)); },
                                    [](const E::CancelledDraft&) { return json::Json(); },
                                    [](const E::NumberRequired&) { return json::Json(); },
                                    [](const E::AllocationMismatch& v) {
                                      json::Json o = json::Json::object();
                                      o["line"] = v.line;
                                      o["what"] = std::string(v.what);
                                      o["allocated"] = json::write(v.allocated);
                                      o["amount"] = json::write(v.amount);
                                      return o;
                                    },
                                    [](const E::AllocationSign& v) {
                                      json::Json o = json::Json::object();
                                      o["line"] = v.line;
                                      o["what"] = std::string(v.what);
                                      return o;
                                    },
                                    [](const E::BillName& v) { return json::Json(v.line); },
                                    [](const E::Items& v) { return json::write(v.err); },
                                },
                                e.variant());
  // A new variant without data must be added to this test and to both name lists in decode, or it
  // would be written as an object holding null.
  if (e.is<E::TooFewEntries>() || e.is<E::CancelledDraft>() || e.is<E::NumberRequired>()) return json::Json(key);
  json::Json o = json::Json::object();
  o[key] = std::move(value);
  return o;
}

json::Result<VoucherError> decode(const json::Json& j, json::As<VoucherError>) {
  using E = VoucherError;
  // A bare string can only stand for a variant without data.
  if (j.is_string()) {
    const auto& name = j.get_ref<const std::string&>();
    if (name == "TooFewEntries") return E::TooFewEntries{};
    if (name == "CancelledDraft") return E::CancelledDraft{};
    if (name == "NumberRequired") return E::NumberRequired{};
    // A known name that gets this far needs data, so "ZeroAmount" alone is told apart from a name
    // that does not exist.
    for (auto n : kVariantNames)
      if (n == name) return json::fail("invalid type: unit variant, expected a variant with data `" + name + "`");
    return json::fail(json::unknown_variant_message(name, kVariantNames));
  }
  if (!j.is_object()) return json::fail("invalid type: " + json::describe(j) + ", expected enum VoucherError");
  // The single key selects the variant, so two keys would be ambiguous. Refusing an empty object
  // here also makes it valid to dereference begin() below.
  if (j.size() != 1)
    return json::fail("invalid length: map of " + std::to_string(j.size()) +
                      " keys, expected enum VoucherError as a map of one key");
  const auto it = j.begin();
  const std::string& name = it.key();
  const json::Json& value = it.value();

  if (name == "ZeroAmount") {
    QV_TRY(line, json::read<uint64_t>(value));
    return E::ZeroAmount{line};
  }
  if (name == "BillName") {
    QV_TRY(line, json::read<uint64_t>(value));
    return E::BillName{line};
  }
  if (name == "Money") {
    QV_TRY(obj, json::Object::of(value, "struct variant VoucherError::Money"));
    QV_TRY(line, obj.req<uint64_t>("line"));
    QV_TRY(err, obj.req<money::MoneyError>("err"));
    return E::Money{line, std::move(err)};
  }
  if (name == "Unbalanced") {
    QV_TRY(diff, json::read<Decimal>(value));
    return E::Unbalanced{diff};
  }
  if (name == "UnexpectedEntries") {
    // The error keeps only a view of the kind, which would dangle once the JSON is destroyed if it
    // pointed into it; intern supplies text that outlives the JSON.
    QV_TRY(kind, intern(value));
    return E::UnexpectedEntries{kind};
  }
  if (name == "AllocationMismatch") {
    QV_TRY(obj, json::Object::of(value, "struct variant VoucherError::AllocationMismatch"));
    QV_TRY(line, obj.req<uint64_t>("line"));
    // The raw JSON value is needed for intern, so the field is looked up with find, and its
    // absence has to be reported by hand.
    const json::Json* what_json = obj.find("what");
    if (!what_json) return json::fail("missing field `what`");
    QV_TRY(allocated, obj.req<Decimal>("allocated"));
    QV_TRY(amount, obj.req<Decimal>("amount"));
    // Interned after the other fields have been read, so a bad amount is reported before a bad
    // "what".
    QV_TRY(what, intern(*what_json));
    return E::AllocationMismatch{line, what, allocated, amount};
  }
  if (name == "AllocationSign") {
    QV_TRY(obj, json::Object::of(value, "struct variant VoucherError::AllocationSign"));
    QV_TRY(line, obj.req<uint64_t>("line"));
    const json::Json* what_json = obj.find("what");
    if (!what_json) return json::fail("missing field `what`");
    QV_TRY(what, intern(*what_json));
    return E::AllocationSign{line, what};
  }
  if (name == "Items") {
    QV_TRY(err, json::read<inventory::LineError>(value));
    return E::Items{std::move(err)};
  }
  // {"TooFewEntries":null} ends here: even a null payload is refused, as the writer uses the bare
  // name.
  if (name == "TooFewEntries" || name == "CancelledDraft" || name == "NumberRequired")
    return json::fail("invalid type: " + json::describe(value) + ", expected unit variant `" + name + "`");
  return json::fail(json::unknown_variant_message(name, kVariantNames));
}

}  // namespace core::voucher
