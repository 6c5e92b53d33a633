#pragma once
// The width a table cell's text needs as the table draws it: its advance in
// the cell's own font (bold for the rows that are not plain) and the margins
// the style draws a cell's text between, one on each side.

#include <QFontMetricsF>
#include <QStyle>
#include <QTableView>

namespace ui::report::testing {

inline double cell_text_width(const QTableView& t, const QModelIndex& at) {
  const int margin = t.style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, &t) + 1;
  const QVariant font = at.data(Qt::FontRole);
  const QFontMetricsF metrics(font.isValid() ? font.value<QFont>() : t.font());
  return metrics.horizontalAdvance(at.data().toString()) + 2 * margin;
}

}  // namespace ui::report::testing
