// The fade dialog's picture of the gain curve: linear gain from 0 (bottom) to 1 (top) across the
// range, computed by the same library call that fades the audio.
#pragma once

#include <QWidget>

#include "effects/forms/plotframe.h"

class TFadeViz : public QWidget {
  Q_OBJECT

 public:
  explicit TFadeViz(QWidget* parent);
  // +1 fade in, -1 fade out; the curve number 0..15. Redraws.
  void Set(int direction, int curve);
  // The plot area of the last drawing, in logical pixels.
  QRect PlotRect() const { return plotRect_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  int direction_ = 1;
  int curve_ = 0;
  QRect plotRect_;
};
