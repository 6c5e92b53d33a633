/*
 * Builds a fixed set of row widgets once and refills them on each `show_list`, which sets the
 * caption, measures the list, fills or hides the rows and then cuts the names to the present
 * width. The measured need feeds `sizeHint`; when the layout answers with another width,
 * `resizeEvent` cuts the names again. The uncut names are kept beside the labels, so a name can
 * grow back and `lines` reports it whole.
 */
#include "ui/toolkit/choice_list.hpp"

#include <QFontMetrics>
#include <QHBoxLayout>
#include <QLabel>
#include <QResizeEvent>
#include <QVBoxLayout>

#include <algorithm>
#include <vector>

#include "ui/toolkit/qtext.hpp"
#include "ui/toolkit/theme.hpp"

namespace ui {
// Keeps the highlight on the tenth line where the list allows: of 40 matches with highlight 12 the
// window starts at min(22, 3) = 3. Both subtractions are guarded because an unsigned result below
// zero would wrap to a huge number.
std::size_t choice_window_start(std::size_t matches, std::size_t highlight) {
  const std::size_t by_end = matches > kChoiceWindow ? matches - kChoiceWindow : 0;
  const std::size_t by_highlight = highlight > 9 ? highlight - 9 : 0;
  return std::min(by_end, by_highlight);
}

// `matches` must be at least 1, since `matches - 1` is unsigned and is the upper limit of a step
// down.
std::size_t step_highlight(std::size_t highlight, std::size_t matches, bool down) {
  if (down) return std::min(highlight + 1, matches - 1);
  return highlight > 0 ? highlight - 1 : 0;
}

ChoiceList::ChoiceList(QWidget* parent) : QWidget(parent) {
  setObjectName("choice_list");
  setMinimumWidth(kChoiceListWidth);
  setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
  theme::set_role(this, "panel");
  auto* column = new QVBoxLayout(this);
  column->setContentsMargins(8, 8, 8, 8);
  column->setSpacing(2);
  caption_ = new QLabel(this);
  caption_->setObjectName("choice_caption");
  theme::set_role(caption_, "caption");
  column->addWidget(caption_);
  no_match_ = new QLabel("No match", this);
  theme::set_role(no_match_, "muted");
  column->addWidget(no_match_);
  // `rows_`, `names_`, `full_names_` and `details_` grow together and share one index, the line in
  // the window. `show_list` indexes them up to kChoiceWindow without a check, so each line needs
  // its entry in all four.
  for (std::size_t i = 0; i < kChoiceWindow; ++i) {
    auto* row = new QWidget(this);
    auto* line = new QHBoxLayout(row);
    line->setContentsMargins(4, 1, 4, 1);
    auto* name = new QLabel(row);
    auto* detail = new QLabel(row);
    theme::set_role(detail, "muted");
    line->addWidget(name);
    line->addWidget(detail);
    line->addStretch(1);
    column->addWidget(row);
    rows_.push_back(row);
    names_.push_back(name);
    full_names_.emplace_back();
    details_.push_back(detail);
  }
  // Takes up the spare height, so that a short list stays at the top.
  column->addStretch(1);
}

void ChoiceList::show_list(std::string_view label, std::span<const std::string> choices,
                           std::span<const std::string> details, std::span<const std::size_t> matches,
                           std::size_t highlight) {
  caption_->setText("LIST OF " + qs(label).toUpper());
  // Must follow the caption's `setText`, because `measure` reads the caption from its label, both
  // for its width and to tell whether the list is new.
  measure(choices, details);
  no_match_->setVisible(matches.empty());
  const std::size_t start = choice_window_start(matches.size(), highlight);
  highlighted_.reset();
  for (std::size_t line = 0; line < kChoiceWindow; ++line) {
    const std::size_t m = start + line;
    // A position beyond `choices` hides its line instead of reading past the end. The size of
    // `matches` is tested first, so `matches[m]` is read only where it exists.
    const bool shown = m < matches.size() && matches[m] < choices.size();
    rows_[line]->setVisible(shown);
    if (!shown) continue;
    const std::size_t choice = matches[m];
    const bool has_detail = choice < details.size() && !details[choice].empty();
    // The text is cleared as well as hidden, because `lines` decides by the text whether to add a
    // detail.
    details_[line]->setText(has_detail ? qs(details[choice]) : QString());
    details_[line]->setVisible(has_detail);
    full_names_[line] = qs(choices[choice]);
    const bool marked = m == highlight;
    if (marked) highlighted_ = line;
    theme::set_role(rows_[line], marked ? "highlight" : "");
  }
  // Comes after the loop because it skips hidden rows and subtracts the width of each visible
  // detail.
  elide();
}

namespace {

// The panel's margins and a row's, each side, and the space before a detail.
constexpr int kPanelMargin = 8;
// These margins repeat the numbers the constructor gives its layouts, 8 around the column and 4 at
// a row's sides. Change them together, or the measured width and the cut no longer fit what is
// drawn.
constexpr int kRowMargin = 4;
constexpr int kDetailGap = 6;

}  // namespace

void ChoiceList::measure(std::span<const std::string> choices, std::span<const std::string> details) {
  std::size_t bytes = 0;
  for (const std::string& c : choices) bytes += c.size();
  for (const std::string& d : details) bytes += d.size();
  // Filtering changes only `matches`, so while the same list is narrowed this returns early and
  // the wanted width holds still.
  if (measured_ == choices.data() && measured_size_ == choices.size() && measured_bytes_ == bytes &&
      measured_caption_ == caption_->text())
    return;
  measured_ = choices.data();
  measured_size_ = choices.size();
  measured_bytes_ = bytes;
  measured_caption_ = caption_->text();
  // The rows of the most characters are measured: a shorter one is seldom
  // the wider, and never by much beside as many longer ones.
  constexpr std::size_t kMeasured = 16;
  std::vector<std::size_t> longest(choices.size());
  for (std::size_t i = 0; i < longest.size(); ++i) longest[i] = i;
  auto chars = [&](std::size_t i) { return choices[i].size() + (i < details.size() ? details[i].size() : 0); };
  const std::size_t kept = std::min(kMeasured, longest.size());
  // Sorts positions, not texts, and puts only the first `kept` in order. An empty list keeps none,
  // which leaves the caption alone to set the width.
  std::partial_sort(longest.begin(), longest.begin() + static_cast<std::ptrdiff_t>(kept), longest.end(),
                    [&](std::size_t a, std::size_t b) { return chars(a) > chars(b); });
  // Measured in the fonts of their style, as they are drawn.
  for (QWidget* w : {static_cast<QWidget*>(caption_), static_cast<QWidget*>(names_.front()),
                     static_cast<QWidget*>(details_.front())})
    w->ensurePolished();
  const QFontMetrics names = names_.front()->fontMetrics();
  const QFontMetrics notes = details_.front()->fontMetrics();
  int need = caption_->fontMetrics().horizontalAdvance(caption_->text()) + 1 + 2 * kPanelMargin;
  for (std::size_t k = 0; k < kept; ++k) {
    const std::size_t i = longest[k];
    int row = names.horizontalAdvance(qs(choices[i])) + 1;
    if (i < details.size() && !details[i].empty()) row += kDetailGap + notes.horizontalAdvance(qs(details[i])) + 1;
    // `elide` subtracts the same parts again. A name of 300 pixels with a detail of 90 needs 301 +
    // 6 + 91 + 16 + 8 = 422; at that width `elide` finds room for 422 - 24 - 97 = 301, so the name
    // stays whole.
    need = std::max(need, row + 2 * kPanelMargin + 2 * kRowMargin);
  }
  if (need != need_) {
    need_ = need;
    updateGeometry();
  }
}

void ChoiceList::elide() {
  for (std::size_t line = 0; line < rows_.size(); ++line) {
    // `isHidden` tells whether the row itself was hidden. `isVisible` would also be false while
    // the panel is not on screen, and a panel filled before it is shown would be skipped.
    if (rows_[line]->isHidden()) continue;
    const bool has_detail = !details_[line]->isHidden();
    const QLabel* detail = details_[line];
    const int room = width() - 2 * kPanelMargin - 2 * kRowMargin -
                     (has_detail ? detail->fontMetrics().horizontalAdvance(detail->text()) + 1 + kDetailGap : 0);
    // Cuts from the full name, not from the label's present text, so a wider panel gets the lost
    // letters back. The floor of 40 pixels keeps a long detail from squeezing the name to nothing.
    const QString shown = names_[line]->fontMetrics().elidedText(full_names_[line], Qt::ElideRight, std::max(room, 40));
    if (names_[line]->text() != shown) names_[line]->setText(shown);
  }
}

QSize ChoiceList::sizeHint() const { return {wanted_width(), QWidget::sizeHint().height()}; }

void ChoiceList::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  elide();
}

std::string ChoiceList::caption() const { return caption_->text().toStdString(); }

// Gives the full names even where the labels show them cut, and "No match" as a line of its own.
std::vector<std::string> ChoiceList::lines() const {
  std::vector<std::string> out;
  if (!no_match_->isHidden()) out.push_back(no_match_->text().toStdString());
  for (std::size_t i = 0; i < rows_.size(); ++i) {
    if (rows_[i]->isHidden()) continue;
    std::string line = full_names_[i].toStdString();
    if (!details_[i]->text().isEmpty()) line += "  " + details_[i]->text().toStdString();
    out.push_back(std::move(line));
  }
  return out;
}

std::optional<std::size_t> ChoiceList::highlighted_line() const { return highlighted_; }

}  // namespace ui
