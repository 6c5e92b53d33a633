#pragma once
// The reports of what happened to the books rather than what they say: the
// audit trail of a period, the revisions of one voucher and the outcome of the
// store's consistency checks. The books store loads the inputs; these builders
// only turn them into report models and never fail.
//
//   auto m = audit_trail("Acme", from, to, events);   // one row per change, then a total
//   auto h = voucher_history(revisions, names);       // oldest revision first
//   auto d = data_check("Acme", results);

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/cost.hpp"
#include "core/date.hpp"
#include "core/ids.hpp"
#include "core/inventory.hpp"
#include "core/json.hpp"
#include "core/ledger.hpp"
#include "core/voucher_type.hpp"
#include "engine/audit.hpp"
#include "engine/report_model.hpp"

namespace engine::trail {

// One change shown in the audit trail: a voucher revision or a change to the
// company or a master.
struct AuditEvent {
  std::optional<core::VoucherId> voucher;  // none for a company or master change
  std::string when;                        // already local time, "5-Apr-2026 14:03"
  std::string user;                        // the acting user
  std::string action;                      // "Created"/"Amended"/"Cancelled", or "create"/"alter"/"delete"/"rebuild"
  std::string record;                      // "Sales 12" for a voucher; entity and name for a master
  std::vector<audit::Change> changes;

  friend bool operator==(const AuditEvent&, const AuditEvent&) = default;
};

// The outcome of one consistency check.
struct CheckResult {
  std::string check;    // the check's name
  uint64_t failed = 0;  // 0 when it passed, 1 when it found a problem
  std::string details;  // what it found

  friend bool operator==(const CheckResult&, const CheckResult&) = default;
};

// "Audit Trail", subtitled "{company} · {from} to {to}": one row per event in
// the given order (record; when, user, action, changed fields), drilling to the
// event's voucher when it has one, then the total row counting the events.
reports::ReportModel audit_trail(std::string_view company, core::Date from, core::Date to,
                                 std::span<const AuditEvent> events);

// The masters a voucher's history names its ledgers, items, godowns, cost
// centres and voucher types by: views of lists the caller holds. An id not
// found in them is shown as "ledger 7", "item 2" and so on.
struct HistoryNames {
  std::span<const core::ledger::Ledger> ledgers;
  std::span<const core::voucher::VoucherType> voucher_types;
  std::span<const core::inventory::StockItem> items;
  std::span<const core::inventory::Unit> units;
  std::span<const core::inventory::Node<core::GodownId>> godowns;
  std::span<const core::cost::CostCentre> centres;
};

// "Voucher History" of one voucher's revisions, oldest first, subtitled with
// the voucher's type and number ("Sales 5 · 2 revision(s)"): a group row per
// revision (its local time and user; it drills nowhere, the voucher being the
// one it was asked from) followed by its changes, each with its before and
// after:
// - a change of the ledger lines is one row per changed line, named by its
//   ledger, with the amount as "5,000.00 Dr"; a changed bill or cost-centre
//   allocation is a row of its own, named "{ledger} · {bill or centre}";
// - a change of the item lines is one row per changed line, named
//   "{item} · {godown}" (and " · {batch}"), showing what differs of its
//   quantity with its unit ("50 Nos"), rate ("@ 1,000.00"), discount
//   ("less 5%") and amount; a line added or removed shows them all;
// - any other field is one row under its label ("Narration", "Date" as
//   "5-Apr-2026", "Party" and "Voucher type" by name), its values as `brief`.
// Lines are paired before and after by their ledger (item, godown and batch)
// in their order; an unchanged line shows no row. No total row.
reports::ReportModel voucher_history(std::span<const audit::Revision> revisions, const HistoryNames& names = {});

// "Data Verification", subtitled with the company's name: one row per check
// ("OK" or "PROBLEM" and its details), then the result row.
reports::ReportModel data_check(std::string_view company, std::span<const CheckResult> results);

// A JSON value as a short text of at most 80 characters: null is empty, a
// string its bare content, anything else its compact JSON text; a longer text
// keeps its first 79 characters followed by "…".
std::string brief(const core::json::Json& value);

// The names of the changed fields: up to four joined with ", "; beyond four,
// the first four and " (+N more)".
std::string fields(std::span<const audit::Change> changes);

}  // namespace engine::trail
