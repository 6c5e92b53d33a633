#include "interop/import.hpp"

#include <algorithm>
#include <array>
#include <deque>

#include "core/tax_id.hpp"
#include "core/text.hpp"
#include "interop/post_body.hpp"

namespace interop::import {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// The refusal of a batch that the books would not post. The books name the
// draft they refused by its place in the batch, its typed number and its ISO
// date ("voucher 6 3 dated 2026-12-09: {reason}"); that draft is named here
// as the file names it. A refusal in another form is kept whole as the reason.
ImportError::Refused refusal(const engine::BooksError& error, std::span<const core::voucher::VoucherDraft> drafts,
                             std::span<const DraftName> names, ImportReport report) {
  const std::string text = error.text();
  constexpr std::string_view kLead = "voucher ";
  if (text.starts_with(kLead)) {
    std::size_t end = kLead.size();
    uint64_t place = 0;
    while (end < text.size() && is_digit(text[end]) && place < drafts.size())
      place = place * 10 + static_cast<uint64_t>(text[end++] - '0');
    if (place >= 1 && place <= drafts.size() && place <= names.size()) {
      const auto& d = drafts[place - 1];
      const std::string head = std::string(kLead) + std::to_string(place) + " " + d.manual_number.value_or("") +
                               " dated " + d.date.iso() + ": ";
      if (text.starts_with(head)) return {names[place - 1].text(), text.substr(head.size()), std::move(report)};
    }
  }
  return {"", text, std::move(report)};
}

// Cancels the drafts that the file marks Cancelled, posted Optional in the
// batch. The batch's vouchers are those new in the books between the file's
// dates: a run of them in the order of their ids, one per draft, of its type
// and date. What could not be cancelled stays Optional and is said in the report.
void cancel_marked(engine::Books& books, std::span<const core::voucher::VoucherDraft> drafts, const VoucherStep& step,
                   core::Date from, core::Date to, std::string_view by, ImportReport& report) {
  const auto& names = step.names();
  auto stays = [&](std::size_t i, std::string_view why) {
    report.not_cancelled.push_back(names[i].text() + " was imported as Optional, not cancelled: " + std::string(why));
  };
  auto each_marked = [&](auto&& f) {
    for (std::size_t i = 0; i < drafts.size() && i < names.size(); ++i)
      if (names[i].cancel) f(i);
  };
  auto in_books = books.vouchers_between(from, to);
  if (!in_books) return each_marked([&](std::size_t i) { stays(i, in_books.error().text()); });
  std::vector<const core::voucher::Voucher*> fresh;
  for (const auto& v : *in_books)
    if (!step.before().contains(v.id)) fresh.push_back(&v);
  std::ranges::sort(fresh, {}, [](const core::voucher::Voucher* v) { return v->id; });
  auto fits = [&](std::size_t at) {
    for (std::size_t i = 0; i < drafts.size(); ++i) {
      const auto& d = fresh[at + i]->draft;
      if (d.voucher_type != drafts[i].voucher_type || d.date != drafts[i].date || d.status != drafts[i].status)
        return false;
    }
    return true;
  };
  std::optional<std::size_t> start;
  for (std::size_t at = 0; !start && at + drafts.size() <= fresh.size(); ++at)
    if (fits(at)) start = at;
  if (!start) return each_marked([&](std::size_t i) { stays(i, "not found in the books after posting"); });
  each_marked([&](std::size_t i) {
    if (auto done = books.cancel_voucher(fresh[*start + i]->id, by); !done) stays(i, done.error().text());
  });
}

}  // namespace

std::string ImportReport::created_text() const {
  std::string made;
  for (const auto& [noun, n] : created) {
    if (!made.empty()) made += ", ";
    made += std::to_string(n) + " " + noun;
  }
  if (made.empty()) made = "no masters";
  return made;
}

std::string ImportReport::kept_text() const {
  return "created " + created_text() + "; " + std::to_string(existing) + " master(s) already existed";
}

std::string ImportReport::summary() const {
  std::string line = "Imported " + std::to_string(vouchers) + " voucher(s); created " + created_text() + "; " +
                     std::to_string(existing) + " master(s) already existed";
  if (!notes.empty()) line += "; " + std::to_string(notes.size()) + " note(s)";
  for (const std::string& o : openings) line += "; " + o;
  for (const std::string& c : not_cancelled) line += "; " + c;
  return line;
}

std::string ImportError::text() const {
  if (auto* n = std::get_if<NotInterchange>(&v_)) return "not an interchange file: " + n->text;
  if (auto* p = std::get_if<Problems>(&v_)) {
    std::string out = std::to_string(p->list.size()) + " problem(s):\n";
    for (const std::string& problem : p->list) out += problem + '\n';
    return out + "Nothing posted; " + p->report.kept_text();
  }
  if (auto* r = std::get_if<Refused>(&v_)) {
    std::string out = "No voucher was imported: ";
    if (!r->voucher.empty()) out += r->voucher + ": ";
    return out + r->reason + "; " + r->report.kept_text();
  }
  return std::get<Books>(v_).error.text();
}

