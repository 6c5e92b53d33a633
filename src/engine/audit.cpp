/*
 * Finds the top-level fields in which two JSON objects differ, and converts those changes, and the
 * voucher revisions that hold them, to and from JSON. The comparison gathers the keys of both
 * sides, sorts them and tests each pair of values with json_equal, which also decides when two
 * Change records are equal. Null stands for a key that one side lacks.
 */
#include "engine/audit.hpp"

#include <algorithm>
#include <array>

#include "core/expected.hpp"

namespace engine::audit {

namespace json = core::json;
using Json = json::Json;

namespace {

constexpr std::array<std::string_view, 3> kRevisionKinds = {"Created", "Amended", "Cancelled"};

// A static, because member returns a reference that must still be valid after the call.
const Json& null_json() {
  static const Json kNull = nullptr;
  return kNull;
}

// The value of `key` in object `o`, or null.
const Json& member(const Json& o, const std::string& key) {
  const auto it = o.find(key);
  return it == o.end() ? null_json() : *it;
}

}  // namespace

std::span<const std::string_view> variant_names(json::As<RevisionKind>) { return kRevisionKinds; }

std::ostream& operator<<(std::ostream& os, RevisionKind k) { return os << json::name_of(k); }

// An integer never equals a float here, so 1 and 1.0 differ. The order of elements counts in
// arrays, while the order of keys in objects does not.
bool json_equal(const Json& a, const Json& b) {
  // Signed and unsigned integers are one kind and compare by value.
  if (a.is_number_integer() && b.is_number_integer()) {
    const bool au = a.is_number_unsigned();
    const bool bu = b.is_number_unsigned();
    if (au == bu) return au ? a.get<uint64_t>() == b.get<uint64_t>() : a.get<int64_t>() == b.get<int64_t>();
    const Json& u = au ? a : b;
    const Json& s = au ? b : a;
    // The sign is tested before the cast, since -1 would otherwise become 18446744073709551615 and
    // match that unsigned value.
    return s.get<int64_t>() >= 0 && static_cast<uint64_t>(s.get<int64_t>()) == u.get<uint64_t>();
  }
  if (a.is_number_float() || b.is_number_float()) {
    return a.is_number_float() && b.is_number_float() && a.get<double>() == b.get<double>();
  }
  // This has to follow the number checks: signed and unsigned integers have different types, so an
  // equal pair would be refused here.
  if (a.type() != b.type()) return false;
  if (a.is_array()) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
      if (!json_equal(a[i], b[i])) return false;
    return true;
  }
  if (a.is_object()) {
    // An object never holds a key twice, so equal sizes and every key of one
    // found equal in the other make the two maps equal.
    if (a.size() != b.size()) return false;
    for (auto it = a.begin(); it != a.end(); ++it) {
      const auto other = b.find(it.key());
      if (other == b.end() || !json_equal(it.value(), *other)) return false;
    }
    return true;
  }
  return a == b;  // null, boolean, string, binary
}

bool operator==(const Change& a, const Change& b) {
  return a.field == b.field && json_equal(a.before, b.before) && json_equal(a.after, b.after);
}

// From {"a":1,"b":2} to {"b":3,"c":4} gives a: 1 to null, b: 2 to 3, c: null to 4. A change deep
// inside a nested value yields one Change holding both whole values. If either side is not an
// object the result is empty, so an empty result does not prove the two equal.
std::vector<Change> diff(const Json& before, const Json& after) {
  if (!before.is_object() || !after.is_object()) return {};
  std::vector<std::string> keys;
  keys.reserve(before.size() + after.size());
  for (auto it = before.begin(); it != before.end(); ++it) keys.push_back(it.key());
  for (auto it = after.begin(); it != after.end(); ++it) keys.push_back(it.key());
  // std::string orders by bytes (as unsigned char).
  std::sort(keys.begin(), keys.end());
  // unique drops only neighbouring duplicates, so it relies on the sort.
  keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
  std::vector<Change> out;
  for (const auto& key : keys) {
    const Json& b = member(before, key);
    const Json& a = member(after, key);
    // A key that is absent on one side and null on the other counts as unchanged.
    if (!json_equal(b, a)) out.push_back(Change{key, b, a});
  }
  return out;
}

Json encode(const Change& c) {
  Json o = Json::object();
  o["field"] = c.field;
  o["before"] = c.before;
  o["after"] = c.after;
  return o;
}

namespace {

// A required key whose value may be any JSON value, null included.
json::Result<Json> any_value(const json::Object& o, std::string_view key) {
  const Json* v = o.find(key);
  // Only an absent key fails; a null value passes, as diff writes null for a missing side.
  if (!v) return json::fail("missing field `" + std::string(key) + "`");
  return *v;
}

}  // namespace

json::Result<Change> decode(const Json& j, json::As<Change>) {
  QV_TRY(o, json::Object::of(j, "struct Change"));
  QV_TRY(field, o.req<std::string>("field"));
  QV_TRY(before, any_value(o, "before"));
  QV_TRY(after, any_value(o, "after"));
  return Change{std::move(field), std::move(before), std::move(after)};
}

Json encode(const Revision& r) {
  Json o = Json::object();
  o["voucher"] = json::write(r.voucher);
  o["kind"] = json::write(r.kind);
  o["user"] = r.user;
  o["at"] = r.at;
  // Written even when there are no changes, because decode requires the key.
  o["changes"] = json::write(r.changes);
  return o;
}

json::Result<Revision> decode(const Json& j, json::As<Revision>) {
  QV_TRY(o, json::Object::of(j, "struct Revision"));
  QV_TRY(voucher, o.req<core::voucher::Voucher>("voucher"));
  QV_TRY(kind, o.req<RevisionKind>("kind"));
  QV_TRY(user, o.req<std::string>("user"));
  QV_TRY(at, o.req<std::string>("at"));
  QV_TRY(changes, o.req<std::vector<Change>>("changes"));
  return Revision{std::move(voucher), kind, std::move(user), std::move(at), std::move(changes)};
}

}  // namespace engine::audit
