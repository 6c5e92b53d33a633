#pragma once
// The interchange import: the masters and vouchers of an interchange XML file
// brought into the open company through `Books`.
//
//   auto r = interop::import::import(*books, bytes, "asha");
//   if (r) ok(r->summary());                      // "Imported 12 voucher(s); created 2 groups, ..."
//   else if (auto* p = r.error().problems()) ...  // nothing posted; each problem is "{what}: {why}"
//   else fail(r.error().text());
//
// One run reads the whole file once with the XML reader's checks, gathering
// the elements of the eleven kinds (at any depth, a gathered element not
// searched further) without building the whole tree: master elements are
// kept, of a voucher only its place in the file and its date. It then takes
// the kinds in a fixed order, each referring only to kinds before it:
// units, groups, ledgers, voucher types, stock groups, stock categories,
// godowns, stock items, cost categories, cost centres, vouchers, so a
// voucher finds its masters wherever they stand in the file. A master is
// found by name (trimmed, ASCII case ignored: `same`) and counted as existing,
// or created by its own `Books` create call, so masters stay when the run
// later fails; their commits reach the disk together when the master steps
// end (`Books::commit_syncs`), before any voucher is posted. Each kind's list is read from the books once a run, when a
// step first needs it, and kept up to date with what the run creates
// (interop/known_masters.hpp): masters that another user creates meanwhile
// are not seen, and a creation of the same name is then refused as a
// problem. The import never alters or deletes what was there. Each voucher is read again
// from its place, alone, and becomes a draft; the drafts are posted in one
// `post_vouchers` call at the end, and only when the run recorded no
// problem: they are posted all together or not at all (through a books
// server only when their request fits the server's limit); when the books
// refuse one, the error names it as the file does, with what the run created
// (`ImportError::Refused`). A voucher whose VOUCHERSTATUS (the system's own
// element) is Optional or Cancelled is posted Optional in the batch; the
// Cancelled ones are then cancelled one by one, and one that cannot be stays
// Optional and is named in the summary. Notes record what was left out on
// purpose and never stop a run.
//
// Amounts in the file are negated (a debit negative); the readers turn them back.

#include <cstdint>
#include <expected>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <variant>
#include <vector>

#include "core/decimal.hpp"
#include "core/voucher.hpp"
#include "engine/books.hpp"
#include "interop/known_masters.hpp"
#include "interop/xml.hpp"

namespace interop::import {

using xml::El;
using Elements = std::span<const El* const>;

// What a successful run did.
struct ImportReport {
  std::vector<std::string> notes;           // what was passed over, in order
  std::map<std::string, uint64_t> created;  // noun ("ledgers") to the number created, in byte order
  uint64_t existing = 0;                    // master elements found already in the books
  uint64_t vouchers = 0;                    // vouchers posted
  // What became of the file's opening balance of a ledger that existed, when
  // it differed: "opening of ledger {} taken from the file: {}" or "ledger {}
  // already existed with opening {}; the file has {}", in order.
  std::vector<std::string> openings;
  // Each voucher that the file marks Cancelled and that was posted but could
  // not be cancelled: "{voucher} was imported as Optional, not cancelled: {}".
  std::vector<std::string> not_cancelled;

  // "Imported {} voucher(s); created {}; {} master(s) already existed{}",
  // then "; " and each of `openings` and of `not_cancelled`.
  std::string summary() const;
  // The masters created, as `summary` lists them: "2 groups, 5 ledgers", or
  // "no masters".
  std::string created_text() const;
  // What a failed run left in the books: "created {}; {} master(s) already
  // existed".
  std::string kept_text() const;
};

// Why a run failed.
class ImportError {
 public:
  struct NotInterchange {
    std::string text;
  };
  // The run recorded problems and posted nothing; the masters it created stay.
  struct Problems {
    std::vector<std::string> list;
    ImportReport report;
  };
  struct Books {
    engine::BooksError error;
  };
  // The books refused the vouchers when they were posted, all of them: the
  // one refused ("Sales 3 of 9-Dec-2026"; empty when the refusal names none
  // of them), why, and what the run did before (its masters stay).
  struct Refused {
    std::string voucher;
    std::string reason;
    ImportReport report;
  };
  using Variant = std::variant<NotInterchange, Problems, Books, Refused>;

  ImportError(NotInterchange e) : v_(std::move(e)) {}
  ImportError(Problems e) : v_(std::move(e)) {}
  ImportError(Books e) : v_(std::move(e)) {}
  ImportError(Refused e) : v_(std::move(e)) {}

  const Variant& variant() const { return v_; }
  // The problems of a run that went through but posted nothing; null otherwise.
  const std::vector<std::string>* problems() const {
    auto* p = std::get_if<Problems>(&v_);
    return p ? &p->list : nullptr;
  }
  // The refusal of the posting; null otherwise.
  const Refused* refused() const { return std::get_if<Refused>(&v_); }
  // "not an interchange file: {}"; "{} problem(s):", a line per problem and
  // "Nothing posted; " with `kept_text`; the books error's own text; "No
  // voucher was imported: {voucher}: {reason}; " with `kept_text`.
  std::string text() const;
  // The one line a form shows: of problems "Nothing posted. {} problem(s),
  // first: {}; " with `kept_text`, else `text`.
  std::string brief() const;

 private:
  Variant v_;
};

// One import in progress, handed to every kind's step.
struct Run {
  ImportReport report;
  std::vector<std::string> problems;
  engine::Books& books;
  std::string by;
  KnownMasters known{books};  // the masters of each kind, read once and kept up to date

