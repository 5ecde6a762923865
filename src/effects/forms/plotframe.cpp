#include "effects/forms/plotframe.h"

#include <QFontMetrics>
#include <QPainter>
#include <QWidget>
#include <algorithm>

TPlotFrame::TPlotFrame(const QRect& rect, const QFont& font, const QString& widestLeftLabel)
    : rect_(rect), font_(font) {
  const QFontMetrics metrics(font);
  const int left = std::max(kLeftMargin, metrics.horizontalAdvance(widestLeftLabel) + 9);
  const int bottom = std::max(kBottomMargin, metrics.height() + 6);
  plot_ = QRect(QPoint(rect.left() + left, rect.top()),
                QPoint(rect.right(), rect.bottom() - bottom));
}

QFont TPlotFrame::LabelFont(const QWidget* widget) {
  QFont font = widget->font();
  font.setPointSizeF(std::max(7.0, font.pointSizeF() * 0.8));
  return font;
}

void TPlotFrame::Draw(QPainter& p, const std::function<QString(int)>& columnLabel,
                      const std::function<QString(int)>& rowLabel, int rows) const {
  p.fillRect(rect_, colors.background);
  p.fillRect(plot_, colors.plot);
  p.setFont(font_);
  const QFontMetrics metrics(font_);
  const int left = plot_.left(), right = plot_.right(), top = plot_.top(), bottom = plot_.bottom();
  const int width = right - left;

  // Vertical grid, about every 45 pixels, each line named below the axis.
  const int columns = width / 45;
  // Every line gets a tick; every step-th a label, as many as fit side by side.
  int step = 1;
  if (columnLabel && columns > 1) {
    const int widest = metrics.horizontalAdvance(columnLabel(width)) + 8;
    step = std::max(1, (widest * columns + width - 1) / width);
  }
  int labelsEnd = left;  // where the last label ended: labels never overlap
  for (int i = 1; i < columns; ++i) {
    const int offset = static_cast<int>(static_cast<long long>(width) * i / columns);
    const int x = left + offset;
    p.setPen(colors.grid);
    p.drawLine(x, top, x, bottom);
    if (!columnLabel) continue;
    p.setPen(colors.text);
    p.drawLine(x, bottom, x, bottom + 4);
    if (i % step != 0) continue;
    const QString text = columnLabel(offset);
    const int w = metrics.horizontalAdvance(text);
    if (x - w / 2 < labelsEnd + 6 || x + w / 2 > rect_.right()) continue;
    p.drawText(QRect(x - w / 2 - 1, bottom + 4, w + 2, metrics.height()), Qt::AlignCenter, text);
    labelsEnd = x + w / 2;
  }
  // Horizontal grid in tenths of the height, each line named in the left margin.
  for (int i = 1; i <= rows; ++i) {
    const int y = std::min(bottom, top + static_cast<int>(static_cast<long long>(plot_.height()) * i / 10));
    p.setPen(colors.grid);
    p.drawLine(left, y, right, y);
    p.setPen(colors.text);
    p.drawLine(right - 4, y, right, y);
    p.drawText(QRect(rect_.left() + 3, y - metrics.height() / 2 - 1, left - rect_.left() - 6,
                     metrics.height()),
               Qt::AlignRight | Qt::AlignVCenter, rowLabel(i));
  }
  // The axes over the grid.
  p.setPen(colors.axis);
  p.drawLine(left, rect_.top(), left, bottom);
  p.drawLine(left, bottom, right, bottom);
}
