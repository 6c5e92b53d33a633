#pragma once
// The stock records of the books and their rules: units of measure (simple or
// compound), stock items with their opening stock, the item lines of vouchers,
// the named trees of stock groups, stock categories and godowns, and how
// quantities are held.
//
// Quantities are exact decimals of the item's unit in memory, in every record
// and in JSON, and signed 64-bit thousandths of the unit in the books store and
// in stock valuation. `to_milli` is the only way from the first to the second
// and never rounds; `from_milli` is the way back.
//
// Amounts of lines are computed exactly; a product too large for the exact
// decimal is reported as `AmountOverflow` (never wrapped, never a stop), and
// `check_lines` counts such a line as invalid.

#include <cstdint>
#include <expected>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/decimal.hpp"
#include "core/expected.hpp"
#include "core/ids.hpp"
#include "core/json.hpp"
#include "core/taxes.hpp"
#include "core/validation.hpp"
#include "core/voucher_kind.hpp"

namespace core::inventory {

// ---- enumerations -----------------------------------------------------------

// How an item's stock is valued.
enum class Costing { Fifo, Average, LastPurchase };
// The side of a Stock Journal line: In enters stock, Out leaves it.
enum class Direction { In, Out };

std::span<const std::string_view> variant_names(json::As<Costing>);
std::span<const std::string_view> variant_names(json::As<Direction>);

// ---- quantities ---------------------------------------------------------------

// Why a quantity cannot become thousandths. Each variant carries the quantity
// that was passed in, unchanged (its own scale included).
class QtyError {
 public:
  // More than 3 decimal places once trailing zeros are dropped.
  struct TooPrecise {
    Decimal qty;
    friend bool operator==(const TooPrecise& a, const TooPrecise& b) { return a.qty.identical(b.qty); }
  };
  // Thousandths outside the signed 64-bit range.
  struct Overflow {
    Decimal qty;
    friend bool operator==(const Overflow& a, const Overflow& b) { return a.qty.identical(b.qty); }
  };
  using Variant = std::variant<TooPrecise, Overflow>;

  QtyError(TooPrecise e) : v_(e) {}
  QtyError(Overflow e) : v_(e) {}

  static QtyError too_precise(const Decimal& qty) { return TooPrecise{qty}; }
  static QtyError overflow(const Decimal& qty) { return Overflow{qty}; }

  const Variant& variant() const { return v_; }
  bool is_too_precise() const { return std::holds_alternative<TooPrecise>(v_); }
  bool is_overflow() const { return std::holds_alternative<Overflow>(v_); }
  // The quantity of either variant.
  const Decimal& qty() const;

  // "0.0005 has more than 3 decimal places" / "9223372036854775.808 is out of range".
  std::string text() const;

  friend bool operator==(const QtyError&, const QtyError&) = default;
  friend std::ostream& operator<<(std::ostream& os, const QtyError& e) { return os << e.text(); }

 private:
  Variant v_;
};

// The quantity in thousandths of its unit. Trailing zero decimals do not count
// (1.2500 gives 1250); more than 3 places remaining is `TooPrecise`; a count
// outside the signed 64-bit range is `Overflow`. The sign stays.
std::expected<int64_t, QtyError> to_milli(const Decimal& qty);

// The quantity of `milli` thousandths with trailing zero decimals removed:
// 1500 gives 1.5, 2000 gives 2, -250 gives -0.25, 0 gives 0.
Decimal from_milli(int64_t milli);

// Checks a quantity of an item line or an opening stock entry for a unit that
// allows `places` decimal places; the error is the reason text
// ("quantity must be positive", "quantity allows 0 decimal places for this unit",
// or the `QtyError` text).
std::expected<void, std::string> check_qty(const Decimal& qty, uint8_t places);

// ---- amounts ------------------------------------------------------------------

// quantity × rate × (100 − discount) does not fit the exact decimal.
struct AmountOverflow {
  // "amount is out of range".
  std::string text() const;
  friend bool operator==(const AmountOverflow&, const AmountOverflow&) = default;
  friend std::ostream& operator<<(std::ostream& os, const AmountOverflow& e) { return os << e.text(); }
};

// qty × rate × (100 − discount_pct) ÷ 100 computed exactly, trailing zeros
// dropped, then rounded to 2 places half away from zero; a result of 2 or
// fewer places is returned as it is (3 × 10.125 gives 30.38, 2 × 10 gives 20,
// 1 × 0.004 gives 0.00, a discount of 100 gives 0).
std::expected<Decimal, AmountOverflow> line_amount(const Decimal& qty, const Decimal& rate,
                                                   const Decimal& discount_pct);

// ---- units ----------------------------------------------------------------------

// A compound unit: two other units joined by a conversion factor.
struct Compound {
  UnitId first;
  Decimal factor;  // greater than zero
  UnitId second;   // another unit than `first`
  friend bool operator==(const Compound&, const Compound&) = default;
};

// A unit of measure as entered.
struct UnitInput {
  std::string symbol;                // required
  std::string formal_name;           // possibly empty
  uint8_t decimals = 0;              // 0 to 3: decimal places that quantities may have
  std::optional<Compound> compound;  // none for a simple unit

