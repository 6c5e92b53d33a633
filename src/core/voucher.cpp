/*
 * Checks a voucher draft against the rules it can show by itself, and writes and reads the voucher
 * records as JSON. Validation stops at the first failure: status, then item lines, then each
 * ledger line with its allocations, and last the balance over all lines. The JSON half is built
 * from small to large, with one pair of helpers for the draft's keys shared by the draft and the
 * stored voucher. Decoding checks form only and does not call validate.
 */
#include "core/voucher.hpp"

#include <array>

#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/text.hpp"

namespace core::voucher {

namespace {

// Both lists follow the order of their enumerators, so index 1 is "Optional" for Status::Optional;
// a new enumerator needs its name at the same place.
constexpr std::array<std::string_view, 3> kStatusNames = {"Posted", "Optional", "Cancelled"};
constexpr std::array<std::string_view, 4> kBillKindNames = {"NewRef", "AgstRef", "Advance", "OnAccount"};

// The allocation names carried by allocation errors.
constexpr std::string_view kBill = "bill";
constexpr std::string_view kCentre = "cost centre";

// Lets a return statement name one kind of error, such as ZeroAmount{n}, and have it converted to
// VoucherError on the way.
std::unexpected<VoucherError> err(VoucherError e) { return std::unexpected(std::move(e)); }

// An allocation of zero, or of the other sign than its line's (non-zero) paise.
bool wrong_side(int64_t alloc_paise, int64_t line_paise) {
  // For a line of -500 paise, an allocation of -200 gives false != false and passes, while 200
  // gives true != false and is refused. A line of zero would count as a credit here, so callers
  // must refuse it first.
  return alloc_paise == 0 || (alloc_paise > 0) != (line_paise > 0);
}

// The checks of one ledger line n; adds its paise to `total`.
std::expected<void, VoucherError> check_entry(const Entry& e, uint64_t n, int64_t& total) {
  auto paise = money::to_paise(e.amount);
  if (!paise) return err(VoucherError::Money{n, paise.error()});
  // This must come before the allocation checks, because wrong_side needs a line with a sign.
  if (*paise == 0) return err(VoucherError::ZeroAmount{n});
  // The builtin reports overflow instead of running into undefined signed arithmetic. The total is
  // then left wrapped, which does no harm because validate returns at once.
  if (__builtin_add_overflow(total, *paise, &total))
    return err(VoucherError::Money{n, money::MoneyError::overflow(e.amount)});

  if (!e.bills.empty()) {
    // Summed as Decimal, not paise, so it can be compared with the line's amount and both can go
    // into the error as they are.
    Decimal bill_total;
    for (const auto& b : e.bills) {
      auto bp = money::to_paise(b.amount);
      if (!bp) return err(VoucherError::Money{n, bp.error()});
      if (wrong_side(*bp, *paise)) return err(VoucherError::AllocationSign{n, kBill});
      auto sum = bill_total.checked_add(b.amount);
      // Every bill fits 64-bit paise, so the 96-bit sum cannot overflow for
      // any list that fits in memory; refuse it as out of range all the same.
      if (!sum) return err(VoucherError::Money{n, money::MoneyError::overflow(b.amount)});
      bill_total = *sum;
    }
    // Bills must use up the whole line: 600 and 300 against a line of 1000 give 900 and fail. A
    // line without bills skips this check.
    if (bill_total != e.amount) return err(VoucherError::AllocationMismatch{n, kBill, bill_total, e.amount});
    // A second pass, so a wrong sum is reported before a blank name. An OnAccount allocation may
    // go without a bill reference.
    for (const auto& b : e.bills)
      if (b.kind != BillKind::OnAccount && text::is_blank(b.name)) return err(VoucherError::BillName{n});
  }

  // Only the side of each centre is checked, not the sum: two centres of 1000 each on a line of
  // 1000 pass here, as totals are kept per category and need the books.
  for (const auto& c : e.centres) {
    auto cp = money::to_paise(c.amount);
    if (!cp) return err(VoucherError::Money{n, cp.error()});
    if (wrong_side(*cp, *paise)) return err(VoucherError::AllocationSign{n, kCentre});
  }
  return {};
}

}  // namespace

std::span<const std::string_view> variant_names(json::As<Status>) { return kStatusNames; }

std::string_view bill_kind_label(BillKind k) {
  switch (k) {
    case BillKind::NewRef:
      return "New Ref";
    case BillKind::AgstRef:
      return "Agst Ref";
    case BillKind::Advance:
      return "Advance";
    case BillKind::OnAccount:
      return "On Account";
  }
  // Reached only by a value outside the enumerators, such as one made by a cast. The switch has no
  // default, so compilers can warn when an enumerator is not handled.
  return "New Ref";
}
std::span<const std::string_view> variant_names(json::As<BillKind>) { return kBillKindNames; }

std::expected<void, VoucherError> VoucherDraft::validate(BaseKind kind) const {
  if (status == Status::Cancelled) return err(VoucherError::CancelledDraft{});

  // Kinds that carry items only must have no ledger lines, so the line count and the balance do
  // not apply to them.
  if (is_item_only(kind)) {
    if (!entries.empty()) return err(VoucherError::UnexpectedEntries{display_name(kind)});
    if (auto r = inventory::check_lines(kind, inventory); !r) return err(VoucherError::Items{r.error()});
    return {};
  }

  if (auto r = inventory::check_lines(kind, inventory); !r) return err(VoucherError::Items{r.error()});
  // A single line cannot balance, since a line of zero is refused.
  if (entries.size() < 2) return err(VoucherError::TooFewEntries{});

  int64_t total = 0;
  // Line numbers in errors count from 1, while the index counts from 0.
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (auto r = check_entry(entries[i], i + 1, total); !r) return r;

  // Debits and credits must cancel exactly. Lines of 1000, -600 and -300 rupees leave 100000 -
  // 60000 - 30000 = 10000 paise, reported as 100 rupees.
  if (total != 0) return err(VoucherError::Unbalanced{money::from_paise(total)});
  return {};
}

// ---- JSON ----------------------------------------------------------------------

json::Json encode(const BillAlloc& b) {
  json::Json o = json::Json::object();
  o["kind"] = json::write(b.kind);
  o["name"] = b.name;
  o["amount"] = json::write(b.amount);
  o["due_days"] = json::write(b.due_days);
  return o;
}

json::Result<BillAlloc> decode(const json::Json& j, json::As<BillAlloc>) {
  QV_TRY(obj, json::Object::of(j, "struct BillAlloc"));
  QV_TRY(kind, obj.req<BillKind>("kind"));
  QV_TRY(name, obj.req<std::string>("name"));
  QV_TRY(amount, obj.req<Decimal>("amount"));
  QV_TRY(due_days, obj.opt<uint16_t>("due_days"));
  return BillAlloc{kind, std::move(name), amount, due_days};
}

json::Json encode(const CentreAlloc& c) {
  json::Json o = json::Json::object();
  o["centre"] = json::write(c.centre);
  o["amount"] = json::write(c.amount);
  return o;
}

json::Result<CentreAlloc> decode(const json::Json& j, json::As<CentreAlloc>) {
  QV_TRY(obj, json::Object::of(j, "struct CentreAlloc"));
  QV_TRY(centre, obj.req<CostCentreId>("centre"));
  QV_TRY(amount, obj.req<Decimal>("amount"));
  return CentreAlloc{centre, amount};
}

json::Json encode(const Entry& e) {
  json::Json o = json::Json::object();
  o["ledger"] = json::write(e.ledger);
  o["amount"] = json::write(e.amount);
  // Empty lists leave no key, and the decoder's get_or turns the absent key back into an empty
  // list, so the entry reads back equal.
  if (!e.bills.empty()) o["bills"] = json::write(e.bills);
  if (!e.centres.empty()) o["centres"] = json::write(e.centres);
  return o;
}

json::Result<Entry> decode(const json::Json& j, json::As<Entry>) {
  QV_TRY(obj, json::Object::of(j, "struct Entry"));
  QV_TRY(ledger, obj.req<LedgerId>("ledger"));
  QV_TRY(amount, obj.req<Decimal>("amount"));
  QV_TRY(bills, obj.get_or<std::vector<BillAlloc>>("bills", {}));
  QV_TRY(centres, obj.get_or<std::vector<CentreAlloc>>("centres", {}));
  return Entry{ledger, amount, std::move(bills), std::move(centres)};
}

namespace {

// The draft's keys, appended to `o` in their order.
void put_draft(json::Json& o, const VoucherDraft& d) {
  o["voucher_type"] = json::write(d.voucher_type);
  o["date"] = json::write(d.date);
  o["manual_number"] = json::write(d.manual_number);
  o["reference"] = d.reference;
  o["narration"] = d.narration;
  o["status"] = json::write(d.status);
  // Written even when empty, because take_draft requires this key, unlike "inventory".
  o["entries"] = json::write(d.entries);
  if (!d.inventory.empty()) o["inventory"] = json::write(d.inventory);
  if (d.party) o["party"] = json::write(*d.party);
  if (d.gst) o["gst"] = json::write(*d.gst);
}

// Takes an object already opened by the caller, so a stored voucher can read its own keys and the
// draft's from the same flat object.
json::Result<VoucherDraft> take_draft(const json::Object& obj) {
  QV_TRY(voucher_type, obj.req<VoucherTypeId>("voucher_type"));
  QV_TRY(date, obj.req<Date>("date"));
  QV_TRY(manual_number, obj.opt<std::string>("manual_number"));
  QV_TRY(reference, obj.req<std::string>("reference"));
  QV_TRY(narration, obj.req<std::string>("narration"));
  QV_TRY(status, obj.req<Status>("status"));
  QV_TRY(entries, obj.req<std::vector<Entry>>("entries"));
  QV_TRY(inventory, obj.get_or<std::vector<inventory::InventoryLine>>("inventory", {}));
  QV_TRY(party, obj.opt<LedgerId>("party"));
  QV_TRY(gst, obj.opt<taxes::VoucherGst>("gst"));
  // The values are matched to the members of VoucherDraft by position. The reference and narration
  // are both strings, so swapping them would still compile.
  return VoucherDraft{voucher_type,
                      date,
                      std::move(manual_number),
                      std::move(reference),
                      std::move(narration),
                      status,
                      std::move(entries),
                      std::move(inventory),
                      party,
                      std::move(gst)};
}

}  // namespace

json::Json encode(const VoucherDraft& d) {
  json::Json o = json::Json::object();
  put_draft(o, d);
  return o;
}

// The rules of validate are left to the caller, who must know the base kind; the draft holds only
// the id of its voucher type.
json::Result<VoucherDraft> decode(const json::Json& j, json::As<VoucherDraft>) {
  QV_TRY(obj, json::Object::of(j, "struct VoucherDraft"));
  return take_draft(obj);
}

json::Json encode(const Voucher& v) {
  json::Json o = json::Json::object();
  o["id"] = json::write(v.id);
  o["rev"] = v.rev;
  o["number"] = v.number;
  // Appended last, so the voucher's own three keys stand before the draft's.
  put_draft(o, v.draft);
  return o;
}

json::Result<Voucher> decode(const json::Json& j, json::As<Voucher>) {
  QV_TRY(obj, json::Object::of(j, "struct Voucher"));
  QV_TRY(id, obj.req<VoucherId>("id"));
  QV_TRY(rev, obj.req<uint32_t>("rev"));
  QV_TRY(number, obj.req<std::string>("number"));
  QV_TRY(draft, take_draft(obj));
  return Voucher{id, rev, std::move(number), std::move(draft)};
}

}  // namespace core::voucher
