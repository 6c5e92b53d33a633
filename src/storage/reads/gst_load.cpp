#include "storage/reads/gst_load.hpp"

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <iterator>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>

#include "core/expected.hpp"
#include "core/on_threads.hpp"
#include "engine/rules.hpp"
#include "gst/gstr1.hpp"
#include "gst/gstr3b.hpp"
#include "storage/derived/voucher_rows.hpp"
#include "storage/journal/current_runs.hpp"
#include "storage/journal/return_sql.hpp"
#include "storage/journal/revisions.hpp"
#include "storage/masters/masters_sql.hpp"
#include "storage/sql/id_table.hpp"

namespace storage {

namespace {

// A ledger or stock item that a stored voucher names and that has no row is a
// broken reference inside the file, not a wrong id given by the caller: it is
// reported as a corrupt voucher row.
BooksError broken_reference(const core::voucher::Voucher& voucher, BooksError e) {
  if (!e.is<BooksError::NotFound>()) return e;
  return corrupt_row(core::json::Error{"voucher " + std::to_string(voucher.id.value()) + " revision " +
                                       std::to_string(voucher.rev) + ": " + e.text()});
}

}  // namespace

namespace {

// The caller's records by id (id_table.hpp).
template <class Id, class Input>
struct ById {
  IdTable<const Input*> table;

  template <class Records>
  void index(const Records& records) {
    int64_t last = 0;
    for (const auto& r : records) last = std::max(last, r.id.value());
    table = IdTable<const Input*>(last, records.size());
    for (const auto& r : records) table[r.id.value()] = &r.input;
  }
  const Input* find(Id id) const {
    const auto* at = table.find(id.value());
    return at ? *at : nullptr;
  }
};

// The masters the invoices of a period name, each read once: the units (when
// a voucher has item lines), and every ledger and stock item asked for.
struct Lookups {
  Conn& c;
  std::optional<std::vector<core::inventory::Unit>> units;
  // The units the caller read already.
  std::optional<std::span<const core::inventory::Unit>> known_units;
  std::unordered_map<core::LedgerId, core::ledger::LedgerInput> ledgers;
  std::unordered_map<core::StockItemId, core::inventory::StockItemInput> items;
  // The ledgers and stock items the caller read already, by id.
  ById<core::LedgerId, core::ledger::LedgerInput> known;
  ById<core::StockItemId, core::inventory::StockItemInput> known_items;

  Lookups(Conn& conn, const KnownMasters& masters) : c(conn), known_units(masters.units) {
    known.index(masters.ledgers);
    known_items.index(masters.items);
  }
  explicit Lookups(Conn& conn) : c(conn) {}

  // Set: only the caller's masters are looked in (no read, nothing kept),
  // as on a thread of their own; a master not among them sets `missing`.
  bool known_only = false;
  bool missing = false;

