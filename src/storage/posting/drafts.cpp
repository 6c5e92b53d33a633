// The voucher journal on the way in: completing, checking and numbering a
// draft, and posting it alone or as one voucher of a batch.

#include "storage/posting/drafts.hpp"

#include <algorithm>
#include <map>
#include <span>
#include <string>
#include <utility>

#include "core/allocations.hpp"
#include "core/expected.hpp"
#include "core/money.hpp"
#include "core/text.hpp"
#include "engine/audit.hpp"
#include "engine/open_bill.hpp"
#include "engine/report_input.hpp"
#include "engine/rules.hpp"
#include "engine/stock.hpp"
#include "gst/compute.hpp"
#include "storage/derived/derived.hpp"
#include "storage/journal/posting_lookups.hpp"
#include "storage/journal/posting_sql.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/posting/bills.hpp"
#include "storage/posting/notes.hpp"

namespace storage {

namespace {

using core::Decimal;
using core::text::trim;
using core::voucher::BillKind;
using core::voucher::NumberingMethod;
using core::voucher::Status;
using engine::rules::LedgerClass;

bool is_invoice(BaseKind k) {
  return k == BaseKind::Sales || k == BaseKind::Purchase || k == BaseKind::CreditNote || k == BaseKind::DebitNote;
}

std::unexpected<BooksError> rule(std::string text) { return std::unexpected(BooksError::rule(std::move(text))); }

std::string line_prefix(std::size_t line) { return "line " + std::to_string(line) + ": "; }
std::string item_prefix(std::size_t line) { return "item line " + std::to_string(line) + ": "; }

// a + b, exact; a sum beyond the decimal's range (far beyond any amount of
// the books) is the money error of the amount that overflowed it.
BooksResult<Decimal> add(const Decimal& a, const Decimal& b) {
  if (auto s = a.checked_add(b)) return *s;
  return std::unexpected(BooksError(core::money::MoneyError::overflow(b)));
}

// What a voucher must carry and what it carries, as a refusal shows them:
// without their signs, but each with its side ("60.00 Dr", "60.00 Cr") when
// they stand on different sides, so that amounts with their signs turned
// read as such.
std::pair<std::string, std::string> shown_sides(const Decimal& want, const Decimal& have) {
  const bool differ = !want.is_zero() && !have.is_zero() && want.is_negative() != have.is_negative();
  auto shown = [differ](const Decimal& v) {
    std::string text = v.abs().to_string();
    if (differ) text += v.is_negative() ? " Cr" : " Dr";
    return text;
  };
  return {shown(want), shown(have)};
}

// The typed number: present and not blank once trimmed.
std::optional<std::string> typed_number(const VoucherDraft& d) {
  if (!d.manual_number) return std::nullopt;
  auto t = trim(*d.manual_number);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The bill allocations of one line of a bill-wise ledger against its open bills.
// Each named allocation is looked up as one bill through the bill-name index,
// so the check reads that bill's allocations, not the ledger's bill history.
BooksResult<void> check_bills(PostingLookups& look, std::size_t line, const core::voucher::Entry& e,
                              const core::ledger::LedgerInput& ledger, std::optional<core::VoucherId> except) {
  Conn& c = look.conn();
  if (e.bills.empty())
    return rule(line_prefix(line) + "allocate " + ledger.name + " to bills (New Ref, Agst Ref, Advance or On Account)");
  // The bills that the voucher being amended opened on this ledger itself: it
  // may keep opening them even while other vouchers' allocations against them
  // leave them open without it (a partly settled invoice stays amendable).
  std::vector<std::string> own;
  if (except) {
    QV_TRY(names, query_all<std::string>(c,
                                         "SELECT DISTINCT b.name FROM bill_allocations b\n"
                                         "  JOIN vouchers v ON v.id = b.voucher_id AND v.current_rev = b.rev\n"
                                         "  JOIN voucher_entries e ON e.voucher_id = b.voucher_id AND e.rev = b.rev "
                                         "AND e.line = b.line\n"
                                         "  WHERE b.voucher_id = ?1 AND e.ledger_id = ?2 AND b.kind IN ('NewRef', "
                                         "'Advance')",
                                         read_text, *except, e.ledger));
    own = std::move(names);
  }
  auto named = [](std::string_view name) {
    return [name](std::string_view other) { return core::text::eq_ignore_ascii_case(other, name); };
  };
  for (const auto& b : e.bills) {
    if (b.kind == BillKind::OnAccount) continue;
    const std::string_view name = trim(b.name);
    // The ledger's opening balance is the open bill "Opening Balance".
    const int64_t start =
        core::text::eq_ignore_ascii_case(name, engine::kOpeningBill) ? engine::reports::exact_paise(ledger.opening) : 0;
    QV_TRY(is_open,
           except ? bill_is_open(c, e.ledger, name, except, start) : bill_is_open(look, e.ledger, name, start));
    const bool opened_here = std::any_of(own.begin(), own.end(), named(name));
    if ((b.kind == BillKind::NewRef || b.kind == BillKind::Advance) && is_open && !opened_here)
      return rule(line_prefix(line) + "bill " + core::text::quoted(name) + " is already open for " + ledger.name +
                  "; use Agst Ref");
    if (b.kind == BillKind::AgstRef && !is_open)
      return rule(line_prefix(line) + ledger.name + " has no open bill " + core::text::quoted(name));
  }
  return {};
}

// The cost-centre allocations of one line: in every cost category they touch
// they add up to the whole line.
BooksResult<void> check_centres(PostingLookups& look, std::size_t line, const core::voucher::Entry& e,
                                const core::ledger::LedgerInput& ledger) {
  if (e.centres.empty()) return rule(line_prefix(line) + "allocate " + ledger.name + " to cost centres");
  std::map<int64_t, int64_t> totals;
  for (const auto& cc : e.centres) {
    QV_TRY(category, look.centre_category(cc.centre));
    if (!category) return std::unexpected(BooksError::not_found("cost centre", cc.centre));
    QV_TRY(amount, paise(cc.amount));
    int64_t& total = totals[*category];
    if (__builtin_add_overflow(total, amount, &total))
      return std::unexpected(BooksError(core::money::MoneyError::overflow(cc.amount)));
  }
  QV_TRY(whole, paise(e.amount));
  for (const auto& [category, total] : totals)
    if (total != whole)
      return rule(line_prefix(line) + "cost centre allocations must add up to the line amount in each cost category");
  return {};
}

// One item line against its stock item, unit, godown and tracking reference.
BooksResult<void> check_item_line(PostingLookups& look, std::size_t line, const core::inventory::InventoryLine& l,
                                  BaseKind base) {
  Conn& c = look.conn();
  QV_TRY(item_ptr, look.item(l.item));
  const auto& item = *item_ptr;
  QV_TRY(unit_ptr, look.unit(item.unit));
  const auto& unit = *unit_ptr;
  QV_TRY(godown, look.godown_exists(l.godown));
  if (!godown) return std::unexpected(BooksError::not_found("godown", l.godown));
  if (l.qty.normalize().scale() > unit.decimals)
    return rule(item_prefix(line) + item.name + " is counted in whole " + unit.symbol);
  const bool has_batch = l.batch && !trim(*l.batch).empty();
  if (item.batches && !has_batch) return rule(item_prefix(line) + item.name + " needs a batch");
  if (!item.batches && has_batch) return rule(item_prefix(line) + item.name + " is not tracked by batch");
  if (l.tracking) {
    QV_CHECK(look.write_pending());  // the notes of the batch so far are looked for too
    const BaseKind note = base == BaseKind::Sales ? BaseKind::DeliveryNote : BaseKind::ReceiptNote;
    // The note is found by the number of its current revision, so a note
    // renumbered by an amendment is found by its new number.
    QV_TRY(found, note_numbered(c, note, trim(*l.tracking)));
    if (!found)
      return rule(item_prefix(line) + "there is no " + std::string(core::voucher::display_name(note)) + " numbered " +
                  core::text::quoted(*l.tracking));
  }
  return {};
}

// The taxable value and the GST of an invoice with item lines against what its
// sales or purchase ledgers and its tax ledgers carry.
BooksResult<void> check_invoice_tax(PostingLookups& look, const VoucherDraft& d, BaseKind base,
                                    const core::company::Company& co, std::span<const core::group::Group> groups,
                                    const std::vector<LedgerClass>& classes,
                                    const std::vector<std::optional<core::taxes::Duty>>& duties) {
  QV_TRY(party_ptr, invoice_party(look, d, groups));
  const core::taxes::VoucherGst terms = d.gst ? *d.gst : gst::compute::default_terms(co, party_ptr);
  // A Debit Note on sales ledgers raises a sale: taxed, and carried, as one.
  const bool raises_sale = engine::rules::raises_sale(base, classes);
  const auto tax = gst::compute::invoice_tax(co, party_ptr, raises_sale ? BaseKind::Sales : base, terms, d.inventory);

  const bool negative = base == BaseKind::Sales || base == BaseKind::DebitNote;
  auto signed_ = [&](const Decimal& v) { return negative ? -v : v; };
  const bool sales_side = base == BaseKind::Sales || base == BaseKind::CreditNote || raises_sale;
  const LedgerClass side_class = sales_side ? LedgerClass::Sales : LedgerClass::Purchase;

  Decimal side_sum;
  for (std::size_t i = 0; i < d.entries.size(); ++i)
    if (classes[i] == side_class) {
      QV_TRY(sum, add(side_sum, d.entries[i].amount));
      side_sum = sum;
    }
  if (side_sum != signed_(tax.total.taxable)) {
    const auto [want, have] = shown_sides(signed_(tax.total.taxable), side_sum);
    return rule("the " + std::string(sales_side ? "sales" : "purchase") + " ledgers must carry the taxable value " +
                want + " (they carry " + have + ")");
  }

  struct Head {
    core::taxes::Duty duty;
    std::string_view name;
    const Decimal& amount;
  };
  const Head heads[] = {{core::taxes::Duty::Cgst, "CGST", tax.total.cgst},
                        {core::taxes::Duty::Sgst, "SGST", tax.total.sgst},
                        {core::taxes::Duty::Igst, "IGST", tax.total.igst}};
  for (const auto& h : heads) {
    const Decimal expected = tax.charged ? signed_(h.amount) : Decimal();
    Decimal posted;
    for (std::size_t i = 0; i < d.entries.size(); ++i)
      if (duties[i] == h.duty) {
        QV_TRY(sum, add(posted, d.entries[i].amount));
        posted = sum;
      }
    if (posted != expected) {
      const auto [want, have] = shown_sides(expected, posted);
      return rule(std::string(h.name) + " on this invoice must be " + want +
                  (terms.reverse_charge ? " (reverse charge: none on the invoice)" : "") + "; it posts " + have);
    }
  }
  return {};
}

}  // namespace

// ---- journal steps -------------------------------------------------------------

BooksResult<void> normalize(PostingLookups& look, VoucherDraft& draft, BaseKind base) {
  for (auto& l : draft.inventory) {
    if (l.gst) continue;
    QV_TRY(item, look.item(l.item));
    l.gst = core::taxes::LineGst{item->gst_rate, item->gst_nature};
  }
  // A godown transfer moves at cost whatever amount its lines carry (one
  // given out by the store carries that cost): each is kept as its quantity
  // × rate, as a typed line is.
  if (base == BaseKind::StockJournal) {
    const auto paired = engine::stock::transfer_lines(draft.inventory);
    for (std::size_t i = 0; i < draft.inventory.size(); ++i) {
      auto& l = draft.inventory[i];
      if (!paired[i]) continue;
      if (auto typed = core::inventory::line_amount(l.qty, l.rate, l.discount_pct)) l.amount = *typed;
    }
  }
  QV_TRY(co_ptr, look.company());
  const auto& co = *co_ptr;
  if (is_invoice(base) && co.features.gst && !draft.gst) {
    QV_TRY(groups, look.groups());
    QV_TRY(party, invoice_party(look, draft, *groups));
    draft.gst = gst::compute::default_terms(co, party);
  }
  return {};
}

BooksResult<void> normalize(Conn& c, VoucherDraft& draft, BaseKind base) {
  PostingLookups look(c);
  return normalize(look, draft, base);
}

BooksResult<void> check_draft(Conn& c, const VoucherDraft& d, BaseKind base, std::optional<core::VoucherId> except) {
  PostingLookups look(c);
  return check_draft(look, d, base, except);
}

BooksResult<void> check_draft(PostingLookups& look, const VoucherDraft& d, BaseKind base,
                              std::optional<core::VoucherId> except) {
  if (auto v = d.validate(base); !v) return std::unexpected(BooksError(v.error()));

  QV_TRY(co_ptr, look.company());
  const auto& co = *co_ptr;
  if (d.date < co.books_from)
    return std::unexpected(
        BooksError::conflict("date " + d.date.iso() + " is before books begin (" + co.books_from.iso() + ")"));

  QV_TRY(groups_ptr, look.groups());
  const std::vector<core::group::Group>& groups = *groups_ptr;
  std::vector<engine::rules::PostingLine> posting;
  std::vector<LedgerClass> classes;
  std::vector<std::optional<core::taxes::Duty>> duties;
  for (std::size_t i = 0; i < d.entries.size(); ++i) {
    const auto& e = d.entries[i];
    const std::size_t line = i + 1;
    QV_TRY(ledger_ptr, look.ledger(e.ledger));
    const auto& ledger = *ledger_ptr;
    const LedgerClass cls = engine::rules::classify(ledger.group, groups);

    if (core::takes_bills(co.features, ledger)) {
      QV_CHECK(check_bills(look, line, e, ledger, except));
    } else if (!e.bills.empty()) {
      return rule(line_prefix(line) + ledger.name + " is not maintained bill-by-bill");
    }

    if (core::takes_centres(co.features, ledger)) {
      QV_CHECK(check_centres(look, line, e, ledger));
    } else if (!e.centres.empty()) {
      return rule(line_prefix(line) + ledger.name + " does not use cost centres");
    }

    posting.push_back(engine::rules::PostingLine{e.amount, cls});
    classes.push_back(cls);
    duties.push_back(ledger.duty);
  }

  if (d.party) QV_CHECK(look.ledger(*d.party));

  if (!d.inventory.empty()) {
    if (!co.features.inventory) return rule("inventory is turned off for this company");
    for (std::size_t i = 0; i < d.inventory.size(); ++i) QV_CHECK(check_item_line(look, i + 1, d.inventory[i], base));
    QV_CHECK(check_tracked(look, d, base, except));
  }

  if (is_invoice(base) && !d.inventory.empty()) QV_CHECK(check_invoice_tax(look, d, base, co, groups, classes, duties));

  if (auto broken = engine::rules::check(base, posting)) return rule(*broken);
  return {};
}

BooksResult<std::optional<std::pair<uint32_t, std::string>>> next_number(Conn& c, core::VoucherTypeId type,
                                                                         const Numbering& numbering,
                                                                         core::Date fy_start) {
  using Result = std::optional<std::pair<uint32_t, std::string>>;
  if (numbering.method == NumberingMethod::Manual) return Result{};
  auto read = [](const sql::Stmt& s) -> BooksResult<std::optional<int64_t>> { return s.int64_or_null(0); };
  std::optional<std::optional<int64_t>> max;
  if (numbering.restart_each_fy) {
    QV_TRY(m, query_one<std::optional<int64_t>>(c, "SELECT MAX(seq) FROM vouchers WHERE type_id = ?1 AND fy_start = ?2",
                                                read, type, fy_start.iso()));
    max = std::move(m);
  } else {
    QV_TRY(m, query_one<std::optional<int64_t>>(c, "SELECT MAX(seq) FROM vouchers WHERE type_id = ?1", read, type));
    max = std::move(m);
  }
  const std::optional<int64_t> largest = max ? *max : std::nullopt;
  if (largest && *largest < 0)
    return std::unexpected(corrupt_row(core::json::Error{"vouchers of type " + std::to_string(type.value()) +
                                                         ": negative sequence " + std::to_string(*largest)}));
  const int64_t next = largest ? *largest + 1 : static_cast<int64_t>(numbering.start);
  if (next > int64_t{4294967295}) return std::unexpected(BooksError::conflict("voucher number overflow"));
  const auto seq = static_cast<uint32_t>(next);
  return Result{std::pair{seq, numbering.format(seq)}};
}

BooksResult<std::string> manual_number(const VoucherDraft& draft) {
  auto typed = typed_number(draft);
  if (!typed)
    return std::unexpected(BooksError(core::voucher::VoucherError(core::voucher::VoucherError::NumberRequired{})));
  return std::move(*typed);
}

namespace {

// The vouchers of a batch whose journal rows wait to be written together.
constexpr std::size_t kPendingVouchers = 128;

// A voucher of a batch, written: its place among the batch's ids and what
// its bill allocations add to the bills for the checks of the vouchers after
// it (as the bill totals' trigger would add them).
BooksResult<void> note_in_batch(PostingLookups::Batch& batch, const Voucher& v, BaseKind base) {
  if (!batch.first) batch.first = v.id;
  batch.last = v.id;
  if (!counts_in_books(v.draft.status, base)) return {};
  for (const auto& e : v.draft.entries)
    for (const auto& b : e.bills) {
      if (b.kind == BillKind::OnAccount) continue;
      QV_TRY(amount, paise(b.amount));
      if (!batch.add_to_bill(e.ledger, b.name, amount))
        return std::unexpected(BooksError(core::money::MoneyError::overflow(b.amount)));
    }
  return {};
}

}  // namespace

BooksResult<Voucher> post_in(Conn& c, const VoucherDraft& draft, std::string_view by) {
  PostingLookups look(c);
  QV_TRY(posted, post_in(look, draft, by));
  QV_CHECK(write_daily(c, look.daily()));
  return posted;
}

BooksResult<Voucher> post_in(PostingLookups& look, const VoucherDraft& draft, std::string_view by) {
  Conn& c = look.conn();
  QV_TRY(type_ptr, look.voucher_type(draft.voucher_type));
  const auto& type = *type_ptr;
  VoucherDraft d = draft;
  QV_CHECK(normalize(look, d, type.base));
  QV_CHECK(check_draft(look, d, type.base, std::nullopt));
  QV_TRY(co_ptr, look.company());
  const auto& co = *co_ptr;
  const core::Date fy_start = co.fy_containing(d.date);
  const auto typed = typed_number(d);
  QV_TRY(automatic, next_number(c, d.voucher_type, type.numbering, fy_start));

  std::string number;
  std::optional<int64_t> seq;
  if (type.numbering.method == NumberingMethod::Auto) {
    if (typed) {
      number = *typed;
      if (auto s = type.numbering.seq_of(*typed)) seq = *s;
    } else {
      seq = automatic->first;
      number = automatic->second;
    }
  } else {
    QV_TRY(m, manual_number(d));
    number = std::move(m);
  }

  auto* batch = look.batch();
  // In a batch the voucher is at its first revision from the start (the
  // revision follows in the same transaction), so no trigger on `current_rev`
  // runs for it.
  QV_CHECK(exec(c, "INSERT INTO vouchers (type_id, fy_start, seq, number, current_rev) VALUES (?1, ?2, ?3, ?4, ?5)",
                d.voucher_type, fy_start.iso(), seq, number, batch ? 1 : 0));
  Voucher v{core::VoucherId{c.last_insert_rowid()}, 1, std::move(number), std::move(d)};
  if (batch) {
    QV_CHECK(add_revision_rows(batch->rows, v, type.base, RevisionKind::Created, by, {}));
    QV_CHECK(note_new_voucher(batch->derived, v));
    if (batch->rows.revisions.size() >= kPendingVouchers) QV_CHECK(look.write_pending());
    QV_CHECK(note_in_batch(*batch, v, type.base));
  } else {
    QV_CHECK(write_revision(c, v, type.base, RevisionKind::Created, by, {}));
  }
  QV_TRY(monthly, look.monthly_kept());
  QV_CHECK(apply(c, v, type.base, +1, monthly, &look.totals(), &look.daily()));
  return v;
}

}  // namespace storage
