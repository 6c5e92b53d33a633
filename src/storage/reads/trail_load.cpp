#include "storage/reads/trail_load.hpp"

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "engine/audit.hpp"
#include "engine/balances.hpp"
#include "engine/stock.hpp"
#include "engine/trail.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/posting/notes.hpp"
#include "storage/reads/gstr1_check.hpp"
#include "storage/reads/stock_moves.hpp"
#include "storage/reads/verify.hpp"

namespace storage {

namespace {

using engine::audit::Change;
using engine::trail::AuditEvent;
using engine::trail::CheckResult;

// Both sources are selected by the local calendar date of their stored UTC
// time, the date that the trail shows them on (a change at 00:30 in India
// belongs to that day, not to the UTC day before); a time that does not read
// is taken by its first ten characters.

// An event of the trail with the stored UTC time of its row, its sort key.
struct Stamped {
  std::string at;
  AuditEvent event;
};

// An amendment under manual numbering renumbers a voucher in its new
// revision's body only; every revision is shown with the number of the
// voucher's current revision (the voucher row's number when that body is
// unreadable).
constexpr std::string_view kRevisionRows =
    "SELECT r.at, r.user, r.kind, r.changes,\n"
    "COALESCE(CASE WHEN json_valid(cur.body) THEN json_extract(cur.body, '$.number') END, v.number),\n"
    "t.name, v.id, r.rev FROM voucher_revisions r\n"
    "JOIN vouchers v ON v.id = r.voucher_id JOIN voucher_types t ON t.id = v.type_id\n"
    "LEFT JOIN voucher_revisions cur ON cur.voucher_id = v.id AND cur.rev = v.current_rev\n"
    "WHERE COALESCE(date(r.at, 'localtime'), substr(r.at, 1, 10)) BETWEEN ?1 AND ?2";

constexpr std::string_view kAuditRows =
    "SELECT at, user, entity, action, before, after FROM audit_log\n"
    "WHERE COALESCE(date(at, 'localtime'), substr(at, 1, 10)) BETWEEN ?1 AND ?2";

constexpr std::string_view kRevisionGaps =
    "SELECT COUNT(*) FROM vouchers v WHERE v.current_rev <> (SELECT COUNT(*) FROM voucher_revisions r WHERE "
    "r.voucher_id = v.id)\n"
    "OR NOT EXISTS (SELECT 1 FROM voucher_revisions r WHERE r.voucher_id = v.id AND r.rev = v.current_rev)";

// One revision row: the voucher shown by its type and its current number.
// Changes that do not read are "corrupt row: voucher {} revision {}: {}".
BooksResult<Stamped> read_revision(const sql::Stmt& s) {
  auto decoded = core::json::read_text<std::vector<Change>>(s.text(3));
  if (!decoded)
    return std::unexpected(corrupt_row(core::json::Error{"voucher " + std::to_string(s.int64(6)) + " revision " +
                                                         std::to_string(s.int64(7)) + ": " + decoded.error().message}));
  auto changes = std::move(*decoded);
  Stamped out;
  out.at = s.text(0);
  out.event.voucher = core::VoucherId(s.int64(6));
  out.event.when = local_time(out.at);
  out.event.user = s.text(1);
  out.event.action = s.text(2);
  out.event.record = s.text(5) + " " + s.text(4);
  out.event.changes = std::move(changes);
  return out;
}

// A stored before/after text as JSON; an absent or unreadable text is none.
std::optional<core::json::Json> optional_json(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto j = core::json::parse(*text);
  if (!j) return std::nullopt;
  return std::move(*j);
}

// The "name" member of a record, else its "symbol" member, when that is text.
std::optional<std::string> label_in(const std::optional<core::json::Json>& v) {
  if (!v || !v->is_object()) return std::nullopt;
  auto it = v->find("name");
  if (it == v->end()) it = v->find("symbol");
  if (it == v->end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// "stock_item" is shown as "Stock item".
std::string entity_text(std::string entity) {
  std::replace(entity.begin(), entity.end(), '_', ' ');
  if (!entity.empty() && entity[0] >= 'a' && entity[0] <= 'z') entity[0] = static_cast<char>(entity[0] - 'a' + 'A');
  return entity;
}

// One audit row of a company or master change or a balance rebuild.
BooksResult<Stamped> read_audit(const sql::Stmt& s) {
  const auto before = optional_json(s.text_or_null(4));
  const auto after = optional_json(s.text_or_null(5));
  std::string label = label_in(after).value_or(label_in(before).value_or(""));
  Stamped out;
  out.at = s.text(0);
  out.event.when = local_time(out.at);
  out.event.user = s.text(1);
  out.event.record = entity_text(s.text(2));
  if (!label.empty()) out.event.record += " " + label;
  out.event.action = s.text(3);
  if (before && after) out.event.changes = engine::audit::diff(*before, *after);
  return out;
}

CheckResult pass(std::string_view name, std::string text) { return CheckResult{std::string(name), 0, std::move(text)}; }
CheckResult fail(std::string_view name, std::string text) { return CheckResult{std::string(name), 1, std::move(text)}; }

BooksResult<CheckResult> integrity(Conn& c) {
  constexpr std::string_view name = "Database file integrity";
  QV_TRY(rows, query_all<std::string>(c, "PRAGMA integrity_check", read_text));
  if (rows.size() == 1 && rows[0] == "ok") return pass(name, "ok");
  std::string text;
  for (const auto& r : rows) text += (text.empty() ? "" : "; ") + r;
  return fail(name, std::move(text));
}

BooksResult<CheckResult> references(Conn& c) {
  constexpr std::string_view name = "References between records";
  QV_TRY(broken, query_int(c, "SELECT COUNT(*) FROM pragma_foreign_key_check"));
  if (broken == 0) return pass(name, "none broken");
  return fail(name, std::to_string(broken) + " broken reference(s)");
}

BooksResult<CheckResult> balanced(Conn& c) {
  constexpr std::string_view name = "Every voucher balances (Dr = Cr)";
  QV_TRY(journal, current_journal(c));
  std::string unbalanced;
  for (const auto& [v, kind] : journal) {
    std::optional<core::Decimal> sum = core::Decimal();
    for (const auto& e : v.draft.entries) {
      if (sum) sum = sum->checked_add(e.amount);
    }
    // A sum beyond the decimal range cannot be zero either.
    if (!sum || !sum->is_zero()) unbalanced += (unbalanced.empty() ? "" : ", ") + v.number;
  }
  if (unbalanced.empty()) return pass(name, std::to_string(journal.size()) + " voucher(s)");
  return fail(name, "unbalanced: " + unbalanced);
}

BooksResult<CheckResult> revision_gaps(Conn& c) {
  constexpr std::string_view name = "Revision history is complete";
  QV_TRY(gaps, query_int(c, kRevisionGaps));
  if (gaps == 0) return pass(name, "no gaps");
  return fail(name, std::to_string(gaps) + " voucher(s) with missing revisions");
}

std::string diagnostic(const engine::balances::Mismatch& m) {
  return "Mismatch { ledger: LedgerId(" + std::to_string(m.ledger.value()) + "), date: " + m.date.iso() +
         ", materialized: " + m.materialized.debug() + ", recomputed: " + m.recomputed.debug() + " }";
}

BooksResult<CheckResult> ledger_balances(Conn& c) {
  constexpr std::string_view name = "Ledger balances match the journal";
  QV_TRY(mismatches, ledger_mismatches(c));
  if (mismatches.empty()) return pass(name, "match");
  std::string shown;
  for (std::size_t i = 0; i < mismatches.size() && i < 3; ++i) shown += (i ? "; " : "") + diagnostic(mismatches[i]);
  return fail(name, std::to_string(mismatches.size()) + " ledger-day(s) differ (" + shown + "); run Rebuild Balances");
}

BooksResult<CheckResult> kept_gstr1(Conn& c) {
  constexpr std::string_view name = "Kept GSTR-1 months match the vouchers";
  QV_TRY(mismatches, gstr1_part_mismatches(c));
  if (mismatches.empty()) return pass(name, "match");
  std::string shown;
  for (std::size_t i = 0; i < mismatches.size() && i < 3; ++i) shown += (i ? "; " : "") + mismatches[i].what;
  return fail(name, std::to_string(mismatches.size()) + " kept month(s) differ (" + shown + "); run Rebuild Balances");
}

BooksResult<CheckResult> stock_valued(Conn& c, const core::company::Company& company) {
  constexpr std::string_view name = "Stock can be valued";
  QV_TRY(items, load_items(c));
  auto moves = stock_moves_of(c, items, company.books_from, std::nullopt);
  if (!moves) return fail(name, moves.error().text());
  (void)engine::stock::statement_values(items, *moves, company.books_from, company.books_from);
  return pass(name, std::to_string(items.size()) + " item(s)");
}

BooksResult<CheckResult> openings(Conn& c) {
  constexpr std::string_view name = "Opening balances";
  QV_TRY(sum, query_int(c, "SELECT COALESCE(SUM(opening), 0) FROM ledgers"));
  if (sum == 0) return pass(name, "ledger openings agree");
  // The magnitude as text: from_paise of the sum, without its sign (which
  // also covers the one sum whose negation does not fit 64 bits).
  std::string amount = core::money::from_paise(sum).to_string();
  if (!amount.empty() && amount[0] == '-') amount.erase(0, 1);
  return pass(
      name, "ledger openings differ by " + amount + " (shown in the Trial Balance; stock openings may account for it)");
}

}  // namespace

BooksResult<engine::reports::ReportModel> trail_report(Conn& c, std::string_view company_name, core::Date from,
                                                       core::Date to) {
  const std::string from_text = from.iso();
  const std::string to_text = to.iso();
  QV_TRY(events, query_all<Stamped>(c, kRevisionRows, read_revision, from_text, to_text));
  QV_TRY(audits, query_all<Stamped>(c, kAuditRows, read_audit, from_text, to_text));
  events.insert(events.end(), std::make_move_iterator(audits.begin()), std::make_move_iterator(audits.end()));
  std::stable_sort(events.begin(), events.end(), [](const Stamped& a, const Stamped& b) { return a.at < b.at; });

  std::vector<AuditEvent> shown;
  shown.reserve(events.size());
  for (auto& e : events) shown.push_back(std::move(e.event));
  return engine::trail::audit_trail(company_name, from, to, shown);
}

BooksResult<engine::reports::ReportModel> data_checks(Conn& c, const core::company::Company& company) {
  std::vector<CheckResult> checks;
  QV_TRY(a, integrity(c));
  checks.push_back(std::move(a));
  QV_TRY(b, references(c));
  checks.push_back(std::move(b));
  QV_TRY(d, balanced(c));
  checks.push_back(std::move(d));
  QV_TRY(e, revision_gaps(c));
  checks.push_back(std::move(e));
  QV_TRY(f, ledger_balances(c));
  checks.push_back(std::move(f));
  QV_TRY(kept, kept_gstr1(c));
  checks.push_back(std::move(kept));
  QV_TRY(g, stock_valued(c, company));
  checks.push_back(std::move(g));
  QV_TRY(h, openings(c));
  checks.push_back(std::move(h));
  QV_TRY(i, tracked_lines_check(c));
  checks.push_back(std::move(i));
  return engine::trail::data_check(company.name, checks);
}

BooksResult<engine::reports::ReportModel> history_report(Conn& c, core::VoucherId voucher) {
  QV_CHECK(current(c, voucher));
  QV_TRY(revs, revisions(c, voucher));
  // The masters the changes name by id; a history is one voucher's, read
  // seldom, so they are read afresh.
  QV_TRY(ledgers, load_ledgers(c));
  QV_TRY(types, load_types(c));
  QV_TRY(items, load_items(c));
  QV_TRY(units, load_units(c));
  QV_TRY(godowns, load_tree<core::GodownId>(c, Table::Godowns));
  QV_TRY(centres,
         query_all<core::cost::CostCentre>(c, "SELECT id, name, category_id FROM cost_centres", [](const sql::Stmt& s) {
           return BooksResult<core::cost::CostCentre>(core::cost::CostCentre{
               core::CostCentreId{s.int64(0)}, s.text(1), core::CostCategoryId{s.int64(2)}, std::nullopt});
         }));
  const engine::trail::HistoryNames names{ledgers, types, items, units, godowns, centres};
  return engine::trail::voucher_history(revs, names);
}

}  // namespace storage