  // Pointers into the caller's ledgers and the maps, whose nodes stay where
  // they are while the invoices are built.
  BooksResult<const core::ledger::LedgerInput*> ledger(core::LedgerId id) {
    if (const auto* k = known.find(id)) return k;
    if (known_only) {
      missing = true;
      return std::unexpected(BooksError::not_found("ledger", id));
    }
    if (auto it = ledgers.find(id); it != ledgers.end()) return &it->second;
    QV_TRY(read, get_ledger(c, id));
    return &ledgers.emplace(id, std::move(read)).first->second;
  }
  BooksResult<const core::inventory::StockItemInput*> item(core::StockItemId id) {
    if (const auto* k = known_items.find(id)) return k;
    if (known_only) {
      missing = true;
      return std::unexpected(BooksError::not_found("stock item", id));
    }
    if (auto it = items.find(id); it != items.end()) return &it->second;
    QV_TRY(read, get_item(c, id));
    return &items.emplace(id, std::move(read)).first->second;
  }
};

BooksResult<gst::returns::Invoice> build(Lookups& look, const core::company::Company& company,
                                         std::span<const core::group::Group> groups, core::voucher::BaseKind kind,
                                         const core::voucher::Voucher& voucher);

// The Posted Sales voucher whose bill `name` is a New Ref on `ledger`, the
// earliest when there are several; none when no such bill.
constexpr std::string_view kSaleOfBill =
    "SELECT b.voucher_id FROM bill_allocations b\n"
    "  JOIN vouchers v ON v.id = b.voucher_id AND v.current_rev = b.rev\n"
    "  JOIN voucher_entries e ON e.voucher_id = b.voucher_id AND e.rev = b.rev AND e.line = b.line\n"
    "  JOIN voucher_types t ON t.id = v.type_id\n"
    "  JOIN voucher_revisions r ON r.voucher_id = b.voucher_id AND r.rev = b.rev\n"
    "  WHERE b.name = ?1 AND b.kind = 'NewRef' AND e.ledger_id = ?2 AND t.base = 'Sales' AND r.status = 'Posted'\n"
    "  ORDER BY r.date, b.voucher_id LIMIT 1";

// Whether a credit note to an unregistered buyer goes against a B2C large
// invoice: one of its Agst Ref bills is a New Ref of a Posted Sales invoice on
// the same ledger that was one. Reads the store: not for the caller's
// masters alone.
BooksResult<bool> against_large_sale(Lookups& look, const core::company::Company& company,
                                     std::span<const core::group::Group> groups, const gst::returns::Invoice& note) {
  for (const auto& [ledger, name] : note.against) {
    QV_TRY(sale, query_one<int64_t>(look.c, kSaleOfBill, read_int, name, ledger.value()));
    if (!sale) continue;
    QV_TRY(body, current(look.c, core::VoucherId{*sale}));
    auto& [voucher, kind] = body;
    QV_TRY(invoice, build(look, company, groups, kind, voucher));
    if (gst::returns::is_b2cl(company, invoice)) return true;
  }
  return false;
}

BooksResult<gst::returns::Invoice> build(Lookups& look, const core::company::Company& company,
                                         std::span<const core::group::Group> groups, core::voucher::BaseKind kind,
                                         const core::voucher::Voucher& voucher) {
  if (!voucher.draft.inventory.empty() && !look.units && !look.known_units) {
    QV_TRY(loaded, load_units(look.c));
    look.units = std::move(loaded);
  }
  std::span<const core::inventory::Unit> units;
  if (!voucher.draft.inventory.empty()) units = look.known_units ? *look.known_units : std::span(*look.units);
  auto invoice = gst::returns::build_invoice(
      company, groups, units, voucher, kind, [&](core::LedgerId id) { return look.ledger(id); },
      [&](core::StockItemId id) { return look.item(id); });
  if (!invoice) return std::unexpected(broken_reference(voucher, std::move(invoice.error())));
  if ((invoice->kind == core::voucher::BaseKind::CreditNote || invoice->raises_sale) &&
      !(invoice->party && invoice->party->gstin) && !invoice->against.empty()) {
    if (look.known_only) {
      // The invoice it goes against is read on the caller's connection.
      look.missing = true;
      return std::unexpected(BooksError::not_found("voucher", voucher.id));
    }
    QV_TRY(large, against_large_sale(look, company, groups, *invoice));
    invoice->against_b2cl = large;
  }
  return std::move(*invoice);
}

}  // namespace

BooksResult<gst::returns::Invoice> return_invoice(Conn& c, const core::company::Company& company,
                                                  std::span<const core::group::Group> groups,
                                                  core::voucher::BaseKind kind, const core::voucher::Voucher& voucher) {
  Lookups look(c);
  return build(look, company, groups, kind, voucher);
}

BooksResult<gst::returns::Invoice> document_invoice(Conn& c, const core::company::Company& company,
                                                    std::span<const core::group::Group> groups,
                                                    core::voucher::BaseKind kind,
                                                    const core::voucher::Voucher& voucher) {
  using core::voucher::BaseKind;
  Lookups look(c);
  QV_TRY(invoice, build(look, company, groups, kind, voucher));
  const auto& d = voucher.draft;
  // The charges beside the party, its side's accounts and the tax ledgers.
  std::vector<gst::returns::Posting> postings;
  postings.reserve(d.entries.size());
  std::optional<core::LedgerId> party = d.party;
  for (const auto& e : d.entries) {
    auto l = look.ledger(e.ledger);
    if (!l) return std::unexpected(broken_reference(voucher, std::move(l.error())));
    if (!party && gst::returns::may_be_party(**l, groups)) party = e.ledger;
    postings.push_back(gst::returns::posting_of(e, **l, groups));
  }
  if (party) invoice.charges = gst::returns::charges(d.entries, postings, *party, kind, invoice.raises_sale);
  // The invoice a note goes against.
  for (const auto& [ledger, name] : invoice.against) {
    QV_TRY(sale, query_one<int64_t>(c, kSaleOfBill, read_int, name, ledger.value()));
    if (!sale) continue;
    QV_TRY(body, current(c, core::VoucherId{*sale}));
    invoice.preceding = gst::returns::Preceding{body.first.number, body.first.draft.date};
    break;
  }
  // The other documents of its kind and year that carry its number.
  if (kind == BaseKind::Sales || kind == BaseKind::CreditNote || invoice.raises_sale) {
    QV_TRY(numbers, year_numbers(c, company, groups, d.date, d.date));
    for (const auto& n : numbers)
      if (n.kind == kind && n.number == invoice.number && n.order != voucher.id.value())
        invoice.same_number.push_back(gst::returns::NumberUse{n.type, n.number, company.fy_containing(n.date)});
  }
  return invoice;
}

BooksResult<std::vector<gst::returns::Invoice>> gst_invoices(Conn& c, core::Date from, core::Date to) {
  QV_TRY(company, storage::company(c));
  QV_TRY(groups, load_groups(c));
  return gst_invoices(c, company, KnownMasters{groups, {}}, from, to);
}

BooksResult<std::vector<gst::returns::Invoice>> gst_invoices(Conn& c, const core::company::Company& company,
                                                             const KnownMasters& known, core::Date from,
                                                             core::Date to) {
  // Only the vouchers that count in the returns are decoded.
  QV_TRY(vouchers, return_vouchers_in(c, from, to));
  Lookups look(c, known);
  std::vector<gst::returns::Invoice> out;
  out.reserve(vouchers.size());
  for (const auto& [v, base] : vouchers) {
    QV_TRY(invoice, build(look, company, known.groups, base, v));
    out.push_back(std::move(invoice));
  }
  return out;
}

BooksResult<engine::reports::ReportModel> gstr1_report(Conn& c, const core::company::Company& company, core::Date from,
                                                       core::Date to) {
  QV_TRY(groups, load_groups(c));
  return gstr1_report(c, company, KnownMasters{groups, {}}, from, to);
}

BooksResult<gst::returns::Gstr1> gstr1_summary(Conn& c, const core::company::Company& company,
                                               const KnownMasters& known, core::Date from, core::Date to) {
  QV_TRY(invoices, gst_invoices(c, company, known, from, to));
  QV_TRY(issued, issued_documents(c, known.groups, from, to));
  gst::returns::Gstr1 s = gst::returns::gstr1(company, invoices);
  s.docs = gst::returns::doc_edges(issued);
  return s;
}

namespace {

// A document issued of voucher `id` at revision `rev`: its number (none:
// read from the revision's body, as the revisions' own query reads it),
// date and status columns.
BooksResult<gst::returns::Issued> issued_of(Conn& c, gst::returns::Issued d, int64_t id, int64_t rev,
                                            std::optional<std::string_view> number, std::string_view date,
                                            std::string_view status) {
  if (number) {
    d.number = *number;
  } else {
    // The number of a later revision whose body does not give it as text.
    QV_TRY(read, query_one<std::string>(
                     c, "SELECT r.body ->> '$.number' FROM voucher_revisions r WHERE r.voucher_id = ?1 AND r.rev = ?2",
                     read_text, id, rev));
    if (read) d.number = std::move(*read);
  }
  auto day = core::Date::parse_iso(date);
  if (!day) return std::unexpected(corrupt_row(core::json::Error{"voucher " + std::to_string(id) + ": date"}));
  d.date = *day;
  d.cancelled = status != "Posted";
  d.order = id;
  return d;
}

// The groups of the ledgers of a Debit Note's entry lines at revision
// `rev`, a column of the documents' queries: their ids joined by commas,
// NULL for a voucher of another kind (`is_note` false).
#define QV_DEBIT_NOTE_GROUPS(is_note, voucher, rev)                 \
  "CASE WHEN " is_note                                              \
  " THEN (SELECT group_concat(l.group_id) FROM voucher_entries e\n" \
  "    JOIN ledgers l ON l.id = e.ledger_id WHERE e.voucher_id = " voucher " AND e.rev = " rev ") END"

// Whether a Debit Note whose entry lines are on ledgers of the groups
// `group_ids` (QV_DEBIT_NOTE_GROUPS) raises a sale, as its invoice says
// (`engine::rules::raises_sale`): an outward document, where one that
// returns a purchase is not.
BooksResult<bool> note_raises_sale(std::string_view group_ids, std::span<const core::group::Group> groups, int64_t id) {
  std::vector<engine::rules::LedgerClass> classes;
  for (std::size_t at = 0; !group_ids.empty() && at <= group_ids.size();) {
    const std::size_t end = std::min(group_ids.find(',', at), group_ids.size());
    int64_t group = 0;
    const auto [ptr, ec] = std::from_chars(group_ids.data() + at, group_ids.data() + end, group);
    if (ec != std::errc() || ptr != group_ids.data() + end)
      return std::unexpected(corrupt_row(core::json::Error{"voucher " + std::to_string(id) + ": ledger group"}));
    classes.push_back(engine::rules::classify(core::GroupId{group}, groups));
    at = end + 1;
  }
  return engine::rules::raises_sale(core::voucher::BaseKind::DebitNote, classes);
}

// A row of the documents issued: the type's name, base kind and numbering
// method, the voucher's sequence number, its number (or NULL), date,
// status, id, revision and a Debit Note's groups (QV_DEBIT_NOTE_GROUPS).
// None for a Debit Note that returns a purchase.
BooksResult<std::optional<gst::returns::Issued>> issued_row(Conn& c, const sql::Stmt& s,
                                                            std::span<const core::group::Group> groups) {
  const int64_t id = s.int64(7);
  gst::returns::Issued d;
  QV_TRY(base, variant_in<core::voucher::BaseKind>("vouchers", id, s.text(1)));
  if (base == core::voucher::BaseKind::DebitNote) {
    QV_TRY(outward, note_raises_sale(s.is_null(9) ? std::string_view() : s.text_view(9), groups, id));
    if (!outward) return std::optional<gst::returns::Issued>{};
  }
  d.type = s.text(0);
  d.kind = base;
  d.by_hand = s.text(2) == "Manual";
  d.seq = s.int64_or_null(3);
  QV_TRY(issued, issued_of(c, std::move(d), id, s.int64(8), s.is_null(4) ? std::nullopt : std::optional(s.text_view(4)),
                           s.text_view(5), s.text_view(6)));
  return std::optional(std::move(issued));
}

}  // namespace

BooksResult<std::vector<gst::returns::Issued>> issued_documents(Conn& c, std::span<const core::group::Group> groups,
                                                                core::Date from, core::Date to) {
  // The number of a first revision is the one it was given, kept in
  // `vouchers`; a later one may carry another (a manual number altered).
  // The kept rows of the current revisions (voucher_rows.hpp) give it
  // without reading the revisions' bodies, and a NULL where the body does
  // not hold it as text.
  constexpr std::string_view kIssuedOfRows =
      "SELECT t.name, t.base, json_extract(t.numbering, '$.method'), v.seq, w.number, w.date, w.status, v.id, w.rev,\n"
      "  " QV_DEBIT_NOTE_GROUPS("t.base = 'DebitNote'", "w.voucher_id", "w.rev") "\n"
      "  FROM voucher_rows w\n"
      "  JOIN vouchers v ON v.id = w.voucher_id\n"
      "  JOIN voucher_types t ON t.id = w.type_id\n"
      "  WHERE w.date BETWEEN ?1 AND ?2 AND t.base IN ('Sales', 'CreditNote', 'DebitNote')\n"
      "  ORDER BY w.date, w.voucher_id";
  constexpr std::string_view kIssued =
      "SELECT t.name, t.base, json_extract(t.numbering, '$.method'), v.seq,\n"
      "  CASE WHEN r.rev = 1 THEN v.number ELSE r.body ->> '$.number' END, r.date, r.status, v.id, r.rev,\n"
      "  " QV_DEBIT_NOTE_GROUPS("t.base = 'DebitNote'", "r.voucher_id", "r.rev") "\n"
      "  FROM voucher_revisions r\n"
      "  JOIN vouchers v ON v.id = r.voucher_id AND v.current_rev = r.rev\n"
      "  JOIN voucher_types t ON t.id = v.type_id\n"
      "  WHERE r.date BETWEEN ?1 AND ?2 AND t.base IN ('Sales', 'CreditNote', 'DebitNote')\n"
      "  ORDER BY r.date, v.id";
  QV_TRY(kept, voucher_rows_kept(c));
  std::vector<gst::returns::Issued> out;
  QV_CHECK(query_each(
      c, kept ? kIssuedOfRows : kIssued,
      [&](const sql::Stmt& s) -> BooksResult<void> {
        QV_TRY(issued, issued_row(c, s, groups));
        if (issued) out.push_back(std::move(*issued));
        return {};
      },
      from.iso(), to.iso()));
  return out;
}

BooksResult<std::vector<gst::returns::DocNumber>> year_numbers(Conn& c, const core::company::Company& company,
                                                               std::span<const core::group::Group> groups,
                                                               core::Date from, core::Date to) {
  const core::Date first = company.fy_containing(from);
  const core::Date last = company.fy_start_of_next(company.fy_containing(to)).add_days(-1);
  QV_TRY(kept, voucher_rows_kept(c));
  std::vector<gst::returns::DocNumber> out;
  if (kept) {
    // The posted documents alone, from the kept rows of the current
    // revisions: what the check reads of issued_documents' rows, the
    // types' names and kinds looked up here.
    std::unordered_map<int64_t, std::pair<std::string, core::voucher::BaseKind>> types;
    QV_CHECK(query_each(c,
                        "SELECT id, name, base FROM voucher_types WHERE base IN ('Sales', 'CreditNote', 'DebitNote')",
                        [&](const sql::Stmt& s) -> BooksResult<void> {
                          const int64_t id = s.int64(0);
                          QV_TRY(base, variant_in<core::voucher::BaseKind>("voucher_types", id, s.text(2)));
                          types.emplace(id, std::pair(s.text(1), base));
                          return {};
                        }));
    constexpr std::string_view kPostedOfRows =
        "SELECT w.type_id, w.number, w.date, w.voucher_id, w.rev,\n"
        "  " QV_DEBIT_NOTE_GROUPS("w.type_id IN (SELECT id FROM voucher_types WHERE base = 'DebitNote')",
                                  "w.voucher_id", "w.rev") "\n"
        "  FROM voucher_rows w\n"
        "  WHERE w.date BETWEEN ?1 AND ?2 AND w.status = 'Posted'\n"
        "    AND w.type_id IN (SELECT id FROM voucher_types WHERE base IN ('Sales', 'CreditNote', 'DebitNote'))\n"
        "  ORDER BY w.date, w.voucher_id";
    QV_CHECK(query_each(
        c, kPostedOfRows,
        [&](const sql::Stmt& s) -> BooksResult<void> {
          const int64_t id = s.int64(3);
          const auto type = types.find(s.int64(0));
          if (type == types.end()) return {};
          const core::voucher::BaseKind base = type->second.second;
          if (base == core::voucher::BaseKind::DebitNote) {
            QV_TRY(outward, note_raises_sale(s.is_null(5) ? std::string_view() : s.text_view(5), groups, id));
            if (!outward) return {};
          }
          gst::returns::Issued d;
          d.type = type->second.first;
          d.kind = base;
          QV_TRY(issued,
                 issued_of(c, std::move(d), id, s.int64(4), s.is_null(1) ? std::nullopt : std::optional(s.text_view(1)),
                           s.text_view(2), "Posted"));
          out.push_back(gst::returns::DocNumber{issued.kind, std::move(issued.type), std::move(issued.number),
                                                issued.date, issued.order});
          return {};
        },
        first.iso(), last.iso()));
    return out;
  }
  QV_TRY(issued, issued_documents(c, groups, first, last));
  out.reserve(issued.size());
  for (auto& d : issued)
    if (!d.cancelled)
      out.push_back(gst::returns::DocNumber{d.kind, std::move(d.type), std::move(d.number), d.date, d.order});
  return out;
}

namespace {

// What a body decoded to: its invoice, the error that stopped it, or the
// voucher itself when it names a master that the caller's lists do not
// hold (built on the caller's thread). Apart from the slot, so that the
// period's places (its revisions of every kind) stay small.
struct Outcome {
  std::optional<gst::returns::Invoice> invoice;
  std::optional<BooksError> error;
  std::optional<core::voucher::Voucher> deferred;
  std::thread::id maker = std::this_thread::get_id();  // the thread that decoded it
};

// A place of the period's order: the revision read there, if any.
struct Slot {
  std::string_view body;  // the text decoded: kept in blocks, or the row's own while it is read
  std::string date;       // the revision's date column, which puts it in a part
  int64_t id = 0, rev = 0;
  core::voucher::BaseKind base = core::voucher::BaseKind::Sales;
  bool read = false;
  std::unique_ptr<Outcome> outcome;  // none: not decoded, or not posted
};

// Texts kept in blocks that stay where they are until they are freed.
class TextBlocks {
 public:
  std::string_view keep(std::string_view text) {
    if (blocks_.empty() || size_ - used_ < text.size()) {
      size_ = std::max<std::size_t>(std::size_t{1} << 20, text.size());
      blocks_.push_back(std::make_unique_for_overwrite<char[]>(size_));
      used_ = 0;
    }
    char* to = blocks_.back().get() + used_;
    if (!text.empty()) std::memcpy(to, text.data(), text.size());
    used_ += text.size();
    return std::string_view(to, text.size());
  }
  std::size_t blocks() const { return blocks_.size(); }
  void free(std::size_t block) { blocks_[block].reset(); }

