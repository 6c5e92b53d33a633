// The import step of vouchers: every VOUCHER element becomes a draft, a note
// (skipped on purpose) or one problem, in file order. Nothing is posted here.

#include <algorithm>
#include <unordered_set>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "core/voucher_kind.hpp"
#include "interop/import.hpp"

namespace interop::import {

namespace {

using core::voucher::BaseKind;
using engine::Books;

// "%Y%m%d": eight digits, nothing else.
std::optional<core::Date> ymd(std::string_view t) {
  // The length and digit test comes first because the helper below indexes fixed positions and
  // subtracts '0' without checking; "2024-04-01" has ten characters and is refused here.
  if (t.size() != 8 || !std::all_of(t.begin(), t.end(), [](char c) { return c >= '0' && c <= '9'; }))
    return std::nullopt;
  // Reads len digits starting at from: "20240401" gives n(0, 4) = 2024, n(4, 2) = 4 and n(6, 2) =
  // 1. At most four digits are read, so the int cannot overflow.
  auto n = [&](std::size_t from, std::size_t len) {
    int v = 0;
    for (std::size_t i = from; i < from + len; ++i) v = v * 10 + (t[i] - '0');
    return v;
  };
  return core::Date::from_ymd(n(0, 4), static_cast<unsigned>(n(4, 2)), static_cast<unsigned>(n(6, 2)));
}

// Whole days of credit from "30 Days": none for zero, a failed read, or outside 0..65535.
std::optional<uint16_t> due_days(std::string_view text) {
  auto n = lead(text);
  if (!n || n->is_zero()) return std::nullopt;
  // A fraction is cut off before the range test, so 30.5 gives 30. The upper bound keeps the cast
  // to uint16_t from wrapping.
  auto whole = n->trunc().to_i64();
  if (!whole || *whole < 0 || *whole > 65535) return std::nullopt;
  return static_cast<uint16_t>(*whole);
}

// The GST nature of an item line's LINETAXABILITY: Taxable unless it names another.
core::taxes::GstNature line_gst_nature(std::string_view t) {
  using N = core::taxes::GstNature;
  if (t == "Exempt") return N::Exempt;
  if (t == "Nil Rated") return N::NilRated;
  if (t == "Non-GST") return N::NonGst;
  return N::Taxable;
}

// Matches the exact spelling, case included. An empty result makes ledger_entry skip that bill
// allocation rather than refuse the voucher.
std::optional<core::voucher::BillKind> bill_kind(std::string_view t) {
  using K = core::voucher::BillKind;
  if (t == "New Ref") return K::NewRef;
  if (t == "Agst Ref") return K::AgstRef;
  if (t == "Advance") return K::Advance;
  if (t == "On Account") return K::OnAccount;
  return std::nullopt;
}

// The masters a voucher refers to, known to the run.
struct Lists {
  // Borrowed pointers: VoucherStep::read fills them from its own fields for one voucher, and
  // Reader looks names up through them.
  const Names<TypeOf>* types;
  const Names<core::LedgerId>* ledgers;
  const Names<ItemOf>* items;
  const Names<core::GodownId>* godowns;
  const Names<core::CostCentreId>* centres;
};

// A voucher already in the books: its type, date and number.
std::string voucher_key(core::VoucherTypeId type, core::Date date, std::string_view number) {
  // The free-form number goes last, after the numeric type id and the date, so spaces inside a
  // number cannot make two different vouchers share a key. open and read must both build keys here
  // or the duplicate check stops matching.
  std::string k = std::to_string(type.value());
  k += ' ';
  k += date.iso();
  k += ' ';
  k += number;
  return k;
}

// Reads one VOUCHER element into a draft; the error is the problem's reason.
class Reader {
 public:
  Reader(const Lists& l, const El& v, BaseKind base) : l_(l), v_(v), base_(base) {}

