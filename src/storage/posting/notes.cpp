// What is left to invoice on a party's Delivery Notes and Receipt Notes, and
// the checks that keep a tracked invoice line on goods its party's note
// really moved: at the invoice's posting and amendment, and at the note's
// amendment and cancellation.
//
// The notes are found by kind and number, or by party, through the notes by
// number, and the invoice lines that carry a number through the tracked
// lines (derived.hpp), so a check reads the few notes and invoices of that
// number or party, never every tracked invoice of the company.

#include "storage/posting/notes.hpp"

#include <algorithm>
#include <climits>
#include <map>
#include <set>

#include "core/expected.hpp"
#include "core/text.hpp"
#include "core/voucher_kind.hpp"
#include "engine/trail.hpp"
#include "storage/journal/posting_lookups.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"

namespace storage {

namespace {

using core::voucher::Status;

std::unexpected<BooksError> note_rule(std::string text) { return std::unexpected(BooksError::rule(std::move(text))); }

// The invoice kind whose tracked lines take from a note kind, and back.
BaseKind invoicing_kind(BaseKind note) { return note == BaseKind::DeliveryNote ? BaseKind::Sales : BaseKind::Purchase; }
BaseKind tracked_note_kind(BaseKind invoice) {
  return invoice == BaseKind::Sales ? BaseKind::DeliveryNote : BaseKind::ReceiptNote;
}

std::string note_kind_name(BaseKind note) { return std::string(core::voucher::display_name(note)); }

// A tracked line of a Posted invoice's current revision.
struct TrackedLine {
  core::VoucherId invoice;
  int64_t line = 0;
  std::string number;  // the note number it carries, trimmed
  core::StockItemId item;
  int64_t milli = 0;
  std::optional<core::LedgerId> party;
};

// The tracked lines of the current revisions; the statement is completed by
// a condition on `t` (?1 is the invoice kind). The tracked lines lead the
// join, so the condition is served by their index; no invoice's body is read
// but those of the invoices that name no party.
constexpr std::string_view kTrackedFrom =
    "SELECT t.voucher_id, t.line, t.number, il.item_id, il.qty, t.party_id\n"
    "  FROM tracked_lines t\n"
    "  CROSS JOIN vouchers v ON v.id = t.voucher_id AND v.current_rev = t.rev\n"
    "  CROSS JOIN voucher_types ty ON ty.id = v.type_id\n"
    "  CROSS JOIN inventory_lines il ON il.voucher_id = t.voucher_id AND il.rev = t.rev AND il.line = t.line\n"
    "  WHERE ty.base = ?1 AND ";

// An invoice as a refusal names it: "{type} {number}" of its current revision.
BooksResult<std::string> invoice_shown(Conn& c, core::VoucherId id) {
  QV_TRY(shown, query_one<std::string>(c,
                                       "SELECT ty.name || ' ' || json_extract(r.body, '$.number') FROM vouchers v\n"
                                       "  JOIN voucher_types ty ON ty.id = v.type_id\n"
                                       "  JOIN voucher_revisions r ON r.voucher_id = v.id AND r.rev = v.current_rev\n"
                                       "  WHERE v.id = ?1",
                                       read_text, id));
  if (!shown) return std::unexpected(BooksError::not_found("voucher", id));
  return std::move(*shown);
}

// The party of each tracked line: the invoice's own party when it names one,
// else the party that the invoice's entries give (its current revision read
// once per invoice).
BooksResult<void> resolve_parties(PostingLookups& look, std::vector<TrackedLine>& lines,
                                  const std::set<int64_t>& unnamed) {
  if (unnamed.empty()) return {};
  QV_TRY(groups, look.groups());
  std::map<int64_t, std::optional<core::LedgerId>> of;
  for (const int64_t id : unnamed) {
    QV_TRY(v, current(look.conn(), core::VoucherId{id}));
    QV_TRY(party, invoice_party_id(look, v.first.draft, *groups));
    of.emplace(id, party);
  }
  for (auto& l : lines)
    if (auto it = of.find(l.invoice.value()); it != of.end()) l.party = it->second;
  return {};
}

template <class... A>
BooksResult<std::vector<TrackedLine>> tracked_lines_where(PostingLookups& look, std::string_view where,
                                                          BaseKind invoice, const A&... args) {
  std::set<int64_t> unnamed;
  const std::string sql = std::string(kTrackedFrom) + std::string(where) + "\n  ORDER BY t.voucher_id, t.line";
  QV_TRY(lines, query_all<TrackedLine>(
                    look.conn(), sql,
                    [&](const sql::Stmt& s) -> BooksResult<TrackedLine> {
                      TrackedLine l;
                      l.invoice = core::VoucherId{s.int64(0)};
                      l.line = s.int64(1);
                      l.number = std::string(core::text::trim(s.text(2)));
                      l.item = core::StockItemId{s.int64(3)};
                      l.milli = s.int64(4);
                      if (auto p = s.int64_or_null(5)) l.party = core::LedgerId{*p};
                      else unnamed.insert(s.int64(0));
                      return l;
                    },
                    tag(invoice), args...));
  QV_CHECK(resolve_parties(look, lines, unnamed));
  return lines;
}

// The tracked lines of invoices of the matching kind that carry `number`.
BooksResult<std::vector<TrackedLine>> tracked_on_number(PostingLookups& look, BaseKind note, std::string_view number) {
  return tracked_lines_where(look, "t.number = ?2", invoicing_kind(note), number);
}

// A current revision of a note that is not cancelled, with one of its item
// lines (none for a note without item lines).
struct NoteLine {
  core::VoucherId note;
  std::optional<core::LedgerId> party;
  bool posted = false;
  std::optional<core::StockItemId> item;
  int64_t milli = 0;
};

BooksResult<std::vector<NoteLine>> note_lines_numbered(Conn& c, BaseKind note, std::string_view number) {
  return query_all<NoteLine>(
      c,
      "SELECT n.voucher_id, n.party_id, n.status, il.item_id, il.qty FROM note_numbers n\n"
      "  CROSS JOIN vouchers v ON v.id = n.voucher_id AND v.current_rev = n.rev\n"
      "  LEFT JOIN inventory_lines il ON il.voucher_id = n.voucher_id AND il.rev = n.rev\n"
      "  WHERE n.base = ?1 AND n.number = ?2",
      [](const sql::Stmt& s) -> BooksResult<NoteLine> {
        NoteLine l;
        l.note = core::VoucherId{s.int64(0)};
        if (auto p = s.int64_or_null(1)) l.party = core::LedgerId{*p};
        l.posted = s.text(2) == "Posted";
        if (auto i = s.int64_or_null(3)) l.item = core::StockItemId{*i};
        l.milli = s.int64_or_null(4).value_or(0);
        return l;
      },
      tag(note), number);
}

// The current revisions of the notes with these ids, in the order given.
BooksResult<std::vector<Voucher>> notes_by_id(Conn& c, const std::vector<int64_t>& ids) {
  std::vector<Voucher> out;
  out.reserve(ids.size());
  for (const int64_t id : ids) {
    QV_TRY(v, current(c, core::VoucherId{id}));
    out.push_back(std::move(v.first));
  }
  return out;
}

// a + b in thousandths, saturating (no stored quantity comes near).
void add_milli(int64_t& a, int64_t b) {
  if (__builtin_add_overflow(a, b, &a)) a = b < 0 ? INT64_MIN : INT64_MAX;
}

std::vector<engine::Invoiced> invoiced_of(const std::vector<TrackedLine>& lines, core::LedgerId party,
                                          std::optional<core::VoucherId> except) {
  std::vector<engine::Invoiced> out;
  for (const auto& l : lines) {
    if (except && l.invoice == *except) continue;
    if (l.party != party) continue;
    out.push_back(engine::Invoiced{l.number, l.item, core::inventory::from_milli(l.milli)});
  }
  return out;
}

// The invoices as the refusal names them: "{type} {number}" joined by ", ",
// at most five and then "and {} more".
BooksResult<std::string> invoice_list(Conn& c, const std::vector<core::VoucherId>& ids) {
  constexpr std::size_t kShown = 5;
  std::string out;
  for (std::size_t i = 0; i < ids.size() && i < kShown; ++i) {
    QV_TRY(shown, invoice_shown(c, ids[i]));
    out += (i ? ", " : "") + shown;
  }
  if (ids.size() > kShown) out += " and " + std::to_string(ids.size() - kShown) + " more";
  return out;
}

}  // namespace

BooksResult<bool> note_numbered(Conn& c, BaseKind note, std::string_view number) {
  // A note whose current revision carries the number, or a cancelled note
  // that carried it: a reference to a cancelled note names a note, one that
  // no longer holds goods.
  QV_TRY(found, query_int(c,
                          "SELECT EXISTS (SELECT 1 FROM note_numbers n\n"
                          "  CROSS JOIN vouchers v ON v.id = n.voucher_id\n"
                          "  CROSS JOIN voucher_revisions r ON r.voucher_id = v.id AND r.rev = v.current_rev\n"
                          "  WHERE n.base = ?1 AND n.number = ?2\n"
                          "    AND (n.rev = v.current_rev OR (r.status = 'Cancelled' AND n.rev = v.current_rev - 1)))",
                          tag(note), number));
  return found != 0;
}

BooksResult<std::vector<engine::OpenNote>> notes_left_for(PostingLookups& look, core::LedgerId party, BaseKind note,
                                                          std::optional<core::VoucherId> except) {
  QV_CHECK(look.write_pending());  // the notes and invoices of the batch so far are read too
  Conn& c = look.conn();
  QV_TRY(ids, query_all<int64_t>(c,
                                 "SELECT n.voucher_id FROM note_numbers n\n"
                                 "  CROSS JOIN vouchers v ON v.id = n.voucher_id AND v.current_rev = n.rev\n"
                                 "  CROSS JOIN voucher_revisions r ON r.voucher_id = n.voucher_id AND r.rev = n.rev\n"
                                 "  WHERE n.base = ?1 AND n.party_id = ?2 AND n.status = 'Posted'\n"
                                 "  ORDER BY r.date, n.voucher_id",
                                 read_int, tag(note), party));
  if (ids.empty()) return std::vector<engine::OpenNote>{};
  QV_TRY(notes, notes_by_id(c, ids));
  QV_TRY(lines, tracked_lines_where(look,
                                    "t.number IN (SELECT n.number FROM note_numbers n\n"
                                    "    CROSS JOIN vouchers nv ON nv.id = n.voucher_id AND nv.current_rev = n.rev\n"
                                    "    WHERE n.base = ?2 AND n.party_id = ?3 AND n.status = 'Posted')",
                                    invoicing_kind(note), tag(note), party));
  return engine::notes_left(notes, invoiced_of(lines, party, except));
}

BooksResult<void> check_tracked(PostingLookups& look, const VoucherDraft& d, BaseKind base,
                                std::optional<core::VoucherId> except) {
  if (base != BaseKind::Sales && base != BaseKind::Purchase) return {};
  if (d.status != Status::Posted) return {};
  if (std::ranges::none_of(d.inventory, [](const auto& l) { return l.tracking.has_value(); })) return {};
  QV_CHECK(look.write_pending());  // the notes and invoices of the batch so far are read too
  Conn& c = look.conn();
  QV_TRY(groups, look.groups());
  QV_TRY(party, invoice_party_id(look, d, *groups));
  const BaseKind note = tracked_note_kind(base);

  // Each line names a Posted note of the invoice's party that holds its item.
  std::map<std::string, std::vector<NoteLine>, std::less<>> numbered;
  for (std::size_t i = 0; i < d.inventory.size(); ++i) {
    const auto& l = d.inventory[i];
    if (!l.tracking) continue;
    const std::string number(core::text::trim(*l.tracking));
    auto at = numbered.find(number);
    if (at == numbered.end()) {
      QV_TRY(found, note_lines_numbered(c, note, number));
      at = numbered.emplace(number, std::move(found)).first;
    }
    const bool holds = party && std::ranges::any_of(at->second, [&](const NoteLine& n) {
                         return n.posted && n.party == *party && n.item == l.item;
                       });
    if (holds) continue;
    QV_TRY(item, look.item(l.item));
    std::string party_name = "no party";
    if (party) {
      QV_TRY(ledger, look.ledger(*party));
      party_name = ledger->name;
    }
    return note_rule("item line " + std::to_string(i + 1) + ": " + note_kind_name(note) + " " + number +
                     " is not a posted note of " + party_name + " holding " + item->name);
  }

  // And takes no more than is left of it there.
  std::vector<int64_t> ids;
  std::vector<TrackedLine> lines;
  for (const auto& [number, found] : numbered) {
    for (const auto& n : found)
      if (n.posted && n.party == *party && std::ranges::find(ids, n.note.value()) == ids.end())
        ids.push_back(n.note.value());
    QV_TRY(on, tracked_on_number(look, note, number));
    lines.insert(lines.end(), std::make_move_iterator(on.begin()), std::make_move_iterator(on.end()));
  }
  std::ranges::sort(ids);
  QV_TRY(notes, notes_by_id(c, ids));
  const auto over = engine::over_invoiced(notes, invoiced_of(lines, *party, except), d.inventory);
  if (!over) return {};
  return note_rule("item line " + std::to_string(over->line) + ": only " + over->left.normalize().to_string() +
                   " left on " + note_kind_name(note) + " " + over->number);
}

BooksResult<void> check_note_change(PostingLookups& look, const Voucher& stored, const Voucher* next, BaseKind note) {
  if (note != BaseKind::DeliveryNote && note != BaseKind::ReceiptNote) return {};
  if (stored.draft.status != Status::Posted || !stored.draft.party) return {};
  const core::LedgerId party = *stored.draft.party;
  const std::string number(core::text::trim(stored.number));
  QV_TRY(lines, tracked_on_number(look, note, number));
  std::erase_if(lines, [&](const TrackedLine& l) { return l.party != party; });
  if (lines.empty()) return {};

  // What the party's notes of this number hold of each item before and after
  // the change, against what their invoices take.
  QV_TRY(held, note_lines_numbered(look.conn(), note, number));
  std::map<int64_t, int64_t> before, after, taken;
  for (const auto& n : held) {
    if (!n.posted || n.party != party || !n.item) continue;
    add_milli(before[n.item->value()], n.milli);
    if (n.note != stored.id) add_milli(after[n.item->value()], n.milli);
  }
  const bool stays = next && next->draft.status == Status::Posted && next->draft.party == party &&
                     core::text::trim(next->number) == number;
  if (stays)
    for (const auto& l : next->draft.inventory)
      add_milli(after[l.item.value()], core::inventory::to_milli(l.qty).value_or(0));
  for (const auto& l : lines) add_milli(taken[l.item.value()], l.milli);

  // An item the change leaves short of what is taken, where it held more
  // before (a note already short may still be raised).
  std::set<int64_t> short_items;
  for (const auto& [item, t] : taken)
    if (after[item] < t && after[item] < before[item]) short_items.insert(item);
  if (short_items.empty()) return {};
  std::vector<core::VoucherId> drawing;
  std::set<int64_t> seen;
  for (const auto& l : lines)
    if (short_items.contains(l.item.value()) && seen.insert(l.invoice.value()).second) drawing.push_back(l.invoice);
  QV_TRY(listed, invoice_list(look.conn(), drawing));
  return std::unexpected(BooksError::conflict(note_kind_name(note) + " " + number + " is invoiced on " + listed +
                                              "; alter or cancel those first"));
}

BooksResult<void> check_invoice_party(PostingLookups& look, const Voucher& stored, const VoucherDraft& d,
                                      BaseKind base) {
  if (base != BaseKind::Sales && base != BaseKind::Purchase) return {};
  auto tracked = [](const VoucherDraft& v) {
    return std::ranges::any_of(v.inventory, [](const auto& l) { return l.tracking.has_value(); });
  };
  if (!tracked(stored.draft) || !tracked(d)) return {};
  QV_TRY(groups, look.groups());
  QV_TRY(was, invoice_party_id(look, stored.draft, *groups));
  QV_TRY(now, invoice_party_id(look, d, *groups));
  if (was == now || !was) return {};
  QV_TRY(ledger, look.ledger(*was));
  for (std::size_t i = 0; i < d.inventory.size(); ++i) {
    const auto& l = d.inventory[i];
    if (!l.tracking) continue;
    return note_rule("item line " + std::to_string(i + 1) + ": tracked on " + note_kind_name(tracked_note_kind(base)) +
                     " " + std::string(core::text::trim(*l.tracking)) + " of " + ledger->name +
                     "; remove the tracking first");
  }
  return {};
}

namespace {

// The tracked lines of the books that do not stand on their party's notes,
// read from the current revisions themselves (not from the rows kept beside
// them), each with the invoice's party and date.
struct BrokenLink {
  std::optional<core::LedgerId> party;  // of the invoice
  core::Date date;
  std::string what;
};

struct Links {
  std::size_t tracked = 0;  // the tracked lines of the Posted invoices
  std::vector<BrokenLink> broken;
};

BooksResult<Links> broken_links_in(Conn& c) {
  QV_TRY(journal, current_journal(c));
  std::ranges::sort(journal, [](const auto& a, const auto& b) { return a.first.id < b.first.id; });
  using TypeName = std::pair<int64_t, std::string>;
  auto read_type = [](const sql::Stmt& s) -> BooksResult<TypeName> { return TypeName{s.int64(0), s.text(1)}; };
  QV_TRY(type_rows, query_all<TypeName>(c, "SELECT id, name FROM voucher_types", read_type));
  const std::map<int64_t, std::string> type_names(type_rows.begin(), type_rows.end());
  PostingLookups look(c);
  QV_TRY(groups, look.groups());
  std::vector<engine::NoteOnFile> notes;
  std::vector<engine::TrackedOnFile> lines;
  std::vector<std::pair<std::optional<core::LedgerId>, core::Date>> of_line;
  for (const auto& [v, base] : journal) {
    if (base == BaseKind::DeliveryNote || base == BaseKind::ReceiptNote) {
      engine::NoteOnFile n{
          base, std::string(core::text::trim(v.number)), v.draft.party, v.draft.status == Status::Posted, {}};
      for (const auto& l : v.draft.inventory)
        n.items.emplace_back(l.item, core::inventory::to_milli(l.qty).value_or(0));
      notes.push_back(std::move(n));
      continue;
    }
    if ((base != BaseKind::Sales && base != BaseKind::Purchase) || v.draft.status != Status::Posted) continue;
    if (std::ranges::none_of(v.draft.inventory, [](const auto& l) { return l.tracking.has_value(); })) continue;
    QV_TRY(party, invoice_party_id(look, v.draft, *groups));
    const auto type = type_names.find(v.draft.voucher_type.value());
    const std::string shown = (type == type_names.end() ? std::string() : type->second) + " " + v.number;
    for (std::size_t i = 0; i < v.draft.inventory.size(); ++i) {
      const auto& l = v.draft.inventory[i];
      if (!l.tracking) continue;
      lines.push_back(engine::TrackedOnFile{shown, i + 1, tracked_note_kind(base), party,
                                            std::string(core::text::trim(*l.tracking)), l.item,
                                            core::inventory::to_milli(l.qty).value_or(0)});
      of_line.emplace_back(party, v.draft.date);
    }
  }
  // A name that does not read (a damaged file) is shown by its id.
  engine::LinkNames names{[&](core::LedgerId id) {
                            auto l = look.ledger(id);
                            return l ? (*l)->name : "ledger " + std::to_string(id.value());
                          },
                          [&](core::StockItemId id) {
                            auto i = look.item(id);
                            return i ? (*i)->name : "stock item " + std::to_string(id.value());
                          }};
  Links out;
  out.tracked = lines.size();
  for (auto& b : engine::broken_links(notes, lines, names))
    out.broken.push_back(BrokenLink{of_line[b.index].first, of_line[b.index].second, std::move(b.what)});
  return out;
}

}  // namespace

BooksResult<std::vector<engine::balances::Mismatch>> link_mismatches(Conn& c) {
  QV_TRY(links, broken_links_in(c));
  std::vector<engine::balances::Mismatch> out;
  out.reserve(links.broken.size());
  for (auto& b : links.broken)
    out.push_back(engine::balances::Mismatch{b.party.value_or(core::LedgerId{0}), b.date, {}, {}, std::move(b.what)});
  return out;
}

BooksResult<engine::trail::CheckResult> tracked_lines_check(Conn& c) {
  constexpr std::string_view name = "Every tracked invoice line stands on its party's posted note";
  QV_TRY(links, broken_links_in(c));
  if (links.broken.empty())
    return engine::trail::CheckResult{std::string(name), 0, std::to_string(links.tracked) + " tracked line(s)"};
  const std::string count = std::to_string(links.broken.size());
  return engine::trail::CheckResult{std::string(name), 1, count + " tracked line(s) without their note's goods"};
}

}  // namespace storage
