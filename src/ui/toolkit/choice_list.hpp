#pragma once
// The choice-list panel drawn beside a choice cell: 320 pixels wide, full
// height, captioned "LIST OF {}" (the label upper-cased), showing at most 18
// of the matching options (the window follows the highlight), each with its
// detail text when details are given (a name too long for the panel elided
// with "…"), the highlighted one marked, and "No match" when nothing matches. It changes nothing; its owner calls `show_list`
// whenever the cell's text or the highlight changes.

#include <cstddef>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <QWidget>

class QLabel;

namespace ui {

inline constexpr std::size_t kChoiceWindow = 18;

// The first match shown: the smaller of n - 18 and h - 9, each at least 0.
std::size_t choice_window_start(std::size_t matches, std::size_t highlight);

// The highlight after one step down or up a list of `matches` choices (more
// than none): it stops at the last and at the first.
std::size_t step_highlight(std::size_t highlight, std::size_t matches, bool down);

class ChoiceList : public QWidget {
  Q_OBJECT

 public:
  explicit ChoiceList(QWidget* parent = nullptr);

  // `details` is empty or parallel to `choices`; `matches` are positions into
  // `choices`, best first; `highlight` a position into `matches`.
  void show_list(std::string_view label, std::span<const std::string> choices, std::span<const std::string> details,
                 std::span<const std::size_t> matches, std::size_t highlight);

  // What the panel shows, for tests and the key-hint bar: the caption and one
  // text per line ("{choice}" or "{choice}  {detail}"), and the line marked.
  std::string caption() const;
  std::vector<std::string> lines() const;
  std::optional<std::size_t> highlighted_line() const;

 private:
  QLabel* caption_;
  std::vector<QLabel*> names_;
  std::vector<QString> full_names_;  // what each name label stands for, before eliding
  std::vector<QLabel*> details_;
  std::vector<QWidget*> rows_;
  QLabel* no_match_;
  std::optional<std::size_t> highlighted_;
};

}  // namespace ui