 private:
  std::vector<std::unique_ptr<char[]>> blocks_;
  std::size_t used_ = 0, size_ = 0;  // of the last block
};

// Decodes a body read and builds its invoice, with the caller's masters alone.
struct Decode {
  const core::company::Company& company;
  const KnownMasters& known;
  std::optional<std::span<const core::inventory::Unit>> units;

  Lookups lookups(Conn& c) const {
    Lookups mine(c, known);
    mine.known_only = true;
    mine.known_units = units;
    return mine;
  }
  void operator()(Slot& slot, Lookups& mine) const {
    auto v = read_return_body(slot.body, slot.id, slot.rev);
    if (!v) {
      slot.outcome = std::make_unique<Outcome>();
      slot.outcome->error = std::move(v.error());
      return;
    }
    if (v->draft.status != core::voucher::Status::Posted) return;
    mine.missing = false;
    auto invoice = build(mine, company, known.groups, slot.base, *v);
    slot.outcome = std::make_unique<Outcome>();
    if (mine.missing) slot.outcome->deferred = std::move(*v);
    else if (!invoice) slot.outcome->error = std::move(invoice.error());
    else slot.outcome->invoice = std::move(*invoice);
  }
};

// The span's Sales, Credit Notes and Debit Notes as the kept rows of the
// current revisions give them (voucher_rows.hpp), read without their
// bodies: the plan of the Posted ones (their places in the period's order,
// the runs of their ids) with each one's base kind, the ledgers of their
// first entry lines (mostly the parties, whose ledgers the invoices read),
// and the documents issued of every status (issued_documents: a Debit Note
// among them when it raises a sale, as `groups` class its ledgers).
struct OutwardPlan {
  CurrentRuns runs;
  std::vector<core::voucher::BaseKind> bases;  // by place
  std::vector<core::LedgerId> first_ledgers;
  std::vector<gst::returns::Issued> issued;
};

BooksResult<std::optional<OutwardPlan>> outward_plan(Conn& c, std::span<const core::group::Group> groups,
                                                     core::Date from, core::Date to) {
  QV_TRY(kept, voucher_rows_kept(c));
  if (!kept) return std::optional<OutwardPlan>{};
  struct Type {
    std::string name;
    core::voucher::BaseKind base = core::voucher::BaseKind::Sales;
    bool by_hand = false;
  };
  std::unordered_map<int64_t, Type> types;
  QV_CHECK(query_each(c,
                      "SELECT id, name, base, json_extract(numbering, '$.method') FROM voucher_types\n"
                      "  WHERE base IN ('Sales', 'CreditNote', 'DebitNote')",
                      [&](const sql::Stmt& s) -> BooksResult<void> {
                        const int64_t id = s.int64(0);
                        QV_TRY(base, variant_in<core::voucher::BaseKind>("voucher_types", id, s.text(2)));
                        types.emplace(id, Type{s.text(1), base, s.text(3) == "Manual"});
                        return {};
                      }));
  OutwardPlan out;
  CurrentRuns& plan = out.runs;
  plan.first = from.iso();
  plan.last = to.iso();
  QV_CHECK(query_each(
      c,
      "SELECT w.voucher_id, w.rev, w.date, w.status, w.type_id, w.first_ledger, w.number, v.seq,\n"
      "  " QV_DEBIT_NOTE_GROUPS(
          "w.type_id IN (SELECT id FROM voucher_types WHERE base = 'DebitNote')", "w.voucher_id",
          "w.rev") "\n"
                   "  FROM voucher_rows w JOIN vouchers v ON v.id = w.voucher_id\n"
                   "  WHERE w.date BETWEEN ?1 AND ?2\n"
                   "    AND w.type_id IN (SELECT id FROM voucher_types WHERE base IN ('Sales', 'CreditNote', 'DebitNote'))\n"
                   "  ORDER BY w.date, w.voucher_id",
      [&](const sql::Stmt& s) -> BooksResult<void> {
        const int64_t id = s.int64(0), rev = s.int64(1);
        const auto type = types.find(s.int64(4));
        if (type == types.end()) return {};
        // Debit Notes are read for those that raise a sale, the documents
        // issued among them.
        bool issued_one = type->second.base != core::voucher::BaseKind::DebitNote;
        if (!issued_one) {
          QV_TRY(outward, note_raises_sale(s.is_null(8) ? std::string_view() : s.text_view(8), groups, id));
          issued_one = outward;
        }
        if (issued_one) {
          gst::returns::Issued d;
          d.type = type->second.name;
          d.kind = type->second.base;
          d.by_hand = type->second.by_hand;
          d.seq = s.int64_or_null(7);
          QV_TRY(issued,
                 issued_of(c, std::move(d), id, rev, s.is_null(6) ? std::nullopt : std::optional(s.text_view(6)),
                           s.text_view(2), s.text_view(3)));
          out.issued.push_back(std::move(issued));
        }
        if (s.text_view(3) != "Posted") return {};
        plan.places.emplace_back(id, static_cast<uint32_t>(plan.revs.size()));
        plan.revs.push_back(rev);
        out.bases.push_back(type->second.base);
        if (!s.is_null(5)) out.first_ledgers.push_back(core::LedgerId{s.int64(5)});
        return {};
      },
      plan.first, plan.last));
  detail::sort_by_id(plan.places);
  (void)detail::for_each_run(plan.places, [&](std::size_t run, std::size_t end) -> BooksResult<void> {
    plan.runs.emplace_back(run, end);
    return {};
  });
  return std::optional<OutwardPlan>(std::move(out));
}
#undef QV_DEBIT_NOTE_GROUPS

// The bodies of a plan's current revisions along the key, the runs' first
// and last ids ?1 and ?2, the period ?3 and ?4: the plan names the
// revisions (read_runs takes those alone), so no other table is read.
constexpr std::string_view kPlannedBodiesSql =
    "SELECT voucher_id, rev, body, date FROM voucher_revisions\n"
    "  WHERE voucher_id BETWEEN ?1 AND ?2 AND date BETWEEN ?3 AND ?4";

// Reads the outward bodies of a slice of the plan on a connection, handing
// each to the sink.
using SliceReader =
    std::function<BooksResult<void>(Conn& conn, std::pair<std::size_t, std::size_t> slice, const ReturnBodySink& each)>;

// The connection's page cache made small while a span is read, and its size
// given back after: the span's pages are read once, and a small cache
// takes its pages again where a large one takes fresh memory for each page.
class SmallCache {
 public:
  static BooksResult<SmallCache> of(Conn& c) {
    QV_TRY(size, query_int(c, "PRAGMA cache_size"));
    QV_CHECK(exec(c, "PRAGMA cache_size = -2048"));
    return SmallCache(c, size);
  }
  SmallCache(SmallCache&& o) noexcept : c_(o.c_), size_(std::exchange(o.size_, std::nullopt)) {}
  SmallCache& operator=(SmallCache&&) = delete;
  ~SmallCache() { (void)give_back(); }
  BooksResult<void> give_back() {
    if (!size_) return {};
    const int64_t size = *std::exchange(size_, std::nullopt);
    QV_CHECK(exec(c_, "PRAGMA cache_size = " + std::to_string(size)));
    return {};
  }