  // Fills entries and inventory of d and stops at the first error. By then d may be half filled,
  // so the caller must drop it on failure.
  std::expected<void, std::string> read(core::voucher::VoucherDraft& d) {
    // The outer loop runs over the tags, so entries under the first tag precede those under the
    // second, wherever they stand in the file.
    for (std::string_view tag : {"ALLLEDGERENTRIES.LIST", "LEDGERENTRIES.LIST"})
      for (const auto& c : v_.children)
        if (c.name == tag)
          if (auto r = ledger_entry(c, d.entries); !r) return r;
    // Ledger entries found inside item entries are gathered here and appended after the loop,
    // which keeps them behind the voucher's direct ledger entries.
    std::vector<core::voucher::Entry> allocations;
    for (const auto& c : v_.children) {
      // Stays empty for the two tags that name no side; item_entry then decides from
      // ISDEEMEDPOSITIVE where a direction is needed.
      std::optional<core::inventory::Direction> dir;
      if (c.name == "INVENTORYENTRIESIN.LIST") dir = core::inventory::Direction::In;
      else if (c.name == "INVENTORYENTRIESOUT.LIST") dir = core::inventory::Direction::Out;
      else if (c.name != "ALLINVENTORYENTRIES.LIST" && c.name != "INVENTORYENTRIES.LIST") continue;
      // One item entry can add several lines, one per batch. The size before the call marks where
      // they start, so tracking touches only the lines of this entry.
      const std::size_t from = d.inventory.size();
      if (auto r = item_entry(c, dir, allocations, d.inventory); !r) return r;
      tracking(c, d.inventory, from);
    }
    for (auto& e : allocations) d.entries.push_back(std::move(e));
    return {};
  }

 private:
  std::expected<void, std::string> ledger_entry(const El& e, std::vector<core::voucher::Entry>& out) {
    auto amount = num(e.val("AMOUNT"));
    if (!amount) return std::unexpected(amount.error());
    // A zero amount is dropped before the ledger is looked up, so such an entry adds nothing and
    // cannot fail on an unknown ledger name.
    if (amount->is_zero()) return {};
    std::string name = e.val("LEDGERNAME");
    const auto* ledger = l_.ledgers->find(name);
    if (!ledger) return std::unexpected("ledger " + core::text::quoted(name) + " not found");
    // The draft uses the opposite sign to the file: an AMOUNT of -1000 becomes 1000. Bills and
    // cost centres below are negated too, so that they keep agreeing with their entry.
    core::voucher::Entry entry{*ledger, -*amount, {}, {}};
    for (const auto& b : e.children) {
      if (b.name != "BILLALLOCATIONS.LIST") continue;
      auto kind = bill_kind(b.val("BILLTYPE"));
      // The kind is tested before the amount is read, so an allocation of another kind is skipped
      // even when its amount is unreadable.
      if (!kind) continue;
      auto a = num(b.val("AMOUNT"));
      if (!a) return std::unexpected(a.error());
      entry.bills.push_back({*kind, b.name_of(), -*a, due_days(b.val("BILLCREDITPERIOD"))});
    }
    // Cost centres sit one level deeper, inside categories. The categories are flattened: only the
    // centre and its amount reach the entry.
    for (const auto& cat : e.children) {
      if (cat.name != "CATEGORYALLOCATIONS.LIST") continue;
      for (const auto& c : cat.children) {
        if (c.name != "COSTCENTREALLOCATIONS.LIST") continue;
        std::string centre_name = c.name_of();
        const auto* centre = l_.centres->find(centre_name);
        if (!centre) return std::unexpected("cost centre " + core::text::quoted(centre_name) + " not found");
        auto a = num(c.val("AMOUNT"));
        if (!a) return std::unexpected(a.error());
        entry.centres.push_back({*centre, -*a});
      }
    }
    out.push_back(std::move(entry));
    return {};
  }

