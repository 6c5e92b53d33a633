/*
 * Turns report cells into display text, whole models into CSV, and models into JSON and back.
 * Writing visits the active alternative of a cell or drill, while the JSON path descends from
 * model to rows to cells, drill and kind. Reading takes the same path: each tagged value is first
 * split into name and data by read_tagged, then checked as a unit or data variant, and only then
 * is its payload read. The first error ends the read and goes back to the caller, so no partly
 * filled model comes out. The functions share only the constant name tables.
 */
#include "engine/report_model.hpp"

#include <array>
#include <string>
#include <utility>

#include "core/expected.hpp"
#include "core/money.hpp"

namespace engine::reports {

namespace json = core::json;

namespace {

// The names stand in enumerator order, and the same table serves both variant_names and the check
// in decode, so the two can't drift apart.
constexpr std::array<std::string_view, 4> kRowKind = {"Normal", "Group", "Heading", "Total"};
// A name added here must also get its own branch in the Cell decoder, because whatever that
// decoder doesn't recognise falls through to Qty.
constexpr std::array<std::string_view, 5> kCell = {"Empty", "Text", "Amount", "Balance", "Qty"};
constexpr std::array<std::string_view, 6> kDrill = {"Group",      "Ledger",       "Voucher",
                                                    "ProfitLoss", "StockSummary", "StockItem"};

// Merges several lambdas into one visitor, with overload resolution picking the one for the active
// alternative. An alternative that no lambda accepts is a compile error, so a new kind of cell or
// drill can't be forgotten silently.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

// A field inside double quotes (inner quotes doubled) when it holds a comma, a
// double quote, a line feed or a carriage return; otherwise unchanged. A bare
// carriage return is quoted too: common CSV readers end a row at it.
void append_csv_field(std::string& out, std::string_view field) {
  if (field.find_first_of(",\"\n\r") == std::string_view::npos) {
    out += field;
    return;
  }
  // For example, the field 5" pipe is written as "5"" pipe".
  out += '"';
  for (char c : field) {
    if (c == '"') out += '"';
    out += c;
  }
  out += '"';
}

json::Json one_key(std::string_view name, json::Json value) {
  json::Json o = json::Json::object();
  o[std::string(name)] = std::move(value);
  return o;
}

}  // namespace

std::span<const std::string_view> variant_names(json::As<RowKind>) { return kRowKind; }

// ---- display text and CSV -----------------------------------------------------

std::string Cell::text() const {
  // All branches must return the same type, here std::string, or std::visit doesn't compile.
  return std::visit(
      Overloaded{
          [](const Empty&) { return std::string(); },
          [](const Text& t) { return t.text; },
          [](const Amount& a) { return a.value.is_zero() ? std::string() : core::money::fmt_inr(a.value); },
          [](const Balance& b) {
            // Zero is tested first because it has no side. After that the suffix carries the sign,
            // so the number is formatted from its absolute value: -2.50 shows as 2.50 Cr.
            if (b.value.is_zero()) return std::string();
            return core::money::fmt_inr(b.value.abs()) + (b.value.is_negative() ? " Cr" : " Dr");
          },
          [](const Qty& q) {
            // The unit is tested before zero, so a plain count of 0 still prints, while a zero
            // quantity with a unit stays blank.
            if (q.unit.empty()) return q.qty.normalize().to_string();
            if (q.qty.is_zero()) return std::string();
            return q.qty.normalize().to_string() + " " + q.unit;
          },
      },
      v);
}

// Unlike text(), this keeps zeros and signs and adds no digit grouping or Dr/Cr, so a zero amount
// with two places is written as 0.00 instead of a blank.
std::string ReportModel::to_csv() const {
  std::string out;
  for (std::size_t i = 0; i < columns.size(); ++i) {
    if (i) out += ',';
    append_csv_field(out, columns[i]);
  }
  out += '\n';
  for (const Row& row : rows) {
    // The indent is part of the field, so for a label that needs quoting the blanks land inside
    // the quotes. Depth 2 gives four blanks.
    std::string label(static_cast<std::size_t>(row.depth) * 2, ' ');
    label += row.label;
    append_csv_field(out, label);
    for (const Cell& cell : row.cells) {
      // The comma comes before the cell is looked at, so an empty cell still holds its column:
      // Cash with 5.00 and an empty cell gives "Cash,5.00,".
      out += ',';
      std::visit(Overloaded{
                     [&](const Cell::Empty&) {},
                     [&](const Cell::Text& t) { append_csv_field(out, t.text); },
                     [&](const Cell::Amount& a) { out += a.value.to_string(); },
                     [&](const Cell::Balance& b) { out += b.value.to_string(); },
                     [&](const Cell::Qty& q) { out += q.qty.to_string(); },
                 },
                 cell.v);
    }
    out += '\n';
  }
  return out;
}

// ---- tagged variants ------------------------------------------------------------

namespace detail {

// The result borrows from j: the name views its string or key and the data points at its value, so
// j must outlive the Tagged.
json::Result<Tagged> read_tagged(const json::Json& j, std::string_view what, std::span<const std::string_view> names) {
  Tagged t;
  if (j.is_string()) {
    t.name = j.get_ref<const std::string&>();
  } else if (j.is_object()) {
    // An empty object is refused here too, which makes the begin() below valid.
    if (j.size() != 1)
      return json::fail("invalid length: map of " + std::to_string(j.size()) + " keys, expected " + std::string(what) +
                        " as a map of one key");
    const auto& item = *j.begin();
    t.name = j.begin().key();
    t.data = &item;
  } else {
    return json::fail("invalid type: " + json::describe(j) + ", expected " + std::string(what));
  }
  // Since only listed names get through, callers may treat their last variant as the remaining
  // case without testing its name.
  for (auto n : names)
    if (n == t.name) return t;
  return json::fail(json::unknown_variant_message(t.name, names));
}

// A null pointer means the bare string form, whereas {"Empty": null} gives a valid pointer to a
// JSON null. Both pass.
json::Result<void> expect_unit(const Tagged& t) {
  if (t.data && !t.data->is_null())
    return json::fail("invalid type: " + json::describe(*t.data) + ", expected unit variant `" + std::string(t.name) +
                      "`");
  return {};
}

// Only the bare string form is refused. A JSON null counts as data here and is left to the read of
// the payload.
json::Result<const json::Json*> expect_data(const Tagged& t) {
  if (!t.data)
    return json::fail("invalid type: unit variant, expected variant with data `" + std::string(t.name) + "`");
  return t.data;
}

}  // namespace detail

// ---- RowKind -------------------------------------------------------------------

json::Result<RowKind> decode(const json::Json& j, json::As<RowKind>) {
  QV_TRY(t, detail::read_tagged(j, "enum RowKind", kRowKind));
  if (auto u = detail::expect_unit(t); !u) return std::unexpected(u.error());
  // The dereference relies on read_tagged having already matched the name against kRowKind.
  return *json::enum_from_name<RowKind>(t.name);
}

// ---- Cell ---------------------------------------------------------------------

json::Json encode(const Cell& c) {
  return std::visit(Overloaded{
                        [](const Cell::Empty&) { return json::Json("Empty"); },
                        [](const Cell::Text& t) { return one_key("Text", t.text); },
                        [](const Cell::Amount& a) { return one_key("Amount", json::write(a.value)); },
                        [](const Cell::Balance& b) { return one_key("Balance", json::write(b.value)); },
                        [](const Cell::Qty& q) {
                          // The decoder reads this pair by position, so the quantity must stay
                          // ahead of the unit.
                          json::Json pair = json::Json::array();
                          pair.push_back(json::write(q.qty));
                          pair.push_back(q.unit);
                          return one_key("Qty", std::move(pair));
                        },
                    },
                    c.v);
}

json::Result<Cell> decode(const json::Json& j, json::As<Cell>) {
  QV_TRY(t, detail::read_tagged(j, "enum Cell", kCell));
  if (t.name == "Empty") {
    if (auto u = detail::expect_unit(t); !u) return std::unexpected(u.error());
    return Cell::empty();
  }
  // Empty has returned by now, and every remaining variant needs data.
  QV_TRY(data, detail::expect_data(t));
  if (t.name == "Text") {
    QV_TRY(text, json::read<std::string>(*data));
    return Cell::of_text(std::move(text));
  }
  if (t.name == "Amount") {
    QV_TRY(value, json::read<core::Decimal>(*data));
    return Cell::amount(value);
  }
  if (t.name == "Balance") {
    QV_TRY(value, json::read<core::Decimal>(*data));
    return Cell::balance(value);
  }
  // Qty: [quantity, unit].
  if (!data->is_array()) return json::fail("invalid type: " + json::describe(*data) + ", expected a tuple of size 2");
  // The exact length is checked before elements 0 and 1 are accessed, so a short array becomes an
  // error and an extra element isn't silently dropped.
  if (data->size() != 2)
    return json::fail("invalid length " + std::to_string(data->size()) + ", expected a tuple of size 2");
  QV_TRY(qty, json::read<core::Decimal>((*data)[0]));
  QV_TRY(unit, json::read<std::string>((*data)[1]));
  return Cell::qty(qty, std::move(unit));
}

// ---- Drill ----------------------------------------------------------------------

json::Json encode(const Drill& d) {
  return std::visit(Overloaded{
                        [](const Drill::Group& g) { return one_key("Group", json::write(g.id)); },
                        [](const Drill::Ledger& l) { return one_key("Ledger", json::write(l.id)); },
                        [](const Drill::Voucher& x) { return one_key("Voucher", json::write(x.id)); },
                        [](const Drill::ProfitLoss&) { return json::Json("ProfitLoss"); },
                        [](const Drill::StockSummary&) { return json::Json("StockSummary"); },
                        [](const Drill::StockItem& s) { return one_key("StockItem", json::write(s.id)); },
                    },
                    d.v);
}

json::Result<Drill> decode(const json::Json& j, json::As<Drill>) {
  QV_TRY(t, detail::read_tagged(j, "enum Drill", kDrill));
  // The two variants without data are settled first, so that expect_data below applies to all the
  // others.
  if (t.name == "ProfitLoss" || t.name == "StockSummary") {
    if (auto u = detail::expect_unit(t); !u) return std::unexpected(u.error());
    return t.name == "ProfitLoss" ? Drill::profit_loss() : Drill::stock_summary();
  }
  QV_TRY(data, detail::expect_data(t));
  if (t.name == "Group") {
    QV_TRY(id, json::read<core::GroupId>(*data));
    return Drill::group(id);
  }
  if (t.name == "Ledger") {
    QV_TRY(id, json::read<core::LedgerId>(*data));
    return Drill::ledger(id);
  }
  if (t.name == "Voucher") {
    QV_TRY(id, json::read<core::VoucherId>(*data));
    return Drill::voucher(id);
  }
  // StockItem is the only name left at this point.
  QV_TRY(id, json::read<core::StockItemId>(*data));
  return Drill::stock_item(id);
}

// ---- Row and ReportModel ------------------------------------------------------------

json::Json encode(const Row& r) {
  json::Json j = json::Json::object();
  j["depth"] = json::write(r.depth);
  j["label"] = r.label;
  j["cells"] = json::write(r.cells);
  j["drill"] = json::write(r.drill);
  j["kind"] = json::write(r.kind);
  return j;
}

json::Result<Row> decode(const json::Json& j, json::As<Row>) {
  QV_TRY(o, json::Object::of(j, "struct Row"));
  QV_TRY(depth, o.req<uint8_t>("depth"));
  QV_TRY(label, o.req<std::string>("label"));
  QV_TRY(cells, o.req<std::vector<Cell>>("cells"));
  // The one optional member: a row that opens nothing has no drill, while a missing value for any
  // other member fails the row.
  QV_TRY(drill, o.opt<Drill>("drill"));
  QV_TRY(kind, o.req<RowKind>("kind"));
  return Row{depth, std::move(label), std::move(cells), std::move(drill), kind};
}

json::Json encode(const ReportModel& m) {
  json::Json j = json::Json::object();
  j["title"] = m.title;
  j["subtitle"] = m.subtitle;
  j["columns"] = json::write(m.columns);
  j["rows"] = json::write(m.rows);
  return j;
}

json::Result<ReportModel> decode(const json::Json& j, json::As<ReportModel>) {
  QV_TRY(o, json::Object::of(j, "struct ReportModel"));
  QV_TRY(title, o.req<std::string>("title"));
  QV_TRY(subtitle, o.req<std::string>("subtitle"));
  QV_TRY(columns, o.req<std::vector<std::string>>("columns"));
  QV_TRY(rows, o.req<std::vector<Row>>("rows"));
  // Values are matched to members by position. Title and subtitle are both strings, so swapping
  // them would still compile.
  return ReportModel{std::move(title), std::move(subtitle), std::move(columns), std::move(rows)};
}

}  // namespace engine::reports
