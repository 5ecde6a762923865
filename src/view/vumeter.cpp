#include "view/vumeter.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

TVUMeter::TVUMeter(QWidget* owner) : QWidget(owner) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  resize(127, 38);
  FitBuffer();
  buffer_.fill(ColorToQColor(backcolor_));
}

void TVUMeter::setBackcolor(TColor color) {
  backcolor_ = color;
  update();
}

void TVUMeter::setForecolor(TColor color) {
  forecolor_ = color;
  update();
}

void TVUMeter::FitBuffer() {
  const QSize size(std::max(width(), 1), std::max(height(), 1));
  if (buffer_.size() == size) return;
  buffer_ = QImage(size, QImage::Format_RGB32);
  buffer_.fill(ColorToQColor(backcolor_));
}

void TVUMeter::SetLevels(const int16_t* values, int count) {
  if (!isVisible()) return;
  FitBuffer();
  buffer_.fill(ColorToQColor(backcolor_));
  channels_ = std::clamp(count, 0, kMaxChannels);
  std::copy(values, values + channels_, values_.begin());
  const int w = width();
  const int rowHeight = (height() - 1) / std::max(channels_, 1);
  QPainter p(&buffer_);
  const QColor fore = ColorToQColor(forecolor_);
  // Rectangles here include their left and top edges and stop before the right and bottom ones.
  auto fill = [&](int left, int top, int right, int bottom) {
    if (right > left && bottom > top)
      p.fillRect(QRect(left, top, right - left, bottom - top), fore);
  };
  for (int i = 0; i < channels_; ++i) {
    const int t = values_[i] * w / 128;
    if (t > bars_[i]) {
      bars_[i] = t;
    } else {
      bars_[i] = bars_[i] < kBarFall ? 0 : bars_[i] - kBarFall;
    }
    fill(1, i * rowHeight + 1, bars_[i], i * rowHeight + rowHeight);
  }
  if (peakHold_) {
    for (int i = 0; i < channels_; ++i) {
      const int t = values_[i] * w / 128;
      if (t >= peaks_[i]) {
        peaks_[i] = t;
        ages_[i] = 0;
      }
      if (ages_[i] > kPeakHold) peaks_[i] -= kPeakFall;
      if (peaks_[i] > 0)
        fill(peaks_[i] - 2, i * rowHeight + 1, peaks_[i], i * rowHeight + rowHeight);
      ++ages_[i];
    }
  }
  p.end();
  update();
}

void TVUMeter::Reset() {
  FitBuffer();
  buffer_.fill(ColorToQColor(backcolor_));
  values_.fill(0);
  bars_.fill(0);
  peaks_.fill(0);
  ages_.fill(0);
  update();
}

void TVUMeter::paintEvent(QPaintEvent* event) {
  FitBuffer();
  QPainter p(this);
  p.drawImage(0, 0, buffer_);
}

void TVUMeter::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitBuffer();
  bars_.fill(0);
  peaks_.fill(0);
  ages_.fill(0);
}
