#include "interop/import.hpp"

#include <algorithm>
#include <array>
#include <deque>

#include "core/tax_id.hpp"
#include "core/text.hpp"
#include "interop/post_body.hpp"
#include "remote/client.hpp"

namespace interop::import {

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

std::string ImportReport::summary() const {
  std::string made;
  for (const auto& [noun, n] : created) {
    if (!made.empty()) made += ", ";
    made += std::to_string(n) + " " + noun;
  }
  if (made.empty()) made = "no masters";
  std::string line = "Imported " + std::to_string(vouchers) + " voucher(s); created " + made + "; " +
                     std::to_string(existing) + " master(s) already existed";
  if (!notes.empty()) line += "; " + std::to_string(notes.size()) + " note(s)";
  for (const std::string& o : openings) line += "; " + o;
  return line;
}

std::string ImportError::text() const {
  if (auto* n = std::get_if<NotInterchange>(&v_)) return "not an interchange file: " + n->text;
  if (auto* p = std::get_if<Problems>(&v_)) {
    std::string out = std::to_string(p->list.size()) + " problem(s):\n";
    for (std::size_t i = 0; i < p->list.size(); ++i) {
      if (i) out += '\n';
      out += p->list[i];
    }
    return out;
  }
  return std::get<Books>(v_).error.text();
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
      {"Income (Direct)", "Direct Incomes"},         {"Income (Indirect)", "Indirect Incomes"},
      {"Expenses (Direct)", "Direct Expenses"},      {"Expenses (Indirect)", "Indirect Expenses"},
      {"Branch/Divisions", "Branch / Divisions"},    {"Misc. Expenses (ASSET)", "Misc. Expenses (Asset)"},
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
  if (dynamic_cast<remote::client::RemoteBooks*>(&books)) options.post_body_limit = kServerBodyLimit;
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
  if (!run.problems.empty()) return std::unexpected(ImportError::Problems{std::move(run.problems)});
  if (!drafts.empty() && options.post_body_limit) {
    const uint64_t size = post_vouchers_body_size(drafts, by);
    if (size > *options.post_body_limit)
      return std::unexpected(ImportError::Problems{
          {"vouchers: posting the " + std::to_string(drafts.size()) + " vouchers takes a request of " +
           std::to_string(size) + " bytes, more than the books server's limit of " +
           std::to_string(*options.post_body_limit) + " bytes; import them in smaller files"}});
  }
  if (!drafts.empty()) {
    auto n = books.post_vouchers(drafts, by);
    if (!n) return std::unexpected(ImportError::Books{n.error()});
    run.report.vouchers = *n;
  }
  return std::move(run.report);
}

}  // namespace interop::import