  // A simple unit: that symbol and places, empty formal name, no compound.
  static UnitInput simple(std::string symbol, uint8_t decimals);

  // First failure of: `Required` "symbol"; `Invalid` "decimals"; `Invalid` "compound".
  std::expected<void, ValidationError> validate() const;

  friend bool operator==(const UnitInput&, const UnitInput&) = default;
};

// A stored unit. JSON: one flat object, "id" then the input's keys.
struct Unit {
  UnitId id;
  UnitInput input;
  friend bool operator==(const Unit&, const Unit&) = default;
};

// ---- stock items ------------------------------------------------------------------

// One opening quantity of a stock item.
struct OpeningStock {
  GodownId godown;
  std::optional<std::string> batch;
  Decimal qty;   // in the item's unit, positive
  Decimal rate;  // rupees per unit, not negative

  // `line_amount` of the quantity and rate with no discount.
  std::expected<Decimal, AmountOverflow> value() const;

  friend bool operator==(const OpeningStock&, const OpeningStock&) = default;
};

// A stock item as entered.
struct StockItemInput {
  std::string name;   // required
  std::string alias;  // possibly empty
  std::optional<StockGroupId> group;
  std::optional<StockCategoryId> category;
  UnitId unit;
  std::string hsn;   // empty, or 4 to 8 ASCII digits
  Decimal gst_rate;  // percent, 0 to 100, at most 2 places
  Costing costing = Costing::Fifo;
  bool batches = false;  // the item is tracked in batches
  std::vector<OpeningStock> opening;
  taxes::GstNature gst_nature = taxes::GstNature::Taxable;

  // That name and unit; empty alias and HSN/SAC, no group, no category, GST
  // rate 0, costing Fifo, no batches, no opening stock, nature Taxable.
  static StockItemInput new_(std::string name, UnitId unit);

  // Checks the input against the decimal places of its unit; first failure of:
  // `Required` "name"; `Invalid` "gst_rate"; `Invalid` "hsn"; `Invalid` "opening".
  std::expected<void, ValidationError> validate(uint8_t places) const;

  friend bool operator==(const StockItemInput&, const StockItemInput&) = default;
};

// A stored stock item. JSON: one flat object, "id" then the input's keys.
struct StockItem {
  StockItemId id;
  StockItemInput input;
  friend bool operator==(const StockItem&, const StockItem&) = default;
};

// ---- item lines -----------------------------------------------------------------

// One item line of a voucher.
struct InventoryLine {
  StockItemId item;
  GodownId godown;
  std::optional<std::string> batch;
  Decimal qty;                          // in the item's unit: positive, at most 3 places
  Decimal rate;                         // rupees per unit: not negative, at most 4 places
  Decimal discount_pct;                 // 0 to 100, at most 2 places
  Decimal amount;                       // rupees: line_amount(qty, rate, discount_pct)
  std::optional<Direction> direction;   // present exactly on Stock Journal lines
  std::optional<std::string> tracking;  // delivery or receipt note number (Sales, Purchase)
  std::optional<taxes::LineGst> gst;

  // A line with amount = line_amount(qty, rate, 0); no batch, discount 0, no
  // direction, no tracking reference, no GST details.
  static std::expected<InventoryLine, AmountOverflow> new_(StockItemId item, GodownId godown, Decimal qty,
                                                           Decimal rate);

  friend bool operator==(const InventoryLine&, const InventoryLine&) = default;
};

// Why the item lines of a voucher break the rules.
class LineError {
 public:
  // Item line `line` (counted from 1 over the item lines) fails for `reason`.
  struct Invalid {
    uint64_t line = 0;
    std::string reason;
    friend bool operator==(const Invalid&, const Invalid&) = default;
  };
  // The kind (its display name, a process-lasting text) carries no item lines.
  struct NotAllowed {
    std::string_view kind;
    friend bool operator==(const NotAllowed&, const NotAllowed&) = default;
  };
  // The kind needs item lines.
  struct Missing {
    std::string_view kind;
    friend bool operator==(const Missing&, const Missing&) = default;
  };
  using Variant = std::variant<Invalid, NotAllowed, Missing>;

