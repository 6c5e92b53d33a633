#include "ui/lists/rows.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <set>
#include <system_error>

#include "core/money.hpp"
#include "core/text.hpp"
#include "storage/file/peek.hpp"
#include "ui/forms/entry.hpp"
#include "ui/toolkit/fuzzy.hpp"

namespace ui::lists {
namespace {

std::string_view nature_name(core::group::Nature n) {
  switch (n) {
    case core::group::Nature::Asset:
      return "Assets";
    case core::group::Nature::Liability:
      return "Liabilities";
    case core::group::Nature::Income:
      return "Income";
    case core::group::Nature::Expense:
      return "Expenses";
  }
  return "";
}

// The names of records by id, for the rows of a long list: a vector sorted
// by id, searched by halves. The first of two records with one id names it,
// as a search in list order would. The names stay in the records given.
template <class Id>
class Names {
 public:
  template <class Records, class NameOf>
  Names(const Records& records, NameOf&& name_of) {
    names_.reserve(records.size());
    for (const auto& r : records) names_.emplace_back(r.id.value(), &name_of(r));
    std::stable_sort(names_.begin(), names_.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  }
  const std::string& operator[](Id id) const {
    static const std::string none;
    auto it = std::lower_bound(names_.begin(), names_.end(), id.value(),
                               [](const auto& entry, int64_t value) { return entry.first < value; });
    return it != names_.end() && it->first == id.value() ? *it->second : none;
  }

 private:
  std::vector<std::pair<int64_t, const std::string*>> names_;
};

}  // namespace

RowView view(const ChartRow& r) {
  return RowView{r.depth, std::holds_alternative<core::GroupId>(r.target), r.name, r.detail, {}};
}

RowView view(const VoucherRow& r) {
  return RowView{0,
                 false,
                 r.search,
                 {},
                 {{r.date, 100},
                  {r.voucher_type, 130},
                  {r.number, 70},
                  {r.party, 0},
                  {r.status, 80, false, true},
                  {r.amount, 140, true}}};
}

RowView view(const CompanyEntry& r) { return RowView{0, false, r.name, r.detail, {}}; }
RowView view(const LedgerChoice& r) { return RowView{0, false, r.name, r.group, {}}; }

engine::BooksResult<std::vector<ChartRow>> load_chart(engine::Books& books) {
  auto groups = books.groups();
  if (!groups) return std::unexpected(groups.error());
  auto ledgers = books.ledgers();
  if (!ledgers) return std::unexpected(ledgers.error());

  std::vector<ChartRow> out;
  // Children by parent, in list order; the walk keeps its own stack so a deep
  // (or, in a broken file, cyclic) tree cannot exhaust the call stack.
  std::map<int64_t, std::vector<const core::group::Group*>> children;
  std::vector<const core::group::Group*> roots;
  for (const auto& g : *groups) {
    if (g.parent) {
      children[g.parent->value()].push_back(&g);
    } else {
      roots.push_back(&g);
    }
  }
  std::map<int64_t, std::vector<const core::ledger::Ledger*>> ledgers_of;
  for (const auto& l : *ledgers) ledgers_of[l.input.group.value()].push_back(&l);

  struct Frame {
    const core::group::Group* group;
    int depth;
    bool expanded;
  };
  std::vector<Frame> stack;
  std::set<int64_t> seen;
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back({*it, 0, false});
  while (!stack.empty()) {
    Frame f = stack.back();
    stack.pop_back();
    const int64_t id = f.group->id.value();
    if (f.expanded) {  // after the sub-groups: the group's own ledgers
      for (const auto* l : ledgers_of[id]) {
        out.push_back({l->id, l->input.name, format_amount(l->input.opening), f.depth + 1});
      }
      continue;
    }
    if (!seen.insert(id).second) continue;
    out.push_back({f.group->id, f.group->name,
                   f.group->parent ? std::string() : std::string(nature_name(f.group->nature)), f.depth});
    stack.push_back({f.group, f.depth, true});
    const auto& subs = children[id];
    for (auto it = subs.rbegin(); it != subs.rend(); ++it) stack.push_back({*it, f.depth + 1, false});
  }

  auto categories = books.cost_categories();
  if (!categories) return std::unexpected(categories.error());
  auto centres = books.cost_centres();
  if (!centres) return std::unexpected(centres.error());
  const Names<core::CostCategoryId> category_names(*categories,
                                                   [](const auto& k) -> const std::string& { return k.name; });
  for (const auto& c : *centres) out.push_back({c.id, c.name, "Cost centre \u00b7 " + category_names[c.category], 0});
  auto units = books.units();
  if (!units) return std::unexpected(units.error());
  auto items = books.stock_items();
  if (!items) return std::unexpected(items.error());
  const Names<core::UnitId> unit_names(*units, [](const auto& u) -> const std::string& { return u.input.symbol; });
  for (const auto& item : *items)
    out.push_back({item.id, item.input.name, "Stock item \u00b7 " + unit_names[item.input.unit], 0});
  return out;
}

namespace {

// Fills a register row, made in place, from a listed voucher; `before` is the
// row made just before, of a voucher dated `before_date` (the list comes by
// date, so it mostly has the date).
void fill_register_row(VoucherRow& row, engine::ListedVoucher&& v, const Names<core::VoucherTypeId>& types,
                       const Names<core::LedgerId>& ledgers, const VoucherRow* before, core::Date before_date) {
  row.voucher_type = types[v.voucher_type];
  // A voucher without entry lines names its party in the voucher itself.
  if (v.first_ledger) row.party = ledgers[*v.first_ledger];
  else if (v.party) row.party = ledgers[*v.party];
  row.amount = core::money::fmt_inr_paise(v.debit);
  row.status = v.status == core::voucher::Status::Posted     ? ""
               : v.status == core::voucher::Status::Optional ? "Optional"
                                                             : "Cancelled";
  row.date = before && before_date == v.date ? before->date : v.date.display();
  row.search.reserve(v.number.size() + row.voucher_type.size() + row.party.size() + v.narration.size() + 3);
  row.search.append(v.number).append(" ").append(row.voucher_type).append(" ").append(row.party).append(" ");
  row.search.append(v.narration);
  row.id = v.id;
  row.rev = v.rev;
  row.number = std::move(v.number);
  row.narration = std::move(v.narration);
}

// The register's rows of the listed vouchers, named with `types` and `ledgers`.
std::vector<VoucherRow> register_rows(std::vector<engine::ListedVoucher>&& listed,
                                      const std::vector<core::voucher::VoucherType>& types,
                                      const std::vector<core::ledger::Ledger>& ledgers) {
  const Names<core::VoucherTypeId> type_names(types, [](const auto& t) -> const std::string& { return t.name; });
  const Names<core::LedgerId> ledger_names(ledgers, [](const auto& l) -> const std::string& { return l.input.name; });
  // The list comes oldest first and is shown newest first; each row is made
  // where it stays.
  std::vector<VoucherRow> out;
  out.reserve(listed.size());
  core::Date before_date;
  for (auto it = listed.rbegin(); it != listed.rend(); ++it) {
    VoucherRow& row = out.emplace_back();
    const core::Date date = it->date;
    fill_register_row(row, std::move(*it), type_names, ledger_names, out.size() > 1 ? &out[out.size() - 2] : nullptr,
                      before_date);
    before_date = date;
  }
  return out;
}

}  // namespace

engine::BooksResult<std::vector<VoucherRow>> load_register(engine::Books& books, core::Date from, core::Date to) {
  auto types = books.voucher_types();
  if (!types) return std::unexpected(types.error());
  auto listed = books.voucher_list(from, to);
  if (!listed && engine::is_not_offered(listed.error())) {
    auto ledgers = books.ledgers();
    if (!ledgers) return std::unexpected(ledgers.error());
    auto vouchers = books.vouchers_between(from, to);
    if (!vouchers) return std::unexpected(vouchers.error());
    std::vector<engine::ListedVoucher> made;
    made.reserve(vouchers->size());
    for (const auto& v : *vouchers) made.push_back(engine::listed(v));
    return register_rows(std::move(made), *types, *ledgers);
  }
  if (!listed) return std::unexpected(listed.error());
  // The rows name ledgers only: their names are all that is read.
  auto ledgers = books.ledger_names();
  if (!ledgers) return std::unexpected(ledgers.error());
  return register_rows(std::move(*listed), *types, *ledgers);
}

engine::BooksResult<std::vector<LedgerChoice>> ledger_choices(engine::Books& books) {
  auto groups = books.groups();
  if (!groups) return std::unexpected(groups.error());
  auto ledgers = books.ledgers();
  if (!ledgers) return std::unexpected(ledgers.error());
  const Names<core::GroupId> group_names(*groups, [](const auto& g) -> const std::string& { return g.name; });
  std::vector<LedgerChoice> out;
  out.reserve(ledgers->size());
  for (const auto& l : *ledgers) out.push_back({l.input.name, group_names[l.input.group], l.id});
  return out;
}

namespace {

// The company files of `folder` as they read, each under its company's name,
// leaving out `skip`.
std::vector<CompanyEntry> company_files(const std::filesystem::path& folder,
                                        const std::optional<std::filesystem::path>& skip = std::nullopt) {
  std::vector<CompanyEntry> out;
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return out;
  for (const std::filesystem::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    const std::filesystem::path path = it->path();
    if (path.extension() != ".ledger") continue;
    const std::string file = core::text::lossy_utf8(path.filename().string());
    std::error_code same_ec;
    if (skip && std::filesystem::equivalent(path, *skip, same_ec)) continue;
    // Read-only: the file is neither created, migrated nor switched to another journal mode.
    const auto company = storage::peek_company(path, std::nullopt);
    if (company) {
      out.push_back({company->name, path,
                     std::string(company->state.name()) + " \u00b7 books from " + company->books_from.display() +
                         " \u00b7 " + file});
    } else if (company.error().is<engine::BooksError::Locked>()) {
      std::string stem = file;
      while (stem.ends_with(".ledger")) stem.resize(stem.size() - 7);
      out.push_back({stem, path, "Vault \u00b7 password needed \u00b7 " + file});
    } else {
      out.push_back({file, path, "cannot open: " + company.error().text()});
    }
  }
  return out;
}

std::string with_file(const std::string& name, const std::filesystem::path& file) {
  return name + " (" + core::text::lossy_utf8(file.filename().string()) + ")";
}

}  // namespace

std::string company_label(const std::filesystem::path& folder, const std::filesystem::path& file,
                          const std::string& name) {
  for (const CompanyEntry& other : company_files(folder, file))
    if (other.name == name) return with_file(name, file);
  return name;
}

std::vector<CompanyEntry> scan_companies(const std::filesystem::path& folder) {
  std::vector<CompanyEntry> out = company_files(folder);
  std::map<std::string, std::size_t> uses;
  for (const CompanyEntry& e : out) ++uses[e.name];
  for (CompanyEntry& e : out) {
    if (uses[e.name] < 2) continue;
    e.name = with_file(e.name, e.path);
    // The file is named once, beside the name.
    const std::string file = " \u00b7 " + core::text::lossy_utf8(e.path.filename().string());
    if (e.detail.ends_with(file)) e.detail.resize(e.detail.size() - file.size());
  }
  // By the name lower-cased as the filter does it (so "école" and "École" sort together).
  std::vector<std::pair<std::string, std::size_t>> keys;
  keys.reserve(out.size());
  for (std::size_t i = 0; i < out.size(); ++i) keys.emplace_back(fuzzy::lower(out[i].name), i);
  std::stable_sort(keys.begin(), keys.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<CompanyEntry> sorted;
  sorted.reserve(out.size());
  for (const auto& [key, i] : keys) sorted.push_back(std::move(out[i]));
  return sorted;
}

}  // namespace ui::lists