  std::expected<void, std::string> item_entry(const El& e, std::optional<core::inventory::Direction> tag_dir,
                                              std::vector<core::voucher::Entry>& allocations,
                                              std::vector<core::inventory::InventoryLine>& lines) {
    // These children have the shape of a ledger entry, so ledger_entry reads them, with the same
    // sign change and the same rule for zero amounts.
    for (const auto& a : e.children)
      if (a.name == "ACCOUNTINGALLOCATIONS.LIST")
        if (auto r = ledger_entry(a, allocations); !r) return r;
    std::string item_name = e.val("STOCKITEMNAME");
    const auto* item = l_.items->find(item_name);
    if (!item) return std::unexpected("stock item " + core::text::quoted(item_name) + " not found");
    auto rate = lead(e.val("RATE"));
    if (!rate) return std::unexpected(rate.error());
    auto discount = num(e.val("DISCOUNT"));
    if (!discount) return std::unexpected(discount.error());
    std::optional<core::inventory::Direction> dir;
    // Only a stock journal gets a direction on its lines, and there the IN or OUT tag wins over
    // ISDEEMEDPOSITIVE. For other kinds dir stays empty even under an IN or OUT tag.
    if (base_ == BaseKind::StockJournal)
      dir = tag_dir ? *tag_dir
                    : (e.yes("ISDEEMEDPOSITIVE") ? core::inventory::Direction::In : core::inventory::Direction::Out);
    // The line's GST terms as the system's own export wrote them; without
    // them the books take the stock item's when the voucher is posted.
    std::optional<core::taxes::LineGst> gst;
    // The test is for the element, not its value, so a rate of 0 still sets the line's own terms,
    // together with its taxability.
    if (e.kid("LINEGSTRATE")) {
      auto gst_rate = num(e.val("LINEGSTRATE"));
      if (!gst_rate) return std::unexpected(gst_rate.error());
      if (gst_rate->is_negative())
        return std::unexpected("GST rate " + core::text::quoted(e.val("LINEGSTRATE")) + " of stock item " +
                               core::text::quoted(item_name) + " is negative");
      gst = core::taxes::LineGst{*gst_rate, line_gst_nature(e.val("LINETAXABILITY"))};
    }
    Line common{*item, *rate, *discount, dir, gst};
    // With batch allocations, each one becomes its own line and the entry's own quantity is not
    // used: batches of 6 and 4 give two lines with the same rate, discount and GST terms. Without
    // them the entry itself gives one line.
    bool batches = false;
    for (const auto& b : e.children) {
      if (b.name != "BATCHALLOCATIONS.LIST") continue;
      batches = true;
      std::string amount = b.val("AMOUNT");
      if (amount.empty()) amount = e.val("AMOUNT");
      if (auto r = line(common, b.val("GODOWNNAME"), b.val("BATCHNAME"), b.val("ACTUALQTY"), amount, lines); !r)
        return r;
    }
    if (!batches) return line(common, "", "", e.val("ACTUALQTY"), e.val("AMOUNT"), lines);
    return {};
  }

  // The note number an invoice's item entry carries (the system's own
  // element), on every line the entry gave.
  void tracking(const El& e, std::vector<core::inventory::InventoryLine>& lines, std::size_t from) const {
    // Narrower than is_invoice: credit and debit notes get no tracking number.
    if (base_ != BaseKind::Sales && base_ != BaseKind::Purchase) return;
    std::string number = e.val("TRACKINGNUMBER");
    // A blank number must leave tracking unset, because notes_first takes any set value as a
    // reason to reorder the drafts.
    if (core::text::trim(number).empty()) return;
    for (std::size_t i = from; i < lines.size(); ++i) lines[i].tracking = number;
  }

  // What all lines of one item entry share. It holds the item by reference, so it must not be kept
  // beyond the item_entry call that builds it.
  struct Line {
    const ItemOf& item;
    core::Decimal rate;
    core::Decimal discount;
    std::optional<core::inventory::Direction> dir;
    std::optional<core::taxes::LineGst> gst;
  };

