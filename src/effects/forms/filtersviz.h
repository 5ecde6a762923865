// The filter dialog's picture of the magnitude response from 0 Hz to half the rate, computed
// from the coefficients the filter itself uses.
#pragma once

#include <QWidget>

#include "effects/filterform.h"
#include "effects/forms/plotframe.h"

class TBiquadViz : public QWidget {
  Q_OBJECT

 public:
  explicit TBiquadViz(QWidget* parent);
  // Recomputes the response for these settings and redraws.
  void Rebuild(int type, uint32_t rate, double fc, double q, double gainDb);

  const TBiquadPlot& Plot() const { return plot_; }
  uint32_t SampleRate() const { return rate_; }
  // The plot area of the last drawing, in logical pixels.
  QRect PlotRect() const { return plotRect_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  TBiquadPlot plot_;
  uint32_t rate_ = 44100;
  QRect plotRect_;
};
