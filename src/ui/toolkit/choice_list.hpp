#pragma once
// The choice-list panel drawn beside a choice cell: full height, captioned
// "LIST OF {}" (the label upper-cased), showing at most 18 of the matching
// options (the window follows the highlight), each with its detail text when
// details are given, the highlighted one marked, and "No match" when nothing
// matches. It changes nothing; its owner calls `show_list` whenever the cell's
// text or the highlight changes.
//
// Width: at least 320 pixels, and as wide as its caption and its longest
// option with its detail ask (`wanted_width`, of all the options, so that it
// keeps its width while they are filtered), as far as the owner's layout
// leaves room; a name that still does not fit keeps its start and ends in
// "…", its detail kept in view.

#include <algorithm>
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
inline constexpr int kChoiceListWidth = 320;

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

  // The width that shows the caption and every option of the last list whole.
  int needed_width() const { return need_; }
  // That width, and never less than kChoiceListWidth: the width the panel asks for.
  int wanted_width() const { return std::max(kChoiceListWidth, need_); }
  QSize sizeHint() const override;

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  // Measures the caption and the longest options of a list given anew.
  void measure(std::span<const std::string> choices, std::span<const std::string> details);
  // The names shown, cut to the panel's width where they must be.
  void elide();

  QLabel* caption_;
  std::vector<QLabel*> names_;
  std::vector<QString> full_names_;  // what each name label stands for, before eliding
  std::vector<QLabel*> details_;
  std::vector<QWidget*> rows_;
  QLabel* no_match_;
  std::optional<std::size_t> highlighted_;
  int need_ = 0;
  // The list last measured: where its options lie, how many there are and
  // their bytes with their details'.
  const void* measured_ = nullptr;
  std::size_t measured_size_ = 0;
  std::size_t measured_bytes_ = 0;
  QString measured_caption_;
};

}  // namespace ui