  LineError(Invalid e) : v_(std::move(e)) {}
  LineError(NotAllowed e) : v_(e) {}
  LineError(Missing e) : v_(e) {}

  static LineError invalid(uint64_t line, std::string reason) { return Invalid{line, std::move(reason)}; }
  static LineError not_allowed(std::string_view kind) { return NotAllowed{kind}; }
  static LineError missing(std::string_view kind) { return Missing{kind}; }

  const Variant& variant() const { return v_; }
  bool is_invalid() const { return std::holds_alternative<Invalid>(v_); }
  bool is_not_allowed() const { return std::holds_alternative<NotAllowed>(v_); }
  bool is_missing() const { return std::holds_alternative<Missing>(v_); }

  // "item line 2: quantity must be positive" / "Payment vouchers carry no item lines" /
  // "Delivery Note needs at least one item line".
  std::string text() const;

  friend bool operator==(const LineError&, const LineError&) = default;
  friend std::ostream& operator<<(std::ostream& os, const LineError& e) { return os << e.text(); }

 private:
  Variant v_;
};

// Checks the item lines of a draft of the given kind; the first failure wins.
std::expected<void, LineError> check_lines(voucher::BaseKind kind, std::span<const InventoryLine> lines);

// ---- trees of stock groups, stock categories and godowns --------------------------

// IdT is StockGroupId, StockCategoryId or GodownId.
template <class IdT>
struct TreeInput {
  std::string name;
  std::optional<IdT> parent;
  friend bool operator==(const TreeInput&, const TreeInput&) = default;
};

template <class IdT>
struct Node {
  IdT id;
  std::string name;
  std::optional<IdT> parent;
  friend bool operator==(const Node&, const Node&) = default;
};

// ---- JSON forms -------------------------------------------------------------------
// Keys in field order. An item line leaves out an absent batch, direction,
// tracking reference and GST terms (readers take null or absence as none);
// other absent optionals are written as null.

json::Json encode(const Compound& v);
json::Result<Compound> decode(const json::Json& j, json::As<Compound>);
json::Json encode(const UnitInput& v);
json::Result<UnitInput> decode(const json::Json& j, json::As<UnitInput>);
json::Json encode(const Unit& v);
json::Result<Unit> decode(const json::Json& j, json::As<Unit>);
json::Json encode(const OpeningStock& v);
json::Result<OpeningStock> decode(const json::Json& j, json::As<OpeningStock>);
json::Json encode(const StockItemInput& v);  // "gst_nature" absent reads as Taxable
json::Result<StockItemInput> decode(const json::Json& j, json::As<StockItemInput>);
json::Json encode(const StockItem& v);
json::Result<StockItem> decode(const json::Json& j, json::As<StockItem>);
json::Json encode(const InventoryLine& v);  // "discount_pct" absent reads as 0
json::Result<InventoryLine> decode(const json::Json& j, json::As<InventoryLine>);

// {"Invalid": [2, "quantity must be positive"]}, {"NotAllowed": "Journal"},
// {"Missing": "Sales Order"}; the reader takes kind names through `intern`.
json::Json encode(const LineError& e);
json::Result<LineError> decode(const json::Json& j, json::As<LineError>);

template <class IdT>
json::Json encode(const TreeInput<IdT>& v) {
  json::Json j = json::Json::object();
  j["name"] = v.name;
  j["parent"] = json::write(v.parent);
  return j;
}

template <class IdT>
json::Result<TreeInput<IdT>> decode(const json::Json& j, json::As<TreeInput<IdT>>) {
  QV_TRY(o, json::Object::of(j, "struct TreeInput"));
  QV_TRY(name, o.template req<std::string>("name"));
  QV_TRY(parent, o.template opt<IdT>("parent"));
  return TreeInput<IdT>{std::move(name), parent};
}

template <class IdT>
json::Json encode(const Node<IdT>& v) {
  json::Json j = json::Json::object();
  j["id"] = json::write(v.id);
  j["name"] = v.name;
  j["parent"] = json::write(v.parent);
  return j;
}

template <class IdT>
json::Result<Node<IdT>> decode(const json::Json& j, json::As<Node<IdT>>) {
  QV_TRY(o, json::Object::of(j, "struct Node"));
  QV_TRY(id, o.template req<IdT>("id"));
  QV_TRY(name, o.template req<std::string>("name"));
  QV_TRY(parent, o.template opt<IdT>("parent"));
  return Node<IdT>{id, std::move(name), parent};
}

}  // namespace core::inventory
