/*
 * Keeps each widget's context name in a dynamic Qt property, so that any widget class can carry
 * one without a base class of its own. `path` collects the names along the parent chain, and a
 * parsed `Expr` is then matched against that list.
 */
#include "ui/toolkit/context.hpp"

#include <QVariant>
#include <QWidget>

#include <algorithm>

namespace ui::context {
namespace {

constexpr const char* kProperty = "qv_key_context";

bool is_name(std::string_view s) {
  return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

}  // namespace

void set(QWidget* widget, std::string_view name) {
  widget->setProperty(kProperty, QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size())));
}

// A widget without the property yields an invalid QVariant, which converts to the empty text;
// `path` skips such widgets.
std::string of(const QWidget* widget) { return widget->property(kProperty).toString().toStdString(); }

std::vector<std::string> path(const QWidget* focus) {
  std::vector<std::string> out;
  for (const QWidget* w = focus; w != nullptr; w = w->parentWidget()) {
    if (std::string name = of(w); !name.empty()) out.push_back(std::move(name));
  }
  std::reverse(out.begin(), out.end());
  return out;
}

std::optional<Expr> Expr::parse(std::string_view text) {
  constexpr std::string_view kJoin = " > ";
  // Only the first " > " splits, so "A > B > C" fails: its inner part "B > C" is no name.
  const auto join = text.find(kJoin);
  if (join == std::string_view::npos) {
    if (!is_name(text)) return std::nullopt;
    return Expr{std::nullopt, std::string(text)};
  }
  const std::string_view outer = text.substr(0, join);
  const std::string_view inner = text.substr(join + kJoin.size());
  if (!is_name(outer) || !is_name(inner)) return std::nullopt;
  return Expr{std::string(outer), std::string(inner)};
}

std::string Expr::text() const { return outer ? *outer + " > " + inner : inner; }

// Searches from the focused end, so the first hit is the deepest. In {Workspace, VoucherEntry,
// AllocForm, Input}, "VoucherEntry > Input" finds Input at index 3 with its outer name at index 1,
// and gives 4.
std::optional<std::size_t> Expr::match_depth(const std::vector<std::string>& path) const {
  for (std::size_t i = path.size(); i-- > 0;) {
    if (path[i] != inner) continue;
    if (!outer) return i + 1;
    for (std::size_t j = 0; j < i; ++j) {
      if (path[j] == *outer) return i + 1;
    }
  }
  return std::nullopt;
}

}  // namespace ui::context
