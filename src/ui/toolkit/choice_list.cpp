#include "ui/toolkit/choice_list.hpp"

#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

#include <algorithm>

#include "ui/toolkit/qtext.hpp"
#include "ui/toolkit/theme.hpp"

namespace ui {
std::size_t choice_window_start(std::size_t matches, std::size_t highlight) {
  const std::size_t by_end = matches > kChoiceWindow ? matches - kChoiceWindow : 0;
  const std::size_t by_highlight = highlight > 9 ? highlight - 9 : 0;
  return std::min(by_end, by_highlight);
}

std::size_t step_highlight(std::size_t highlight, std::size_t matches, bool down) {
  if (down) return std::min(highlight + 1, matches - 1);
  return highlight > 0 ? highlight - 1 : 0;
}

ChoiceList::ChoiceList(QWidget* parent) : QWidget(parent) {
  setObjectName("choice_list");
  setFixedWidth(320);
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
  column->addStretch(1);
}

void ChoiceList::show_list(std::string_view label, std::span<const std::string> choices,
                           std::span<const std::string> details, std::span<const std::size_t> matches,
                           std::size_t highlight) {
  caption_->setText("LIST OF " + qs(label).toUpper());
  no_match_->setVisible(matches.empty());
  const std::size_t start = choice_window_start(matches.size(), highlight);
  highlighted_.reset();
  for (std::size_t line = 0; line < kChoiceWindow; ++line) {
    const std::size_t m = start + line;
    const bool shown = m < matches.size() && matches[m] < choices.size();
    rows_[line]->setVisible(shown);
    if (!shown) continue;
    const std::size_t choice = matches[m];
    const bool has_detail = choice < details.size() && !details[choice].empty();
    details_[line]->setText(has_detail ? qs(details[choice]) : QString());
    details_[line]->setVisible(has_detail);
    // A name too long for the panel is elided, its detail kept in view.
    full_names_[line] = qs(choices[choice]);
    const int room = width() - 2 * 8 - 2 * 4 - (has_detail ? details_[line]->sizeHint().width() + 6 : 0);
    names_[line]->setText(
        names_[line]->fontMetrics().elidedText(full_names_[line], Qt::ElideRight, std::max(room, 40)));
    const bool marked = m == highlight;
    if (marked) highlighted_ = line;
    theme::set_role(rows_[line], marked ? "highlight" : "");
  }
}

std::string ChoiceList::caption() const { return caption_->text().toStdString(); }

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