  std::expected<void, std::string> line(const Line& c, std::string_view godown_name, std::string_view batch,
                                        std::string_view qty_text, std::string_view amount_text,
                                        std::vector<core::inventory::InventoryLine>& lines) {
    // The first godown is the fallback, and it is required even when the named one exists; with no
    // godown at all the voucher is refused.
    const auto& main = l_.godowns->first();
    if (!main) return std::unexpected("no godown");
    const auto* godown = l_.godowns->find(godown_name);
    // Unlike an unknown ledger or stock item, an unknown godown name is no problem: the line goes
    // to the first godown.
    if (!godown) godown = &*main;
    auto qty = lead(qty_text);
    if (!qty) return std::unexpected(qty.error());
    // The sign of the quantity is dropped, so -5 becomes 5; on a stock journal the direction field
    // tells in from out. The amount is made absolute below in the same way.
    auto made = core::inventory::InventoryLine::new_(c.item.id, *godown, qty->abs(), c.rate);
    if (!made) return std::unexpected(made.error().text());
    auto amount = num(amount_text);
    if (!amount) return std::unexpected(amount.error());
    made->discount_pct = c.discount;
    made->amount = amount->abs();
    // The batch name is kept only when the item has batches and the name is not the "Primary
    // Batch" placeholder; otherwise it is dropped without a problem.
    if (!batch.empty() && !same(batch, "Primary Batch") && c.item.batches) made->batch = std::string(batch);
    made->direction = c.dir;
    made->gst = c.gst;
    lines.push_back(std::move(*made));
    return {};
  }

