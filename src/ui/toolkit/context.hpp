#pragma once
// Key contexts: the names that widgets carry so that key bindings apply only
// inside them, and the context expressions of the key maps ("Chart",
// "MasterForm > Input").
//
// The context path of a key is the list of names met from the focused widget
// up its parent chain, root first ("Workspace > VoucherEntry > AllocForm >
// Input"). An expression "A > B" matches at the deepest position carrying B
// that has an earlier position carrying A, so a sub-form nested in an entry
// screen still reaches the entry screen's bindings.

#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

class QWidget;

namespace ui::context {

inline constexpr std::string_view kWorkspace = "Workspace";
inline constexpr std::string_view kHomeMenu = "HomeMenu";
inline constexpr std::string_view kCompanyList = "CompanyList";
inline constexpr std::string_view kChart = "Chart";
inline constexpr std::string_view kRegister = "Register";
inline constexpr std::string_view kMasterForm = "MasterForm";
inline constexpr std::string_view kVoucherEntry = "VoucherEntry";
inline constexpr std::string_view kAllocForm = "AllocForm";
inline constexpr std::string_view kReport = "Report";
inline constexpr std::string_view kInput = "Input";          // every input cell
inline constexpr std::string_view kDataTable = "DataTable";  // the report table
inline constexpr std::string_view kList = "List";            // the pick lists

// Gives `widget` the context `name` (one per widget; a later call replaces it).
void set(QWidget* widget, std::string_view name);
// The context `widget` carries, or the empty text.
std::string of(const QWidget* widget);
// The context names from the root of `focus`'s parent chain down to `focus`.
std::vector<std::string> path(const QWidget* focus);

// A context expression: one name, or an outer and an inner name joined by " > ".
struct Expr {
  std::optional<std::string> outer;
  std::string inner;

  // A name is one or more ASCII letters, digits or "_". Fails with nothing.
  static std::optional<Expr> parse(std::string_view text);
  std::string text() const;

  // The 1-based position in `path` where this expression matches deepest, or
  // none when it does not match.
  std::optional<std::size_t> match_depth(const std::vector<std::string>& path) const;
};

}  // namespace ui::context