  void made(std::string_view noun) { ++report.created[std::string(noun)]; }
  void fail(std::string_view what, std::string_view why);
  void fail(std::string_view what, const engine::BooksError& why) { fail(what, why.text()); }
  void note(std::string text) { report.notes.push_back(std::move(text)); }
};

// The eleven tags in the order of their steps.
inline constexpr std::string_view kTags[] = {"UNIT",         "GROUP",         "LEDGER", "VOUCHERTYPE",
                                             "STOCKGROUP",   "STOCKCATEGORY", "GODOWN", "STOCKITEM",
                                             "COSTCATEGORY", "COSTCENTRE",    "VOUCHER"};

// The gathered elements of each tag, in document order.
using ElementMap = std::map<std::string_view, std::vector<const El*>>;

// What may change between runs of the import.
struct ImportOptions {
  // The largest `post_vouchers` request body (interop/post_body.hpp); none
  // for no limit. Vouchers whose request would be larger are refused before
  // posting, with one problem naming the size and the limit.
  std::optional<uint64_t> post_body_limit;
};

// Runs the whole import, with the limit on the posting request that the
// books tell (Books::max_request_bytes: a books server's for its remote
// client), else without a limit.
std::expected<ImportReport, ImportError> import(engine::Books& books, std::string_view xml, std::string_view by);
std::expected<ImportReport, ImportError> import(engine::Books& books, std::string_view xml, std::string_view by,
                                                const ImportOptions& options);

// Adds every element below `root` whose tag is one of kTags to its list; a
// gathered element is not searched further.
void collect(const El& root, ElementMap& map);

// The name comparison of every lookup: both trimmed, ASCII letters without case.
bool same(std::string_view a, std::string_view b);

// Amounts and numbers: commas removed, "_" after a digit passed over, plain or
// scientific notation; empty is 0. Error "{quoted} is not a number".
std::expected<core::Decimal, std::string> num(std::string_view text);
// The number at the head of "30 Days" or "100/Nos": the first piece between
// blanks and "/" read with `num`; no piece is 0.
std::expected<core::Decimal, std::string> lead(std::string_view text);

// The parent named by the PARENT child: none when empty or "primary" (any
// case), else through `group_alias`.
std::optional<std::string> parent_of(const El& el);
// The system's name of a reserved group written another way ("Income (Direct)").
std::string group_alias(std::string_view text);

// The GST state whose name is `same` as `text`, in code order.
std::optional<core::tax_id::StateCode> state_named(std::string_view text);

// The steps. Each returns the error of a list read that stops the run.
engine::BooksResult<void> units(Run& run, Elements els);
engine::BooksResult<void> groups(Run& run, Elements els);
engine::BooksResult<void> ledgers(Run& run, Elements els);
engine::BooksResult<void> voucher_types(Run& run, Elements els);
engine::BooksResult<void> cost_categories(Run& run, Elements els);
engine::BooksResult<void> stock_groups(Run& run, Elements els);
engine::BooksResult<void> stock_categories(Run& run, Elements els);
engine::BooksResult<void> godowns(Run& run, Elements els);
engine::BooksResult<void> cost_centres(Run& run, Elements els);
engine::BooksResult<void> stock_items(Run& run, Elements els);
engine::BooksResult<std::vector<core::voucher::VoucherDraft>> vouchers(Run& run, Elements els);

// The DATE of a voucher element read as "%Y%m%d" (eight digits); none otherwise.
std::optional<core::Date> voucher_date(const El& voucher);

// A draft as the file names it, for the refusal of its posting.
struct DraftName {
  std::string type;    // the voucher type's name as the file writes it
  std::string number;  // the file's voucher number, possibly empty
  core::Date date;
  bool cancel = false;  // posted Optional, to be cancelled once the batch is posted

  // "Sales 3 of 9-Dec-2026" ("Sales of 9-Dec-2026" without a number).
  std::string text() const;
};

// The voucher step one element at a time, as `vouchers` takes them: open it
// with the earliest and latest `voucher_date` of the file's vouchers (the
// vouchers of the books between them are read once, to find those already
// in the books), then read each VOUCHER element in file order.
class VoucherStep {
 public:
  // The error of a list read, which stops the run.
  static engine::BooksResult<VoucherStep> open(Run& run, std::optional<core::Date> from, std::optional<core::Date> to);
  // A draft appended to `drafts`, or a note or a problem in the run.
  void read(const El& voucher, std::vector<core::voucher::VoucherDraft>& drafts);
  // The name of each draft appended, in the same order.
  const std::vector<DraftName>& names() const { return names_; }
  // The vouchers in the books between the dates `open` was given, before
  // anything was posted.
  const std::unordered_set<core::VoucherId>& before() const { return before_; }
  // When some draft's item line carries a note's number, every Delivery and
  // Receipt Note read moves before the other drafts (each keeping its place
  // among its own), so that a note is in the books before the invoices that
  // track it; drafts without a tracking reference keep their order. `names` follow
  // their drafts.
  void notes_first(std::vector<core::voucher::VoucherDraft>& drafts);

 private:
  explicit VoucherStep(Run& run) : run_(&run) {}
  Run* run_;
  const Names<TypeOf>* types_ = nullptr;
  const Names<core::LedgerId>* ledgers_ = nullptr;
  const Names<ItemOf>* items_ = nullptr;
  const Names<core::GodownId>* godowns_ = nullptr;
  const Names<core::CostCentreId>* centres_ = nullptr;
  std::unordered_set<std::string> existing_;  // type, date and number of the books' vouchers
  std::unordered_set<core::VoucherId> before_;
  std::vector<DraftName> names_;
  std::unordered_set<int64_t> note_types_;  // the note types of the vouchers read
};

}  // namespace interop::import