std::string ImportError::brief() const {
  const auto* p = std::get_if<Problems>(&v_);
  if (!p || p->list.empty()) return text();
  return "Nothing posted. " + std::to_string(p->list.size()) + " problem(s), first: " + p->list.front() + "; " +
         p->report.kept_text();
}

void Run::fail(std::string_view what, std::string_view why) {
  std::string p(what);
  p += ": ";
  p += why;
  problems.push_back(std::move(p));
}

void collect(const El& root, ElementMap& map) {
  for (const auto& kid : root.children) {
    bool taken = false;
    for (auto tag : kTags) {
      if (kid.name == tag) {
        map[tag].push_back(&kid);
        taken = true;
        break;
      }
    }
    if (!taken) collect(kid, map);  // depth is bounded by the reader
  }
}

bool same(std::string_view a, std::string_view b) {
  return core::text::eq_ignore_ascii_case(core::text::trim(a), core::text::trim(b));
}

std::expected<core::Decimal, std::string> num(std::string_view text) {
  std::string_view t = core::text::trim(text);
  if (std::ranges::none_of(t, [](char c) { return c == ',' || c == '_'; })) {
    // Nothing to remove: read as it stands.
    if (t.empty()) return core::Decimal();
    auto d = core::Decimal::parse(t);
    if (!d) return std::unexpected(core::text::quoted(text) + " is not a number");
    return *d;
  }
  std::string s;
  s.reserve(t.size());
  for (char c : t) {
    if (c == ',') continue;
    if (c == '_' && !s.empty() && is_digit(s.back())) continue;
    s += c;
  }
  if (s.empty()) return core::Decimal();
  auto d = core::Decimal::parse(s);
  if (!d) return std::unexpected(core::text::quoted(text) + " is not a number");
  return *d;
}

std::expected<core::Decimal, std::string> lead(std::string_view text) {
  std::string_view t = core::text::trim(text);
  std::size_t pos = 0;
  while (pos < t.size()) {
    auto end = t.find_first_of("/ ", pos);
    if (end == std::string_view::npos) end = t.size();
    if (end > pos) return num(t.substr(pos, end - pos));
    pos = end + 1;
  }
  return core::Decimal();
}

std::string group_alias(std::string_view text) {
  static constexpr std::pair<std::string_view, std::string_view> kAliases[] = {
      {"Income (Direct)", "Direct Incomes"},      {"Income (Indirect)", "Indirect Incomes"},
      {"Expenses (Direct)", "Direct Expenses"},   {"Expenses (Indirect)", "Indirect Expenses"},
      {"Branch/Divisions", "Branch / Divisions"}, {"Misc. Expenses (ASSET)", "Misc. Expenses (Asset)"},
  };
  std::string_view t = core::text::trim(text);
  for (const auto& [from, to] : kAliases)
    if (t == from) return std::string(to);
  return std::string(text);
}

std::optional<std::string> parent_of(const El& el) {
  std::string p = el.val("PARENT");
  if (p.empty() || core::text::eq_ignore_ascii_case(p, "primary")) return std::nullopt;
  return group_alias(p);
}

std::optional<core::tax_id::StateCode> state_named(std::string_view text) {
  using core::tax_id::STATES;
  // Both sides trimmed as `same` trims them: the states' names once for all.
  static const auto names = [] {
    std::array<std::string_view, STATES.size()> n{};
    for (std::size_t i = 0; i < STATES.size(); ++i) n[i] = core::text::trim(STATES[i].name);
    return n;
  }();
  const std::string_view t = core::text::trim(text);
  for (std::size_t i = 0; i < STATES.size(); ++i)
    if (core::text::eq_ignore_ascii_case(names[i], t)) return STATES[i].code;
  return std::nullopt;
}

std::expected<ImportReport, ImportError> import(engine::Books& books, std::string_view bytes, std::string_view by) {
  ImportOptions options;
  options.post_body_limit = books.max_request_bytes();
  return import(books, bytes, by, options);
}

