/*
 * Keeps an off-screen RGB32 image at the widget's device pixel ratio, draws each level update into
 * it, and copies it whole to the widget on paint. SetLevels clears the image to the back colour
 * and scale, moves each channel's bar and peak marker, and fills their rectangles; paintEvent only
 * draws the image. FitBuffer reallocates the image only when the widget's size or pixel ratio has
 * changed. Bar and peak lengths are pixel widths, so resizeEvent and Reset zero them along with
 * the peak ages.
 */
#include "view/vumeter.h"

#include <QPaintEvent>
#include <QPainter>
#include <algorithm>

TVUMeter::TVUMeter(QWidget* owner) : QWidget(owner) {
  // paintEvent covers the whole widget with the image, so Qt need not erase first.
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

void TVUMeter::setShowlabels(bool value) {
  showlabels_ = value;
  // The scale's height changes the rows the bars get, so the image is rebuilt with the scale shown
  // or gone.
  Reset();
}

void TVUMeter::FitBuffer() {
  // Drawn at the screen's own density, so the scale's numbers stay sharp on a scaled screen.
  const qreal dpr = devicePixelRatioF();
  const QSize size(std::max(width(), 1), std::max(height(), 1));
  // With size and density unchanged the image keeps what it holds; a new image's contents are
  // undefined, hence the Clear below.
  if (buffer_.size() == size * dpr && buffer_.devicePixelRatio() == dpr) return;
  buffer_ = QImage(size * dpr, QImage::Format_RGB32);
  buffer_.setDevicePixelRatio(dpr);
  Clear();
}

void TVUMeter::Clear() {
  buffer_.fill(ColorToQColor(backcolor_));
  if (showlabels_) {
    QPainter p(&buffer_);
    DrawScale(p);
  }
}

QFont TVUMeter::ScaleFont() const {
  QFont small = font();
  // 85% of the widget's font, never under 7 points: a 9-point font gives 7.65 points.
  small.setPointSizeF(std::max(7.0, small.pointSizeF() * 0.85));
  return small;
}

int TVUMeter::ScaleHeight() const {
  if (!showlabels_) return 0;
  return 4 + QFontMetrics(ScaleFont()).height();  // ticks, then the numbers
}

double TVUMeter::DbToX(double db, int width) {
  // The levels come as dB × 127 / 90 + 128, and 128 fills the width.
  return (db * 127.0 / 90.0 + 128.0) * width / 128.0;
}

void TVUMeter::DrawScale(QPainter& p) const {
  const int w = width();
  const int top = height() - ScaleHeight();
  const QColor back = ColorToQColor(backcolor_);
  // Light grey ink on a dark back colour and dark grey ink on a light one, so the scale stays
  // readable either way.
  const QColor ink = back.lightness() < 128 ? QColor(175, 175, 175) : QColor(70, 70, 70);
  p.fillRect(QRect(0, top, w, ScaleHeight()), back);
  p.setFont(ScaleFont());
  const QFontMetrics metrics(p.font());
  // Numbers every 10 dB where they fit, else every 20, 30 or 45.
  const double per10 = DbToX(0, w) - DbToX(-10, w);
  const int room = metrics.horizontalAdvance("-90") + metrics.horizontalAdvance("  ");
  int step = 10;
  // The first step whose label spacing holds a "-90" plus two spaces wins; if none does, the loop
  // ends on 90, labelling only 0 and −90. Example: 14 pixels per 10 dB and 25 needed gives step
  // 20.
  for (int s : {10, 20, 30, 45, 90}) {
    step = s;
    if (per10 * s / 10 >= room) break;
  }
  p.setPen(ink);
  // From the right, so that "0 dB", wider than the numbers, keeps its place and a number that
  // would touch the one right of it is left out.
  int freeRight = w + metrics.horizontalAdvance(' ');
  for (int db = 0; db >= -90; db -= 10) {
    // One pixel left of the level's x, kept inside the image, so the 0 dB tick at x = width lands
    // on the last column.
    const int x = std::clamp(static_cast<int>(DbToX(db, w)) - 1, 0, w - 1);
    const bool labelled = db % step == 0;
    p.drawLine(x, top, x, top + (labelled ? 3 : 1));
    if (!labelled) continue;
    const QString text = db == 0 ? QStringLiteral("0 dB") : QString::number(db);
    const int textWidth = metrics.horizontalAdvance(text);
    // Centred on its tick but shifted to lie wholly within the width.
    const int left = std::clamp(x - textWidth / 2, 0, std::max(0, w - textWidth));
    // freeRight is the left edge of the label last drawn to the right, so a label that would come
    // within a space's width of it is skipped.
    if (left + textWidth + metrics.horizontalAdvance(' ') > freeRight) continue;
    p.drawText(QRect(left, top + 4, textWidth, metrics.height()), Qt::AlignCenter, text);
    freeRight = left;
  }
}

void TVUMeter::SetLevels(const int16_t* values, int count) {
  // While hidden, updates are dropped, so bars and peaks neither rise nor fall.
  if (!isVisible()) return;
  FitBuffer();
  Clear();
  channels_ = std::clamp(count, 0, kMaxChannels);
  std::copy(values, values + channels_, values_.begin());
  const int w = width();
  // With height 38, no labels and 2 channels, rows are 18 pixels high; each bar fills y 1..17 or
  // 19..35, one pixel short of its row.
  const int rowHeight = (height() - ScaleHeight() - 1) / std::max(channels_, 1);
  QPainter p(&buffer_);
  const QColor fore = ColorToQColor(forecolor_);
  // Rectangles here include their left and top edges and stop before the right and bottom ones.
  auto fill = [&](int left, int top, int right, int bottom) {
    if (right > left && bottom > top)
      p.fillRect(QRect(left, top, right - left, bottom - top), fore);
  };
  for (int i = 0; i < channels_; ++i) {
    // Level 128 at width 127 gives 127; level 64 gives 63.
    const int t = values_[i] * w / 128;
    if (t > bars_[i]) {
      bars_[i] = t;
    } else {
      // A bar that is not pushed higher falls 3 pixels per update and stops at 0.
      bars_[i] = bars_[i] < kBarFall ? 0 : bars_[i] - kBarFall;
    }
    // Covers x from 1 up to the bar's length, so a length of 0 or 1 fills nothing.
    fill(1, i * rowHeight + 1, bars_[i], i * rowHeight + rowHeight);
  }
  if (peakHold_) {
    for (int i = 0; i < channels_; ++i) {
      const int t = values_[i] * w / 128;
      if (t >= peaks_[i]) {
        peaks_[i] = t;
        ages_[i] = 0;
      }
      // The age is set to 0 with a new peak and counted after drawing, so the marker stays put for
      // 11 updates before falling one pixel per update.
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
  Clear();
  values_.fill(0);
  bars_.fill(0);
  peaks_.fill(0);
  ages_.fill(0);
  update();
}

void TVUMeter::paintEvent(QPaintEvent* event) {
  // After a move to a screen of another density the buffer is reallocated and cleared, so stale
  // pixels are never drawn scaled.
  FitBuffer();
  QPainter p(this);
  p.drawImage(0, 0, buffer_);
}

void TVUMeter::resizeEvent(QResizeEvent* event) {
  QWidget::resizeEvent(event);
  FitBuffer();
  // The old lengths were measured against the old width.
  bars_.fill(0);
  peaks_.fill(0);
  ages_.fill(0);
}
