#include "engine/trail.hpp"

#include <algorithm>
#include <cstddef>
#include <limits>
#include <tuple>
#include <unordered_map>
#include <utility>

#include "core/local_time.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "core/voucher.hpp"
#include "engine/report_input.hpp"

namespace engine::trail {

namespace {

using reports::Cell;
using reports::Drill;
using reports::ReportModel;
using reports::Row;
using reports::RowKind;

constexpr std::size_t kBriefChars = 80;
constexpr std::size_t kListedFields = 4;

// A UTF-8 lead byte (or a stray byte): each one starts a character.
bool starts_char(unsigned char c) { return (c & 0xC0) != 0x80; }

// The byte length of the first `chars` characters of s.
std::size_t prefix_bytes(std::string_view s, std::size_t chars) {
  std::size_t seen = 0;
  for (std::size_t i = 0; i < s.size(); ++i) {
    if (starts_char(static_cast<unsigned char>(s[i]))) {
      if (seen == chars) return i;
      ++seen;
    }
  }
  return s.size();
}

}  // namespace

std::string brief(const core::json::Json& value) {
  std::string text;
  if (value.is_null()) return text;
  if (value.is_string()) text = value.get_ref<const std::string&>();
  else text = core::json::dump_compact(value);
  if (core::text::char_count(text) <= kBriefChars) return text;
  text.resize(prefix_bytes(text, kBriefChars - 1));
  text += "\u2026";
  return text;
}

std::string fields(std::span<const audit::Change> changes) {
  std::string out;
  const std::size_t listed = std::min(changes.size(), kListedFields);
  for (std::size_t i = 0; i < listed; ++i) {
    if (i > 0) out += ", ";
    out += changes[i].field;
  }
  if (changes.size() > kListedFields) out += " (+" + std::to_string(changes.size() - kListedFields) + " more)";
  return out;
}

ReportModel audit_trail(std::string_view company, core::Date from, core::Date to, std::span<const AuditEvent> events) {
  ReportModel m{"Audit Trail",
                reports::period_subtitle(std::string(company), from, to),
                {"Record", "When", "User", "Action", "Changed"},
                {}};
  m.rows.reserve(events.size() + 1);
  for (const auto& e : events) {
    std::optional<Drill> drill;
    if (e.voucher) drill = Drill::voucher(*e.voucher);
    m.rows.push_back(
        Row{0,
            e.record,
            {Cell::of_text(e.when), Cell::of_text(e.user), Cell::of_text(e.action), Cell::of_text(fields(e.changes))},
            drill,
            RowKind::Normal});
  }
  m.rows.push_back(
      Row{0,
          "Total",
          {Cell::of_text(std::to_string(events.size()) + " change(s)"), Cell::empty(), Cell::empty(), Cell::empty()},
          std::nullopt,
          RowKind::Total});
  return m;
}

namespace {

using core::Decimal;
using core::inventory::InventoryLine;
using core::voucher::BillAlloc;
using core::voucher::CentreAlloc;
using core::voucher::Entry;

// The names of the history's masters by id, looked up once per change.
class HistoryIndex {
 public:
  explicit HistoryIndex(const HistoryNames& n) {
    for (const auto& l : n.ledgers) ledgers_.try_emplace(l.id.value(), l.input.name);
    for (const auto& t : n.voucher_types) types_.try_emplace(t.id.value(), t.name);
    for (const auto& g : n.godowns) godowns_.try_emplace(g.id.value(), g.name);
    for (const auto& c : n.centres) centres_.try_emplace(c.id.value(), c.name);
    std::unordered_map<int64_t, std::string> symbols;
    for (const auto& u : n.units) symbols.try_emplace(u.id.value(), u.input.symbol);
    for (const auto& i : n.items) {
      auto unit = symbols.find(i.input.unit.value());
      items_.try_emplace(i.id.value(), i.input.name, unit == symbols.end() ? std::string() : unit->second);
    }
  }