// The run reads the file twice and never holds its whole tree. The first
// reading checks the whole document (its failure is the reader's message, as
// one reading of the whole tree gives it) and keeps the gathered master
// elements and, of each gathered voucher (read shallow, without the
// elements below its children), only where it lies in the text and its date. After the masters' steps each voucher is read again alone and
// made a draft, so that what is held at once is the masters' elements, one
// voucher's element and the drafts.
std::expected<ImportReport, ImportError> import(engine::Books& books, std::string_view bytes, std::string_view by,
                                                const ImportOptions& options) {
  auto decoded = xml::decode_once(bytes);
  if (!decoded) return std::unexpected(ImportError::NotInterchange{decoded.error()});
  const std::string_view text = decoded->text();

  struct Place {
    std::size_t begin, end;
  };
  std::deque<El> masters;  // the gathered master elements, which the map points into
  ElementMap map;
  std::vector<Place> places;  // the gathered vouchers
  std::optional<core::Date> from, to;
  std::size_t top = 0;
  auto take = [&](El&& el, std::size_t begin, std::size_t end, std::size_t in_top) {
    if (in_top != top) {  // only the last top-level element is the document's
      masters.clear();
      map.clear();
      places.clear();
      from = to = std::nullopt;
      top = in_top;
    }
    if (el.name == "VOUCHER") {
      places.push_back({begin, end});
      if (auto d = voucher_date(el)) {
        if (!from || *d < *from) from = *d;
        if (!to || *d > *to) to = *d;
      }
      return;
    }
    for (auto tag : kTags) {
      if (el.name != tag) continue;
      masters.push_back(std::move(el));
      map[tag].push_back(&masters.back());
      break;
    }
  };
  static constexpr std::string_view kShallow[] = {"VOUCHER"};  // only its DATE is looked at in this reading
  auto root = xml::gather(text, kTags, take, kShallow);
  if (!root) return std::unexpected(ImportError::NotInterchange{root.error()});
  if (*root != "ENVELOPE")
    return std::unexpected(ImportError::NotInterchange{"the top element is <" + *root + ">, not <ENVELOPE>"});
  auto of = [&](std::string_view tag) -> Elements {
    auto it = map.find(tag);
    return it == map.end() ? Elements{} : Elements(it->second);
  };

  Run run{{}, {}, books, std::string(by)};
  using Step = engine::BooksResult<void> (*)(Run&, Elements);
  static constexpr std::pair<std::string_view, Step> kSteps[] = {
      {"UNIT", units},
      {"GROUP", groups},
      {"LEDGER", ledgers},
      {"VOUCHERTYPE", voucher_types},
      {"STOCKGROUP", stock_groups},
      {"STOCKCATEGORY", stock_categories},
      {"GODOWN", godowns},
      {"STOCKITEM", stock_items},
      {"COSTCATEGORY", cost_categories},
      {"COSTCENTRE", cost_centres},
  };
  // Thousands of masters, each its own transaction, reach the disk together
  // once their steps end, whatever their outcome, before any voucher is posted.
  using Syncs = engine::Books::CommitSyncs;
  if (auto d = books.commit_syncs(Syncs::Deferred); !d) return std::unexpected(ImportError::Books{d.error()});
  struct EachCommitAgain {  // also when a step ends the run
    engine::Books& books;
    bool done = false;
    engine::BooksResult<void> now() {
      done = true;
      return books.commit_syncs(Syncs::EachCommit);
    }
    ~EachCommitAgain() {
      if (!done) (void)books.commit_syncs(Syncs::EachCommit);
    }
  } synced{books};
  for (const auto& [tag, step] : kSteps) {
    if (auto r = step(run, of(tag)); !r) return std::unexpected(ImportError::Books{r.error()});
  }
  if (auto s = synced.now(); !s) return std::unexpected(ImportError::Books{s.error()});
  masters.clear();
  map.clear();

  auto step = VoucherStep::open(run, from, to);
  if (!step) return std::unexpected(ImportError::Books{step.error()});
  std::vector<core::voucher::VoucherDraft> drafts;
  drafts.reserve(places.size());
  for (const Place& p : places) {
    auto el = xml::element(text, p.begin, p.end);
    if (!el) return std::unexpected(ImportError::NotInterchange{el.error()});  // read once already: cannot fail
    step->read(*el, drafts);
  }
  step->notes_first(drafts);
  places = {};
  if (!run.problems.empty())
    return std::unexpected(ImportError::Problems{std::move(run.problems), std::move(run.report)});
  if (!drafts.empty() && options.post_body_limit) {
    const uint64_t size = post_vouchers_body_size(drafts, by);
    if (size > *options.post_body_limit)
      return std::unexpected(ImportError::Problems{
          {"vouchers: posting the " + std::to_string(drafts.size()) + " vouchers takes a request of " +
           std::to_string(size) + " bytes, more than the books server's limit of " +
           std::to_string(*options.post_body_limit) + " bytes; import them in smaller files"},
          std::move(run.report)});
  }
  if (!drafts.empty()) {
    auto n = books.post_vouchers(drafts, by);
    if (!n) {
      // A failing disk or connection is no refusal of a voucher.
      if (n.error().is<engine::BooksError::Storage>() || n.error().is<engine::BooksError::Locked>())
        return std::unexpected(ImportError::Books{n.error()});
      return std::unexpected(refusal(n.error(), drafts, step->names(), std::move(run.report)));
    }
    run.report.vouchers = *n;
    if (from && to && std::ranges::any_of(step->names(), &DraftName::cancel))
      cancel_marked(books, drafts, *step, *from, *to, by, run.report);
  }
  return std::move(run.report);
}

}  // namespace interop::import
