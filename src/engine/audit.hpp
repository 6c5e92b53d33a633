#pragma once
// Revisions of vouchers and the differences between two versions of a record.
// `diff` lists the top-level JSON keys whose values differ, sorted by key; the
// books store keeps its result in each new revision of a voucher, and the audit
// trail shows it for the before and after documents of master changes.

#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/json.hpp"
#include "core/voucher.hpp"

namespace engine::audit {

// One top-level field whose value differs between two versions of a record.
struct Change {
  std::string field;        // the JSON key ("narration", "entries")
  core::json::Json before;  // null when the earlier version lacks the key
  core::json::Json after;   // null when the later version lacks the key

  // Compares the values with `json_equal`.
  friend bool operator==(const Change& a, const Change& b);
};

// Why a revision was written.
enum class RevisionKind { Created, Amended, Cancelled };

std::span<const std::string_view> variant_names(core::json::As<RevisionKind>);
// Writes the bare name ("Amended").
std::ostream& operator<<(std::ostream& os, RevisionKind k);

// One revision of a voucher.
struct Revision {
  core::voucher::Voucher voucher;  // the whole voucher as it stood after this revision
  RevisionKind kind = RevisionKind::Created;
  std::string user;             // the acting user
  std::string at;               // as stored: UTC "%Y-%m-%dT%H:%M:%fZ"
  std::vector<Change> changes;  // against the previous revision

  friend bool operator==(const Revision&, const Revision&) = default;
};

// JSON value equality: numbers by value within one kind (an integer never
// equals a floating-point number; signed and unsigned integers are one kind),
// arrays element by element, objects as maps whatever their key order.
bool json_equal(const core::json::Json& a, const core::json::Json& b);

// The changed top-level fields from `before` to `after`, in ascending byte
// order of the keys; a missing key counts as null. Empty unless both are
// objects. A nested value that differs anywhere is one change of its key.
std::vector<Change> diff(const core::json::Json& before, const core::json::Json& after);

// The same over the JSON forms of two versions of a record (a Voucher).
template <class T>
  requires(!std::is_same_v<T, core::json::Json>)
std::vector<Change> diff(const T& before, const T& after) {
  return diff(core::json::write(before), core::json::write(after));
}

// JSON: Change {"field": ..., "before": ..., "after": ...}; RevisionKind as its
// bare name; Revision {"voucher": {...}, "kind", "user", "at", "changes": [...]}.
// Readers need every key ("before"/"after" may be null).
core::json::Json encode(const Change& c);
core::json::Result<Change> decode(const core::json::Json& j, core::json::As<Change>);
core::json::Json encode(const Revision& r);
core::json::Result<Revision> decode(const core::json::Json& j, core::json::As<Revision>);

}  // namespace engine::audit
