/*
 * Checks units, stock items and the item lines of vouchers, works out line amounts with no
 * rounding before the last step, and holds the JSON forms. check_lines looks at the voucher kind
 * first, then sends the lines one by one through line_fault, which recomputes the amount with
 * line_amount, the function that InventoryLine::new_ and OpeningStock::value also use. Quantities
 * must fit an int64 count of thousandths. The JSON readers do not run these checks, so a decoded
 * value still needs its validate or check_lines call.
 */
#include "core/inventory.hpp"

#include <array>
#include <limits>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/text.hpp"

namespace core::inventory {

namespace {

constexpr std::array<std::string_view, 3> kCosting = {"Fifo", "Average", "LastPurchase"};
constexpr std::array<std::string_view, 2> kDirection = {"In", "Out"};
// Indexed by the position of the alternative in LineError's variant, so both must keep the same
// order; the names are also the JSON keys.
constexpr std::array<std::string_view, 3> kLineErrorNames = {"Invalid", "NotAllowed", "Missing"};

// Shared by opening stock and item lines, so both refuse a bad rate in the same words.
constexpr std::string_view kRateReason = "rate is non-negative with at most 4 decimal places";
constexpr std::string_view kDiscountReason = "discount is a percentage between 0 and 100";
constexpr std::string_view kAmountReason = "amount must equal quantity × rate less discount";
constexpr std::string_view kNoDirectionReason = "say whether the line goes in or out";
constexpr std::string_view kDirectionReason = "only Stock Journal lines carry a direction";
constexpr std::string_view kTrackingReason = "only invoices refer to a delivery or receipt note";

// Places of a value once trailing zero decimals are dropped (1.2500 has 2).
uint32_t places_of(const Decimal& d) { return d.normalize().scale(); }

// ---- exact arithmetic ---------------------------------------------------------
// The decimal's own product gives up trailing places when an exact result does
// not fit; amounts must be exact, so they are computed here on 128-bit
// magnitudes and every intermediate value must fit the decimal exactly.

using U128 = unsigned __int128;

// The value is mag / 10^scale with the sign kept apart: -12.5 is {true, 125, 1}. exact_of,
// exact_mul and exact_sub return it stripped, so equal values have one form and magnitudes stay
// small.
struct Exact {
  bool negative = false;
  U128 mag = 0;
  uint32_t scale = 0;
};

// 10^38 is the largest power of ten that 128 bits hold; a greater n would wrap around without
// notice.
U128 pow10(uint32_t n) {
  U128 p = 1;
  while (n-- > 0) p *= 10;
  return p;
}

// Drops trailing zero decimals; a zero becomes a positive 0 of scale 0.
void strip(Exact& e) {
  while (e.scale > 0 && e.mag % 10 == 0) {
    e.mag /= 10;
    --e.scale;
  }
  if (e.mag == 0) {
    e.negative = false;
    e.scale = 0;
  }
}

// Tested after strip, since trailing zeros could push a representable value over either limit.
bool fits(const Exact& e) { return e.mag <= Decimal::kMaxMantissa && e.scale <= Decimal::kMaxScale; }

Exact exact_of(const Decimal& d) {
  Exact e{d.is_negative(), d.mantissa(), d.scale()};
  strip(e);
  return e;
}

// Two mantissas of up to 96 bits can need 192, so the product is checked for overflow before the
// tighter decimal limits. 2.5 × 0.4 becomes 25 × 4 = 100 at scale 2, which strip turns into 1 at
// scale 0.
std::optional<Exact> exact_mul(const Exact& a, const Exact& b) {
  Exact r;
  if (__builtin_mul_overflow(a.mag, b.mag, &r.mag)) return std::nullopt;
  r.negative = a.negative != b.negative;
  r.scale = a.scale + b.scale;
  strip(r);
  if (!fits(r)) return std::nullopt;
  return r;
}

// Brings both magnitudes to the larger scale, then combines them by sign. 100 - 12.5 becomes 1000
// - 125 at scale 1, giving 875, or 87.5. Scaling or adding may overflow 128 bits, which gives
// nullopt and not a rounded result.
std::optional<Exact> exact_sub(const Exact& a, const Exact& b) {
  const uint32_t scale = std::max(a.scale, b.scale);
  U128 am = 0;
  U128 bm = 0;
  if (__builtin_mul_overflow(a.mag, pow10(scale - a.scale), &am)) return std::nullopt;
  if (__builtin_mul_overflow(b.mag, pow10(scale - b.scale), &bm)) return std::nullopt;
  // a - b = a + (-b)
  const bool b_negative = !b.negative;
  Exact r;
  r.scale = scale;
  // Equal signs add up. With different signs the smaller magnitude is taken from the larger, whose
  // sign the result keeps, so the unsigned subtraction cannot wrap.
  if (a.negative == b_negative) {
    if (__builtin_add_overflow(am, bm, &r.mag)) return std::nullopt;
    r.negative = a.negative;
  } else if (am >= bm) {
    r.mag = am - bm;
    r.negative = a.negative;
  } else {
    r.mag = bm - am;
    r.negative = b_negative;
  }
  strip(r);
  if (!fits(r)) return std::nullopt;
  return r;
}

}  // namespace

std::span<const std::string_view> variant_names(json::As<Costing>) { return kCosting; }
std::span<const std::string_view> variant_names(json::As<Direction>) { return kDirection; }

// ---- quantities ---------------------------------------------------------------

const Decimal& QtyError::qty() const {
  return std::visit([](const auto& e) -> const Decimal& { return e.qty; }, v_);
}

std::string QtyError::text() const {
  if (is_too_precise()) return qty().to_string() + " has more than 3 decimal places";
  return qty().to_string() + " is out of range";
}

// Counts thousandths: 1.25 has mantissa 125 at scale 2, so it is multiplied by 10 to give 1250.
// Trailing zeros do not count as places, so 1.5000 passes while 1.2345 is too precise. Errors
// carry the quantity as it was given, not the normalized one.
std::expected<int64_t, QtyError> to_milli(const Decimal& qty) {
  const Decimal n = qty.normalize();
  if (n.scale() > 3) return std::unexpected(QtyError::too_precise(qty));
  // At most 96 bits times 1000: no overflow in 128 bits.
  const U128 mag = n.mantissa() * pow10(3 - n.scale());
  constexpr U128 kMaxPositive = static_cast<U128>(std::numeric_limits<int64_t>::max());
  if (!n.is_negative()) {
    if (mag > kMaxPositive) return std::unexpected(QtyError::overflow(qty));
    return static_cast<int64_t>(mag);
  }
  // The negative side reaches one further than the positive. That last value, 2^63 thousandths,
  // does not fit a positive int64, so it is returned directly and not by negating.
  if (mag > kMaxPositive + 1) return std::unexpected(QtyError::overflow(qty));
  if (mag == kMaxPositive + 1) return std::numeric_limits<int64_t>::min();
  return -static_cast<int64_t>(mag);
}

Decimal from_milli(int64_t milli) { return Decimal(milli, 3).normalize(); }

// Tests sign, then the unit's places, then range. With `places` at most 3, to_milli can fail here
// only for range. 1.50 is accepted for one place because trailing zeros are dropped.
std::expected<void, std::string> check_qty(const Decimal& qty, uint8_t places) {
  if (qty <= Decimal()) return std::unexpected(std::string("quantity must be positive"));
  if (places_of(qty) > places)
    return std::unexpected("quantity allows " + std::to_string(places) + " decimal places for this unit");
  if (auto m = to_milli(qty); !m) return std::unexpected(m.error().text());
  return {};
}

// ---- amounts ------------------------------------------------------------------

std::string AmountOverflow::text() const { return "amount is out of range"; }

std::expected<Decimal, AmountOverflow> line_amount(const Decimal& qty, const Decimal& rate,
                                                   const Decimal& discount_pct) {
  // Quantity 3, rate 33.35 and discount 10 give gross 100.05, share 90 and product 9004.5, that is
  // 90.045 after the division, rounded to 90.05. An intermediate value that does not fit exactly
  // ends in AmountOverflow.
  const auto gross = exact_mul(exact_of(qty), exact_of(rate));
  if (!gross) return std::unexpected(AmountOverflow{});
  // The part still to pay, in percent. A discount above 100 would make it negative; line_fault
  // refuses such a discount before it calls this function.
  const auto share = exact_sub(Exact{false, 100, 0}, exact_of(discount_pct));
  if (!share) return std::unexpected(AmountOverflow{});
  auto product = exact_mul(*gross, *share);
  if (!product) return std::unexpected(AmountOverflow{});

  // Divide by 100 (two more places), then round to the paisa, half away from zero.
  Exact r = *product;
  r.scale += 2;
  strip(r);
  if (r.scale > 2) {
    const U128 divisor = pow10(r.scale - 2);
    const U128 rest = r.mag % divisor;
    r.mag /= divisor;
    // Same as 2 * rest >= divisor, without the doubling. For 90.045 the magnitude is 90045 and the
    // divisor 10: the rest 5 is half, so 9004 becomes 9005. The sign is held apart, so negative
    // amounts also round away from zero.
    if (rest >= divisor - rest) ++r.mag;
    r.scale = 2;
    // A negative amount under half a paisa rounds to zero and must not keep its minus sign.
    if (r.mag == 0) r.negative = false;
  }
  auto d = Decimal::from_parts(r.negative, r.mag, r.scale);
  if (!d) return std::unexpected(AmountOverflow{});
  return *d;
}

// ---- units ----------------------------------------------------------------------

UnitInput UnitInput::simple(std::string symbol, uint8_t decimals) {
  UnitInput u;
  u.symbol = std::move(symbol);
  u.decimals = decimals;
  return u;
}

std::expected<void, ValidationError> UnitInput::validate() const {
  if (auto r = required("symbol", symbol); !r) return r;
  // Three places is as fine as to_milli can express a quantity.
  if (decimals > 3) return std::unexpected(ValidationError::invalid("decimals", "at most 3 decimal places"));
  if (compound && (compound->first == compound->second || compound->factor <= Decimal()))
    return std::unexpected(
        ValidationError::invalid("compound", "a compound unit joins two different units with a positive factor"));
  return {};
}

// ---- stock items ------------------------------------------------------------------

std::expected<Decimal, AmountOverflow> OpeningStock::value() const { return line_amount(qty, rate, Decimal()); }

StockItemInput StockItemInput::new_(std::string name, UnitId unit) {
  StockItemInput s;
  s.name = std::move(name);
  s.unit = unit;
  return s;
}

namespace {

bool is_hsn(std::string_view code) {
  // Counts bytes and compares with ASCII digits: "0402" passes, while "402" is too short and "04
  // 02" contains a space.
  if (code.size() < 4 || code.size() > 8) return false;
  for (char c : code)
    if (c < '0' || c > '9') return false;
  return true;
}

bool rate_ok(const Decimal& rate) { return !rate.is_negative() && places_of(rate) <= 4; }

// Both ends are allowed: 0, 12.5 and 100 pass, 100.01 is too large and 33.333 has a place too
// many.
bool percentage_ok(const Decimal& pct) { return !pct.is_negative() && pct <= Decimal(100, 0) && places_of(pct) <= 2; }

}  // namespace

// `places` is what the item's unit allows; the caller supplies it, since the input holds only the
// unit's id. The checks stop at the first failure.
std::expected<void, ValidationError> StockItemInput::validate(uint8_t places) const {
  if (auto r = required("name", name); !r) return r;
  if (!percentage_ok(gst_rate))
    return std::unexpected(ValidationError::invalid("gst_rate", "a percentage between 0 and 100"));
  if (!hsn.empty() && !is_hsn(hsn)) return std::unexpected(ValidationError::invalid("hsn", "HSN/SAC is 4 to 8 digits"));
  for (const auto& o : opening) {
    if (auto q = check_qty(o.qty, places); !q) return std::unexpected(ValidationError::invalid("opening", q.error()));
    if (!rate_ok(o.rate)) return std::unexpected(ValidationError::invalid("opening", std::string(kRateReason)));
    // An item kept in batches needs a batch on each opening entry, and an item without them must
    // have none.
    if (batches && !o.batch)
      return std::unexpected(ValidationError::invalid("opening", "give a batch for each opening quantity"));
    if (!batches && o.batch) return std::unexpected(ValidationError::invalid("opening", "this item has no batches"));
  }
  return {};
}

// ---- item lines -----------------------------------------------------------------

std::expected<InventoryLine, AmountOverflow> InventoryLine::new_(StockItemId item, GodownId godown, Decimal qty,
                                                                 Decimal rate) {
  // The amount is worked out without a discount, and qty and rate are not checked here. A caller
  // that later sets a discount must recompute the amount, or line_fault will refuse the line.
  auto amount = line_amount(qty, rate, Decimal());
  if (!amount) return std::unexpected(amount.error());
  InventoryLine l;
  l.item = item;
  l.godown = godown;
  l.qty = qty;
  l.rate = rate;
  l.amount = *amount;
  return l;
}

std::string LineError::text() const {
  if (const auto* e = std::get_if<Invalid>(&v_)) return "item line " + std::to_string(e->line) + ": " + e->reason;
  if (const auto* e = std::get_if<NotAllowed>(&v_)) return std::string(e->kind) + " vouchers carry no item lines";
  return std::string(std::get<Missing>(v_).kind) + " needs at least one item line";
}

namespace {

// The reason one line breaks the rules of its kind, or nothing.
std::optional<std::string> line_fault(voucher::BaseKind kind, const InventoryLine& l) {
  using voucher::BaseKind;
  // The line names an item, not its unit, so the widest limit that UnitInput::validate lets a unit
  // have, 3 places, applies here.
  if (auto q = check_qty(l.qty, 3); !q) return q.error();
  if (!rate_ok(l.rate)) return std::string(kRateReason);
  if (!percentage_ok(l.discount_pct)) return std::string(kDiscountReason);
  // The amount must convert to paise and then match line_amount with no tolerance: 3 × 33.35 less
  // 10% must be 90.05, and 90.04 is refused. An overflow while recomputing counts as a mismatch.
  if (!money::to_paise(l.amount)) return std::string(kAmountReason);
  if (auto expected = line_amount(l.qty, l.rate, l.discount_pct); !expected || *expected != l.amount)
    return std::string(kAmountReason);
  // A direction is required on Stock Journal lines and refused on the rest, while a tracking
  // reference is optional for Sales and Purchase.
  if (kind == BaseKind::StockJournal && !l.direction) return std::string(kNoDirectionReason);
  if (kind != BaseKind::StockJournal && l.direction) return std::string(kDirectionReason);
  if (l.tracking && kind != BaseKind::Sales && kind != BaseKind::Purchase) return std::string(kTrackingReason);
  return std::nullopt;
}

}  // namespace

// A kind may forbid item lines, need at least one, or leave them optional; in the last case an
// empty list passes.
std::expected<void, LineError> check_lines(voucher::BaseKind kind, std::span<const InventoryLine> lines) {
  if (!lines.empty() && voucher::carries_no_items(kind))
    return std::unexpected(LineError::not_allowed(voucher::display_name(kind)));
  if (lines.empty() && voucher::is_item_only(kind))
    return std::unexpected(LineError::missing(voucher::display_name(kind)));
  for (std::size_t i = 0; i < lines.size(); ++i)
    if (auto fault = line_fault(kind, lines[i])) return std::unexpected(LineError::invalid(i + 1, std::move(*fault)));
  return {};
}

// ---- JSON forms -------------------------------------------------------------------

json::Json encode(const Compound& v) {
  json::Json j = json::Json::object();
  j["first"] = json::write(v.first);
  j["factor"] = json::write(v.factor);
  j["second"] = json::write(v.second);
  return j;
}

json::Result<Compound> decode(const json::Json& j, json::As<Compound>) {
  QV_TRY(o, json::Object::of(j, "struct Compound"));
  QV_TRY(first, o.req<UnitId>("first"));
  QV_TRY(factor, o.req<Decimal>("factor"));
  QV_TRY(second, o.req<UnitId>("second"));
  return Compound{first, factor, second};
}

json::Json encode(const UnitInput& v) {
  json::Json j = json::Json::object();
  j["symbol"] = json::write(v.symbol);
  j["formal_name"] = json::write(v.formal_name);
  j["decimals"] = json::write(v.decimals);
  j["compound"] = json::write(v.compound);
  return j;
}

json::Result<UnitInput> decode(const json::Json& j, json::As<UnitInput>) {
  QV_TRY(o, json::Object::of(j, "struct UnitInput"));
  QV_TRY(symbol, o.req<std::string>("symbol"));
  QV_TRY(formal_name, o.req<std::string>("formal_name"));
  QV_TRY(decimals, o.req<uint8_t>("decimals"));
  QV_TRY(compound, o.opt<Compound>("compound"));
  return UnitInput{std::move(symbol), std::move(formal_name), decimals, compound};
}

namespace {

// A stored record's JSON: its id first, then the keys of its input.
json::Json flat(json::Json id, json::Json input) {
  json::Json j = json::Json::object();
  j["id"] = std::move(id);
  // `input` is this function's own copy, so its values can be moved out. An input must not have an
  // "id" key, which would replace the record's.
  for (auto& [key, value] : input.items()) j[key] = std::move(value);
  return j;
}

}  // namespace

json::Json encode(const Unit& v) { return flat(json::write(v.id), encode(v.input)); }

json::Result<Unit> decode(const json::Json& j, json::As<Unit>) {
  QV_TRY(o, json::Object::of(j, "struct Unit"));
  QV_TRY(id, o.req<UnitId>("id"));
  // Read from the same object, not a nested one, because flat puts the input's keys beside the id.
  QV_TRY(input, json::read<UnitInput>(j));
  return Unit{id, std::move(input)};
}

json::Json encode(const OpeningStock& v) {
  json::Json j = json::Json::object();
  j["godown"] = json::write(v.godown);
  j["batch"] = json::write(v.batch);
  j["qty"] = json::write(v.qty);
  j["rate"] = json::write(v.rate);
  return j;
}

json::Result<OpeningStock> decode(const json::Json& j, json::As<OpeningStock>) {
  QV_TRY(o, json::Object::of(j, "struct OpeningStock"));
  QV_TRY(godown, o.req<GodownId>("godown"));
  QV_TRY(batch, o.opt<std::string>("batch"));
  QV_TRY(qty, o.req<Decimal>("qty"));
  QV_TRY(rate, o.req<Decimal>("rate"));
  return OpeningStock{godown, std::move(batch), qty, rate};
}

json::Json encode(const StockItemInput& v) {
  json::Json j = json::Json::object();
  j["name"] = json::write(v.name);
  j["alias"] = json::write(v.alias);
  j["group"] = json::write(v.group);
  j["category"] = json::write(v.category);
  j["unit"] = json::write(v.unit);
  j["hsn"] = json::write(v.hsn);
  j["gst_rate"] = json::write(v.gst_rate);
  j["costing"] = json::write(v.costing);
  j["batches"] = json::write(v.batches);
  j["opening"] = json::write(v.opening);
  j["gst_nature"] = json::write(v.gst_nature);
  return j;
}

json::Result<StockItemInput> decode(const json::Json& j, json::As<StockItemInput>) {
  QV_TRY(o, json::Object::of(j, "struct StockItemInput"));
  // Fields are assigned by name below, so name, alias and hsn, all strings, are not matched by
  // position.
  StockItemInput s;
  QV_TRY(name, o.req<std::string>("name"));
  QV_TRY(alias, o.req<std::string>("alias"));
  QV_TRY(group, o.opt<StockGroupId>("group"));
  QV_TRY(category, o.opt<StockCategoryId>("category"));
  QV_TRY(unit, o.req<UnitId>("unit"));
  QV_TRY(hsn, o.req<std::string>("hsn"));
  QV_TRY(gst_rate, o.req<Decimal>("gst_rate"));
  QV_TRY(costing, o.req<Costing>("costing"));
  QV_TRY(batches, o.req<bool>("batches"));
  QV_TRY(opening, o.req<std::vector<OpeningStock>>("opening"));
  // JSON without this key is read as Taxable, though encode writes it each time.
  QV_TRY(gst_nature, o.get_or<taxes::GstNature>("gst_nature", taxes::GstNature::Taxable));
  s.name = std::move(name);
  s.alias = std::move(alias);
  s.group = group;
  s.category = category;
  s.unit = unit;
  s.hsn = std::move(hsn);
  s.gst_rate = gst_rate;
  s.costing = costing;
  s.batches = batches;
  s.opening = std::move(opening);
  s.gst_nature = gst_nature;
  return s;
}

json::Json encode(const StockItem& v) { return flat(json::write(v.id), encode(v.input)); }

json::Result<StockItem> decode(const json::Json& j, json::As<StockItem>) {
  QV_TRY(o, json::Object::of(j, "struct StockItem"));
  QV_TRY(id, o.req<StockItemId>("id"));
  QV_TRY(input, json::read<StockItemInput>(j));
  return StockItem{id, std::move(input)};
}

json::Json encode(const InventoryLine& v) {
  json::Json j = json::Json::object();
  j["item"] = json::write(v.item);
  j["godown"] = json::write(v.godown);
  // Unlike the batch of OpeningStock, absent optionals here are left out and not written as null;
  // the reader takes a missing key as none.
  if (v.batch) j["batch"] = json::write(*v.batch);
  j["qty"] = json::write(v.qty);
  j["rate"] = json::write(v.rate);
  j["discount_pct"] = json::write(v.discount_pct);
  j["amount"] = json::write(v.amount);
  if (v.direction) j["direction"] = json::write(*v.direction);
  if (v.tracking) j["tracking"] = json::write(*v.tracking);
  if (v.gst) j["gst"] = json::write(*v.gst);
  return j;
}

json::Result<InventoryLine> decode(const json::Json& j, json::As<InventoryLine>) {
  QV_TRY(o, json::Object::of(j, "struct InventoryLine"));
  QV_TRY(item, o.req<StockItemId>("item"));
  QV_TRY(godown, o.req<GodownId>("godown"));
  QV_TRY(batch, o.opt<std::string>("batch"));
  QV_TRY(qty, o.req<Decimal>("qty"));
  QV_TRY(rate, o.req<Decimal>("rate"));
  // A missing discount means zero. The amount is taken as sent; check_lines compares it with the
  // other values.
  QV_TRY(discount_pct, o.get_or<Decimal>("discount_pct", Decimal()));
  QV_TRY(amount, o.req<Decimal>("amount"));
  QV_TRY(direction, o.opt<Direction>("direction"));
  QV_TRY(tracking, o.opt<std::string>("tracking"));
  QV_TRY(gst, o.opt<taxes::LineGst>("gst"));
  InventoryLine l;
  l.item = item;
  l.godown = godown;
  l.batch = std::move(batch);
  l.qty = qty;
  l.rate = rate;
  l.discount_pct = discount_pct;
  l.amount = amount;
  l.direction = direction;
  l.tracking = std::move(tracking);
  l.gst = gst;
  return l;
}

json::Json encode(const LineError& e) {
  json::Json value;
  // Invalid carries two values, written as an array, so the whole reads {"Invalid": [3,
  // "reason"]}; the other two carry just the kind as a string.
  if (const auto* v = std::get_if<LineError::Invalid>(&e.variant()))
    value = json::Json::array({json::Json(v->line), json::Json(v->reason)});
  else if (const auto* v = std::get_if<LineError::NotAllowed>(&e.variant())) value = json::Json(std::string(v->kind));
  else value = json::Json(std::string(std::get<LineError::Missing>(e.variant()).kind));
  json::Json j = json::Json::object();
  j[std::string(kLineErrorNames[e.variant().index()])] = std::move(value);
  return j;
}

json::Result<LineError> decode(const json::Json& j, json::As<LineError>) {
  if (j.is_string()) {
    // A bare name is the form of a variant without data; all three carry data.
    const auto& name = j.get_ref<const std::string&>();
    for (auto n : kLineErrorNames)
      if (n == name) return json::fail("invalid type: unit variant, expected a variant with data `" + name + "`");
    return json::fail(json::unknown_variant_message(name, kLineErrorNames));
  }
  if (!j.is_object()) return json::fail("invalid type: " + json::describe(j) + ", expected enum LineError");
  // Exactly one key is required, so j.begin() below points at a real entry and no second variant
  // is passed over.
  if (j.size() != 1)
    return json::fail("invalid length: map of " + std::to_string(j.size()) +
                      " keys, expected enum LineError as a map of one key");
  const auto it = j.begin();
  const std::string& name = it.key();
  const json::Json& value = it.value();
  if (name == "Invalid") {
    if (!value.is_array())
      return json::fail("invalid type: " + json::describe(value) + ", expected tuple variant LineError::Invalid");
    if (value.size() != 2)
      return json::fail("invalid length " + std::to_string(value.size()) +
                        ", expected tuple variant LineError::Invalid with 2 elements");
    QV_TRY(line, json::read<uint64_t>(value[0]));
    QV_TRY(reason, json::read<std::string>(value[1]));
    return LineError::invalid(line, std::move(reason));
  }
  if (name == "NotAllowed") {
    QV_TRY(kind, intern(value));
    return LineError::not_allowed(kind);
  }
  if (name == "Missing") {
    QV_TRY(kind, intern(value));
    return LineError::missing(kind);
  }
  return json::fail(json::unknown_variant_message(name, kLineErrorNames));
}

}  // namespace core::inventory
