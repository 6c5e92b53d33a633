#pragma once
// The four row kinds of the pick lists and the loaders that build them: the
// Chart of Accounts (groups, ledgers, cost centres and stock items in one
// tree), the voucher register, the company files of a folder and the ledger
// choices. Each row kind gives its search text (what the fuzzy filter
// matches) and its drawing (`RowView`).
//
//   auto rows = ui::lists::load_chart(*books);                // or the first BooksError
//   auto files = ui::lists::scan_companies(data_dir / "companies");   // never fails

#include <filesystem>
#include <string>
#include <variant>
#include <vector>

#include "core/date.hpp"
#include "core/ids.hpp"
#include "core/voucher.hpp"
#include "engine/books.hpp"
#include "engine/books_error.hpp"

namespace ui::lists {

// How a row is drawn: indented by 16 pixels per depth level, the name (semibold
// when `strong`), then the detail in smaller muted type; a register row draws
// its `columns` instead.
struct RowView {
  struct Column {
    std::string text;
    int width = 0;  // pixels; 0 takes the remaining width
    bool right = false;
    bool highlight = false;  // in the theme's highlighting colour
  };
  int depth = 0;
  bool strong = false;
  std::string name;
  std::string detail;
  std::vector<Column> columns;
};

using ChartTarget = std::variant<core::GroupId, core::LedgerId, core::CostCentreId, core::StockItemId>;

struct ChartRow {
  ChartTarget target;
  std::string name;
  std::string detail;
  int depth = 0;
};

struct VoucherRow {
  // The voucher the row opens as the list read it: its id, revision, number
  // and narration (an alteration reads it whole by its id). The voucher
  // itself is not kept: a register of a year holds 100,000 rows.
  core::VoucherId id;
  uint32_t rev = 1;
  std::string number;
  std::string narration;
  std::string search;  // "{number} {type} {party} {narration}"
  std::string date;    // "5-Apr-2026"
  std::string voucher_type;
  std::string party;   // the first entry line's ledger, else the voucher's own party
  std::string amount;  // the debit total (without entry lines: the item lines' sum), grouped, no side
  std::string status;  // empty for Posted, else "Optional" or "Cancelled"
};

struct CompanyEntry {
  std::string name;
  std::filesystem::path path;
  std::string detail;
};

struct LedgerChoice {
  std::string name;
  std::string group;
  core::LedgerId id;
};

inline const std::string& search_text(const ChartRow& r) { return r.name; }
inline const std::string& search_text(const VoucherRow& r) { return r.search; }
inline const std::string& search_text(const CompanyEntry& r) { return r.name; }
inline const std::string& search_text(const LedgerChoice& r) { return r.name; }
RowView view(const ChartRow& r);
RowView view(const VoucherRow& r);
RowView view(const CompanyEntry& r);
RowView view(const LedgerChoice& r);

// Groups from the primary ones down (under each group its sub-groups with
// everything under them, then its ledgers), then the cost centres, then the
// stock items.
engine::BooksResult<std::vector<ChartRow>> load_chart(engine::Books& books);
// The vouchers dated from `from` to `to`, newest first (the latest date first
// and, within a date, the one stored last first): from the books' compact
// reading (`voucher_list` with `ledger_names`), or, from books that do not
// offer it (a books server of an earlier build), from the vouchers read whole
// with the ledgers, the same rows either way.
engine::BooksResult<std::vector<VoucherRow>> load_register(engine::Books& books, core::Date from, core::Date to);
// One choice per ledger, in the books' order, with its group's name.
engine::BooksResult<std::vector<LedgerChoice>> ledger_choices(engine::Books& books);

// The company files (extension exactly "ledger") of `folder`, sorted by name
// without case; each file is read without being changed. A Vault file is
// listed under its stem with "Vault · password needed · {file}", a file that
// does not read under its file name with "cannot open: {error}". An
// unreadable folder gives no rows. Companies of one name are told apart by
// their file names: each is listed as "{name} ({file})".
std::vector<CompanyEntry> scan_companies(const std::filesystem::path& folder);

// The name the company `name` of the file `file` is shown by: "{name}
// ({file name})" when another company file of `folder` holds a company of
// that name, else the name alone. The file itself is not read.
std::string company_label(const std::filesystem::path& folder, const std::filesystem::path& file,
                          const std::string& name);

}  // namespace ui::lists
