#pragma once
// The workspace's frame and its keyboard ways to every command: the header
// (product, company, financial year, screen title, date), the body with the
// key-hint bar at its right, the status line, the home menu and the Go To
// palette floating over the top screen, and the listeners of the workspace
// actions on the root.
//
//   ui::workspace::build_frame(workspace, router);   // once, after the key maps are loaded
//
// Everything shown is derived from the workspace's state again whenever it
// changes (and when the focus moves, for the key hints).

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/company.hpp"
#include "core/date.hpp"

class QWidget;

namespace ui {
class KeyRouter;
}

namespace ui::workspace {

class Workspace;

struct HomeItem {
  std::string_view section;
  std::string_view label;
  std::string_view action;
  char key = 0;  // 0: none
};

// The 38 home menu entries, in selection order.
const std::vector<HomeItem>& home_menu();

// The index of the home menu entry with the letter key `c` (an ASCII capital
// counts as its lower-case form), or -1.
int home_index_for_key(char c);

struct GoToItem {
  std::string label;
  std::string_view action;
};

// The Go To palette's items: 4 without an open company, 40 with one.
std::vector<GoToItem> goto_items(bool company_open);

struct KeyHint {
  std::string_view label;
  std::string_view action;
  bool needs_company = false;
};

// The entries the key-hint bar may show, in drawing order.
const std::vector<KeyHint>& key_hints();

// The rows the key-hint bar shows for the widget that has the focus: the label
// and the keystroke text of each entry whose action a binding would dispatch
// from there to a listener on the way up (any binding of it when nothing has
// the focus); while a question that takes every key shows there, only the
// keys that answer it.
std::vector<std::pair<std::string, std::string>> shown_hints(const KeyRouter& router, bool company_open,
                                                             const QWidget* focus);

// A keystroke text as the hint bar shows it ("alt-shift-c" -> "Alt+Shift+C").
std::string key_label(std::string_view keystroke);

// "1-Apr-2026 to 31-Mar-2027": the financial year holding the later of
// `today` and the books-from date.
std::string fy_range(const core::company::Company& company, core::Date today);

// Gives the workspace its frame, home menu, palette and action listeners.
void build_frame(Workspace& workspace, const KeyRouter& router);

}  // namespace ui::workspace