  std::string ledger(core::LedgerId id) const { return named(ledgers_, id.value(), "ledger "); }
  std::string voucher_type(core::VoucherTypeId id) const { return named(types_, id.value(), "voucher type "); }
  std::string godown(core::GodownId id) const { return named(godowns_, id.value(), "godown "); }
  std::string centre(core::CostCentreId id) const { return named(centres_, id.value(), "cost centre "); }
  std::string item(core::StockItemId id) const {
    auto it = items_.find(id.value());
    return it == items_.end() ? "item " + std::to_string(id.value()) : it->second.first;
  }
  std::string unit_of(core::StockItemId id) const {
    auto it = items_.find(id.value());
    return it == items_.end() ? std::string() : it->second.second;
  }

 private:
  static std::string named(const std::unordered_map<int64_t, std::string>& names, int64_t id, std::string_view kind) {
    auto it = names.find(id);
    return it == names.end() ? std::string(kind) + std::to_string(id) : it->second;
  }

  std::unordered_map<int64_t, std::string> ledgers_, types_, godowns_, centres_;
  std::unordered_map<int64_t, std::pair<std::string, std::string>> items_;  // name, unit symbol
};

// A change row of the history: a name, the before and after texts.
Row history_row(std::string label, std::string before, std::string after) {
  return Row{1,
             std::move(label),
             {Cell::of_text(std::move(before)), Cell::of_text(std::move(after))},
             std::nullopt,
             RowKind::Normal};
}

// "5,000.00 Dr" / "5,000.00 Cr": a voucher amount is debit positive.
std::string dr_cr(const Decimal& amount) {
  return core::money::fmt_inr(amount.abs()) + (amount.is_negative() ? " Cr" : " Dr");
}

std::string bill_text(const BillAlloc& b) {
  std::string out = std::string(core::voucher::bill_kind_label(b.kind)) + " " + dr_cr(b.amount);
  if (b.due_days) out += ", " + std::to_string(*b.due_days) + " day(s)";
  return out;
}

// Pairs the elements of two lists by key, the n-th of a key before with the
// n-th of that key after, in the order of `before` and then of the elements
// only `after` has. Each pair has null for a missing side.
template <class T, class KeyFn>
std::vector<std::pair<const T*, const T*>> pair_by(const std::vector<T>& before, const std::vector<T>& after,
                                                   KeyFn key) {
  std::vector<std::pair<const T*, const T*>> out;
  std::vector<bool> taken(after.size(), false);
  for (const T& b : before) {
    const T* match = nullptr;
    for (std::size_t i = 0; i < after.size() && !match; ++i) {
      if (!taken[i] && key(after[i]) == key(b)) {
        taken[i] = true;
        match = &after[i];
      }
    }
    out.emplace_back(&b, match);
  }
  for (std::size_t i = 0; i < after.size(); ++i)
    if (!taken[i]) out.emplace_back(nullptr, &after[i]);
  return out;
}

// The value of one side of a change as a list of T, or nothing when it does
// not read as one (a null side is an empty list).
template <class T>
std::optional<std::vector<T>> lines_of(const core::json::Json& side) {
  if (side.is_null()) return std::vector<T>{};
  auto read = core::json::read<std::vector<T>>(side);
  if (!read) return std::nullopt;
  return std::move(*read);
}

void entry_rows(const HistoryIndex& names, const std::vector<Entry>& before, const std::vector<Entry>& after,
                std::vector<Row>& rows) {
  for (const auto& [b, a] : pair_by(before, after, [](const Entry& e) { return e.ledger; })) {
    if (b && a && *b == *a) continue;
    const std::string ledger = names.ledger((b ? b : a)->ledger);
    // An amount stored in another form ("500" and "500.00") shows alike: no row.
    if (const std::string tb = b ? dr_cr(b->amount) : "", ta = a ? dr_cr(a->amount) : ""; tb != ta)
      rows.push_back(history_row(ledger, tb, ta));
    static const std::vector<BillAlloc> no_bills;
    static const std::vector<CentreAlloc> no_centres;
    for (const auto& [bb, ab] :
         pair_by(b ? b->bills : no_bills, a ? a->bills : no_bills, [](const BillAlloc& x) { return x.name; })) {
      if (bb && ab && *bb == *ab) continue;
      const auto& bill = bb ? *bb : *ab;
      rows.push_back(
          history_row(ledger + " \u00b7 " +
                          (bill.name.empty() ? std::string(core::voucher::bill_kind_label(bill.kind)) : bill.name),
                      bb ? bill_text(*bb) : "", ab ? bill_text(*ab) : ""));
    }
    for (const auto& [bc, ac] : pair_by(b ? b->centres : no_centres, a ? a->centres : no_centres,
                                        [](const CentreAlloc& x) { return x.centre; })) {
      if (bc && ac && *bc == *ac) continue;
      const std::string centre = names.centre((bc ? bc : ac)->centre);
      rows.push_back(
          history_row(ledger + " \u00b7 " + centre, bc ? dr_cr(bc->amount) : "", ac ? dr_cr(ac->amount) : ""));
    }
  }
}

// The parts of an item line as shown: its quantity with the unit, rate,
// discount, amount, tax rate, direction and the note it was made against.
struct LineParts {
  std::string qty, rate, discount, amount, gst, direction, tracking;
};

// A quantity or percentage without trailing fractional zeros ("50", "2.5").
std::string plain_figure(const Decimal& d) { return d.normalize().to_string(); }

LineParts parts_of(const HistoryIndex& names, const InventoryLine& l) {
  LineParts p;
  p.qty = plain_figure(l.qty);
  if (const std::string unit = names.unit_of(l.item); !unit.empty()) p.qty += " " + unit;
  // A rate of more places than the paisa keeps them.
  p.rate = "@ " + (core::money::round_paise(l.rate) == l.rate ? core::money::fmt_inr(l.rate) : plain_figure(l.rate));
  if (!l.discount_pct.is_zero()) p.discount = "less " + plain_figure(l.discount_pct) + "%";
  p.amount = "= " + core::money::fmt_inr(l.amount);
  if (l.gst) p.gst = "GST " + plain_figure(l.gst->rate) + "%";
  if (l.direction) p.direction = *l.direction == core::inventory::Direction::In ? "in" : "out";
  if (l.tracking) p.tracking = "against " + *l.tracking;
  return p;
}

std::string joined_parts(std::initializer_list<const std::string*> parts) {
  std::string out;
  for (const std::string* p : parts)
    if (!p->empty()) out += (out.empty() ? "" : " ") + *p;
  return out;
}

std::string whole_line(const LineParts& p) {
  return joined_parts({&p.direction, &p.qty, &p.rate, &p.discount, &p.amount, &p.gst, &p.tracking});
}

void item_rows(const HistoryIndex& names, const std::vector<InventoryLine>& before,
               const std::vector<InventoryLine>& after, std::vector<Row>& rows) {
  const auto key = [](const InventoryLine& l) { return std::tuple(l.item, l.godown, l.batch); };
  for (const auto& [b, a] : pair_by(before, after, key)) {
    if (b && a && *b == *a) continue;
    const InventoryLine& l = b ? *b : *a;
    std::string label = names.item(l.item) + " \u00b7 " + names.godown(l.godown);
    if (l.batch && !l.batch->empty()) label += " \u00b7 " + *l.batch;
    if (!b || !a) {
      rows.push_back(history_row(std::move(label), b ? whole_line(parts_of(names, *b)) : "",
                                 a ? whole_line(parts_of(names, *a)) : ""));
      continue;
    }
    const LineParts pb = parts_of(names, *b), pa = parts_of(names, *a);
    // What differs of the figures; the amount only where no figure it follows from did.
    std::string tb, ta;
    const auto add = [&](const std::string& x, const std::string& y) {
      if (x == y) return;
      tb = joined_parts({&tb, &x});
      ta = joined_parts({&ta, &y});
    };
    add(pb.qty, pa.qty);
    add(pb.rate, pa.rate);
    if (b->discount_pct != a->discount_pct) {
      add(pb.discount.empty() ? std::string("no discount") : pb.discount,
          pa.discount.empty() ? std::string("no discount") : pa.discount);
    }
    if (tb.empty()) add(pb.amount, pa.amount);
    add(pb.gst, pa.gst);
    add(pb.direction, pa.direction);
    add(pb.tracking, pa.tracking);
    // Nothing shown differs (a figure stored in another form): no row.
    if (tb.empty() && ta.empty()) continue;
    rows.push_back(history_row(std::move(label), std::move(tb), std::move(ta)));
  }
}

// The label of a voucher field that is shown as one row.
std::string field_label(std::string_view field) {
  static const std::pair<std::string_view, std::string_view> labels[] = {{"date", "Date"},
                                                                         {"number", "Number"},
                                                                         {"manual_number", "Typed number"},
                                                                         {"reference", "Reference"},
                                                                         {"narration", "Narration"},
                                                                         {"status", "Status"},
                                                                         {"party", "Party"},
                                                                         {"voucher_type", "Voucher type"},
                                                                         {"gst", "GST terms"},
                                                                         {"id", "Id"}};
  for (const auto& [key, label] : labels)
    if (key == field) return std::string(label);
  return std::string(field);
}

// One side of a plain field's change as text: dates in their display form,
// the party and the voucher type by name.
std::string field_shown(const HistoryIndex& names, std::string_view field, const core::json::Json& v) {
  if (field == "date" && v.is_string()) {
    if (auto d = core::Date::parse_iso(v.get_ref<const std::string&>())) return d->display();
  }
  if (field == "party" && v.is_number_integer()) return names.ledger(core::LedgerId(v.get<int64_t>()));
  if (field == "voucher_type" && v.is_number_integer())
    return names.voucher_type(core::VoucherTypeId(v.get<int64_t>()));
  return brief(v);
}

void change_rows(const HistoryIndex& names, const audit::Change& c, std::vector<Row>& rows) {
  if (c.field == "entries") {
    auto before = lines_of<Entry>(c.before);
    auto after = lines_of<Entry>(c.after);
    if (before && after) return entry_rows(names, *before, *after, rows);
  } else if (c.field == "inventory") {
    auto before = lines_of<InventoryLine>(c.before);
    auto after = lines_of<InventoryLine>(c.after);
    if (before && after) return item_rows(names, *before, *after, rows);
  }
  rows.push_back(
      history_row(field_label(c.field), field_shown(names, c.field, c.before), field_shown(names, c.field, c.after)));
}

}  // namespace

ReportModel voucher_history(std::span<const audit::Revision> revisions, const HistoryNames& names) {
  const HistoryIndex index(names);
  // The voucher as the screens name it: its type's name and its number, as
  // the latest revision has them ("Voucher" when its type is not known).
  std::string voucher = "Voucher";
  if (!revisions.empty()) {
    const auto& latest = revisions.back().voucher;
    for (const auto& t : names.voucher_types)
      if (t.id == latest.draft.voucher_type) voucher = t.name;
    if (!latest.number.empty()) voucher += " " + latest.number;
  }
  ReportModel m{"Voucher History",
                voucher + " \u00b7 " + std::to_string(revisions.size()) + " revision(s)",
                {"Revision / change", "Before (or when)", "After (or who)"},
                {}};
  std::size_t count = 0;
  for (const auto& r : revisions) {
    ++count;
    m.rows.push_back(Row{0,
                         "Revision " + std::to_string(count) + " \u00b7 " + std::string(core::json::name_of(r.kind)),
                         {Cell::of_text(core::local_time(r.at)), Cell::of_text(r.user)},
                         std::nullopt,  // the voucher is the one on the screen below
                         RowKind::Group});
    for (const auto& c : r.changes) change_rows(index, c, m.rows);
  }
  return m;
}

ReportModel data_check(std::string_view company, std::span<const CheckResult> results) {
  ReportModel m{"Data Verification", std::string(company), {"Check", "Status", "Details"}, {}};
  m.rows.reserve(results.size() + 1);
  uint64_t failed = 0;
  for (const auto& r : results) {
    // Saturating, so that absurd counts can never wrap round to "passed".
    failed = r.failed > std::numeric_limits<uint64_t>::max() - failed ? std::numeric_limits<uint64_t>::max()
                                                                      : failed + r.failed;
    m.rows.push_back(Row{0,
                         r.check,
                         {Cell::of_text(r.failed == 0 ? "OK" : "PROBLEM"), Cell::of_text(r.details)},
                         std::nullopt,
                         RowKind::Normal});
  }
  std::string result = failed == 0 ? "All checks passed" : std::to_string(failed) + " check(s) failed";
  m.rows.push_back(Row{0, "Result", {Cell::of_text(std::move(result)), Cell::empty()}, std::nullopt, RowKind::Total});
  return m;
}

}  // namespace engine::trail
