/*
 * Draws the fade curve. TPlotFrame lays out the gain labels and the plot area. FadePlotCurve then
 * gives one gain per device pixel across that width. The gains are drawn as an antialiased
 * polyline, with gain 0 on the plot's bottom edge and 1 on its top.
 */
#include "effects/forms/fadeviz.h"

#include <QPainter>
#include <QPolygonF>
#include <cmath>

#include "effects/fadeform.h"

TFadeViz::TFadeViz(QWidget* parent) : QWidget(parent) {
  setObjectName("BiquadImage");
  setMinimumSize(120, 80);
}

void TFadeViz::Set(int direction, int curve) {
  direction_ = direction;
  curve_ = curve;
  update();
}

void TFadeViz::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const TPlotFrame frame(rect(), TPlotFrame::LabelFont(this), "0.0");
  plotRect_ = frame.Plot();
  frame.Draw(p, nullptr, [](int i) { return QString::number((10 - i) / 10.0, 'f', 1); }, 9);
  // One gain per device pixel, so the curve is as smooth as the screen can show it.
  const qreal ratio = devicePixelRatioF();
  const int points = static_cast<int>(std::lround(frame.Width() * ratio));
  // The margin is added back because FadePlotCurve subtracts kPlotMargin, so exactly `points`
  // gains return.
  const std::vector<float> gains = FadePlotCurve(points + kPlotMargin, direction_, curve_);
  if (gains.empty()) return;
  const qreal h = frame.Height();
  QPolygonF line;
  line.reserve(static_cast<int>(gains.size()));
  for (size_t i = 0; i < gains.size(); ++i)
    line << QPointF(frame.Left() + i / ratio, frame.Plot().top() + h - gains[i] * h);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(frame.colors.curve, 1.0));
  p.drawPolyline(line);
}
