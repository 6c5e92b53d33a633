#include "interop/import.hpp"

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
  for (const auto& row : core::tax_id::STATES)
    if (same(row.name, text)) return row.code;
  return std::nullopt;
}

std::expected<ImportReport, ImportError> import(engine::Books& books, std::string_view bytes, std::string_view by) {
  ImportOptions options;
  if (dynamic_cast<remote::client::RemoteBooks*>(&books)) options.post_body_limit = kServerBodyLimit;
  return import(books, bytes, by, options);
}

std::expected<ImportReport, ImportError> import(engine::Books& books, std::string_view bytes, std::string_view by,
                                                const ImportOptions& options) {
  auto root = xml::parse(bytes);
  if (!root) return std::unexpected(ImportError::NotInterchange{root.error()});
  if (root->name != "ENVELOPE")
    return std::unexpected(
        ImportError::NotInterchange{"the top element is <" + root->name + ">, not <ENVELOPE>"});
  ElementMap map;
  collect(*root, map);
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
  for (const auto& [tag, step] : kSteps) {
    if (auto r = step(run, of(tag)); !r) return std::unexpected(ImportError::Books{r.error()});
  }
  auto drafts = vouchers(run, of("VOUCHER"));
  if (!drafts) return std::unexpected(ImportError::Books{drafts.error()});
  if (!run.problems.empty()) return std::unexpected(ImportError::Problems{std::move(run.problems)});
  if (!drafts->empty() && options.post_body_limit) {
    const uint64_t size = post_vouchers_body_size(*drafts, by);
    if (size > *options.post_body_limit)
      return std::unexpected(ImportError::Problems{
          {"vouchers: posting the " + std::to_string(drafts->size()) + " vouchers takes a request of " +
           std::to_string(size) + " bytes, more than the books server's limit of " +
           std::to_string(*options.post_body_limit) + " bytes; import them in smaller files"}});
  }
  if (!drafts->empty()) {
    auto n = books.post_vouchers(*drafts, by);
    if (!n) return std::unexpected(ImportError::Books{n.error()});
    run.report.vouchers = *n;
  }
  return std::move(run.report);
}

}  // namespace interop::import
