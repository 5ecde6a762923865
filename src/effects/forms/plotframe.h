// The frame the plots of the effect dialogs and of the frequency window share: a dark picture
// with a label margin on the left and below, axis lines, a vertical grid about every 45 pixels
// and a horizontal grid of tenths, in one set of colours. Drawing happens in logical pixels with
// QPainter, so a high-density screen gets sharp lines and text.
#pragma once

#include <QColor>
#include <QFont>
#include <QRect>
#include <QString>
#include <functional>

class QPainter;
class QWidget;

struct TPlotColors {
  QColor background{37, 41, 46};
  QColor plot{37, 41, 46};
  QColor axis{98, 107, 122};
  QColor grid{98, 107, 122};
  QColor text{Qt::white};
  QColor curve{53, 192, 240};
};

class TPlotFrame {
 public:
  // The designed margins; they grow when the labels need more room.
  static constexpr int kLeftMargin = 38;
  static constexpr int kBottomMargin = 20;

  // Lays the frame out in `rect` with the labels' font; `widestLeftLabel` sizes the margin.
  TPlotFrame(const QRect& rect, const QFont& font, const QString& widestLeftLabel);

  // The plot area: the rectangle right of the left margin and above the bottom one.
  QRect Plot() const { return plot_; }
  int Left() const { return plot_.left(); }
  int Width() const { return plot_.width(); }
  int Height() const { return plot_.height(); }

  // Background, plot area, axes and grid. `columnLabel` (may be empty) names each vertical grid
  // line from its offset into the plot; `rowLabel` names horizontal line i of `rows`.
  void Draw(QPainter& p, const std::function<QString(int offset)>& columnLabel,
            const std::function<QString(int i)>& rowLabel, int rows) const;

  // The labels' font: small, as a plot's scale is.
  static QFont LabelFont(const QWidget* widget);

  TPlotColors colors;

 private:
  QRect rect_;
  QRect plot_;
  QFont font_;
};