  // Both are references, so a Reader must not outlive the lists and the element; read in
  // VoucherStep uses it as a temporary.
  const Lists& l_;
  const El& v_;
  BaseKind base_;
};

// "{type} {number} dated {date}", leaving out a part that is empty.
std::string voucher_label(std::string_view type, std::string_view number, std::string_view date) {
  // The separators depend on what is already written: with no type, number 12 gives "12 dated
  // ...", without a leading space, and with neither the label starts at "dated".
  std::string out(type);
  if (!number.empty()) out += (out.empty() ? "" : " ") + std::string(number);
  return out + (out.empty() ? "dated " : " dated ") + std::string(date);
}

// The status that a voucher carrying VOUCHERSTATUS names: Optional or
// Cancelled. Every VOUCHERSTATUS must be one of them, and they and the
// standard marks (ISOPTIONAL, ISCANCELLED of Yes) must name one status.
std::expected<core::voucher::Status, std::string> own_status_of(const El& v) {
  using core::voucher::Status;
  std::optional<std::pair<Status, std::string>> named;  // the first status named, and its text
  for (const auto& c : v.children) {
    std::string text;
    if (c.name == "VOUCHERSTATUS") {
      text = core::text::trim(c.text);
      if (!same(text, "Optional") && !same(text, "Cancelled"))
        return std::unexpected("voucher status " + core::text::quoted(text) + " is not Optional or Cancelled");
    } else if ((c.name == "ISOPTIONAL" || c.name == "ISCANCELLED") && same(c.text, "Yes")) {
      // The marks are turned into the same words as VOUCHERSTATUS, so one comparison serves both:
      // a status of Optional beside ISCANCELLED of Yes is refused as two statuses.
      text = c.name == "ISOPTIONAL" ? "Optional" : "Cancelled";
    } else {
      continue;
    }
    const Status status = same(text, "Cancelled") ? Status::Cancelled : Status::Optional;
    if (!named) named = std::pair{status, text};
    else if (named->first != status)
      return std::unexpected("two voucher statuses, " + core::text::quoted(named->second) + " and " +
                             core::text::quoted(text));
  }
  return named ? named->first : Status::Optional;
}

// ISTAXINCLUSIVE, the system's own, when the voucher has it: Yes or No
// (compared as names are), every time it stands.
std::expected<void, std::string> tax_inclusive_read(const El& v) {
  // A voucher without the element passes, while an empty element fails because it is neither word.
  for (const auto& c : v.children)
    if (c.name == "ISTAXINCLUSIVE" && !same(c.text, "Yes") && !same(c.text, "No"))
      return std::unexpected("tax inclusive " + core::text::quoted(core::text::trim(c.text)) + " is not Yes or No");
  return {};
}

// The kinds for which read sets the draft's party from PARTYLEDGERNAME.
bool is_order_or_note(BaseKind k) {
  return k == BaseKind::SalesOrder || k == BaseKind::PurchaseOrder || k == BaseKind::DeliveryNote ||
         k == BaseKind::ReceiptNote;
}

// The kinds that may carry voucher-level GST terms; credit and debit notes count here.
bool is_invoice(BaseKind k) {
  return k == BaseKind::Sales || k == BaseKind::Purchase || k == BaseKind::CreditNote || k == BaseKind::DebitNote;
}

}  // namespace

// Uses the same parser as read, so the date range built in vouchers covers every date that read
// will accept.
std::optional<core::Date> voucher_date(const El& v) { return ymd(v.val("DATE")); }

std::string DraftName::text() const {
  std::string t = type;
  if (!number.empty()) t += " " + number;
  return t + " of " + date.display();
}

// Loads the masters and, given a date range, the vouchers already in the books within it. Without
// both dates existing_ stays empty and read checks no duplicates.
engine::BooksResult<VoucherStep> VoucherStep::open(Run& run, std::optional<core::Date> from,
                                                   std::optional<core::Date> to) {
  VoucherStep step(run);
  QV_TRY(types, run.known.voucher_types());
  QV_TRY(ledgers, run.known.ledgers());
  QV_TRY(items, run.known.stock_items());
  QV_TRY(godowns, run.known.godowns());
  QV_TRY(centres, run.known.cost_centres());
  // The lists are held by pointer, not copied, so they must stay alive as long as the step reads
  // vouchers.
  step.types_ = types;
  step.ledgers_ = ledgers;
  step.items_ = items;
  step.godowns_ = godowns;
  step.centres_ = centres;
  if (from && to) {
    QV_TRY(in_books, run.books.vouchers_between(*from, *to));
    for (const auto& v : in_books) {
      step.existing_.insert(voucher_key(v.draft.voucher_type, v.draft.date, v.number));
      step.before_.insert(v.id);
    }
  }
  return step;
}

// Ends in exactly one of three ways: a note, a problem, or one draft with its matching name. The
// checks run in order and the first that fails ends the reading, so a voucher is reported once.
void VoucherStep::read(const El& v, std::vector<core::voucher::VoucherDraft>& drafts) {
  const Lists l{types_, ledgers_, items_, godowns_, centres_};
  const El* el = &v;
  std::string type_name = el->val("VOUCHERTYPENAME");
  if (type_name.empty()) type_name = el->attr("VCHTYPE").value_or("");
  std::string number = el->val("VOUCHERNUMBER");
  std::string date_text = el->val("DATE");
  auto date = ymd(date_text);
  // What a note or a problem names the voucher by: its type, number and
  // date, the date as the program shows dates when it reads.
  auto label = [&] { return voucher_label(type_name, number, date ? date->display() : date_text); };

  auto action = el->attr("ACTION");
  // VOUCHERSTATUS, the system's own, brings an Optional or Cancelled voucher
  // in with its status; without it such a voucher is passed over.
  const El* own_status = el->kid("VOUCHERSTATUS");
  // A deleted voucher is passed over even when it carries VOUCHERSTATUS; that element only
  // overrides the cancelled and optional marks.
  if (el->yes("ISDELETED") || (action && same(*action, "Delete")) ||
      (!own_status && (el->yes("ISCANCELLED") || el->yes("ISOPTIONAL")))) {
    run_->note(label() + ": cancelled/optional/deleted, not imported");
    return;
  }
  bool cancel = false;
  if (own_status) {
    auto status = own_status_of(*el);
    if (!status) {
      run_->fail(label(), status.error());
      return;
    }
    cancel = *status == core::voucher::Status::Cancelled;
  }
  if (auto inclusive = tax_inclusive_read(*el); !inclusive) {
    run_->fail(label(), inclusive.error());
    return;
  }
  const auto* type = l.types->find(type_name);
  if (!type) {
    run_->fail(label(), "voucher type " + core::text::quoted(type_name) + " not found");
    return;
  }
  // Needs both a number and a date, so an unnumbered voucher is never taken as a duplicate. It
  // runs before the entries are read, so a voucher already in the books is skipped even if its
  // ledgers are unknown. Nothing is added to existing_ here: the check is against the books, not
  // against earlier vouchers in the file.
  if (!existing_.empty() && !number.empty() && date) {
    if (existing_.contains(voucher_key(type->id, *date, number))) {
      run_->note(label() + ": already in the books, skipped");
      return;
    }
  }
  core::voucher::VoucherDraft d;
  d.voucher_type = type->id;
  if (auto r = Reader(l, *el, type->base).read(d); !r) {
    run_->fail(label(), r.error());
    return;
  }
  std::string party = el->val("PARTYLEDGERNAME");
  if (is_order_or_note(type->base) && !party.empty()) {
    const auto* p = l.ledgers->find(party);
    if (!p) {
      run_->fail(label(), "ledger " + core::text::quoted(party) + " not found");
      return;
    }
    d.party = *p;
  }
  // ISTAXINCLUSIVE, the system's own, marks the place of supply and reverse
  // charge as the voucher's own terms, kept on an invoice without item lines too.
  const bool own_terms = el->kid("ISTAXINCLUSIVE") != nullptr;
  // An unknown or missing state leaves the GST terms unset and raises no problem.
  if (auto state = state_named(el->val("PLACEOFSUPPLY"));
      state && is_invoice(type->base) && (!d.inventory.empty() || own_terms))
    d.gst = core::taxes::VoucherGst{*state, el->yes("ISREVERSECHARGEAPPLICABLE"), el->yes("ISTAXINCLUSIVE")};
  // The date is tested late, so an unreadable one is reported only when nothing before it failed.
  if (!date) {
    run_->fail(label(), "date " + core::text::quoted(date_text) + " is not YYYYMMDD");
    return;
  }
  d.date = *date;
  if (!number.empty()) d.manual_number = number;
  d.reference = el->val("REFERENCE");
  d.narration = el->val("NARRATION");
  // A cancelled voucher is posted Optional, so that it moves no balance or
  // stock and no check of the vouchers after it counts it, and cancelled
  // once the batch is posted.
  d.status = own_status ? core::voucher::Status::Optional : core::voucher::Status::Posted;
  // Pushed together with the draft below and after the last possible return, so that names_ and
  // drafts keep matching by index.
  names_.push_back({std::string(core::text::trim(type_name)), number, *date, cancel});
  if (type->base == BaseKind::DeliveryNote || type->base == BaseKind::ReceiptNote) note_types_.insert(type->id.value());
  drafts.push_back(std::move(d));
}

// Moves delivery and receipt notes ahead of the other drafts when some line carries a tracking
// number, so that a note precedes the invoice that names it. Otherwise the file order stays.
void VoucherStep::notes_first(std::vector<core::voucher::VoucherDraft>& drafts) {
  const bool tracked = std::ranges::any_of(drafts, [](const core::voucher::VoucherDraft& d) {
    return std::ranges::any_of(d.inventory, [](const auto& l) { return l.tracking.has_value(); });
  });
  if (!tracked || note_types_.empty()) return;
  std::vector<std::size_t> order(drafts.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  // Indices are sorted instead of drafts so that names_ can follow the same order. For invoice,
  // note, invoice, note the order becomes 1, 3, 0, 2; a stable partition keeps file order within
  // each group.
  std::ranges::stable_partition(order,
                                [&](std::size_t i) { return note_types_.contains(drafts[i].voucher_type.value()); });
  std::vector<core::voucher::VoucherDraft> moved;
  std::vector<DraftName> moved_names;
  moved.reserve(drafts.size());
  moved_names.reserve(names_.size());
  for (std::size_t i : order) {
    moved.push_back(std::move(drafts[i]));
    if (i < names_.size()) moved_names.push_back(std::move(names_[i]));
  }
  drafts = std::move(moved);
  names_ = std::move(moved_names);
}

// Goes over the elements twice: first for the earliest and latest date, so the books are queried
// once, then to read them. The reordering must wait until every draft is in.
engine::BooksResult<std::vector<core::voucher::VoucherDraft>> vouchers(Run& run, Elements els) {
  std::optional<core::Date> from, to;
  for (const El* el : els) {
    // An unreadable date does not affect the range; read deals with that voucher later. Both ends
    // are set by the first readable date, so they are either both present or both empty.
    if (auto d = voucher_date(*el)) {
      if (!from || *d < *from) from = *d;
      if (!to || *d > *to) to = *d;
    }
  }
  QV_TRY(step, VoucherStep::open(run, from, to));
  std::vector<core::voucher::VoucherDraft> drafts;
  for (const El* el : els) step.read(*el, drafts);
  step.notes_first(drafts);
  return drafts;
}

}  // namespace interop::import