 private:
  SmallCache(Conn& c, int64_t size) : c_(c), size_(size) {}
  Conn& c_;
  std::optional<int64_t> size_;
};

// A revision read: its columns in its slot.
void fill(Slot& slot, int64_t id, int64_t rev, core::voucher::BaseKind base, std::string_view date) {
  slot.id = id;
  slot.rev = rev;
  slot.base = base;
  slot.date.assign(date);
  slot.read = true;
}

// The outward bodies of the plan read on the caller's connection alone: the
// caller's thread reads, keeps each body's text and hands its place to a few
// threads that decode them and build their invoices while the statement
// reads on; when they fall behind, the caller's thread decodes a batch
// between its reads.
BooksResult<void> read_on_one(Conn& c, const CurrentRuns& plan, const SliceReader& read_slice, std::vector<Slot>& at,
                              TextBlocks& texts, const Decode& decode) {
  constexpr std::size_t kBatch = 128;
  struct Queue {
    std::mutex mutex;
    std::condition_variable more;
    std::vector<uint32_t> places;
    std::size_t next = 0;  // the first place of `places` not yet taken
    bool done = false;
    bool out_of_memory = false;
  } queue;
  // The next batch of places handed out, waiting for one when `wait`; false
  // when there is none (and, waiting, the reading is done).
  auto take = [&](std::vector<uint32_t>& batch, bool wait) {
    std::unique_lock lock(queue.mutex);
    auto any = [&] { return queue.next < queue.places.size(); };
    if (wait) queue.more.wait(lock, [&] { return queue.done || any(); });
    if (!any()) return false;
    const std::size_t end = std::min(queue.places.size(), queue.next + kBatch);
    batch.assign(queue.places.begin() + static_cast<std::ptrdiff_t>(queue.next),
                 queue.places.begin() + static_cast<std::ptrdiff_t>(end));
    queue.next = end;
    return true;
  };
  auto work = [&](bool wait) {
    Lookups mine = decode.lookups(c);
    std::vector<uint32_t> batch;
    while (take(batch, wait))
      for (uint32_t place : batch) decode(at[place], mine);
  };
  std::vector<std::thread> pool;
  // The threads are ended and joined whatever way the reading ends.
  struct Joined {
    Queue& queue;
    std::vector<std::thread>& pool;
    ~Joined() {
      {
        std::lock_guard lock(queue.mutex);
        queue.done = true;
      }
      queue.more.notify_all();
      for (auto& t : pool) t.join();
    }
  } joined{queue, pool};
  // A thread the system will not give leaves its share to those started
  // and the caller's, which decodes whatever is left at the end.
  const std::size_t threads = std::clamp<std::size_t>(core::usable_processors(), 2, 8) - 1;
  pool.reserve(threads);
  for (std::size_t k = 0; k < threads; ++k) {
    auto t = core::start_thread([&] {
      try {
        work(true);
      } catch (const std::bad_alloc&) {
        std::lock_guard lock(queue.mutex);
        queue.out_of_memory = true;
      }
    });
    if (!t) break;
    pool.push_back(std::move(*t));
  }
  std::vector<uint32_t> batch, mine_batch;
  Lookups mine = decode.lookups(c);
  QV_CHECK(read_slice(c, {0, plan.runs.size()},
                      [&](uint32_t place, int64_t id, int64_t rev, std::string_view body, core::voucher::BaseKind base,
                          std::string_view date) -> BooksResult<void> {
                        Slot& slot = at[place];
                        fill(slot, id, rev, base, date);
                        slot.body = texts.keep(body);
                        batch.push_back(place);
                        if (batch.size() < kBatch) return {};
                        bool behind = false;
                        {
                          std::lock_guard lock(queue.mutex);
                          queue.places.insert(queue.places.end(), batch.begin(), batch.end());
                          // More than a batch waiting for each thread: the
                          // decoding lags the reading.
                          behind = queue.places.size() - queue.next > kBatch * (pool.size() + 1);
                        }
                        queue.more.notify_one();
                        batch.clear();
                        // The caller's thread then decodes a batch too.
                        if (behind && take(mine_batch, false))
                          for (uint32_t p : mine_batch) decode(at[p], mine);
                        return {};
                      }));
  {
    std::lock_guard lock(queue.mutex);
    queue.places.insert(queue.places.end(), batch.begin(), batch.end());
  }
  queue.more.notify_all();
  // The caller's thread decodes what is left, then the others are joined.
  work(false);
  {
    std::lock_guard lock(queue.mutex);
    queue.done = true;
  }
  queue.more.notify_all();
  for (auto& t : pool) t.join();
  pool.clear();
  if (queue.out_of_memory) throw std::bad_alloc();
  return {};
}

// The same on the caller's connection and the readers beside it, each on a
// thread of its own (read_slices): the plan cut into a few slices for each,
// every thread decoding the bodies of its slices as they come, with
// lookups of its own.
BooksResult<void> read_on_many(Conn& c, std::vector<Conn>& readers, CurrentRuns& plan, const SliceReader& read_slice,
                               std::vector<Slot>& at, const Decode& decode) {
  const auto slices = slices_of(plan, kSlicesEach * (readers.size() + 1));
  std::vector<std::optional<Lookups>> mine(readers.size() + 1);
  return read_slices(c, readers, slices.size(), [&](std::size_t thread, Conn& conn, std::size_t k) {
    if (!mine[thread]) mine[thread].emplace(decode.lookups(conn));
    Lookups& lookups = *mine[thread];
    return read_slice(conn, slices[k],
                      [&](uint32_t place, int64_t id, int64_t rev, std::string_view body, core::voucher::BaseKind base,
                          std::string_view date) -> BooksResult<void> {
                        Slot& slot = at[place];
                        fill(slot, id, rev, base, date);
                        slot.body = body;
                        decode(slot, lookups);
                        slot.body = {};
                        return {};
                      });
  });
}

}  // namespace

BooksResult<std::vector<gst::returns::Gstr1Rows>> gstr1_rows_of_parts(Conn& c, const core::company::Company& company,
                                                                      const KnownMasters& known,
                                                                      std::span<const engine::reports::Period> parts,
                                                                      const OpenReader& open_reader, std::size_t many,
                                                                      std::size_t processors) {
  std::vector<gst::returns::Gstr1Rows> out(parts.size());
  if (parts.empty()) return out;
  for (std::size_t k = 0; k < parts.size(); ++k)
    if (parts[k].from > parts[k].to || (k > 0 && parts[k].from != parts[k - 1].to.add_days(1)))
      return std::unexpected(conflict());
  // The bodies of the parts' span are read in one pass and decoded on a few
  // threads, each invoice kept at its place in the span's order; then each
  // part's invoices go to its rows in that order, the parts on a few
  // threads: what each part's own summary gives.
  const core::Date from = parts.front().from, to = parts.back().to;
  QV_TRY(small, SmallCache::of(c));
  QV_TRY(outward, outward_plan(c, known.groups, from, to));
  std::vector<gst::returns::Issued> issued;
  if (outward) {
    issued = std::move(outward->issued);
  } else {
    QV_TRY(docs, issued_documents(c, known.groups, from, to));
    issued = std::move(docs);
  }
  // The ledgers the invoices name: the caller's, or else those of the first
  // entry lines of the span's vouchers (the others are read as named).
  KnownMasters masters = known;
  std::vector<core::ledger::Ledger> named;
  if (known.ledgers.empty() && outward) {
    QV_TRY(read, load_ledgers_of(c, std::move(outward->first_ledgers)));
    named = std::move(read);
    masters.ledgers = named;
  }
  Lookups look(c, masters);
  if (!look.known_units) {
    QV_TRY(loaded, load_units(c));
    look.units = std::move(loaded);
  }
  const Decode decode{
      company, masters,
      look.known_units ? look.known_units : std::optional(std::span<const core::inventory::Unit>(*look.units))};
  CurrentRuns plan;
  if (outward) {
    plan = std::move(outward->runs);
  } else {
    QV_TRY(planned, plan_current_runs(c, from, to));
    plan = std::move(planned);
  }
  // The kept rows' plan names the outward revisions themselves, with their
  // kinds: their bodies are read alone. Without it, the journal's reading
  // of the returns' bodies keeps them.
  const SliceReader read_slice = [&](Conn& conn, std::pair<std::size_t, std::size_t> slice,
                                     const ReturnBodySink& each) -> BooksResult<void> {
    if (!outward) return each_return_body_in_slice(conn, plan, slice, ReturnKinds::Outward, each);
    return detail::read_runs(conn, plan, slice, kPlannedBodiesSql, nullptr, [&](const sql::Stmt& s, uint32_t place) {
      return each(place, s.int64(0), s.int64(1), s.text_view(2), outward->bases[place], s.text_view(3));
    });
  };
  std::vector<Slot> at(plan.revs.size());
  TextBlocks texts;
  std::vector<Conn> readers = readers_for(open_reader, at.size(), many, processors);
  if (readers.empty()) QV_CHECK(read_on_one(c, plan, read_slice, at, texts, decode));
  else QV_CHECK(read_on_many(c, readers, plan, read_slice, at, decode));
  readers.clear();
  // The vouchers that name ledgers not read yet: those ledgers are read at
  // once, then the vouchers built on a few threads.
  if (!named.empty()) {
    std::vector<Slot*> waiting;
    std::vector<core::LedgerId> more;
    auto wanted = [&](core::LedgerId id) {
      if (!look.known.find(id)) more.push_back(id);
    };
    for (Slot& slot : at) {
      if (!slot.outcome || !slot.outcome->deferred) continue;
      waiting.push_back(&slot);
      const auto& d = slot.outcome->deferred->draft;
      if (d.party) wanted(*d.party);
      for (const auto& e : d.entries) wanted(e.ledger);
    }
    if (!more.empty()) {
      QV_TRY(read, load_ledgers_of(c, std::move(more)));
      named.insert(named.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
      masters.ledgers = named;
      look.known.index(masters.ledgers);
      const std::size_t threads = core::threads_for(waiting.size(), 64);
      core::on_threads(threads, [&](std::size_t slice) {
        Lookups mine = decode.lookups(c);
        for (std::size_t k = slice; k < waiting.size(); k += threads) {
          Outcome& done = *waiting[k]->outcome;
          mine.missing = false;
          auto invoice = build(mine, company, masters.groups, waiting[k]->base, *done.deferred);
          if (mine.missing) continue;
          if (!invoice) done.error = std::move(invoice.error());
          else done.invoice = std::move(*invoice);
          done.deferred.reset();
        }
      });
    }
  }
  QV_CHECK(small.give_back());
  // The places of each part follow one another (part k's from first[k] to
  // first[k + 1]); a voucher naming a master not held is built here, with
  // the masters read as the build reads them one by one.
  std::vector<std::size_t> first(parts.size() + 1, at.size());
  first[0] = 0;
  std::vector<std::string> last_days;
  for (const auto& p : parts) last_days.push_back(p.to.iso());
  std::size_t part = 0;
  for (std::size_t i = 0; i < at.size(); ++i) {
    Slot& slot = at[i];
    if (!slot.read) continue;
    while (part + 1 < parts.size() && slot.date > last_days[part]) first[++part] = i;
    if (!slot.outcome || !slot.outcome->deferred) continue;
    Outcome& done = *slot.outcome;
    auto invoice = build(look, company, masters.groups, slot.base, *done.deferred);
    if (!invoice) done.error = std::move(invoice.error());
    else done.invoice = std::move(*invoice);
    done.deferred.reset();
  }
  // The first failure of the earliest part, in the order of the vouchers'
  // key, ends the build, as it ends the reading of that part alone.
  const Slot* failed = nullptr;
  for (std::size_t k = 0; k < parts.size() && !failed; ++k)
    for (std::size_t i = first[k]; i < first[k + 1]; ++i)
      if (at[i].outcome && at[i].outcome->error && (!failed || at[i].id < failed->id)) failed = &at[i];
  if (failed) return std::unexpected(std::move(*failed->outcome->error));
  // Each part's places cut into pieces of a few thousand, as many as there
  // are threads; each piece's invoices go to rows of their own on a thread,
  // then the pieces of a part are joined in order: the invoices of a piece
  // all come before those of the next, so the joined rows are the part's.
  const std::size_t threads = core::threads_for(at.size(), 2048);
  struct Piece {
    std::size_t part, begin, end;
  };
  std::vector<Piece> pieces;
  for (std::size_t k = 0; k < parts.size(); ++k) {
    const std::size_t size = first[k + 1] - first[k];
    const std::size_t n = std::clamp<std::size_t>(size / 2048, 1, threads);
    for (std::size_t p = 0; p < n; ++p)
      pieces.push_back(Piece{k, first[k] + size * p / n, first[k] + size * (p + 1) / n});
  }
  std::vector<gst::returns::Gstr1Rows> rows(pieces.size());
  const std::size_t folds = std::min(pieces.size(), threads);
  // The invoices are freed afterwards, on the caller's thread: threads
  // freeing what other threads made wait on each other.
  core::on_threads(folds, [&](std::size_t slice) {
    for (std::size_t p = slice; p < pieces.size(); p += folds)
      for (std::size_t i = pieces[p].begin; i < pieces[p].end; ++i)
        if (at[i].outcome && at[i].outcome->invoice)
          gst::returns::add_invoice(rows[p], company, *at[i].outcome->invoice);
  });
  for (std::size_t p = 0; p < pieces.size(); ++p) gst::returns::append(out[pieces[p].part], std::move(rows[p]));
  // Each part's documents issued, which come in date order.
  for (std::size_t k = 0, begin = 0; k < parts.size(); ++k) {
    std::size_t end = begin;
    while (end < issued.size() && issued[end].date <= parts[k].to) ++end;
    out[k].docs = gst::returns::doc_edges(std::span(issued).subspan(begin, end - begin));
    begin = end;
  }
  // The invoices freed on two threads, the caller's freeing what its own
  // thread decoded and the other the rest with the bodies' texts: neither
  // frees into a heap the other frees into.
  const std::thread::id caller = std::this_thread::get_id();
  const std::size_t freers = std::min<std::size_t>(2, threads);
  core::on_threads(freers, [&](std::size_t slice) {
    for (Slot& slot : at)
      if (slot.outcome && (freers == 1 || (slot.outcome->maker == caller) == (slice == 0))) slot.outcome.reset();
    if (freers == 1 || slice == 1)
      for (std::size_t b = 0; b < texts.blocks(); ++b) texts.free(b);
  });
  return out;
}

BooksResult<engine::reports::ReportModel> gstr1_report(Conn& c, const core::company::Company& company,
                                                       const KnownMasters& known, core::Date from, core::Date to) {
  QV_TRY(summary, gstr1_summary(c, company, known, from, to));
  return gst::returns::gstr1_report(company, from, to, summary);
}

BooksResult<engine::reports::ReportModel> gstr3b_report(Conn& c, const core::company::Company& company, core::Date from,
                                                        core::Date to) {
  QV_TRY(groups, load_groups(c));
  return gstr3b_report(c, company, KnownMasters{groups, {}}, from, to);
}

BooksResult<engine::reports::ReportModel> gstr3b_report(Conn& c, const core::company::Company& company,
                                                        const KnownMasters& known, core::Date from, core::Date to) {
  QV_TRY(invoices, gst_invoices(c, company, known, from, to));
  return gst::returns::gstr3b_report(company, from, to, gst::returns::gstr3b(company, invoices));
}

}  // namespace storage
