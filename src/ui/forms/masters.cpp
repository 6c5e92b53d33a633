/*
 * Fills the company and cost centre forms with texts taken from records, and turns submitted texts
 * back into records that are written through a store or the books. Creation and alteration of a
 * company share `company_from`, which starts from a new company or from a copy of the current one.
 * Creation first reserves an empty file, then writes the store into it, and removes the file if
 * that fails. The cost centre callback looks names up in lists fetched on each submit, so its ids
 * match the books at that moment.
 */
#include "ui/forms/masters.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include "core/expected.hpp"
#include "core/tax_id.hpp"
#include "core/text.hpp"
#include "storage/store.hpp"
#include "ui/forms/entry.hpp"
#include "ui/forms/master_support.hpp"
#include "ui/toolkit/today.hpp"

namespace ui::masters {
namespace fs = std::filesystem;
using core::tax_id::StateCode;

// Gives a view, not a copy; callers that keep the text put it into a string of their own.
std::string_view get(const Submission& pairs, std::string_view key) { return core::text::trim(submitted(pairs, key)); }

// ---- company ------------------------------------------------------------------

namespace {

constexpr uint8_t kDefaultState = 27;  // Maharashtra

std::vector<std::string> state_names() {
  std::vector<std::string> names;
  names.reserve(core::tax_id::STATES.size());
  for (const auto& row : core::tax_id::STATES) names.emplace_back(row.name);
  return names;
}

// Searches the same table that fills the state choices, so a name picked from the list maps back
// to its code.
std::optional<StateCode> state_named(std::string_view name) {
  for (const auto& row : core::tax_id::STATES)
    if (row.name == name) return row.code;
  return std::nullopt;
}

// The invoice terms as the form shows them: their lines joined with "; ".
std::string terms_text(std::string_view terms) {
  // A blank line inside the terms is kept as an empty phrase, so "A\n\nB" gives "A; ; B", which
  // `terms_lines` turns into the two lines A and B. A final line break adds nothing, since the
  // loop ends once the rest is empty.
  std::string out;
  bool first = true;
  while (!terms.empty()) {
    const auto end = terms.find('\n');
    std::string_view line = terms.substr(0, end);
    // Terms with CRLF line ends would otherwise carry a stray carriage return into the one-line
    // field.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!first) out += "; ";
    out += line;
    first = false;
    if (end == std::string_view::npos) break;
    terms.remove_prefix(end + 1);
  }
  return out;
}

// The invoice terms typed as phrases separated by ";": one line per non-empty phrase.
std::string terms_lines(std::string_view text) {
  // Blank phrases are dropped before a line break is added, so "A; ;B;" gives "A\nB" with no empty
  // line and no break at the end.
  std::string out;
  while (true) {
    const auto end = text.find(';');
    const std::string_view piece = core::text::trim(text.substr(0, end));
    if (!piece.empty()) {
      if (!out.empty()) out += '\n';
      out += piece;
    }
    if (end == std::string_view::npos) break;
    text.remove_prefix(end + 1);
  }
  return out;
}

// Brings a stored count into the form's choices of 1 to 3: 0 shows as "1" and 7 as "3".
std::string copies_text(uint8_t copies) {
  if (copies == 0) return "1";
  if (copies > 3) return "3";
  return std::to_string(copies);
}

// On failure `key` goes into the error itself, so it has to be a static text, as `fail` asks.
std::expected<core::Date, SubmitError> date_of(const Submission& pairs, std::string_view key) {
  auto d = parse_date(get(pairs, key));
  if (!d) return fail(std::move(d.error()), key);
  return *d;
}

// The next candidate file of a company: "{slug}.ledger" for n = 1, else "{slug}-{n}.ledger".
fs::path candidate(const fs::path& folder, const std::string& stem, uint64_t n) {
  if (n == 1) return folder / (stem + ".ledger");
  return folder / (stem + "-" + std::to_string(n) + ".ledger");
}

std::string stem_of(std::string_view name) {
  std::string stem = core::text::slug(name);
  return stem.empty() ? std::string("company") : stem;
}

// Whether the file system reports an entry at `path` (a failure to look counts as free).
bool taken(const fs::path& path) {
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling symbolic link counts as taken. This
  // agrees with the exclusive open in `reserve_file`, which refuses such a link too.
  const auto status = fs::symlink_status(path, ec);
  if (ec) return false;
  return status.type() != fs::file_type::not_found;
}

// Creates the first free candidate file for `name` exclusively and gives its
// path: a candidate that appears between the look and the creation is
// skipped, so no two creations ever get one file.
std::expected<fs::path, std::string> reserve_file(const fs::path& folder, std::string_view name) {
  const std::string stem = stem_of(name);
  for (uint64_t n = 1;; ++n) {
    fs::path path = candidate(folder, stem, n);
    // This look merely saves a needless open; the exclusive open below decides. When the look
    // itself fails, the name counts as free and the open then reports the real cause, for example
    // a missing folder.
    if (taken(path)) continue;
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    // The descriptor is not needed further: the empty file left on disk is what holds the name.
    if (fd >= 0) {
      ::close(fd);
      return path;
    }
    // Saved at once, because the calls that build the message may change `errno`.
    const int err = errno;
    // Another creation took the name after the look, so the next number is tried; other errors end
    // the loop, as a new number would not cure them.
    if (err == EEXIST) continue;
    return std::unexpected("cannot create " + core::text::quoted(path.string()) + ": " +
                           std::error_code(err, std::generic_category()).message());
  }
}

// Removes a file reserved by `reserve_file` whose company could not be
// written, with the database's side files.
void release_file(const fs::path& path) {
  // Errors are collected here and ignored: side files are often absent, and the caller reports the
  // failure that led here. The main file goes last, so the name stays reserved until its side
  // files have been removed.
  std::error_code ec;
  for (const char* side : {"-wal", "-shm", "-journal"}) fs::remove(fs::path(path.string() + side), ec);
  fs::remove(path, ec);
}

}  // namespace

core::Date fy_start_for(core::Date today) {
  // March 2025 falls in the year that began in April 2024, April 2025 in the one beginning that
  // month.
  const int year = today.month() >= 4 ? today.year() : today.year() - 1;
  return core::Date::from_ymd(year, 4, 1).value_or(today);
}

std::vector<Field> company_fields(const Company* altered) {
  // Built even for an alteration, so that `c` can refer to either company without a copy. The
  // state code is dereferenced unchecked, so `kDefaultState` must be a code that `StateCode::new_`
  // accepts.
  const Company fresh = Company::new_("", *StateCode::new_(kDefaultState), fy_start_for(local_today()).year());
  const Company& c = altered ? *altered : fresh;
  const auto yes_no_of = [](bool on) { return yes_no_text(on); };

  // The keys here must match those read in `company_from`. The scheme's visibility rule looks at
  // the GSTIN text as currently shown, and `company_from` applies the same dependence when it
  // reads the scheme.
  std::vector<Field> fields{
      {.key = "name", .label = "Company name", .kind = Kind::Text{}, .value = c.name},
      {.key = "mailing_name", .label = "Mailing name", .kind = Kind::Text{}, .value = c.mailing_name},
      {.key = "address", .label = "Address", .kind = Kind::Text{}, .value = c.address},
      {.key = "state", .label = "State", .kind = choice_of(state_names()), .value = std::string(c.state.name())},
      {.key = "pincode", .label = "Pincode", .kind = Kind::Text{}, .value = c.pincode},
      {.key = "gstin", .label = "GSTIN", .kind = Kind::Text{}, .value = c.gstin ? c.gstin->str() : ""},
      Field{.key = "gst_scheme",
            .label = "GST scheme",
            .kind = choice_of({"Regular", "Composition"}),
            .value = c.gst_scheme == core::taxes::GstScheme::Composition ? "Composition" : "Regular"}
          .when([](const Shown& shown) { return !core::text::is_blank(shown("gstin")); }),
      {.key = "pan", .label = "PAN", .kind = Kind::Text{}, .value = c.pan ? c.pan->str() : ""},
      {.key = "bill_wise",
       .label = "Maintain bill-wise details",
       .kind = yes_no(),
       .value = yes_no_of(c.features.bill_wise)},
      {.key = "cost_centres",
       .label = "Use cost centres",
       .kind = yes_no(),
       .value = yes_no_of(c.features.cost_centres)},
      {.key = "inventory", .label = "Maintain inventory", .kind = yes_no(), .value = yes_no_of(c.features.inventory)},
      {.key = "fy_start", .label = "Financial year begins", .kind = Kind::Date{}, .value = c.fy_start.display()},
      {.key = "books_from", .label = "Books begin from", .kind = Kind::Date{}, .value = c.books_from.display()},
  };
  // The presence of "print_terms" tells `company_from` to read all three print settings, so these
  // fields have to be added together.
  if (altered) {
    fields.push_back({.key = "print_terms",
                      .label = "Invoice terms (separate with ;)",
                      .kind = Kind::Text{},
                      .value = terms_text(c.print.terms)});
    fields.push_back({.key = "print_bank",
                      .label = "Bank details on invoices",
                      .kind = Kind::Text{},
                      .value = c.print.bank_details});
    fields.push_back({.key = "print_copies",
                      .label = "Invoice copies",
                      .kind = choice_of({"1", "2", "3"}),
                      .value = copies_text(c.print.copies)});
  }
  return fields;
}

std::expected<Company, SubmitError> company_from(const Submission& pairs, const Company* altered) {
  const auto state = state_named(get(pairs, "state"));
  if (!state) return fail("pick a state", "state");
  QV_TRY(fy_start, date_of(pairs, "fy_start"));
  // An empty "books_from" means the books begin with the financial year; a text that is present
  // but unreadable is still an error.
  core::Date books_from = fy_start;
  if (!get(pairs, "books_from").empty()) {
    QV_TRY(typed, date_of(pairs, "books_from"));
    books_from = typed;
  }

  const std::string name(get(pairs, "name"));
  // Working on a copy leaves `altered` untouched when a later check fails, and lets whatever the
  // form does not carry keep its stored value.
  Company c = altered ? *altered : Company::new_(name, *state, fy_start.year());
  c.name = name;
  const std::string_view mailing = get(pairs, "mailing_name");
  c.mailing_name = mailing.empty() ? name : std::string(mailing);
  c.address = get(pairs, "address");
  c.pincode = get(pairs, "pincode");
  c.state = *state;

  // Cleared first, so that emptying the field removes a stored GSTIN; the PAN below works the same
  // way.
  c.gstin.reset();
  if (const auto text = get(pairs, "gstin"); !text.empty()) {
    auto gstin = core::tax_id::Gstin::parse(text);
    if (!gstin) return fail(std::move(gstin.error()), "gstin");
    c.gstin = std::move(*gstin);
  }
  // Composition counts only together with a GSTIN. Without one the scheme becomes Regular,
  // whatever text the hidden field still submits.
  c.gst_scheme = c.gstin && get(pairs, "gst_scheme") == "Composition" ? core::taxes::GstScheme::Composition
                                                                      : core::taxes::GstScheme::Regular;
  c.pan.reset();
  if (const auto text = get(pairs, "pan"); !text.empty()) {
    auto pan = core::tax_id::Pan::parse(text);
    if (!pan) return fail(std::move(pan.error()), "pan");
    c.pan = std::move(*pan);
  }
  c.fy_start = fy_start;
  c.books_from = books_from;
  c.features.bill_wise = get(pairs, "bill_wise") == "Yes";
  c.features.cost_centres = get(pairs, "cost_centres") == "Yes";
  c.features.inventory = get(pairs, "inventory") == "Yes";

  // Tests for the key, not for a non-empty text: terms the user has cleared must overwrite the
  // stored ones, while a form without the field must leave them alone.
  const bool has_print = std::ranges::any_of(pairs, [](const auto& pair) { return pair.first == "print_terms"; });
  if (has_print) {
    c.print.terms = terms_lines(get(pairs, "print_terms"));
    c.print.bank_details = get(pairs, "print_bank");
    // The limit of 255 keeps the cast to `uint8_t` from losing digits. Text that cannot be read,
    // or "300", becomes 1.
    c.print.copies = static_cast<uint8_t>(read_whole(get(pairs, "print_copies"), 255).value_or(1));
  }

  // Runs last, once every field is set, and wraps the error so that it takes the same conversion
  // to a form error as a failure from the books.
  if (auto v = c.validate(); !v) return fail(engine::BooksError(v.error()));
  return c;
}

fs::path unique_path(const fs::path& folder, std::string_view name) {
  // Tries the same names in the same order as `reserve_file` but creates nothing, so the path may
  // be taken by the time the caller uses it.
  const std::string stem = stem_of(name);
  for (uint64_t n = 1;; ++n) {
    fs::path path = candidate(folder, stem, n);
    if (!taken(path)) return path;
  }
}

OnSubmit create_company(fs::path folder, std::string user) {
  return [folder = std::move(folder), user = std::move(user)](const Submission& pairs) -> SubmitResult {
    // The texts are checked before a file is reserved, so a rejected form leaves nothing on disk.
    QV_TRY(company, company_from(pairs, nullptr));
    auto path = reserve_file(folder, company.name);
    if (!path) return fail(std::move(path.error()), std::nullopt);
    // Composed before `company` is moved into the store on the next step.
    const std::string message = "Created " + company.name;
    auto store = storage::Store::create_with(*path, std::move(company), user, std::nullopt);
    if (!store) {
      // Without this, a second submit would find the leftover file and move on to the "-2" name.
      release_file(*path);
      return fail(store.error());
    }
    return SavedKind::Company{.path = std::move(*path), .store = std::move(*store), .message = message};
  };
}

OnSubmit alter_company(std::shared_ptr<engine::Books> books, std::string user) {
  return [books = std::move(books), user = std::move(user)](const Submission& pairs) -> SubmitResult {
    // Read anew on each submit, so settings the form does not show come from the books as they are
    // now, not from when the form was opened.
    auto current = books->company();
    if (!current) return fail(current.error());
    QV_TRY(company, company_from(pairs, &*current));
    if (auto r = books->alter_company(company, user); !r) return fail(r.error());
    return SavedKind::Message{"Company details saved"};
  };
}

// ---- cost categories and cost centres ---------------------------------------------

std::vector<Field> cost_centre_fields(const std::vector<CostCategory>& categories,
                                      const std::vector<CostCentre>& centres, const CostCentre* altered) {
  std::vector<std::string> category_names;
  for (const auto& c : categories) category_names.push_back(c.name);
  // "Primary" stands for having no parent; `save_cost_centre` recognises the same word.
  std::vector<std::string> parents{"Primary"};
  for (const auto& c : centres)
    if (!altered || c.id != altered->id) parents.push_back(c.name);

  // These defaults also serve an altered centre whose category or parent id is not in the lists.
  // With no categories the text stays empty and the save is refused with "pick a category".
  const std::string first_category = categories.empty() ? std::string() : categories.front().name;
  std::string name, category = first_category, parent = "Primary";
  if (altered) {
    name = altered->name;
    if (const auto* found = find_id(categories, altered->category)) category = found->name;
    if (altered->parent)
      if (const auto* found = find_id(centres, *altered->parent)) parent = found->name;
  }
  return {
      {.key = "name", .label = "Name", .kind = Kind::Text{}, .value = std::move(name)},
      {.key = "category",
       .label = "Category",
       .kind = choice_of(std::move(category_names)),
       .value = std::move(category)},
      {.key = "parent", .label = "Under", .kind = choice_of(std::move(parents)), .value = std::move(parent)},
  };
}

OnSubmit save_cost_centre(std::shared_ptr<engine::Books> books, std::string user,
                          std::optional<core::CostCentreId> altered) {
  return [books = std::move(books), user = std::move(user), altered](const Submission& pairs) -> SubmitResult {
    // The lists must outlive the lookups below, which give pointers into them.
    auto categories = books->cost_categories();
    if (!categories) return fail(categories.error());
    auto centres = books->cost_centres();
    if (!centres) return fail(centres.error());

    const auto by_name = [](const auto& record) -> std::string_view { return record.name; };
    const auto* category = find_named(*categories, get(pairs, "category"), by_name);
    if (!category) return fail("pick a category", "category");
    std::optional<core::CostCentreId> parent;
    // Only the exact word "Primary" means no parent. An empty or missing text is looked up like
    // any other name and fails on the field when no centre matches.
    if (const auto text = get(pairs, "parent"); text != "Primary") {
      const auto* found = find_named(*centres, text, by_name);
      if (!found) return fail("pick a cost centre", "parent");
      parent = found->id;
    }

    // One input serves both creation and alteration. The name is not checked here; a refusal by
    // the books becomes the form's error.
    const core::cost::CostCentreInput input{std::string(get(pairs, "name")), category->id, parent};
    if (altered) {
      if (auto r = books->alter_cost_centre(*altered, input, user); !r) return fail(r.error());
    } else if (auto r = books->create_cost_centre(input, user); !r) {
      return fail(r.error());
    }
    return SavedKind::Master{"Cost centre " + core::text::quoted(input.name) + " saved", input.name};
  };
}

OnSubmit save_cost_category(std::shared_ptr<engine::Books> books, std::string user) {
  return [books = std::move(books), user = std::move(user)](const Submission& pairs) -> SubmitResult {
    // Owns its text because the name is used again after the books call, in the confirmation and
    // as the saved name.
    const std::string name(get(pairs, "name"));
    if (auto r = books->create_cost_category(name, user); !r) return fail(r.error());
    return SavedKind::Master{"Cost category " + core::text::quoted(name) + " saved", name};
  };
}

}  // namespace ui::masters
