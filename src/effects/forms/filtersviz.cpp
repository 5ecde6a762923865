/*
 * Draws a biquad filter's magnitude response inside a TPlotFrame. Rebuild stores the rate and the
 * levels from BiquadPlot, then asks for a repaint. paintEvent lays out the frame, labels the
 * columns in hertz up to half the rate and the rows in dB, then draws the levels as one
 * antialiased polyline. The plot rectangle of each paint is kept for PlotRect.
 */
#include "effects/forms/filtersviz.h"

#include <QPainter>
#include <QPolygonF>
#include <algorithm>

TBiquadViz::TBiquadViz(QWidget* parent) : QWidget(parent) {
  setObjectName("BiquadImage");
  setMinimumSize(160, 80);
  Rebuild(audiodsp::kLowPass, 44100, 3000, 0.7, 3);
}

void TBiquadViz::Rebuild(int type, uint32_t rate, double fc, double q, double gainDb) {
  rate_ = rate;
  plot_ = BiquadPlot(type, rate, fc, q, gainDb);
  update();
}

void TBiquadViz::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TPlotFrame frame(rect(), TPlotFrame::LabelFont(this), "-100 dB");
  plotRect_ = frame.Plot();
  const int span = plot_.top - plot_.bottom;
  const int width = frame.Width();
  const int nyquist = static_cast<int>(rate_ / 2);
  frame.Draw(
      p,
      [&](int offset) {
        // A column's label scales the Nyquist frequency by offset/width; e.g. rate 44100, width
        // 300 and offset 150 give 22050*150/300 = 11025Hz. The max guards against a zero width.
        return QString("%1Hz").arg(static_cast<long long>(nyquist) * offset / std::max(width, 1));
      },
      [&](int i) { return QString("%1 dB").arg(plot_.top - span * i / 10); }, 9);
  // A non-positive span would divide by zero below, so only the frame is drawn.
  if (plot_.levels.empty() || span <= 0) return;
  const qreal h = frame.Height();
  QPolygonF line;
  const int last = TBiquadPlot::kPoints - 1;
  for (int i = 0; i <= last; ++i) {
    // Level top maps to the plot's top edge; anything below the bottom is clamped to the plot's
    // height.
    const qreal y = std::min((plot_.top - plot_.levels[i]) / span * h, h);
    line << QPointF(frame.Left() + qreal(i) / last * width, frame.Plot().top() + y);
  }
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(frame.colors.curve, 1.0));
  p.drawPolyline(line);
}
